#pragma once

#include "IkkmTransport.h"

#include <QString>
#include <functional>

class AppContext;

// How the card payment waits between two checks of the device. The program
// shows a modal wait screen that takes no input while the payment runs and
// keeps painting; tests move the program's clock instead of waiting.
class CardPaymentWait
{
public:
    virtual ~CardPaymentWait() = default;
    virtual void begin(const QString& text) { (void)text; }
    virtual void end() {}
    // Calls `then` once, `ms` milliseconds from now.
    virtual void after(int ms, std::function<void()> then) = 0;
};

// Waiting on a Qt timer, with the wait screen given (may be empty).
class TimerCardPaymentWait : public CardPaymentWait
{
public:
    std::function<void(const QString&)> show_screen;
    std::function<void()> hide_screen;

    void begin(const QString& text) override;
    void end() override;
    void after(int ms, std::function<void()> then) override;
};

// A card payment on the iKKM device's bank terminal, step by step:
// ready check, "/apibank" with a fresh track number, checks every 5 seconds
// while the terminal is busy (at most ten waits), then the transaction's
// record "/dump/bank/<track>/trackdocument" decides. One at a time: a second
// payment asked for while one runs is refused.
class IkkmCardPayment
{
public:
    static constexpr int kWaitMs = 5000;
    static constexpr int kMostWaits = 10;

    IkkmCardPayment(AppContext& ctx, IkkmTransport& transport, CardPaymentWait& wait);

    // Runs the payment of `amount` (whole units) with the device at
    // `address` and `key`; true when the bank transaction succeeded.
    bool run(const QString& address, const QString& key, qint64 amount, int timeout_ms);

    bool running() const { return running_; }
    quint32 last_track() const { return track_; }

private:
    void check_again();
    void finish_with_dump();
    void finish(bool ok);

    AppContext& ctx_;
    IkkmTransport& transport_;
    CardPaymentWait& wait_;
    QString address_, key_;
    int timeout_ms_ = 10000;
    quint32 track_ = 0;
    int waits_ = 0;
    bool running_ = false;
    bool done_ = false;
    bool result_ = false;
    std::function<void()> on_done_;
};
