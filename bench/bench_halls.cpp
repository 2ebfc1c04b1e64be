/*
 * Seeds a hall with objects, open orders and running tariff sessions, then times HallMap's redraw
 * against four prepared reads on the same connection. It also times calc_tariff_sum over three
 * days against a minute-by-minute sum over a week of prices built in advance. Each pair goes
 * through compare, with the delivered objects or the billed minutes as the work each side must
 * report. The hall pair runs once for each engine, the charge pair once.
 */
#include "bench_menu_seed.h"
#include "bench_util.h"

#include "HallMap.h"
#include "TariffEngine.h"

namespace {

// Redrawing a hall of 200 objects with 100 open orders on them and 50
// running sessions, against the same four reads through the engine's own
// interface. Each side's work is the objects it delivered.
void hall_map_benchmark(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    // Point 1 and employee 1 match the pointid, idautomated_point and employee rows seeded below.
    ctx.run().idap = 1;
    ctx.run().employee_id = 1;
    constexpr int kObjects = 200, kOrders = 100, kSessions = 50;
    ctx.base().start_transaction();
    sql::exec(db, "INSERT INTO s_location (id, name, pointid) VALUES (1, 'Зал', 1)");
    sql::exec(db, "INSERT INTO d_changes (id, dtopen, idautomated_point, closed) VALUES (1, NOW(), 1, 0)");
    for (int e = 1; e <= 5; ++e)
        sql::exec(db, "INSERT INTO s_employee (id, name, isuser) VALUES (?, ?, 1)", {e, QStringLiteral("Сотрудник %1").arg(e)});
    // Objects sit on a grid of ten per row, 120 apart and 100 wide, so none overlap: object 23
    // lands at x = 10 + 3 × 120 = 370, y = 10 + 2 × 120 = 250.
    for (int i = 1; i <= kObjects; ++i) {
        sql::exec(db, "INSERT INTO s_objects (id, name, locationid, pointid) VALUES (?, ?, 1, 1)", {i, QStringLiteral("Стол %1").arg(i)});
        sql::exec(db,
                  "INSERT INTO t_object_design (objectid, name, x, y, object_w, object_h, object_shape, status, locationid) "
                  "VALUES (?, ?, ?, ?, 100, 100, 0, 0, 1)",
                  {i, QStringLiteral("Стол %1").arg(i), 10 + (i % 10) * 120, 10 + (i / 10) * 120});
    }
    // Orders 1 to 100 are placed on objects 1 to 100 through t_object_design_link. Orders 101 to
    // 150 instead hold tariff sessions on objects 101 to 150, running from 10:00 to 12:00.
    // Employees cycle as 1 + i % 5, all of them seeded above.
    for (int i = 1; i <= kOrders + kSessions; ++i) {
        sql::exec(db, "INSERT INTO d_order (id, idout, changeid, employeeid, objectid, closed, printed) VALUES (?, ?, 1, ?, ?, 0, 0)",
                  {i, i, 1 + i % 5, i});
        if (i <= kOrders)
            sql::exec(db, "INSERT INTO t_object_design_link (orderid, objectid) VALUES (?, ?)", {i, i});
        else
            sql::exec(db, "INSERT INTO t_order_object_tarif_link (object_id, order_id, dt, dt_stop, tarifid) VALUES (?, ?, ?, ?, 1)",
                      {i, i, "2026-12-14 10:00:00", "2026-12-14 12:00:00"});
    }
    ctx.base().commit_transaction();
    // Fixing the clock at 11:00 puts every seeded session inside its 10:00 to 12:00 span, so all
    // of them count as running.
    ctx.clock().set_fixed(QDateTime(QDate(2026, 12, 14), QTime(11, 0)));

    HallMap map(ctx);
    QList<map_object> shown;
    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    if (!raw) {
        bench_fail(QStringLiteral("hall_map"), QStringLiteral("no raw connection"));
        return;
    }
    qint64 raw_objects = 0;
    compare(QStringLiteral("hall_map_200_objects_vs_raw_queries_") + station.engine(), kObjects,
            {{}, [&] { shown = map.show_restaruant_map(1, MapMode::Game); }, [&] { return qint64(shown.size()); }},
            {{},
             [&] {
                 // Prepares, binds and reads every row of one statement, returning the count; -1
                 // marks a failed prepare.
                 const auto read = [&](const QByteArray& statement, const std::function<void(RawStatement&)>& bind) {
                     const std::unique_ptr<RawStatement> q = raw->prepare(statement);
                     if (!q)
                         return qint64(-1);
                     bind(*q);
                     return q->read_all();
                 };
                 // Looks up the current shift as the first of the reads; the later statements do
                 // not use its value.
                 raw->number("SELECT MAX(id) FROM d_changes WHERE idautomated_point = 1");
                 // Only this read's row count is the baseline's work, 200 when every object is
                 // read.
                 raw_objects = read("SELECT d.objectid, d.name, d.x, d.y, d.object_w, d.object_h, d.object_shape, o.locationid "
                                    "FROM t_object_design d LEFT JOIN s_objects o ON o.id = d.objectid WHERE o.locationid = ? "
                                    "ORDER BY d.name",
                                    [](RawStatement& q) { q.bind_int(0, 1); });
                 read("SELECT l.objectid, d.idout, d.employeeid, e.name, d.changeid, IFNULL(d.closed, 0) FROM t_object_design_link l "
                      "LEFT JOIN d_order d ON d.id = l.orderid LEFT JOIN s_employee e ON e.id = d.employeeid ORDER BY d.idout",
                      [](RawStatement&) {});
                 read("SELECT s.object_id, s.order_id, s.dt_stop, d.idout, d.note, d.clientid, c.name, d.employeeid, e.name, "
                      "IFNULL(d.closed, 0), d.changeid FROM t_order_object_tarif_link s LEFT JOIN d_order d ON d.id = s.order_id "
                      "LEFT JOIN s_clients c ON c.id = d.clientid LEFT JOIN s_employee e ON e.id = d.employeeid ORDER BY s.id",
                      [](RawStatement&) {});
                 // Bookings that cover the fixed time 11:00, bound as text like the stored dates.
                 read("SELECT DISTINCT objectid FROM s_journal WHERE idap = ? AND dtstart <= ? AND dtend >= ?", [](RawStatement& q) {
                     q.bind_int(0, 1);
                     q.bind_text(1, "2026-12-14 11:00:00");
                     q.bind_text(2, "2026-12-14 11:00:00");
                 });
             },
             [&] { return raw_objects; }});
}

// The charge of a session left running for three days (4 320 minutes) under
// a tariff with evening windows, against a loop over a price table of the
// week's minutes built beforehand. Each side's work is the minutes billed.
void charge_benchmark()
{
    tariff_struct tariff;
    // The default rate is 2000 per 60-minute interval. Each of the seven evening windows covers
    // one weekday from 18:00 to just before midnight, at 3000 per 60 minutes.
    tariff.interval_default = 60;
    tariff.price_default = 2000;
    for (int day = 0; day < 7; ++day) {
        tariff_window evening;
        evening.interval = 60;
        evening.price = 3000;
        evening.start = QTime(18, 0);
        evening.end = QTime(23, 59, 59);
        evening.weekday[day] = true;
        tariff.windows.append(evening);
    }
    const QDateTime start(QDate(2026, 12, 14), QTime(9, 30));
    const QDateTime end = start.addDays(3);
    // Holds one price per minute of the week, 10 080 entries. Minutes of the day from 18:00 on
    // cost 3000 / 60 = 50, the rest 2000 / 60, about 33.33.
    std::vector<double> week(7 * 24 * 60);
    for (size_t m = 0; m < week.size(); ++m)
        week[m] = (m % 1440) >= 18 * 60 ? 50.0 : 2000.0 / 60;
    tariff_charge charge;
    double raw_total = 0;
    qint64 raw_minutes = 0;
    compare(QStringLiteral("tariff_charge_3_days_vs_raw_loop"), 3 * 24 * 60,
            {{}, [&] { charge = calc_tariff_sum(tariff, start, end, TariffBounds::MySQL); }, [&] { return qint64(charge.minutes); }},
            {{},
             [&] {
                 raw_total = 0;
                 // Three days give 3 × 1440 = 4320 minutes, the expected work.
                 raw_minutes = start.secsTo(end) / 60;
                 // The index of the start minute in the week table, Monday first: a Monday start
                 // at 9:30 gives 0 + 570 = 570. The loop bills from minute 571 on and wraps past
                 // the week's end through the modulo.
                 const int first = (start.date().dayOfWeek() - 1) * 1440 + start.time().hour() * 60 + start.time().minute();
                 for (qint64 i = 1; i <= raw_minutes; ++i)
                     raw_total += week[size_t((first + i) % qint64(week.size()))];
             },
             [&] { return raw_minutes; }});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const bool mysql : bench_engines_mysql())
        hall_map_benchmark(mysql);
    charge_benchmark();
    return bench_exit_code();
}
