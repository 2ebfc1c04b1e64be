/*
 * Drives SyncScheduler over the fixture's back-office client, one full run at a time, and checks
 * the two counters it keeps in the settings. These are sync_iteration and sync_iteration_to_back,
 * which decide the heavy steps of each run. Other checks cover the reload callback after a full
 * run, the last-sync signal, uploads of documents while the list request fails, and that off_sync
 * leaves only the connection check.
 */
#include "BackofficeTest.h"
#include "SyncScheduler.h"
#include "sql_util.h"

#include <QSignalSpy>
#include <QTest>

// The schedule of runs: counters, the full and the session thread.
class Schedule : public BackofficeTest
{
protected:
    void SetUp() override
    {
        BackofficeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        scheduler = std::make_unique<SyncScheduler>(ctx(), *http);
        // Counts each full run's reload callback.
        scheduler->after_full_run = [this] { ++reloads; };
    }
    void TearDown() override
    {
        scheduler.reset();
        BackofficeTest::TearDown();
    }
    void run_once()
    {
        // Starts a run and waits up to 60 s for it to finish. The assertion is inside a helper, so
        // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop on failure.
        scheduler->TimerTimer();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !scheduler->full_run_in_progress(); }, 60000));
    }
    QString counters()
    {
        // Gives both counters as "iteration,upload iteration", each defaulting to "0".
        return ctx().settings().read("sync_iteration", "0") + "," + ctx().settings().read("sync_iteration_to_back", "0");
    }

    std::unique_ptr<SyncScheduler> scheduler;
    int reloads = 0;
};
ZERIMO_ON_BOTH_ENGINES(Schedule);

TEST_P(Schedule, CountersSpreadTheHeavyStepsOverRuns)
{
    // The spy is attached before the run so it catches the signal the run emits.
    QSignalSpy last_sync(scheduler.get(), &SyncScheduler::last_sync_changed);
    ASSERT_NO_FATAL_FAILURE(run_once());
    EXPECT_EQ(counters(), "1,1") << "a fresh installation: list A, no upload";
    EXPECT_EQ(reloads, 1) << "settings and menu are reloaded after a full run";
    ASSERT_EQ(last_sync.size(), 1);
    EXPECT_TRUE(last_sync.first().first().toString().startsWith("  Данные получены:    "));
    EXPECT_GT(sql::scalar(db(), "SELECT count(*) FROM s_items").toInt(), 0);
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM z_strange_actions WHERE action = 11").toInt(), 1)
        << "the first run after the database was made records it";

    server.clear_requests();
    scheduler->request_run_with_upload();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !scheduler->full_run_in_progress(); }, 60000));
    // A run with upload requested moves the counters from "1,1" to "2,5".
    EXPECT_EQ(counters(), "2,5");

    // A list request that fails keeps the table list but not the upload turn.
    ASSERT_TRUE(server.fault("/front/php_local/need_download.php", "status500"));
    ASSERT_NO_FATAL_FAILURE(run_once());
    EXPECT_EQ(counters(), "2,1");
}

// Orders and shifts still go out while the back office's list request fails.
TEST_P(Schedule, UploadsGoOnWhileTheListRequestFails)
{
    ASSERT_NO_FATAL_FAILURE(run_once());
    // An open shift row with no idlink yet. After five runs against a failing list request, it
    // must have been sent once and given an idlink.
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO d_changes (id, employeeid, dtopen, closed, idautomated_point, idworkplace) "
                                "VALUES (7, 1, '2026-12-15 08:00:00', 0, 1, 1)"));
    ASSERT_TRUE(server.fault("/front/php_local/need_download.php", "status500"));
    for (int run = 0; run < 5; ++run)
        ASSERT_NO_FATAL_FAILURE(run_once());
    EXPECT_FALSE(sql::scalar(db(), "SELECT idlink FROM d_changes WHERE id = 7").isNull()) << counters().toStdString();
    EXPECT_EQ(server.documents("d_changes").size(), 1);
}

TEST_P(Schedule, OffSyncLeavesOnlySessionRuns)
{
    ctx().settings().write("off_sync", "1");
    server.clear_requests();
    // With off_sync set, the timer starts no full run. After 1.5 s only the connection check has
    // reached the server, and both counters stay at zero.
    scheduler->TimerTimer();
    EXPECT_FALSE(scheduler->full_run_in_progress());
    QTest::qWait(1500);
    const QStringList paths = server.request_paths();
    EXPECT_TRUE(paths.contains("/front/php_local/answerToCheckConnection.php")) << paths.join(",").toStdString();
    EXPECT_FALSE(paths.contains("/front/php_local/need_download.php"));
    EXPECT_EQ(counters(), "0,0");
}
