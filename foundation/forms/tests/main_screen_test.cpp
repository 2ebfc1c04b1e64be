/*
 * Tests for the TFM_MAIN main screen over a staff database. SetUp adds an unclosed d_changes row
 * and fills in the workplace. It then builds MainLogic with GuiInterfaceScreens and the form, and
 * parents the screens to the form. Tests enter codes on the on-screen keys or the keyboard and
 * check which interface opens, how several interfaces appear as buttons, the wrong-code message
 * and the service code's log. One test checks that no login-pad button is cut off at two screen
 * sizes.
 */
#include "DatabaseTest.h"
#include "GuiDriver.h"
#include "GuiInterfaceScreens.h"
#include "MainLogic.h"
#include "Screenshots.h"
#include "StaffFixture.h"
#include "TFM_MAIN.h"
#include "sql_util.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// The main screen on a venue with staff: codes typed on its keys open the
// interfaces as a person would see them.
class MainScreen : public StaffDatabaseTest
{
protected:
    void SetUp() override
    {
        StaffDatabaseTest::SetUp();
        // Stops here when the base SetUp skipped or failed, before anything touches the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("INSERT INTO d_changes (idautomated_point, closed) VALUES (1, 0)");
        ctx().workplace().configuration_missing = false;
        ctx().workplace().point_name = "Кафе у моря";
        ctx().workplace().workplace_name = "Касса 1";
        logic = std::make_unique<MainLogic>(ctx(), screens);
        form = std::make_unique<TFM_MAIN>(ctx(), *logic);
        // The screens get the form as their parent only after the form exists.
        screens.set_parent(form.get());
        form->resize(1280, 800);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        // The form is destroyed before the logic because it was built with a reference to it.
        form.reset();
        logic.reset();
        DatabaseTest::TearDown();
    }
    void click(const QString& name)
    {
        auto* button = form->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    GuiInterfaceScreens screens;
    std::unique_ptr<MainLogic> logic;
    std::unique_ptr<TFM_MAIN> form;
};
ZERIMO_ON_BOTH_ENGINES(MainScreen);

TEST_P(MainScreen, CodeOnTheKeysOpensTheOnlyInterface)
{
    save_screenshot(form.get(), "main_login_pad");
    EXPECT_EQ(form->findChild<QLabel*>("lbl_point")->text(), "Кафе у моря");
    // Three 2s, a 9, back and another 2: back removes the 9, leaving "2222".
    for (const char* key : {"btn_key_2", "btn_key_2", "btn_key_2", "btn_key_9", "btn_key_back", "btn_key_2"})
        click(key);
    EXPECT_EQ(form->typed_code(), "2222");

    QString opened_title;
    on_next_modal<QDialog>([&](QDialog* screen) {
        opened_title = screen->windowTitle();
        save_screenshot(screen, "main_interface_placeholder");
        // Leaving the interface returns to the main screen.
        QTest::mouseClick(screen->findChild<QPushButton*>("btn_exit"), Qt::LeftButton);
    });
    click("btn_enter");
    EXPECT_EQ(opened_title, "Официант");
    EXPECT_EQ(form->typed_code(), "") << "back on an empty keypad";
    // After the interface closes, the keypad is empty again and no employee remains logged in.
    EXPECT_EQ(logic->employee_id, 0);
}

TEST_P(MainScreen, SeveralInterfacesAsButtonsChosenByTheirNumber)
{
    // Code 1111 leads to several interfaces, shown as buttons instead of opening one directly.
    QTest::keyClicks(form.get(), "1111");
    QTest::keyClick(form.get(), Qt::Key_Return);
    auto* cashier = form->findChild<QPushButton*>("btn_interface_2");
    auto* waiter = form->findChild<QPushButton*>("btn_interface_3");
    ASSERT_NE(cashier, nullptr);
    ASSERT_NE(waiter, nullptr);
    EXPECT_TRUE(cashier->isVisible());
    EXPECT_EQ(cashier->width(), waiter->width()) << "two buttons share a row";
    save_screenshot(form.get(), "main_interface_buttons");

    QString opened_title;
    on_next_modal<QDialog>([&](QDialog* screen) {
        opened_title = screen->windowTitle();
        screen->accept();
    });
    // Pressing 2 on the keyboard opens the screen titled "Официант" without a click.
    QTest::keyClick(form.get(), Qt::Key_2);
    EXPECT_EQ(opened_title, "Официант");

    QTest::keyClicks(form.get(), "1111");
    QTest::keyClick(form.get(), Qt::Key_Return);
    // Escape from the interface buttons returns to the keypad, logs the employee out and hides the
    // buttons.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_EQ(logic->employee_id, 0);
    EXPECT_FALSE(form->findChild<QPushButton*>("btn_interface_2")->isVisible());
}

TEST_P(MainScreen, WrongCodeIsRefusedAndServiceCodeShowsTheLog)
{
    QTest::keyClicks(form.get(), "9999");
    QTest::keyClick(form.get(), Qt::Key_Return);
    EXPECT_TRUE(port().was_shown("Не верный пароль!"));

    EXPECT_FALSE(form->diag_log_visible());
    // The log code comes from the installation, not from the staff list.
    QTest::keyClicks(form.get(), ctx().installation().service_code_log);
    QTest::keyClick(form.get(), Qt::Key_Return);
    EXPECT_TRUE(form->diag_log_visible());
}

// The login pad on the small 1024x768 terminal and on a 1920x1080 screen:
// every key can be pressed whole.
TEST_P(MainScreen, LoginPadFitsSmallAndLargeScreens)
{
    // With the synchronisation's foot in full: a failed run and the last times.
    form->sync_status_bar().set_last_sync(QStringLiteral("  Данные получены:    15.12.2026 12:22:39\r\n"
                                                         "  Данные отправлены: 15.12.2026 12:22:32\r\n"));
    form->sync_status_bar().set_failure(QStringLiteral("Нет интернет соединения... "));
    form->sync_status_bar().set_connection(false, false);
    // 1024x768 is the smallest size checked; the minimum width asserted just below must fit it.
    for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        EXPECT_LE(form->minimumSizeHint().width(), 1024);
        form->resize(size);
        // Processing events lets the layout apply the resize before buttons are checked for
        // clipping.
        QApplication::processEvents();
        EXPECT_TRUE(buttons_cut_off(form.get()).isEmpty())
            << size.width() << "x" << size.height() << ": " << buttons_cut_off(form.get()).join(", ").toStdString();
        save_screenshot(form.get(), QStringLiteral("main_login_pad_%1x%2").arg(size.width()).arg(size.height()));
    }
}
