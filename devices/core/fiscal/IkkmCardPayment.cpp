/*
 * Runs one card payment on the device's bank terminal through the transport. Between status checks
 * it waits with `CardPaymentWait`, while a local event loop that ignores user input keeps the
 * program painting. `finish` stores the result and quits that loop. The timer variant of the wait
 * only forwards to the optional screen callbacks and to a Qt single-shot timer.
 */
#include "IkkmCardPayment.h"

#include "AppContext.h"

#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

void TimerCardPaymentWait::begin(const QString& text)
{
    if (show_screen)
        show_screen(text);
}

void TimerCardPaymentWait::end()
{
    if (hide_screen)
        hide_screen();
}

void TimerCardPaymentWait::after(int ms, std::function<void()> then)
{
    // The timer has no context object, so `then` runs even if its receiver is gone.
    QTimer::singleShot(ms, std::move(then));
}

namespace {
const QString kReady = QStringLiteral("0");
const QByteArray kSuccess = "\"transactionResult\" : \"success\"";
} // namespace

IkkmCardPayment::IkkmCardPayment(AppContext& ctx, IkkmTransport& transport, CardPaymentWait& wait)
    : ctx_(ctx), transport_(transport), wait_(wait)
{
}

bool IkkmCardPayment::run(const QString& address, const QString& key, qint64 amount, int timeout_ms)
{
    // Guards against re-entry, since the event loop inside `run` can deliver another request.
    if (running_) {
        ctx_.diag(QStringLiteral("IKKM: оплата картой уже выполняется, повторный запрос отклонен"));
        return false;
    }
    address_ = address;
    key_ = key;
    timeout_ms_ = timeout_ms;
    // The device must answer "0" to the key check first; otherwise the result is false before any
    // wait screen is shown.
    if (transport_.post(address_, QStringLiteral("/apicheck"), {{QStringLiteral("key"), key_}}, timeout_ms_).text
        != kReady)
        return false;
    running_ = true;
    done_ = false;
    result_ = false;
    waits_ = 0;
    // The track number only has to differ from the last ones; the generator
    // is seeded from the program's clock so a test can repeat a run.
    QRandomGenerator random(quint32(ctx_.clock().now().toMSecsSinceEpoch()));
    track_ = random.bounded(1000000000u);
    // The answer to the purchase request is not read; the dump read at the end decides the
    // outcome.
    transport_.post(address_, QStringLiteral("/apibank"),
                    {{QStringLiteral("amount"), QString::number(amount)},
                     {QStringLiteral("message"), QStringLiteral("purchase")},
                     {QStringLiteral("key"), key_},
                     {QStringLiteral("trackdocument"), QString::number(track_)}},
                    timeout_ms_);
    wait_.begin(QStringLiteral("Оплата картой на iKKM: ") + QString::number(amount)
                + QStringLiteral(". Следуйте указаниям терминала."));
    QEventLoop loop;
    // The lambda captures the local loop; it is cleared below before the loop goes out of scope.
    on_done_ = [&loop] { loop.quit(); };
    // The first check runs at once. If it already finished, `exec` is skipped, because a `quit`
    // before `exec` would not stop the loop.
    check_again();
    if (!done_)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    on_done_ = nullptr;
    wait_.end();
    running_ = false;
    return result_;
}

void IkkmCardPayment::check_again()
{
    const QString answer =
        transport_.post(address_, QStringLiteral("/apicheck"), {{QStringLiteral("key"), key_}}, timeout_ms_).text;
    // Ends when the device is ready or after 10 waits of 5000 ms; in both cases the dump is
    // fetched.
    if (answer == kReady || waits_ >= kMostWaits) {
        finish_with_dump();
        return;
    }
    ++waits_;
    wait_.after(kWaitMs, [this] { check_again(); });
}

void IkkmCardPayment::finish_with_dump()
{
    const IkkmAnswer dump =
        transport_.post(address_, QStringLiteral("/dump/bank/") + QString::number(track_) + QStringLiteral("/trackdocument"),
                        {{QStringLiteral("key"), key_}}, timeout_ms_);
    // Success requires the dump text to contain the exact bytes of `kSuccess`, spacing included.
    const bool ok = !dump.text.isEmpty() && dump.text.toUtf8().contains(kSuccess);
    if (!ok)
        ctx_.diag(QStringLiteral("IKKM: ") + (dump.delivered ? QStringLiteral("банковская операция не прошла")
                                                             : QStringLiteral("нет ответа на запрос итога операции")));
    finish(ok);
}

void IkkmCardPayment::finish(bool ok)
{
    result_ = ok;
    done_ = true;
    if (on_done_)
        on_done_();
}
