// The cashier desk's order list and the order options that change an order.

#include "AppContext.h"
#include "CashDesk.h"
#include "DeskFixture.h"
#include "OrderOptions.h"
#include "sql_util.h"

namespace {

// Each test gets its database from DeskDatabaseTest and shares one hooks object with every
// CashDesk and OrderOptions it builds, so a callback assigned mid-test is seen by objects built
// earlier.
class DeskListTest : public DeskDatabaseTest
{
protected:
    CashDeskHooks hooks;
};

// Linear search by the number the desk shows; returns a pointer into `rows`, or null when no row
// has that number.
const DeskOrderRow* find(const QList<DeskOrderRow>& rows, const QString& number)
{
    for (const DeskOrderRow& r : rows)
        if (r.visible_id == number)
            return &r;
    return nullptr;
}

// Six orders of one shift cover each status the desk shows, a table, a payment split in two and an
// unknown employee. Each row is checked under the All filter. Paid then keeps orders 4 and 5 (2
// rows) and Unpaid keeps 1, 2, 3 and 6 (4 rows), which adds up to the 6 rows seen under All.
TEST_P(DeskListTest, StatusPaymentTableAndEmployeeUnderEachFilter)
{
    exec("INSERT INTO s_types_of_payment (id, name) VALUES (1, 'Наличные')");
    exec("INSERT INTO s_objects (id, name, pointid) VALUES (4, 'Стол 4', 1)");
    open_shift();
    add_order(1, 0, 0, 1, 0, 0, 4);    // open
    add_order(2, 0, 0, 1, 50);         // prepaid
    add_order(3, 0, 1, 2);             // printed
    add_order(4, 1, 1, 1, 100, 1);     // paid in cash
    // The returned id feeds the two price-type rows below, 60 + 40 = 100, the sum paid; with two
    // types the row's payment name reads as mixed.
    const int mixed = add_order(5, 1, 1, 0, 100);  // paid in two ways, no employee
    exec("INSERT INTO t_order_price_type (orderid, pricetypeid, sum) VALUES (?, 1, 60), (?, 2, 40)", {mixed, mixed});
    // The row reports employee id 0 for an employee the workstation does not know, the same as
    // order 5 with none.
    add_order(6, 0, 0, 99);            // an employee the workstation does not know

    CashDesk desk(ctx(), hooks, true);
    desk.set_filter(DeskFilter::All);
    ASSERT_TRUE(desk.refresh());
    const QList<DeskOrderRow>& rows = desk.rows();
    ASSERT_EQ(rows.size(), 6);
    // Order 6 is added last, so it heads the list.
    EXPECT_EQ(rows.first().visible_id, "6"); // newest first

    struct Expected
    {
        const char* number;
        const char* status;
        const char* pay_name;
        const char* table;
        int employee_id;
    };
    // Only order 1 was given table 4; every other order shows the "not chosen" table name, and
    // only paid orders have a payment name.
    const Expected expected[] = {
        {"1", "Открыт", "", "Стол 4", 1},        {"2", "Предоплата", "", "Не выбран", 1},
        {"3", "Распечатан", "", "Не выбран", 2}, {"4", "Оплачен", "Наличные", "Не выбран", 1},
        {"5", "Оплачен", "Смешанный", "Не выбран", 0}, {"6", "Открыт", "", "Не выбран", 0},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.number);
        const DeskOrderRow* r = find(rows, QString::fromUtf8(e.number));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, QString::fromUtf8(e.status));
        EXPECT_EQ(r->pay_name, QString::fromUtf8(e.pay_name));
        EXPECT_EQ(r->table_name, QString::fromUtf8(e.table));
        EXPECT_EQ(r->employee_id, e.employee_id);
    }
    EXPECT_EQ(find(rows, "3")->emp_name, "Борис");

    desk.set_filter(DeskFilter::Paid);
    ASSERT_TRUE(desk.refresh());
    EXPECT_EQ(desk.rows().size(), 2);
    desk.set_filter(DeskFilter::Unpaid);
    ASSERT_TRUE(desk.refresh());
    EXPECT_EQ(desk.rows().size(), 4);

    // Orders of an earlier shift are not listed.
    exec("UPDATE d_changes SET closed = 1");
    // A new shift after the old one is closed: the same Unpaid filter now finds no rows, since
    // only the open shift's orders are listed.
    open_shift();
    ASSERT_TRUE(desk.refresh());
    EXPECT_TRUE(desk.rows().isEmpty());
}

// view_mode returns 0 with a prompt when no order is chosen, and 2 for a cashier desk by default.
// An unpaid order gets 3 once the workplace lets the cash desk change orders, while a paid one
// stays at 2. A desk built with false gives 5.
TEST_P(DeskListTest, ViewModeFollowsDeskModeAndTheCashierSetting)
{
    open_shift();
    add_order(1, 0, 0, 1);
    add_order(2, 1, 1, 1);
    CashDesk cashier(ctx(), hooks, true);
    cashier.set_filter(DeskFilter::All);
    ASSERT_TRUE(cashier.refresh());
    const DeskOrderRow* unpaid = find(cashier.rows(), "1");
    const DeskOrderRow* paid = find(cashier.rows(), "2");
    EXPECT_EQ(cashier.view_mode(nullptr), 0);
    EXPECT_TRUE(port().was_shown("Выберите счет..."));
    EXPECT_EQ(cashier.view_mode(unpaid), 2);
    ctx().workplace().cash_can_change_order = 1;
    EXPECT_EQ(cashier.view_mode(unpaid), 3);
    EXPECT_EQ(cashier.view_mode(paid), 2);
    EXPECT_EQ(CashDesk(ctx(), hooks, false).view_mode(unpaid), 5);

    // Editing from the desk runs as the waiter interface, and only for the call.
    int interface_during = 0;
    // The hook records the interface code while the desk is inside the call: 3 there, and 2 again
    // once the call returns.
    hooks.view_order = [&](int, int, int) { interface_during = ctx().run().interface_code; };
    cashier.view_order(unpaid);
    EXPECT_EQ(interface_during, 3);
    EXPECT_EQ(ctx().run().interface_code, 2);
}

// With no pay hook assigned, paying shows a "coming in the next update" message. Once a hook is
// set, the desk hands it the row's order id.
TEST_P(DeskListTest, PaymentWithoutItsPartSaysSoAndWithItPays)
{
    open_shift();
    add_order(1, 0, 1, 1);
    CashDesk desk(ctx(), hooks, true);
    ASSERT_TRUE(desk.refresh());
    desk.pay(&desk.rows().first());
    EXPECT_TRUE(port().was_shown("Оплата: Эта функция появится в следующем обновлении программы."));
    int paid = 0;
    hooks.pay = [&paid](int order_id) {
        paid = order_id;
        return true;
    };
    desk.pay(&desk.rows().first());
    EXPECT_EQ(paid, desk.rows().first().order_id);
}

// The rights row lets employee 1 unblock orders. Order 4 is not printed and order 5 is closed, so
// both are refused with their own message. The printed order 3 is unlocked: printed goes back to 0
// and one audit row (action 1) carries the order's value 420.
TEST_P(DeskListTest, UnlockLiftsThePrintedLockWithItsAuditEntry)
{
    exec("INSERT INTO t_employee_front_rights (id, empid, can_unblock_order, can_change_employee) VALUES (1, 1, 1, 1)");
    open_shift();
    add_order(3, 0, 1, 1, 0, 0, 0, 420);
    add_order(4, 0, 0, 1);
    add_order(5, 1, 1, 1);
    CashDesk desk(ctx(), hooks, true);
    desk.set_filter(DeskFilter::All);
    ASSERT_TRUE(desk.refresh());
    OrderOptions options(ctx(), hooks, true);

    EXPECT_FALSE(options.unlock(find(desk.rows(), "4")));
    EXPECT_TRUE(port().was_shown("Счет не заблокирован..."));
    EXPECT_FALSE(options.unlock(find(desk.rows(), "5")));
    EXPECT_TRUE(port().was_shown("Счет закрыт..."));

    ASSERT_TRUE(options.unlock(find(desk.rows(), "3")));
    EXPECT_TRUE(port().was_shown("Счет под номером №3 был разблокирован!"));
    EXPECT_EQ(sql::scalar(db(), "SELECT printed FROM d_order WHERE idout = 3").toInt(), 0);
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM z_strange_actions WHERE action = 1 AND order_value = 420").toInt(), 1);
}

TEST_P(DeskListTest, ChangeEmployeeOnlyOnOpenOrdersOrOrdersWithoutOne)
{
    exec("INSERT INTO t_employee_front_rights (id, empid, can_change_employee) VALUES (1, 1, 1)");
    open_shift();
    add_order(1, 1, 1, 1); // paid, has an employee
    add_order(2, 1, 1, 0); // paid, none: may get one so that the shift can close
    CashDesk desk(ctx(), hooks, true);
    desk.set_filter(DeskFilter::All);
    ASSERT_TRUE(desk.refresh());
    OrderOptions options(ctx(), hooks, true);
    // Without a row the call is refused and says no order is selected.
    EXPECT_FALSE(options.change_employee(nullptr));
    EXPECT_TRUE(port().was_shown("Счёт не выбран!"));
    EXPECT_FALSE(options.change_employee(find(desk.rows(), "1")));
    EXPECT_TRUE(port().was_shown("Сменить сотрудника можно только у незаблокированного или нераспечатанного счета!"));
    // Scripts the employee picker's answer before the call that opens it.
    port().answer_employee(2);
    ASSERT_TRUE(options.change_employee(find(desk.rows(), "2")));
    EXPECT_EQ(sql::scalar(db(), "SELECT employeeid FROM d_order WHERE idout = 2").toInt(), 2);
    EXPECT_TRUE(port().was_shown("Сотрудник у счета был успешно изменен!"));
}

ZERIMO_ON_BOTH_ENGINES(DeskListTest);

} // namespace
