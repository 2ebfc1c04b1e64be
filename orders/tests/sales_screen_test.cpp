/*
 * Drives the real sales form with QTest: the fixture fills the menu cache, and open_screen builds
 * SalesLogic, SalesScreen and the TFM_SALES form over it and shows the form. The tests then press
 * menu buttons, type keys and scan barcodes, and check the order grid, the total, the tabs and
 * what is saved. Further tests check that the form, the combo composer and the text keyboards fit
 * small and large screens with no button cut off, and save screenshots. Each parameterized test
 * runs on both database engines.
 */
#include "OrderFixture.h"

#include "MenuButton.h"
#include "KeyBindings.h"
#include "MenuCache.h"
#include "SalesLogic.h"
#include "SalesScreen.h"
#include "TFM_ORDER_NOTE.h"
#include "TFM_VIRTUAL_BOARD.h"
#include "StopList.h"
#include "GuiDriver.h"
#include "Screenshots.h"
#include "TDM_WORK_BASE.h"
#include "TFM_SALES.h"
#include "TFM_COMBO.h"
#include "ComboComposer.h"
#include "sql_util.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTableWidget>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SalesScreenTest : public OrderDatabaseTest
{
protected:
    void SetUp() override
    {
        OrderDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Gives item 3 a barcode for the scanning checks and turns on menu search before the cache
        // is filled and the screen opens.
        exec("UPDATE s_items SET mainShtrih = '4600000000031' WHERE id = 3");
        ctx().workplace().search_in_menu = 1;
        cache = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        ASSERT_TRUE(cache->FillMemoryMenu());
        work = std::make_unique<TDM_WORK_BASE>(ctx());
        open_screen({});
    }

    // The form holds the screen and the logic, so it is destroyed first and the screen next; only
    // then is the old logic replaced.
    void open_screen(const SalesScreenRequest& request)
    {
        form.reset();
        screen.reset();
        logic = std::make_unique<SalesLogic>(ctx(), *cache, *work);
        screen = std::make_unique<SalesScreen>(ctx(), *logic, *work, *cache);
        ASSERT_TRUE(screen->open(request));
        form = std::make_unique<TFM_SALES>(ctx(), *logic, *screen, *cache);
        form->resize(1280, 800);
        form->show();
        // Waits until the window is on screen so clicks and key presses reach it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Only visible buttons match, so items on pages not shown are not found; returns null when
    // nothing matches.
    MenuButton* button(const QString& caption)
    {
        for (MenuButton* b : form->findChildren<MenuButton*>())
            if (b->isVisible() && b->text() == caption)
                return b;
        return nullptr;
    }
    void tap(const QString& caption)
    {
        MenuButton* b = button(caption);
        ASSERT_NE(b, nullptr) << caption.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }

    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<TDM_WORK_BASE> work;
    std::unique_ptr<SalesLogic> logic;
    std::unique_ptr<SalesScreen> screen;
    std::unique_ptr<TFM_SALES> form;
};

TEST_P(SalesScreenTest, TappingTheMenuAndScanningAddLines)
{
    tap("Напитки");
    // A group page gets a button back to the start, and each item button carries its price as a
    // badge.
    ASSERT_NE(button("В начало"), nullptr);
    EXPECT_EQ(button("Кофе")->badge(), "150");
    tap("Кофе");
    tap("Чай");
    auto* grid = form->findChild<QTableWidget*>("grid_order");
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 1)->text(), "Кофе");
    // Column 4 holds the line amount; coffee at 150 plus tea at 100 gives the total of 250.
    EXPECT_EQ(grid->item(1, 4)->text(), "100");
    EXPECT_EQ(form->findChild<QLabel*>("lbl_total")->text(), "Итого: 250");

    // A scanner types the barcode and Enter, wherever the screen is.
    QTest::keyClicks(form.get(), "4600000000031");
    QTest::keyClick(form.get(), Qt::Key_Return);
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(2, 1)->text(), "Сок");
    EXPECT_EQ(form->findChild<QLabel*>("lbl_total")->text(), "Итого: 280.5");

    // Typed into the search field, a name searches and a barcode still adds its item.
    auto* search = form->findChild<QLineEdit*>("edt_search");
    // A name in the search field filters the menu to matching items: tea stays, coffee goes.
    type_text(search, QStringLiteral("ча"));
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_NE(button("Чай"), nullptr);
    EXPECT_EQ(button("Кофе"), nullptr);
    search->clear();
    // A barcode typed into the same field adds its item as a fourth line and clears the field.
    QTest::keyClicks(search, "4600000000031");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_TRUE(search->text().isEmpty());
    save_screenshot(form.get(), QStringLiteral("sales_screen_%1").arg(mysql() ? "mariadb" : "sqlite"));
}

// The sales screen on the small 1024x768 terminal and on a 1920x1080
// screen: the bottom buttons are not cut off, and no caption is broken
// inside a word.
TEST_P(SalesScreenTest, FitsSmallAndLargeScreens)
{
    tap("Напитки");
    tap("Кофе");
    // For each size the names of cut-off buttons are printed when the check fails.
    for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        form->resize(size);
        QApplication::processEvents();
        EXPECT_TRUE(buttons_cut_off(form.get()).isEmpty())
            << size.width() << "x" << size.height() << ": " << buttons_cut_off(form.get()).join(", ").toStdString();
        save_screenshot(form.get(), QStringLiteral("sales_screen_%1x%2").arg(size.width()).arg(size.height()));
    }
    // The note button shows its caption whole.
    EXPECT_EQ(form->findChild<QPushButton*>("btn_note")->text(), "Примечание");
}

// While an operation asks its question the order and the menu are hidden,
// against a second tap; the buttons below them stay where the finger is.
TEST_P(SalesScreenTest, TheButtonsStayInPlaceWhileAnOperationAsks)
{
    tap("Напитки");
    tap("Кофе");
    // This setting makes print ask about the discount and the guest count before going on.
    ctx().workplace().rememberAboutDiscount = 1;
    auto* print = form->findChild<QPushButton*>("btn_print");
    const QPoint before = print->mapTo(form.get(), QPoint(0, 0));
    bool hidden = false;
    QPoint during;
    // Runs while the question is shown and records whether the working area is hidden and where
    // the print button is at that moment.
    port().while_shown = [&](const QString&) {
        QApplication::processEvents();
        hidden = !form->findChild<QWidget*>("working_area")->isVisible();
        during = print->mapTo(form.get(), QPoint(0, 0));
    };
    port().answer_yes_no(false, QStringLiteral("скидку и количество гостей"));
    QTest::mouseClick(print, Qt::LeftButton);
    port().while_shown = nullptr;
    EXPECT_TRUE(hidden);
    // The print button must not move while the working area is hidden.
    EXPECT_EQ(during, before);
    EXPECT_TRUE(form->findChild<QWidget*>("working_area")->isVisible());
}

// Leaving by the window's close button or by Escape (bound to "Выход")
// saves the order as "Выход" does; nothing typed is lost.
TEST_P(SalesScreenTest, ClosingTheWindowAndEscapeSaveTheOrder)
{
    tap("Напитки");
    tap("Кофе");
    // Closing the window saves the order as the exit button does; on failure the messages shown
    // are printed.
    form->close();
    EXPECT_EQ(form->result(), SalesScreen::kClosedItself);
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM t_order").toInt(), 1) << port().shown().join("|").toStdString();

    open_screen({});
    tap("Напитки");
    tap("Чай");
    // Binds the default keys, Escape among them, which the close by Escape below needs.
    KeyBindings(ctx()).fill_defaults_if_empty(); // as the program's start does
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM t_order").toInt(), 2);
}

// The sales interface with deferred bills: three tabs, a stopped item and a
// header with its client, table and guests, as a person sees it.
TEST_P(SalesScreenTest, DeferredBillsStopListAndHeader)
{
    // Client 5 is the cash client and table 1 carries 10 percent service; interface 4 with
    // few_orders shows the bill tabs.
    exec("INSERT INTO s_clients (id, name) VALUES (5, 'Иван Петров')");
    exec("INSERT INTO s_objects (id, name, locationid, servicepercent) VALUES (1, 'Стол 4', 0, 10)");
    ctx().workplace().few_orders = 1;
    ctx().workplace().cash_client_id = 5;
    ctx().workplace().cash_client_name = QStringLiteral("Иван Петров");
    ctx().run().interface_code = 4;
    // Juice is stopped and the stop list closed before the screen opens, so the menu shows it as
    // stopped.
    StopList(ctx(), *cache).add_to_stop_list(3, QStringLiteral("Сок"));
    StopList(ctx(), *cache).stop_list_closed();
    SalesScreenRequest request;
    request.table_id = 1;
    open_screen(request);
    EXPECT_EQ(logic->header.object_id, 1); // the table the screen was opened for
    // Each round puts coffee on the current bill and selects the "+" tab, which defers it; two
    // deferred bills result.
    for (int bill = 0; bill < 2; ++bill) {
        tap("Напитки");
        tap("Кофе");
        auto* tabs = form->findChild<QTabBar*>("div_tab");
        ASSERT_TRUE(tabs->isVisible());
        tabs->setCurrentIndex(tabs->count() - 1); // "+"
    }
    tap("Напитки");
    tap("Чай");
    tap("Сок"); // stopped: nothing happens
    // Header fields are set directly and refresh redraws the header buttons from them.
    logic->header.guest_count = 3;
    logic->header.object_id = 1;
    logic->header.object_name = QStringLiteral("Стол 4");
    form->refresh();
    EXPECT_TRUE(form->findChild<QPushButton*>("btn_table")->text().contains(QStringLiteral("Стол 4")));
    auto* tabs = form->findChild<QTabBar*>("div_tab");
    // Two deferred bills, the new bill and "+" make four tabs; the new bill holds only tea, since
    // the stopped juice was not added.
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(2), "Новый счет");
    EXPECT_TRUE(tabs->tabText(0).startsWith(QStringLiteral("Отложенный счет №")));
    EXPECT_EQ(button("Сок")->badge(), "В СТОП ЛИСТЕ");
    EXPECT_EQ(form->findChild<QTableWidget*>("grid_order")->rowCount(), 1);
    EXPECT_TRUE(form->findChild<QPushButton*>("btn_client")->text().contains(QStringLiteral("Иван Петров")));
    form->resize(1024, 768);
    QApplication::processEvents();
    EXPECT_TRUE(buttons_cut_off(form.get()).isEmpty()) << buttons_cut_off(form.get()).join(", ").toStdString();
    save_screenshot(form.get(), QStringLiteral("sales_screen_tabs_%1").arg(mysql() ? "mariadb" : "sqlite"));
}

// The combo composer fits a 1024x768 screen with every button readable,
// and tapping a choice there adds it to the contents.
TEST_P(SalesScreenTest, TheComboComposerFitsAndTakesTaps)
{
    // Item 40 is a combo with two groups: soup with choice 11 as its default, and a drink with no
    // default.
    exec("INSERT INTO s_items (id, idout, name, parentid, isgroup, price, weight, i_useInMenu, mark_deleted, complex) VALUES "
         "(40, 40, 'Бизнес-ланч', 20, 0, 0, 0, 1, 0, 1)");
    exec("INSERT INTO s_combo_groups (id, itemid, name, price, mincount, maxcount, defaultitem) VALUES "
         "(1, 40, 'Суп', 0, 1, 1, 11), (2, 40, 'Напиток', 0, 1, 1, 0)");
    exec("INSERT INTO s_combo_items (id, itemid, idcombogroup, price, printer) VALUES (11, 4, 1, 200, 1), (21, 1, 2, 50, 2)");
    // The composer gets a callback that answers false for any id.
    ComboComposer composer(ctx(), [](int) { return false; });
    ASSERT_TRUE(composer.open(40, QStringLiteral("Бизнес-ланч")));
    TFM_COMBO dialog(composer);
    dialog.show();
    dialog.resize(1024, 768);
    QApplication::processEvents();
    EXPECT_TRUE(buttons_cut_off(&dialog).isEmpty()) << buttons_cut_off(&dialog).join(", ").toStdString();
    auto* groups = dialog.findChild<QTableWidget*>("grid_combo_group");
    auto* choices = dialog.findChild<QTableWidget*>("grid_combo_item");
    // Selects the drink group (row 1), then picks its first choice; the queued input answers the
    // quantity prompt with 1.
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualItemRect(groups->item(1, 0)).center());
    port().answer_input(QStringLiteral("1"));
    QTest::mouseClick(choices->viewport(), Qt::LeftButton, {}, choices->visualItemRect(choices->item(0, 0)).center());
    // The default soup plus the chosen drink make two rows, 200 + 50 = 250.
    EXPECT_EQ(dialog.findChild<QTableWidget*>("grid_combo")->rowCount(), 2);
    EXPECT_EQ(dialog.findChild<QLabel*>("lbl_total")->text(), QStringLiteral("Итого: 250"));
    save_screenshot(&dialog, QStringLiteral("combo_composer_%1").arg(mysql() ? "mariadb" : "sqlite"));
}

// The text keyboard gives nothing on Escape, whatever was typed; the
// comment dialog switches its layout and keeps the text box's focus.
TEST(TextKeyboards, EscapeGivesNothingAndTheLanguageSwitches)
{
    // Opened with empty text; typing and then Escape gives empty text and a rejected dialog.
    TFM_VIRTUAL_BOARD board(QString(), false);
    board.show();
    // Twelve keys a row still fit a 1024x768 touch screen.
    EXPECT_LE(board.minimumSizeHint().width(), 1024);
    board.resize(1024, 768);
    QApplication::processEvents();
    EXPECT_TRUE(buttons_cut_off(&board).isEmpty()) << buttons_cut_off(&board).join(", ").toStdString();
    auto* field = board.findChild<QLineEdit*>("edt_text");
    type_text(field, QStringLiteral("суп"));
    QTest::keyClick(&board, Qt::Key_Escape);
    EXPECT_EQ(board.text(), QString());
    EXPECT_EQ(board.result(), QDialog::Rejected);

    // Opened with a caption and an old text; the language button switches the keys' layout and its
    // caption.
    TFM_ORDER_NOTE note(QStringLiteral("Комментарий к счету"), QStringLiteral("старое"));
    note.show();
    EXPECT_LE(note.minimumSizeHint().width(), 1024);
    note.resize(1024, 768);
    QApplication::processEvents();
    EXPECT_TRUE(buttons_cut_off(&note).isEmpty()) << buttons_cut_off(&note).join(", ").toStdString();
    auto* language = note.findChild<QPushButton*>("btn_language");
    EXPECT_EQ(language->text(), QStringLiteral("Сменить язык: РУССКИЙ"));
    EXPECT_GE(language->width(), language->sizeHint().width()) << "the caption reads in full";
    QTest::mouseClick(language, Qt::LeftButton);
    EXPECT_EQ(language->text(), QStringLiteral("Сменить язык: АНГЛИСКИЙ"));
    for (QPushButton* key : note.findChildren<QPushButton*>("btn_key"))
        if (key->text() == QLatin1String("q")) {
            QTest::mouseClick(key, Qt::LeftButton);
            break;
        }
    // The tapped key is appended to the old text rather than replacing it.
    QTest::mouseClick(note.findChild<QPushButton*>("btn_add"), Qt::LeftButton);
    EXPECT_EQ(note.text().value_or(QString()), QStringLiteral("старое") + QStringLiteral("q"));
}

} // namespace

// Runs each TEST_P in this file once per database engine.
ZERIMO_ON_BOTH_ENGINES(SalesScreenTest);
