/*
 * Schedules synchronisation runs from a single-shot timer on the user-interface thread and carries
 * each run out on a QThread of its own. Each tick (TimerTimer) may rewind two menu markers once,
 * then calls start(). start() picks the full run (TSyncThread) or the session run
 * (TSyncMiniThread) from the database engine, the sync-workplace check and off_sync. Each thread
 * is created on demand and its signals are forwarded to the scheduler's. When it finishes, it is
 * deleted later, its pointer is cleared and the next pause is set, so full_ and mini_ keep at most
 * one of each kind alive.
 */
#include "SyncScheduler.h"

#include "AppContext.h"
#include "Journals.h"
#include "TDM_BASE.h"
#include "TDM_HTTP.h"
#include "TDM_SYNC.h"
#include "sql_util.h"
#include "texts.h"

#include <algorithm>

namespace {

// The date and time this file was built, passed to the full run as its version text; it is the
// same for every run of one build.
QString version_date() { return QStringLiteral(__DATE__ " " __TIME__); }

} // namespace

void TSyncThread::run()
{
    ctx_.diag(QStringLiteral("Синхронизация началась..."));
    // Without an answer from inet_status the run ends before any database connection is opened;
    // the start and end lines still frame it in the log.
    if (!http_.check_internet_connection()) {
        ctx_.diag(QStringLiteral("Ошибка синхронизации: Нет интернет соединения... "));
        emit failed(QStringLiteral("Нет интернет соединения... "));
        ctx_.diag(QStringLiteral("Синхронизация закончилась..."));
        return;
    }
    {
        // The sync and sync-log connections live only in this block, so they are released before
        // the closing log line; unless both are open the run does nothing and emits nothing.
        auto connection = ctx_.base().ConnectSync();
        auto logs = ctx_.base().ConnectSyncLogs();
        if (connection->isOpen() && logs->isOpen()) {
            const QSqlDatabase db = connection->db();
            TDM_SYNC sync(ctx_, http_);
            QString failure;
            // auth tries the stored cookies, then the saved login; tryLoginUseCookies then reloads
            // the cookies from the settings and checks the session once more. Either failing ends
            // the run with a single failed signal.
            if (!http_.auth(db))
                failure = QStringLiteral("Ошибка при проверке соединения с аккаунтом... ");
            else if (!http_.tryLoginUseCookies(db, true))
                failure = QStringLiteral("Ошибка при проверке соединения с аккаунтом...SyncThread tryLoginUseCookies");
            if (!failure.isEmpty()) {
                ctx_.diag(QStringLiteral("Ошибка синхронизации: ") + failure);
                emit failed(failure);
            } else {
                // full_run reports step names through the callback while it works (forwarded as
                // step_changed) and returns one result per step, logged here once the run is over.
                for (const TDM_SYNC::StepResult& step : sync.full_run(db, logs->db(), version_date(),
                                                                      [this](const QString& s) { emit step_changed(s); }))
                    ctx_.diag(step.step + (step.ok ? QStringLiteral(": ok") : QStringLiteral(": ошибка")));
                TDM_BASE& base = ctx_.base();
                // The summary is rebuilt from the dt_recieved and dt_send options read on the sync
                // connection, with a placeholder for each one that is missing.
                emit last_sync_changed(QStringLiteral("  Данные получены:    ")
                                       + base.get_option(QStringLiteral("dt_recieved"), QStringLiteral("НЕ ПОЛУЧЕНО"), db)
                                       + QStringLiteral("\r\n  Данные отправлены: ")
                                       + base.get_option(QStringLiteral("dt_send"), QStringLiteral("НЕТ ДАННЫХ"), db)
                                       + QStringLiteral("\r\n"));
                // A raised base_created run flag is answered with one audit entry (action 11) and
                // then cleared, so later runs do not repeat it.
                if (ctx_.run().base_created.get()) {
                    ctx_.journals().audit_action(11, 0, 0, 0, db);
                    ctx_.run().base_created = false;
                }
            }
        }
    }
    ctx_.diag(QStringLiteral("Синхронизация закончилась..."));
}

// The same internet and session checks as the full run, on the sync connection only; the checks
// themselves refresh the session and account data, and failures are signalled but not logged.
void TSyncMiniThread::run()
{
    ctx_.diag(QStringLiteral("Обновление связей..."));
    if (!http_.check_internet_connection()) {
        emit failed(QStringLiteral("Нет интернет соединения... "));
    } else {
        auto connection = ctx_.base().ConnectSync();
        if (connection->isOpen()) {
            if (!http_.auth(connection->db()))
                emit failed(QStringLiteral("Ошибка при проверке соединения с аккаунтом... "));
            else if (!http_.tryLoginUseCookies(connection->db(), true))
                emit failed(QStringLiteral("Ошибка при проверке соединения с аккаунтом...SyncThread tryLoginUseCookies"));
        }
    }
    ctx_.diag(QStringLiteral("Обновление связей закончено..."));
}

SyncScheduler::SyncScheduler(AppContext& ctx, TDM_HTTP& http, QObject* parent) : QObject(parent), ctx_(ctx), http_(http)
{
    // Single-shot: TimerTimer restarts the timer by hand at the end of each tick, so the work of
    // one tick never overlaps the next.
    Timer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, &SyncScheduler::TimerTimer);
}

// Blocks until the running threads end, so none outlives the scheduler whose references it holds.
SyncScheduler::~SyncScheduler() { wait_for_runs(); }

int SyncScheduler::interval_ms(int usual_ms) const
{
    // A venue can ask for runs more often than usual (a busy shared
    // database, a test that wants many runs); never more than once a second.
    const int asked = ctx_.settings().read(QStringLiteral("sync_interval_ms"), QStringLiteral("0")).toInt();
    // Example: 250 gives 1000, 5000 gives 5000, and 0 or unparsable text gives usual_ms.
    return asked > 0 ? std::max(asked, 1000) : usual_ms;
}

void SyncScheduler::start_timer(int first_ms)
{
    Timer.setInterval(first_ms);
    Timer.start();
}

void SyncScheduler::TimerTimer()
{
    // Stopped first so the synchronous work below does not eat into the pause; it is restarted at
    // the end with whatever interval is set by then.
    Timer.stop();
    emit run_starting();
    WorkstationSettings& s = ctx_.settings();
    if (s.read(QStringLiteral("lag_sync4"), QStringLiteral("0")) == QLatin1String("0") && ctx_.base().dbConnect().isOpen()) {
        // Once per installation: ask the two largest menu tables again for
        // the last two weeks. Written in the markers' own format so the back
        // office compares like with like.
        const QString two_weeks = texts::db_datetime(ctx_.clock().now().addSecs(-336 * 3600));
        ctx_.base().set_option(QStringLiteral("s_items"), two_weeks);
        ctx_.base().set_option(QStringLiteral("t_menu_items"), two_weeks);
        // Marked only after both options are written, and only when the database connection is
        // open, so a closed database leaves the rewind for a later tick.
        s.write(QStringLiteral("lag_sync4"), QStringLiteral("1"));
    }
    // While a full run is still going, the tick only restarts the timer; a session run in progress
    // is caught by StartMiniThread's own guard.
    if (!full_)
        start();
    Timer.start();
}

void SyncScheduler::start()
{
    emit status_changed(QString(), false);
    // Example: an SQLite workstation runs full unless off_sync is 1; another engine runs full only
    // on the sync workplace; every other case gets a session run.
    const bool full = (ctx_.base().engine() == QLatin1String("sqlite") || ctx_.base().check_sync_workplace())
        && ctx_.settings().read(QStringLiteral("off_sync")) != QLatin1String("1");
    if (full)
        StartBigThread();
    else
        StartMiniThread();
}

void SyncScheduler::StartBigThread()
{
    if (full_)
        return;
    emit status_changed(QStringLiteral("Синхронизация"), true);
    // Parented to the scheduler, but deleted by deleteLater in the finished handler; full_ stays
    // non-null for the whole run and is what blocks a second one.
    full_ = new TSyncThread(ctx_, http_, this);
    connect(full_, &TSyncThread::step_changed, this, [this](const QString& step) { emit status_changed(step, true); });
    connect(full_, &TSyncThread::last_sync_changed, this, &SyncScheduler::last_sync_changed);
    connect(full_, &TSyncThread::failed, this, &SyncScheduler::run_failed);
    // finished is delivered to the scheduler's thread, so clearing full_, hiding the status and
    // calling after_full_run all happen on the user-interface thread.
    connect(full_, &QThread::finished, this, [this] {
        full_->deleteLater();
        full_ = nullptr;
        emit status_changed(QString(), false);
        // setInterval on the running timer restarts it, so the next tick comes one pause after
        // this run ended, not after it began.
        Timer.setInterval(interval_ms(60000));
        ctx_.diag(QStringLiteral("Обновление параметров..."));
        if (after_full_run)
            after_full_run();
        emit full_run_finished();
    });
    // sync_iteration 2 runs the thread at idle priority; any other value runs it at lowest
    // priority.
    const int iteration = ctx_.settings().read(QStringLiteral("sync_iteration"), QStringLiteral("0")).toInt();
    full_->start(iteration == 2 ? QThread::IdlePriority : QThread::LowestPriority);
}

void SyncScheduler::StartMiniThread()
{
    if (mini_)
        return;
    mini_ = new TSyncMiniThread(ctx_, http_, this);
    connect(mini_, &TSyncMiniThread::failed, this, &SyncScheduler::run_failed);
    connect(mini_, &QThread::finished, this, [this] {
        mini_->deleteLater();
        mini_ = nullptr;
        // Session runs are spaced 360000 ms (six minutes) apart unless sync_interval_ms asks for
        // another pause.
        Timer.setInterval(interval_ms(360000));
    });
    mini_->start(QThread::LowestPriority);
}

void SyncScheduler::request_run_with_upload()
{
    // Ignored while a full run is going; otherwise the upload marker 4 is written before the tick,
    // which starts the run at once.
    if (full_)
        return;
    ctx_.settings().write(QStringLiteral("sync_iteration_to_back"), QStringLiteral("4"));
    TimerTimer();
}

void SyncScheduler::wait_for_runs()
{
    // Only blocks; the pointers are cleared by the finished handlers once the event loop delivers
    // them.
    if (full_)
        full_->wait();
    if (mini_)
        mini_->wait();
}
