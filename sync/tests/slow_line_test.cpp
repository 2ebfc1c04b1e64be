#include "BackofficeTest.h"
#include "TDM_SYNC.h"
#include "sql_util.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

// The large shop (50 000 items) on a slow line: the answer takes longer than
// any request time-out, yet keeps arriving, and the till keeps saving orders
// while the synchronisation writes the table.
class SlowLine : public BackofficeTest
{
protected:
    SlowLine() : BackofficeTest(QStringLiteral("large")) {}
    void SetUp() override
    {
        BackofficeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        load_schema();
    }

    // What the sales screen's save does at the database: one short write
    // transaction on the user-interface connection.
    bool save_an_order(int id)
    {
        if (!base().start_transaction())
            return false;
        if (!sql::exec(db(), "INSERT INTO d_order (id, totalsum, note) VALUES (?, 100, 'во время загрузки')", {id})) {
            base().rollback_transaction();
            return false;
        }
        return base().commit_transaction();
    }
};
ZERIMO_ON_BOTH_ENGINES(SlowLine);

TEST_P(SlowLine, ALargeTableArrivesWhileOrdersAreSavedWithinTheirBusyTimeout)
{
    constexpr int kAnswerTakesMs = 12000; // longer than the 9 s request time-out
    ASSERT_TRUE(server.fault("/front/php_local/getDataToLocal.php", "slow", kAnswerTakesMs, 1));

    std::atomic<bool> done = false;
    bool downloaded = false;
    QElapsedTimer download_time;
    download_time.start();
    std::thread worker([&] {
        {
            auto connection = base().ConnectSync();
            if (connection->isOpen()) {
                TDM_SYNC sync(ctx(), *http);
                downloaded = sync.download_tables(connection->db(), {"s_items"});
            }
        }
        done = true;
    });

    int saved = 0, failed = 0;
    qint64 longest_save_ms = 0;
    for (int id = 1; !done; ++id) {
        QElapsedTimer save;
        save.start();
        if (save_an_order(id))
            ++saved;
        else
            ++failed;
        longest_save_ms = std::max(longest_save_ms, save.elapsed());
        QThread::msleep(20);
    }
    worker.join();

    EXPECT_TRUE(downloaded) << ctx().diag_log().lines().join("\n").right(2000).toStdString();
    EXPECT_GE(download_time.elapsed(), kAnswerTakesMs);
    EXPECT_GE(sql::scalar(db(), "SELECT count(*) FROM s_items").toInt(), 50000);
    EXPECT_NE(base().get_option("s_items", "0"), "0") << "the table's marker moves once it is written";
    EXPECT_EQ(failed, 0);
    EXPECT_GT(saved, 0);
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM d_order").toInt(), saved);
    // The user-interface connection gives up after 3 s on a locked database.
    // The download writes in short transactions and lets a waiting save in
    // between, so an order waits a fraction of that, however large the table.
    EXPECT_LT(longest_save_ms, 1000);
}
