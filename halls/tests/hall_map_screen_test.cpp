/*
 * Drives the hall map form through real mouse clicks on its object buttons and named buttons, in
 * the waiter, game, table-choice and designer modes. The sales screen is never opened: each test
 * swaps the logic's open_sales for a lambda that records what would open, or what it sees at that
 * moment. Answers to questions are queued on port() before the click that asks them. SetUp places
 * hall 1's objects on the map before every test, and each test saves a screenshot named after the
 * engine it runs on.
 */
#include "ObjectButton.h"
#include "Screenshots.h"
#include "SessionFixture.h"
#include "TFM_OBJECT_DESIGN.h"

#include "sql_util.h"

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Fixture that adds two objects to hall 1 and places them, then puts a hall-2 table on the map by
// hand.
class HallMapScreenTest : public SessionDatabaseTest
{
protected:
    void SetUp() override
    {
        SessionDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // With the workplace bound to hall 1, the waiter's map shows four buttons, so the hall-2
        // table inserted below stays off it.
        ctx().workplace().use_location = 1;
        exec("INSERT INTO s_objects (id, name, locationid, pointid) VALUES (13, 'Бильярд 3', 1, 1), (14, 'Бильярд 4', 1, 1)");
        // place_objects puts hall 1's unplaced objects on the map and returns how many it placed;
        // four are expected, with the two inserted above among them.
        ASSERT_EQ(map->place_objects(1, true), 4);
        exec("INSERT INTO t_object_design (objectid, name, x, y, object_w, object_h, object_shape, status, locationid) "
             "VALUES (12, 'Стол 1', 30, 30, 140, 140, 60, 0, 2)");
    }

    // Taps the middle (or the state caption) of an object's button.
    void tap(TFM_OBJECT_DESIGN& form, int object_id, bool status = false)
    {
        for (QGraphicsItem* item : form.view()->scene()->items()) {
            auto* button = dynamic_cast<ObjectButton*>(item);
            if (!button || button->object().object_id != object_id)
                continue;
            const QRectF r = button->sceneBoundingRect();
            // The state caption sits along the button's lower edge, so a status tap lands 6 scene
            // units above the bottom at the centre's x.
            const QPointF at = status ? QPointF(r.center().x(), r.bottom() - 6) : r.center();
            // mouseClick takes viewport coordinates, so the scene point is mapped through the
            // view, which applies its zoom and scroll.
            QTest::mouseClick(form.view()->viewport(), Qt::LeftButton, {}, form.view()->mapFromScene(at));
            return;
        }
        // A missing button is a non-fatal failure, so the test still reaches its later checks.
        ADD_FAILURE() << "no button for object " << object_id;
    }

    int shown_buttons(TFM_OBJECT_DESIGN& form)
    {
        int n = 0;
        for (QGraphicsItem* item : form.view()->scene()->items())
            n += dynamic_cast<ObjectButton*>(item) != nullptr;
        return n;
    }
};

TEST_P(HallMapScreenTest, TheWaitersHallShowsStatesAndOpensOrders)
{
    // Table 10 gets an order linked with status 1, table 11 a timed session, and table 13 a
    // booking from 09:00 to 12:00 that covers the fixture's 10:00.
    const int order = new_order(10);
    map->set_status_to_object(10, order, 1);
    ASSERT_TRUE(sessions->start_session(11, new_order(), 30, 1));
    exec("INSERT INTO s_journal (dtstart, dtend, objectid, idap) VALUES ('2026-12-14 09:00:00', '2026-12-14 12:00:00', 13, 1)");
    ObjectDesignLogic logic(ctx(), *map, MapMode::Of);
    QList<QList<int>> opened;
    // Records each request to open the sales screen as (mode, order id, table id) instead of
    // opening it.
    logic.open_sales = [&](int mode, int id, int table) {
        opened.append({mode, id, table});
        return false;
    };
    TFM_OBJECT_DESIGN form(ctx(), *map, logic, nullptr, sessions.get());
    form.resize(1280, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(shown_buttons(form), 4);
    save_screenshot(&form, QStringLiteral("hall_map_of_%1").arg(mysql() ? "mariadb" : "sqlite"));
    tap(form, 14);
    tap(form, 10);
    // The free table 14 asks for a new order (mode 0, no order id); the busy table 10 asks for its
    // own order in mode 3.
    EXPECT_EQ(opened, (QList<QList<int>>{{0, 0, 14}, {3, order, 10}}));
}

TEST_P(HallMapScreenTest, TheWaitersListAndClockFollowWhatHappens)
{
    ObjectDesignLogic logic(ctx(), *map, MapMode::Of);
    // The lambda writes an order on the tapped table as the sales screen would, so the list must
    // reread the database once the call returns.
    logic.open_sales = [&](int, int, int table) {
        new_order(table); // the sales screen saved a new order on the table
        return false;
    };
    TFM_OBJECT_DESIGN form(ctx(), *map, logic, nullptr, sessions.get());
    form.resize(1024, 768);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* list = form.findChild<QTableWidget*>(QStringLiteral("grid_games"));
    auto* clock = form.findChild<QLabel*>(QStringLiteral("lbl_clock"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(list->rowCount(), 0);
    // The label shows the fixture's fixed time. After the clock moves two minutes, the change only
    // reaches the label through its own refresh, so the loop polls every 100 ms for up to three
    // seconds.
    EXPECT_EQ(clock->text(), QStringLiteral("14.12.2026 10:00"));
    tap(form, 14);
    EXPECT_EQ(list->rowCount(), 1) << "the saved order shows without switching the hall";
    save_screenshot(&form, QStringLiteral("hall_map_of_saved_order_%1").arg(mysql() ? "mariadb" : "sqlite"));
    ctx().clock().advance_seconds(2 * 60);
    for (int waited = 0; waited < 3000 && clock->text() != QStringLiteral("14.12.2026 10:02"); waited += 100)
        QTest::qWait(100);
    EXPECT_EQ(clock->text(), QStringLiteral("14.12.2026 10:02")) << "within seconds of the minute";
}

TEST_P(HallMapScreenTest, TheWaitersOrdersListFindsAnOrderByItsNumber)
{
    const int first = new_order(10);
    map->set_status_to_object(10, first, 1);
    const int second = new_order(14);
    map->set_status_to_object(14, second, 1);
    // idout is the order number a waiter types, unlike the row id the links use.
    const QString second_number = value("SELECT idout FROM d_order WHERE id = ?", {second}).toString();
    ObjectDesignLogic logic(ctx(), *map, MapMode::Of);
    QList<QList<int>> opened;
    logic.open_sales = [&](int mode, int id, int table) {
        opened.append({mode, id, table});
        return false;
    };
    TFM_OBJECT_DESIGN form(ctx(), *map, logic, nullptr, sessions.get());
    form.resize(1280, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* list = form.findChild<QTableWidget*>(QStringLiteral("grid_games"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rowCount(), 2);

    // A number nobody has: the list stays whole.
    port().answer_input(QStringLiteral("999"));
    // The typed number is queued before the click, because the click asks for it straight away.
    form.findChild<QPushButton*>(QStringLiteral("btn_find_order"))->click();
    EXPECT_TRUE(port().was_shown(QStringLiteral("Счёт не найден...")));
    EXPECT_EQ(list->rowCount(), 2);

    // The second order's number: the list narrows to it and it opens on its table after the question.
    port().answer_input(second_number);
    // The yes answer is tied to the question's text, so the order opens only after that question,
    // in mode 3 on its own table 14.
    port().answer_yes_no(true, QStringLiteral("Выполнить открытие счёта?"));
    form.findChild<QPushButton*>(QStringLiteral("btn_find_order"))->click();
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_EQ(opened, (QList<QList<int>>{{3, second, 14}}));

    // btn_all_orders drops the number filter, and both orders show again.
    form.findChild<QPushButton*>(QStringLiteral("btn_all_orders"))->click();
    EXPECT_EQ(list->rowCount(), 2);
}

TEST_P(HallMapScreenTest, TheGameMapShowsSessionsAndTheirTab)
{
    // Table 10 runs a 4-minute session and table 11 an open-ended one with no length; twenty
    // minutes later table 11's tab shows 20 minutes and its sum.
    ASSERT_TRUE(sessions->start_session(10, new_order(), 4, 1));
    ASSERT_TRUE(sessions->start_session(11, new_order(), std::nullopt, 2));
    ctx().clock().advance_seconds(20 * 60);
    GameScreenLogic game(ctx(), *sessions);
    ObjectDesignLogic logic(ctx(), *map, MapMode::Game);
    TFM_OBJECT_DESIGN form(ctx(), *map, logic, &game, sessions.get());
    form.resize(1280, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // In game mode, tapping an object selects it and fills lbl_session with that session's tab.
    tap(form, 11);
    EXPECT_EQ(form.selected_object(), 11);
    auto* tab = form.findChild<QLabel*>(QStringLiteral("lbl_session"));
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->text().contains(QStringLiteral("Продолжительность сессии: 0 час(а) 20 минут"))) << tab->text().toStdString();
    EXPECT_TRUE(tab->text().contains(QStringLiteral("Сумма: 40.00"))) << tab->text().toStdString();
    save_screenshot(&form, QStringLiteral("hall_map_game_%1").arg(mysql() ? "mariadb" : "sqlite"));

    // "Закрыть сессию" on the open-ended one bills it and frees the table.
    form.findChild<QPushButton*>(QStringLiteral("btn_close_session"))->click();
    // Closing bills the open-ended session as one order line and drops table 11's session.
    EXPECT_FALSE(sessions->session_of(11).has_value());
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE itemid = 6").toInt(), 1);
}

TEST_P(HallMapScreenTest, EveryDoorToTheSalesScreenHoldsTheTimersBack)
{
    const int order = new_order();
    ASSERT_TRUE(sessions->start_session(10, order, 30, 1));
    GameScreenLogic game(ctx(), *sessions);
    QStringList opened_while_clear;
    QString door;
    // The flag must already be set whenever the sales screen is requested, so any door that calls
    // open_sales while sales_open is false is recorded by name.
    game.open_sales = [&](int, int, int) {
        if (!game.sales_open)
            opened_while_clear.append(door);
        return 0;
    };
    ObjectDesignLogic logic(ctx(), *map, MapMode::Game);
    TFM_OBJECT_DESIGN form(ctx(), *map, logic, &game, sessions.get());
    form.resize(1024, 768);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    tap(form, 10);
    save_screenshot(&form, QStringLiteral("hall_map_game_1024_%1").arg(mysql() ? "mariadb" : "sqlite"));
    // The three doors are clicked in turn, with table 10 selected.
    for (const char* name : {"btn_view_order", "btn_open_game_order", "btn_new_order"}) {
        door = QString::fromLatin1(name);
        // The first order row is selected whenever the list has one, so a door that acts on an
        // order finds one chosen.
        if (auto* list = form.findChild<QTableWidget*>(QStringLiteral("grid_games")); list && list->rowCount() > 0)
            list->selectRow(0);
        auto* button = form.findChild<QPushButton*>(door);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    EXPECT_TRUE(opened_while_clear.isEmpty()) << opened_while_clear.join(' ').toStdString();
    EXPECT_FALSE(game.sales_open) << "the flag goes when the screen closes";
}

TEST_P(HallMapScreenTest, ABusyTableChosenForAnOrderAsksAndMovesTheLink)
{
    // Use mode picks a table for the order on table 13. Table 14 is busy with another order, so
    // tapping it asks the queued question.
    const int order = new_order(13);
    map->set_status_to_object(13, order, 1);
    map->set_status_to_object(14, new_order(14), 1);
    ObjectDesignLogic logic(ctx(), *map, MapMode::Use, 13, order);
    TFM_OBJECT_DESIGN form(ctx(), *map, logic, nullptr, nullptr);
    form.resize(1024, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    port().answer_yes_no(true, QStringLiteral("Этот стол занят, хотите добавить еще один счет к этому столу?"));
    tap(form, 14);
    ASSERT_TRUE(form.chosen().has_value());
    EXPECT_EQ(form.chosen()->id, 14);
    // Choosing the busy table moves the order's link away at once, leaving no link row for it.
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_object_design_link WHERE orderid = ?", {order}).toInt(), 0);
}

TEST_P(HallMapScreenTest, TheDesignerMovesAndAlignsObjects)
{
    // The shift is closed first; in the logic tests, removing an object is refused while a shift
    // is open.
    exec("UPDATE d_changes SET closed = 1");
    ObjectDesignLogic logic(ctx(), *map, MapMode::Create);
    TFM_OBJECT_DESIGN form(ctx(), *map, logic, nullptr, nullptr);
    form.resize(1280, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.findChild<QPushButton*>(QStringLiteral("btn_design_mode"))->click();
    EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("btn_design_mode"))->text(), QStringLiteral("Режим дизайнера:ВЫКЛ."));
    save_screenshot(&form, QStringLiteral("hall_designer_%1").arg(mysql() ? "mariadb" : "sqlite"));
    form.findChild<QPushButton*>(QStringLiteral("btn_align"))->click();
    // x 10, 130, 250, 370, 490 at y 125 align to 10, 120, 230, 340, 450 at 120.
    EXPECT_EQ(value("SELECT x FROM t_object_design WHERE objectid = 13").toInt(), 230);
    EXPECT_EQ(value("SELECT y FROM t_object_design WHERE objectid = 13").toInt(), 120);
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(HallMapScreenTest);
