#include "TestServer.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

const std::string kStatus = "/front/php_local/inet_status.php";

// The status of an answer; 0 when none came, so a lost answer fails the check instead of the run.
int status_of(const httplib::Result& result) { return result ? result->status : 0; }

TEST(Faults, NoneUnlessAsked)
{
    TestServer server;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(body_of(server.get(kStatus)), "ok");
}

TEST(Faults, DelayAnswersNormallyAfterTheDelay)
{
    TestServer server;
    server.admin("/__admin/fault", {{"path", QString::fromStdString(kStatus)}, {"kind", "delay"}, {"ms", "400"}});
    const auto start = std::chrono::steady_clock::now();
    const httplib::Result result = server.get(kStatus);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(body_of(result), "ok");
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
}

TEST(Faults, EachKindChangesTheAnswerOfItsPathOnly)
{
    TestServer server;
    ASSERT_TRUE(server.login());
    const std::string other = "/front/php_local/answerToCheckConnection.php";
    const auto set = [&](const char* kind) {
        server.admin("/__admin/clear");
        server.admin("/__admin/fault", {{"path", QString::fromStdString(kStatus)}, {"kind", kind}});
    };

    set("status500");
    httplib::Result result = server.get(kStatus);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);

    set("redirect302");
    result = server.get(kStatus);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 302);
    EXPECT_EQ(result->get_header_value("Location"), "/login.php");

    set("garbage");
    result = server.get(kStatus);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->body, "ok");
    EXPECT_FALSE(QString::fromStdString(result->body).toUtf8() == QByteArray::fromStdString(result->body))
        << "garbage is not even valid UTF-8";

    set("refuse");
    result = server.get(kStatus);
    EXPECT_FALSE(result) << "no answer at all, got status " << (result ? result->status : 0);

    // Meanwhile another path answers as usual.
    EXPECT_TRUE(body_of(server.post(other)).startsWith("ConnectionSuccessfull;"));

    server.admin("/__admin/clear");
    EXPECT_EQ(body_of(server.get(kStatus)), "ok");
}

TEST(Faults, TimesLimitsAFaultToTheNextRequests)
{
    TestServer server;
    server.admin("/__admin/fault",
                 {{"path", QString::fromStdString(kStatus)}, {"kind", "status500"}, {"times", "2"}});
    EXPECT_EQ(status_of(server.get(kStatus)), 500);
    EXPECT_EQ(status_of(server.get(kStatus)), 500);
    EXPECT_EQ(body_of(server.get(kStatus)), "ok");
}

TEST(Faults, PathWithAQueryMeansThePath)
{
    TestServer server;
    server.admin("/__admin/fault", {{"path", "/login.php?do=logout"}, {"kind", "status500"}});
    EXPECT_EQ(status_of(server.get("/login.php?do=logout")), 500);
    server.admin("/__admin/clear", {{"path", "/login.php"}});
    EXPECT_EQ(status_of(server.get("/login.php?do=logout")), 302);
}

TEST(Faults, BadFaultRequestsAreRefused)
{
    TestServer server;
    httplib::Client client("127.0.0.1", server.port());
    const std::vector<FormFields> bad = {
        {{"path", "/x"}, {"kind", "explode"}},
        {{"path", "x"}, {"kind", "garbage"}},
        {{"path", "/x"}, {"kind", "delay"}},
        {{"path", "/x"}, {"kind", "delay"}, {"ms", "-5"}},
        {{"path", "/x"}, {"kind", "garbage"}, {"times", "0"}},
    };
    for (const FormFields& fields : bad) {
        const auto result = client.Post("/__admin/fault", TestServer::encode(fields), "application/x-www-form-urlencoded");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << TestServer::encode(fields);
    }
}

} // namespace
