#include "bench_menu_seed.h"
#include "bench_util.h"

#include "CashDesk.h"

namespace {

// The cashier desk's list under "Все" for a shift of 2 000 orders (with an
// earlier shift of as many beside it), against the same statement run
// through the engine's own interface. Each side's work is the rows it read.
void desk_list_benchmark(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    ctx.run().idap = 1;
    const int orders = bench_size("ZERIMO_BENCH_DESK_ORDERS", 2000);
    ctx.base().start_transaction();
    for (int i = 1; i <= 50; ++i) {
        sql::exec(db, "INSERT INTO s_employee (id, name, isuser) VALUES (?, ?, 1)", {i, QStringLiteral("Сотрудник %1").arg(i)});
        sql::exec(db, "INSERT INTO s_objects (id, name, pointid) VALUES (?, ?, 1)", {i, QStringLiteral("Стол %1").arg(i)});
    }
    for (int i = 1; i <= 1000; ++i)
        sql::exec(db, "INSERT INTO s_clients (id, name) VALUES (?, ?)", {i, QStringLiteral("Клиент %1").arg(i)});
    sql::exec(db, "INSERT INTO s_types_of_payment (id, name) VALUES (1, 'Наличные'), (2, 'Карта')");
    for (int shift = 1; shift <= 2; ++shift) {
        sql::exec(db, "INSERT INTO d_changes (id, dtopen, idautomated_point, closed) VALUES (?, NOW(), 1, ?)", {shift, shift == 1 ? 1 : 0});
        for (int i = 1; i <= orders; ++i) {
            const int id = (shift - 1) * orders + i;
            const bool mixed = i % 10 == 0;
            sql::exec(db,
                      "INSERT INTO d_order (id, idout, changeid, employeeid, clientid, objectid, paymentid, printed, closed, "
                      "sumfromclient, totalsum) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {id, i, shift, i % 51, i % 7 == 0 ? i % 1000 : 0, i % 60, mixed ? 0 : 1 + i % 2, int(i % 3 == 0), i % 2,
                       i % 5 == 0 ? 100 : 0, 100 + i});
            if (mixed)
                sql::exec(db, "INSERT INTO t_order_price_type (orderid, pricetypeid, sum) VALUES (?, 1, 50), (?, 2, 50)", {id, id});
        }
    }
    ctx.base().commit_transaction();

    CashDeskHooks hooks;
    CashDesk desk(ctx, hooks, true);
    desk.set_filter(DeskFilter::All);
    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    if (!raw) {
        bench_fail(QStringLiteral("cash_desk_list"), QStringLiteral("no raw connection"));
        return;
    }
    qint64 raw_rows = 0;
    compare(QStringLiteral("cash_desk_list_2000_orders_vs_raw_query_") + station.engine(), orders,
            {{}, [&] { desk.refresh(); }, [&] { return qint64(desk.rows().size()); }},
            {{},
             [&] {
                 // The same two steps as the desk: the current shift, then its orders.
                 const std::unique_ptr<RawStatement> q = raw->prepare(
                     "SELECT id FROM d_changes WHERE idautomated_point = ? ORDER BY id DESC LIMIT 1");
                 if (!q)
                     std::abort();
                 q->bind_int(0, 1);
                 q->read_all();
                 const std::unique_ptr<RawStatement> list = raw->prepare(
                     "SELECT d.printed, d.closed, d.id, d.idout, e.id, d.sumfromclient, d.clientid, d.discountid, pt.name, "
                     "(SELECT count(*) FROM t_order_price_type topt WHERE topt.orderid = d.id), o.name, d.totalsum, e.name, "
                     "p.name FROM d_order d LEFT JOIN s_objects o ON o.id = d.objectid LEFT JOIN s_clients p ON p.id = "
                     "d.clientid LEFT JOIN s_employee e ON e.id = d.employeeid LEFT JOIN s_types_of_payment pt ON pt.id = "
                     "d.paymentid WHERE d.changeid = ? ORDER BY d.id DESC");
                 if (!list)
                     std::abort();
                 list->bind_int(0, 2); // the newest shift, as read above
                 raw_rows = list->read_all();
             },
             [&] { return raw_rows; }},
            7);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const bool mysql : bench_engines_mysql())
        desk_list_benchmark(mysql);
    return bench_exit_code();
}
