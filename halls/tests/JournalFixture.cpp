/*
 * Adds salon data to the billiard fixture: three interfaces, five masters who differ in workplace,
 * deleted mark and system-user flag, four clients (one of them a group) and the working hours.
 * book and count then write and read s_journal directly.
 */
#include "JournalFixture.h"

#include "sql_util.h"

void JournalDatabaseTest::SetUp()
{
    SessionDatabaseTest::SetUp();
    // Stops when the base setup was skipped or failed, so no inserts run without a database.
    if (IsSkipped() || HasFatalFailure())
        return;
    exec("INSERT INTO s_interfaces (id, name, value) VALUES (5, 'Салон', 6), (6, 'Регистрация чеков', 7), (7, 'Мастер', 8)");
    struct Master
    {
        int id;
        const char* name;
        int isuser, deleted, wpid, interface_id;
    };
    const Master masters[] = {{11, "Зоя", 1, 0, 7, 6},   {12, "Жанна", 1, 0, 7, 7}, {13, "Ирина", 1, 0, 8, 6},
                              {14, "Карина", 1, 1, 7, 6}, {15, "Лидия", 0, 0, 7, 6}};
    for (const Master& m : masters) {
        exec("INSERT INTO s_employee (id, name, password, isuser, mark_deleted) VALUES (?, ?, '', ?, ?)",
             {m.id, QString::fromUtf8(m.name), m.isuser, m.deleted});
        exec("INSERT INTO t_employee_workplace (id, employeeid, wpid) VALUES (?, ?, ?)", {m.id, m.id, m.wpid});
        // Each master gets one workplace row keyed by the master's id and one interface row with
        // id 100 + id; for example, master 13 gets rows 13 and 113.
        exec("INSERT INTO t_employee_interface (id, employeeid, rollid) VALUES (?, ?, ?)", {100 + m.id, m.id, m.interface_id});
    }
    exec("INSERT INTO s_clients (id, name, phone, isgroup, mark_deleted) VALUES "
         "(21, 'Иванова Мария', '+7 900 111-22-33', 0, 0), (22, 'иванов Пётр', '', 0, 0), (23, 'Petrov Ivan', '', 0, 0), "
         "(24, 'Иванцов Группа', '', 1, 0)");
    ctx().workplace().jTimeStart = QDateTime(QDate(2024, 1, 1), QTime(9, 0));
    ctx().workplace().jTimeEnd = QDateTime(QDate(2024, 1, 1), QTime(23, 0));
}

int JournalDatabaseTest::book(const QString& start, const QString& end, int employee, int object, int client, const QString& note)
{
    exec("INSERT INTO s_journal (dtstart, dtend, dt_j, employeeid, objectid, clientid, note, color, idap) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, 'clGray', 1)",
         {start, end, start.left(10) + QStringLiteral(" 00:00:00"), employee, object, client, note});
    // The new id is taken as the largest one in s_journal, which holds while bookings are added
    // one at a time.
    return sql::scalar(db(), QStringLiteral("SELECT MAX(id) FROM s_journal")).toInt();
}

int JournalDatabaseTest::count(const QString& where)
{
    // where is appended to the statement exactly as written; the default "1 = 1" counts every
    // booking.
    return sql::scalar(db(), QStringLiteral("SELECT COUNT(*) FROM s_journal WHERE ") + where).toInt();
}
