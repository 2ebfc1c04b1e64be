#pragma once

#include <QString>
#include <functional>
#include <optional>

class AppContext;
class TDM_HTTP;

// What a person types on the back-office login form.
struct BackofficeCredentials
{
    QString login; // user.account
    QString password;
    bool remember = true;
};

// The workplace's login to the back office at start: the stored session or
// login first, then the login form until it succeeds or the person leaves.
class BackofficeLogin
{
public:
    using AskCredentials = std::function<std::optional<BackofficeCredentials>(const QString& error_text)>;

    BackofficeLogin(AppContext& ctx, TDM_HTTP& http);

    bool login_at_start(const AskCredentials& ask);

    // One attempt; `error_text` is what the form shows on failure.
    bool login(const BackofficeCredentials& credentials, QString& error_text);

private:
    AppContext& ctx_;
    TDM_HTTP& http_;
};
