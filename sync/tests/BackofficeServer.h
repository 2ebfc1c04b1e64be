#pragma once

#include "HttpTransport.h"

#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class AppContext;
class QSqlDatabase;
class TDM_HTTP;

// The development back office on a free loopback port, started for one
// test and stopped with it. The admin calls set faults and read the log of
// the requests the workstation sent.
class BackofficeServer
{
public:
    // HTTPS with this PEM certificate and key; `ca` is what the admin calls trust.
    struct Tls
    {
        QString cert, key, ca;
    };
    explicit BackofficeServer(const QString& seed = QStringLiteral("demo"), const Tls& tls = {});
    ~BackofficeServer();

    bool running() const { return port_ > 0; }
    // The server's data folder (its file server serves <data>/new_local_exe).
    QString data_dir() const { return data_.path(); }
    QString url() const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(tls_.cert.isEmpty() ? "http" : "https").arg(port_);
    }

    bool fault(const QString& path, const QString& kind, int ms = 0, int times = 0);
    // The answers on `path` cut after `bytes`, sent as if whole.
    bool truncate(const QString& path, int bytes, int times = 0);
    bool clear_faults();
    QJsonArray requests();
    // The paths of the requests sent since the last clear, in order.
    QStringList request_paths();
    bool clear_requests();
    // What the back office stored of an upload kind: one record per document.
    QJsonArray documents(const QString& type);
    // Every upload of a kind as it came, resends too, after the arrival `after`.
    QJsonArray arrivals(const QString& type, qint64 after = 0);
    // A reference-data change (admin `set`): one column of one row.
    bool set_value(const QString& table, int id, const QString& column, const QString& value);
    bool delete_row(const QString& table, int id);
    bool insert_row(const QString& table, const FormFields& columns);

    // Stops and starts the server on the same port (a back office that is down).
    void stop();

private:
    HttpResult admin(const QString& path, const FormFields& fields, bool post = true);

    QTemporaryDir data_;
    QProcess process_;
    int port_ = 0;
    Tls tls_;
    HttpTransport transport_;
};

// A workstation's back-office session with `server`, logged in as
// "kassa1.democafe" of the demo café; nothing (and the answer in `response`)
// when the login failed.
std::unique_ptr<TDM_HTTP> demo_backoffice_session(AppContext& ctx, const QSqlDatabase& db, const BackofficeServer& server,
                                                  QString* response);
