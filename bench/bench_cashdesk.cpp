/*
 * Benchmarks two cashier workflows on each engine the run selects: filling the cash desk's order
 * list for a shift, and paying a pre-billed order in cash. Each benchmark sets up a
 * BenchWorkstation, loads the schema and seeds rows. It then hands compare two sides, each as a
 * setup, a timed step and a work count. One side runs the program's own classes (CashDesk,
 * OrderPayment); the other prepares the same statements on a RawDb opened beside the workstation's
 * connection. InstantRegister and ExactCash take the place of the fiscal device and the payment
 * dialogs, so a payment runs with no device and no user input.
 */
#include "bench_menu_seed.h"
#include "bench_util.h"

#include "CashDesk.h"
#include "OrderPayment.h"
#include "TDM_WORK_BASE.h"

namespace {

// The cashier desk's list under "Все" for a shift of 2 000 orders (with an
// earlier shift of as many beside it), against the same statement run
// through the engine's own interface. Each side's work is the rows it read.
void desk_list_benchmark(bool mysql)
{
    BenchWorkstation station(mysql);
    // A workstation that could not be prepared makes this benchmark return without calling
    // bench_fail here.
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    // Point id 1 is the one the seeded shifts carry and the one the raw shift query binds, so both
    // sides look at the same shifts.
    ctx.run().idap = 1;
    const int orders = bench_size("ZERIMO_BENCH_DESK_ORDERS", 2000);
    // All seeding runs in one transaction, committed after the last order, rather than committing
    // each insert on its own.
    ctx.base().start_transaction();
    // Orders use i % 51 for the employee and i % 60 for the table, so ids 0 and 51..59 match no
    // row and the LEFT JOINs also meet their null side.
    for (int i = 1; i <= 50; ++i) {
        sql::exec(db, "INSERT INTO s_employee (id, name, isuser) VALUES (?, ?, 1)", {i, QStringLiteral("Сотрудник %1").arg(i)});
        sql::exec(db, "INSERT INTO s_objects (id, name, pointid) VALUES (?, ?, 1)", {i, QStringLiteral("Стол %1").arg(i)});
    }
    for (int i = 1; i <= 1000; ++i)
        sql::exec(db, "INSERT INTO s_clients (id, name) VALUES (?, ?)", {i, QStringLiteral("Клиент %1").arg(i)});
    sql::exec(db, "INSERT INTO s_types_of_payment (id, name) VALUES (1, 'Наличные'), (2, 'Карта')");
    // Shift 1 is closed and shift 2 open, and ids run on across shifts: with 2000 orders, shift
    // 2's first order gets id 2001. Only shift 2 is listed, so the older shift just doubles the
    // table's size.
    for (int shift = 1; shift <= 2; ++shift) {
        sql::exec(db, "INSERT INTO d_changes (id, dtopen, idautomated_point, closed) VALUES (?, NOW(), 1, ?)", {shift, shift == 1 ? 1 : 0});
        for (int i = 1; i <= orders; ++i) {
            const int id = (shift - 1) * orders + i;
            // Every tenth order gets paymentid 0 and two price-type rows of 50, the case the
            // list's count subquery sees. Traced: i = 3 gives payment 2, printed 1, closed 1; i =
            // 7 gives client 7; i = 10 is mixed.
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
    // The raw list query has no condition on printed or closed, matching this filter.
    desk.set_filter(DeskFilter::All);
    // A null result means no second connection could be opened, and the benchmark is reported
    // failed instead of timing one side.
    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    if (!raw) {
        bench_fail(QStringLiteral("cash_desk_list"), QStringLiteral("no raw connection"));
        return;
    }
    qint64 raw_rows = 0;
    // The expected work is orders, because only the newest shift's rows should come back. Both
    // sides get an empty setup, and each counts the rows it read.
    compare(QStringLiteral("cash_desk_list_2000_orders_vs_raw_query_") + station.engine(), orders,
            {{}, [&] { desk.refresh(); }, [&] { return qint64(desk.rows().size()); }},
            {{},
             [&] {
                 // The same two steps as the desk: the current shift, then its orders.
                 const std::unique_ptr<RawStatement> q = raw->prepare(
                     "SELECT id FROM d_changes WHERE idautomated_point = ? ORDER BY id DESC LIMIT 1");
                 if (!q)
                     side_failed("cannot prepare the shift query: " + raw->error());
                 q->bind_int(0, 1);
                 // The shift row is read only to pay for that step; the list below binds shift 2
                 // directly.
                 q->read_all();
                 const std::unique_ptr<RawStatement> list = raw->prepare(
                     "SELECT d.printed, d.closed, d.id, d.idout, e.id, d.sumfromclient, d.clientid, d.discountid, pt.name, "
                     "(SELECT count(*) FROM t_order_price_type topt WHERE topt.orderid = d.id), o.name, d.totalsum, e.name, "
                     "p.name FROM d_order d LEFT JOIN s_objects o ON o.id = d.objectid LEFT JOIN s_clients p ON p.id = "
                     "d.clientid LEFT JOIN s_employee e ON e.id = d.employeeid LEFT JOIN s_types_of_payment pt ON pt.id = "
                     "d.paymentid WHERE d.changeid = ? ORDER BY d.id DESC");
                 if (!list)
                     side_failed("cannot prepare the order list: " + raw->error());
                 list->bind_int(0, 2); // the newest shift, as read above
                 // read_all's row count is kept so the work callable can report it after the timed
                 // step.
                 raw_rows = list->read_all();
             },
             [&] { return raw_rows; }},
            7);
}

// A register that takes every sale at once, keeping its document counter.
class InstantRegister : public FiscalRegistration
{
public:
    QString print_fiscal_receipt(int, const QString&) override
    {
        // Each receipt raises the counter that last_document_number reports, so every payment sees
        // a new document number.
        ++documents;
        return QStringLiteral("ok");
    }
    int FR_money(const QString&, double) override { return 1; }
    QString x_report() override { return QStringLiteral("ok"); }
    QString z_report() override { return QStringLiteral("ok"); }
    int last_document_number() override { return documents; }
    void set_non_fiscal_payment(int) override {}
    int documents = 0;
};

// The cashier takes the exact due in cash ("Без сдачи").
class ExactCash : public PaymentDialogs
{
public:
    // Answering the pay form with kNoChange pays the exact due in cash, and the split-payment
    // dialog is always declined.
    int exec_pay_form(PayFormLogic&) override { return pay_result::kNoChange; }
    bool exec_divide_pay(DividePayLogic&) override { return false; }
};

// Paying a pre-billed order of 20 lines in cash at the desk, end to end: the
// header read, the pending registration committed on its own, then one
// transaction with pay_order, check_sum, the register and the commit, and
// the audit and program date after it (no printing). The baseline runs the
// same statements through the engine's own interface with the same two
// commits. Each side's work is the orders it closed.
void payment_benchmark(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    ctx.run().idap = 1;
    ctx.run().wpid = 1;
    ctx.run().employee_id = 1;
    ctx.run().interface_code = 2;
    // use_FR is switched on together with the register installed below, so payment goes through
    // InstantRegister.
    ctx.workplace().use_FR = 1;
    // cashid 1 and slipid 2 are the ids of the two payment types seeded next.
    sql::exec(db, "INSERT INTO s_automated_point (id, name, cashid, slipid) VALUES (1, 'Кафе', 1, 2)");
    sql::exec(db, "INSERT INTO s_types_of_payment (id, name, mark_deleted) VALUES (1, 'Наличные', 0), (2, 'Карта', 0)");
    sql::exec(db, "INSERT INTO s_employee (id, name, isuser) VALUES (1, 'Анна', 1)");
    // Open shift 1 receives every order new_order makes (changeid 1).
    sql::exec(db, "INSERT INTO d_changes (id, dtopen, idautomated_point, closed) VALUES (1, NOW(), 1, 0)");
    InstantRegister fiscal;
    // The context keeps a pointer to the local register, which lives until this function returns.
    ctx.devices().fiscal = &fiscal;
    TDM_WORK_BASE work(ctx);
    ExactCash dialogs;
    OrderPayment payment(ctx, work, dialogs);
    payment.reconcile(); // creates its table, as the program's start does

    // A fresh pre-billed order of 20 lines, 5.50 each.
    int next_id = 0;
    // Each call adds an unpaid, printed order under the next id with total 110, which is 20 ×
    // 5.50. Both sides draw from one counter, so they never pay the same order.
    const auto new_order = [&] {
        const int id = ++next_id;
        sql::exec(db,
                  "INSERT INTO d_order (id, idout, changeid, employeeid, paymentid, printed, closed, sumfromclient, totalsum) "
                  "VALUES (?, ?, 1, 1, 0, 1, 0, 0, 110)",
                  {id, id});
        for (int line = 0; line < 20; ++line)
            sql::exec(db,
                      "INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum) VALUES (?, ?, 0, 1, 5.5, 5.5, 5.5)",
                      {id, line + 1});
        return id;
    };
    // A paid order reads closed = 1, the one unit of work compare expects for each side.
    const auto closed = [&](int id) { return qint64(sql::scalar(db, "SELECT closed FROM d_order WHERE id = ?", {id}).toInt()); };

    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    const std::unique_ptr<RawDb> raw_log = RawDb::same_as(ctx.base().dbLogs());
    if (!raw || !raw_log) {
        bench_fail(QStringLiteral("payment"), QStringLiteral("no raw connection"));
        return;
    }
    const char* now = mysql ? "NOW()" : "datetime('now', 'localtime')";
    // Prepares a statement on the given connection and reports a preparation failure together with
    // its text.
    const auto statement = [](RawDb& on, const QByteArray& text) {
        std::unique_ptr<RawStatement> q = on.prepare(text);
        if (!q)
            side_failed(QStringLiteral("cannot prepare %1: %2").arg(QString::fromUtf8(text), on.error()));
        return q;
    };
    int ours_id = 0, raw_id = 0;
    // Each side's setup creates its fresh order outside the timed step, and the step and the work
    // count read its id.
    compare(QStringLiteral("pay_20_line_order_in_cash_vs_raw_statements_") + station.engine(), 1,
            {[&] { ours_id = new_order(); }, [&] { payment.pay_at_desk(ours_id); }, [&] { return closed(ours_id); }},
            {[&] { raw_id = new_order(); },
             [&] {
                 auto header = statement(*raw, "SELECT d.idout, d.totalsum, d.sumfromclient, d.clientid, c.name, d.discountid, "
                                               "d.discountpercent, d.discountsum, d.printed, d.closed, d.objectid, d.employeeid "
                                               "FROM d_order d LEFT JOIN s_clients c ON c.id = d.clientid WHERE d.id = ?");
                 header->bind_int(0, raw_id);
                 header->read_all();
                 auto types = statement(*raw, "SELECT id, name FROM s_types_of_payment WHERE mark_deleted <> 1 ORDER BY id");
                 types->read_all();
                 auto pending = statement(*raw, "SELECT id, orderid, doc_number, payload FROM c_pending_registration "
                                                "WHERE wpid = ? ORDER BY id");
                 pending->bind_int(0, 1);
                 pending->read_all();
                 // The pending registration is committed in its own transaction, before the
                 // payment transaction, so the record stays if that transaction rolls back.
                 raw->begin();
                 auto record = statement(*raw, QByteArray("INSERT INTO c_pending_registration (orderid, wpid, doc_number, "
                                                          "payload, dt) VALUES (?, 1, ?, ?, ")
                                                   + now + ")");
                 record->bind_int(0, raw_id);
                 // The document number stored is the register's counter before this sale.
                 record->bind_int(1, fiscal.documents);
                 record->bind_text(2, QByteArray("{\"id\":") + QByteArray::number(raw_id) + ",\"payment_id\":1}");
                 record->execute();
                 // The new record's id is kept so the same record can be deleted once the sale is
                 // registered.
                 const qint64 record_id = raw->last_insert_id();
                 raw->commit();

                 raw->begin();
                 // MySQL locks the order row with FOR UPDATE; SQLite has no such clause, so the
                 // row is read without it.
                 auto lock = statement(*raw, mysql ? "SELECT closed FROM d_order WHERE id = ? FOR UPDATE"
                                                   : "SELECT closed FROM d_order WHERE id = ?");
                 lock->bind_int(0, raw_id);
                 lock->read_all();
                 // sumfromclient 110 equals the order total, as an exact cash payment gives.
                 auto pay = statement(*raw, QByteArray("UPDATE d_order SET dtclose = ") + now
                                                + ", paymentid = 1, emp_pay = 1, closed = 1, sumfromclient = 110 WHERE id = ?");
                 pay->bind_int(0, raw_id);
                 pay->execute();
                 auto type_name = statement(*raw, "SELECT name FROM s_types_of_payment WHERE id = ?");
                 type_name->bind_int(0, 1);
                 type_name->read_all();
                 // The journal has a database of its own (a file beside a MariaDB one too).
                 auto log = statement(*raw_log, QByteArray("INSERT INTO z_logs (dt, front_descr, userid, type) VALUES (")
                                                    + (raw_log->mysql() ? "NOW()" : "datetime('now', 'localtime')")
                                                    + ", ?, 1, 7)");
                 log->bind_text(0, "Оплата счета");
                 log->execute();
                 // The header total and the sum of top-level lines (parentid 0) are both read for
                 // the check; with the seeded rows each is 110.
                 auto total = statement(*raw, "SELECT COALESCE(totalsum, 0) FROM d_order WHERE id = ?");
                 total->bind_int(0, raw_id);
                 total->read_all();
                 auto lines = statement(*raw, "SELECT COALESCE(SUM(salesum), 0) FROM t_order WHERE orderid = ? AND parentid = 0");
                 lines->bind_int(0, raw_id);
                 lines->read_all();
                 ++fiscal.documents; // the register takes the sale
                 // The pending record is deleted inside the payment transaction, so it disappears
                 // only when the payment commits.
                 auto resolve = statement(*raw, "DELETE FROM c_pending_registration WHERE id = ?");
                 resolve->bind_int(0, record_id);
                 resolve->execute();
                 raw->commit();

                 // The same upsert of program_date is spelled per engine: MySQL's ON DUPLICATE KEY
                 // against SQLite's ON CONFLICT on key_name.
                 auto option = statement(*raw, mysql ? "INSERT INTO c_base (key_name, key_value) VALUES ('program_date', ?) "
                                                       "ON DUPLICATE KEY UPDATE key_value = VALUES(key_value)"
                                                     : "INSERT INTO c_base (key_name, key_value) VALUES ('program_date', ?) "
                                                       "ON CONFLICT(key_name) DO UPDATE SET key_value = excluded.key_value");
                 option->bind_text(0, "2026-12-15 12:00:00");
                 option->execute();
                 // The audit lookup for action 1 on this order runs after the commit, outside the
                 // transaction.
                 auto audit = statement(*raw, "SELECT id FROM z_strange_actions WHERE orderid = ? AND action = 1 LIMIT 1");
                 audit->bind_int(0, raw_id);
                 audit->read_all();
             },
             [&] { return closed(raw_id); }},
            15);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // For each engine, the list benchmark runs first and then the payment benchmark, each with its
    // own workstation.
    for (const bool mysql : bench_engines_mysql()) {
        desk_list_benchmark(mysql);
        payment_benchmark(mysql);
    }
    // bench_exit_code gives the result of the whole run, including any benchmark skipped with
    // bench_fail.
    return bench_exit_code();
}
