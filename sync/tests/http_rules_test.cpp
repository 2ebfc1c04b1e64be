/*
 * Tests TDM_HTTP's static rules and its transport fallbacks without a back office running. They
 * fix which answer texts count as failures and what json_value returns for a key. They also check
 * that encode_form keeps field order and encodes any text, and how resolve_base_address derives
 * the address and HTTPS flag from the settings. The last test covers what a request returns when
 * the connection is refused, never answered or aimed at an unknown host. Each table-driven test
 * streams its input into the failure message, so a broken case names itself.
 */
#include "TDM_HTTP.h"
#include "TestContext.h"

#include <gtest/gtest.h>

#include <QTcpServer>

TEST(HttpRules, FailureAnswers)
{
    // Empty text, timeouts, socket errors and HTTP status lines are failures, even a 302. Plain
    // "ok" and semicolon-separated values are not.
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"empty", true},
        {"empty\r\n", true},
        {"Read timed out", true},
        {"no_internet", true},
        {"timeout", true},
        {"Connect timed out.", true},
        {"Error! Ошибка! При POST запросе=http://x/y Socket Error # 10061\r\n", true},
        {"HTTP/1.1 500 Internal Server Error", true},
        {"HTTP/1.1 302 Found", true},
        {"Socket Error # 10061\r\nConnection refused.", true},
        {"ok", false},
        {"ConnectionSuccessfull;1;2", false},
        {"12;13;", false},
    };
    for (const auto& [answer, failure] : cases)
        EXPECT_EQ(TDM_HTTP::is_failure_answer(QString::fromUtf8(answer)), failure) << answer;
}

TEST(HttpRules, JsonValue)
{
    // A missing key, non-JSON text and an empty answer give "". A bare number comes back as is, a
    // JSON string comes back after a connection hint, and an array comes back as compact JSON.
    const struct
    {
        const char* json;
        const char* key;
        const char* value;
    } cases[] = {
        {R"({"type":"login","id":5})", "type", "login"},
        {R"({"type":"login","id":5})", "id", "5"},
        {R"({"type":"login"})", "message", ""},
        {"timeout", "type", ""},
        {"", "type", ""},
        {"42", "type", "42"},
        {R"("Socket Error Host not found")", "type", "Проверьте подключение к интернету. \"Socket Error Host not found\""},
        {R"({"list":[1,2]})", "list", "[1,2]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDM_HTTP::json_value(QString::fromUtf8(c.json), c.key), QString::fromUtf8(c.value)) << c.json;
}

TEST(HttpRules, FormFieldsKeepOrderAndAnyText)
{
    const FormFields fields{{"b", "2"}, {"a", "line\nend & more=1"}, {"пароль", "секрет"}};
    // Example: the newline becomes %0A, the space %20, & becomes %26 and = becomes %3D. The
    // Cyrillic name and value appear as percent-encoded UTF-8 bytes.
    EXPECT_EQ(HttpTransport::encode_form(fields),
              "b=2&a=line%0Aend%20%26%20more%3D1&%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C=%D1%81%D0%B5%D0%BA%D1%80%D0%B5%D1%82");
}

TEST(HttpRules, BaseAddressFromTheSettings)
{
    const struct
    {
        QList<std::pair<const char*, const char*>> settings;
        const char* address;
        // No settings give the https default. A trailing slash is dropped from develop_url, and
        // develop_url "1" means the local server on 8080. PreBetta wins over NoUseHTTPS.
        bool https;
    } cases[] = {
        {{}, "https://office.zerimo.kz", true},
        {{{"cluster", "ru"}}, "https://office.zerimo.ru", true},
        {{{"NoUseHTTPS", "1"}}, "http://office.zerimo.kz", false},
        {{{"develop_url", "http://127.0.0.1:9001/"}}, "http://127.0.0.1:9001", false},
        {{{"develop_url", "1"}}, "http://127.0.0.1:8080", false},
        {{{"proxy_url", "https://proxy.example:8443"}}, "https://proxy.example:8443", true},
        {{{"PreBetta", "1"}, {"NoUseHTTPS", "1"}}, "https://pre.zerimo.kz:8443", true},
    };
    for (const auto& c : cases) {
        // A fresh context per case keeps one case's settings out of the next.
        TestContext t;
        for (const auto& [name, value] : c.settings)
            t.ctx().settings().write(name, value);
        TDM_HTTP http(t.ctx());
        http.resolve_base_address();
        EXPECT_EQ(http.base_address(), c.address);
        EXPECT_EQ(http.https(), c.https);
    }
    TestContext t;
    EXPECT_EQ(t.ctx().settings().read("cluster"), "");
    TDM_HTTP http(t.ctx());
    http.resolve_base_address();
    // Resolving with no cluster setting writes "kz" into the settings.
    EXPECT_EQ(t.ctx().settings().read("cluster"), "kz") << "written when missing";

    t.ctx().settings().write("develop_url", "http://127.0.0.1:1");
    http.resolve_base_address();
    // With a development address, switching to HTTPS is refused and the user is told the
    // development server is in use.
    EXPECT_FALSE(http.set_https(true));
    EXPECT_EQ(t.port().shown(), QStringList{"Используется девелоперский сервер!"});
}

TEST(HttpRules, TransportFailuresBecomeFailureAnswers)
{
    TestContext t;
    QTcpServer silent; // accepts connections and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port is bound and released so that connecting to it is refused.
    const quint16 refused_port = closed.serverPort();
    closed.close();

    TDM_HTTP http(t.ctx());
    const QString silent_url = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    const QString refused_url = QStringLiteral("http://127.0.0.1:%1").arg(refused_port);

    // The fallback answer depends on the path: delete_ gives "error", need_download gives "", and
    // getDataToLocal gives "empty", logged as an artificial answer.
    EXPECT_EQ(http.postQuery("/front/php_local/delete_.php", {}, refused_url + "/front/php_local/delete_.php", 500), "error");
    EXPECT_EQ(http.postQuery("/front/php_local/need_download.php", {}, refused_url + "/x", 500), "");
    EXPECT_EQ(http.postQuery("/front/php_local/getDataToLocal.php", {}, refused_url + "/x", 500), "empty");
    EXPECT_TRUE(t.ctx().diag_log().lines().last().endsWith(" Искуственный ответ: empty"));

    const QString refused = http.postQuery("/front/php_local/recieveDoc.php", {}, refused_url + "/x", 500);
    EXPECT_TRUE(refused.contains("Connection refused")) << refused.toStdString();
    EXPECT_TRUE(TDM_HTTP::is_failure_answer(refused)) << "never taken for an id";

    const QString read_timeout = http.postQuery("/front/php_local/recieveDoc.php", {}, silent_url + "/x", 300);
    EXPECT_TRUE(TDM_HTTP::is_failure_answer(read_timeout)) << read_timeout.toStdString();

    // An unknown host gives "no_internet" rather than the error text.
    EXPECT_EQ(http.postQuery("/front/php_local/recieveDoc.php", {}, "http://no-such-host.invalid/x", 2000), "no_internet");

    // The background variant returns the full error text, including the URL and a trailing CRLF,
    // instead of a per-path answer.
    const QString background = http.postQueryTh("/front/php_local/recieveDoc.php", {}, refused_url + "/x", 500);
    EXPECT_TRUE(background.startsWith("Error! Ошибка! При POST запросе=" + refused_url + "/x ")) << background.toStdString();
    EXPECT_TRUE(background.endsWith("\r\n"));
}
