#pragma once
// The one line a reliability part prints, and the seed it replays.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <utility>
#include <vector>

namespace reliability {

// A run's seed: ZERIMO_SEED replays a failed run, otherwise the clock picks one.
inline quint32 seed()
{
    bool ok = false;
    const quint32 s = qEnvironmentVariable("ZERIMO_SEED").toUInt(&ok);
    return ok ? s : quint32(QDateTime::currentMSecsSinceEpoch());
}

// Prints "RELIABILITY <name> runs=N lost=0 dup=0 partial=0 seed=S <own counters>".
// Every counter but runs and seed counts a failure and must be 0.
inline void print_line(const char* name, int runs, int lost, int dup, int partial, quint32 seed,
                       const std::vector<std::pair<const char*, int>>& own = {})
{
    QString line = QStringLiteral("RELIABILITY %1 runs=%2 lost=%3 dup=%4 partial=%5 seed=%6")
                       .arg(QLatin1String(name)).arg(runs).arg(lost).arg(dup).arg(partial).arg(seed);
    for (const auto& [key, value] : own)
        line += QStringLiteral(" %1=%2").arg(QLatin1String(key)).arg(value);
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Prints "RELIABILITY <name> <key>=<value> ... seed=S", the counters in the order given.
inline void print_counters(const char* name, const std::vector<std::pair<const char*, int>>& counters, quint32 seed)
{
    QString line = QStringLiteral("RELIABILITY %1").arg(QLatin1String(name));
    for (const auto& [key, value] : counters)
        line += QStringLiteral(" %1=%2").arg(QLatin1String(key)).arg(value);
    line += QStringLiteral(" seed=%1").arg(seed);
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace reliability
