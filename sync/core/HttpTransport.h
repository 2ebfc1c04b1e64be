#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// Form fields in the order they are sent; values are URL-encoded one by one,
// so any text (line ends included) travels intact.
using FormFields = QList<std::pair<QString, QString>>;

// One HTTP exchange as the back-office client sees it.
struct HttpResult
{
    bool ok = false;          // a 2xx answer arrived
    int status = 0;           // HTTP status, 0 when no answer arrived
    QString body;             // the answer text (UTF-8)
    QByteArray bytes;         // the answer as it came (pictures, files)
    QString error;            // why it failed, worded like a socket library would
    QString cause;            // why it failed, for a person: which server, what to look at
    bool transport_error = false; // no answer at all (refused, unresolved, timed out)
    int new_connections = 0;      // connections opened for it (0: a kept-alive one was reused)
};

struct HttpRequest
{
    QString url;
    bool post = false;
    QByteArray body;
    QString content_type = QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8");
    // Both the connect time-out and the idle (read) time-out: a transfer
    // fails when nothing arrives or leaves for this long, however long the
    // whole answer takes on a slow line.
    int timeout_ms = 9000;
    bool use_cookies = true;
    QString ca_file; // extra certificate authority for HTTPS (a private back office)
    bool keep_alive = true; // false: the connection is closed after this request
    bool allow_ftp = false; // pictures may come by FTP; the back office never does
};

// libcurl behind one share handle: every request of every thread uses its
// own easy handle but the same cookie jar, guarded by a lock. Redirects are
// never followed; HTTPS always verifies the peer and uses TLS 1.2 or later.
class HttpTransport
{
public:
    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    HttpResult perform(const HttpRequest& request);

    static QByteArray encode_form(const FormFields& fields);

    // The cookie jar as lines (Netscape cookie-file lines), and back.
    QStringList cookies();
    void set_cookies(const QStringList& lines);
    void clear_cookies();

private:
    struct Shared;
    Shared* shared_;
};
