/*
 * Exercises TDM_WORK_BASE against the fixture's order database: numbering within a shift, saving
 * and updating orders with their lines, discounts and combos, deferred bills, sum checks, refusals
 * and rollback, barcodes, stock, and row locking between connections. SetUp builds `work` over the
 * fixture's context once the base is ready, and each test reads its results back through plain
 * SQL. Saving follows a fixed order: recalc_order fills the totals, save_to_base or update_to_base
 * runs inside start_transaction, and the caller commits only on a nonzero id. The last three tests
 * need the server engine and skip on the other.
 */
#include "OrderFixture.h"

#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "sql_util.h"

#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

class WorkBaseTest : public OrderDatabaseTest
{
protected:
    void SetUp() override
    {
        OrderDatabaseTest::SetUp();
        // gtest runs no test body after a skip or a fatal failure in SetUp, so leaving `work` null
        // here is never seen by a test.
        if (IsSkipped() || HasFatalFailure())
            return;
        work = std::make_unique<TDM_WORK_BASE>(ctx());
    }

    // Saves a new order of `lines` in one transaction, as the sales screen does.
    int save(order_header_struct& h, QList<order_table_struct>& lines)
    {
        // Totals must be computed before the save, which writes them as they stand on `h` and
        // `lines`.
        work->recalc_order(h, lines);
        EXPECT_TRUE(base().start_transaction());
        const int id = work->save_to_base(h, lines, false);
        // A zero id means the save was refused or failed; nothing is committed then, and the
        // failure test expects no transaction to be left open.
        if (id)
            EXPECT_TRUE(base().commit_transaction());
        return id;
    }

    QVariant value(const QString& statement, const QVariantList& values = {})
    {
        return sql::scalar(db(), statement, values);
    }

    std::unique_ptr<TDM_WORK_BASE> work;
};

// Three saves in one shift get 1, 2 and 3; get_id_out then reports 4 without saving anything, and
// a new shift starts again at 1.
TEST_P(WorkBaseTest, OrdersAreNumberedWithinTheirShift)
{
    for (int expected = 1; expected <= 3; ++expected) {
        order_header_struct h = header();
        QList<order_table_struct> lines{line(1, 1, 100)};
        ASSERT_GT(save(h, lines), 0);
        EXPECT_EQ(h.idout, QString::number(expected));
    }
    EXPECT_EQ(work->get_id_out("d_order"), "4");
    // From here `shift_id` names the new shift, so the next order is numbered within it.
    shift_id = open_shift();
    EXPECT_EQ(work->get_id_out("d_order"), "1");
    order_header_struct h = header();
    QList<order_table_struct> lines{line(2, 1, 150)};
    ASSERT_GT(save(h, lines), 0);
    EXPECT_EQ(h.idout, "1");
}

TEST_P(WorkBaseTest, SaveWritesHeaderLinesAndTotals)
{
    order_header_struct h = header();
    h.discount_percent = 10;
    h.note = QStringLiteral("у \"окна\" 'справа'");
    // Worked totals: 2 x 100 + 0.333 x 10 = 203.33 gross; 10% off is 20.333, leaving 182.997,
    // which matches both the total below and the journal text.
    QList<order_table_struct> lines{line(1, 2, 100), line(3, 0.333, 10)};
    lines[1].note = QStringLiteral("без 'льда'");
    const int id = save(h, lines);
    ASSERT_GT(id, 0);
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = ?", {id}).toDouble(), 180 + 3.33 - 0.333);
    // Both double and single quotes are stripped from the stored header note, and from line notes
    // too.
    EXPECT_EQ(value("SELECT note FROM d_order WHERE id = ?", {id}).toString(), QStringLiteral("у окна справа"));
    EXPECT_EQ(value("SELECT changeid FROM d_order WHERE id = ?", {id}).toInt(), shift_id);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE orderid = ?", {id}).toInt(), 2);
    // `pos_id` is filled in on each line by the save, which lets later queries find the line rows.
    EXPECT_EQ(value("SELECT note FROM t_order WHERE id = ?", {lines[1].pos_id}).toString(), QStringLiteral("без льда"));
    EXPECT_DOUBLE_EQ(value("SELECT quantity FROM t_order WHERE id = ?", {lines[1].pos_id}).toDouble(), 0.333);
    // 2 x 100 less 10% gives 180.
    EXPECT_DOUBLE_EQ(value("SELECT salesum FROM t_order WHERE id = ?", {lines[0].pos_id}).toDouble(), 180);
    // A new order has not been marked by the upload yet.
    EXPECT_TRUE(value("SELECT idlink_online FROM d_order WHERE id = ?", {id}).isNull());
    EXPECT_TRUE(work->check_sum(id));
    // The journal lives in the log database.
    const QSqlDatabase logs = base().dbLogs();
    // One journal entry for creating the header, written to the log database under type 1 and user
    // 1, carries the discount as percent and amount and the final total.
    EXPECT_EQ(sql::scalar(logs, QStringLiteral("SELECT COUNT(*) FROM z_logs WHERE front_descr = ? AND type = 1 AND userid = 1"),
                          {QStringLiteral("Создание счета №1\r\nКлиент: \r\nСкидка: 10%:20.333\r\nОбслуживание: 0%:0\r\n"
                                          "Итого: 182.997")})
                  .toInt(),
              1);
    // A separate entry lists the saved lines; the pattern matches the first line's item with its
    // quantity of 2.
    EXPECT_EQ(sql::scalar(logs, QStringLiteral("SELECT COUNT(*) FROM z_logs WHERE front_descr LIKE ?"),
                          {QStringLiteral("%Сохранение табличной части счета №1%Чай X 2%")})
                  .toInt(),
              1);
}

TEST_P(WorkBaseTest, ComboContentsAndCancellationsKeepTheirLinks)
{
    order_header_struct h = header();
    QList<order_table_struct> lines{line(1, 1, 300)};
    // `complex` marks the line as a combo; each element of `complex_array` becomes a child row
    // whose parentid is the combo line's pos_id.
    lines[0].complex = 1;
    complex_struct tea;
    tea.item_id = 2;
    tea.count = 1;
    tea.price = 150;
    lines[0].complex_array = {tea, tea};
    const int id = save(h, lines);
    ASSERT_GT(id, 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE parentid = ?", {lines[0].pos_id}).toInt(), 2);

    // A cancellation is a line with negative quantity whose `coocked` holds the negated pos_id of
    // the line it cancels; the check below shows this link is stored unchanged.
    QList<order_table_struct> cancel{line(1, -1, 300)};
    cancel[0].coocked = -lines[0].pos_id;
    work->recalc_order(h, cancel);
    ASSERT_TRUE(base().start_transaction());
    ASSERT_EQ(work->update_to_base(h, cancel, false, true), id);
    ASSERT_TRUE(base().commit_transaction());
    EXPECT_EQ(value("SELECT coocked FROM t_order WHERE id = ?", {cancel[0].pos_id}).toInt(), -lines[0].pos_id);
}

TEST_P(WorkBaseTest, UpdateResumsSavedLinesUnderTheNewDiscount)
{
    order_header_struct h = header();
    QList<order_table_struct> lines{line(1, 2, 100), line(2, 1, 150)};
    const int id = save(h, lines);
    ASSERT_GT(id, 0);

    h.discount_percent = 10;
    // The discount must be recomputed over old and new lines together; only the added line, with
    // the fields recalc_order gave it, is then passed on, and update_to_base re-sums the saved
    // lines itself.
    QList<order_table_struct> all = lines;
    QList<order_table_struct> added{line(4, 1, 250)};
    all.append(added);
    work->recalc_order(h, all);
    added[0] = all[2];
    ASSERT_TRUE(base().start_transaction());
    ASSERT_EQ(work->update_to_base(h, added, false, true), id);
    ASSERT_TRUE(base().commit_transaction());
    // Old lines under the new 10%: 2 x 100 becomes 180, and 150 gets a discount of 15; the order
    // total is (200 + 150 + 250) x 0.9 = 540.
    EXPECT_DOUBLE_EQ(value("SELECT salesum FROM t_order WHERE id = ?", {lines[0].pos_id}).toDouble(), 180);
    EXPECT_DOUBLE_EQ(value("SELECT discountsum FROM t_order WHERE id = ?", {lines[1].pos_id}).toDouble(), 15);
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = ?", {id}).toDouble(), 600 * 0.9);
    EXPECT_TRUE(work->check_sum(id));
}

// A sum discount covers the whole order: after a line is added to a saved
// order, the stored discounts of old and new lines add up to the amount
// once, and the header agrees with its lines.
TEST_P(WorkBaseTest, SumDiscountIsSpreadOverSavedAndAddedLinesOnce)
{
    order_header_struct h = header();
    h.use_sum_discount = 1;
    h.sum_value = 100;
    QList<order_table_struct> lines{line(1, 2, 100), line(2, 1, 150)};
    const int id = save(h, lines);
    ASSERT_GT(id, 0);
    // 100 spread over the first two lines (350 gross).
    EXPECT_DOUBLE_EQ(value("SELECT SUM(discountsum) FROM t_order WHERE orderid = ?", {id}).toDouble(), 100);

    QList<order_table_struct> all = lines;
    QList<order_table_struct> added{line(4, 1, 250)};
    all.append(added);
    work->recalc_order(h, all);
    added[0] = all[2];
    ASSERT_TRUE(base().start_transaction());
    ASSERT_EQ(work->update_to_base(h, added, false, true), id);
    ASSERT_TRUE(base().commit_transaction());
    // After adding 250 the gross is 600, the discount still adds up to 100 once, and lines and
    // header both come to 500.
    EXPECT_DOUBLE_EQ(value("SELECT SUM(discountsum) FROM t_order WHERE orderid = ?", {id}).toDouble(), 100);
    EXPECT_DOUBLE_EQ(value("SELECT SUM(salesum) FROM t_order WHERE orderid = ?", {id}).toDouble(), 500);
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = ?", {id}).toDouble(), 500);
    EXPECT_TRUE(work->check_sum(id));
}

TEST_P(WorkBaseTest, DeferredBillsLiveInTheirOwnTables)
{
    ctx().run().interface_code = 11; // a deferred bill gets no order barcode even here
    order_header_struct h = header();
    QList<order_table_struct> lines{line(1, 2, 100)};
    work->recalc_order(h, lines);
    ASSERT_TRUE(base().start_transaction());
    // `true` sends the bill to d_order_temp and t_order_temp; d_order stays empty.
    const int id = work->save_to_base(h, lines, true);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(base().commit_transaction());
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order").toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_temp WHERE orderid = ?", {id}).toInt(), 1);
    EXPECT_TRUE(value("SELECT barcode FROM d_order_temp WHERE id = ?", {id}).isNull());
    // Deferred bills are numbered apart from orders: the next deferred number is 2 while d_order
    // would still start at 1.
    EXPECT_EQ(h.idout, "1");
    EXPECT_EQ(work->get_id_out("d_order_temp"), "2");
    EXPECT_EQ(work->get_id_out("d_order"), "1");
}

TEST_P(WorkBaseTest, CheckSumToleratesLessThanOneUnit)
{
    order_header_struct h = header();
    QList<order_table_struct> lines{line(1, 1, 100)};
    const int id = save(h, lines);
    // The lines sum to 100; a header 0.5 off still passes, while 1.5 off fails and shows the
    // mismatch message.
    exec("UPDATE d_order SET totalsum = 100.5 WHERE id = ?", {id});
    EXPECT_TRUE(work->check_sum(id));
    exec("UPDATE d_order SET totalsum = 101.5 WHERE id = ?", {id});
    EXPECT_FALSE(work->check_sum(id));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Сумма табличной части (100) и шапки (101.5) счета № 1 не совпадает!")));
}

TEST_P(WorkBaseTest, NoOrderWithoutAnOpenShiftOrAnEmployee)
{
    order_header_struct h = header();
    // Neither refusal below writes a header, so d_order stays empty.
    h.employee_id = 0;
    QList<order_table_struct> lines{line(1, 1, 100)};
    EXPECT_EQ(work->save_to_base(h, lines, false), 0);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Не указан сотрудник при сохранении шапки счета!")));
    exec("UPDATE d_changes SET closed = 1");
    h = header();
    EXPECT_EQ(work->save_to_base(h, lines, false), 0);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Нельзя сохранить счёт, если смена закрыта!")));
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order").toInt(), 0);
}

TEST_P(WorkBaseTest, AFailureAmongTheLinesLeavesNeitherHeaderNorLines)
{
    // With the lines table gone the line insert fails after the header is written; the header must
    // be undone too.
    exec("ALTER TABLE t_order RENAME TO t_order_away");
    order_header_struct h = header();
    QList<order_table_struct> lines{line(1, 1, 100)};
    EXPECT_EQ(save(h, lines), 0);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Ошибка выполнения запроса при сохранении табличной части счета! ")));
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order").toInt(), 0);
    EXPECT_FALSE(base().in_transaction());
    // The checks above are all EXPECTs, so the table is always renamed back for the tests that
    // follow.
    exec("ALTER TABLE t_order_away RENAME TO t_order");
}

TEST_P(WorkBaseTest, SalonOrdersGetAnUnusedEan13Barcode)
{
    ctx().run().interface_code = 6;
    // A fixed seed makes the generated barcode the same on every run.
    work->random().seed(7);
    order_header_struct h = header();
    QList<order_table_struct> lines{line(4, 1, 250)};
    const int id = save(h, lines);
    const QString code = value("SELECT barcode FROM d_order WHERE id = ?", {id}).toString();
    ASSERT_EQ(code.size(), 13);
    // The first twelve digits form three groups of four; each group starts with 1 to 8 and every
    // digit in it is at most 8.
    for (int group = 0; group < 3; ++group) {
        EXPECT_GE(code.at(group * 4).digitValue(), 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(code.at(group * 4 + i).digitValue(), 8);
    }
    // Seed 7's code; its check digit by hand: 1+7+4+6+8+4 + 3*(2+2+8+4+2+2) = 90, so 0.
    EXPECT_EQ(code, "1272486482420");
    // Worked check: odd positions 4+0+3+1+3+9 = 20, even positions 3 x (0+6+8+3+3+3) = 69, sum 89,
    // so the check digit is 1.
    EXPECT_EQ(ean13_check_digit(QStringLiteral("400638133393")), 1);
}

TEST_P(WorkBaseTest, ConductOrderLowersTheStockOfThePointsWarehouse)
{
    ctx().workplace().warehouseid = 2;
    exec("INSERT INTO temp_remains (item_id, quantity, warehouseid) VALUES (1, 5, 1), (1, 10, 2)");
    // Only the workplace's warehouse (2) loses stock: 10 - 3 = 7, while warehouse 1 keeps its 5.
    work->conduct_order({line(1, 3, 100)});
    EXPECT_DOUBLE_EQ(value("SELECT quantity FROM temp_remains WHERE warehouseid = 2").toDouble(), 7);
    EXPECT_DOUBLE_EQ(value("SELECT quantity FROM temp_remains WHERE warehouseid = 1").toDouble(), 5);
}

TEST_P(WorkBaseTest, TwoWorkstationsSavingAtOnceNeverShareANumber)
{
    if (!mysql())
        GTEST_SKIP() << "two workstations share a database on the server engine";
    constexpr int kPerWorkstation = 15;
    const QString main_connection = db().connectionName();
    const order_header_struct h = header();
    // Each thread opens its own clone of the main connection, since a Qt connection may only be
    // used in the thread that made it; the inner block closes it before removeDatabase.
    const auto workstation = [&](const QString& name, QStringList* failures) {
        {
            QSqlDatabase conn = QSqlDatabase::cloneDatabase(main_connection, name);
            if (!conn.open()) {
                failures->append(conn.lastError().text());
                return;
            }
            for (int i = 0; i < kPerWorkstation; ++i) {
                QString error;
                sql::exec(conn, QStringLiteral("START TRANSACTION"));
                // Each of the 15 headers goes in its own transaction; a failure is recorded and
                // rolled back, and the loop goes on.
                if (insert_order_header(conn, h, QStringLiteral("d_order"), {}, shift_id, 1, 7, &error) == 0) {
                    failures->append(error);
                    sql::exec(conn, QStringLiteral("ROLLBACK"));
                    continue;
                }
                sql::exec(conn, QStringLiteral("COMMIT"));
            }
        }
        QSqlDatabase::removeDatabase(name);
    };
    QStringList failures_a, failures_b;
    QThread* a = QThread::create(workstation, QStringLiteral("race_a"), &failures_a);
    QThread* b = QThread::create(workstation, QStringLiteral("race_b"), &failures_b);
    a->start();
    b->start();
    a->wait();
    b->wait();
    delete a;
    delete b;
    EXPECT_TRUE(failures_a.isEmpty()) << failures_a.join("; ").toStdString();
    EXPECT_TRUE(failures_b.isEmpty()) << failures_b.join("; ").toStdString();
    // 30 rows with 30 distinct numbers in the shift and a maximum of 30 means the numbers are
    // exactly 1 to 30, with no repeat and no gap.
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order").toInt(), 2 * kPerWorkstation);
    EXPECT_EQ(value("SELECT COUNT(DISTINCT idout) FROM d_order WHERE changeid = ?", {shift_id}).toInt(), 2 * kPerWorkstation);
    EXPECT_EQ(value("SELECT MAX(idout) FROM d_order").toInt(), 2 * kPerWorkstation);
}

// Lines added to an order while the upload marks it sent (its row, then a
// count of its lines) never deadlock: the order's row is taken before its lines.
TEST_P(WorkBaseTest, LinesAddedWhileTheUploadMarksTheOrderNeverDeadlock)
{
    if (!mysql())
        GTEST_SKIP() << "row locks of another connection exist on the server engine";
    order_header_struct h = header();
    QList<order_table_struct> lines{line(1, 1, 100)};
    const int id = save(h, lines);
    ASSERT_GT(id, 0);
    QString other_error;
    // Tells the main thread the upload holds the order's row; it is also set when the connection
    // fails, so the wait below cannot hang.
    std::atomic<bool> row_taken{false};
    const QString main_connection = db().connectionName();
    QThread* upload = QThread::create([&] {
        {
            QSqlDatabase conn = QSqlDatabase::cloneDatabase(main_connection, QStringLiteral("upload"));
            if (!conn.open()) {
                other_error = conn.lastError().text();
                row_taken = true;
                return;
            }
            // The upload's mark in two steps: the row, then its lines counted under a lock.
            sql::exec(conn, QStringLiteral("START TRANSACTION"));
            sql::exec(conn, QStringLiteral("UPDATE d_order SET idlink_online = 1 WHERE id = ?"), {id}, &other_error);
            row_taken = true;
            // Keeps the row locked while the main thread starts its update, so both transactions
            // overlap.
            QThread::msleep(700);
            // The share-locked count of the lines runs only if the row update succeeded; if the
            // update had locked the lines first, this would wait on it while it waits for the row.
            if (other_error.isEmpty())
                sql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM t_order WHERE orderid = ? LOCK IN SHARE MODE"), {id},
                            nullptr, &other_error);
            sql::exec(conn, other_error.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("upload"));
    });
    upload->start();
    while (!row_taken)
        QThread::msleep(10);
    QList<order_table_struct> all = lines;
    QList<order_table_struct> added{line(2, 1, 150)};
    all.append(added);
    work->recalc_order(h, all);
    added[0] = all[1];
    ASSERT_TRUE(base().start_transaction());
    const int updated = work->update_to_base(h, added, false, true);
    // Committed only on success; the upload thread is joined either way before the checks.
    if (updated)
        EXPECT_TRUE(base().commit_transaction());
    upload->wait();
    delete upload;
    EXPECT_EQ(updated, id) << port().shown().join("|").toStdString();
    EXPECT_EQ(other_error, "");
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE orderid = ?", {id}).toInt(), 2);
}

// Another till holding an older order of the shift (paying it, adding lines
// to it) never keeps a new order from being numbered and saved: waiting for
// it would turn into a deadlock as soon as that till waits for this one.
TEST_P(WorkBaseTest, ANewOrderDoesNotWaitForOlderOrdersAnotherTillHolds)
{
    if (!mysql())
        GTEST_SKIP() << "row locks of another workstation exist on the server engine";
    QList<int> ids;
    for (int i = 0; i < 3; ++i) {
        order_header_struct h = header();
        QList<order_table_struct> lines{line(1, 1, 100)};
        ids.append(save(h, lines));
        ASSERT_GT(ids.last(), 0);
    }
    {
        // A second connection on the same thread stands for the other till; its row locks hold
        // until its ROLLBACK.
        QSqlDatabase other = QSqlDatabase::cloneDatabase(db().connectionName(), QStringLiteral("other_till"));
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(sql::exec(other, QStringLiteral("START TRANSACTION")));
        // As a payment does: the order's row locked until it commits.
        for (const int held : {ids.at(0), ids.at(1)})
            ASSERT_TRUE(sql::exec(other, QStringLiteral("UPDATE d_order SET totalsum = totalsum WHERE id = ?"), {held}));
        // A wait for the held rows now fails after 2 s instead of hanging, so the save below shows
        // whether it waited at all.
        ASSERT_TRUE(sql::exec(db(), QStringLiteral("SET SESSION innodb_lock_wait_timeout = 2")));
        order_header_struct h = header();
        QList<order_table_struct> lines{line(2, 1, 150)};
        EXPECT_GT(save(h, lines), 0) << port().shown().join("|").toStdString();
        // Numbered 4 after the three held or saved orders, without touching the locked rows.
        EXPECT_EQ(h.idout, "4");
        sql::exec(other, QStringLiteral("ROLLBACK"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other_till"));
    // Restores the server's default wait for later tests on this connection.
    sql::exec(db(), QStringLiteral("SET SESSION innodb_lock_wait_timeout = 50"));
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(WorkBaseTest);
