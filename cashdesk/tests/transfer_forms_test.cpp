// The split dialog, moving dishes and the waiter's order list driven by taps.
#include "DivOrderLogic.h"
#include "GuiDriver.h"
#include "MoveItemsLogic.h"
#include "OrderFixture.h"
#include "OrderTransfer.h"
#include "Screenshots.h"
#include "TDM_WORK_BASE.h"
#include "TFM_DIV_ORDER.h"
#include "TFM_MOVE_ITEMS.h"
#include "TFM_OF.h"
#include "WaiterOrders.h"
#include "sql_util.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// Fixture for the transfer dialogs. It adds a work module and an OrderTransfer that shares it;
// each test builds its own logic object and form on top of them.
class TransferFormsTest : public OrderDatabaseTest
{
protected:
    void SetUp() override
    {
        OrderDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        work = std::make_unique<TDM_WORK_BASE>(ctx());
        // OrderTransfer is given a reference to work, so work has to exist first.
        transfer = std::make_unique<OrderTransfer>(ctx(), *work);
    }

    // Builds and saves an open order from (item, count) pairs, pricing item 1 at 100 and every
    // other item at 150. For example, {{1, 3}, {2, 1}} gives 3×100 + 1×150 = 450 before
    // recalc_order applies the header.
    int order(const QList<std::pair<int, double>>& sold)
    {
        order_header_struct h = header();
        QList<order_table_struct> lines;
        for (const auto& [item, count] : sold)
            lines << line(item, count, item == 1 ? 100 : 150);
        work->recalc_order(h, lines);
        return work->save_to_base(h, lines, false);
    }
    double quantity_of(int order_id, int item)
    {
        // COALESCE turns "no such line" into 0 rather than a null value.
        return sql::scalar(db(), QStringLiteral("SELECT COALESCE(SUM(quantity), 0) FROM t_order WHERE orderid = ? AND itemid = ?"),
                           {order_id, item})
            .toDouble();
    }
    // Scrolls the row into view, then clicks the centre of its column-1 cell on the viewport,
    // since item views take mouse input there. The row must exist, because item(row, …) is
    // dereferenced.
    void tap_cell(QTableWidget* grid, int row)
    {
        grid->scrollToItem(grid->item(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 1)).center());
    }
    // Each form must fit a 1024×768 screen with no button cut off. The names of any cut-off
    // buttons go into the failure message.
    void expect_fits(QWidget* form)
    {
        form->show();
        QApplication::processEvents();
        EXPECT_LE(form->width(), 1024);
        EXPECT_LE(form->height(), 768);
        EXPECT_TRUE(buttons_cut_off(form).isEmpty()) << buttons_cut_off(form).join(", ").toStdString();
    }
    QString engine() const { return mysql() ? QStringLiteral("mariadb") : QStringLiteral("sqlite"); }

    std::unique_ptr<TDM_WORK_BASE> work;
    std::unique_ptr<OrderTransfer> transfer;
};

TEST_P(TransferFormsTest, SplitOnTheScreen)
{
    // Order with 3 of item 1 and 1 of item 2 gives two rows on the left grid.
    const int a = order({{1, 3}, {2, 1}});
    DivOrderLogic logic(ctx(), *work, *transfer);
    ASSERT_TRUE(logic.show(a));
    TFM_DIV_ORDER form(logic);
    expect_fits(&form);
    ASSERT_EQ(form.left_grid()->rowCount(), 2);
    port().answer_yes_no(true, "Хотите разбить позицию?");
    port().answer_input("2");
    // Tapping row 0 asks to split the line and how many; with "2" the left keeps 1 and the right
    // gets 2. The right total is then 2×100 = 200.
    tap_cell(form.left_grid(), 0);
    ASSERT_EQ(form.right_grid()->rowCount(), 1);
    EXPECT_EQ(form.left_grid()->item(0, 3)->text(), "1");
    EXPECT_EQ(form.right_grid()->item(0, 3)->text(), "2");
    EXPECT_EQ(form.findChild<QLabel*>("lbl_right_total")->text(), "Всего: 200");
    save_screenshot(&form, QStringLiteral("split_") + engine());
    port().answer_yes_no(true, "Хотите сохранить изменения?");
    // Accepting asks to save and then stores both orders: the original keeps 1 of item 1 and the
    // new order holds 2.
    QTest::mouseClick(form.findChild<QPushButton*>("btn_accept"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted) << port().shown().join(" | ").toStdString();
    EXPECT_DOUBLE_EQ(quantity_of(a, 1), 1);
    EXPECT_DOUBLE_EQ(quantity_of(logic.new_order_id(), 1), 2);
}

TEST_P(TransferFormsTest, MoveOnTheScreen)
{
    const int a = order({{1, 3}});
    const int b = order({{2, 1}});
    MoveItemsLogic logic(ctx(), *work, *transfer, a);
    TFM_MOVE_ITEMS form(logic);
    expect_fits(&form);
    // Only b is offered, since a is the order being given from.
    ASSERT_EQ(form.candidates_grid()->rowCount(), 1);
    form.candidates_grid()->selectRow(0);
    QTest::mouseClick(form.findChild<QPushButton*>("btn_next"), Qt::LeftButton);
    ASSERT_EQ(form.pages()->currentIndex(), 1);
    expect_fits(&form);
    form.giving_grid()->selectRow(0);
    port().answer_yes_no(true, "Вы уверены что хотите перенести данное блюдо на другой счет?");
    port().answer_input("2");
    // Moves 2 of the 3 from a. The receiving grid shows b's own line first and the moved line at
    // row 1, so its sum is 150 + 2×100 = 350.00.
    QTest::mouseClick(form.findChild<QPushButton*>("btn_move"), Qt::LeftButton);
    EXPECT_EQ(form.giving_grid()->item(0, 1)->text(), "1");
    ASSERT_EQ(form.receiving_grid()->rowCount(), 2);
    EXPECT_EQ(form.receiving_grid()->item(1, 1)->text(), "2");
    EXPECT_TRUE(form.findChild<QLabel*>("lbl_receiving")->text().endsWith("Сумма: 350.00"));
    save_screenshot(&form, QStringLiteral("move_items_") + engine());
    QTest::mouseClick(form.findChild<QPushButton*>("btn_close2"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(quantity_of(b, 1), 2);
}

TEST_P(TransferFormsTest, WaiterListOpensOrdersAndClosesAfterTheSalesScreen)
{
    const int a = order({{1, 2}});
    WaiterOrders orders(ctx());
    TFM_OF list(orders);
    expect_fits(&list);
    ASSERT_EQ(list.grid()->rowCount(), 1);
    EXPECT_EQ(list.grid()->columnCount(), 6);
    QList<std::pair<int, int>> opened;
    bool closes = false;
    // The stub records each (mode, order id) request. Its return value decides whether the list
    // treats the sales screen as having closed itself.
    list.open_sales = [&](int mode, int order_id) {
        opened.append({mode, order_id});
        return closes;
    };
    list.grid()->selectRow(0);
    QTest::mouseClick(list.findChild<QPushButton*>("btn_view"), Qt::LeftButton);
    // Full mode adds a seventh column, and the setting is kept in the WaiterOrders object for the
    // next opening.
    QTest::mouseClick(list.full_mode_button(), Qt::LeftButton);
    EXPECT_EQ(list.grid()->columnCount(), 7);
    EXPECT_TRUE(orders.full_mode()) << "kept for the next time";
    save_screenshot(&list, QStringLiteral("waiter_orders_") + engine());
    closes = true;
    // With closes set to true, the new-order request (mode 0, id 0) makes the list accept. The
    // earlier view request with mode 3 left it open.
    QTest::mouseClick(list.findChild<QPushButton*>("btn_new"), Qt::LeftButton);
    EXPECT_EQ(opened, (QList<std::pair<int, int>>{{3, a}, {0, 0}}));
    EXPECT_EQ(list.result(), QDialog::Accepted) << "the sales screen closed itself";
}

TEST_P(TransferFormsTest, WaiterListKeysFollowTheWaiterBindings)
{
    order({{1, 1}});
    // Key bindings are filled the way they are at program start. Insert then asks for mode 0 and
    // F3 for mode 3, and Escape rejects and hides the list.
    KeyBindings(ctx()).fill_defaults_if_empty(); // as the program starts
    WaiterOrders orders(ctx());
    TFM_OF list(orders);
    list.show();
    QList<int> modes;
    list.open_sales = [&](int mode, int) {
        modes.append(mode);
        return false;
    };
    QTest::keyClick(&list, Qt::Key_Insert);
    QTest::keyClick(&list, Qt::Key_F3);
    EXPECT_EQ(modes, (QList<int>{0, 3}));
    QTest::keyClick(&list, Qt::Key_Escape);
    EXPECT_EQ(list.result(), QDialog::Rejected);
    EXPECT_FALSE(list.isVisible());
}

ZERIMO_ON_BOTH_ENGINES(TransferFormsTest);

} // namespace
