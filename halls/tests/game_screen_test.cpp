/*
 * Tests GameScreenLogic over the billiard fixture. open_sales is replaced by a recorder, so each
 * sales-screen opening is kept as {mode, order, object}, and queued port answers stand in for the
 * user's choices.
 */
#include "GameScreenLogic.h"
#include "SessionFixture.h"

namespace {

class GameScreenTest : public SessionDatabaseTest
{
protected:
    void SetUp() override
    {
        SessionDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        game = std::make_unique<GameScreenLogic>(ctx(), *sessions);
        game->open_sales = [this](int mode, int order_id, int object_id) {
            opened.append({mode, order_id, object_id});
            // Mode 0 creates a new order on the object and returns its id; any other mode returns
            // the order it was given.
            return mode == 0 ? new_order(object_id) : order_id;
        };
    }
    std::unique_ptr<GameScreenLogic> game;
    QList<QList<int>> opened;
};

TEST_P(GameScreenTest, StartingASessionAsksTheActionTheLengthAndTheTariff)
{
    EXPECT_FALSE(game->start(0, false, 0, 0));
    EXPECT_EQ(game->message_line, QStringLiteral("Не выбран объект..."));

    port().answer_choice(1, 0); // "Новый счет"
    // With planning on and 0 hours 0 minutes, start fails before any sales screen opens.
    EXPECT_FALSE(game->start(10, true, 0, 0));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Укажите продолжительность сессии!")));
    EXPECT_TRUE(opened.isEmpty());

    port().answer_choice(1, 0); // "Новый счет"
    port().answer_choice(1, 1); // the second tariff by dtstart: "Вечерний"
    // 1 h 30 from 10:00 gives a stop at 11:30 and powers relay channel 2, which belongs to object
    // 10.
    ASSERT_TRUE(game->start(10, true, 1, 30));
    EXPECT_EQ(port().last_list().captions, (QStringList{QStringLiteral("Тариф"), QStringLiteral("Интервал"), QStringLiteral("Стоимость")}));
    const std::optional<game_session> s = sessions->session_of(10);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->tarif_id, 2);
    EXPECT_EQ(s->dt_stop, monday(11, 30));
    EXPECT_EQ(relay.getPWRStateN(2), 1);
    EXPECT_EQ(opened.size(), 1);

    const session_tab tab = game->tab(10);
    EXPECT_TRUE(tab.planned);
    // Tariff 2 charges 120 per 60 minutes. 90 minutes fall outside the 18:00 window, so 120 × 90 /
    // 60 = 180.00.
    EXPECT_TRUE(tab.lines.contains(QStringLiteral("Общая сумма:180.00")));

    // Closing at the planned time bills 90 minutes and opens the order.
    port().answer_yes_no(true, QStringLiteral("Хотите закрыть сессию сейчас?"));
    ASSERT_TRUE(game->close_planned(10));
    EXPECT_EQ(value("SELECT quantity FROM t_order WHERE itemid = 6").toDouble(), 90);
    // The order is opened in mode 3 with the session's order and object 10.
    EXPECT_EQ(opened.last(), (QList<int>{3, s->order_id, 10}));
    EXPECT_EQ(relay.getPWRStateN(2), 0);
    EXPECT_TRUE(sessions->finished_notices().isEmpty()) << "closed by hand: no time-is-up notice";
}

TEST_P(GameScreenTest, ASessionClosedByHandBringsNoTimeIsUpNotice)
{
    ASSERT_TRUE(sessions->start_session(11, new_order(), std::nullopt, 1));
    ctx().clock().advance_seconds(10 * 60);
    ASSERT_TRUE(game->close_now(11));
    EXPECT_TRUE(sessions->finished_notices().isEmpty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_object_tarif_link_finished").toInt(), 0);
}

TEST_P(GameScreenTest, ASessionAddedToAnOpenOrderAsksForItsNumber)
{
    const int order = new_order();
    port().answer_choice(1, 1); // "Добавить к счету"
    port().answer_choice(1, 0); // the only unprinted order
    port().answer_yes_no(true, QStringLiteral("Вы уверены что хотите добавить стол к счету №1"));
    port().answer_choice(0);    // no tariff chosen: tariff 0
    ASSERT_TRUE(game->start(11, false, 0, 0));
    // The session joins the existing order; planning was off, so it is not planned.
    EXPECT_EQ(sessions->session_of(11)->order_id, order);
    EXPECT_FALSE(sessions->session_of(11)->planned());
    EXPECT_EQ(opened, (QList<QList<int>>{{3, order, 11}}));
}

TEST_P(GameScreenTest, TheSessionOrdersListShowsTheEmployeesUnpaidOrders)
{
    const int first = new_order(), second = new_order();
    exec("UPDATE d_order SET sumfromclient = 50 WHERE id = ?", {second});
    const int paid = new_order();
    exec("UPDATE d_order SET closed = 1 WHERE id = ?", {paid});
    exec("INSERT INTO d_order (idout, changeid, employeeid, closed) VALUES (9, ?, 2, 0)", {shift_id});
    // The first order's session is limited to 5. Six minutes later auto_close_due closes it, which
    // frees object 10 for the second order's session.
    ASSERT_TRUE(sessions->start_session(10, first, 5, 1));
    ctx().clock().advance_seconds(6 * 60);
    ASSERT_EQ(sessions->auto_close_due(), 1);
    ASSERT_TRUE(sessions->start_session(10, second, std::nullopt, 1));

    // Expected: the prepaid second order comes first, and the first order is marked finished. The
    // closed order and employee 2's order are left out.
    const QList<game_order_row> all = sessions->show_games(true, 0, {});
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].idout, QStringLiteral("2"));
    EXPECT_EQ(all[0].status, QStringLiteral("Предоплата"));
    EXPECT_EQ(all[0].object_name, QStringLiteral("Бильярд 1"));
    EXPECT_EQ(all[1].status, QStringLiteral("Открыт"));
    EXPECT_EQ(all[1].finished, 1);
    // Object 11 has no session orders, object 10 keeps only the running session's order, and the
    // search "1" matches one order.
    EXPECT_EQ(sessions->show_games(true, 11, {}).size(), 0);
    EXPECT_EQ(sessions->show_games(true, 10, {}).size(), 1); // the running session's order
    EXPECT_EQ(sessions->show_games(true, 0, QStringLiteral("1")).size(), 1);
}

} // namespace

// The TEST_P cases above run only through this instantiation of the suite.
ZERIMO_ON_BOTH_ENGINES(GameScreenTest);
