/*
 * Checks ItemCounting's tallies of scanned barcodes in r_items_quantity on both engines. SetUp
 * adds one item with a main and an extra barcode, and one item with an empty name. scan() runs
 * ItemCounting::scan on the fixture connection, fails the test when the scan fails, and returns
 * what was counted. The tests show several things. Each barcode keeps its own row, while the
 * reported quantity is the item's total. Unknown codes are counted per code under item id 0.
 * change() never goes below zero. Two connections scanning at once lose no increments.
 */
#include "ItemCounting.h"
#include "PrintFixture.h"
#include "sql_util.h"

#include <QSqlError>
#include <QThread>

// Goods counted by scanning, on both engines.
class Counting : public PrintDatabaseTest
{
protected:
    void SetUp() override
    {
        PrintDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Item 41 has an empty name and barcode 777, so a later check can see which caption the
        // counter shows for it.
        exec("INSERT INTO s_items (id, name, price, mainShtrih) VALUES (40, 'Кефир', 300, '4600000000046'), (41, '', 1, '777')");
        exec("INSERT INTO s_shtrih (id, itemid, shtrih) VALUES (8, 40, '2000000000084')");
    }
    ItemCounting::Counted scan(const QString& code)
    {
        ItemCounting::Counted c;
        QString error;
        // EXPECT rather than ASSERT, so the helper still returns c, left default, after a failed
        // scan.
        EXPECT_TRUE(ItemCounting(db()).scan(code, &c, &error)) << error.toStdString();
        return c;
    }
};
ZERIMO_ON_BOTH_ENGINES(Counting);

TEST_P(Counting, EachScanCountsOneForItsItem)
{
    ItemCounting::Counted c = scan("4600000000046");
    EXPECT_EQ(c.item_id, 40);
    EXPECT_EQ(c.name, "Кефир");
    EXPECT_EQ(c.quantity, 1);
    // A second scan of the same code raises the tally to 2.
    EXPECT_EQ(scan("4600000000046").quantity, 2);
    // an extra barcode of the same item: its own row, the item's total
    c = scan("2000000000084");
    EXPECT_EQ(c.item_id, 40);
    // The quantity is the item's total over both barcodes (2 + 1 = 3), yet r_items_quantity holds
    // one row per barcode (2 rows).
    EXPECT_EQ(c.quantity, 3);
    EXPECT_EQ(value("SELECT COUNT(*) FROM r_items_quantity"), "2");
    // The item with an empty name is reported under the not-found caption instead of a blank name.
    EXPECT_EQ(scan("777").name, "Товар не найден");
}

TEST_P(Counting, AnUnknownBarcodeIsCountedAlone)
{
    scan("4600000000046");
    ItemCounting::Counted c = scan("123");
    // An unknown code is counted with item id 0 and named by the code itself. Each such code has
    // its own tally, so 456 starts again at 1.
    EXPECT_EQ(c.item_id, 0);
    EXPECT_EQ(c.name, "123");
    EXPECT_EQ(c.quantity, 1);
    EXPECT_EQ(scan("123").quantity, 2);
    EXPECT_EQ(scan("456").quantity, 1);
    EXPECT_EQ(value("SELECT quantity FROM r_items_quantity WHERE barcode = '123' AND itemid = 0"), "2");
}

TEST_P(Counting, MinusStopsAtZero)
{
    scan("4600000000046");
    ItemCounting counting(db());
    ItemCounting::Counted c;
    QString error;
    ASSERT_TRUE(counting.change("4600000000046", 1, &c, &error)) << error.toStdString();
    EXPECT_EQ(c.quantity, 2);
    // From 2, each -1 gives 1, then 0, and a further -1 leaves it at 0.
    for (int expected : {1, 0, 0}) {
        ASSERT_TRUE(counting.change("4600000000046", -1, &c, &error)) << error.toStdString();
        EXPECT_EQ(c.quantity, expected);
    }
    EXPECT_EQ(value("SELECT quantity FROM r_items_quantity WHERE barcode = '4600000000046'"), "0");
    // A code of only spaces is refused with the prompt text and nothing is counted.
    EXPECT_FALSE(counting.scan("  ", &c, &error));
    EXPECT_EQ(error, "Введите штрихкод товара");
}

TEST_P(Counting, TwoWorkstationsScanningAtOnceLoseNothing)
{
    // Runs only on the server engine, where two connections reach the same database.
    if (!mysql())
        GTEST_SKIP() << "two workstations share a database on the server engine";
    scan("4600000000046");
    constexpr int kScans = 40;
    const QString main_connection = db().connectionName();
    const auto workstation = [&](const QString& name, QStringList* failures) {
        {
            // Each thread clones the main connection under its own name, because a Qt connection
            // may be used only in the thread that opened it.
            QSqlDatabase conn = QSqlDatabase::cloneDatabase(main_connection, name);
            if (!conn.open()) {
                failures->append(conn.lastError().text());
                return;
            }
            ItemCounting counting(conn);
            for (int i = 0; i < kScans; ++i) {
                ItemCounting::Counted c;
                QString error;
                if (!counting.scan(QStringLiteral("4600000000046"), &c, &error))
                    failures->append(error);
            }
        }
        // removeDatabase is called after the inner block closes, so no QSqlDatabase copy for that
        // name is still alive.
        QSqlDatabase::removeDatabase(name);
    };
    QStringList failures_a, failures_b;
    // Each thread appends to its own failure list, so the lists are not shared between threads.
    QThread* a = QThread::create(workstation, QStringLiteral("count_a"), &failures_a);
    QThread* b = QThread::create(workstation, QStringLiteral("count_b"), &failures_b);
    a->start();
    b->start();
    a->wait();
    b->wait();
    delete a;
    delete b;
    EXPECT_TRUE(failures_a.isEmpty()) << failures_a.join("; ").toStdString();
    EXPECT_TRUE(failures_b.isEmpty()) << failures_b.join("; ").toStdString();
    // One scan before the threads plus 40 from each thread gives 1 + 2 × 40 = 81. A lost update
    // would show as a smaller sum.
    EXPECT_EQ(value("SELECT SUM(quantity) FROM r_items_quantity WHERE itemid = 40"), QString::number(1 + 2 * kScans));
}
