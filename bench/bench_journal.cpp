/*
 * Seeds ten tables with 400 half-hour bookings, then times JournalPlanner's reload against two
 * prepared reads on the same connection, one for the table columns and one for the bookings.
 * compare judges each side by the bookings it delivered. On SQLite the measured result must also
 * meet a ratio and a time target.
 */
#include "bench_menu_seed.h"
#include "bench_util.h"

#include "JournalPlanner.h"

namespace {

// A planner page of 10 tables with 400 bookings over two days, all in the
// window (12:00 to 12:00 the next day), read and laid out by the planner,
// against the same two reads through the engine's own interface. Each
// side's work is the bookings it delivered.
void planner_page_benchmark(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    // Point 1 matches the pointid and idap values written into the seeded rows.
    ctx.run().idap = 1;
    ctx.run().wpid = 1;
    ctx.run().interface_code = 2;
    constexpr int kTables = 10, kPerTableAndDay = 20;
    const QDate day(2026, 12, 14);
    ctx.base().start_transaction();
    sql::exec(db, "INSERT INTO s_location (id, name, pointid) VALUES (1, 'Зал', 1)");
    for (int t = 1; t <= kTables; ++t)
        sql::exec(db, "INSERT INTO s_objects (id, name, locationid, pointid) VALUES (?, ?, 1, 1)", {t, QStringLiteral("Стол %1").arg(t)});
    // Fifty clients, so the bookings' join on clientid finds a name; each booking takes client 1 +
    // id % 50.
    for (int c = 1; c <= 50; ++c)
        sql::exec(db, "INSERT INTO s_clients (id, name, isgroup, mark_deleted) VALUES (?, ?, 0, 0)", {c, QStringLiteral("Клиент %1").arg(c)});
    int id = 1;
    for (int t = 1; t <= kTables; ++t)
        for (int d = 0; d < 2; ++d)
            for (int k = 0; k < kPerTableAndDay; ++k, ++id) {
                // Day 0 bookings start at 12:00 and day 1 bookings at 0:00, each k half hours
                // later. With k = 19 the last ones run 21:30 to 22:00 and 9:30 to 10:00, so all of
                // them fit the noon-to-noon window.
                const QDateTime start(day.addDays(d), QTime(d == 0 ? 12 : 0, 0).addSecs(k * 30 * 60));
                sql::exec(db,
                          "INSERT INTO s_journal (id, dtstart, dtend, dt_j, employeeid, objectid, clientid, note, color, idap) "
                          "VALUES (?, ?, ?, ?, -1, ?, ?, 'заметка', 'clGray', 1)",
                          {id, start.toString("yyyy-MM-dd HH:mm:ss"), start.addSecs(30 * 60).toString("yyyy-MM-dd HH:mm:ss"),
                           start.date().toString("yyyy-MM-dd 00:00:00"), t, 1 + id % 50});
            }
    ctx.base().commit_transaction();
    // The clock is fixed at 9:00 on the first day.
    ctx.clock().set_fixed(QDateTime(day, QTime(9, 0)));
    // 10 × 20 × 2 = 400, the work both sides must report.
    constexpr int kBookings = kTables * kPerTableAndDay * 2;

    JournalPlanner planner(ctx, QStringLiteral("bs"));
    planner.set_window(QTime(12, 0), QTime(12, 0));
    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    if (!raw) {
        bench_fail(QStringLiteral("journal_page"), QStringLiteral("no raw connection"));
        return;
    }
    qint64 raw_bookings = 0;
    BenchResult result;
    const QString name = QStringLiteral("journal_page_10_tables_400_bookings_vs_raw_queries_") + station.engine();
    compare(name, kBookings,
            {{}, [&] { planner.reload(); }, [&] { return qint64(planner.items().size()); }},
            {{},
             [&] {
                 const std::unique_ptr<RawStatement> columns = raw->prepare(
                     "SELECT o.id, l.name, o.name FROM s_objects o JOIN s_location l ON l.id = o.locationid "
                     "WHERE l.pointid = ? OR o.pointid = ?");
                 if (!columns)
                     return;
                 columns->bind_int(0, 1);
                 columns->bind_int(1, 1);
                 columns->read_all();
                 // Counts only bookings on an object (objectid > 0) from the first day's midnight
                 // to two days later; its rows, 400 when all are read, are the baseline's work.
                 const std::unique_ptr<RawStatement> q = raw->prepare(
                     "SELECT j.id, j.dtstart, j.dtend, j.employeeid, j.objectid, c.name, j.note, j.color "
                     "FROM s_journal j LEFT JOIN s_clients c ON c.id = j.clientid LEFT JOIN s_employee e ON e.id = j.employeeid "
                     "WHERE j.idap = ? AND j.dtstart >= ? AND j.dtstart < ? AND j.objectid > 0 ORDER BY j.dtstart, e.name, j.id");
                 if (!q)
                     return;
                 q->bind_int(0, 1);
                 q->bind_text(1, "2026-12-14 00:00:00");
                 q->bind_text(2, "2026-12-16 00:00:00");
                 raw_bookings = q->read_all();
             },
             [&] { return raw_bookings; }},
            5, &result);
    // The target is at most 1.5 times the baseline and 50 ms, the last argument being milliseconds
    // as the menu cache's kMostMs shows; only SQLite runs are held to it.
    if (!mysql)
        bench_check_target(name, result, 1.5, 50);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const bool mysql : bench_engines_mysql())
        planner_page_benchmark(mysql);
    return bench_exit_code();
}
