/*
 * Drives GameSessions, which starts timed sessions on billable objects and switches their relay
 * outputs. On close it writes one tariff line (item 6) to the order and moves the running link row
 * to the finished table. The fixture supplies the sessions object, an emulated relay, a
 * controllable clock and new orders. Tests advance the clock, call close_game or auto_close_due,
 * and read t_order, d_order and the link tables to see what was billed. Several tests repeat a
 * close, or run it from other workstations on the server engine, where exactly one line must
 * result.
 */
#include "SessionFixture.h"

#include "TDM_BASE.h"
#include "TestContext.h"
#include "money.h"
#include "sql_util.h"

#include <QSqlDatabase>
#include <QThread>
#include <latch>

namespace {

class SessionsTest : public SessionDatabaseTest
{
protected:
    // The one tariff line of an order: quantity, price, sum, sale sum, note.
    struct Line { double quantity = 0, price = 0, sum = 0, sale = 0; QString note; int count = 0; };
    // Counts the order's tariff lines, then fills the other fields from the first row the query
    // returns. With no line, only count is set and the rest stay 0, so count tells no line apart
    // from a zero line.
    Line tariff_line(int order_id)
    {
        Line l;
        l.count = value("SELECT COUNT(*) FROM t_order WHERE orderid = ? AND itemid = 6", {order_id}).toInt();
        QSqlQuery q(db());
        if (sql::exec(q, QStringLiteral("SELECT quantity, price, sum, salesum, note FROM t_order WHERE orderid = ? AND itemid = 6"),
                      {order_id})
            && q.next())
            l = {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble(), q.value(4).toString(), l.count};
        return l;
    }
};

TEST_P(SessionsTest, ClosingNowBillsTheChargeToTheCentAndSwitchesTheRelay)
{
    const int order = new_order();
    // No planned length (nullopt) and tariff 1; starting switches the object's relay output 2 on.
    ASSERT_TRUE(sessions->start_session(10, order, std::nullopt, 1));
    EXPECT_EQ(relay.getPWRStateN(2), 1);
    // 90 minutes and 30 seconds: the partial minute is not billed, so the charge is 90 minutes at
    // tariff 1's 100 an hour = 150.
    ctx().clock().advance_seconds(90 * 60 + 30);
    EXPECT_DOUBLE_EQ(sessions->calc_tariff_sum(10, {}, {}, false).total, 150.0);

    // Passing false with empty times closes at the clock's current time.
    ASSERT_TRUE(sessions->close_game(*sessions->session_of(10), false, {}, {}));
    const Line l = tariff_line(order);
    EXPECT_EQ(l.count, 1);
    EXPECT_DOUBLE_EQ(l.quantity, 90);
    EXPECT_DOUBLE_EQ(l.sale, 150.00); // not 90 x 1.67 = 150.30
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = ?", {order}).toDouble(), 150.00);
    EXPECT_EQ(l.note, QStringLiteral("01ч. 30м.\r\n14.12 10:0 - 14.12 11:30\r\nБильярд 1"));
    // Closing moves the link row out of the running table into the finished one for this order and
    // object.
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_object_tarif_link").toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_object_tarif_link_finished WHERE orderid = ? AND objectid = 10", {order}).toInt(), 1);
    EXPECT_EQ(relay.getPWRStateN(2), 0);
    EXPECT_EQ(relay.opened_port, 3);
}

TEST_P(SessionsTest, TheEveningWindowIsBilledByTheEnginesBoundRule)
{
    const int order = new_order();
    ASSERT_TRUE(sessions->start_session(10, order, std::nullopt, 2));
    // With true, the given times are used: the third argument is the end (18:30) and the fourth
    // the start (17:30), the same order the workstation test below uses.
    ASSERT_TRUE(sessions->close_game(*sessions->session_of(10), true, monday(18, 30), monday(17, 30)));
    // MariaDB: 29 x 2.00 + 31 x 5.00; SQLite: 30 x 2.00 + 30 x 5.00.
    EXPECT_DOUBLE_EQ(tariff_line(order).sale, mysql() ? 213.0 : 210.0);
    // However the engines split the window, the quantity is the full 60 minutes.
    EXPECT_DOUBLE_EQ(tariff_line(order).quantity, 60);
}

TEST_P(SessionsTest, AZeroMinuteCloseStillAddsAZeroLine)
{
    const int order = new_order();
    ASSERT_TRUE(sessions->start_session(10, order, std::nullopt, 1));
    // Closing right after starting gives a zero-minute session, and the line is still written.
    ASSERT_TRUE(sessions->close_game(*sessions->session_of(10), false, {}, {}));
    const Line l = tariff_line(order);
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.quantity, 0);
    EXPECT_EQ(l.price, 0);
    EXPECT_EQ(l.sale, 0);
}

TEST_P(SessionsTest, APlannedHourNoticedFiveMinutesLateBillsTheHourOnce)
{
    const int order = new_order();
    // Planned for 60 minutes; at 30 minutes nothing is due yet.
    ASSERT_TRUE(sessions->start_session(10, order, 60, 1));
    ctx().clock().advance_seconds(30 * 60);
    EXPECT_EQ(sessions->auto_close_due(), 0);
    // At 65 minutes the close bills the planned 60, not the 65 that passed, and warns that the
    // actual time ran over.
    ctx().clock().advance_seconds(35 * 60);
    EXPECT_EQ(sessions->auto_close_due(), 1);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Фактически прошедшее время больше заданного!")));
    // The session is gone, so a later round closes nothing more.
    EXPECT_EQ(sessions->auto_close_due(), 0);
    const Line l = tariff_line(order);
    EXPECT_EQ(l.count, 1);
    EXPECT_DOUBLE_EQ(l.quantity, 60);
    EXPECT_DOUBLE_EQ(l.sale, 100.0);
}

TEST_P(SessionsTest, APlannedSessionClosesWithinSecondsOfItsEnd)
{
    const int order = new_order();
    // Starting 58 seconds past the hour puts the planned 5-minute end at 10:05:58, in the middle
    // of a minute.
    ctx().clock().advance_seconds(58); // planned end 10:05:58
    ASSERT_TRUE(sessions->start_session(10, order, 5, 1));
    // next_auto_close_ms returns the normal 30000 ms period when the end is further off than that.
    EXPECT_EQ(sessions->next_auto_close_ms(30000), 30000) << "the end is minutes away";
    ctx().clock().advance_seconds(5 * 60 - 10);
    // 290 s later the end is 10 s away, so the delay is 10000 ms plus 500 ms = 10500, which lands
    // just after the end.
    EXPECT_EQ(sessions->next_auto_close_ms(30000), 10500) << "the next round comes just after the end";
    EXPECT_EQ(sessions->auto_close_due(), 0);
    ctx().clock().advance_seconds(11);
    EXPECT_EQ(sessions->auto_close_due(), 1) << "a second past the end, not a whole minute";
    EXPECT_DOUBLE_EQ(tariff_line(order).quantity, 5);
    // With no planned session left, the delay falls back to the full period.
    EXPECT_EQ(sessions->next_auto_close_ms(30000), 30000);
}

TEST_P(SessionsTest, TwoSessionsOfOneOrderStayTwoLinesWithTheirObjects)
{
    const int order = new_order();
    // Objects 10 and 11 share one order; each close writes its own line, and its note names its
    // object.
    ASSERT_TRUE(sessions->start_session(10, order, 5, 1));
    ASSERT_TRUE(sessions->start_session(11, order, 5, 1));
    ctx().clock().advance_seconds(6 * 60);
    ASSERT_EQ(sessions->auto_close_due(), 2);
    QStringList notes;
    QSqlQuery q(db());
    ASSERT_TRUE(sql::exec(q, QStringLiteral("SELECT note FROM t_order WHERE orderid = ? AND itemid = 6 ORDER BY id"), {order}));
    while (q.next())
        notes << q.value(0).toString();
    // Notes end at the planned 10:5, not at the 10:06 when the close ran, and minutes are printed
    // without padding.
    EXPECT_EQ(notes, (QStringList{QStringLiteral("00ч. 05м.\r\n14.12 10:0 - 14.12 10:5\r\nБильярд 1"),
                                  QStringLiteral("00ч. 05м.\r\n14.12 10:0 - 14.12 10:5\r\nБильярд 2")}));
}

TEST_P(SessionsTest, ASessionClosedElsewhereIsNotBilledAgain)
{
    const int order = new_order();
    ASSERT_TRUE(sessions->start_session(10, order, std::nullopt, 1));
    // A copy of the session as it stood before closing, the way another screen would hold it.
    const game_session seen = *sessions->session_of(10);
    ctx().clock().advance_seconds(600);
    ASSERT_TRUE(sessions->close_game(seen, false, {}, {}));
    // The same session as a second screen or a late timer round still holds it.
    EXPECT_FALSE(sessions->close_game(seen, false, {}, {}));
    EXPECT_EQ(tariff_line(order).count, 1);
    // Ten minutes at 100 an hour is 1000/60 = 16.666..., stored rounded half-even to 16.67.
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = ?", {order}).toDouble(), round_half_even(1000.0 / 60, 2));
}

TEST_P(SessionsTest, AFailedLineLeavesTheSessionRunning)
{
    const int order = new_order();
    ASSERT_TRUE(sessions->start_session(10, order, std::nullopt, 1));
    ctx().clock().advance_seconds(600);
    // Dropping the finished table makes the move of the link row fail during the close.
    exec("DROP TABLE t_order_object_tarif_link_finished");
    EXPECT_FALSE(sessions->close_game(*sessions->session_of(10), false, {}, {}));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Ошибка закрытия по тарифу... ")));
    // The failed close leaves no tariff line and keeps the session running, so the line insert
    // does not outlive the failure.
    EXPECT_TRUE(sessions->session_of(10).has_value());
    EXPECT_EQ(tariff_line(order).count, 0);
}

TEST_P(SessionsTest, StartingIsRefusedTwiceAndWithoutADuration)
{
    // A planned session with zero length is refused, an unplanned one needs no length, and (true,
    // 0, 5) passes.
    EXPECT_EQ(GameSessions::check_duration(true, 0, 0), QStringLiteral("Укажите продолжительность сессии!"));
    EXPECT_TRUE(GameSessions::check_duration(false, 0, 0).isEmpty());
    EXPECT_TRUE(GameSessions::check_duration(true, 0, 5).isEmpty());
    const int order = new_order();
    ASSERT_TRUE(sessions->start_session(10, order, 30, 1));
    // A second start on object 10, even for another order, is refused and leaves the single link
    // row.
    EXPECT_FALSE(sessions->start_session(10, new_order(), std::nullopt, 1));
    EXPECT_TRUE(port().was_shown(QStringLiteral("сессия уже была начата на данном столе")));
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_object_tarif_link").toInt(), 1);

    // extend adds 45 minutes to the planned end: 10:00 + 30 + 45 = 11:15.
    ASSERT_TRUE(sessions->extend(10, order, 45));
    EXPECT_EQ(sessions->session_of(10)->dt_stop, monday(11, 15));
}

TEST_P(SessionsTest, RelayFailuresNeverStopTheBilling)
{
    // The emulated relay fails to open; the start still succeeds after showing a warning, and the
    // close still bills.
    relay.fail_open = true;
    const int order = new_order();
    ASSERT_TRUE(sessions->start_session(10, order, std::nullopt, 1));
    EXPECT_TRUE(port().was_shown(QStringLiteral("проблемы с модулем posua... ")));
    ctx().clock().advance_seconds(120);
    ASSERT_TRUE(sessions->close_game(*sessions->session_of(10), false, {}, {}));
    EXPECT_EQ(tariff_line(order).count, 1);
}

TEST_P(SessionsTest, TheWatchdogSwitchesRunningSessionsBackOn)
{
    ASSERT_TRUE(sessions->start_session(10, new_order(), std::nullopt, 1));
    // Simulates lost power: output 2 reads off although the session is still running.
    relay.power_cut();
    EXPECT_EQ(relay.getPWRStateN(2), 0);
    sessions->all_sessions();
    // Given the running sessions, the check switches each one's output back on.
    relay_switch->check_posua_on_connect(sessions->all_sessions());
    EXPECT_EQ(relay.getPWRStateN(2), 1);
}

TEST_P(SessionsTest, TheTimeIsUpNoticeLastsUntilThePreBill)
{
    const int order = new_order();
    // The order note shows up in the notice text.
    exec("UPDATE d_order SET note = 'VIP' WHERE id = ?", {order});
    ASSERT_TRUE(sessions->start_session(10, order, 5, 1));
    ctx().clock().advance_seconds(6 * 60);
    ASSERT_EQ(sessions->auto_close_due(), 1);
    // After the auto close, the finished link row yields one notice with the order number, note,
    // object and client.
    const QList<finished_notice> notices = sessions->finished_notices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].text(), QStringLiteral("Время вышло!\r\nСчет № 1\r\n Прим: VIP\r\n Объект: Бильярд 1\r\n Клиент: НЕ ВЫБРАНО"));
    // Once the order is printed, the notice is no longer listed, though its finished row stays
    // until delete_session_end_flag removes it.
    exec("UPDATE d_order SET printed = 1 WHERE id = ?", {order});
    EXPECT_TRUE(sessions->finished_notices().isEmpty());
    EXPECT_TRUE(sessions->delete_session_end_flag(order, 10));
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_object_tarif_link_finished").toInt(), 0);
}

// Two workstations on one server close the same planned session at once
// (their automatic close runs on each): the order gets one line.
TEST_P(SessionsTest, AnOrderGonePaidOrPrintedIsNeverBilledAndItsSessionEnds)
{
    // Each case takes the order out of billing in one way: closed (paid), printed or deleted.
    struct Case { const char* name; const char* change; const char* logged; };
    const Case cases[] = {
        {"paid", "UPDATE d_order SET closed = 1 WHERE id = ?", "оплачен"},
        {"printed", "UPDATE d_order SET printed = 1 WHERE id = ?", "распечатан"},
        {"gone", "DELETE FROM d_order WHERE id = ?", "счета нет"},
    };
    for (const Case& c : cases) {
        // Labels failures with the case name, since all three cases run in one test.
        SCOPED_TRACE(c.name);
        const int order = new_order();
        ASSERT_TRUE(sessions->start_session(10, order, 30, 1));
        exec(c.change, {order});
        const QVariant total_before = value("SELECT totalsum FROM d_order WHERE id = ?", {order});
        ctx().clock().advance_seconds(31 * 60);
        // Past the planned 30 minutes the session is due, yet nothing is billed for it.
        EXPECT_EQ(sessions->auto_close_due(), 0);
        EXPECT_FALSE(sessions->session_of(10).has_value()) << "the session ends, or it would be retried every round";
        EXPECT_EQ(tariff_line(order).count, 0);
        EXPECT_EQ(value("SELECT totalsum FROM d_order WHERE id = ?", {order}), total_before);
        EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_object_tarif_link_finished WHERE orderid = ?", {order}).toInt(), 0);
        // The diagnostic log records that the session closed without a tariff line, along with the
        // case's reason.
        EXPECT_FALSE(ctx().diag_log().lines().filter(QStringLiteral("закрыта без строки тарифа")).filter(
                         QString::fromUtf8(c.logged)).isEmpty());
        // A later round finds nothing, because the session was ended rather than left to retry.
        EXPECT_EQ(sessions->auto_close_due(), 0);
    }
}

TEST_P(SessionsTest, TwoTillsStartingOneObjectStartItOnce)
{
    if (!mysql())
        GTEST_SKIP() << "tills share a database on the server engine";
    // The other till's start is under way: its row is written, not committed yet.
    TestContext other;
    WorkstationSettings& s = other.ctx().settings();
    s.write(QStringLiteral("base_type"), QStringLiteral("mysql"));
    s.write(QStringLiteral("base_user_name"), MariaDbServer::user());
    s.write(QStringLiteral("base_user_pass"), MariaDbServer::password());
    s.write(QStringLiteral("base_name"), mysql_database);
    s.write(QStringLiteral("server"), MariaDbServer::socket());
    TDM_BASE& b = other.ctx().base();
    const TDM_BASE::ConnectionParams p = b.stored_params();
    ASSERT_TRUE(b.connectToDB(p.base_type, p.user_name, p.port, p.server, p.db_name, p.password)) << other.port().shown().join("; ").toStdString();
    // The other till's row for object 10 is inserted inside an open transaction and held
    // uncommitted while this till starts.
    ASSERT_TRUE(b.start_transaction());
    ASSERT_TRUE(sql::exec(b.dbConnect(), QStringLiteral("INSERT INTO t_order_object_tarif_link (object_id, order_id, dt, tarifid) "
                                                       "VALUES (10, 999, '2026-12-14 10:00:00', 1)")));
    // Bounds this connection's lock wait to 1 second, so the start against the held row fails
    // quickly instead of waiting for the server default.
    exec("SET SESSION innodb_lock_wait_timeout = 1");
    EXPECT_FALSE(sessions->start_session(10, new_order(), 30, 1));
    ASSERT_TRUE(b.commit_transaction());
    // After the other till commits, object 10 has exactly one link row: the other till's, for
    // order 999.
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_object_tarif_link WHERE object_id = 10").toInt(), 1);
}

TEST_P(SessionsTest, TwoWorkstationsClosingOneSessionBillItOnce)
{
    if (!mysql())
        GTEST_SKIP() << "workstations share a database on the server engine";
    const int order = new_order();
    // Object 11 is planned for 60 minutes, so a close at its planned end bills 100.
    ASSERT_TRUE(sessions->start_session(11, order, 60, 1));
    const game_session session = *sessions->session_of(11);
    constexpr int kWorkstations = 2;
    constexpr int kRounds = 3; // each retries, as the 30-second timer would
    std::latch ready(kWorkstations);
    QAtomicInt billed = 0;
    QStringList failures;
    QMutex failures_lock;
    // Each workstation builds a full stack of its own (context, connections, work base, emulated
    // relay and GameSessions), sharing only the database and the session copy.
    const auto workstation = [&] {
        TestContext station;
        WorkstationSettings& s = station.ctx().settings();
        s.write(QStringLiteral("base_type"), QStringLiteral("mysql"));
        s.write(QStringLiteral("base_user_name"), MariaDbServer::user());
        s.write(QStringLiteral("base_user_pass"), MariaDbServer::password());
        s.write(QStringLiteral("base_name"), mysql_database);
        s.write(QStringLiteral("server"), MariaDbServer::socket());
        TDM_BASE& b = station.ctx().base();
        const TDM_BASE::ConnectionParams p = b.stored_params();
        if (!b.connectToDB(p.base_type, p.user_name, p.port, p.server, p.db_name, p.password) || !b.connectToLogsDb()) {
            QMutexLocker lock(&failures_lock);
            failures << station.port().shown();
            // Counting down on failure still lets the other thread pass arrive_and_wait.
            ready.count_down();
            return;
        }
        station.ctx().run().idap = 1;
        station.ctx().run().wpid = 7;
        station.ctx().run().employee_id = 1;
        TDM_WORK_BASE work_base(station.ctx());
        EmulatedRelay own_relay;
        RelaySwitch relay_link(station.ctx(), &own_relay);
        GameSessions games(station.ctx(), work_base, relay_link);
        // Both threads start closing together so that their closes overlap.
        ready.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i)
            if (games.close_game(session, true, session.dt_stop, session.dt))
                billed.fetchAndAddRelaxed(1);
    };
    QThread* a = QThread::create(workstation);
    QThread* b = QThread::create(workstation);
    a->start();
    b->start();
    a->wait();
    b->wait();
    delete a;
    delete b;
    ASSERT_TRUE(failures.isEmpty()) << failures.join("; ").toStdString();
    // Six attempts in all and one success: one line, a total of 100 and one finished row.
    EXPECT_EQ(billed.loadRelaxed(), 1);
    EXPECT_EQ(tariff_line(order).count, 1);
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = ?", {order}).toDouble(), 100.0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_object_tarif_link_finished").toInt(), 1);
}

} // namespace

// Instantiates the tests for each engine; the two server-only tests skip themselves when mysql()
// is false.
ZERIMO_ON_BOTH_ENGINES(SessionsTest);
