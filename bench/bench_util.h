#pragma once

#include "AppContext.h"
#include "ConsolePort.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QCoreApplication>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

// Measures our operation against a raw baseline run in the same process and
// prints one line: BENCH <name> ratio=<ours/baseline> ms=<ours>. Each side
// runs `rounds` times and its fastest round counts, which keeps the ratio
// steady on a busy machine.
inline double best_ms(const std::function<void()>& body, int rounds)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        body();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

inline void report(const char* name, const std::function<void()>& ours, const std::function<void()>& baseline,
                   int rounds = 5)
{
    const double base_ms = best_ms(baseline, rounds);
    const double our_ms = best_ms(ours, rounds);
    std::printf("BENCH %s ratio=%.3f ms=%.3f\n", name, base_ms > 0 ? our_ms / base_ms : 0.0, our_ms);
    std::fflush(stdout);
}

// A workstation on a temporary folder with its SQLite database, configuration
// store and log database connected.
struct BenchWorkstation
{
    // On SQLite, or on the MariaDB test server (ZERIMO_TEST_MYSQL) in a
    // database of its own.
    explicit BenchWorkstation(bool mysql = false)
    {
        AppPaths paths;
        paths.data_dir = dir.path();
        paths.documents_dir = dir.filePath("documents");
        paths.settings_file = dir.filePath("settings.ini");
        paths.secret_key_file = dir.filePath("secret.key");
        ctx = std::make_unique<AppContext>(paths, port);
        TDM_BASE& base = ctx->base();
        if (mysql) {
            database = QStringLiteral("zbench_%1").arg(QCoreApplication::applicationPid());
            ok = base.connectToDB("mysql", "root", "", qEnvironmentVariable("ZERIMO_TEST_MYSQL"), database, "")
                && base.connectToLogsDb();
            base.checkConfigTable(database, "mysql");
        } else {
            base.fix_database_file_names();
            ok = base.connectToDB("sqlite") && base.connectToLogsDb();
            base.checkConfigTable({}, "sqlite");
        }
    }
    ~BenchWorkstation()
    {
        if (!database.isEmpty())
            sql::exec(ctx->base().dbConnect(), "DROP DATABASE `" + database + "`");
    }
    QTemporaryDir dir;
    ConsolePort port{true}; // creates its MariaDB database without asking
    QString database;
    std::unique_ptr<AppContext> ctx;
    bool ok = false;
};
