/*
 * Tests the back-office client TDM_HTTP against a BackofficeServer on loopback, which records each
 * request and can be told to fail a path in a given way. The fixture loads the schema, writes the
 * server's URL into the settings and builds a client before each test. Tests then log in, inject
 * faults and check several things: the settings and options a login leaves, the exact order of
 * requests, the offline fallback, cookie reuse, and that the event loop keeps running. They also
 * cover time-out capping and one client shared by several threads. A last test drives
 * HttpTransport directly to check per-thread connection reuse.
 */
#include "BackofficeServer.h"
#include "DatabaseTest.h"
#include "TDM_HTTP.h"
#include "sql_util.h"

#include <QJsonObject>
#include <QTimer>
#include <thread>

// The back-office session against the development back office on loopback.
class HttpSession : public DatabaseTest
{
protected:
    // The base SetUp may skip the test or fail fatally, so nothing else runs then. The schema must
    // load and the server must run before the URL is written. The URL is written first so that it
    // is already in the settings when make_http calls resolve_base_address.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(load_schema());
        ASSERT_TRUE(server.running());
        ctx().settings().write("develop_url", server.url());
        http = make_http();
    }
    void TearDown() override
    {
        // The client is destroyed before the database fixture ends, so it never outlives the
        // context it was built from.
        http.reset();
        DatabaseTest::TearDown();
    }
    std::unique_ptr<TDM_HTTP> make_http()
    {
        auto client = std::make_unique<TDM_HTTP>(ctx());
        client->resolve_base_address();
        // Both pauses are zeroed so that logout and offline paths do not hold up a test.
        client->logout_pause_ms = 0;
        client->offline_pause_ms = 0;
        return client;
    }
    bool login(const QString& password, QString* response = nullptr)
    {
        QString r;
        // Always logs in with the same account and flags. The server's answer is copied out only
        // when a caller asks for it.
        const bool ok = http->tryLogin(db(), "kassa1.democafe", false, true, password, r);
        if (response)
            *response = r;
        return ok;
    }
    // Each entry of the request's "fields" array is a pair, and the first element is the field
    // name. For example, [["login","x"],["password","y"]] gives login,password. A request without
    // "fields" gives an empty list.
    QStringList fields_of(const QJsonObject& request)
    {
        QStringList names;
        for (const QJsonValue& pair : request.value("fields").toArray())
            names << pair.toArray().at(0).toString();
        return names;
    }

    // The server is declared before the client, so members are destroyed client first.
    BackofficeServer server;
    std::unique_ptr<TDM_HTTP> http;
};
ZERIMO_ON_BOTH_ENGINES(HttpSession);

// A successful login must fill the account data and run state, and store the credentials,
// workplace and cookies in the settings. It must also write the account options and the
// workplace's login row.
TEST_P(HttpSession, LoginRunsTheFullAccountCheck)
{
    ASSERT_TRUE(login("demo"));
    const AccountData a = http->account();
    EXPECT_EQ(a.idap, 1);
    EXPECT_EQ(a.wpid, 1);
    EXPECT_EQ(a.workplace_name, "Касса 1");
    EXPECT_GT(a.account_id, 0);
    EXPECT_EQ(ctx().run().wpid.get(), 1);

    WorkstationSettings& s = ctx().settings();
    EXPECT_EQ(s.read("login"), "kassa1.democafe");
    EXPECT_EQ(s.read("pass"), "demo");
    EXPECT_EQ(s.read("saveLogin"), "1");
    EXPECT_EQ(s.read("WP_NAME"), "Касса 1");
    EXPECT_GE(s.read("cookie_count").toInt(), 1);
    EXPECT_EQ(s.read("workplace"), "1");
    EXPECT_EQ(base().get_option("account_id"), QString::number(a.account_id));
    EXPECT_EQ(base().get_option("m_usediscount"), "1");
    EXPECT_FALSE(base().get_option("program_date").isEmpty());
    EXPECT_EQ(base().get_option("idap"), "1");
    EXPECT_EQ(sql::scalar(db(), "SELECT login FROM t_workplace WHERE workplaceid = 1").toString(), "kassa1.democafe");

    const QJsonArray requests = server.requests();
    QStringList paths;
    for (const QJsonValue& r : requests)
        paths << r.toObject().value("path").toString();
    // These are exactly three requests in this order: an internet status check before the login,
    // and a connection check after it.
    EXPECT_EQ(paths, (QStringList{"/front/php_local/inet_status.php", "/login_ajax.php",
                                  "/front/php_local/answerToCheckConnection.php"}));
    // The second recorded request is the login post, and its form fields must come in this order.
    EXPECT_EQ(fields_of(requests.at(1).toObject()), (QStringList{"login", "password", "chk"}));
}

TEST_P(HttpSession, RejectionStaysARejection)
{
    QString response;
    EXPECT_FALSE(login("wrong", &response));
    // A rejected login must keep the back office's own message and leave no workplace id set. It
    // must also skip the connection check, since that comes only after a successful login.
    EXPECT_EQ(TDM_HTTP::json_value(response, "message"), "Неверный логин или пароль!");
    EXPECT_EQ(ctx().run().wpid.get(), 0);
    EXPECT_FALSE(server.request_paths().contains("/front/php_local/answerToCheckConnection.php"));
}

TEST_P(HttpSession, AnUnreachableLoginFallsBackToTheOfflineLogin)
{
    ASSERT_TRUE(login("demo"));
    // The workplace id is reset so that the check below shows the offline login set it again.
    ctx().run().wpid = 0;
    ASSERT_TRUE(server.fault("/login_ajax.php", "refuse"));
    QString response;
    // The earlier online login stored the credentials, so a refused login request falls back to
    // the local check and succeeds.
    EXPECT_TRUE(login("demo", &response)) << response.toStdString();
    EXPECT_EQ(ctx().run().wpid.get(), 1) << "logged in locally";

    ASSERT_TRUE(server.fault("/front/php_local/inet_status.php", "status500"));
    // With the status check failing too, a password differing only in case is rejected offline.
    // The response is then the bare message, not a JSON answer.
    EXPECT_FALSE(login("Demo", &response));
    EXPECT_EQ(response, "Неверный логин или пароль!");
    if (!mysql()) {
        // A back office that answers too late counts as unreachable as well.
        ASSERT_TRUE(server.clear_faults());
        ASSERT_TRUE(server.fault("/login_ajax.php", "delay", 9500));
        EXPECT_TRUE(login("demo", &response)) << response.toStdString();
    }
}

// During an outage the synchronisation thread logs in locally on its own
// connection: the point and workplace ids stay those of the workstation.
TEST_P(HttpSession, TheOfflineLoginOfTheSyncThreadKeepsThePointId)
{
    // The point id is checked as 1, then zeroed after the fault is set. This way the check after
    // the join shows that the thread's offline login restored it.
    ASSERT_TRUE(login("demo"));
    ASSERT_EQ(ctx().run().idap.get(), 1);
    ASSERT_TRUE(server.fault("/login_ajax.php", "refuse"));
    ctx().run().idap = 0;
    bool ok = false;
    QString response;
    std::thread sync_thread([&] {
        // The thread opens its own database connection and passes it to tryLogin, instead of the
        // fixture's connection.
        auto own = base().ConnectSync();
        ok = http->tryLogin(own->db(), "kassa1.democafe", false, true, "demo", response);
    });
    // ok and response are written on the thread and read only after the join.
    sync_thread.join();
    EXPECT_TRUE(ok) << response.toStdString();
    EXPECT_EQ(ctx().run().idap.get(), 1) << "read on the thread's own connection";
    EXPECT_EQ(ctx().run().wpid.get(), 1);
}

TEST_P(HttpSession, SavedCookiesOpenTheSessionAndLogoutEndsIt)
{
    ASSERT_TRUE(login("demo"));
    // Requests are cleared so that the check below sees only what the fresh client sends.
    server.clear_requests();
    auto fresh = make_http(); // a new run: an empty jar, cookies from the store
    // The fresh client opens the session from stored cookies, so no login post reaches the server.
    EXPECT_TRUE(fresh->tryLoginUseCookies(db(), true));
    EXPECT_FALSE(server.request_paths().contains("/login_ajax.php"));

    EXPECT_TRUE(fresh->logout());
    EXPECT_FALSE(fresh->checkConnection(db(), true)) << "the session is over";
    // Ending the session empties the stored cookies: the count goes to "0" and the first slot to
    // empty.
    fresh->end_session();
    EXPECT_EQ(ctx().settings().read("cookie_count"), "0");
    EXPECT_EQ(ctx().settings().read("cookie_0"), "");

    // The fixture's first client logs in again from the stored credentials, even though the
    // cookies are gone.
    EXPECT_TRUE(http->auth(db())) << "the stored login opens a new session";
}

// A slow back office never freezes the screen: the login and the logout of
// the user-interface thread wait while its events (painting, timers) go on.
TEST_P(HttpSession, LoginAndLogoutKeepTheScreenAlive)
{
    // A 50 ms timer counts ticks. A two-second wait with a running event loop gives about 40
    // ticks, and the test asks for 20 to leave slack.
    int ticks = 0;
    QTimer screen;
    QObject::connect(&screen, &QTimer::timeout, [&] { ++ticks; });
    screen.start(50);

    ASSERT_TRUE(server.fault("/login_ajax.php", "delay", 2000, 1));
    ASSERT_TRUE(login("demo"));
    EXPECT_GE(ticks, 20) << "the screen went on during the two-second login";

    ticks = 0;
    // Logout goes to /login.php, so this path is the one delayed here.
    ASSERT_TRUE(server.fault("/login.php", "delay", 2000, 1));
    EXPECT_TRUE(http->logout());
    EXPECT_GE(ticks, 20) << "the screen went on during the two-second logout";
}

TEST_P(HttpSession, FaultsBecomeTheSpecifiedAnswers)
{
    ASSERT_TRUE(login("demo"));
    // Each case names a path, a fault kind and the answer postQuery must give. For example,
    // getDataToLocal with status 500 gives "empty", need_download with status 500 gives "", and
    // delete_ when refused gives "error".
    const struct
    {
        const char* path;
        const char* kind;
        const char* answer; // exact, or "failure" for any failure answer
    } cases[] = {
        {"/front/php_local/getDataToLocal.php", "status500", "empty"},
        {"/front/php_local/actualBaseStruct.php", "refuse", "empty"},
        {"/front/php_local/base_changes.php", "redirect302", "empty"},
        {"/front/php_local/need_download.php", "status500", ""},
        {"/front/php_local/delete_.php", "refuse", "error"},
        {"/front/php_local/recieveDoc.php", "status500", "failure"},
        {"/front/php_local/recieveDoc.php", "refuse", "failure"},
        {"/front/php_local/recieveDoc.php", "redirect302", "failure"},
    };
    for (const auto& c : cases) {
        // Labels any failure with its path and fault kind.
        SCOPED_TRACE(std::string(c.path) + " " + c.kind);
        ASSERT_TRUE(server.fault(c.path, c.kind));
        const QString answer = http->postQuery(c.path, {{"type", "d_changes"}}, {}, 3000);
        if (QString(c.answer) == "failure")
            EXPECT_TRUE(TDM_HTTP::is_failure_answer(answer)) << answer.toStdString();
        else
            EXPECT_EQ(answer, c.answer);
        // Faults are cleared after each case, so every case runs with only its own fault.
        ASSERT_TRUE(server.clear_faults());
    }
    ASSERT_TRUE(server.fault("/front/php_local/recieveDoc.php", "redirect302"));
    // Called without an explicit time-out, a redirected recieveDoc answer carries the 302 status
    // in its text.
    EXPECT_TRUE(http->postQuery("/front/php_local/recieveDoc.php").contains("302"));
    ASSERT_TRUE(server.fault("/front/php_local/inet_status.php", "garbage"));
    // An unreadable answer from the status page counts as no internet connection.
    EXPECT_FALSE(http->check_internet_connection());
}

// A test may cap every time-out: an answer held past the cap is given up
// (it would have come within the request's own 9 s), one within it arrives whole.
TEST_P(HttpSession, TheLongestTimeoutCapsEveryRequest)
{
    ASSERT_TRUE(login("demo"));
    // The cap of 300 ms applies even though each request asks for 9000 ms. The 4000 ms delay is
    // over the cap, so the answer is "empty". The 100 ms delay is under it, so the page arrives
    // and starts with "id;".
    http->longest_timeout_ms = 300;
    ASSERT_TRUE(server.fault("/front/php_local/getDataToLocal.php", "delay", 4000, 1));
    EXPECT_EQ(http->postQuery("/front/php_local/getDataToLocal.php", {{"type", "s_menu"}, {"syncDt", "0"}}, {}, 9000), "empty");
    ASSERT_TRUE(server.fault("/front/php_local/getDataToLocal.php", "delay", 100, 1));
    EXPECT_TRUE(http->postQuery("/front/php_local/getDataToLocal.php", {{"type", "s_menu"}, {"syncDt", "0"}}, {}, 9000)
                    .startsWith("id;"));
}

// Eight threads each send five connection checks through the one client, and all 8 × 5 = 40
// answers must succeed. The counter is atomic because the threads increment it at once.
TEST_P(HttpSession, EightThreadsShareOneSession)
{
    ASSERT_TRUE(login("demo"));
    std::vector<std::thread> threads;
    std::atomic<int> accepted{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 5; ++n)
                if (http->postQuery("/front/php_local/answerToCheckConnection.php").startsWith("ConnectionSuccessfull"))
                    ++accepted;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(accepted.load(), 40);
}

// Each thread keeps its own connection alive (no connection is shared
// between threads): its second request reuses the first one's connection,
// while the cookies stay shared by the whole transport.
TEST(HttpTransport, EachThreadReusesItsOwnConnectionAndSharesCookies)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    HttpTransport transport;
    // The cookie is one line in the Netscape cookie-file layout, with tab-separated fields:
    // domain, subdomain flag, path, secure flag, expiry, name and value.
    transport.set_cookies({"127.0.0.1\tFALSE\t/\tFALSE\t0\tshared\tyes"});
    const auto get = [&] {
        HttpRequest r;
        r.url = server.url() + "/front/php_local/inet_status.php";
        return transport.perform(r);
    };
    // Each iteration starts a new thread. The second thread's first request must open a connection
    // again, showing that no connection passes between threads.
    for (int thread = 0; thread < 2; ++thread) {
        HttpResult first, second;
        std::thread worker([&] {
            first = get();
            second = get();
        });
        worker.join();
        EXPECT_TRUE(first.ok) << first.error.toStdString();
        EXPECT_EQ(first.new_connections, 1) << "a thread's first request opens its own connection";
        EXPECT_TRUE(second.ok);
        EXPECT_EQ(second.new_connections, 0) << "and its next one reuses it";
    }
    // Both threads ran against the one transport, and the preset cookie is still in its jar.
    EXPECT_TRUE(transport.cookies().join('\n').contains("shared"));
}
