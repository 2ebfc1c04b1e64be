#include "Clock.h"

#include <QFile>

#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

// Every local-time conversion (a QDateTime in local time, each date-time text
// read back from the database) asks the C library for the zone. With TZ unset
// the GNU C library checks /etc/localtime with a stat on every such call,
// which cost more than reading the rows of a hall map. Naming the system
// zone once keeps the same zone and lets the library keep what it read; a
// change of the machine's zone is then seen at the next start.
void name_the_system_time_zone()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("TZ") == nullptr && QFile::exists(QStringLiteral("/etc/localtime"))) {
            ::setenv("TZ", ":/etc/localtime", 0);
            ::tzset();
        }
    });
}

} // namespace

Clock::Clock()
{
    name_the_system_time_zone();
}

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
