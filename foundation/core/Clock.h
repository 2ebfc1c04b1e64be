#pragma once

#include <QDateTime>
#include <QMutex>
#include <optional>

// The program's "now". Time prices, the clock check, NOW() on SQLite and the
// clean-ups read it, so tests can run any of them at any date. Thread-safe:
// the sync threads read it too.
class Clock
{
public:
    Clock();
    QDateTime now() const;

    // Freezes the clock at `moment` (tests, demos); advance() moves it on.
    void set_fixed(const QDateTime& moment);
    void advance_seconds(qint64 seconds);
    void release();

private:
    mutable QMutex mutex_;
    std::optional<QDateTime> fixed_;
};
