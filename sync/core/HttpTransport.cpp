#include "HttpTransport.h"

#include <QElapsedTimer>
#include <QUrl>

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace {

std::once_flag g_curl_init;

size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

size_t collect_status_line(char* data, size_t size, size_t count, void* target)
{
    // The last status line wins (a proxy may answer first).
    const QByteArray line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/"))
        *static_cast<QByteArray*>(target) = line.trimmed();
    return size * count;
}

// The error text of a failed transfer, worded as socket libraries word it so
// that the answer rules ("Connect timed out", "11001", "Read timed out") apply.
QString transport_error_text(CURLcode code, bool connected, const char* detail)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Socket Error # 11001\r\nHost not found.");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Socket Error # 10061\r\nConnection refused.");
    case CURLE_OPERATION_TIMEDOUT:
        return connected ? QStringLiteral("Read timed out.") : QStringLiteral("Connect timed out.");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return QStringLiteral("Socket Error # 10054\r\nConnection reset by peer.");
    default:
        return QString::fromUtf8(curl_easy_strerror(code)) + (detail && *detail ? QStringLiteral(": ") + QString::fromUtf8(detail) : QString());
    }
}

// One easy handle per thread, reused for its requests: it keeps its own
// connections alive, so an upload of thousands of documents pays one
// handshake, and no connection is ever used by two threads (libcurl's
// shared connection cache is not safe across threads). The handle is
// attached to a transport's share (cookies, DNS) only while it works.
class ThreadHandle
{
public:
    ~ThreadHandle()
    {
        if (easy_)
            curl_easy_cleanup(easy_);
    }
    CURL* take()
    {
        if (!easy_)
            easy_ = curl_easy_init();
        else
            curl_easy_reset(easy_);
        return easy_;
    }

private:
    CURL* easy_ = nullptr;
};

thread_local ThreadHandle t_handle;

// The idle (read) time-out: libcurl's own time-out caps the whole transfer,
// so a large answer on a slow line would never finish. This one ends a
// transfer only when no byte has moved for `limit_ms`.
struct IdleWatch
{
    qint64 limit_ms = 0;
    QElapsedTimer since_last_byte;
    curl_off_t last_total = -1;
    bool fired = false;

    static int check(void* self, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total, curl_off_t up_now)
    {
        Q_UNUSED(down_total);
        Q_UNUSED(up_total);
        auto* watch = static_cast<IdleWatch*>(self);
        const curl_off_t moved = down_now + up_now;
        if (moved != watch->last_total) {
            watch->last_total = moved;
            watch->since_last_byte.restart();
            return 0;
        }
        if (watch->since_last_byte.elapsed() > watch->limit_ms) {
            watch->fired = true;
            return 1; // aborts the transfer
        }
        return 0;
    }
};

// However slow the line, a transfer that still trickles ends after this.
constexpr long kWholeTransferCapMs = 15L * 60 * 1000;

} // namespace

struct HttpTransport::Shared
{
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<Shared*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Shared*>(self)->locks[data].unlock(); }
};

HttpTransport::HttpTransport() : shared_(new Shared)
{
    std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    shared_->share = curl_share_init();
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

HttpTransport::~HttpTransport()
{
    curl_share_cleanup(shared_->share);
    delete shared_;
}

QByteArray HttpTransport::encode_form(const FormFields& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// The cause of a failed exchange in words a venue's administrator acts on:
// which server, and what went wrong (its name, its port, its certificate,
// its silence or its answer).
QString failure_cause(CURLcode code, bool timed_out, bool connected, const char* detail, const QString& url, int timeout_ms)
{
    const QUrl where(url);
    const QString host = where.host();
    const QString server = where.port() > 0 ? host + QLatin1Char(':') + QString::number(where.port()) : host;
    if (timed_out || code == CURLE_OPERATION_TIMEDOUT)
        return (connected ? QStringLiteral("сервер %1 не ответил за %2 с") : QStringLiteral("сервер %1 не принял соединение за %2 с"))
            .arg(server)
            .arg(timeout_ms / 1000.0, 0, 'g', 3);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("имя сервера \"%1\" не найдено (DNS)").arg(host);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("имя прокси-сервера не найдено (DNS)");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("сервер %1 отклонил соединение (порт закрыт или программа сервера не запущена)").arg(server);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
        return QStringLiteral("сертификат сервера %1 не прошел проверку (%2); центр сертификации бэк-офиса указывается в "
                              "tls_ca_file файла installation.ini")
            .arg(server, QString::fromUtf8(detail && *detail ? detail : curl_easy_strerror(code)));
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return QStringLiteral("сервер %1 разорвал соединение").arg(server);
    default:
        return QStringLiteral("обмен с сервером %1 не удался: %2")
            .arg(server, QString::fromUtf8(detail && *detail ? detail : curl_easy_strerror(code)));
    }
}

HttpResult HttpTransport::perform(const HttpRequest& request)
{
    HttpResult result;
    CURL* easy = t_handle.take();
    if (!easy) {
        result.error = QStringLiteral("HTTP client could not be created");
        result.transport_error = true;
        return result;
    }
    QByteArray body, status_line;
    char detail[CURL_ERROR_SIZE] = {0};
    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(request.timeout_ms));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kWholeTransferCapMs);
    IdleWatch idle;
    idle.limit_ms = request.timeout_ms;
    idle.since_last_byte.start();
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &IdleWatch::check);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &idle);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collect_status_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &status_line);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray ca = request.ca_file.toUtf8();
    if (!ca.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    // Only the schemes this request may speak; never a file:// or the like.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.allow_ftp ? "http,https,ftp" : "http,https");
    if (!request.keep_alive)
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
    if (request.use_cookies)
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_slist* headers = nullptr;
    const QByteArray content_type = "Content-Type: " + request.content_type.toUtf8();
    if (request.post) {
        headers = curl_slist_append(headers, content_type.constData());
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.constData());
    }

    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    double connect_time = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME, &connect_time);
    long new_connections = 0;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &new_connections);
    result.new_connections = int(new_connections);
    result.status = int(status);
    result.bytes = body;
    result.body = QString::fromUtf8(body);
    if (code != CURLE_OK) {
        result.transport_error = true;
        result.error = transport_error_text(idle.fired ? CURLE_OPERATION_TIMEDOUT : code, connect_time > 0, detail);
        result.cause = failure_cause(code, idle.fired, connect_time > 0, detail, request.url, request.timeout_ms);
    } else if (request.allow_ftp && request.url.startsWith(QLatin1String("ftp"), Qt::CaseInsensitive)) {
        result.ok = true; // FTP has no HTTP status; the transfer itself succeeded
    } else if (status < 200 || status > 299) {
        // Not followed, not an answer: the status line is the error text
        // ("HTTP/1.1 302 Found" for a logout or an expired session).
        result.error = status_line.isEmpty() ? QStringLiteral("HTTP/1.1 %1").arg(status) : QString::fromLatin1(status_line);
        result.cause = QStringLiteral("сервер %1 ответил %2").arg(QUrl(request.url).host(), result.error.trimmed());
    } else {
        result.ok = true;
    }
    // Detached again: the handle outlives this request, and may outlive
    // the transport whose share it used.
    curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    // The cookie file names stay on the handle, which lives on with its
    // thread, and were never freed (a leak the sanitizer reports): they are
    // dropped after each request. The cookies themselves stay in the share.
    if (request.use_cookies)
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);
    return result;
}

QStringList HttpTransport::cookies()
{
    QStringList lines;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) == CURLE_OK)
        for (curl_slist* item = list; item; item = item->next)
            lines << QString::fromUtf8(item->data);
    curl_slist_free_all(list);
    curl_easy_cleanup(easy);
    return lines;
}

void HttpTransport::set_cookies(const QStringList& lines)
{
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
    // A cookie line starts the cookie engine by itself. Naming a cookie file
    // ("" included) on a handle that never transfers leaks libcurl's list
    // of files to load.
    for (const QString& line : lines) {
        const QByteArray bytes = line.toUtf8();
        curl_easy_setopt(easy, CURLOPT_COOKIELIST, bytes.constData());
    }
    curl_easy_cleanup(easy);
}

void HttpTransport::clear_cookies()
{
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(easy);
}
