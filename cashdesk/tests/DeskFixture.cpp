/*
 * Puts Анна at the cashier desk with the recording register on top of the staff fixture, and adds
 * shift and order rows straight into the tables. add_order files each order under the newest
 * shift, so open_shift comes first for orders to belong to an open shift.
 */
#include "DeskFixture.h"

#include "AppContext.h"
#include "sql_util.h"

void DeskDatabaseTest::SetUp()
{
    StaffDatabaseTest::SetUp();
    // Leaves the context untouched when the staff setup skipped or failed.
    if (IsSkipped() || HasFatalFailure())
        return;
    ctx().run().employee_id = 1;
    ctx().run().employee_name = QStringLiteral("Анна");
    ctx().run().interface_code = 2;
    ctx().devices().fiscal = &fiscal;
}

int DeskDatabaseTest::open_shift()
{
    exec("INSERT INTO d_changes (dtopen, employeeid, idautomated_point, idworkplace, closed) VALUES (NOW(), 1, 1, 7, 0)");
    // The newest id is taken as the row just inserted.
    return sql::scalar(db(), QStringLiteral("SELECT max(id) FROM d_changes")).toInt();
}

int DeskDatabaseTest::add_order(int idout, int closed, int printed, int employee_id, double sumfromclient, int payment_id,
                                int object_id, double total)
{
    // With no shift yet, max(id) is NULL and toInt() gives 0.
    const int shift = sql::scalar(db(), QStringLiteral("SELECT max(id) FROM d_changes")).toInt();
    exec("INSERT INTO d_order (idout, changeid, employeeid, closed, printed, sumfromclient, paymentid, objectid, totalsum, "
         "idautomated_point, wpid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 7)",
         {idout, shift, employee_id, closed, printed, sumfromclient, payment_id, object_id, total});
    return sql::scalar(db(), QStringLiteral("SELECT max(id) FROM d_order")).toInt();
}

int DeskDatabaseTest::status() { return base().get_change_status(); }
