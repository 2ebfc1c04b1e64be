#pragma once

#include "Accounts.h"
#include "FormFields.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

// The name of the session cookie the login sets.
inline constexpr const char* kSessionCookie = "PHPSESSID";
// Where a caller without a session is sent.
inline constexpr const char* kLoginPage = "/login.php";

// What an endpoint answers; the server turns it into the HTTP response.
struct Answer
{
    int status = 200;
    QByteArray body;
    QByteArray content_type = "text/plain; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;

    static Answer text(const QString& text);
    static Answer json(const QJsonValue& value);
    static Answer redirect(const QString& location);
    static Answer error(int status, const QString& text);
};

// One request as the endpoints see it: form fields of the query and the body
// in the order sent, and the workplace of the session cookie when valid.
struct Call
{
    QString method;
    QString path;
    FormFields fields;
    QString session_token;
    std::optional<WorkplaceIdentity> who;

    QString field(const QString& name, const QString& fallback = {}) const { return field_value(fields, name, fallback); }
};

enum class Access {
    Public,  // anyone
    Session, // a logged-in workplace; others are sent to the login page
    Admin,   // test control, only from this machine
};

using Handler = std::function<Answer(const Call&)>;

struct Route
{
    Access access = Access::Session;
    Handler handler;
};

// Path -> endpoint. Paths are exact: the workstation calls fixed addresses.
class Router
{
public:
    void add(const QString& path, Access access, Handler handler) { routes_.insert(path, {access, std::move(handler)}); }
    const Route* find(const QString& path) const
    {
        const auto it = routes_.constFind(path);
        return it == routes_.cend() ? nullptr : &*it;
    }

private:
    QHash<QString, Route> routes_;
};
