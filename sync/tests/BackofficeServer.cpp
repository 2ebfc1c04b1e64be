/*
 * Runs the development back office as a child process for one test and talks to its admin
 * endpoints. The constructor starts the binary on port 0 with a temporary data folder and the
 * seed, then reads the first line of its standard output to learn the real port. running() stays
 * false if that line never arrives. Every helper goes through admin(), which sends a form with no
 * cookies and no keep-alive and trusts tls_.ca. The change helpers return only whether the request
 * succeeded, and the readers parse the body as a JSON array. demo_backoffice_session points a
 * workstation at the server and logs it in.
 */
#include "BackofficeServer.h"

#include "AppContext.h"
#include "TDM_HTTP.h"

#include <QJsonDocument>
#include <QJsonObject>

#ifndef ZERIMO_BACKOFFICE_BINARY
// When the build gives no binary path, start gets an empty program and cannot start it, so port_
// stays 0.
#define ZERIMO_BACKOFFICE_BINARY ""
#endif

BackofficeServer::BackofficeServer(const QString& seed, const Tls& tls) : tls_(tls)
{
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error is thrown away and only standard output is read, which carries the port line.
    process_.setStandardErrorFile(QProcess::nullDevice());
    // Port 0 asks the server to pick a free port and print it; the data folder lives only as long
    // as data_.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data_.path(),
                          QStringLiteral("--seed"), seed};
    // TLS arguments are passed only when a certificate is given; url() chooses https on the same
    // test.
    if (!tls.cert.isEmpty())
        arguments << QStringLiteral("--tls") << tls.cert << tls.key;
    process_.start(QStringLiteral(ZERIMO_BACKOFFICE_BINARY), arguments);
    // Returning here leaves port_ at 0, so running() reports false.
    if (!process_.waitForStarted(10000))
        return;
    QByteArray out;
    // The port is printed once the seed is in: the large seed takes a while
    // in a sanitizer build on a busy machine.
    while (!out.contains('\n') && process_.waitForReadyRead(120000))
        out += process_.readAllStandardOutput();
    // The text before the first newline is used. If none came, left(-1) keeps the whole buffer.
    // Example: "PORT 41234\n" gives "PORT 41234", and mid(5) yields 41234.
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    // Any other first line leaves port_ at 0.
    if (line.startsWith("PORT "))
        port_ = line.mid(5).toInt();
}

BackofficeServer::~BackofficeServer() { stop(); }

void BackofficeServer::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        // terminate asks the process to exit first; kill is used only if it is still running after
        // 5 s, and the last wait collects it.
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(2000);
    }
}

HttpResult BackofficeServer::admin(const QString& path, const FormFields& fields, bool post)
{
    HttpRequest r;
    r.url = url() + path;
    r.post = post;
    // The fields are form-encoded even for GET calls; the GET readers carry their parameters in
    // the path instead.
    r.body = HttpTransport::encode_form(fields);
    r.timeout_ms = 10000;
    r.use_cookies = false;
    r.keep_alive = false; // an open admin connection would hold the server's shutdown
    r.ca_file = tls_.ca;
    return transport_.perform(r);
}

bool BackofficeServer::fault(const QString& path, const QString& kind, int ms, int times)
{
    FormFields fields{{QStringLiteral("path"), path}, {QStringLiteral("kind"), kind}};
    // ms and times are added only when positive, so a zero leaves them out of the form.
    if (ms > 0)
        fields.append({QStringLiteral("ms"), QString::number(ms)});
    if (times > 0)
        fields.append({QStringLiteral("times"), QString::number(times)});
    return admin(QStringLiteral("/__admin/fault"), fields).ok;
}

bool BackofficeServer::truncate(const QString& path, int bytes, int times)
{
    FormFields fields{{QStringLiteral("path"), path}, {QStringLiteral("kind"), QStringLiteral("truncate")},
                      {QStringLiteral("bytes"), QString::number(bytes)}};
    if (times > 0)
        fields.append({QStringLiteral("times"), QString::number(times)});
    return admin(QStringLiteral("/__admin/fault"), fields).ok;
}

bool BackofficeServer::clear_faults() { return admin(QStringLiteral("/__admin/clear"), {}).ok; }

QJsonArray BackofficeServer::requests()
{
    const HttpResult r = admin(QStringLiteral("/__admin/requests"), {}, false);
    // A failed request or a body that is not a JSON array parses to an empty array.
    return QJsonDocument::fromJson(r.body.toUtf8()).array();
}

QStringList BackofficeServer::request_paths()
{
    QStringList paths;
    for (const QJsonValue& v : requests())
        paths << v.toObject().value(QStringLiteral("path")).toString();
    return paths;
}

bool BackofficeServer::clear_requests() { return admin(QStringLiteral("/__admin/requests/clear"), {}).ok; }

bool BackofficeServer::set_value(const QString& table, int id, const QString& column, const QString& value)
{
    return admin(QStringLiteral("/__admin/set"), {{QStringLiteral("table"), table},
                                                  {QStringLiteral("id"), QString::number(id)},
                                                  {QStringLiteral("column"), column},
                                                  {QStringLiteral("value"), value}})
        .ok;
}

bool BackofficeServer::delete_row(const QString& table, int id)
{
    return admin(QStringLiteral("/__admin/delete"), {{QStringLiteral("table"), table}, {QStringLiteral("id"), QString::number(id)}}).ok;
}

bool BackofficeServer::insert_row(const QString& table, const FormFields& columns)
{
    FormFields fields{{QStringLiteral("table"), table}};
    // The caller's columns follow the table field, in their own order.
    fields << columns;
    return admin(QStringLiteral("/__admin/insert"), fields).ok;
}

QJsonArray BackofficeServer::documents(const QString& type)
{
    const HttpResult r = admin(QStringLiteral("/__admin/documents?type=") + type, {}, false);
    return QJsonDocument::fromJson(r.body.toUtf8()).array();
}

QJsonArray BackofficeServer::arrivals(const QString& type, qint64 after)
{
    const HttpResult r =
        admin(QStringLiteral("/__admin/arrivals?type=%1&after=%2").arg(type).arg(after), {}, false);
    return QJsonDocument::fromJson(r.body.toUtf8()).array();
}

std::unique_ptr<TDM_HTTP> demo_backoffice_session(AppContext& ctx, const QSqlDatabase& db, const BackofficeServer& server,
                                                  QString* response)
{
    // The address must be stored before resolve_base_address, which reads it from the settings.
    ctx.settings().write(QStringLiteral("develop_url"), server.url());
    auto http = std::make_unique<TDM_HTTP>(ctx);
    http->resolve_base_address();
    http->logout_pause_ms = 0;
    http->offline_pause_ms = 0;
    // response must not be null. On failure it holds the login's answer and the caller gets
    // nullptr.
    if (!http->tryLogin(db, QStringLiteral("kassa1.democafe"), false, true, QStringLiteral("demo"), *response))
        return nullptr;
    return http;
}
