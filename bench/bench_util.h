#pragma once

#include "AppContext.h"
#include "ConsolePort.h"
#include "TDM_BASE.h"
#include "raw_db.h"
#include "sql_util.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

// A benchmark compares our operation with a baseline doing the same work
// through the engine's C interface or plain libcurl, in the same run. The
// two sides take turns for several rounds; each round each side reports how
// much work it did (rows written, documents received), and a side that did
// other work than expected fails the benchmark. One line is printed:
//   BENCH <name> ratio=<median of ours/baseline> ms=<median of ours>
// A benchmark that cannot be measured says so instead:
//   BENCH <name> FAIL <reason>
// and the program exits non-zero when any benchmark failed.

inline int& bench_failures()
{
    static int failures = 0;
    return failures;
}

inline int bench_exit_code() { return bench_failures() == 0 ? 0 : 1; }

inline void bench_fail(const QString& name, const QString& why)
{
    std::printf("BENCH %s FAIL %s\n", qPrintable(name), qPrintable(why));
    std::fflush(stdout);
    ++bench_failures();
}

// What a side throws when it cannot do its work (a statement that does not
// prepare, an operation that reports failure): compare() catches it and
// fails that benchmark with the reason, and the others still run.
struct BenchSideFailure
{
    QString reason;
};

[[noreturn]] inline void side_failed(const QString& reason) { throw BenchSideFailure{reason}; }

// A failure thrown outside compare() still names itself before the program ends.
inline const bool bench_terminate_handler_installed = [] {
    std::set_terminate([] {
        QString reason = QStringLiteral("the program ended abnormally");
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const BenchSideFailure& failure) {
                reason = failure.reason;
            } catch (const std::exception& e) {
                reason = QString::fromUtf8(e.what());
            } catch (...) {
            }
        }
        bench_fail(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("bench") : QCoreApplication::applicationName(),
                   reason);
        std::_Exit(2);
    });
    return true;
}();

// One side of a comparison. `prepare` (untimed) sets the round up, `run` is
// timed, `work` (untimed) answers how much work the round did.
struct BenchSide
{
    std::function<void()> prepare;
    std::function<void()> run;
    std::function<qint64()> work;
};

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians compare() printed.
struct BenchResult
{
    double ratio = 0;
    double ms = 0;
};

// Runs both sides `rounds` times in turn (which goes first alternates) and
// prints the medians; each round both sides must have done `expected` work.
inline bool compare(const QString& name, qint64 expected, const BenchSide& ours, const BenchSide& baseline, int rounds = 5,
                    BenchResult* result = nullptr)
{
    const auto timed = [](const BenchSide& side, double* ms, qint64* work) {
        if (side.prepare)
            side.prepare();
        QElapsedTimer timer;
        timer.start();
        side.run();
        *ms = double(timer.nsecsElapsed()) / 1e6;
        *work = side.work();
    };
    std::vector<double> ratios, our_times;
    for (int round = 0; round < rounds; ++round) {
        double our_ms = 0, base_ms = 0;
        qint64 our_work = 0, base_work = 0;
        const char* side = "";
        try {
            if (round % 2 == 0) {
                side = "the baseline";
                timed(baseline, &base_ms, &base_work);
                side = "ours";
                timed(ours, &our_ms, &our_work);
            } else {
                side = "ours";
                timed(ours, &our_ms, &our_work);
                side = "the baseline";
                timed(baseline, &base_ms, &base_work);
            }
        } catch (const BenchSideFailure& failure) {
            bench_fail(name, QStringLiteral("round %1: %2 failed: %3").arg(round + 1).arg(QLatin1String(side), failure.reason));
            return false;
        }
        if (our_work != expected || base_work != expected) {
            bench_fail(name, QStringLiteral("round %1: ours did %2, the baseline %3, both should do %4")
                                 .arg(round + 1)
                                 .arg(our_work)
                                 .arg(base_work)
                                 .arg(expected));
            return false;
        }
        ratios.push_back(base_ms > 0 ? our_ms / base_ms : 0.0);
        our_times.push_back(our_ms);
    }
    std::printf("BENCH %s ratio=%.3f ms=%.3f\n", qPrintable(name), median(ratios), median(our_times));
    std::fflush(stdout);
    if (result)
        *result = {median(ratios), median(our_times)};
    return true;
}

// A benchmark with a target fails when its medians miss it.
inline void bench_check_target(const QString& name, const BenchResult& result, double max_ratio, double max_ms)
{
    if (result.ratio > max_ratio || result.ms > max_ms)
        bench_fail(name, QStringLiteral("target missed: ratio %1 (at most %2), %3 ms (under %4)")
                             .arg(result.ratio, 0, 'f', 3)
                             .arg(max_ratio)
                             .arg(result.ms, 0, 'f', 3)
                             .arg(max_ms));
}

// The MariaDB test server: its socket from ZERIMO_TEST_MYSQL (set by
// scripts/test-mariadb.sh), root without password unless
// ZERIMO_TEST_MYSQL_USER / ZERIMO_TEST_MYSQL_PASSWORD say otherwise.
struct BenchMariaDb
{
    static QString socket() { return qEnvironmentVariable("ZERIMO_TEST_MYSQL"); }
    static QString user() { return qEnvironmentVariable("ZERIMO_TEST_MYSQL_USER", QStringLiteral("root")); }
    static QString password() { return qEnvironmentVariable("ZERIMO_TEST_MYSQL_PASSWORD"); }
};

// The engines every benchmark runs on: SQLite and the MariaDB test server.
// Without a server the run fails, unless ZERIMO_SKIP_MARIADB=1 asks to leave
// MariaDB out.
inline std::vector<bool> bench_engines_mysql()
{
    if (!BenchMariaDb::socket().isEmpty())
        return {false, true};
    if (qEnvironmentVariable("ZERIMO_SKIP_MARIADB") != QLatin1String("1"))
        bench_fail(QStringLiteral("mariadb"), QStringLiteral("ZERIMO_TEST_MYSQL is not set: run ./zerimo.sh bench (or "
                                                             "scripts/test-mariadb.sh <bench>), or set ZERIMO_SKIP_MARIADB=1"));
    return {false};
}

inline const char* engine_label(bool mysql) { return mysql ? "mariadb" : "sqlite"; }

// A size a benchmark works on: `normal`, or smaller from an environment
// variable, to check a benchmark quickly on a Debug build.
inline int bench_size(const char* variable, int normal)
{
    const int asked = qEnvironmentVariableIntValue(variable);
    return asked > 0 ? asked : normal;
}

// A workstation on a temporary folder with its database, configuration store
// and log database connected: SQLite in the folder, or a database of its own
// on the MariaDB test server.
struct BenchWorkstation
{
    explicit BenchWorkstation(bool mysql = false)
    {
        static QAtomicInt counter;
        AppPaths paths;
        paths.data_dir = dir.path();
        paths.documents_dir = dir.filePath("documents");
        paths.settings_file = dir.filePath("settings.ini");
        paths.secret_key_file = dir.filePath("secret.key");
        ctx = std::make_unique<AppContext>(paths, port);
        TDM_BASE& base = ctx->base();
        if (mysql) {
            database = QStringLiteral("zbench_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
            ok = base.connectToDB("mysql", BenchMariaDb::user(), "", BenchMariaDb::socket(), database, BenchMariaDb::password())
                && base.connectToLogsDb();
            base.checkConfigTable(database, "mysql");
        } else {
            base.fix_database_file_names();
            ok = base.connectToDB("sqlite") && base.connectToLogsDb();
            base.checkConfigTable({}, "sqlite");
        }
        if (!ok)
            bench_fail(QStringLiteral("workstation"), QStringLiteral("no %1 database").arg(engine_label(mysql)));
    }
    ~BenchWorkstation()
    {
        if (!database.isEmpty())
            sql::exec(ctx->base().dbConnect(), "DROP DATABASE `" + database + "`");
    }
    bool mysql() const { return !database.isEmpty(); }
    const char* engine() const { return engine_label(mysql()); }

    QTemporaryDir dir;
    ConsolePort port{true}; // creates its MariaDB database without asking
    QString database;
    std::unique_ptr<AppContext> ctx;
    bool ok = false;
};

// The number a query answers on a QtSql connection, for the untimed checks.
inline qint64 count_of(const QSqlDatabase& db, const QString& statement, const QVariantList& values = {})
{
    bool ok = false;
    const qint64 n = sql::scalar(db, statement, values).toLongLong(&ok);
    return ok ? n : -1;
}
