/*
 * Times three operations that every sale relies on against the plain work each wraps: option
 * writes through the base object against a prepared UPDATE, journal entries against a prepared
 * INSERT into z_logs, and round_half_even against std::nearbyint. The database pairs run once for
 * each engine in a fresh BenchWorkstation. Every pair goes through compare, and each side reports
 * the work it did, so a side that skipped rows cannot look faster.
 */
#include "bench_util.h"

#include "Journals.h"
#include "money.h"

#include <cmath>

// Foundation costs that every sale pays: the configuration store, the journal
// and the rounding helper, each against the plain operation it wraps.
namespace {

void database_benchmarks(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    TDM_BASE& base = ctx.base();
    const QSqlDatabase db = base.dbConnect();
    const QSqlDatabase logs = base.dbLogs();
    // The raw handles come from the same connections through RawDb::same_as, so both sides hit the
    // same databases; a null handle ends the function with a failure named after the engine.
    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    const std::unique_ptr<RawDb> raw_logs = RawDb::same_as(logs);
    const QString engine = station.engine();
    if (!raw || !raw_logs) {
        bench_fail("foundation_" + engine, "no raw connection");
        return;
    }
    // The row count comes from ZERIMO_BENCH_ROWS through bench_size, else 2000.
    const int n = bench_size("ZERIMO_BENCH_ROWS", 2000);

    // The option exists before either side writes it, so each write changes one row.
    base.set_option("bench_key", "start");
    // Each side writes its own values; its work is the writes whose value then reads back.
    int round = 0;
    // round grows before every run of either side, so the last value written never equals an
    // earlier run's. The check gives the full n only when the option read back through db equals
    // that side's last value, for example ours-3-1999 in round 3 with n = 2000, and 0 otherwise.
    const auto written = [&](const QString& side) {
        return base.get_option("bench_key", {}, db) == QStringLiteral("%1-%2-%3").arg(side).arg(round).arg(n - 1) ? n : 0;
    };
    // Holds the rows the engine reports as changed; when it falls short of n, the work check
    // returns it negated so it can never match the expected work.
    qint64 raw_changed = 0;
    compare("set_option_vs_raw_update_" + engine, n,
            {[&] { ++round; },
             [&] {
                 // One transaction around the n writes, so each side pays a single commit.
                 base.start_transaction();
                 for (int i = 0; i < n; ++i)
                     base.set_option("bench_key", QStringLiteral("ours-%1-%2").arg(round).arg(i));
                 base.commit_transaction();
             },
             [&] { return written("ours"); }},
            {[&] { ++round; },
             [&] {
                 raw_changed = 0;
                 raw->begin();
                 const std::unique_ptr<RawStatement> update = raw->prepare("UPDATE c_base SET key_value = ? WHERE key_name = ?");
                 for (int i = 0; update && i < n; ++i) {
                     update->bind_text(0, QStringLiteral("raw-%1-%2").arg(round).arg(i).toUtf8());
                     update->bind_text(1, "bench_key");
                     if (update->execute())
                         raw_changed += update->changes();
                 }
                 raw->commit();
             },
             [&] { return raw_changed == n ? written("raw") : -raw_changed; }});

    // The journal takes its time from NOW(); the baseline binds a time it made.
    qint64 rows_before = 0;
    // Both sides are judged by how many rows z_logs gained during the run, counted before and
    // after.
    const auto journal_rows = [&] { return count_of(logs, "SELECT COUNT(*) FROM z_logs"); };
    compare("journal_vs_raw_insert_" + engine, n,
            {[&] { rows_before = journal_rows(); },
             [&] {
                 // Explicit BEGIN and COMMIT on the logs connection group the journal's n inserts
                 // as the baseline's transaction does.
                 sql::exec(logs, "BEGIN");
                 for (int i = 0; i < n; ++i)
                     ctx.journals().journal("Заказ \"1\" сохранен", 1);
                 sql::exec(logs, "COMMIT");
             },
             [&] { return journal_rows() - rows_before; }},
            {[&] { rows_before = journal_rows(); },
             [&] {
                 raw_logs->begin();
                 const std::unique_ptr<RawStatement> insert =
                     raw_logs->prepare("INSERT INTO z_logs (dt, front_descr, userid, type) VALUES (?, ?, ?, ?)");
                 for (int i = 0; insert && i < n; ++i) {
                     insert->bind_text(0, QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toUtf8());
                     insert->bind_text(1, QStringLiteral("Заказ 1 сохранен").toUtf8());
                     insert->bind_int(2, 0);
                     insert->bind_int(3, 1);
                     insert->execute();
                 }
                 raw_logs->commit();
             },
             [&] { return journal_rows() - rows_before; }});
}

void rounding_benchmark()
{
    const int n = 200000;
    double sink = 0;
    int calls = 0;
    // Both loops round the same inputs, i × 0.0137, to two places; for i = 1 the baseline takes
    // nearbyint(1.37) = 1 and gives 0.01. Each side's work is its call count, n.
    compare("round_half_even_vs_nearbyint", n,
            {{},
             [&] {
                 calls = 0;
                 for (int i = 0; i < n; ++i, ++calls)
                     sink += round_half_even(i * 0.0137, 2);
                 // Keeps sink observable so the compiler cannot drop the loop.
                 benchmark::DoNotOptimize(sink);
             },
             [&] { return qint64(calls); }},
            {{},
             [&] {
                 calls = 0;
                 for (int i = 0; i < n; ++i, ++calls)
                     sink += std::nearbyint(i * 0.0137 * 100) / 100;
                 benchmark::DoNotOptimize(sink);
             },
             [&] { return qint64(calls); }});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The database pairs run once for each engine in the list; the rounding pair needs no database
    // and runs once.
    for (const bool mysql : bench_engines_mysql())
        database_benchmarks(mysql);
    rounding_benchmark();
    return bench_exit_code();
}
