// The payment dialogs on screen: taps reach the logic, everything fits a
// 1024x768 terminal, and a whole cash payment runs through the real dialog.
#include "PaymentFixture.h"

#include "GuiDriver.h"
#include "PaymentScreens.h"
#include "Screenshots.h"
#include "TFM_DIVIDE_PAY.h"
#include "TFM_PAY_FORM.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class PaymentFormsTest : public PaymentTest
{
protected:
    // The engine name goes into the screenshot file names, so the MariaDB and SQLite runs of the
    // same test write separate images.
    QString engine() const { return mysql() ? QStringLiteral("mariadb") : QStringLiteral("sqlite"); }
    // Shows the dialog and processes pending events so the layout has its final sizes before they
    // are measured against the 1024x768 terminal; any buttons that buttons_cut_off reports are
    // joined into the failure message.
    void expect_fits(QDialog& dialog)
    {
        dialog.show();
        QApplication::processEvents();
        EXPECT_LE(dialog.width(), 1024);
        EXPECT_LE(dialog.height(), 768);
        EXPECT_TRUE(buttons_cut_off(&dialog).isEmpty()) << buttons_cut_off(&dialog).join(", ").toStdString();
    }
};

// With 100 due, the keypad taps 1, 5 and 0 build the entry "150", and the dialog then shows change
// 150 - 100 = 50 beside the unchanged due.
TEST_P(PaymentFormsTest, PayFormKeypadShowsChangeAndFits)
{
    PayFormLogic logic(ctx(), dialogs, QStringLiteral("pay"), 100, 0);
    TFM_PAY_FORM form(logic);
    expect_fits(form);
    for (const char* key : {"key_1", "key_5", "key_0"})
        QTest::mouseClick(form.findChild<QPushButton*>(key), Qt::LeftButton);
    EXPECT_EQ(form.findChild<QLineEdit*>("edt_result")->text(), "150");
    EXPECT_EQ(form.findChild<QLabel*>("lbl_change")->text(), "50");
    EXPECT_EQ(form.findChild<QLabel*>("lbl_due")->text(), "100");
    // Typed keys follow the same rules: a letter is not taken.
    QTest::keyClicks(form.findChild<QLineEdit*>("edt_result"), "x.5");
    EXPECT_EQ(logic.entry, "150.5");
    save_screenshot(&form, QStringLiteral("pay_form_") + engine());
    // Pressing pay with enough entered closes the dialog with kPay as its result.
    QTest::mouseClick(form.findChild<QPushButton*>("btn_pay"), Qt::LeftButton);
    EXPECT_EQ(form.result(), pay_result::kPay);
}

TEST_P(PaymentFormsTest, DividePayFits)
{
    // The logic is filled before the form is built: 60 in the first type, then 60 in the second
    // against 100 due. The second entry is cut so nothing remains, and the mixed-correction note
    // is shown.
    DividePayLogic logic(ctx(), 100, 0);
    logic.amount = "60";
    logic.btn_addClick();
    logic.choose(1);
    logic.amount = "60";
    logic.btn_addClick();
    // The form reads the logic's current state, so it opens already showing "Осталось: 0.00".
    TFM_DIVIDE_PAY form(logic);
    expect_fits(form);
    EXPECT_EQ(form.findChild<QLabel*>("lbl_remaining")->text(), "Осталось: 0.00");
    EXPECT_EQ(form.findChild<QLabel*>("lbl_note")->text(), kMixedCorrectionNote);
    save_screenshot(&form, QStringLiteral("divide_pay_") + engine());
    QTest::mouseClick(form.findChild<QPushButton*>("btn_pay"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_P(PaymentFormsTest, DeskPaymentThroughTheRealDialog)
{
    const int id = printed_order({{2, 1, 150}});
    // Unlike the scripted dialogs of the other tests, these screens open the real modal dialog.
    PaymentScreens screens(nullptr);
    OrderPayment on_screen(ctx(), *work, screens);
    // Registered before pay_at_desk because the modal dialog blocks the call; the callback types
    // 200 and presses Return, which pays.
    on_next_modal<TFM_PAY_FORM>([](TFM_PAY_FORM* form) {
        QTest::keyClicks(form->findChild<QLineEdit*>("edt_result"), "200");
        QTest::keyClick(form->findChild<QLineEdit*>("edt_result"), Qt::Key_Return);
    });
    ASSERT_TRUE(on_screen.pay_at_desk(id));
    // The amount the client handed is stored, not the due.
    EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 200);
    EXPECT_EQ(fiscal.sales, QList<int>{id});
}

// Runs every test of the fixture once per database engine.
ZERIMO_ON_BOTH_ENGINES(PaymentFormsTest);

} // namespace
