/*
 * Wires a SyncStatusBar to the client, the scheduler and the settings through show_sync_status. It
 * then checks what the bar shows during a run, after a run that fails on the internet status
 * check, and after a run that succeeds once the fault is cleared. A second test checks that the
 * pre-release marker follows the PreBetta setting read when the bar is wired.
 */
#include "BackofficeTest.h"
#include "SyncScheduler.h"
#include "SyncStatusBar.h"
#include "SyncStatusWiring.h"

#include <QTest>

// The foot of the main screen follows the synchronisation: its step and
// progress while a run is on, a failed run's reason and a red indicator,
// then the last run's times and a white indicator once the back office
// answers again.
class StatusBar : public BackofficeTest
{
protected:
    void SetUp() override
    {
        BackofficeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        scheduler = std::make_unique<SyncScheduler>(ctx(), *http);
        // The bar gets its state only through this wiring, so it must be done before any run
        // starts.
        show_sync_status(*http, *scheduler, bar, ctx().settings());
    }
    void TearDown() override
    {
        // Running work is waited for before the scheduler is destroyed.
        if (scheduler)
            scheduler->wait_for_runs();
        scheduler.reset();
        BackofficeTest::TearDown();
    }
    void run_once()
    {
        scheduler->TimerTimer();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !scheduler->full_run_in_progress(); }, 60000));
        // Lets pending events be handled before the bar is read.
        QCoreApplication::processEvents();
    }

    SyncStatusBar bar;
    std::unique_ptr<SyncScheduler> scheduler;
};
ZERIMO_ON_BOTH_ENGINES(StatusBar);

TEST_P(StatusBar, ShowsTheRunTheFailureAndTheRecovery)
{
    EXPECT_EQ(bar.connection_text(), "HTTP") << "the development back office speaks plain HTTP";
    EXPECT_FALSE(bar.prebeta_visible());

    // A failing status check makes the next run fail with the reason checked below.
    ASSERT_TRUE(server.fault("/front/php_local/inet_status.php", "status500"));
    scheduler->TimerTimer();
    EXPECT_TRUE(bar.progress_visible()) << "the bar shows while the run is on";
    EXPECT_EQ(bar.step_text(), "Синхронизация");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !scheduler->full_run_in_progress(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.progress_visible());
    EXPECT_EQ(bar.failure_text(), "Ошибка синхронизации: Нет интернет соединения...");
    EXPECT_FALSE(bar.connection_healthy());
    // A long failure message must not make the bar wider than 1024 pixels.
    EXPECT_LE(bar.minimumSizeHint().width(), 1024) << "a long reason never widens the screen";

    ASSERT_TRUE(server.clear_faults());
    ASSERT_NO_FATAL_FAILURE(run_once());
    EXPECT_EQ(bar.failure_text(), "");
    EXPECT_TRUE(bar.connection_healthy());
    EXPECT_TRUE(bar.last_sync_text().startsWith("Данные получены:")) << bar.last_sync_text().toStdString();
}

TEST_P(StatusBar, ThePreReleaseServerIsMarked)
{
    // The setting is written before a new bar is wired, since the bar made in SetUp was wired
    // without it.
    ctx().settings().write("PreBetta", "1");
    SyncStatusBar marked;
    show_sync_status(*http, *scheduler, marked, ctx().settings());
    EXPECT_TRUE(marked.prebeta_visible());
}
