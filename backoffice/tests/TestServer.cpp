/*
 * Starts a back-office server for each test in a fresh temporary folder and talks to it through a
 * new HTTP client made for every request. Any Set-Cookie answer to a post replaces the kept
 * session cookie, which then goes with every later post and get, so login must come before calls
 * that need a session. Admin calls go without the cookie, leave it untouched, and fail the test
 * unless they answer 200.
 */
#include "TestServer.h"

#include <QUrl>

#include <gtest/gtest.h>

TestServer::TestServer(const Options& options)
{
    ServerConfig config;
    config.data_dir = dir_.path();
    config.seed = options.seed;
    config.schema_dir = options.schema_dir;
    config.tls_cert = options.tls_cert;
    config.tls_key = options.tls_key;
    // Whether the client speaks https follows only from a certificate path being given.
    tls_ = !options.tls_cert.isEmpty();
    server_ = std::make_unique<BackOfficeServer>(config);
    QString error;
    // A failed start is reported with the server's error text, but construction goes on, so the
    // test's later calls fail on their own.
    const bool started = server_->start(&error);
    EXPECT_TRUE(started) << error.toStdString();
}

std::string TestServer::encode(const FormFields& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Names and values are both percent-encoded and the field order is kept, so {"a b","x&y"}
        // becomes "a%20b=x%26y".
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body.toStdString();
}

std::unique_ptr<httplib::Client> TestServer::client() const
{
    const std::string base = std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
    auto client = std::make_unique<httplib::Client>(base);
    client->set_connection_timeout(5);
    client->set_read_timeout(10);
    client->enable_server_certificate_verification(false); // the tests' own self-signed certificate
    return client;
}

httplib::Headers TestServer::headers() const
{
    httplib::Headers headers;
    if (!cookie_.empty())
        headers.emplace("Cookie", cookie_);
    return headers;
}

void TestServer::remember_cookie(const httplib::Result& result)
{
    if (!result || !result->has_header("Set-Cookie"))
        return;
    const std::string value = result->get_header_value("Set-Cookie");
    // Only the "name=value" part before the first ";" is kept, dropping attributes such as Path.
    cookie_ = value.substr(0, value.find(';'));
}

httplib::Result TestServer::post(const std::string& path, const FormFields& fields)
{
    httplib::Result result = client()->Post(path, headers(), encode(fields), "application/x-www-form-urlencoded");
    remember_cookie(result);
    return result;
}

httplib::Result TestServer::get(const std::string& target)
{
    return client()->Get(target, headers());
}

bool TestServer::login(const QString& login, const QString& password)
{
    const httplib::Result result = post("/login_ajax.php", {{"login", login}, {"password", password}, {"chk", "0"}});
    // Login counts only when the answer has the "type":"login" marker and a cookie came back with
    // it.
    return result && result->body.find("\"type\":\"login\"") != std::string::npos && !cookie_.empty();
}

void TestServer::admin(const std::string& path, const FormFields& fields)
{
    // Neither sends nor remembers the session cookie, so admin calls never change the test's
    // session.
    const httplib::Result result = client()->Post(path, encode(fields), "application/x-www-form-urlencoded");
    ASSERT_TRUE(result) << path;
    ASSERT_EQ(result->status, 200) << path << ": " << result->body;
}

QString body_of(const httplib::Result& result)
{
    return result ? QString::fromStdString(result->body) : QStringLiteral("<no answer>");
}
