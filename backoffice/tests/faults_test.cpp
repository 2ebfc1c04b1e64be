/*
 * Exercises the test server's fault injection. A post to /__admin/fault attaches one kind of fault
 * to one path, optionally for a limited number of requests: a delay, an error status, a redirect,
 * garbage, a refused connection, or a spoiled body. /__admin/clear removes faults, and
 * /__admin/served lists the faults that really changed an answer. The spoiling functions in the
 * hostile namespace are also checked directly on sample bodies.
 */
#include "HostileAnswers.h"
#include "TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
    // Only the status path is delayed, by 400 ms, and its answer must stay the same.
    server.admin("/__admin/fault", {{"path", QString::fromStdString(kStatus)}, {"kind", "delay"}, {"ms", "400"}});
    const auto start = std::chrono::steady_clock::now();
    const httplib::Result result = server.get(kStatus);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(body_of(result), "ok");
    // Only a lower bound is checked, so a slow machine cannot fail it.
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
}

TEST(Faults, EachKindChangesTheAnswerOfItsPathOnly)
{
    TestServer server;
    ASSERT_TRUE(server.login());
    const std::string other = "/front/php_local/answerToCheckConnection.php";
    // Clearing first means each check sees only the kind that was just set.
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
    // Turning the bytes into a QString replaces invalid UTF-8, so a body that changes on the round
    // trip shows the bytes were not valid UTF-8.
    EXPECT_FALSE(QString::fromStdString(result->body).toUtf8() == QByteArray::fromStdString(result->body))
        << "garbage is not even valid UTF-8";

    set("refuse");
    result = server.get(kStatus);
    // "refuse" leaves no result at all, not an error status.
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
    // The fault is set with a query string, but it holds for the whole /login.php path.
    server.admin("/__admin/fault", {{"path", "/login.php?do=logout"}, {"kind", "status500"}});
    EXPECT_EQ(status_of(server.get("/login.php?do=logout")), 500);
    server.admin("/__admin/clear", {{"path", "/login.php"}});
    // Clearing just /login.php lets the logout request get its usual 302 again.
    EXPECT_EQ(status_of(server.get("/login.php?do=logout")), 302);
}

TEST(Faults, BadFaultRequestsAreRefused)
{
    TestServer server;
    // A plain client posts here, because TestServer::admin would fail the test on the 400 answers.
    httplib::Client client("127.0.0.1", server.port());
    // Each case breaks one rule: an unknown kind, a path without a leading "/", a delay without
    // ms, a negative ms and zero times.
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

// The spoiling kinds, each on the answers it is meant for: a reference
// table (header, rows ending with their change marker), an upload answer
// (ids), a JSON line, a word answer.
TEST(Faults, SpoiledAnswersStillLookLikeAnswers)
{
    // Each row ends with its dt_edit marker; the marker kinds duplicate or drop exactly these.
    const QByteArray table = "id;name;dt_edit\n7;Кофе;2026-01-02 10:00:00.001\n8;Чай;2026-01-02 10:00:00.002";
    struct Case
    {
        const char* name;
        QByteArray (*spoil)(const QByteArray&);
        QByteArray body;
        QByteArray expected;
    };
    // For example, wrong_types turns "7" into "x" and "2026-01-02" into "x-x-x" in a table, but
    // wraps a JSON string in an array and turns the number 3 into the string "x3". missing_markers
    // drops the last upload id, or the last field of each row.
    const Case cases[] = {
        {"malformed json", hostile::malformed_json, R"({"id":1,"a":[2]})", R"({"{"id":1,"a":[2)"},
        {"wrong types in a table", hostile::wrong_types, "id;dt\n7;2026-01-02", "id;dt\nx;x-x-x"},
        {"wrong types in JSON", hostile::wrong_types, R"({"id":"7","n":3})", R"({"id":["7"],"n":"x3"})"},
        {"wrong types leave words alone", hostile::wrong_types, "ok", "ok"},
        {"huge numbers", hostile::huge_values, "12;", QByteArray(30, '9') + ";"},
        {"unknown names", hostile::unknown_names, "s_items;s_menu;*t_order2;", "no_such_s_items;no_such_s_menu;*no_such_t_order2;"},
        {"names inside words stay", hostile::unknown_names, "Кофе 2x", "Кофе 2x"},
        {"sql names", hostile::sql_names, "ok;s_items",
         "ok` = 1 OR \"1\"=\"1' --;s_items; DROP TABLE s_employee; --"},
        {"duplicated upload ids", hostile::duplicate_markers, "12;", "12;12;"},
        {"duplicated ids of several records", hostile::duplicate_markers, "1;2;3;", "1;1;2;2;3;3;"},
        {"duplicated rows", hostile::duplicate_markers, table,
         "id;name;dt_edit\n7;Кофе;2026-01-02 10:00:00.001\n7;Кофе;2026-01-02 10:00:00.001\n"
         "8;Чай;2026-01-02 10:00:00.002\n8;Чай;2026-01-02 10:00:00.002"},
        {"missing upload id", hostile::missing_markers, "12;", ""},
        {"missing last id", hostile::missing_markers, "1;2;3;", "1;2;"},
        {"rows without markers", hostile::missing_markers, table, "id;name;dt_edit\n7;Кофе\n8;Чай"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QString::fromUtf8(c.spoil(c.body)), QString::fromUtf8(c.expected)) << c.name;
    // A twelve-byte JSON body with one string value comes back as 64 KiB plus 11 bytes.
    EXPECT_EQ(hostile::huge_values(R"({"note":"a"})").size(), 64 * 1024 + 11);
}

// What the faults changed is listed for the tests that count hostile
// answers; a fault that found nothing to change does not count.
TEST(Faults, ServedFaultsAreListedUntilCleared)
{
    TestServer server;
    ASSERT_TRUE(server.login());
    const QString check = QStringLiteral("/front/php_local/answerToCheckConnection.php");
    // Both faults are wrong_types, used once each; the check answer has numbers to spoil, while
    // the status answer "ok" has none.
    server.admin("/__admin/fault", {{"path", check}, {"kind", "wrong_types"}, {"times", "1"}});
    server.admin("/__admin/fault", {{"path", QString::fromStdString(kStatus)}, {"kind", "wrong_types"}, {"times", "1"}});
    const QString spoiled = body_of(server.post(check.toStdString()));
    EXPECT_TRUE(spoiled.startsWith("ConnectionSuccessfull;x;x;")) << spoiled.toStdString();
    EXPECT_TRUE(body_of(server.post(check.toStdString())).startsWith("ConnectionSuccessfull;1;1;"))
        << "times=1: the next answer is whole";
    EXPECT_EQ(body_of(server.get(kStatus)), "ok") << "no number to spoil";

    // The served list is read by a plain client without the session cookie.
    httplib::Client client("127.0.0.1", server.port());
    const auto served = [&] {
        const auto result = client.Get("/__admin/served");
        return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).array() : QJsonArray();
    };
    const QJsonArray list = served();
    // Only the check path is listed, because the status fault changed nothing.
    ASSERT_EQ(list.size(), 1) << QJsonDocument(list).toJson().toStdString();
    EXPECT_EQ(list[0].toObject()["path"].toString(), check);
    EXPECT_EQ(list[0].toObject()["kind"].toString(), "wrong_types");

    server.admin("/__admin/fault", {{"path", QString::fromStdString(kStatus)}, {"kind", "status500"}, {"times", "1"}});
    EXPECT_EQ(status_of(server.get(kStatus)), 500);
    // A status500 fault counts as served, so the list grows to two.
    EXPECT_EQ(served().size(), 2);
    server.admin("/__admin/clear");
    EXPECT_EQ(served().size(), 0);
}

} // namespace
