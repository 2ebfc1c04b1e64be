// The cashier desk screen: its list, its buttons by mode and shift, and its
// fit on the small terminal.

#include "DeskFixture.h"

#include "AppContext.h"
#include "GuiDriver.h"
#include "Screenshots.h"
#include "TFM_CASH.h"
#include "TFM_CASH_OPTIONS.h"
#include "TFM_MORE_OPTIONS.h"
#include "sql_util.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

class CashDeskScreenTest : public DeskDatabaseTest
{
protected:
    void SetUp() override
    {
        DeskDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("INSERT INTO s_types_of_payment (id, name) VALUES (1, 'Наличные')");
        exec("INSERT INTO s_objects (id, name, pointid) VALUES (4, 'Стол 4', 1), (5, 'Веранда 2', 1)");
    }
    CashDeskHooks hooks;
};

TEST_P(CashDeskScreenTest, OrdersOfEveryStatusOnASmallTerminal)
{
    open_shift();
    add_order(1, 0, 0, 1, 0, 0, 4, 350);
    add_order(2, 0, 0, 2, 200, 0, 5, 1250.5);
    add_order(3, 0, 1, 1, 0, 0, 4, 780);
    add_order(4, 1, 1, 2, 540, 1, 5, 540);
    const int mixed = add_order(5, 1, 1, 0, 900, 0, 0, 900);
    exec("INSERT INTO t_order_price_type (orderid, pricetypeid, sum) VALUES (?, 1, 500), (?, 2, 400)", {mixed, mixed});

    TFM_CASH form(ctx(), hooks, true);
    form.resize(1024, 768);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // A shift is open: closing is offered, opening is not.
    EXPECT_TRUE(form.button("btn_close_change")->isVisible());
    EXPECT_FALSE(form.button("btn_open_change")->isVisible());
    EXPECT_EQ(form.grid()->rowCount(), 3); // "Неоплаченные" first

    QTest::mouseClick(form.button("btn_all"), Qt::LeftButton);
    ASSERT_EQ(form.grid()->rowCount(), 5);
    QStringList statuses;
    for (int r = 0; r < 5; ++r)
        statuses << form.grid()->item(r, 7)->text();
    EXPECT_EQ(statuses, (QStringList{"Оплачен", "Оплачен", "Распечатан", "Предоплата", "Открыт"}));
    EXPECT_EQ(form.grid()->item(0, 2)->text(), "Смешанный");
    EXPECT_EQ(form.grid()->item(0, 4)->text(), "Не выбран");
    EXPECT_EQ(form.size(), QSize(1024, 768)) << "the desk needs more room than a 1024x768 terminal has";
    EXPECT_TRUE(buttons_cut_off(&form).isEmpty()) << buttons_cut_off(&form).join(", ").toStdString();
    save_screenshot(&form, "cash_desk");

    TFM_MORE_OPTIONS options(ctx(), hooks, true, &form.desk().rows().first(), &form);
    options.show();
    EXPECT_LE(options.height(), 768);
    EXPECT_TRUE(buttons_cut_off(&options).isEmpty()) << buttons_cut_off(&options).join(", ").toStdString();
    save_screenshot(&options, "order_options");

    // "Оплата" reaches the payment hook with the selected order.
    int paid = 0;
    hooks.pay = [&paid](int order_id) {
        paid = order_id;
        return true;
    };
    form.grid()->selectRow(2);
    QTest::mouseClick(form.button("btn_pay"), Qt::LeftButton);
    EXPECT_EQ(paid, sql::scalar(db(), "SELECT id FROM d_order WHERE idout = 3").toInt());
}

// The list is read again every 15 s while waiters add orders: the cursor
// stays on the order the cashier chose, and an order that left the list
// leaves nothing chosen rather than whatever moved under the cursor.
TEST_P(CashDeskScreenTest, TheSelectionFollowsTheOrderAcrossRefreshes)
{
    open_shift();
    add_order(1, 0, 1, 1);
    const int chosen = add_order(2, 0, 1, 1);
    add_order(3, 0, 1, 1);
    QList<int> paid;
    hooks.pay = [&paid](int order_id) {
        paid.append(order_id);
        return false;
    };
    TFM_CASH form(ctx(), hooks, true);
    form.show();
    ASSERT_EQ(form.grid()->rowCount(), 3);
    form.grid()->selectRow(1); // the newest first: order 2 is the second row

    add_order(4, 0, 0, 1); // a waiter's new order lands above it
    form.refresh_list();   // what the list timer does
    ASSERT_EQ(form.grid()->rowCount(), 4);
    EXPECT_EQ(form.grid()->item(form.grid()->currentRow(), 1)->text(), "2");
    QTest::mouseClick(form.button("btn_pay"), Qt::LeftButton);
    EXPECT_EQ(paid, QList<int>{chosen});

    // Paid at another till: it leaves the unpaid list, and nothing is chosen.
    exec("UPDATE d_order SET closed = 1 WHERE id = ?", {chosen});
    form.refresh_list();
    EXPECT_TRUE(form.grid()->selectedItems().isEmpty());
    port().clear();
    QTest::mouseClick(form.button("btn_pay"), Qt::LeftButton);
    EXPECT_TRUE(port().was_shown("Выберите счет..."));
    EXPECT_EQ(paid, QList<int>{chosen});
}

TEST_P(CashDeskScreenTest, WithoutAShiftTheCashierOpensOne)
{
    TFM_CASH form(ctx(), hooks, true);
    form.show();
    EXPECT_FALSE(form.button("btn_close_change")->isVisible());
    ASSERT_TRUE(form.button("btn_open_change")->isVisible());
    EXPECT_EQ(form.findChild<QLabel*>("lbl_period")->text(), "--.--.--");
    port().answer_yes_no(true, "Хотите открыть смену?");
    QTest::mouseClick(form.button("btn_open_change"), Qt::LeftButton);
    EXPECT_EQ(status(), 0);
    EXPECT_TRUE(form.button("btn_close_change")->isVisible());

    // The hall administrator only looks.
    TFM_CASH viewing(ctx(), hooks, false);
    viewing.show();
    for (const char* name : {"btn_pay", "btn_prepay", "btn_cash", "btn_open_change", "btn_close_change"})
        EXPECT_FALSE(viewing.button(name)->isVisible()) << name;
}

TEST_P(CashDeskScreenTest, CashOperationsListTheDocumentsOnASmallTerminal)
{
    exec("INSERT INTO t_workplace (workplaceid, cashid) VALUES (7, 3)");
    exec("INSERT INTO d_cash_income (dt, amount, cashid, type_inout, conducted) VALUES (NOW(), 5000, 3, 0, 1)");
    exec("INSERT INTO d_cash_outcome (dt, amount, cashid, type_inout, conducted) VALUES (NOW(), 1200, 3, 0, 0)");
    TFM_CASH_OPTIONS options(ctx(), hooks);
    options.resize(1024, 768);
    options.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
    EXPECT_EQ(options.size(), QSize(1024, 768));
    EXPECT_EQ(options.grid()->rowCount(), 2);
    EXPECT_TRUE(buttons_cut_off(&options).isEmpty()) << buttons_cut_off(&options).join(", ").toStdString();
    save_screenshot(&options, "cash_operations");
}

ZERIMO_ON_BOTH_ENGINES(CashDeskScreenTest);

} // namespace
