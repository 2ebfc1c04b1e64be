#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// An emulated iKKM device: the fiscal register of the local network that
// takes form-encoded POSTs on /apicheck, /api, /apibank and
// /dump/bank/<track>/trackdocument. Its web-api key changes with every
// receipt it takes (the answer of /api is the next key); after /apibank its
// bank terminal stays busy for a number of checks; a test can script the
// answer of a path, or have the device act and then never answer.
class IkkmDeviceServer
{
public:
    struct Receipt
    {
        bool sale = true; // false: a return
        qint64 amount = 0;
        qint64 cash = 0;
        QString print;
    };

    explicit IkkmDeviceServer(QString key = QStringLiteral("1001"));
    ~IkkmDeviceServer();

    bool start(const QString& host, int port, QString* error); // port 0: any free port
    int port() const { return port_; }
    QString address() const; // "127.0.0.1:<port>", as the iKKMip option holds it
    void stop();

    // --- control, from any thread ---------------------------------------------
    QString key() const;
    void set_key(const QString& key);
    // The next `times` requests to `path` answer `answer` and do nothing.
    void script(const QString& path, const QString& answer, int times = 1);
    // The next request to `path` is carried out, and its answer held back for
    // `hold_ms` before the connection is closed without one.
    void lose_next_answer(const QString& path, int hold_ms);
    // The next request to `path` is carried out and answered with bytes that are no answer.
    void garble_next_answer(const QString& path);
    // After /apibank, the number of checks the terminal answers busy, and the bank's verdict.
    void set_bank(int busy_checks, bool approved);

    QList<Receipt> receipts() const;
    // "<path> <field>=<value>&..." of every request, keys left out.
    QStringList requests() const;
    int count(const QString& path) const;
    QStringList tracks() const; // track numbers of the bank payments asked for

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    QString act(const QString& path, const QHash<QString, QString>& fields);
    QString next_key();

    mutable std::mutex mutex_;
    QString key_;
    qint64 key_counter_ = 0;
    QHash<QString, QList<QString>> scripted_;
    QHash<QString, int> lose_;
    QHash<QString, bool> garble_;
    int busy_checks_ = 0, busy_left_ = 0;
    bool approved_ = true;
    QHash<QString, qint64> bank_; // track -> amount
    QList<Receipt> receipts_;
    QStringList requests_;

    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    int port_ = -1;
};
