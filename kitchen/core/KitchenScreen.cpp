/*
 * Holds what one kitchen screen keeps between rebuilds and drives reading and advancing through
 * KitchenLists, KitchenDivisions and KitchenAdvance. init_form_cook reads the options and sets the
 * starting status. rebuild reads the orders for a status and then the selected order's lines,
 * keeping the old state on failure. advance moves one line and rebuilds. Each call creates its
 * helper objects anew on the base's connection.
 */
#include "KitchenScreen.h"

#include "AppContext.h"
#include "KitchenAdvance.h"
#include "InstallationSettings.h"
#include "KitchenDivisions.h"
#include "Rights.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "WorkstationSettings.h"
#include "sql_util.h"

#include <QSqlQuery>

KitchenScreen::KitchenScreen(AppContext& ctx, OrderStatusBoard* board, bool kitchen_screen) : ctx_(ctx), board_(board)
{
    filter.kitchen_screen = kitchen_screen;
}

void KitchenScreen::init_form_cook()
{
    TDM_BASE& base = ctx_.base();
    const auto on = [&](const char* key, const char* fallback) {
        return base.get_option(QLatin1String(key), QLatin1String(fallback)) == QLatin1String("1");
    };
    status_buttons = on("statusInCook", "0");
    filter.closed_orders = on("showClosedOrdersInCook", "0");
    color_check = on("colorCheck", "0");
    // Any stored updateListCook other than "0" is rewritten as "1", so auto_refresh is off only
    // when the option is exactly "0".
    if (base.get_option(QStringLiteral("updateListCook"), QStringLiteral("1")) != QLatin1String("0"))
        base.set_option(QStringLiteral("updateListCook"), QStringLiteral("1"));
    auto_refresh = base.get_option(QStringLiteral("updateListCook"), QStringLiteral("1")) == QLatin1String("1");
    filter.divisions = chosen_divisions();
    // With status buttons the screen starts on status 0; without them it starts on -1, the default
    // filter, which also reads status 0.
    filter.status = status_buttons ? 0 : -1;
}

QList<int> KitchenScreen::chosen_divisions()
{
    return KitchenDivisions(ctx_).chosen();
}

bool KitchenScreen::may_choose_divisions()
{
    if (KitchenDivisions(ctx_).personal())
        return true;
    InputRequest request;
    request.caption = QStringLiteral("Введите пароль настроек");
    request.is_password = true;
    const std::optional<QString> typed = ctx_.port().input_value(request);
    if (!typed)
        return false;
    // An empty expected password turns away every entry, including an empty one.
    const QString expected = ctx_.settings().read(QStringLiteral("settings_pwd"), ctx_.installation().initial_settings_password);
    if (expected.isEmpty() || *typed != expected) {
        ctx_.port().show_message(QStringLiteral("Неверный пароль!"));
        return false;
    }
    return true;
}

void KitchenScreen::choose_division(int division_id, bool chosen)
{
    if (!KitchenDivisions(ctx_).choose(division_id, chosen))
        ctx_.diag(QStringLiteral("Не удалось сохранить выбор подразделения кухни ") + QString::number(division_id));
    filter.divisions = chosen_divisions();
}

bool KitchenScreen::rebuild(int status)
{
    // A rebuild requested while another runs, for example from the timer during a prompt, returns
    // false and changes nothing.
    if (rebuilding_)
        return false;
    rebuilding_ = true;
    // Reading into a copy means a failed read leaves the filter and both lists as they were.
    KitchenFilter wanted = filter;
    wanted.status = status;
    QList<KitchenOrderRow> read;
    QString error;
    const bool ok = KitchenLists(ctx_, ctx_.base().dbConnect()).read_orders(wanted, read, &error);
    if (ok) {
        filter = wanted;
        orders = read;
        // The first order is selected unless an order carries the caption selected before; if
        // several match, the last one wins.
        selected_order = orders.isEmpty() ? -1 : 0;
        for (int i = 0; i < orders.size(); ++i)
            if (orders.at(i).caption == selected_caption_)
                selected_order = i;
        read_lines();
    } else {
        ctx_.diag(QStringLiteral("Ошибка обновления списка заказов кухни: ") + error);
    }
    rebuilding_ = false;
    return ok;
}

void KitchenScreen::select_order(int row)
{
    if (row < 0 || row >= orders.size())
        return;
    selected_order = row;
    read_lines();
}

bool KitchenScreen::read_lines()
{
    lines.clear();
    if (selected_order < 0)
        return true;
    // The caption is remembered so the next rebuild can find this order again even after its row
    // index changes.
    selected_caption_ = orders.at(selected_order).caption;
    QString error;
    if (!KitchenLists(ctx_, ctx_.base().dbConnect()).read_lines(filter, orders.at(selected_order).order_id, lines, &error)) {
        ctx_.diag(QStringLiteral("Ошибка обновления списка блюд кухни: ") + error);
        return false;
    }
    return true;
}

void KitchenScreen::advance(int line_row)
{
    if (line_row < 0 || line_row >= lines.size())
        return;
    // A copy: the refresh timer may read the lists again while the cook is asked.
    const KitchenDishRow line = lines.at(line_row);
    KitchenAdvance(ctx_, ctx_.base().dbConnect(), board_).advance_line(line, status_buttons);
    // Without status buttons the rebuild returns to the default filter; with them it keeps the
    // chosen status.
    rebuild(status_buttons ? filter.status : -1);
}

bool KitchenScreen::may_leave()
{
    if (Rights(ctx_).check_point_password(QStringLiteral("pwdexit"), QStringLiteral("\"Выход\"")))
        return true;
    ctx_.port().show_message(QStringLiteral("Не верный пароль!"), MessageOptions::closing_after(1500));
    return false;
}
