/*
 * Checks the request log that the server keeps and serves as JSON at /__admin/requests. Each entry
 * holds the method, the path and the fields as [name, value] pairs. The tests cover masking of a
 * login's password, and the decoded field order for POST and GET. They also cover logging of
 * faulted and session-refused requests, the absence of admin calls from the log, and clearing it.
 */
#include "TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Reads the log with a separate client that sends no session cookie. If the server cannot be
// reached, the test is marked failed and an empty array comes back, so the size checks that follow
// fail rather than index past the end.
QJsonArray logged(TestServer& server)
{
    httplib::Client client("127.0.0.1", server.port());
    const auto result = client.Get("/__admin/requests");
    EXPECT_TRUE(result);
    return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).array() : QJsonArray();
}

// The log is open to any local caller: a login's password is never in it.
TEST(RequestLog, PasswordsAreNotKept)
{
    TestServer server;
    server.post("/login_ajax.php", {{"login", "kassa1.democafe"}, {"password", "demo"}, {"chk", "1"}});
    const QJsonArray log = logged(server);
    ASSERT_EQ(log.size(), 1);
    const QJsonArray got = log[0].toObject()["fields"].toArray();
    // The three fields, login, password and chk, stay in the order sent; only the password's value
    // is replaced.
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].toArray()[1].toString(), "kassa1.democafe");
    EXPECT_EQ(got[1].toArray()[0].toString(), "password");
    EXPECT_EQ(got[1].toArray()[1].toString(), "***");
}

TEST(RequestLog, KeepsEveryRequestWithItsFieldsInOrderDecoded)
{
    TestServer server;
    // The values hold ";", "&", "+", "=", Cyrillic and an empty string, and one name comes twice.
    // So the log must keep the decoded values exactly, in sending order, and keep duplicates
    // rather than merge them.
    const FormFields fields = {{"z_last_name_first", "1"},
                               {"value", R"({"id":"5","note":"a;b & c+d"})"},
                               {"a", "Кириллица = ок"},
                               {"empty", ""},
                               {"z_last_name_first", "again"}};
    server.post("/front/php_local/recieveDoc.php", fields);
    server.get("/login.php?do=logout");

    const QJsonArray log = logged(server);
    ASSERT_EQ(log.size(), 2);
    const QJsonObject first = log[0].toObject();
    EXPECT_EQ(first["method"].toString(), "POST");
    EXPECT_EQ(first["path"].toString(), "/front/php_local/recieveDoc.php");
    const QJsonArray got = first["fields"].toArray();
    ASSERT_EQ(got.size(), fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(got[i].toArray()[0].toString(), fields[i].first) << i;
        EXPECT_EQ(got[i].toArray()[1].toString(), fields[i].second) << i;
    }
    const QJsonObject second = log[1].toObject();
    EXPECT_EQ(second["method"].toString(), "GET");
    EXPECT_EQ(second["path"].toString(), "/login.php");
    // A GET's query string is logged as fields, and the path is kept without it.
    EXPECT_EQ(second["fields"].toArray(), (QJsonArray{QJsonArray{"do", "logout"}}));
}

TEST(RequestLog, LogsRefusedAndFaultedRequestsButNotAdminCalls)
{
    TestServer server;
    // Injects a status 500 fault for inet_status through the admin endpoint; that admin call
    // itself must not appear in the log.
    server.admin("/__admin/fault", {{"path", "/front/php_local/inet_status.php"}, {"kind", "status500"}});
    server.get("/front/php_local/inet_status.php");
    server.post("/front/php_local/answerToCheckConnection.php"); // no session: redirected, still logged
    const QJsonArray log = logged(server);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].toObject()["path"].toString(), "/front/php_local/inet_status.php");
    EXPECT_EQ(log[1].toObject()["path"].toString(), "/front/php_local/answerToCheckConnection.php");

    // Clearing is an admin call too, so the log read right after it is empty, not one entry long.
    server.admin("/__admin/requests/clear");
    EXPECT_TRUE(logged(server).isEmpty());
}

} // namespace
