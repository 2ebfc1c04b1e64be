/*
 * Tests the local-database side of TDM_SYNC on both database engines. It covers insertToBase
 * writing a downloaded table, ExecBaseScript recording structure versions, the delete_orders and
 * delete_do clean-up, and apply_start_up_extras. insertToBase takes semicolon-separated lines: the
 * first names the columns, the rest are rows, and the last column carries the marker. The fixture
 * builds a TDM_HTTP and a TDM_SYNC bound to it for each test. Results are checked through scalar
 * queries, base()'s option store and the count of INSERT lines in the diagnostic log.
 */
#include "StaffFixture.h"
#include "StartUpExtras.h"
#include "TDM_HTTP.h"
#include "TDM_SYNC.h"
#include "TSwapFile.h"
#include "sql_util.h"

#include <QSqlQuery>

// The parts of a synchronisation that work on the local database alone:
// writing a downloaded table, executing structure statements, cleaning up
// old orders.
class SyncDatabase : public StaffDatabaseTest
{
protected:
    // The transport is built first and the synchroniser second, because TDM_SYNC is handed a
    // reference to *http; if the base set-up skipped or failed fatally, both stay null and gtest
    // does not run the test body.
    void SetUp() override
    {
        StaffDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        http = std::make_unique<TDM_HTTP>(ctx());
        sync = std::make_unique<TDM_SYNC>(ctx(), *http);
    }
    // Destruction runs in reverse order of construction: sync holds a reference to *http, so http
    // must outlive it, and both go before the base tear-down.
    void TearDown() override
    {
        sync.reset();
        http.reset();
        StaffDatabaseTest::TearDown();
    }
    // Counts the diagnostic-log lines that contain INSERT INTO, which the batch tests read as the
    // number of statements insertToBase issued; the const_cast lets a const helper reach ctx()
    // through a non-const object.
    int inserts_logged() const
    {
        return int(const_cast<SyncDatabase*>(this)->ctx().diag_log().lines().filter("INSERT INTO").size());
    }
    // Returns the first value of one query as text, so counts compare as strings such as "65".
    QString value(const QString& statement, const QVariantList& values = {})
    {
        return sql::scalar(db(), statement, values).toString();
    }

    std::unique_ptr<TDM_HTTP> http;
    std::unique_ptr<TDM_SYNC> sync;
};
ZERIMO_ON_BOTH_ENGINES(SyncDatabase);

TEST_P(SyncDatabase, NewRowsGoInThirtyAtATimeAndTheMarkerMovesLast)
{
    // The back office sends the item's name fourth: its search copy comes from there.
    QStringList lines{"id;idout;idlink;name;price;isgroup;dtedit"};
    // Row i gets id 1000 + i, price i * 1.5 and a dtedit second of i % 60, so row 59 ends in :59
    // and row 65 ends in :05.
    for (int i = 1; i <= 65; ++i)
        lines << QStringLiteral("%1;%1;;Товар %1;%2;0;2026-12-01 10:00:%3").arg(1000 + i).arg(i * 1.5).arg(i % 60, 2, 10, QChar('0'));
    ASSERT_TRUE(sync->insertToBase(db(), lines, "s_items"));
    // New rows go out in INSERT statements of at most 30, so 65 rows make three statements: 30, 30
    // and 5.
    EXPECT_EQ(inserts_logged(), 3) << "30, 30 and 5";
    EXPECT_EQ(value("SELECT count(*) FROM s_items WHERE id > 1000"), "65");
    // The marker is row 65's :05, not row 59's larger :59, so it comes from the last row written,
    // not from the greatest value.
    EXPECT_EQ(base().get_option("s_items"), "2026-12-01 10:00:05");
    // insertToBase fills the search copy with the name in upper case.
    EXPECT_EQ(value("SELECT search_item_name FROM s_items WHERE id = 1007"), "ТОВАР 1007");

    // A header with no rows succeeds and leaves the marker where the previous call put it.
    ASSERT_TRUE(sync->insertToBase(db(), {"id;idout;idlink;name;price;isgroup;dtedit"}, "s_items")) << "a header alone";
    EXPECT_EQ(base().get_option("s_items"), "2026-12-01 10:00:05");
}

TEST_P(SyncDatabase, ValuesAreDecodedAndUpdatesRefreshTheSearchCopies)
{
    // In a downloaded value, <.,> stands for the semicolon that would otherwise split fields, and
    // <enter> stands for a CR LF pair; the last column, x here, supplies the marker.
    ASSERT_TRUE(sync->insertToBase(
        db(), {"id;name;phone;address;x", "7;Иван \"Ваня\";+7 700;ул. Абая<.,> 1<enter>кв. 2;m1"}, "s_clients"));
    EXPECT_EQ(value("SELECT address FROM s_clients WHERE id = 7"), "ул. Абая; 1\r\nкв. 2");
    EXPECT_EQ(value("SELECT name FROM s_clients WHERE id = 7"), "Иван \"Ваня\"");

    ASSERT_TRUE(sync->insertToBase(db(), {"id;parentid;isgroup;name;x", "9;0;0;Чай;m1"}, "s_items"));
    // A second answer with the same id updates row 9 in place instead of adding a row, and
    // recomputes its search copy from the new name.
    ASSERT_TRUE(sync->insertToBase(db(), {"id;parentid;isgroup;name;x", "9;0;0;Чай зелёный;m2"}, "s_items"));
    EXPECT_EQ(value("SELECT name FROM s_items WHERE id = 9"), "Чай зелёный");
    EXPECT_EQ(value("SELECT search_item_name FROM s_items WHERE id = 9"), "ЧАЙ ЗЕЛЁНЫЙ") << "found by its new name";
    EXPECT_EQ(value("SELECT count(*) FROM s_items WHERE id = 9"), "1");

    // d_balance_total rows are matched on clientid, so the second answer replaces client 9's
    // deposit and points.
    ASSERT_TRUE(sync->insertToBase(db(), {"clientid;deposit;points;x", "9;100.5;3;m1"}, "d_balance_total"));
    ASSERT_TRUE(sync->insertToBase(db(), {"clientid;deposit;points;x", "9;80;4;m2"}, "d_balance_total"));
    EXPECT_EQ(value("SELECT count(*) FROM d_balance_total WHERE clientid = 9"), "1") << "keyed by its client";
    EXPECT_EQ(value("SELECT points FROM d_balance_total WHERE clientid = 9").toDouble(), 4);
}

TEST_P(SyncDatabase, AFailingRowKeepsEarlierRowsAndTheOldMarker)
{
    for (int i = 1; i <= 5; ++i)
        exec("INSERT INTO s_units_of_measurement (id, name) VALUES (?, 'old')", {i});
    base().set_option("s_units_of_measurement", "old");
    QStringList lines{"id;name;x"};
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("%1;шт %1;m%1").arg(i);
    lines << "41;кг;extra;m41"; // one value too many
    lines << "42;л;m42";
    // Ids 1–5 already exist and are updated at once; ids 6–40 are new and go in batches of 30.
    // Rows 6–35 are written before row 41 fails with one value too many, and the pending 36–40 are
    // discarded. That leaves 5 updated plus 30 inserted, 35 rows, and the marker stays old.
    EXPECT_FALSE(sync->insertToBase(db(), lines, "s_units_of_measurement"));
    EXPECT_EQ(value("SELECT name FROM s_units_of_measurement WHERE id = 5"), "шт 5") << "updates before it stay";
    EXPECT_EQ(value("SELECT count(*) FROM s_units_of_measurement"), "35") << "the first batch of 30 new rows stays";
    EXPECT_EQ(value("SELECT count(*) FROM s_units_of_measurement WHERE id > 35"), "0") << "the pending batch is dropped";
    EXPECT_EQ(base().get_option("s_units_of_measurement"), "old");
}

// A value that does not fit its column (a word for a number, a number no
// column holds) fails the table on both engines alike: SQLite would keep it,
// and the marker would move past a row no other workstation has.
TEST_P(SyncDatabase, AValueThatDoesNotFitItsColumnFailsTheTable)
{
    // Each bad row must fail the whole call, leave s_items empty and keep the marker at old.
    base().set_option("s_items", "old");
    const char* rows[] = {
        "x;0;0;Чай;m1",                               // the key is no number
        "999999999999999999999999999999;0;0;Чай;m1",  // nor is a key beyond any integer
        "9;abc;0;Чай;m1",                             // a word in a number column
        "9;0;1e400;Чай;m1",                           // a number no integer column holds
    };
    for (const char* row : rows) {
        // Labels any failure with the row that caused it.
        SCOPED_TRACE(row);
        EXPECT_FALSE(sync->insertToBase(db(), {"id;parentid;isgroup;name;x", row}, "s_items"));
        EXPECT_EQ(value("SELECT count(*) FROM s_items"), "0");
        EXPECT_EQ(base().get_option("s_items"), "old");
    }
    // An empty field becomes NULL instead of a conversion error, so this row succeeds and the
    // marker advances to m2.
    EXPECT_TRUE(sync->insertToBase(db(), {"id;parentid;isgroup;name;x", "9;;0;Чай;m2"}, "s_items")) << "an empty value is NULL";
    EXPECT_EQ(base().get_option("s_items"), "m2");
}

TEST_P(SyncDatabase, NamesFromTheAnswerNeverBecomeStatements)
{
    // Each call carries SQL in a different name: the table name, c_base as a target, a column
    // name, and an unknown column. All four are refused before any INSERT runs, so no insert is
    // logged, c_base survives and s_items stays empty.
    EXPECT_FALSE(sync->insertToBase(db(), {"id;name;x", "1;a;m"}, "s_items;DROP TABLE c_base"));
    EXPECT_FALSE(sync->insertToBase(db(), {"id;name;x", "1;a;m"}, "c_base"));
    EXPECT_FALSE(sync->insertToBase(db(), {"id;name) VALUES (1,1);DROP TABLE c_base;--;x", "1;a;m"}, "s_items"));
    EXPECT_FALSE(sync->insertToBase(db(), {"id;no_such_column;x", "1;a;m"}, "s_items"));
    EXPECT_EQ(inserts_logged(), 0);
    EXPECT_TRUE(sql::table_exists(db(), "c_base"));
    EXPECT_EQ(value("SELECT count(*) FROM s_items"), "0");
    // delete_do refuses the same table name.
    EXPECT_FALSE(sync->delete_do(db(), "s_items;DROP TABLE c_base"));
}

TEST_P(SyncDatabase, StructureStatementsRecordTheirVersions)
{
    // Even the script "0" records version 7 under the option key given as the last argument.
    sync->ExecBaseScript(db(), "0", "7", "base_version");
    EXPECT_EQ(base().get_option("base_version"), "7");
    sync->ExecBaseScript(db(), "CREATE TABLE x_test (id int)", "8", "base_version");
    EXPECT_EQ(base().get_option("base_version"), "8");
    // Re-running a CREATE TABLE, CREATE INDEX or ADD COLUMN whose object already exists counts as
    // success, so the version still moves.
    sync->ExecBaseScript(db(), "CREATE TABLE x_test (id int)", "9", "base_version");
    EXPECT_EQ(base().get_option("base_version"), "9") << "an existing table counts as created";
    sync->ExecBaseScript(db(), "CREATE INDEX x_test_id_idx ON x_test (id)", "10", "base_version");
    sync->ExecBaseScript(db(), "CREATE INDEX x_test_id_idx ON x_test (id)", "11", "base_version");
    EXPECT_EQ(base().get_option("base_version"), "11") << "an existing index counts as created";
    sync->ExecBaseScript(db(), "ALTER TABLE x_test ADD COLUMN name varchar(20)", "12", "base_version");
    sync->ExecBaseScript(db(), "ALTER TABLE x_test ADD COLUMN name varchar(20)", "13", "base_version");
    EXPECT_EQ(base().get_option("base_version"), "13") << "a duplicate column counts as added";
    // Any other failure leaves the version at 13.
    sync->ExecBaseScript(db(), "INSERT INTO no_such_table VALUES (1)", "14", "base_version");
    EXPECT_EQ(base().get_option("base_version"), "13");
}

TEST_P(SyncDatabase, OrderCleanUpTakesOnlyThisPointsUploadedOrdersOfOldShifts)
{
    // The fixed clock makes "a month" and "the latest shift" exact; the shifts closed two months,
    // two weeks and one day before it.
    ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 15), QTime(12, 0)));
    // Clean-up needs both the workplace setting and the point's delete_orders flag; the last step
    // turns the workplace setting off to show that.
    ctx().workplace().delete_orders = 1;
    exec("UPDATE s_automated_point SET delete_orders = 1");
    exec("INSERT INTO s_automated_point (id, name, delete_orders) VALUES (2, 'Другая точка', 1)");
    // Shifts: 1 closed two months ago, 2 closed two weeks ago, 3 another point's old shift, 4 the current one.
    exec("INSERT INTO d_changes (id, idautomated_point, closed, dtclosed) VALUES "
         "(1, 1, 1, '2026-10-10 23:00:00'), (2, 1, 1, '2026-12-01 23:00:00'), (3, 2, 1, '2026-10-10 23:00:00'), "
         "(4, 1, 1, '2026-12-14 23:00:00')");
    // Order 10 is uploaded on an old shift, 11 was never uploaded, 12 is uploaded on a shift two
    // weeks old, 13 belongs to another point, and 14 is on the latest shift.
    exec("INSERT INTO d_order (id, changeid, idlink, idautomated_point) VALUES "
         "(10, 1, '501', 1), (11, 1, NULL, 1), (12, 2, '502', 1), (13, 3, '503', 2), (14, 4, '504', 1)");
    exec("INSERT INTO t_order (orderid, itemid) VALUES (10, 1), (11, 1), (12, 1), (14, 1)");
    exec("INSERT INTO t_order_price_type (orderid, sum) VALUES (10, 5), (12, 5)");
    // Lists the remaining order ids in id order, joined by commas.
    const auto orders = [this] {
        QStringList ids;
        QSqlQuery q(db());
        sql::exec(q, "SELECT id FROM d_order ORDER BY id");
        while (q.next())
            ids << q.value(0).toString();
        return ids.join(',');
    };

    // With true, only shifts closed over a month ago qualify, so only order 10 goes, together with
    // its t_order and t_order_price_type rows.
    ASSERT_TRUE(sync->delete_orders(db(), true));
    EXPECT_EQ(orders(), "11,12,13,14") << "a month: only the order of the shift closed two months ago";
    EXPECT_EQ(value("SELECT count(*) FROM t_order WHERE orderid = 10"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM t_order_price_type WHERE orderid = 10"), "0");

    // With false the age limit is dropped and order 12 goes too.
    ASSERT_TRUE(sync->delete_orders(db(), false));
    EXPECT_EQ(orders(), "11,13,14") << "never the unuploaded, another point's or the latest shift's";

    ctx().workplace().delete_orders = 0;
    // Order 11 is now uploaded on the two-week-old shift, as 12 was, so only the workplace setting
    // keeps it.
    exec("UPDATE d_order SET changeid = 2 WHERE id = 11");
    exec("UPDATE d_order SET idlink = '505' WHERE id = 11");
    ASSERT_TRUE(sync->delete_orders(db(), false));
    EXPECT_EQ(orders(), "11,13,14") << "both switches must be on";
}

TEST_P(SyncDatabase, StartUpExtrasRunOncePerInstallation)
{
    exec("INSERT INTO c_key_bindings (key_name, key_value, key_system, form, action) VALUES ('x', 'F9', 120, 'sales_form', 'x')");
    // The launcher is built over the test's program directory, as apply_start_up_extras needs one.
    TThSwapFiles launcher(ctx(), test().path("program"));
    apply_start_up_extras(ctx(), *http, launcher);
    // After the first run c_key_bindings holds 26 rows and setDefaultKeys is 9.
    EXPECT_EQ(value("SELECT count(*) FROM c_key_bindings"), "26") << "the default hot keys";
    EXPECT_EQ(ctx().settings().read("setDefaultKeys"), "9");
    EXPECT_EQ(base().get_option("s_location"), "1900-00-00") << "the halls come again";

    // Deleting the btn_payClick bindings drops the count from 26 to 24, and the second run does
    // not put them back.
    exec("DELETE FROM c_key_bindings WHERE action = 'btn_payClick'");
    apply_start_up_extras(ctx(), *http, launcher);
    EXPECT_EQ(value("SELECT count(*) FROM c_key_bindings"), "24") << "only once";
}
