/*
 * Covers login and the session it opens. It checks which login/password pairs receive a PHPSESSID
 * cookie and that the account-check line needs a live session. It also checks that this line
 * carries thirty fields in a fixed order, that logout ends the session, that a session survives a
 * restart on the same data directory, and that the internet check needs no session. Each test
 * starts its own TestServer. The restart test instead builds BackOfficeServer twice on one
 * temporary directory.
 */
#include "TestServer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// One parameter row: the login and password to post, and whether the server must accept them.
struct LoginCase
{
    const char* login;
    const char* password;
    bool accepted;
};

class LoginTest : public ::testing::TestWithParam<LoginCase>
{
};

// An accepted login must answer "type":"login" and set a cookie that begins with PHPSESSID=. The
// cookie the helper keeps must be at least 64 characters longer than that prefix. A refused login
// must answer a JSON error with a message and set no cookie.
TEST_P(LoginTest, AnswersLoginWithACookieOrAnErrorWithout)
{
    TestServer server;
    const LoginCase c = GetParam();
    const httplib::Result result =
        server.post("/login_ajax.php", {{"login", c.login}, {"password", c.password}, {"chk", "1"}});
    ASSERT_TRUE(result);
    const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    if (c.accepted) {
        // Checked on the raw body text, so the exact spelling without spaces is required.
        EXPECT_NE(result->body.find("\"type\":\"login\""), std::string::npos) << result->body;
        const std::string cookie = result->get_header_value("Set-Cookie");
        EXPECT_EQ(cookie.rfind("PHPSESSID=", 0), 0u) << cookie;
        EXPECT_GE(server.cookie().size(), std::string("PHPSESSID=").size() + 64) << "a long random session id";
    } else {
        EXPECT_EQ(answer.value("type").toString(), "error");
        EXPECT_FALSE(answer.value("message").toString().isEmpty());
        EXPECT_FALSE(result->has_header("Set-Cookie"));
        // The workstation reads "out" or "read" in a login answer as a time-out and would go offline.
        EXPECT_EQ(result->body.find("out"), std::string::npos);
        EXPECT_EQ(result->body.find("read"), std::string::npos);
    }
}

// The rows show that letter case in the login is ignored while the password's case counts. They
// also show that the part after the dot must name a known account, and that a login without that
// part, or both fields empty, is refused.
INSTANTIATE_TEST_SUITE_P(Logins, LoginTest,
                         ::testing::Values(LoginCase{"kassa1.democafe", "demo", true},
                                           LoginCase{"KASSA2.DemoCafe", "demo", true},
                                           LoginCase{"kassa1.democafe", "Demo", false},
                                           LoginCase{"kassa1.othercafe", "demo", false},
                                           LoginCase{"kassa1", "demo", false},
                                           LoginCase{"", "", false}));

// Logging in twice on one server gives a new cookie each time, not the first one again.
TEST(Session, TwoLoginsGetDifferentSessions)
{
    TestServer server;
    ASSERT_TRUE(server.login());
    const std::string first = server.cookie();
    ASSERT_TRUE(server.login());
    EXPECT_NE(first, server.cookie());
}

TEST(Session, AccountCheckNeedsAValidSessionCookie)
{
    TestServer server;
    const std::string path = "/front/php_local/answerToCheckConnection.php";
    // No cookie, an empty id, a short unknown id and a cookie of another name must each be
    // redirected with 302 to /login.php.
    const std::vector<std::string> refused_cookies = {"", "PHPSESSID=", "PHPSESSID=0123456789abcdef", "other=1"};
    for (const std::string& cookie : refused_cookies) {
        server.set_cookie(cookie);
        const httplib::Result refused = server.post(path);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 302) << cookie;
        EXPECT_EQ(refused->get_header_value("Location"), "/login.php") << cookie;
    }
    ASSERT_TRUE(server.login());
    const httplib::Result accepted = server.post(path);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
    EXPECT_TRUE(body_of(accepted).startsWith("ConnectionSuccessfull;"));
}

// Logs in as kassa2 and compares the thirty ";"-fields of the check answer with fixed values.
// Field 3, the server clock, is skipped in the loop. It is then checked to parse as a date and to
// lie between one second before the request and one second after the answer.
TEST(Session, AccountCheckLineCarriesEveryFieldInOrder)
{
    TestServer server;
    ASSERT_TRUE(server.login("kassa2.democafe", "demo"));
    // One second of slack, since the clock field has no milliseconds and can round below the
    // moment the request went out.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QStringList f = body_of(server.post("/front/php_local/answerToCheckConnection.php")).split(';');
    ASSERT_EQ(f.size(), 30) << f.join(';').toStdString();
    const QDateTime clock = QDateTime::fromString(f[3], "dd.MM.yyyy HH:mm:ss");

    const QStringList expected_plain = {
        "ConnectionSuccessfull", "1", "2", "<clock>", "Кафе «Зерно»", "Касса 2 (бар)", "1", "2", "1", "kassa2",
        "1", "1.0.0", "Демо-кафе «Зерно»", "democafe", "Сервисный партнёр «Демо»", "+7 (700) 000-00-00",
        "partner@example.com",
        "0", "0", "1", "", "1",                    // 17-21: no fiscal service or loyalty; both card terminals
        "1", "1", "0", "1", "1", "1", "0", "0",    // 22-29: discount, deposit, gifts, certificate, tariffs, chats, urv, egais
    };
    for (int i = 0; i < 30; ++i) {
        if (i == 3)
            continue;
        EXPECT_EQ(f[i], expected_plain[i]) << "field " << i;
    }
    ASSERT_TRUE(clock.isValid()) << f[3].toStdString();
    EXPECT_GE(clock, before);
    EXPECT_LE(clock, QDateTime::currentDateTime().addSecs(1));
}

// After logout answers 302 to /login.php, the cookie saved before it is set again explicitly; the
// check must now be refused.
TEST(Session, LogoutRedirectsToTheLoginPageAndEndsTheSession)
{
    TestServer server;
    ASSERT_TRUE(server.login());
    const std::string session = server.cookie();
    const httplib::Result logout = server.get("/login.php?do=logout");
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->status, 302);
    EXPECT_EQ(logout->get_header_value("Location"), "/login.php");

    server.set_cookie(session);
    const httplib::Result after = server.post("/front/php_local/answerToCheckConnection.php");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 302) << "the old session must be gone";
}

TEST(Session, SessionsSurviveARestartOfTheServer)
{
    QTemporaryDir dir;
    std::string cookie;
    // Each call builds a server on the same directory with the demo seed and destroys it on
    // return. The first call logs in and keeps the cookie; the second, on a new server, only sends
    // that cookie.
    const auto run = [&](bool login) {
        ServerConfig config;
        config.data_dir = dir.path();
        config.seed = "demo";
        BackOfficeServer server(config);
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        httplib::Client client("127.0.0.1", server.port());
        if (login) {
            const auto result = client.Post("/login_ajax.php", TestServer::encode({{"login", "kassa1.democafe"},
                                                                                  {"password", "demo"}, {"chk", "1"}}),
                                            "application/x-www-form-urlencoded");
            ASSERT_TRUE(result);
            cookie = result->get_header_value("Set-Cookie");
            // Only name=value is kept; the attributes after the first ";" are not sent back in a
            // Cookie header.
            cookie = cookie.substr(0, cookie.find(';'));
        }
        const auto check = client.Post("/front/php_local/answerToCheckConnection.php", {{"Cookie", cookie}}, "",
                                       "application/x-www-form-urlencoded");
        ASSERT_TRUE(check);
        EXPECT_EQ(check->body.rfind("ConnectionSuccessfull;", 0), 0u) << check->body;
    };
    run(true);
    run(false);
}

// The internet check answers the plain text "ok" with no login at all.
TEST(Session, InternetCheckAnswersOkWithoutSession)
{
    TestServer server;
    const httplib::Result result = server.get("/front/php_local/inet_status.php");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "ok");
}

} // namespace
