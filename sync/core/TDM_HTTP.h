#pragma once

#include "HttpTransport.h"

#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

class AppContext;

// What the account check of the back office tells about this workstation.
struct AccountData
{
    int account_id = 0;
    int idap = 0;
    int wpid = 0;
    QString point_name;
    QString workplace_name;
    QString account_name;
    int cash_type = 0;       // payment type of cash
    int bank_type = 0;       // payment type of cards
    int cash_operation_type = 0;
    QString server_version;
    QString partner_name, partner_phone, partner_email;
    QString card_service_token;
    QString program_date;    // the back office's date-time as it sent it
};

// All traffic with the back office: the base address and HTTPS, the shared
// cookie jar that carries the session, the login and the account check, the
// internet check, GET and POST with their time-outs and the rules that turn
// failures into answer texts. No operation throws; failures become answers,
// false results and diagnostic lines. Requests may come from any thread.
class TDM_HTTP : public QObject
{
    Q_OBJECT
public:
    explicit TDM_HTTP(AppContext& ctx);
    ~TDM_HTTP() override;

    // --- base address and TLS -------------------------------------------------
    // Resolves the base address from the settings store; once at start.
    void resolve_base_address();
    QString base_address() const;
    bool https() const;
    // Switches HTTPS on or off; refused with a development back office.
    bool set_https(bool on);
    bool set_tls_method(const QString& method);
    void probe_tls_methods();
    // The HTTPS watchdog: when HTTPS fails but plain HTTP works, HTTPS is
    // switched back on and the TLS methods are tried again.
    void TimerCheckSSL();

    // --- requests -------------------------------------------------------------
    QString getQuery(const QString& path);
    QString postQuery(const QString& path, const FormFields& fields = {}, const QString& full_url = {},
                      int timeout_ms = 9000);
    // The same on a worker thread; a waiting UI thread keeps painting but takes no input.
    QString postQueryTh(const QString& path, const FormFields& fields = {}, const QString& full_url = {},
                        int timeout_ms = 9000);
    QString getQueryTh(const QString& path, int timeout_ms = 9000);
    QString postQueryWebKassa(const QString& url, const QString& json, int timeout_ms);
    QString postQuery_iKKM(const QString& address, const QString& path, const FormFields& fields, int timeout_ms);
    QString getQuery_iKKM(const QString& address, const QString& path);

    // --- session --------------------------------------------------------------
    bool check_internet_connection();
    // Why the last exchange that failed did, for a person ("сервер … отклонил
    // соединение", "сертификат сервера … не прошел проверку …"); after a
    // failed auth() with every exchange answered: the login was refused.
    QString last_failure_cause() const;
    void forget_failure_cause();
    bool tryLogin(const QSqlDatabase& db, const QString& login, bool light, bool remember, const QString& password,
                  QString& response);
    bool tryLoginUseCookies(const QSqlDatabase& db, bool light);
    bool auth(const QSqlDatabase& db);
    bool checkConnection(const QSqlDatabase& db, bool light);
    void writeCookieToFile();
    bool logout();
    void end_session();

    AccountData account() const;

    // Whether `answer` (its first line, CR LF removed) means nothing arrived.
    static bool is_failure_answer(const QString& answer);
    static QString json_value(const QString& json, const QString& key);
    // The answer's first line, without its CR.
    static QString first_line(const QString& answer);
    // The answer's non-blank lines, without their CRs.
    static QStringList answer_lines(const QString& answer);

    // Pauses of the session end, shortened by tests.
    int logout_pause_ms = 2000;
    int offline_pause_ms = 1000;
    // When above 0, no request waits longer than this (connect and idle
    // time-outs alike): tests of a back office that stops answering give up
    // in a fraction of a second instead of the protocol's 9 s.
    int longest_timeout_ms = 0;

signals:
    // The indicator of the back-office connection on the main screen.
    void connection_state_changed(bool healthy);
    void names_changed(const QString& point_name, const QString& workplace_name);

private:
    HttpResult request(const QString& url, bool post, const FormFields& fields, int timeout_ms);
    QString url_for(const QString& path, const QString& full_url) const;
    QString run_in_background(const std::function<QString()>& work);
    // Whether this is the UI thread and a transaction is open on its connection.
    bool ui_transaction_open() const;
    // The local login on `db`, the connection of the thread that logs in.
    bool offline_login(const QSqlDatabase& db, const QString& login, const QString& password, QString& response);
    void store_login(const QString& login, bool remember, const QString& password);
    void pause(int ms);

    AppContext& ctx_;
    HttpTransport transport_;
    mutable QMutex mutex_; // the base address, the switch and the account data
    QString base_address_;
    bool https_ = true;
    AccountData account_;
    QString last_failure_cause_;
};
