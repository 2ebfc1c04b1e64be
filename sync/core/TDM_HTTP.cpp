/*
 * Wraps the HTTP transport for the back office, fiscal devices and a JSON endpoint.
 * resolve_base_address builds the back-office address and HTTPS flag from installation and
 * workstation settings. url_for, request and the getQuery/postQuery families turn paths into
 * requests, log answers through answer_for_log and turn failures into marker strings that
 * is_failure_answer recognises; on the user-interface thread requests go through run_in_background
 * so the screen keeps painting. Session methods (auth, tryLogin, tryLoginUseCookies,
 * checkConnection, end_session) keep the cookie jar, the account record and several settings in
 * step, and mutex_ guards base_address_, https_, last_failure_cause_ and account_, which several
 * threads share.
 */
#include "TDM_HTTP.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "WorkplaceSessions.h"
#include "sql_util.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace {

// Prefix of each answer line written to the diagnostic log.
const QString kLog = QStringLiteral("Ответ... ");

// What of an answer goes to the diagnostic log, which support reads and
// which may be saved to a file: never a token, a code digest or a client's
// personal data. Reference tables are logged by their columns and row count;
// the account check without its card-service token (field 20); anything
// else shortened.
QString answer_for_log(const QString& url, const QString& body)
{
    // Reference-table answers log only their first line (at most 300 characters) and the count of
    // line feeds: a body "a;b\n1;2\n" logs "a;b (строк: 2)".
    if (url.contains(QLatin1String("getDataToLocal.php")) || url.contains(QLatin1String("get_deposit"))
        || url.contains(QLatin1String("_report_data.php"))) {
        const qsizetype end = body.indexOf(QLatin1Char('\n'));
        const QString first = end < 0 ? body : body.left(end);
        return first.left(300) + QStringLiteral(" (строк: %1)").arg(body.count(QLatin1Char('\n')));
    }
    // Field 20 is masked only when the answer has more than 20 fields and that field is non-empty;
    // the other fields are rejoined unchanged.
    if (url.contains(QLatin1String("answerToCheckConnection.php"))) {
        QStringList fields = body.split(QLatin1Char(';'));
        if (fields.size() > 20 && !fields[20].isEmpty())
            fields[20] = QStringLiteral("***");
        return fields.join(QLatin1Char(';'));
    }
    constexpr int kLongest = 2000;
    // Example: a 5000-character body logs its first 2000 characters followed by its total length,
    // 5000.
    return body.size() > kLongest ? body.left(kLongest) + QStringLiteral("… (%1 символов)").arg(body.size()) : body;
}

// Paths whose failed POST answers with a fixed replacement.
QString replacement_for(const QString& path, bool* has)
{
    *has = true;
    // *has is set before any return, so callers can test it for every path; only exact paths
    // match, not prefixes or paths with a query string.
    if (path == QLatin1String("/front/php_local/base_changes.php")
        || path == QLatin1String("/front/php_local/actualBaseStruct.php")
        || path == QLatin1String("/front/php_local/getDataToLocal.php"))
        return QStringLiteral("empty");
    // This path's replacement is an empty string, told apart from "no replacement" only by *has.
    if (path == QLatin1String("/front/php_local/need_download.php"))
        return QString();
    if (path == QLatin1String("/front/php_local/delete_.php"))
        return QStringLiteral("error");
    *has = false;
    return {};
}

int int_field(const QStringList& fields, int index)
{
    bool ok = false;
    // Missing, blank or non-numeric fields all read as 0; spaces around a number are allowed.
    const int value = index < fields.size() ? fields[index].trimmed().toInt(&ok) : 0;
    return ok ? value : 0;
}

// A field past the end reads as an empty string.
QString text_field(const QStringList& fields, int index) { return index < fields.size() ? fields[index] : QString(); }

QString without_quotes(QString text)
{
    text.remove(QLatin1Char('\''));
    text.remove(QLatin1Char('"'));
    return text;
}

} // namespace

TDM_HTTP::TDM_HTTP(AppContext& ctx) : ctx_(ctx) {}
TDM_HTTP::~TDM_HTTP() = default;

// ---------------------------------------------------------------------------
// Base address and TLS

void TDM_HTTP::resolve_base_address()
{
    WorkstationSettings& s = ctx_.settings();
    const InstallationSettings& install = ctx_.installation();
    QString address = install.backoffice_url;
    QString cluster = s.read(QStringLiteral("cluster"));
    // An empty cluster is filled in and stored as kz, so only ru picks the second address; any
    // other value keeps the first.
    if (cluster.isEmpty()) {
        cluster = QStringLiteral("kz");
        s.write(QStringLiteral("cluster"), cluster);
    }
    if (cluster == QLatin1String("ru"))
        address = install.backoffice_url_ru;
    // HTTPS stays on unless the workstation switched it off on purpose.
    bool on = s.read(QStringLiteral("NoUseHTTPS"), QStringLiteral("0")) != QLatin1String("1");
    if (on && !address.contains(QLatin1String("https")))
        address.replace(QStringLiteral("http://"), QStringLiteral("https://"));
    if (!on && address.startsWith(QLatin1String("https://")))
        address.replace(0, 8, QStringLiteral("http://"));
    // Later settings override earlier ones in this order: develop_url, then proxy_url, then
    // PreBetta, each also setting HTTPS from its own address; a develop_url not starting with http
    // falls back to the installation's develop address.
    const QString develop = s.read(QStringLiteral("develop_url"));
    if (!develop.isEmpty()) {
        address = develop.startsWith(QLatin1String("http")) ? develop : install.backoffice_url_develop;
        on = address.startsWith(QLatin1String("https"));
    }
    const QString proxy = s.read(QStringLiteral("proxy_url"));
    if (!proxy.isEmpty()) {
        address = proxy;
        on = proxy.contains(QLatin1String("https"));
    }
    if (s.read(QStringLiteral("PreBetta")) == QLatin1String("1")) {
        address = install.backoffice_url_prebeta;
        on = true;
    }
    // Trailing slashes are dropped so that paths, which begin with '/', join without a doubled
    // slash.
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    // Both fields change under one lock, so readers never pair an address from one call with a
    // flag from another.
    QMutexLocker lock(&mutex_);
    base_address_ = address;
    https_ = on;
}

QString TDM_HTTP::base_address() const
{
    QMutexLocker lock(&mutex_);
    return base_address_;
}

bool TDM_HTTP::https() const
{
    QMutexLocker lock(&mutex_);
    return https_;
}

bool TDM_HTTP::set_https(bool on)
{
    // A develop_url blocks switching on only; switching off always goes through, and a refusal
    // leaves both the setting and the address untouched.
    if (on && !ctx_.settings().read(QStringLiteral("develop_url")).isEmpty()) {
        MessageOptions closes;
        closes.auto_close = true;
        closes.auto_close_ms = 1500;
        ctx_.port().show_message(QStringLiteral("Используется девелоперский сервер!"), closes);
        return false;
    }
    // The setting is stored inverted: NoUseHTTPS 0 means HTTPS is on.
    ctx_.settings().write(QStringLiteral("NoUseHTTPS"), on ? QStringLiteral("0") : QStringLiteral("1"));
    QMutexLocker lock(&mutex_);
    https_ = on;
    // Only the scheme prefix of the current address is rewritten.
    if (on && base_address_.startsWith(QLatin1String("http://")))
        base_address_.replace(0, 7, QStringLiteral("https://"));
    if (!on && base_address_.startsWith(QLatin1String("https://")))
        base_address_.replace(0, 8, QStringLiteral("http://"));
    return true;
}

bool TDM_HTTP::set_tls_method(const QString& method)
{
    static const QStringList methods{QStringLiteral("sslvSSLv2"),   QStringLiteral("sslvSSLv23"),
                                     QStringLiteral("sslvSSLv3"),   QStringLiteral("sslvTLSv1"),
                                     QStringLiteral("sslvTLSv1_1"), QStringLiteral("sslvTLSv1_2")};
    // Only the six listed names are accepted; an unknown name or a failed write shows one message
    // and returns false.
    if (!methods.contains(method) || !ctx_.settings().write(QStringLiteral("MethodSSL"), method)) {
        ctx_.port().show_message(QStringLiteral("Не удалось изменить метод!"));
        return false;
    }
    return true;
}

void TDM_HTTP::probe_tls_methods()
{
    // The stored method is kept for the settings form; every channel speaks
    // TLS 1.2 or later whatever it says, older protocols are not offered.
    if (check_internet_connection())
        return;
    // Each candidate is stored and the connection checked again; the first that answers stays
    // stored, and when none does the last fallback name is written.
    for (const char* method : {"sslvTLSv1_2", "sslvTLSv1_1", "sslvTLSv1", "sslvSSLv3", "sslvSSLv23"}) {
        ctx_.settings().write(QStringLiteral("MethodSSL"), QLatin1String(method));
        if (check_internet_connection())
            return;
    }
    ctx_.settings().write(QStringLiteral("MethodSSL"), QStringLiteral("sslvSSLv2"));
}

void TDM_HTTP::TimerCheckSSL()
{
    // Acts only while HTTPS is on and the back office does not answer over it.
    if (!https() || check_internet_connection())
        return;
    // Whether plain HTTP reaches the back office is asked on an address of
    // the watchdog's own, without the session cookie: the shared base
    // address stays on HTTPS, so no other thread's request (a login, the
    // session cookie) goes out in clear meanwhile.
    QString plain = base_address();
    if (!plain.startsWith(QLatin1String("https://")))
        return;
    plain.replace(0, 8, QStringLiteral("http://"));
    HttpRequest probe;
    probe.url = plain + QStringLiteral("/front/php_local/inet_status.php");
    probe.timeout_ms = 10000;
    probe.use_cookies = false;
    probe.keep_alive = false;
    HttpResult answer;
    // The probe runs on a worker; answer is filled before run_in_background returns because the
    // worker is joined there.
    run_in_background([&] {
        answer = transport_.perform(probe);
        return QString();
    });
    // Plain HTTP counts as working only when the trimmed first line of the answer is exactly ok,
    // and only then are the stored TLS methods probed again.
    const bool plain_works = answer.ok && answer.body.section(QLatin1Char('\n'), 0, 0).trimmed() == QLatin1String("ok");
    ctx_.diag(QStringLiteral("Проверка HTTP без шифрования...") + (plain_works ? QStringLiteral("ok") : answer.error));
    if (plain_works)
        probe_tls_methods();
}

// ---------------------------------------------------------------------------
// Requests

QString TDM_HTTP::url_for(const QString& path, const QString& full_url) const
{
    // A full URL, when given, wins over the path; otherwise the path is appended to the current
    // base address.
    return full_url.isEmpty() ? base_address() + path : full_url;
}

HttpResult TDM_HTTP::request(const QString& url, bool post, const FormFields& fields, int timeout_ms)
{
    HttpRequest r;
    r.url = url;
    r.post = post;
    r.body = HttpTransport::encode_form(fields);
    // longest_timeout_ms caps every request when it is positive: a cap of 3000 turns 9000 into
    // 3000, and a cap of 0 leaves 9000.
    r.timeout_ms = longest_timeout_ms > 0 ? std::min(timeout_ms, longest_timeout_ms) : timeout_ms;
    r.ca_file = ctx_.installation().tls_ca_file;
    // Never on the user-interface thread: a login or a logout waiting for a
    // slow back office would freeze the screen for the whole time-out.
    HttpResult result;
    // When request is itself called inside run_in_background's worker, this inner call sees a
    // worker thread and runs the work directly, so no second thread is started.
    run_in_background([&] {
        result = transport_.perform(r);
        return QString();
    });
    // A redirect is the back office's "not logged in" (a session to renew), no failure.
    if (!result.ok && !result.cause.isEmpty() && (result.transport_error || result.status >= 400)) {
        QMutexLocker lock(&mutex_);
        last_failure_cause_ = result.cause;
    }
    return result;
}

QString TDM_HTTP::last_failure_cause() const
{
    QMutexLocker lock(&mutex_);
    return last_failure_cause_;
}

void TDM_HTTP::forget_failure_cause()
{
    QMutexLocker lock(&mutex_);
    last_failure_cause_.clear();
}

QString TDM_HTTP::getQuery(const QString& path)
{
    // Time-outs by path: 3.5 s for inet_status, 10 s for logout, 1.5 s for anything else.
    int timeout = 1500;
    if (path.contains(QLatin1String("inet_status.php")))
        timeout = 3500;
    else if (path.contains(QLatin1String("do=logout")))
        timeout = 10000;
    const QString url = url_for(path, {});
    const HttpResult r = request(url, false, {}, timeout);
    // A failure returns the error text in place of the body and is not logged here.
    if (!r.ok)
        return r.error;
    // The log line also carries the diagnostic log's current line count.
    ctx_.diag(kLog + url + QStringLiteral("   ") + QString::number(ctx_.diag_log().lines().size()) + QStringLiteral(") ")
              + answer_for_log(url, r.body));
    return r.body;
}

QString TDM_HTTP::postQuery(const QString& path, const FormFields& fields, const QString& full_url, int timeout_ms)
{
    const QString url = url_for(path, full_url);
    const HttpResult r = request(url, true, fields, timeout_ms);
    if (r.ok) {
        ctx_.diag(kLog + url + QStringLiteral("   ") + answer_for_log(url, r.body));
        return r.body;
    }
    // A failed POST to one of the known paths answers with its fixed replacement before any error
    // mapping below.
    bool fixed = false;
    const QString replacement = replacement_for(path, &fixed);
    QString line = QStringLiteral("ERROR! Ошибка! При POST запросе=") + url + ' ' + r.error;
    if (fixed) {
        ctx_.diag(line + QStringLiteral(" Искуственный ответ: ") + (replacement.isEmpty() ? QStringLiteral("ПУСТО") : replacement));
        return replacement;
    }
    ctx_.diag(line);
    // Other errors are mapped by substring: a connect time-out becomes timeout and an error
    // containing 11001 becomes no_internet; a 302 comes back as is, like any other error.
    if (r.error.contains(QLatin1String("Connect timed out")))
        return QStringLiteral("timeout");
    if (r.error.contains(QLatin1String("302")))
        return r.error;
    if (r.error.contains(QLatin1String("11001")))
        return QStringLiteral("no_internet");
    return r.error;
}

bool TDM_HTTP::ui_transaction_open() const
{
    const QCoreApplication* app = QCoreApplication::instance();
    // True only on the user-interface thread with a transaction open on the user-interface
    // connection; worker threads never count.
    return app && QThread::currentThread() == app->thread() && ctx_.base().in_transaction();
}

QString TDM_HTTP::run_in_background(const std::function<QString()>& work)
{
    // A worker thread calls directly; the UI thread waits on its own event
    // loop so the screen keeps painting, without taking any input. Not while
    // a transaction is open on the UI connection: the loop would run timers
    // that work on that same connection in the middle of it. The UI thread
    // then just waits for the worker, for at most the request's time-out
    // (the request still runs on a thread of its own, so no connection of
    // the UI thread's stays open to the back office after it).
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object, or off the user-interface thread, the work runs directly on the
    // caller.
    if (!app || QThread::currentThread() != app->thread())
        return work();
    QString answer;
    if (ui_transaction_open()) {
        // Here the user-interface thread blocks on join with no event loop, so no timer can touch
        // the open transaction.
        std::thread worker([&] { answer = work(); });
        worker.join();
        return answer;
    }
    QEventLoop loop;
    // The worker queues quit to the loop after writing answer; a queued call waits for the loop to
    // run, so a quit sent before exec starts is still delivered.
    std::thread worker([&] {
        answer = work();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // User input is held back while waiting, but paint and timer events still run, so other code
    // may run on this thread in the meantime.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // join returns soon after quit, since the queued call was the worker's last step; answer is
    // complete by then.
    worker.join();
    return answer;
}

QString TDM_HTTP::postQueryTh(const QString& path, const FormFields& fields, const QString& full_url, int timeout_ms)
{
    const QString url = url_for(path, full_url);
    // The lambda captures url, fields and timeout by value. Its failure text starts with Error!
    // and ends with CRLF, which is_failure_answer treats as a failure.
    return run_in_background([=, this] {
        const HttpResult r = request(url, true, fields, timeout_ms);
        if (r.ok) {
            ctx_.diag(kLog + url + QStringLiteral("   ") + answer_for_log(url, r.body));
            return r.body;
        }
        const QString failure = QStringLiteral("Error! Ошибка! При POST запросе=") + url + ' ' + r.error + QStringLiteral("\r\n");
        ctx_.diag(failure);
        return failure;
    });
}

QString TDM_HTTP::getQueryTh(const QString& path, int timeout_ms)
{
    const QString url = url_for(path, {});
    // Unlike postQueryTh, nothing is written to the diagnostic log here, neither on success nor on
    // failure.
    return run_in_background([=, this] {
        const HttpResult r = request(url, false, {}, timeout_ms);
        if (r.ok)
            return r.body;
        return QStringLiteral("Error! Ошибка! При POST запросе=") + url + ' ' + r.error + QStringLiteral("\r\n");
    });
}

QString TDM_HTTP::postQueryWebKassa(const QString& url, const QString& json, int timeout_ms)
{
    HttpRequest r;
    r.url = url;
    r.post = true;
    r.body = json.toUtf8();
    r.content_type = QStringLiteral("application/json; charset=utf-8");
    r.timeout_ms = timeout_ms;
    r.ca_file = ctx_.installation().tls_ca_file;
    // Runs on the calling thread without run_in_background, with the session cookies, and logs the
    // raw answer or error unshortened.
    const HttpResult result = transport_.perform(r);
    const QString answer = result.ok ? result.body : result.error;
    ctx_.diag(QStringLiteral("Post WebKassa Ответ... ") + url + QStringLiteral("   ") + answer);
    return answer;
}

QString TDM_HTTP::postQuery_iKKM(const QString& address, const QString& path, const FormFields& fields, int timeout_ms)
{
    HttpRequest r;
    // The device address is used as given, over plain http and without cookies.
    r.url = QStringLiteral("http://") + address + path;
    r.post = true;
    r.body = HttpTransport::encode_form(fields);
    r.timeout_ms = timeout_ms;
    r.use_cookies = false;
    const HttpResult result = transport_.perform(r);
    // An error status still carries the device's explanation in its body.
    const QString answer = result.ok || result.status >= 400 ? result.body : QString();
    ctx_.diag(kLog + r.url + QStringLiteral("\r\n") + answer_for_log(r.url, answer));
    return answer;
}

QString TDM_HTTP::getQuery_iKKM(const QString& address, const QString& path)
{
    HttpRequest r;
    r.url = QStringLiteral("http://") + address + path;
    r.timeout_ms = 10000;
    r.use_cookies = false;
    const HttpResult result = transport_.perform(r);
    // Returns the answer or the error text alone; nothing is logged.
    return result.ok ? result.body : result.error;
}

bool TDM_HTTP::is_failure_answer(const QString& answer)
{
    // CRLF pairs are removed before comparing, so "ok\r\n" reads as ok, while a lone CR or LF
    // stays.
    const QString text = QString(answer).remove(QStringLiteral("\r\n"));
    // Example: "Read timed out" and "Connect timed out" both count through "timed", and an empty
    // answer counts too.
    if (text.isEmpty() || text == QLatin1String("empty") || text == QLatin1String("Read timed out")
        || text == QLatin1String("no_internet") || text == QLatin1String("timeout") || text.contains(QLatin1String("timed")))
        return true;
    // What the client itself writes when no answer came: a transport error,
    // an error status, a failed background request.
    return text.startsWith(QLatin1String("Error!")) || text.startsWith(QLatin1String("HTTP/"))
        || text.startsWith(QLatin1String("Socket Error"));
}

QString TDM_HTTP::first_line(const QString& answer)
{
    // Only a trailing CR is dropped, so LF and CRLF answers give the same first line.
    QString line = answer.section(QLatin1Char('\n'), 0, 0);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

QStringList TDM_HTTP::answer_lines(const QString& answer)
{
    QStringList lines;
    for (QString line : answer.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Blank and whitespace-only lines are left out; kept lines keep their own spaces.
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

QString TDM_HTTP::json_value(const QString& json, const QString& key)
{
    // A bare number, string or array is valid JSON as well: wrapped in an
    // array it parses, and its text is the answer.
    QJsonParseError error;
    // Example: "5" parses as [5] and comes back as "5"; "abc" fails to parse and gives empty;
    // "1,2" gives two elements and empty; {"a":1} with key a gives "1".
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + json.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
        return {};
    const QJsonValue root = wrapped.array().first();
    // A non-object answer is returned whole, with a hint in front when it carries a host-not-found
    // error.
    if (!root.isObject())
        return json.contains(QLatin1String("Host not found")) ? QStringLiteral("Проверьте подключение к интернету. ") + json
                                                              : json;
    const QJsonObject object = root.toObject();
    if (!object.contains(key))
        return {};
    const QJsonValue value = object.value(key);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // 15 significant digits: 0.1 gives 0.1, and 12345678901234567 gives 1.23456789012346e+16.
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------
// Session

bool TDM_HTTP::check_internet_connection()
{
    // Through getQueryTh, so on the user-interface thread the check waits up to 10 s without
    // freezing the screen.
    const QString answer = getQueryTh(QStringLiteral("/front/php_local/inet_status.php"), 10000);
    ctx_.diag(QStringLiteral("Проверка интернета...") + answer);
    // Online only when the answer is no failure marker and its trimmed first line reads ok.
    return !is_failure_answer(answer) && answer.section(QLatin1Char('\n'), 0, 0).trimmed() == QLatin1String("ok");
}

void TDM_HTTP::store_login(const QString& login, bool remember, const QString& password)
{
    WorkstationSettings& s = ctx_.settings();
    // With remember off only the flag is written; a login and password stored earlier stay in the
    // settings.
    s.write(QStringLiteral("saveLogin"), remember ? QStringLiteral("1") : QStringLiteral("0"));
    if (remember) {
        s.write(QStringLiteral("login"), login);
        s.write(QStringLiteral("pass"), password);
    }
}

bool TDM_HTTP::offline_login(const QSqlDatabase& db, const QString& login, const QString& password, QString& response)
{
    // A synchronisation thread cannot use the screens' connection: a
    // look-up there would answer nothing and leave the point id at 0.
    ctx_.base().get_IDAP_WPID(db);
    ctx_.run().wpid = ctx_.settings().read(QStringLiteral("workplace"), QStringLiteral("0")).toInt();
    WorkplaceSessions sessions(ctx_);
    QString result;
    // On failure the text from offline_auth becomes the response; on success the response is
    // emptied.
    if (!sessions.offline_auth(db, login, password, result)) {
        response = result;
        return false;
    }
    response.clear();
    return true;
}

bool TDM_HTTP::tryLogin(const QSqlDatabase& db, const QString& login, bool light, bool remember,
                        const QString& password, QString& response)
{
    ctx_.diag(QStringLiteral("Попытка авторизации по логину и паролю..."));
    // The response starts as a generic JSON error; an offline failure replaces it and a successful
    // online login clears it.
    response = QStringLiteral("{\"type\":\"error\",\"message\":\"Не успешная попытка авторизации по логину и паролю...\"}");
    // Without internet the login is checked offline, and it is remembered only on success.
    if (!check_internet_connection()) {
        const bool ok = offline_login(db, login, password, response);
        if (ok)
            store_login(login, remember, password);
        return ok;
    }
    const HttpResult r = request(url_for(QStringLiteral("/login_ajax.php"), {}), true,
                                 {{QStringLiteral("login"), login},
                                  {QStringLiteral("password"), password},
                                  {QStringLiteral("chk"), remember ? QStringLiteral("1") : QStringLiteral("0")}},
                                 9000);
    // Success is recognised by the login-type JSON fragment in the body; any other 2xx body is a
    // rejection.
    if (r.ok && r.body.contains(QLatin1String("\"type\":\"login\""))) {
        response.clear();
        store_login(login, remember, password);
        // If the account check after a good login fails, the cookies are still saved and the
        // offline login is tried, but only with a known workplace id; an id of 0 ends with false
        // and an empty response.
        if (!checkConnection(db, light)) {
            writeCookieToFile();
            ctx_.base().get_IDAP_WPID(db);
            ctx_.run().wpid = ctx_.settings().read(QStringLiteral("workplace"), QStringLiteral("0")).toInt();
            if (ctx_.run().wpid.get() == 0)
                return false;
            if (!offline_login(db, login, password, response))
                return false;
        }
        ctx_.diag(QStringLiteral("Авторизация прошла успешно! Аккаунт: ") + login);
        return true;
    }
    // Only an answer that never came sends the workstation offline; a
    // rejection stays a rejection whatever its words.
    if (r.transport_error) {
        // A transport error falls back to the same offline login as having no internet.
        const bool ok = offline_login(db, login, password, response);
        if (ok)
            store_login(login, remember, password);
        return ok;
    }
    ctx_.diag(QStringLiteral("Авторизация провалилась! Аккаунт: ") + login);
    // A rejection returns the server's body as it came; an error status is wrapped as a JSON error
    // carrying the transport's text.
    response = r.ok ? r.body : QStringLiteral("{\"type\":\"error\",\"message\":\"") + r.error + QStringLiteral("\"}");
    return false;
}

bool TDM_HTTP::tryLoginUseCookies(const QSqlDatabase& db, bool light)
{
    if (!check_internet_connection())
        return false;
    ctx_.diag(QStringLiteral("Попытка авторизации по печенью..."));
    WorkstationSettings& s = ctx_.settings();
    // Lines are read from cookie_0 up to cookie_count-1, skipping empty ones; the jar is emptied
    // first, so only these cookies go out.
    const int count = s.read(QStringLiteral("cookie_count"), QStringLiteral("0")).toInt();
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        const QString line = s.read(QStringLiteral("cookie_") + QString::number(i));
        if (!line.isEmpty())
            lines << line;
    }
    transport_.clear_cookies();
    transport_.set_cookies(lines);
    // Only checkConnection decides; no login request is sent.
    const bool ok = checkConnection(db, light);
    ctx_.diag(ok ? QStringLiteral("Авторизация по печенью Удалась...") : QStringLiteral("Авторизация по печенью НЕ удалась..."));
    return ok;
}

bool TDM_HTTP::auth(const QSqlDatabase& db)
{
    // A cause left from an earlier attempt is cleared, so only this attempt's failures are
    // reported.
    forget_failure_cause();
    if (tryLoginUseCookies(db, true))
        return true;
    WorkstationSettings& s = ctx_.settings();
    QString response;
    // The password login uses the full, not light, check, which also saves cookies and the account
    // settings.
    const bool ok = tryLogin(db, s.read(QStringLiteral("login")), false,
                             s.read(QStringLiteral("saveLogin")) == QLatin1String("1"), s.read(QStringLiteral("pass")), response);
    QMutexLocker lock(&mutex_);
    // A cause recorded from a transport or status failure wins; only when none was recorded is the
    // reason worded from the saved login: none saved, or rejected.
    if (!ok && last_failure_cause_.isEmpty())
        last_failure_cause_ = s.read(QStringLiteral("login")).isEmpty()
                                  ? QStringLiteral("логин рабочего места не сохранен")
                                  : QStringLiteral("бэк-офис отклонил логин или пароль рабочего места");
    return ok;
}

bool TDM_HTTP::checkConnection(const QSqlDatabase& db, bool light)
{
    // Answer fields are separated by semicolons, and field 0 must read ConnectionSuccessfull; an
    // empty answer is turned into "empty" so it fails that test.
    QString answer = postQueryTh(QStringLiteral("/front/php_local/answerToCheckConnection.php"), {}, {}, 9000);
    if (answer.isEmpty())
        answer = QStringLiteral("empty");
    const QStringList f = answer.trimmed().split(QLatin1Char(';'));
    // On failure the last known names are emitted again with a disconnected state, and field 11
    // still updates server_version when it is present and not 0.
    if (answer == QLatin1String("error") || f.value(0) != QLatin1String("ConnectionSuccessfull")) {
        const AccountData known = account();
        emit names_changed(known.point_name, known.workplace_name);
        emit connection_state_changed(false);
        ctx_.diag(QStringLiteral("Ошибка при проверке соединения с аккаунтом... в checkConnection"));
        if (!f.value(11).isEmpty() && f.value(11) != QLatin1String("0"))
            ctx_.settings().write(QStringLiteral("server_version"), f.value(11));
        return false;
    }

    // The record is copied under the lock, filled without it and stored back under it;
    // card_service_token keeps its old value unless field 19 is 1.
    AccountData a;
    {
        QMutexLocker lock(&mutex_);
        a = account_;
    }
    // Example: "ConnectionSuccessfull;12;3;..." sets idap 12 and wpid 3; a missing or non-numeric
    // number field gives 0.
    a.idap = int_field(f, 1);
    a.wpid = int_field(f, 2);
    a.program_date = text_field(f, 3);
    a.point_name = without_quotes(text_field(f, 4));
    a.workplace_name = without_quotes(text_field(f, 5));
    a.cash_type = int_field(f, 6);
    a.bank_type = int_field(f, 7);
    a.cash_operation_type = int_field(f, 8);
    a.account_id = int_field(f, 10);
    a.server_version = text_field(f, 11);
    // Quotes are stripped from the account name only in the full check; the light check keeps it
    // as sent.
    a.account_name = light ? text_field(f, 12) : without_quotes(text_field(f, 12));
    a.partner_name = text_field(f, 14);
    a.partner_phone = text_field(f, 15);
    a.partner_email = text_field(f, 16);
    if (text_field(f, 19) == QLatin1String("1"))
        a.card_service_token = text_field(f, 20);
    {
        QMutexLocker lock(&mutex_);
        account_ = a;
    }
    TDM_BASE& base = ctx_.base();
    ctx_.run().idap = a.idap;
    ctx_.run().wpid = a.wpid;
    base.set_option(QStringLiteral("program_date"), a.program_date, db);
    base.set_option(QStringLiteral("account_id"), QString::number(a.account_id), db);
    // The computer's clock is not changed: the start's clock check guards the
    // dates. The difference is worth a line for support.
    const QDateTime office = sql::to_datetime(a.program_date);
    // Example: a back office 30 s ahead of the computer logs 30; one behind logs a negative
    // number.
    if (office.isValid())
        ctx_.diag(QStringLiteral("Время бэк-офиса отличается от времени компьютера на %1 с")
                      .arg(ctx_.clock().now().secsTo(office)));

    // Only the full check persists cookies, names, partner data, plug-in and module options, the
    // offline pass and the ids.
    if (!light) {
        writeCookieToFile();
        WorkstationSettings& s = ctx_.settings();
        s.write(QStringLiteral("AP_NAME"), a.point_name);
        s.write(QStringLiteral("WP_NAME"), a.workplace_name);
        if (!a.partner_name.isEmpty())
            s.write(QStringLiteral("NM_PARTN"), a.partner_name);
        if (!a.partner_phone.isEmpty())
            s.write(QStringLiteral("TL_PARTN"), a.partner_phone);
        if (!a.partner_email.isEmpty())
            s.write(QStringLiteral("EM_PARTN"), a.partner_email);
        if (text_field(f, 17) == QLatin1String("1"))
            s.write(QStringLiteral("which_fr_use"), QStringLiteral("99"));
        // Plug-in flags are always written as 1 or 0, while partner fields are written only when
        // non-empty, so a blank field keeps the old setting.
        s.write(QStringLiteral("loyalty_plg"), text_field(f, 18) == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0"));
        s.write(QStringLiteral("sposterminal_plg"), text_field(f, 19) == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0"));
        s.write(QStringLiteral("senim_plg"), text_field(f, 21) == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0"));
        static const char* const modules[] = {"m_usediscount", "m_usedeposit", "m_usegifts", "m_usecertificate",
                                              "m_usetarifs",   "m_usechats",   "m_useurvr",  "m_useegais"};
        // Fields 22 to 29 map one to one onto the eight module options in the listed order; a
        // missing field writes 0.
        for (int i = 0; i < 8; ++i)
            base.set_option(QLatin1String(modules[i]), text_field(f, 22 + i) == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0"), db);
        // The offline pass is saved with the stored login and password, the token and the cash and
        // bank types read above.
        WorkplaceSessions(ctx_).save_offline_pass(db, s.read(QStringLiteral("login")), a.card_service_token,
                                                  text_field(f, 17) == QLatin1String("1") ? 1 : 0, a.cash_operation_type,
                                                  a.bank_type, a.cash_type, s.read(QStringLiteral("pass")));
        base.write_IDAP_WPID(db, a.idap, a.wpid);
        if (!a.server_version.isEmpty() && a.server_version != QLatin1String("0"))
            s.write(QStringLiteral("server_version"), a.server_version);
    }
    // The settings record belongs to the user-interface thread: the names
    // reach it through the signal (queued when this runs on a worker).
    emit names_changed(a.point_name, a.workplace_name);
    emit connection_state_changed(true);
    return true;
}

void TDM_HTTP::writeCookieToFile()
{
    WorkstationSettings& s = ctx_.settings();
    const QStringList lines = transport_.cookies();
    // Lines go to cookie_0 onward and the count is written last; slots above the new count are
    // left as they were, but readers stop at cookie_count.
    for (int i = 0; i < lines.size(); ++i)
        s.write(QStringLiteral("cookie_") + QString::number(i), lines[i]);
    s.write(QStringLiteral("cookie_count"), QString::number(lines.size()));
}

// Counts as done only when the text getQuery returns, body or error, contains 302 Found.
bool TDM_HTTP::logout() { return getQuery(QStringLiteral("/login.php?do=logout")).contains(QLatin1String("302 Found")); }

void TDM_HTTP::pause(int ms)
{
    // Zero or a negative value means no wait at all.
    if (ms <= 0)
        return;
    if (ui_transaction_open()) { // no timers inside an open transaction
        QThread::msleep(ms);
        return;
    }
    // Elsewhere the wait spins an event loop, so painting and timers go on while user input is
    // held back.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TDM_HTTP::end_session()
{
    // Only with internet: log out, pause, blank each stored cookie slot up to the old count and
    // empty the jar; without internet the saved cookies survive.
    if (check_internet_connection()) {
        logout();
        pause(logout_pause_ms);
        WorkstationSettings& s = ctx_.settings();
        const int count = s.read(QStringLiteral("cookie_count"), QStringLiteral("0")).toInt();
        for (int i = 0; i < count; ++i)
            s.write(QStringLiteral("cookie_") + QString::number(i), QString());
        s.write(QStringLiteral("cookie_count"), QStringLiteral("0"));
        transport_.clear_cookies();
    }
    // The local workplace session is ended whenever the database is open, online or not, and the
    // final pause always runs.
    if (ctx_.base().dbConnect().isOpen())
        WorkplaceSessions(ctx_).kill_workplace_session();
    pause(offline_pause_ms);
}

AccountData TDM_HTTP::account() const
{
    // A copy is taken under the lock, so callers on any thread get one consistent record.
    QMutexLocker lock(&mutex_);
    return account_;
}
