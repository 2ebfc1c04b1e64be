/*
 * Sets up the order tests' database on top of the staff fixture: a five-item menu in two groups, a
 * newly opened shift, and the logged-in employee in the run context. line() and header() then
 * build order rows and headers that refer to these items and that shift.
 */
#include "OrderFixture.h"

#include "sql_util.h"

void OrderDatabaseTest::SetUp()
{
    StaffDatabaseTest::SetUp();
    // A skipped or failed base setup leaves nothing to build on.
    if (IsSkipped() || HasFatalFailure())
        return;
    exec("INSERT INTO s_items (id, idout, name, parentid, isgroup, price, weight, i_useInMenu, mark_deleted) VALUES "
         "(10, 10, 'Напитки', 0, 1, 0, 0, 1, 0), (20, 20, 'Кухня', 0, 1, 0, 0, 1, 0), "
         "(1, 101, 'Чай', 10, 0, 100, 0, 1, 0), (2, 102, 'Кофе', 10, 0, 150, 0, 1, 0), "
         "(3, 103, 'Сок', 10, 0, 30.5, 0, 1, 0), (4, 104, 'Салат', 20, 0, 250, 0, 1, 0), "
         "(5, 105, 'Сахар', 20, 0, 12.5, 1, 1, 0)");
    shift_id = open_shift();
    ctx().run().employee_id = 1;
    ctx().run().employee_name = QStringLiteral("Анна");
    ctx().run().interface_code = 3;
}

int OrderDatabaseTest::open_shift()
{
    // Closes every earlier shift so the new one is the only open shift.
    exec("UPDATE d_changes SET closed = 1");
    exec("INSERT INTO d_changes (dtopen, employeeid, idautomated_point, idworkplace, closed) VALUES (NOW(), 1, ?, ?, 0)",
         {ctx().run().idap.get(), ctx().run().wpid.get()});
    // The highest id is taken as the row just inserted.
    return sql::scalar(db(), QStringLiteral("SELECT MAX(id) FROM d_changes")).toInt();
}

order_table_struct OrderDatabaseTest::line(int item_id, double count, double price)
{
    order_table_struct l;
    l.pos_id = item_id;
    l.item_id = item_id;
    // Items 4 and 5 sit in group 20 and the rest in 10, as inserted in SetUp.
    l.parentid_g = item_id == 4 || item_id == 5 ? 20 : 10;
    l.item_name = l.prot_item_name =
        sql::scalar(db(), QStringLiteral("SELECT name FROM s_items WHERE id = ?"), {item_id}).toString();
    l.count = count;
    l.price = price;
    // Left unrounded: line(3, 2, 30.5) gives 61.
    l.sum = count * price;
    return l;
}

order_header_struct OrderDatabaseTest::header()
{
    order_header_struct h;
    h.change_id = shift_id;
    h.employee_id = 1;
    h.guest_count = 1;
    h.idap = ctx().run().idap.get();
    h.wpid = ctx().run().wpid.get();
    return h;
}
