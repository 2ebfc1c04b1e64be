/*
 * Logs the workplace into the back office. login_at_start first tries the stored session or login
 * through `auth`; failing that, it asks the form callback for credentials and passes them to login
 * until one attempt succeeds or the callback returns nothing. Each attempt checks the user.account
 * form, then builds its error from the server's message, or its raw answer, plus any transport
 * cause.
 */
#include "BackofficeLogin.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "TDM_HTTP.h"

BackofficeLogin::BackofficeLogin(AppContext& ctx, TDM_HTTP& http) : ctx_(ctx), http_(http) {}

bool BackofficeLogin::login(const BackofficeCredentials& c, QString& error_text)
{
    error_text.clear();
    if (c.login.trimmed().isEmpty() || !c.login.contains(QLatin1Char('.'))) {
        error_text = QStringLiteral("Введите логин в виде пользователь.аккаунт");
        return false;
    }
    QString response;
    // Clears any earlier cause, so only this attempt's failure is appended below.
    http_.forget_failure_cause();
    if (http_.tryLogin(ctx_.base().dbConnect(), c.login.trimmed(), false, c.remember, c.password, response))
        return true;
    const QString message = TDM_HTTP::json_value(response, QStringLiteral("message"));
    error_text = message.isEmpty() ? response : message;
    // The back office could not be reached: say why, after the login's own text.
    const QString cause = http_.last_failure_cause();
    if (!cause.isEmpty())
        error_text += QStringLiteral(": ") + cause;
    return false;
}

bool BackofficeLogin::login_at_start(const AskCredentials& ask)
{
    WorkstationSettings& s = ctx_.settings();
    if (!s.read(QStringLiteral("login")).isEmpty() && http_.auth(ctx_.base().dbConnect()))
        return true;
    QString error;
    for (;;) {
        const std::optional<BackofficeCredentials> typed = ask(error);
        if (!typed)
            return false;
        // On failure `error` carries the text into the next ask, so the form shows why.
        if (login(*typed, error))
            return true;
    }
}
