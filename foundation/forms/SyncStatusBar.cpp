/*
 * Builds the status row at the foot of the main screen as one horizontal layout of six child
 * widgets, with the step label, progress bar, error label and pre-release mark hidden until
 * callers turn them on. updateStatus shows or hides the step label and the bar together and starts
 * or stops the one-second timer, whose tmr_pbTimer moves the bar on and wraps it back to empty, so
 * the bar loops rather than tracking real progress. set_last_sync and set_failure share the error
 * label: a failure shows a prefixed reason, and the next last-sync text clears and hides it.
 * set_connection keeps the health flag that connection_healthy reads back and restyles the
 * protocol label.
 */
#include "SyncStatusBar.h"

#include <QHBoxLayout>

namespace {

// The bar's maximum: tmr_pbTimer counts 0, 1, … 60 and sets 0 on the tick after 60, so the bar is
// full after 60 ticks and empty again on the 61st.
constexpr int kProgressSteps = 60; // one a second: a full bar is a minute

} // namespace

SyncStatusBar::SyncStatusBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sync_status"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    lbl_inf_download = new QLabel(this);
    lbl_inf_download->setObjectName(QStringLiteral("lbl_inf_download"));
    pb_download1 = new QProgressBar(this);
    pb_download1->setObjectName(QStringLiteral("pb_download1"));
    pb_download1->setRange(0, kProgressSteps);
    pb_download1->setTextVisible(false);
    pb_download1->setFixedWidth(160);
    lbl_sync_error = new QLabel(this);
    lbl_sync_error->setObjectName(QStringLiteral("lbl_sync_error"));
    lbl_sync_error->setProperty("alarm", true);
    lbl_sync_error->setWordWrap(true);
    // A long reason wraps in the room there is; it never widens the screen.
    lbl_sync_error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lbl_last_sync = new QLabel(this);
    lbl_last_sync->setObjectName(QStringLiteral("lbl_last_sync"));
    lbl_prebeta = new QLabel(QStringLiteral("ПреБетта сервер"), this);
    lbl_prebeta->setObjectName(QStringLiteral("lbl_prebeta"));
    lbl_prebeta->setProperty("role", "warning");
    lbl_https = new QLabel(QStringLiteral("HTTPS"), this);
    lbl_https->setObjectName(QStringLiteral("lbl_https"));
    lbl_https->setAlignment(Qt::AlignCenter);
    lbl_https->setMinimumWidth(96);

    row->addWidget(lbl_inf_download);
    row->addWidget(pb_download1);
    row->addWidget(lbl_sync_error, 1);
    row->addStretch();
    row->addWidget(lbl_last_sync);
    row->addWidget(lbl_prebeta);
    row->addWidget(lbl_https);

    lbl_inf_download->hide();
    pb_download1->hide();
    lbl_sync_error->hide();
    lbl_prebeta->hide();
    tmr_pb.setInterval(1000);
    connect(&tmr_pb, &QTimer::timeout, this, &SyncStatusBar::tmr_pbTimer);
    // Gives the indicator its text and healthy style before any check has run, matching the
    // default of healthy_.
    set_connection(true, true);
}

void SyncStatusBar::updateStatus(const QString& step, bool visible)
{
    lbl_inf_download->setText(step.isEmpty() ? QStringLiteral("Синхронизация") : step);
    // The bar restarts from zero only when it goes from hidden to shown, so a later call that only
    // renames the step while the bar is visible keeps its position.
    if (visible && pb_download1->isHidden())
        pb_download1->setValue(0);
    lbl_inf_download->setVisible(visible);
    pb_download1->setVisible(visible);
    // QTimer::start on a running timer restarts it, so each visible call pushes the next tick a
    // full second away.
    if (visible)
        tmr_pb.start();
    else
        tmr_pb.stop();
}

void SyncStatusBar::tmr_pbTimer()
{
    // At 59 the next value is 60 (a full bar); at 60 it drops to 0.
    pb_download1->setValue(pb_download1->value() >= kProgressSteps ? 0 : pb_download1->value() + 1);
}

void SyncStatusBar::set_last_sync(const QString& text)
{
    lbl_last_sync->setText(text.trimmed());
    // Clearing as well as hiding keeps a stale reason out of the label, and failure_text returns
    // empty while the label is hidden.
    lbl_sync_error->clear();
    lbl_sync_error->hide();
}

void SyncStatusBar::set_failure(const QString& reason)
{
    // The last-sync label is left as it is, so the time of the last good run stays in view beside
    // the failure.
    lbl_sync_error->setText(QStringLiteral("Ошибка синхронизации: ") + reason.trimmed());
    lbl_sync_error->show();
}

void SyncStatusBar::set_connection(bool https, bool healthy)
{
    // The health shows on screen only through the style sheet, so it is kept here for
    // connection_healthy to report.
    healthy_ = healthy;
    lbl_https->setText(https ? QStringLiteral("HTTPS") : QStringLiteral("HTTP"));
    // An indicator, not a button: plain text without a frame, red on a
    // broken line.
    lbl_https->setStyleSheet(healthy ? QStringLiteral("background: transparent; color: #37474f; border: none; "
                                                      "font-size: 14pt; padding: 4px 6px;")
                                     : QStringLiteral("background: transparent; color: #c62828; border: none; "
                                                      "font-size: 14pt; font-weight: bold; padding: 4px 6px;"));
}

void SyncStatusBar::set_prebeta(bool on) { lbl_prebeta->setVisible(on); }
