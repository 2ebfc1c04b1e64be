/*
 * Exercises the hall map logic without a form: how object states and captions come from order
 * links, game sessions and bookings, and how choosing, opening, placing, removing and freeing
 * objects behave in each mode. It also checks that a redraw leaves no statement open on its
 * connection, and how the booking picker names objects. The fixture places objects 10 and 11 in
 * hall 1 and table 12 in hall 2. shown() fetches one object through show_restaruant_map, so each
 * check sees the map as a redraw would.
 */
#include "ObjectDesignLogic.h"
#include "SessionFixture.h"

#include "sql_util.h"

#include <QPoint>

namespace {

class HallMapTest : public SessionDatabaseTest
{
protected:
    void SetUp() override
    {
        SessionDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("INSERT INTO t_object_design (objectid, name, x, y, object_w, object_h, object_shape, status, locationid) VALUES "
             "(10, 'Бильярд 1', 10, 10, 100, 100, 0, 0, 1), (11, 'Бильярд 2', 130, 10, 100, 100, 0, 0, 1), "
             "(12, 'Стол 1', 10, 10, 0, 0, 40, 0, 2)");
    }
    // Location 0 draws every hall. A missing object records a failure and yields a default
    // map_object, so the test can carry on.
    map_object shown(int object_id, MapMode mode, int location = 0)
    {
        for (const map_object& o : map->show_restaruant_map(location, mode))
            if (o.object_id == object_id)
                return o;
        ADD_FAILURE() << "object " << object_id << " not shown";
        return {};
    }
};

TEST_P(HallMapTest, StatesAndCaptionsComeFromLinksSessionsAndBookings)
{
    const int mine = new_order(12);
    ASSERT_TRUE(map->set_status_to_object(12, mine, 1));
    ASSERT_TRUE(map->set_status_to_object(12, mine, 1)); // linked once only
    // Another employee's order on table 12, numbered 7, is written straight into d_order rather
    // than through new_order; its id is read back as the largest one.
    exec("INSERT INTO d_order (idout, changeid, employeeid, objectid, closed, printed) VALUES (7, ?, 2, 12, 0, 0)", {shift_id});
    const int others = value("SELECT MAX(id) FROM d_order").toInt();
    ASSERT_TRUE(map->set_status_to_object(12, others, 1));
    map_object table = shown(12, MapMode::Of);
    // Two linked orders leave the table busy. Each caption line ends in CRLF, the first holding
    // the table's name.
    EXPECT_EQ(table.state, kBusy);
    EXPECT_EQ(table.caption(), QStringLiteral("Стол 1\r\n(№ 1)\r\n(Борис)\r\n"));

    // A session ending in 4 minutes is finishing in "game", busy elsewhere;
    // one ending in 1 h 3 min is busy. The cash client's order without a note
    // shows its number only.
    const int game_order = new_order();
    ASSERT_TRUE(sessions->start_session(10, game_order, 4, 1));
    ASSERT_TRUE(sessions->start_session(11, new_order(), 63, 1));
    EXPECT_EQ(shown(10, MapMode::Game).state, kFinishing);
    EXPECT_EQ(shown(10, MapMode::Of).state, kBusy);
    EXPECT_EQ(shown(11, MapMode::Game).state, kBusy);
    EXPECT_EQ(shown(10, MapMode::Game).lines, QStringList{QStringLiteral("(СЧЕТ: №8) Ост: 0ч. : 4м.")});

    // A booking covering now.
    ASSERT_TRUE(map->set_status_to_object(12, mine, -1));
    EXPECT_EQ(shown(12, MapMode::Of).state, kFree);
    // The booking runs from 09:30 to 11:00, around the fixture's 10:00.
    exec("INSERT INTO s_journal (dtstart, dtend, objectid, idap) VALUES ('2026-12-14 09:30:00', '2026-12-14 11:00:00', 12, 1)");
    EXPECT_EQ(shown(12, MapMode::Of).state, kBooked);
    EXPECT_EQ(state_caption(kBooked), QStringLiteral("Бронь"));

    // A hall shows its own objects only.
    EXPECT_EQ(map->show_restaruant_map(1, MapMode::Of).size(), 2);
    // halls() lists both halls of the fixture.
    EXPECT_EQ(map->halls().size(), 2);
}

TEST_P(HallMapTest, ChoosingABusyTableAsksAndMovesTheOrdersLink)
{
    const int order = new_order(11);
    ASSERT_TRUE(map->set_status_to_object(11, order, 1));
    const int other = new_order(12);
    ASSERT_TRUE(map->set_status_to_object(12, other, 1));
    ObjectDesignLogic use(ctx(), *map, MapMode::Use, 11, order);

    // Each queued answer names part of the question's text. A no leaves nothing chosen.
    port().answer_yes_no(false, QStringLiteral("Этот стол занят"));
    EXPECT_FALSE(use.choose(shown(12, MapMode::Use)).has_value());
    port().answer_yes_no(true, QStringLiteral("Этот стол занят"));
    const std::optional<TableChoice> chosen = use.choose(shown(12, MapMode::Use));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->id, 12);
    EXPECT_EQ(chosen->service_percent, 10);
    // A yes returns table 12 and removes the order's link from table 11 at once, before any order
    // is saved there.
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_object_design_link WHERE orderid = ?", {order}).toInt(), 0);

    // Saved on its new table, the order is linked there and nowhere else.
    exec("UPDATE d_order SET objectid = 12 WHERE id = ?", {order});
    // Each call returns empty text here. Afterwards the link follows d_order.objectid, and a
    // closed order keeps no link at all.
    EXPECT_TRUE(map->set_table_state(order).isEmpty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_object_design_link WHERE orderid = ? AND objectid = 12", {order}).toInt(), 1);
    exec("UPDATE d_order SET closed = 1 WHERE id = ?", {order});
    EXPECT_TRUE(map->set_table_state(order).isEmpty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_object_design_link WHERE orderid = ?", {order}).toInt(), 0);
}

TEST_P(HallMapTest, TheWaitersHallOpensNewOrOwnOrders)
{
    ObjectDesignLogic hall(ctx(), *map, MapMode::Of);
    QList<QList<int>> opened;
    hall.open_sales = [&](int mode, int order_id, int table_id) {
        opened.append({mode, order_id, table_id});
        return false;
    };
    // A free table opens a new order: mode 0, no order id.
    hall.open_for_waiter(shown(12, MapMode::Of));
    const int first = new_order(12), second = new_order(12);
    map->set_status_to_object(12, first, 1);
    map->set_status_to_object(12, second, 1);
    // With two orders on the table, the waiter picks from a list captioned by number and guests;
    // the queued choice takes the second, which opens in mode 3.
    port().answer_choice(1, 1);
    hall.open_for_waiter(shown(12, MapMode::Of));
    EXPECT_EQ(port().last_list().captions, (QStringList{QStringLiteral("Счет №"), QStringLiteral("Гостей")}));
    EXPECT_EQ(opened, (QList<QList<int>>{{0, 0, 12}, {3, second, 12}}));

    // Switching the running employee makes the orders someone else's, so the call only sets
    // message_line and opens nothing.
    ctx().run().employee_id = 2;
    hall.open_for_waiter(shown(12, MapMode::Of));
    EXPECT_EQ(hall.message_line, QStringLiteral("Счет закреплен за другим сотрудником..."));
    EXPECT_EQ(opened.size(), 2);
}

TEST_P(HallMapTest, TheDesignerPlacesRemovesAndClears)
{
    exec("DELETE FROM t_object_design");
    exec("INSERT INTO s_objects (id, name, locationid, pointid) VALUES (13, 'Б3', 1, 1), (14, 'Б4', 1, 1), (15, 'Б5', 1, 1), "
         "(16, 'Б6', 1, 1), (17, 'Б7', 1, 1)");
    // Seven objects of hall 1, the five inserted among them, land where auto_place(7, 0) would put
    // them, since the design table is empty.
    EXPECT_EQ(map->place_objects(1, true), 7);
    QList<QPoint> places;
    QSqlQuery q(db());
    ASSERT_TRUE(sql::exec(q, QStringLiteral("SELECT x, y FROM t_object_design ORDER BY objectid")));
    while (q.next())
        places.append(QPoint(q.value(0).toInt(), q.value(1).toInt()));
    // The query is finished after reading, so no statement stays open on the shared connection.
    q.finish();
    EXPECT_EQ(places, (QList<QPoint>{{10, 125}, {130, 125}, {250, 125}, {370, 125}, {490, 125}, {10, 245}, {130, 245}}));
    // A second call finds nothing unplaced and returns 0.
    EXPECT_EQ(map->place_objects(1, true), 0); // all placed already

    ObjectDesignLogic designer(ctx(), *map, MapMode::Create);
    const int order = new_order(10);
    map->set_status_to_object(10, order, 1);
    // Removal is refused for a busy table, and for a free one while the shift is open, each with
    // its own message.
    EXPECT_FALSE(designer.remove_from_map(shown(10, MapMode::Create)));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Стол занят и не может быть удален...")));
    EXPECT_FALSE(designer.remove_from_map(shown(11, MapMode::Create)));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Нельзя убрать стол с карты ресторана\n\rпока открыта смена!")));

    // The status caption frees a busy object, shift or not.
    port().answer_yes_no(true, QStringLiteral("Освободить данный стол?"));
    EXPECT_TRUE(designer.free_object(shown(10, MapMode::Create)));
    EXPECT_EQ(shown(10, MapMode::Create).state, kFree);

    // With the shift closed and the question answered, removal succeeds and hall 1 shows six
    // objects. clear_hall then empties it, and location 0 shows none.
    exec("UPDATE d_changes SET closed = 1");
    port().answer_yes_no(true, QStringLiteral("Убрать выделенный стол"));
    EXPECT_TRUE(designer.remove_from_map(shown(11, MapMode::Create)));
    EXPECT_EQ(map->show_restaruant_map(1, MapMode::Create).size(), 6);
    EXPECT_TRUE(designer.clear_hall(1));
    EXPECT_EQ(map->show_restaruant_map(0, MapMode::Create).size(), 0);
}

// The map is redrawn on the main connection while the synchronisation
// thread writes on its own: a redraw leaves no read open, so neither that
// writer nor this connection's next transaction meets an old snapshot.
TEST_P(HallMapTest, ARedrawKeepsNoReadOpenAgainstTheOtherConnectionsWrites)
{
    const int order = new_order(11);
    ASSERT_TRUE(map->set_status_to_object(11, order, 1));
    ASSERT_TRUE(sessions->start_session(10, new_order(), 63, 1));
    exec("INSERT INTO s_journal (dtstart, dtend, objectid, idap) VALUES ('2026-12-14 09:30:00', '2026-12-14 11:00:00', 12, 1)");
    bool ok = false;
    // All three objects are drawn, and ok reports that every read succeeded.
    EXPECT_EQ(map->show_restaruant_map(0, MapMode::Game, &ok).size(), 3);
    EXPECT_TRUE(ok);
    // active_statements lists statements still open on the connection; the redraw must leave none.
    EXPECT_EQ(sql::active_statements(db()), QStringList());

    // A second connection links the order to table 12, and then this connection writes and commits
    // a transaction of its own.
    auto sync = base().ConnectSync();
    ASSERT_TRUE(sync && sync->isOpen());
    QString error;
    EXPECT_TRUE(sql::exec(sync->db(), "INSERT INTO t_object_design_link (orderid, objectid) VALUES (?, 12)", {order}, &error))
        << error.toStdString();
    ASSERT_TRUE(base().start_transaction());
    EXPECT_TRUE(sql::exec(db(), "UPDATE t_object_design SET x = 20 WHERE objectid = 10", {}, &error)) << error.toStdString();
    EXPECT_TRUE(base().commit_transaction()) << port().shown().join('|').toStdString();
    // The commit must log no warning about an unfinished query.
    EXPECT_TRUE(ctx().diag_log().lines().filter(QStringLiteral("Незавершенный запрос")).isEmpty());

    EXPECT_EQ(shown(12, MapMode::Of).state, kBusy) << "the other connection's link is seen";
    EXPECT_EQ(shown(10, MapMode::Of).x, 20);
}

TEST_P(HallMapTest, TheBookingPickerNamesObjectsWithTheirHall)
{
    // Each list row names an object as [hall]-name; the queued choice takes table 12's row.
    port().answer_choice(1, 2);
    const std::optional<TableChoice> chosen = select_object_for_booking(ctx());
    EXPECT_EQ(port().last_list().rows.at(0), QStringList{QStringLiteral("[Бильярдная]-Бильярд 1")});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->id, 12);
    EXPECT_EQ(chosen->name, QStringLiteral("[Зал]-Стол 1"));
    // A choice of 0 returns nothing.
    port().answer_choice(0);
    EXPECT_FALSE(select_object_for_booking(ctx()).has_value());
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(HallMapTest);
