/*
 * Exercises SalonRegister, which lets the current master claim closed receipts by barcode and
 * shows their lines and pay totals, against a journal database seeded in SetUp. Each test builds
 * its own SalonRegister from the shared context. A scan writes the claiming employee into d_order,
 * so the later list, totals and report checks read what the scan stored. The last test claims one
 * receipt from two connections at once and checks that only one claim lands.
 */
#include "JournalFixture.h"
#include "ReportOutput.h"
#include "SalonRegister.h"
#include "TDM_REPORTS.h"

#include "sql_util.h"

#include <QThread>
#include <latch>

namespace {

// Report output that renders nothing, so the salon report content can be built and inspected
// without preview or printing.
class NoOutput : public ReportOutput
{
public:
    QString preview_report(const ReportContent&) override { return {}; }
    QString print_report(const ReportContent&) override { return {}; }
};

// Master Зоя (11) at 40 % of services and 10 % of goods, 5 % personally on
// the dye. Receipt 501 (no master yet): a haircut for 1000 that used dye
// for 200, and tea for 100. Receipt 502 is Жанна's (12); 503 has no master.
class SalonRegisterTest : public JournalDatabaseTest
{
protected:
    // Seeds both percent levels for employee 11, a service item and a goods item, and a personal 5
    // % for employee 11 on the goods item. It then adds three closed receipts and makes employee
    // 11 the current user that SalonRegister reads.
    void SetUp() override
    {
        JournalDatabaseTest::SetUp();
        // A skipped engine or a failed base setup leaves no database to seed.
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("UPDATE s_employee SET e_itemservicepercent = 40, e_itempercent = 10 WHERE id = 11");
        exec("INSERT INTO s_items (id, idout, name, parentid, isgroup, price, weight, i_useInMenu, mark_deleted, isservice) VALUES "
             "(30, 130, 'Стрижка', 20, 0, 1000, 0, 1, 0, 1), (31, 131, 'Краска', 20, 0, 200, 0, 1, 0, 0)");
        exec("INSERT INTO t_employee_item_service (id, empid, itemid, percent) VALUES (1, 11, 31, 5)");
        // Employee 0 is stored as a plain zero, unlike receipt 503, which gets NULL; the first
        // test shows that both can be claimed.
        haircut = receipt(501, "2000000005011", 0, 1300.6);
        // The dye line takes the haircut line's id as its parent, which is how the register lists
        // it as part of the haircut and subtracts it as material.
        const int cut = add_line(haircut, 30, 1000, 0);
        add_line(haircut, 31, 200, cut);
        add_line(haircut, 1, 100, 0);
        receipt(502, "2000000005028", 12, 500);
        free_one = receipt(503, "2000000005035", -1, 300);
        ctx().run().employee_id = 11;
        ctx().run().employee_name = QStringLiteral("Зоя");
        ctx().run().interface_code = 7;
    }
    // Inserts one closed receipt on the fixture's shift; a negative employee binds a null
    // QVariant, so the column is NULL. The new row id comes from MAX(id), which holds because the
    // test connection is the only writer during setup.
    int receipt(int idout, const char* barcode, int employee, double total)
    {
        const QVariant master = employee < 0 ? QVariant() : QVariant(employee);
        exec("INSERT INTO d_order (idout, changeid, employeeid, closed, printed, totalsum, barcode, creationdt, dtclose, "
             "idautomated_point, wpid) VALUES (?, ?, ?, 1, 1, ?, ?, '2026-12-14 09:10:00', '2026-12-14 09:40:00', 1, 7)",
             {idout, shift_id, master, total, QString::fromLatin1(barcode)});
        return value("SELECT MAX(id) FROM d_order").toInt();
    }
    // Adds a one-unit line whose price, sum and sale sum all equal amount; parent 0 marks a
    // top-level line.
    int add_line(int order, int item, double amount, int parent)
    {
        exec("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum) VALUES (?, ?, ?, 1, ?, ?, ?)",
             {order, item, parent, amount, amount, amount});
        return value("SELECT MAX(id) FROM t_order").toInt();
    }
    // Reads the employee stored on a receipt; a NULL owner reads as 0 through toInt().
    int owner(int order) { return value("SELECT employeeid FROM d_order WHERE id = ?", {order}).toInt(); }

    int haircut = 0, free_one = 0;
};

TEST_P(SalonRegisterTest, AMasterClaimsHisReceiptsOnce)
{
    SalonRegister reg(ctx());
    ASSERT_TRUE(reg.refresh());
    EXPECT_EQ(reg.employee_caption(), QStringLiteral("Сотрудник: Зоя"));
    EXPECT_EQ(reg.service_percent_caption(), QStringLiteral("Процент с услуг: 40%"));
    EXPECT_EQ(reg.item_percent_caption(), QStringLiteral("Процент с товаров: 10%"));
    // Nothing belongs to employee 11 at setup, so the list starts empty.
    EXPECT_TRUE(reg.receipts().isEmpty());

    EXPECT_EQ(reg.scan(QStringLiteral("9999999999999")), ClaimResult::NotFound);
    EXPECT_EQ(port().shown().last(), QStringLiteral("Чеков по данному штрихкоду не найдено..."));
    // A free receipt is claimed: its employeeid becomes the current user's 11 and it joins the
    // list.
    EXPECT_EQ(reg.scan(QStringLiteral("2000000005011")), ClaimResult::Claimed);
    EXPECT_EQ(owner(haircut), 11);
    ASSERT_EQ(reg.receipts().size(), 1);
    EXPECT_EQ(reg.receipts().first().idout, 501);
    // The list rounds the 1300.6 total to whole units, while the totals below keep two decimals.
    EXPECT_EQ(reg.receipts().first().total_text, QStringLiteral("1301"));
    EXPECT_EQ(reg.receipts().first().registered, QStringLiteral("14.12.2026 09:40:00"));

    EXPECT_EQ(reg.scan(QStringLiteral("2000000005011")), ClaimResult::AlreadyMine);
    EXPECT_EQ(port().shown().last(), QStringLiteral("Чек с таким штрихкодом уже зарегистрирован на данного сотрудника..."));
    // A receipt held by another employee is refused, and its owner stays 12, as the next check
    // confirms.
    EXPECT_EQ(reg.scan(QStringLiteral("2000000005028")), ClaimResult::Others);
    EXPECT_EQ(port().shown().last(), QStringLiteral("Чек с таким штрихкодом уже зарегистрирован на другого сотрудника..."));
    EXPECT_EQ(owner(value("SELECT id FROM d_order WHERE idout = 502").toInt()), 12);
    // A receipt with no master at all (NULL) is free to claim.
    EXPECT_EQ(reg.scan(QStringLiteral("2000000005035")), ClaimResult::Claimed);
    EXPECT_EQ(reg.receipts().size(), 2);
}

TEST_P(SalonRegisterTest, TheLinesShowTheirTypePartAndPercent)
{
    SalonRegister reg(ctx());
    // Lines are read straight from the receipt id, so no claim or refresh is needed first.
    const QList<SalonReceiptLine> lines = reg.lines(haircut);
    QStringList shown;
    for (const SalonReceiptLine& l : lines)
        shown << QStringList{l.name, l.amount, l.type, l.part_of, l.percent}.join(QLatin1Char('|'));
    // The dye used by the haircut shows the haircut's amount.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Стрижка|1000.00|Услуга||Общий"), QStringLiteral("Краска|1000.00|Товар|Стрижка|5"),
                                  QStringLiteral("Чай|100.00|Товар||Общий")}));
}

TEST_P(SalonRegisterTest, TheTotalsAreTheSalonReportsPay)
{
    SalonRegister reg(ctx());
    ASSERT_EQ(reg.scan(QStringLiteral("2000000005011")), ClaimResult::Claimed);
    // Materials are the dye's 200. Goods take 10 % of the 100 tea, giving 10, so earned is 320 +
    // 10 = 330.
    EXPECT_EQ(reg.totals().materials, QStringLiteral("Затраты: 200.00"));
    EXPECT_EQ(reg.totals().services, QStringLiteral("Услуги: 320.00")); // (1000 - 200) x 40 %
    EXPECT_EQ(reg.totals().goods, QStringLiteral("Товары: 10.00"));
    EXPECT_EQ(reg.totals().earned, QStringLiteral("Заработано: 330.00"));
    // The grand total is the receipt's stored 1300.60, not the 1300 its lines add up to.
    EXPECT_EQ(reg.totals().receipts, QStringLiteral("Общий итог: 1300.60"));
    NoOutput output;
    // The salon report built from the same data must agree with the register: its row for this
    // employee carries the same 330 pay and 200 consumption.
    TDM_REPORTS reports(ctx(), output);
    QString error;
    const auto report = reports.salon_content(&error);
    ASSERT_TRUE(report) << error.toStdString();
    bool found = false;
    for (const auto& row : report->datasets[QStringLiteral("salon")])
        if (row.value(QStringLiteral("name")) == QStringLiteral("Зоя")) {
            found = true;
            EXPECT_EQ(row.value(QStringLiteral("sumsalary")).toDouble(), 330.0);
            EXPECT_EQ(row.value(QStringLiteral("consumption")).toDouble(), 200.0);
        }
    // Keeps the loop from passing when no row for the employee exists at all.
    EXPECT_TRUE(found);
    // No percent set: the header says 0 %.
    exec("UPDATE s_employee SET e_itemservicepercent = 0, e_itempercent = 0 WHERE id = 11");
    // refresh() rereads the percents, so the captions follow the update without a new register.
    ASSERT_TRUE(reg.refresh());
    EXPECT_EQ(reg.service_percent_caption(), QStringLiteral("Процент с услуг: 0%"));
    EXPECT_EQ(reg.item_percent_caption(), QStringLiteral("Процент с товаров: 0%"));
}

TEST_P(SalonRegisterTest, TwoMastersScanningOneReceiptAtOnceOneGetsIt)
{
    // Жанна's scan of receipt 503 is under way on another connection: her
    // claim is written and not yet committed when Зоя scans the same receipt.
    std::latch claimed(1);
    ClaimResult hers = ClaimResult::Failed;
    QString her_error;
    // The other thread opens its own connection, so its transaction is separate from the one the
    // register uses.
    QThread* other = QThread::create([&] {
        const auto connection = base().ConnectSync();
        if (!connection->isOpen()) {
            // Counting down even on failure keeps the main thread from waiting forever; hers then
            // stays Failed, and the expectation below reports it.
            claimed.count_down();
            return;
        }
        const QSqlDatabase other_db = connection->db();
        // BEGIN IMMEDIATE takes SQLite's write lock at once, and the server engine locks the
        // claimed row, so the main thread's scan meets the open claim.
        sql::exec(other_db, mysql() ? QStringLiteral("START TRANSACTION") : QStringLiteral("BEGIN IMMEDIATE"));
        hers = SalonRegister::claim(other_db, QStringLiteral("2000000005035"), 12, &her_error);
        claimed.count_down();
        // The claim stays uncommitted for half a second while the main thread's scan runs against
        // it.
        QThread::msleep(500);
        sql::exec(other_db, QStringLiteral("COMMIT"));
    });
    other->start();
    claimed.wait();
    SalonRegister reg(ctx());
    // Expecting Others means the scan did not claim over the uncommitted write; once that write
    // commits, owner 12 stands.
    const ClaimResult mine = reg.scan(QStringLiteral("2000000005035"));
    // The thread is joined before hers is checked and the thread is deleted, since the lambda
    // writes to these locals by reference.
    other->wait();
    delete other;
    EXPECT_EQ(hers, ClaimResult::Claimed) << her_error.toStdString();
    EXPECT_EQ(mine, ClaimResult::Others);
    EXPECT_EQ(owner(free_one), 12);
}

} // namespace

// Instantiates the parameterized tests above; mysql() inside them tells which engine a run uses.
ZERIMO_ON_BOTH_ENGINES(SalonRegisterTest);
