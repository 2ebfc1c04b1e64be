/*
 * Applies the start-up extras. Default hot keys are set unless the setDefaultKeys marker already
 * reads 9. If they fail, the function logs and returns before anything is marked, so the next
 * start tries them again.
 */
#include "StartUpExtras.h"

#include "AppContext.h"
#include "KeyBindings.h"
#include "TDM_BASE.h"
#include "TDM_HTTP.h"
#include "TSwapFile.h"

void apply_start_up_extras(AppContext& ctx, TDM_HTTP& http, TThSwapFiles& launcher)
{
    WorkstationSettings& s = ctx.settings();
    if (s.read(QStringLiteral("setDefaultKeys")) != QLatin1String("9")) {
        if (!KeyBindings(ctx).apply_defaults()) {
            ctx.diag(QStringLiteral("Произошла ошибка при установке дополнительных стартовых параметров! горячие клавиши"));
            return;
        }
        s.write(QStringLiteral("auto_run"), QStringLiteral("0"));
        s.write(QStringLiteral("setDefaultKeys"), QStringLiteral("9"));
        ctx.base().set_option(QStringLiteral("s_location"), QStringLiteral("1900-00-00"));
    }
    // The launcher swap needs all three: the installation asks for it, the swap marker is not 2,
    // and the back office answers the internet check.
    if (s.read(QStringLiteral("launcher_swap")) == QLatin1String("1") && s.read(QStringLiteral("Zerimo_SwapFiles")) != QLatin1String("2")
        && http.check_internet_connection())
        launcher.start_file_swap(QStringLiteral("Zerimo_Start.exe;Zerimo_Start_new.exe"));
}
