/*
 * Connects the scheduler's and the back-office session's signals to the status bar and sets the
 * bar's starting state.
 */
#include "SyncStatusWiring.h"

#include "SyncScheduler.h"
#include "SyncStatusBar.h"
#include "TDM_HTTP.h"
#include "WorkstationSettings.h"

void show_sync_status(TDM_HTTP& http, SyncScheduler& scheduler, SyncStatusBar& bar, WorkstationSettings& settings)
{
    // The pre-release mark shows only when PreBetta reads exactly "1".
    bar.set_prebeta(settings.read(QStringLiteral("PreBetta")) == QLatin1String("1"));
    bar.set_connection(http.https(), true);
    // The signals come from the synchronisation threads too; the bar's own
    // thread shows them (queued).
    QObject::connect(&scheduler, &SyncScheduler::status_changed, &bar, &SyncStatusBar::updateStatus);
    QObject::connect(&scheduler, &SyncScheduler::last_sync_changed, &bar, &SyncStatusBar::set_last_sync);
    // These lambdas hold http by reference and use bar as their context, so the connections end
    // with bar, but http must outlive them.
    QObject::connect(&scheduler, &SyncScheduler::run_starting, &bar, [&bar, &http] { bar.set_connection(http.https(), true); });
    QObject::connect(&scheduler, &SyncScheduler::run_failed, &bar, [&bar, &http](const QString& reason) {
        bar.set_failure(reason);
        bar.set_connection(http.https(), false);
    });
    QObject::connect(&http, &TDM_HTTP::connection_state_changed, &bar,
                     [&bar, &http](bool healthy) { bar.set_connection(http.https(), healthy); });
}
