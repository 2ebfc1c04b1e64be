/*
 * Serves a device-like HTTP API on localhost for tests. Every GET and POST reaches handle, which
 * logs the request and answers from the path's scripted queue when one is waiting, otherwise
 * through act. act checks the key, records sales and bank purchases, and answers each sale with a
 * new key, so each request after it must carry that key. The test hooks (script, lose_next_answer,
 * garble_next_answer, set_bank, set_key) and the readers share this state with handle under
 * mutex_.
 */
#include "IkkmDeviceServer.h"

#include <httplib.h>

#include <QRegularExpression>

#include <chrono>

namespace {

bool digits_only(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

// Answers are bare text; act returns one of these codes when a check fails.
const QString kBadKey = QStringLiteral("-1");
const QString kBusy = QStringLiteral("-2");
const QString kBadRequest = QStringLiteral("-7");
const QString kBadMethod = QStringLiteral("-8");
const QString kBadValues = QStringLiteral("-9");
const QString kCashBelowSale = QStringLiteral("-10");

} // namespace

IkkmDeviceServer::IkkmDeviceServer(QString key) : key_(std::move(key)) {}

IkkmDeviceServer::~IkkmDeviceServer() { stop(); }

bool IkkmDeviceServer::start(const QString& host, int port, QString* error)
{
    http_ = std::make_unique<httplib::Server>();
    // Four worker threads, so one answer held back by lose_next_answer does not stop other
    // requests from being served.
    http_->new_task_queue = [] { return new httplib::ThreadPool(4); };
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    http_->Post(".*", handler);
    http_->Get(".*", handler);
    const std::string h = host.toStdString();
    // Port 0 lets the system pick a free port, which port_ then holds; a fixed port that cannot be
    // bound leaves -1.
    port_ = port == 0 ? http_->bind_to_any_port(h) : (http_->bind_to_port(h, port) ? port : -1);
    if (port_ <= 0) {
        *error = QStringLiteral("cannot listen on %1:%2").arg(host).arg(port);
        return false;
    }
    // Listening runs on its own thread; start polls every 5 ms until the server reports running,
    // so a request sent right after start is served.
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    while (!http_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

void IkkmDeviceServer::stop()
{
    // The thread is joined only when start launched it, so this also runs after a failed start.
    if (http_)
        http_->stop();
    if (thread_.joinable())
        thread_.join();
}

// Always the loopback address, whatever host start was given.
QString IkkmDeviceServer::address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

QString IkkmDeviceServer::key() const
{
    std::lock_guard lock(mutex_);
    return key_;
}

void IkkmDeviceServer::set_key(const QString& key)
{
    std::lock_guard lock(mutex_);
    key_ = key;
}

void IkkmDeviceServer::script(const QString& path, const QString& answer, int times)
{
    std::lock_guard lock(mutex_);
    // Queued answers are served in order, one per request to the path; a times of 0 or less queues
    // nothing.
    for (int i = 0; i < times; ++i)
        scripted_[path].append(answer);
}

void IkkmDeviceServer::lose_next_answer(const QString& path, int hold_ms)
{
    std::lock_guard lock(mutex_);
    // lose_ and garble_ entries are one-shot: handle takes them off on the next request to the
    // path that is not answered from the script.
    lose_[path] = hold_ms;
}

void IkkmDeviceServer::garble_next_answer(const QString& path)
{
    std::lock_guard lock(mutex_);
    garble_[path] = true;
}

void IkkmDeviceServer::set_bank(int busy_checks, bool approved)
{
    std::lock_guard lock(mutex_);
    // busy_checks is copied into busy_left_ at each bank purchase; approved decides whether the
    // purchase stores its amount or -1.
    busy_checks_ = busy_checks;
    approved_ = approved;
}

QList<IkkmDeviceServer::Receipt> IkkmDeviceServer::receipts() const
{
    std::lock_guard lock(mutex_);
    return receipts_;
}

QStringList IkkmDeviceServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

int IkkmDeviceServer::count(const QString& path) const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    // Log entries are "path fields", so the first space-separated part is the path.
    for (const QString& r : requests_)
        if (r.section(QLatin1Char(' '), 0, 0) == path)
            ++n;
    return n;
}

QStringList IkkmDeviceServer::tracks() const
{
    std::lock_guard lock(mutex_);
    return bank_.keys();
}

// Called from act with mutex_ held. The result lies between 100000 and 999998: from key "100000"
// and counter 0 the counter becomes 7919, and (3100000 + 7919) % 899999 = 407922, giving "507922".
QString IkkmDeviceServer::next_key()
{
    // Keys are positive numbers and never repeat the current one.
    key_counter_ += 7919;
    return QString::number(100000 + (key_.toLongLong() * 31 + key_counter_) % 899999);
}

QString IkkmDeviceServer::act(const QString& path, const QHash<QString, QString>& f)
{
    // After a purchase with busy_checks 2, the first two checks answer kBusy and the third "0".
    if (path == QLatin1String("/apicheck")) {
        if (f.value(QStringLiteral("key")) != key_)
            return kBadKey;
        if (busy_left_ > 0) {
            --busy_left_;
            return kBusy;
        }
        return QStringLiteral("0");
    }
    if (path == QLatin1String("/api")) {
        if (f.value(QStringLiteral("key")) != key_)
            return kBadKey;
        // The amount comes from "sale" when present, else from "saleReturn". Amount and cash must
        // be digits only, so no sign or decimal point passes, and cash must cover the amount:
        // sale=500 with cash=300 is refused.
        const bool sale = f.contains(QStringLiteral("sale"));
        const QString amount = f.value(sale ? QStringLiteral("sale") : QStringLiteral("saleReturn"));
        const QString cash = f.value(QStringLiteral("cash"));
        if ((!sale && !f.contains(QStringLiteral("saleReturn"))) || !f.contains(QStringLiteral("cash"))
            || !f.contains(QStringLiteral("print")))
            return kBadRequest;
        if (!digits_only(amount) || !digits_only(cash))
            return kBadValues;
        if (cash.toLongLong() < amount.toLongLong())
            return kCashBelowSale;
        // The receipt is kept and the new key is the whole answer.
        receipts_.append({sale, amount.toLongLong(), cash.toLongLong(), f.value(QStringLiteral("print"))});
        key_ = next_key();
        return key_;
    }
    if (path == QLatin1String("/apibank")) {
        if (f.value(QStringLiteral("key")) != key_)
            return kBadKey;
        const QString amount = f.value(QStringLiteral("amount"));
        const QString track = f.value(QStringLiteral("trackdocument"));
        if (!digits_only(amount) || !digits_only(track) || f.value(QStringLiteral("message")) != QLatin1String("purchase"))
            return kBadValues;
        // A declined purchase is stored as -1, and each purchase restarts the busy countdown.
        bank_.insert(track, approved_ ? amount.toLongLong() : -1);
        busy_left_ = busy_checks_;
        return QStringLiteral("0");
    }
    // While busy_left_ is above 0 the dump reports "inprogress" without counting down, since only
    // /apicheck lowers it. An unknown track gives "{}" and a declined one amount 0 with
    // "declined".
    static const QRegularExpression dump(QStringLiteral("^/dump/bank/([0-9]+)/trackdocument$"));
    const QRegularExpressionMatch m = dump.match(path);
    if (m.hasMatch()) {
        if (f.value(QStringLiteral("key")) != key_)
            return kBadKey;
        const QString track = m.captured(1);
        if (!bank_.contains(track))
            return QStringLiteral("{}");
        const qint64 amount = bank_.value(track);
        if (busy_left_ > 0)
            return QStringLiteral("{\n  \"trackdocument\" : \"%1\",\n  \"transactionResult\" : \"inprogress\"\n}").arg(track);
        return QStringLiteral("{\n  \"trackdocument\" : \"%1\",\n  \"amount\" : %2,\n  \"transactionResult\" : \"%3\"\n}")
            .arg(track)
            .arg(std::max<qint64>(amount, 0))
            .arg(amount >= 0 ? QStringLiteral("success") : QStringLiteral("declined"));
    }
    // Any other path, even with a valid key.
    return kBadMethod;
}

void IkkmDeviceServer::handle(const httplib::Request& request, httplib::Response& response)
{
    const QString path = QString::fromStdString(request.path);
    QHash<QString, QString> fields;
    QStringList logged;
    // The form body's fields, decoded by the server.
    for (const auto& [name, value] : request.params) {
        const QString n = QString::fromStdString(name), v = QString::fromStdString(value);
        fields.insert(n, v);
        if (n != QLatin1String("key"))
            logged << n + '=' + v;
    }

    QString answer;
    int hold_ms = -1;
    bool garble = false;
    {
        std::lock_guard lock(mutex_);
        requests_ << path + QLatin1Char(' ') + logged.join(QLatin1Char('&'));
        // A scripted answer skips act altogether: no key check, no change of state, and the lose
        // and garble settings stay for a later request.
        if (!scripted_.value(path).isEmpty()) {
            answer = scripted_[path].takeFirst();
        } else {
            answer = act(path, fields);
            if (lose_.contains(path))
                hold_ms = lose_.take(path);
            garble = garble_.take(path);
        }
    }
    // Done, but the answer comes after the caller stopped waiting for it.
    if (hold_ms >= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    // The garbled text replaces act's answer after act has already changed the state, so a sale is
    // recorded and its key rotated even though the caller cannot read the new key.
    if (garble)
        answer = QStringLiteral("\x01\x02<html>%#@!");
    response.set_content(answer.toStdString(), "text/plain; charset=utf-8");
}
