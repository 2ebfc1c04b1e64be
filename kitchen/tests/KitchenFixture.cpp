/*
 * Sets up the kitchen tests' database on top of the staff fixture: two divisions, a small menu, a
 * table and one open shift on a frozen clock. It then offers helpers that add orders, lines and
 * refusals to that shift. Each helper inserts a row and answers its id by reading back MAX(id),
 * which relies on the new row having the largest id.
 */
#include "KitchenFixture.h"

#include "AppContext.h"
#include "Clock.h"
#include "sql_util.h"

void KitchenDatabaseTest::SetUp()
{
    StaffDatabaseTest::SetUp();
    // If the base fixture skipped or failed, nothing here is added.
    if (IsSkipped() || HasFatalFailure())
        return;
    shift_open = QDateTime(QDate(2026, 3, 2), QTime(12, 0));
    // The clock is frozen one hour after the shift opened, so at(60) is "now".
    ctx().clock().set_fixed(shift_open.addSecs(3600));
    exec("INSERT INTO s_subdivision (id, name) VALUES (1, 'Горячий цех'), (2, 'Холодный цех')");
    exec("INSERT INTO s_items (id, idout, name, parentid, isgroup, price, complex, cook_time, i_printer) VALUES "
         "(1, 1, 'Борщ', 0, 0, 200, 0, 15, 1), (2, 2, 'Салат', 0, 0, 150, 0, 5, 2), "
         "(3, 3, 'Чай', 0, 0, 50, 0, 0, 0), (4, 4, 'Бизнес-ланч', 0, 0, 400, 1, 0, 1)");
    exec("INSERT INTO s_objects (id, name) VALUES (5, 'Стол 5')");
    // Every earlier shift is closed, so the one inserted next is the only open shift.
    exec("UPDATE d_changes SET closed = 1");
    exec("INSERT INTO d_changes (dtopen, employeeid, idautomated_point, idworkplace, closed) VALUES (?, 1, ?, ?, 0)",
         {shift_open, ctx().run().idap.get(), ctx().run().wpid.get()});
    shift_id = sql::scalar(db(), QStringLiteral("SELECT MAX(id) FROM d_changes")).toInt();
    ctx().run().employee_id = 1;
    ctx().run().employee_name = QStringLiteral("Анна");
}

int KitchenDatabaseTest::add_order(int idout, const QDateTime& created, int closed, int object_id)
{
    exec("INSERT INTO d_order (idout, creationdt, changeid, employeeid, objectid, closed) VALUES (?, ?, ?, 1, ?, ?)",
         {idout, created, shift_id, object_id, closed});
    return sql::scalar(db(), QStringLiteral("SELECT MAX(id) FROM d_order")).toInt();
}

int KitchenDatabaseTest::add_line(int order_id, int item_id, double quantity, int coocked, const QDateTime& added,
                                  int parent_id, int division)
{
    // A negative division takes the item's i_printer. Example: item 2 gives division 2, item 3
    // gives 0.
    if (division < 0)
        division = sql::scalar(db(), QStringLiteral("SELECT i_printer FROM s_items WHERE id = ?"), {item_id}).toInt();
    exec("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, printerid, coocked, dt) "
         "VALUES (?, ?, ?, ?, 0, 0, ?, ?, ?)",
         {order_id, item_id, parent_id, quantity, division, coocked, added});
    return sql::scalar(db(), QStringLiteral("SELECT MAX(id) FROM t_order")).toInt();
}

int KitchenDatabaseTest::add_refusal(int order_id, int line_id, double quantity, const QDateTime& added)
{
    const int item = sql::scalar(db(), QStringLiteral("SELECT itemid FROM t_order WHERE id = ?"), {line_id}).toInt();
    const int division = sql::scalar(db(), QStringLiteral("SELECT printerid FROM t_order WHERE id = ?"), {line_id}).toInt();
    // A refusal is a line with the same item and division whose coocked column holds the id of the
    // refused line, and whose parent is 0.
    return add_line(order_id, item, quantity, line_id, added, 0, division);
}
