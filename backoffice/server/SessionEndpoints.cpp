/*
 * Registers the login, logout and login page, internet check and account check routes. Login trims
 * the login but not the password, opens a session for the workplace found, and sets its token as
 * an HttpOnly cookie. The cookie persists only when chk is "1"; logout closes the session and
 * expires the cookie.
 */
#include "SessionEndpoints.h"

#include "AccountCheck.h"
#include "Http.h"

#include <QJsonObject>

namespace {

// The rejection must not contain "out" or "read": the workstation reads those
// words in a login answer as a transport time-out and would work offline.
const char* const kRejected = "Неверный логин или пароль!";

QJsonObject login_error(const QString& message)
{
    return {{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}};
}

// With Max-Age the cookie outlives the browser session for kRememberedSeconds; without it the
// cookie is a session cookie.
QByteArray session_cookie(const QString& token, bool remember)
{
    QByteArray cookie = QByteArray(kSessionCookie) + '=' + token.toLatin1() + "; Path=/; HttpOnly";
    if (remember)
        cookie += "; Max-Age=" + QByteArray::number(Accounts::kRememberedSeconds);
    return cookie;
}

} // namespace

void SessionEndpoints::add_to(Router& router)
{
    router.add(QStringLiteral("/login_ajax.php"), Access::Public, [this](const Call& call) {
        const std::optional<WorkplaceIdentity> who =
            accounts_.authenticate(call.field(QStringLiteral("login")).trimmed(), call.field(QStringLiteral("password")));
        if (!who)
            return Answer::json(login_error(QString::fromUtf8(kRejected)));
        const bool remember = call.field(QStringLiteral("chk")) == QLatin1String("1");
        // An empty token means no session was opened, and the error names the server and not the
        // credentials.
        const QString token = accounts_.open_session(who->wpid, remember);
        if (token.isEmpty())
            return Answer::json(login_error(QStringLiteral("Сервер не смог открыть сессию")));
        Answer answer = Answer::json(QJsonObject{{QStringLiteral("type"), QStringLiteral("login")},
                                                 {QStringLiteral("message"), QStringLiteral("Добро пожаловать!")},
                                                 {QStringLiteral("account"), who->account}});
        answer.headers.append({"Set-Cookie", session_cookie(token, remember)});
        return answer;
    });

    // "/login.php?do=logout" ends the session and, like any page of a logged-out
    // visitor, sends the browser on to the login page.
    router.add(QString::fromLatin1(kLoginPage), Access::Public, [this](const Call& call) {
        // The session is closed only when the request carried a token, but the cookie is expired
        // in every logout.
        if (call.field(QStringLiteral("do")) == QLatin1String("logout")) {
            if (!call.session_token.isEmpty())
                accounts_.close_session(call.session_token);
            Answer answer = Answer::redirect(QString::fromLatin1(kLoginPage));
            answer.headers.append({"Set-Cookie", QByteArray(kSessionCookie) + "=deleted; Path=/; Max-Age=0"});
            return answer;
        }
        Answer page = Answer::text(QStringLiteral(
            "<html><head><meta charset=\"utf-8\"><title>Zerimo</title></head><body>"
            "<h1>Zerimo — бэк-офис разработки</h1><p>Вход рабочего места: POST /login_ajax.php "
            "(login, password, chk).</p></body></html>"));
        page.content_type = "text/html; charset=utf-8";
        return page;
    });

    // Public and without a store lookup, so it answers "ok" with no login.
    router.add(QStringLiteral("/front/php_local/inet_status.php"), Access::Public,
               [](const Call&) { return Answer::text(QStringLiteral("ok")); });

    // Needs a session, so call.who is set when account_check_line reads it.
    router.add(QStringLiteral("/front/php_local/answerToCheckConnection.php"), Access::Session,
               [this](const Call& call) { return Answer::text(account_check_line(store_, *call.who)); });
}
