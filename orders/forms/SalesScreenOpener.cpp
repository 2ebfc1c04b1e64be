/*
 * Opens the sales screen as a modal window. For this one call it builds, on the stack, the
 * SalesLogic, the SalesScreen over it and the TFM_SALES form, and wires the combo composer into
 * the logic. A guarded pointer remembers the open form, so a second call only brings the existing
 * window forward. The pointer is cleared when exec returns.
 */
#include "SalesScreenOpener.h"

#include "AppContext.h"
#include "SalesLogic.h"
#include "TFM_COMBO.h"
#include "TFM_SALES.h"

#include <QEventLoop>
#include <QPointer>

namespace {

// A QPointer becomes null by itself once the form it points to is destroyed.
QPointer<TFM_SALES> g_open_screen; // one sales screen at a time

} // namespace

SalesScreenResult open_sales_screen(SalesScreenServices& s, const SalesScreenRequest& request, QWidget* parent)
{
    if (g_open_screen) {
        if (g_open_screen->isMinimized())
            g_open_screen->showNormal();
        g_open_screen->raise();
        g_open_screen->activateWindow();
        return {};
    }
    SalesLogic sales(s.ctx, s.cache, s.work);
    SalesScreen screen(s.ctx, sales, s.work, s.cache);
    screen.hooks = s.hooks;
    screen.board = s.board;
    // When open fails, the form is still built but never shown, and the result stays at zero.
    const bool opened = screen.open(request);
    TFM_SALES form(s.ctx, sales, screen, s.cache, parent);
    // The lambda holds the stack form by reference. It is only valid while this function runs,
    // which covers the whole of exec.
    sales.compose_combo = [&s, &form](const menu_struct& entry) { return compose_combo(s.ctx, s.cache, entry, &form); };
    g_open_screen = &form;
    if (parent && parent->isFullScreen())
        form.setWindowState(Qt::WindowFullScreen);
    else if (parent)
        form.resize(parent->size());
    SalesScreenResult result;
    if (opened) {
        // Modal either way: the program's message loop runs while it is open.
        form.exec();
        result.order_id = sales.header.id;
        result.close_list = screen.close_calling_list();
    }
    // The pointer is cleared before the form goes out of scope at the return.
    g_open_screen = nullptr;
    return result;
}
