#pragma once

#include "BackOfficeServer.h"
#include "FormFields.h"

#include <httplib.h>

#include <QTemporaryDir>

#include <memory>
#include <string>

// The development back office running in this process on a free loopback
// port, with a store in a fresh temporary folder, and a small HTTP client
// that keeps the session cookie like the workstation does.
class TestServer
{
public:
    struct Options
    {
        QString seed = QStringLiteral("demo");
        QString schema_dir;
        QString tls_cert, tls_key;
    };
    TestServer() : TestServer(Options{}) {}
    explicit TestServer(const Options& options);

    BackOfficeServer& server() { return *server_; }
    int port() const { return server_->port(); }
    QString data_dir() const { return dir_.path(); }

    // A form post with the fields in the given order; the session cookie goes along when there is one.
    httplib::Result post(const std::string& path, const FormFields& fields = {});
    httplib::Result get(const std::string& target);
    // Logs in as the demo workplace (or another) and keeps the session cookie.
    bool login(const QString& login = QStringLiteral("kassa1.democafe"), const QString& password = QStringLiteral("demo"));
    void forget_session() { cookie_.clear(); }
    void set_cookie(const std::string& cookie) { cookie_ = cookie; }
    const std::string& cookie() const { return cookie_; }

    // Admin calls, which must succeed.
    void admin(const std::string& path, const FormFields& fields = {});

    static std::string encode(const FormFields& fields);

private:
    httplib::Headers headers() const;
    std::unique_ptr<httplib::Client> client() const;
    void remember_cookie(const httplib::Result& result);

    QTemporaryDir dir_;
    std::unique_ptr<BackOfficeServer> server_;
    bool tls_ = false;
    std::string cookie_;
};

// The body of an answer as text.
QString body_of(const httplib::Result& result);
