// The return screen: the search page finds the receipt, the arrows move its
// lines, "Принять" stores the return; everything fits a 1024x768 terminal.
#include "ReturnFixture.h"

#include "GuiDriver.h"
#include "Screenshots.h"
#include "TFM_RETURN.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ReturnFormTest : public PaymentTest
{
protected:
    // Suffix for the screenshot names, so the MariaDB run and the SQLite run save separate
    // pictures.
    QString engine() const { return mysql() ? QStringLiteral("mariadb") : QStringLiteral("sqlite"); }
};

TEST_P(ReturnFormTest, FindMoveAndAcceptOnTheScreen)
{
    // Discount 7 is a sum discount of 10.5. It is the 7 passed to receipt_17 by the lookup below.
    exec("INSERT INTO s_discount (id, name, usesumdiscount, sumvalue) VALUES (7, 'Сумма', 1, 10.5)");
    OrderReturn logic(ctx(), *work, payment->pending(), payment->deposits);
    // The lookup ignores date, flag and number and always answers with the same receipt, so the
    // search page needs no back office.
    logic.lookup = [](const QDateTime&, bool, const QString&) { return receipt_17(1, 7); };
    TFM_RETURN form(ctx(), logic);
    form.show();
    QApplication::processEvents();
    EXPECT_LE(form.width(), 1024);
    EXPECT_LE(form.height(), 768);
    // buttons_cut_off lists buttons that do not fit on the form. When the list is not empty its
    // names are printed with the failure.
    EXPECT_TRUE(buttons_cut_off(&form).isEmpty()) << buttons_cut_off(&form).join(", ").toStdString();

    // The keypad's number and a time typed as one digit each.
    port().answer_input(QStringLiteral("17"));
    QTest::mouseClick(form.number_button(), Qt::LeftButton);
    port().answer_input(QStringLiteral("9"));
    QTest::mouseClick(form.hours_button(), Qt::LeftButton);
    port().answer_input(QStringLiteral("123")); // longer than two: ignored
    QTest::mouseClick(form.minutes_button(), Qt::LeftButton);
    EXPECT_EQ(form.number_button()->text(), "17");
    // Hours are shown padded to two digits, so "9" becomes "09".
    EXPECT_EQ(form.hours_button()->text(), "09");
    EXPECT_EQ(form.minutes_button()->text(), "");
    // This screenshot records the search page while the rejected minutes are still empty.
    save_screenshot(&form, QStringLiteral("return_search_") + engine());
    port().answer_input(QStringLiteral("5"));
    QTest::mouseClick(form.minutes_button(), Qt::LeftButton);
    QTest::mouseClick(form.findChild<QPushButton*>("btn_next"), Qt::LeftButton);
    // Once the number and a full time are entered, Next switches the stacked pages to index 1, the
    // return page.
    ASSERT_EQ(form.pages()->currentIndex(), 1);
    EXPECT_EQ(form.findChild<QLabel*>("lbl_receipt")->text(), "Cчет №: 17");
    ASSERT_EQ(form.source_grid()->rowCount(), 2);

    form.source_grid()->selectRow(0);
    port().answer_input(QStringLiteral("3"));
    // With row 0 selected, the answer 3 moves three of that line, and its quantity column (2) then
    // shows 0.
    QTest::mouseClick(form.findChild<QPushButton*>("btn_to_return"), Qt::LeftButton);
    ASSERT_EQ(form.return_grid()->rowCount(), 1);
    EXPECT_EQ(form.source_grid()->item(0, 2)->text(), "0");
    // The whole first line has left the receipt, so the return total is that line's full sale sum.
    EXPECT_EQ(form.findChild<QLabel*>("lbl_return_total")->text(), "Итоговая сумма: 94.98");
    // Showing the form again and processing events settles the return page's layout before the
    // cut-off check.
    form.show();
    QApplication::processEvents();
    EXPECT_TRUE(buttons_cut_off(&form).isEmpty()) << buttons_cut_off(&form).join(", ").toStdString();
    save_screenshot(&form, QStringLiteral("return_page_") + engine());

    QTest::mouseClick(form.findChild<QPushButton*>("btn_accept"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // Accepting stores a return order whose parent is receipt 900, with its total negative.
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE parentid = 900").toDouble(), -94.98);
}

} // namespace

// Runs every test of the fixture on both database engines.
ZERIMO_ON_BOTH_ENGINES(ReturnFormTest);
