#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

// The foot of the main screen that tells how the back office is doing: the
// running synchronisation step with its progress bar, the last run's result
// (when data came and went, or why the run failed), the pre-release server
// mark and the HTTPS/HTTP indicator (white while the back office answers,
// red after a failed check or run).
class SyncStatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit SyncStatusBar(QWidget* parent = nullptr);

    // The running step ("Синхронизация", "Получение данных", ...); the bar
    // moves one step a second while it shows.
    void updateStatus(const QString& step, bool visible);
    // The last run's times; a successful run clears an earlier failure.
    void set_last_sync(const QString& text);
    void set_failure(const QString& reason);
    // `https`: which protocol the back office is spoken to in.
    void set_connection(bool https, bool healthy);
    void set_prebeta(bool on);

    // For tests and screenshots.
    QString step_text() const { return lbl_inf_download->text(); }
    bool progress_visible() const { return !pb_download1->isHidden(); }
    QString failure_text() const { return lbl_sync_error->isHidden() ? QString() : lbl_sync_error->text(); }
    QString last_sync_text() const { return lbl_last_sync->text(); }
    QString connection_text() const { return lbl_https->text(); }
    bool connection_healthy() const { return healthy_; }
    bool prebeta_visible() const { return !lbl_prebeta->isHidden(); }

private:
    void tmr_pbTimer();

    QLabel* lbl_inf_download = nullptr;
    QProgressBar* pb_download1 = nullptr;
    QLabel* lbl_sync_error = nullptr;
    QLabel* lbl_last_sync = nullptr;
    QLabel* lbl_prebeta = nullptr;
    QLabel* lbl_https = nullptr;
    QTimer tmr_pb;
    bool healthy_ = true;
};
