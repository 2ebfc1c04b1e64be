/*
 * Fills a freshly loaded schema with a fixed staff: one automated point, four interfaces, and six
 * employees with their workplace and interface links. It then sets the running point and workplace
 * ids. StaffDatabaseTest runs the base setup, loads the schema and seeds it, stopping early when
 * the base setup skipped or failed fatally.
 */
#include "StaffFixture.h"

#include "AppContext.h"
#include "employee_codes.h"
#include "sql_util.h"

#include <gtest/gtest.h>

void seed_staff(AppContext& ctx, const QSqlDatabase& db)
{
    // Failures are nonfatal, so seeding goes on and reports every statement that failed.
    const auto exec = [&db](const QString& statement, const QVariantList& values = {}) {
        QString error;
        EXPECT_TRUE(sql::exec(db, statement, values, &error)) << error.toStdString() << "\n" << statement.toStdString();
    };
    exec("INSERT INTO s_automated_point (id, name, menuid) VALUES (1, 'Кафе у моря', 0)");
    const std::pair<int, const char*> interfaces[] = {{2, "Кассир"}, {3, "Официант"}, {4, "Режим продаж"}, {18, "Склад"}};
    // Interface row ids run from 1 to 4 in array order, while the value column takes the number
    // paired with each name.
    int id = 1;
    for (const auto& [value, name] : interfaces)
        exec("INSERT INTO s_interfaces (id, name, value) VALUES (?, ?, ?)", {id++, QString::fromUtf8(name), value});

    struct Person
    {
        int id;
        const char* name;
        const char* code;
        int isuser, mark_deleted, wpid;
        QList<int> interface_ids;
    };
    // The rows vary isuser, mark_deleted, workplace (7 or 8) and the interface links, which refer
    // to s_interfaces ids 1 and 2.
    const Person people[] = {
        {1, "Анна", "1111", 1, 0, 7, {1, 2}}, {2, "Борис", "2222", 1, 0, 7, {2}}, {3, "Вера", "3333", 0, 0, 7, {2}},
        {4, "Глеб", "4444", 1, 0, 8, {2}},    {5, "Дина", "5555", 1, 0, 7, {}},   {6, "Егор", "6666", 1, 1, 7, {2}},
    };
    // Link ids run on across all employees: the first person gets links 1 and 2, the second gets
    // link 3.
    int link = 1;
    for (const Person& p : people) {
        exec("INSERT INTO s_employee (id, name, password, isuser, mark_deleted) VALUES (?, ?, ?, ?, ?)",
             {p.id, QString::fromUtf8(p.name),
              derive_employee_code(p.code, ctx.installation().code_salt_a, ctx.installation().code_salt_b), p.isuser,
              p.mark_deleted});
        exec("INSERT INTO t_employee_workplace (id, employeeid, wpid) VALUES (?, ?, ?)", {p.id, p.id, p.wpid});
        for (int interface_id : p.interface_ids)
            exec("INSERT INTO t_employee_interface (id, employeeid, rollid) VALUES (?, ?, ?)", {link++, p.id, interface_id});
    }
    // Makes point 1 and workplace 7 current, matching the seeded point and the workplace of most
    // employees.
    ctx.run().idap = 1;
    ctx.run().wpid = 7;
}

void StaffDatabaseTest::SetUp()
{
    DatabaseTest::SetUp();
    // A MariaDB case skipped for lack of a server, or a fatal failure in setup, stops here before
    // the schema is loaded.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(load_schema());
    seed_staff(ctx(), db());
}

void StaffDatabaseTest::exec(const QString& statement, const QVariantList& values)
{
    QString error;
    // A failed ASSERT returns only from this helper; the calling test keeps running unless it
    // checks for fatal failures.
    ASSERT_TRUE(sql::exec(db(), statement, values, &error)) << error.toStdString() << "\n" << statement.toStdString();
}
