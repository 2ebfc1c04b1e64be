#pragma once

#include "AppContext.h"
#include "TDM_BASE.h"
#include "TDM_HTTP.h"
#include "TDM_SYNC.h"

#include <QString>

// One synchronisation as an administrator's `zerimo sync` runs it: log in,
// then every step, sending as well. True when every step succeeded.
inline bool synchronise_once(AppContext& ctx, const QString& build)
{
    TDM_HTTP http(ctx);
    http.resolve_base_address();
    http.logout_pause_ms = 0;
    http.offline_pause_ms = 0;
    const QSqlDatabase db = ctx.base().dbConnect();
    if (!http.auth(db))
        return false;
    ctx.settings().write(QStringLiteral("sync_iteration_to_back"), QStringLiteral("4"));
    TDM_SYNC sync(ctx, http);
    bool ok = true;
    for (const TDM_SYNC::StepResult& step : sync.full_run(db, ctx.base().dbLogs(), build, {}))
        ok = ok && step.ok;
    return ok;
}
