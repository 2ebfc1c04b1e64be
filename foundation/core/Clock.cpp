#include "Clock.h"

QDateTime Clock::now() const
{
    QMutexLocker lock(&mutex_);
    return fixed_ ? *fixed_ : QDateTime::currentDateTime();
}

void Clock::set_fixed(const QDateTime& moment)
{
    QMutexLocker lock(&mutex_);
    fixed_ = moment;
}

void Clock::advance_seconds(qint64 seconds)
{
    QMutexLocker lock(&mutex_);
    fixed_ = (fixed_ ? *fixed_ : QDateTime::currentDateTime()).addSecs(seconds);
}

void Clock::release()
{
    QMutexLocker lock(&mutex_);
    fixed_.reset();
}
