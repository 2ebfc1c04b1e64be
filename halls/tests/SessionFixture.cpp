/*
 * Builds the billiard venue on top of the order fixture. It fixes the clock, inserts the time
 * item, halls, objects, tariffs and their object links, and turns the relay setting on. Only then
 * does it construct the work base, relay switch, sessions and hall map that the tests use.
 */
#include "SessionFixture.h"

#include "sql_util.h"

void SessionDatabaseTest::SetUp()
{
    OrderDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    // The clock is fixed first so everything read later sees Monday 10:00.
    ctx().clock().set_fixed(monday(10, 0));
    exec("INSERT INTO s_items (id, idout, name, parentid, isgroup, price, weight, i_useInMenu, mark_deleted, i_printer, isservice) "
         "VALUES (6, 106, 'Бильярд (мин)', 20, 0, 0, 0, 1, 0, 3, 1)");
    exec("INSERT INTO s_location (id, name, pointid) VALUES (1, 'Бильярдная', 1), (2, 'Зал', 0)");
    exec("INSERT INTO s_objects (id, name, locationid, pointid, servicepercent, pos_port) VALUES "
         "(10, 'Бильярд 1', 1, 1, 0, 2), (11, 'Бильярд 2', 1, 1, 0, -1), (12, 'Стол 1', 2, 1, 10, -1)");
    exec("INSERT INTO s_tarifs (id, name, itemid, interval_default, price_default, dtstart) VALUES "
         "(1, 'Дневной', 6, 60, 100, '2024-01-01 00:00:00'), (2, 'Вечерний', 6, 60, 120, '2024-01-01 00:00:00')");
    exec(QStringLiteral("INSERT INTO t_tarifs (id, tarifid, %1, price, timeStart_tar, timeEnd_tar, mon) "
                        "VALUES (1, 2, 60, 300, '18:00:00', '23:00:00', 1)")
             .arg(mysql() ? QStringLiteral("`interval`") : QStringLiteral("\"interval\"")));
    // Object 10 gets both tariffs, object 11 only the daily one, and object 12 none.
    exec("INSERT INTO t_object_tarif (id, idobject, tarifid) VALUES (1, 10, 1), (2, 10, 2), (3, 11, 1)");
    ctx().workplace().use_posua = 1;
    ctx().settings().write(QStringLiteral("posua_port"), QStringLiteral("COM3"));
    // These are built after the settings above, and sessions takes work and relay_switch, so both
    // must exist before it.
    work = std::make_unique<TDM_WORK_BASE>(ctx());
    relay_switch = std::make_unique<RelaySwitch>(ctx(), &relay);
    sessions = std::make_unique<GameSessions>(ctx(), *work, *relay_switch);
    map = std::make_unique<HallMap>(ctx());
}

int SessionDatabaseTest::new_order(int object_id)
{
    exec("INSERT INTO d_order (idout, changeid, employeeid, objectid, guestcount, closed, printed, totalsum, idautomated_point, wpid) "
         "VALUES ((SELECT n FROM (SELECT IFNULL(MAX(idout), 0) + 1 AS n FROM d_order) x), ?, 1, ?, 2, 0, 0, 0, 1, 7)",
         {shift_id, object_id});
    return sql::scalar(db(), QStringLiteral("SELECT MAX(id) FROM d_order")).toInt();
}

QVariant SessionDatabaseTest::value(const QString& statement, const QVariantList& values)
{
    return sql::scalar(db(), statement, values);
}
