#pragma once

class SyncScheduler;
class SyncStatusBar;
class TDM_HTTP;
class WorkstationSettings;

// Shows on `bar` what the synchronisation and the back-office session tell:
// the running step and its progress, the last run's result or failure, the
// HTTPS/HTTP indicator (white at each run's start and after a good account
// check, red after a failed check or run) and the pre-release server mark.
void show_sync_status(TDM_HTTP& http, SyncScheduler& scheduler, SyncStatusBar& bar, WorkstationSettings& settings);
