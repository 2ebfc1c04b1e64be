// The demo café's house rule on the real sales screen: 21 coffees are
// refused with the script's message and the order stays on the screen,
// unpaid and editable.
#include "PaymentFixture.h"

#include "DemoSeed.h"
#include "GuiDriver.h"
#include "MenuButton.h"
#include "MenuCache.h"
#include "PaymentScreens.h"
#include "SalesLogic.h"
#include "SalesScreen.h"
#include "TDM_SCRIPTS.h"
#include "TFM_MESSAGE.h"
#include "TFM_PAY_FORM.h"
#include "TFM_SALES.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Fixture for the real sales screen, built on the payment fixture. Each object built in SetUp
// takes references to the ones made before it, so the order of the steps is the order of
// dependency. The screen's pay action is routed to an OrderPayment that has the script module
// attached.
class ScriptScreenTest : public PaymentTest
{
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        // When the base fixture skipped this engine or failed fatally, nothing below is built.
        // TearDown still runs, and resetting an empty unique_ptr does nothing.
        if (IsSkipped() || HasFatalFailure())
            return;
        ctx().run().interface_code = 4;
        // The house-rule script row goes into s_scripts before the script module, the menu cache
        // and the screen are created over the database.
        exec("INSERT INTO s_scripts (id, name, script, dtedit) VALUES (1, 'BeforeOrderSave', ?, '2024-01-01 09:00:00')",
             {DemoSeed::house_rule_script()});
        scripts = std::make_unique<TDM_SCRIPTS>(ctx());
        cache = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        // Without a loaded menu the group and dish buttons that tap() looks for would not exist.
        ASSERT_TRUE(cache->FillMemoryMenu());
        logic = std::make_unique<SalesLogic>(ctx(), *cache, *work);
        screen = std::make_unique<SalesScreen>(ctx(), *logic, *work, *cache);
        ASSERT_TRUE(screen->open({}));
        form = std::make_unique<TFM_SALES>(ctx(), *logic, *screen, *cache);
        form->resize(1024, 768);
        form->show();
        // Clicks go only to a window that is on the screen, and tap() skips invisible buttons, so
        // the form must be exposed first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        on_screen = std::make_unique<OrderPayment>(ctx(), *work, screens);
        on_screen->scripts = scripts.get();
        // The screen's pay button now ends in on_screen->pay_sales_order, which carries the
        // scripts, instead of the screen's default hook.
        screen->hooks.pay = [this](SalesLogic& sales) { return on_screen->pay_sales_order(sales); };
    }
    void TearDown() override
    {
        // Teardown runs in reverse order of dependency. The form holds references to the logic,
        // screen and cache, so it goes first. The cache is left to member destruction after
        // PaymentTest::TearDown.
        form.reset();
        screen.reset();
        logic.reset();
        on_screen.reset();
        scripts.reset();
        PaymentTest::TearDown();
    }

    void tap(const QString& caption)
    {
        // Clicks the first visible MenuButton whose caption matches, and returns right after the
        // click. FAIL() only leaves this helper; the test itself goes on.
        for (MenuButton* b : form->findChildren<MenuButton*>())
            if (b->isVisible() && b->text() == caption)
                return QTest::mouseClick(b, Qt::LeftButton);
        FAIL() << caption.toStdString() << " is not on the page";
    }
    QPushButton* pay_button() { return form->findChild<QPushButton*>("btn_pay"); }

    // The screen with the message over it, as the seller sees it.
    void save_refusal(const QString& text)
    {
        // Screenshots are taken only when the environment variable names a folder. Otherwise
        // nothing is drawn.
        const QString folder = qEnvironmentVariable("ZERIMO_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        // The message box is rebuilt with the options the port recorded for the last message, so
        // it looks as it did for the seller. It is grabbed, never shown.
        TFM_MESSAGE message(text, port().last_message_options(), nullptr, form.get());
        message.adjustSize();
        QPixmap shot = form->grab();
        const QPixmap box = message.grab();
        QPainter painter(&shot);
        // The box is centred on the form. For a 1024×768 shot and a 400×200 box it lands at (312,
        // 284).
        painter.drawPixmap((shot.width() - box.width()) / 2, (shot.height() - box.height()) / 2, box);
        painter.end();
        QDir().mkpath(folder);
        // The engine name in the file name keeps the MariaDB and SQLite runs from overwriting each
        // other's picture.
        shot.save(QDir(folder).filePath(QStringLiteral("script_refusal_%1.png").arg(mysql() ? "mariadb" : "sqlite")));
    }

    PaymentScreens screens{nullptr};
    std::unique_ptr<TDM_SCRIPTS> scripts;
    std::unique_ptr<OrderPayment> on_screen;
    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<SalesLogic> logic;
    std::unique_ptr<SalesScreen> screen;
    std::unique_ptr<TFM_SALES> form;
};

TEST_P(ScriptScreenTest, TwentyOneCoffeesAreRefusedAndTheOrderStaysEditable)
{
    tap("Напитки");
    // Each tap on Кофе adds its own line. The assertion below expects 21 lines, not one line with
    // a count of 21.
    for (int i = 0; i < 21; ++i)
        tap("Кофе");
    ASSERT_EQ(logic->lines.size(), 21);
    bool dialog_opened = false;
    port().while_shown = [&](const QString& text) { save_refusal(text); };
    // Should the payment dialog open after all, it is closed and noted.
    QTimer::singleShot(1000, form.get(), [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog_opened = true;
            dialog->reject();
        }
    });
    QTest::mouseClick(pay_button(), Qt::LeftButton);

    EXPECT_FALSE(dialog_opened);
    // The refusal carries the script's text, closes itself after 5000 ms, and writes no d_order
    // row. The 21 lines, the enabled pay button and the open header show the order is still
    // editable.
    EXPECT_EQ(port().shown().last(), QStringLiteral("Не больше 20 штук одного товара: Кофе"));
    EXPECT_EQ(port().last_message_options().auto_close_ms, 5000);
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order").toInt(), 0);
    EXPECT_EQ(form->findChild<QTableWidget*>("grid_order")->rowCount(), 21);
    EXPECT_TRUE(pay_button()->isEnabled());
    EXPECT_EQ(logic->header.closed, 0);

    // Twenty are paid.
    port().while_shown = nullptr;
    // One coffee is dropped and the order recalculated, so the header totals match the 20
    // remaining lines before paying again.
    logic->lines.removeLast();
    work->recalc_order(logic->header, logic->lines);
    // Drives the pay form once it opens: the digits 3, 0, 0, 0 are entered on its keypad, then its
    // own btn_pay is pressed.
    on_next_modal<TFM_PAY_FORM>([](TFM_PAY_FORM* dialog) {
        for (const char* key : {"key_3", "key_0", "key_0", "key_0"})
            QTest::mouseClick(dialog->findChild<QPushButton*>(key), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>("btn_pay"), Qt::LeftButton);
    });
    QTest::mouseClick(pay_button(), Qt::LeftButton);
    // Exactly one closed order must now exist. On failure, every message shown is joined into the
    // output.
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order WHERE closed = 1").toInt(), 1) << port().shown().join("|").toStdString();
}

ZERIMO_ON_BOTH_ENGINES(ScriptScreenTest);

} // namespace
