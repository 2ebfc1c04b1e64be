#include "BackofficeLogin.h"
#include "BackofficeServer.h"
#include "DatabaseTest.h"
#include "TDM_HTTP.h"
#include "TestCertificates.h"

#include <QTcpServer>
#include <QTemporaryDir>

// A failed login names its cause: the administrator learns which server
// and what to look at (its name, its port, its certificate, its silence,
// its answer, the workplace's login), not only that the login failed.
class FailureCause : public DatabaseTest
{
protected:
    // The workplace's login at `url`, trusting `ca` besides the system's authorities.
    QString cause_of_login(const QString& url, const QString& ca = {}, const QString& pass = QStringLiteral("demo"))
    {
        ctx().settings().write("develop_url", url);
        ctx().settings().write("login", "kassa1.democafe");
        ctx().settings().write("saveLogin", "1");
        ctx().settings().write("pass", pass);
        ctx().installation().tls_ca_file = ca;
        TDM_HTTP http(ctx());
        http.resolve_base_address();
        http.logout_pause_ms = 0;
        http.offline_pause_ms = 0;
        http.longest_timeout_ms = 1500;
        if (http.auth(db()))
            return QStringLiteral("(logged in)");
        return http.last_failure_cause();
    }
};
ZERIMO_ON_BOTH_ENGINES(FailureCause);

TEST_P(FailureCause, EachFailedLoginNamesItsCause)
{
    QTemporaryDir folder;
    TestCertificates certificates;
    ASSERT_TRUE(certificates.make(folder.path()));
    BackofficeServer tls("demo", {certificates.server_cert, certificates.server_key, certificates.ca_cert});
    BackofficeServer plain;
    ASSERT_TRUE(tls.running() && plain.running());

    // A port nobody listens on, and one that accepts and never answers.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closed_port = closed.serverPort();
    closed.close();
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));

    const QString unknown_authority = cause_of_login(tls.url());
    EXPECT_TRUE(unknown_authority.startsWith(QStringLiteral("сертификат сервера %1 не прошел проверку (")
                                                 .arg(tls.url().mid(QStringLiteral("https://").size()))))
        << unknown_authority.toStdString();
    EXPECT_TRUE(unknown_authority.endsWith("центр сертификации бэк-офиса указывается в tls_ca_file файла installation.ini"))
        << unknown_authority.toStdString();

    EXPECT_EQ(cause_of_login(QStringLiteral("http://127.0.0.1:%1").arg(closed_port)),
              QStringLiteral("сервер 127.0.0.1:%1 отклонил соединение (порт закрыт или программа сервера не запущена)")
                  .arg(closed_port));
    EXPECT_EQ(cause_of_login("http://no-such-host.invalid:8080"), "имя сервера \"no-such-host.invalid\" не найдено (DNS)");
    EXPECT_EQ(cause_of_login(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())),
              QStringLiteral("сервер 127.0.0.1:%1 не ответил за 1.5 с").arg(silent.serverPort()));

    ASSERT_TRUE(plain.fault("/login_ajax.php", "status500"));
    const QString server_error = cause_of_login(plain.url());
    EXPECT_TRUE(server_error.startsWith("сервер 127.0.0.1 ответил HTTP/1.1 500")) << server_error.toStdString();
    ASSERT_TRUE(plain.clear_faults());

    EXPECT_EQ(cause_of_login(plain.url(), {}, "wrong"), "бэк-офис отклонил логин или пароль рабочего места");
    // Last: a login that worked may later be accepted offline.
    EXPECT_EQ(cause_of_login(tls.url(), certificates.ca_cert), "(logged in)");
}

// The login dialog's text says why too, after what the login itself answered.
TEST_P(FailureCause, TheLoginDialogsTextEndsWithTheCause)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ctx().settings().write("develop_url", QStringLiteral("http://127.0.0.1:%1").arg(port));
    TDM_HTTP http(ctx());
    http.resolve_base_address();
    http.logout_pause_ms = 0;
    http.offline_pause_ms = 0;
    BackofficeLogin login(ctx(), http);
    QString error;
    EXPECT_FALSE(login.login({"kassa1.democafe", "demo", true}, error));
    EXPECT_TRUE(error.endsWith(QStringLiteral(": сервер 127.0.0.1:%1 отклонил соединение (порт закрыт или программа сервера не запущена)")
                                   .arg(port)))
        << error.toStdString();
}
