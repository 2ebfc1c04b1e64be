/*
 * Measures the shift total report against the same queries run straight through RawDb, once for
 * the report's data alone and once with its page layout. total_report_benchmark seeds one shift
 * with seed_shift and then runs do_total_report. KeptOutput catches the report's result instead of
 * showing it, and that result is compared with raw_total_report's; both sides report the shift's
 * bill count. main sets the offscreen platform first, so the layout can be built with no display,
 * then runs the benchmark for each engine from bench_engines_mysql.
 */
#include "bench_menu_seed.h"
#include "bench_util.h"

#include "Report.h"
#include "ReportDocuments.h"
#include "TDM_PRINT.h"
#include "TDM_REPORTS.h"

#include <QGuiApplication>

#include <string>

namespace {

// Keeps the report instead of showing it.
class KeptOutput : public ReportOutput
{
public:
    // Stores the report in kept and returns an empty string; printing goes the same way, and the
    // benchmark reads the total_bill variable from kept after each run.
    QString preview_report(const ReportContent& report) override
    {
        kept = report;
        return {};
    }
    QString print_report(const ReportContent& report) override { return preview_report(report); }
    ReportContent kept;
};

// A shift of `orders` receipts with ten lines each (every fifth line with a
// modifier sub-line), one receipt in ten paid mixed, one in fifty a return.
void seed_shift(AppContext& ctx, const QSqlDatabase& db, int orders)
{
    // The whole seed is one transaction: 30 employees, 500 clients, 200 items, three subdivisions,
    // two payment types and a shift.
    ctx.base().start_transaction();
    for (int i = 1; i <= 30; ++i)
        sql::exec(db, "INSERT INTO s_employee (id, name, isuser) VALUES (?, ?, 1)", {i, QStringLiteral("Сотрудник %1").arg(i)});
    for (int i = 1; i <= 500; ++i)
        sql::exec(db, "INSERT INTO s_clients (id, name) VALUES (?, ?)", {i, QStringLiteral("Клиент %1").arg(i)});
    for (int i = 1; i <= 200; ++i)
        sql::exec(db, "INSERT INTO s_items (id, name, parentid) VALUES (?, ?, 0)", {i, QStringLiteral("Блюдо %1").arg(i)});
    sql::exec(db, "INSERT INTO s_subdivision (id, name) VALUES (1, 'Кухня'), (2, 'Бар'), (3, 'Пицца')");
    sql::exec(db, "INSERT INTO s_types_of_payment (id, name) VALUES (1, 'Наличные'), (2, 'Карта')");
    // The single shift, id 1, that every order's changeid points to and that the raw report binds.
    sql::exec(db, "INSERT INTO d_changes (id, dtopen, idautomated_point, closed) VALUES (1, NOW(), 1, 0)");
    int line_id = 0;
    // In order i, payment is mixed when i % 10 == 0 (paymentid 0 with two price-type rows),
    // otherwise paymentid is 1 or 2 by i % 2. The order is a return when i % 50 == 0, and such an
    // order is also mixed, with totalsum -100.5 and parentid 7. A client 1 + i % 500 is set only
    // when i % 4 == 0.
    for (int i = 1; i <= orders; ++i) {
        const bool mixed = i % 10 == 0;
        const bool returned = i % 50 == 0;
        sql::exec(db,
                  "INSERT INTO d_order (id, idout, changeid, employeeid, clientid, guestcount, paymentid, printed, closed, "
                  "totalsum, servicesum, discountsum, parentid) VALUES (?, ?, 1, ?, ?, 2, ?, 1, 1, ?, 5, 3, ?)",
                  {i, i, 1 + i % 30, i % 4 == 0 ? 1 + i % 500 : 0, mixed ? 0 : 1 + i % 2, returned ? -100.5 : 100.5 + i,
                   returned ? 7 : 0});
        if (mixed)
            sql::exec(db, "INSERT INTO t_order_price_type (orderid, pricetypeid, sum) VALUES (?, 1, 50), (?, 2, 50.5)", {i, i});
        for (int l = 0; l < 10; ++l) {
            const int id = ++line_id;
            const double qty = returned ? -1 : (l == 9 && i % 7 == 0 ? -1 : 1 + l % 3);
            sql::exec(db,
                      "INSERT INTO t_order (id, orderid, itemid, parentid, quantity, price, sum, salesum, servicesum, "
                      "printerid, printed) VALUES (?, ?, ?, 0, ?, 10.5, ?, ?, 0.5, ?, ?)",
                      {id, i, 1 + (i + l) % 200, qty, qty * 10.5, qty * 10.25, 1 + l % 3, returned ? -1 : 1});
            if (l % 5 == 0 && !returned) {
                sql::exec(db,
                          "INSERT INTO t_order (id, orderid, itemid, parentid, quantity, price, sum, salesum) "
                          "VALUES (?, ?, ?, ?, 1, 0, 0, 0)",
                          {++line_id, i, 1 + (i + l + 1) % 200, id});
            }
        }
    }
    ctx.base().commit_transaction();
}

// The statements the total report runs, through the engine's own interface.
qint64 raw_total_report(RawDb& raw)
{
    // Each statement has one placeholder. It is bound to 1, the point and shift seeded as id 1,
    // except in the payment-type list, where it is bound to 0 to take every id above 0.
    const QByteArray is_return = return_order_condition().toUtf8();
    const QList<QByteArray> statements = {
        "SELECT dtopen, dtclosed, closed FROM d_changes WHERE idautomated_point = ? ORDER BY id DESC LIMIT 1",
        "SELECT id FROM d_changes WHERE idautomated_point = ? ORDER BY id DESC LIMIT 1",
        "SELECT SUM(COALESCE(guestcount, 0)) FROM d_order WHERE changeid = ?",
        "SELECT COUNT(*) FROM d_order WHERE changeid = ?",
        "SELECT COUNT(*) FROM t_order t JOIN d_order d ON d.id = t.orderid WHERE d.changeid = ? AND t.parentid = 0 "
        "AND t.quantity > 0",
        "SELECT SUM(t.quantity), SUM(t.salesum) FROM t_order t JOIN d_order d ON d.id = t.orderid WHERE d.changeid = ? "
        "AND t.quantity < 0 AND t.printed > -1 AND NOT " + is_return,
        "SELECT p.pricetypeid, CASE WHEN " + is_return + " THEN 1 ELSE 0 END AS is_ret, SUM(p.sum + p.sum_client) FROM "
        "t_order_price_type p JOIN d_order d ON d.id = p.orderid WHERE d.changeid = ? AND d.paymentid = 0 "
        "GROUP BY p.pricetypeid, is_ret",
        "SELECT d.paymentid, CASE WHEN " + is_return + " THEN 1 ELSE 0 END AS is_ret, SUM(d.totalsum) FROM d_order d "
        "WHERE d.changeid = ? AND d.paymentid > 0 GROUP BY d.paymentid, is_ret",
        "SELECT id, name FROM s_types_of_payment WHERE id > ?",
        "SELECT d.employeeid, e.name, COUNT(*), SUM(d.totalsum), SUM(d.servicesum) FROM d_order d LEFT JOIN s_employee e "
        "ON e.id = d.employeeid WHERE d.changeid = ? GROUP BY d.employeeid, e.name ORDER BY e.name",
        "SELECT s.name, SUM(t.quantity), SUM(t.salesum), SUM(t.servicesum) FROM t_order t JOIN d_order d ON d.id = "
        "t.orderid LEFT JOIN s_subdivision s ON s.id = t.printerid WHERE d.changeid = ? AND t.parentid = 0 GROUP BY "
        "s.name ORDER BY s.name",
        "SELECT d.clientid, SUM(t.quantity) FROM t_order t JOIN d_order d ON d.id = t.orderid WHERE d.changeid = ? "
        "GROUP BY d.clientid",
        "SELECT d.clientid, c.name, COUNT(*), SUM(d.totalsum), SUM(d.totalsum + d.discountsum) FROM d_order d LEFT JOIN "
        "s_clients c ON c.id = d.clientid WHERE d.changeid = ? GROUP BY d.clientid, c.name ORDER BY c.name",
    };
    qint64 bills = 0;
    for (const QByteArray& text : statements) {
        const std::unique_ptr<RawStatement> q = raw.prepare(text);
        if (!q)
            side_failed(QStringLiteral("cannot prepare %1: %2").arg(QString::fromUtf8(text), raw.error()));
        q->bind_int(0, text.contains("s_types_of_payment") ? 0 : 1);
        // Only the d_order count is read back: its column 0 text is the bill count and any further
        // rows are stepped through. The t_order count starts differently and is just read to the
        // end like the rest.
        if (text.startsWith("SELECT COUNT(*) FROM d_order")) {
            if (!q->execute() || !q->next())
                side_failed("the bill count was not read: " + raw.error());
            bills = std::stoll(std::string(q->text(0)));
            while (q->next()) {
            }
        } else {
            q->read_all();
        }
    }
    return bills;
}

void total_report_benchmark(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    ctx.run().idap = 1;
    // bench_size gives the order count, with 2000 passed as the default. Every order belongs to
    // shift 1, so the expected bill count equals it.
    const int orders = bench_size("ZERIMO_BENCH_REPORT_ORDERS", 2000);
    seed_shift(ctx, db, orders);
    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    if (!raw) {
        bench_fail(QStringLiteral("total_report"), QStringLiteral("no raw connection"));
        return;
    }

    KeptOutput kept;
    TDM_REPORTS reports(ctx, kept);
    qint64 raw_bills = 0;
    // Both comparisons use the same baseline, so the layout case sets data plus layout against the
    // raw queries alone.
    const BenchSide baseline{{}, [&] { raw_bills = raw_total_report(*raw); }, [&] { return raw_bills; }};
    compare(QStringLiteral("total_report_data_2000_orders_vs_raw_queries_") + station.engine(), orders,
            {{}, [&] { reports.do_total_report(false); }, [&] { return qint64(kept.kept.variables["total_bill"].toLongLong()); }},
            baseline, 7);

    // The whole report: its data and its layout on the 80 mm template.
    TDM_PRINT print(ctx);
    ReportDocuments documents(ctx, print);
    qint64 pages = 0;
    compare(QStringLiteral("total_report_with_layout_2000_orders_vs_raw_queries_") + station.engine(), orders,
            {{},
             [&] {
                 reports.do_total_report(false);
                 Report report;
                 QString error;
                 if (!documents.fill(report, kept.kept, &error))
                     side_failed("the report was not filled: " + error);
                 // A layout with no pages makes the result 0, which does not match the expected
                 // order count.
                 pages = report.page_count();
             },
             [&] { return pages > 0 ? qint64(kept.kept.variables["total_bill"].toLongLong()) : 0; }},
            baseline, 5);
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QGuiApplication is built, because the platform is chosen when it is built; this
    // lets the report layout run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (const bool mysql : bench_engines_mysql())
        total_report_benchmark(mysql);
    return bench_exit_code();
}
