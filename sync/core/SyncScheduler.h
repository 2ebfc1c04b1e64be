#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>
#include <functional>

class AppContext;
class TDM_HTTP;

// A full synchronisation run on its own thread and connections: session,
// statistics, download, upload, remains, clean-up, cash documents.
class TSyncThread : public QThread
{
    Q_OBJECT
public:
    TSyncThread(AppContext& ctx, TDM_HTTP& http, QObject* parent = nullptr) : QThread(parent), ctx_(ctx), http_(http) {}

signals:
    void step_changed(const QString& step);
    void last_sync_changed(const QString& text);
    void failed(const QString& reason);

protected:
    void run() override;

private:
    AppContext& ctx_;
    TDM_HTTP& http_;
};

// A session run: keeps the back-office session and the account data fresh
// on workstations that do not synchronise themselves.
class TSyncMiniThread : public QThread
{
    Q_OBJECT
public:
    TSyncMiniThread(AppContext& ctx, TDM_HTTP& http, QObject* parent = nullptr) : QThread(parent), ctx_(ctx), http_(http) {}

signals:
    void failed(const QString& reason);

protected:
    void run() override;

private:
    AppContext& ctx_;
    TDM_HTTP& http_;
};

// The schedule of synchronisation runs, driven by the main form's timer on
// the user-interface thread: at most one run of each kind at a time, the
// full run on the sync workplace (or any SQLite workstation), session runs
// elsewhere, 60 s after a full run and 6 minutes after a session run.
class SyncScheduler : public QObject
{
    Q_OBJECT
public:
    SyncScheduler(AppContext& ctx, TDM_HTTP& http, QObject* parent = nullptr);
    ~SyncScheduler() override;

    // Starts the schedule; the first run comes after `first_ms`.
    void start_timer(int first_ms = 7000);
    void stop_timer() { Timer.stop(); }

    // The timer tick, also the way other parts ask for a run now.
    void TimerTimer();
    void start();
    void StartBigThread();
    void StartMiniThread();

    bool full_run_in_progress() const { return full_ != nullptr; }
    // "Синхронизация": the coming run also uploads.
    void request_run_with_upload();

    // Runs on the user-interface thread after a full run: reload the
    // workplace settings and refresh the menu cache.
    std::function<void()> after_full_run;

    // The pause after a run: the usual one unless the workstation setting
    // sync_interval_ms asks for another.
    int interval_ms(int usual_ms) const;

    // Blocks until the running threads have ended (program exit, tests).
    void wait_for_runs();

signals:
    // A tick of the schedule begins: the connection indicator turns white.
    void run_starting();
    void status_changed(const QString& step, bool visible);
    void last_sync_changed(const QString& text);
    void run_failed(const QString& reason);
    void full_run_finished();

private:
    AppContext& ctx_;
    TDM_HTTP& http_;
    QTimer Timer;
    TSyncThread* full_ = nullptr;
    TSyncMiniThread* mini_ = nullptr;
};
