/*
 * Runs the time-billing screen's actions through the context's user port and the GameSessions
 * store, with no widgets involved. start asks for a new or existing order, checks the duration,
 * and opens the sales screen to get an order id. It then lets the user pick a tariff and records
 * the session. extend, close_now and close_planned look up the object's session, ask for
 * confirmation and hand the work to GameSessions. sales_open is raised only for the length of each
 * open_sales call. tab and preview build display texts from the session times and the tariff sums.
 */
#include "GameScreenLogic.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

namespace {

// Formats the time as day.month.year with 24-hour time, to the second. It is used by the tab lines
// and the close confirmations.
QString moment_text(const QDateTime& t)
{
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Always prints two decimals, so 150 becomes "150.00" and 12.345 is rounded to two places.
QString money(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

GameScreenLogic::GameScreenLogic(AppContext& ctx, GameSessions& sessions) : ctx_(ctx), sessions_(sessions) {}

// Splits whole minutes into hours and a remainder: 135 gives "2" and "15". tab clamps elapsed and
// left at zero before calling this.
QString GameScreenLogic::duration_text(qint64 minutes)
{
    return QString::number(minutes / 60) + QStringLiteral(" час(а) ") + QString::number(minutes % 60) + QStringLiteral(" минут");
}

// Every cancel or refusal answers false. Only a missing object fills message_line; the other
// refusals show their own messages. The order of steps is: order choice, duration check, sales
// screen, tariff choice, session insert.
bool GameScreenLogic::start(int object_id, bool timed, int hours, int minutes)
{
    message_line.clear();
    if (object_id == 0) {
        message_line = QStringLiteral("Не выбран объект...");
        return false;
    }
    // can_start shows its own message when the object already has a session, so nothing is added
    // here.
    if (!sessions_.can_start(object_id))
        return false;
    ListChoiceRequest action;
    action.captions = {QStringLiteral("Выберите действие")};
    action.rows = {{QStringLiteral("Новый счет")}, {QStringLiteral("Добавить к счету")}};
    const ListChoiceAnswer chosen_action = ctx_.port().choose_from_list(action);
    // A result of 1 means the user confirmed the choice; any other result cancels the start.
    if (chosen_action.result != 1)
        return false;
    int order_id = 0;
    // Row 1 adds the session to an existing order. Row 0 leaves order_id at 0, so the sales screen
    // opens a new order.
    if (chosen_action.row == 1) {
        QSqlQuery q(ctx_.base().dbConnect());
        ListChoiceRequest orders;
        orders.captions = {QStringLiteral("Счет"), QStringLiteral("Клиент"), QStringLiteral("ШтрихКод")};
        QList<int> ids;
        QStringList numbers;
        // Lists only orders of the current shift that are neither printed nor closed, newest
        // number first. ids and numbers stay index-aligned with the rows, so the chosen row maps
        // back to its order. If the query fails, an empty list is shown and the bounds check
        // rejects any answer.
        if (sql::exec(q,
                      QStringLiteral("SELECT d.id, d.idout, c.name, d.barcode FROM d_order d LEFT JOIN s_clients c ON c.id = d.clientid "
                                     "WHERE d.changeid = ? AND IFNULL(d.printed, 0) = 0 AND IFNULL(d.closed, 0) <> 1 ORDER BY d.idout DESC"),
                      {ctx_.base().get_change_id()})) {
            while (q.next()) {
                ids.append(q.value(0).toInt());
                numbers.append(q.value(1).toString());
                orders.rows.append({q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
            }
        }
        const ListChoiceAnswer answer = ctx_.port().choose_from_list(orders);
        if (answer.result != 1 || answer.row < 0 || answer.row >= ids.size())
            return false;
        if (!ctx_.port().ask_yes_no(QStringLiteral("Вы уверены что хотите добавить стол к счету №") + numbers.at(answer.row)))
            return false;
        order_id = ids.at(answer.row);
    }
    const QString refused = GameSessions::check_duration(timed, hours, minutes);
    if (!refused.isEmpty()) {
        ctx_.port().show_message(refused);
        return false;
    }
    if (!open_sales) {
        ctx_.port().show_message(QStringLiteral("Экран продаж недоступен"));
        return false;
    }
    // Mode 0 opens a new order and mode 3 opens the chosen one. The screen's answer replaces
    // order_id. Zero or less means no order came back, so no session starts.
    order_id = open_sales_screen(order_id == 0 ? 0 : 3, order_id, object_id);
    if (order_id <= 0)
        return false;
    const QList<tariff_struct> tariffs = sessions_.object_tariffs(object_id);
    ListChoiceRequest tariff_request;
    tariff_request.captions = {QStringLiteral("Тариф"), QStringLiteral("Интервал"), QStringLiteral("Стоимость")};
    for (const tariff_struct& t : tariffs)
        tariff_request.rows.append({t.name, QString::number(t.interval_default), QString::number(t.price_default)});
    const ListChoiceAnswer tariff_answer = ctx_.port().choose_from_list(tariff_request);
    // Cancelling or choosing an out-of-range row leaves tarif_id at 0, and the session is still
    // started with that value.
    const int tarif_id =
        tariff_answer.result == 1 && tariff_answer.row >= 0 && tariff_answer.row < tariffs.size() ? tariffs.at(tariff_answer.row).id : 0;
    // An untimed session passes no length, so start_session stores a null end time. For example, 1
    // h 30 m gives 90 minutes.
    const std::optional<int> length = timed ? std::optional<int>(hours * 60 + minutes) : std::nullopt;
    if (!sessions_.start_session(object_id, order_id, length, tarif_id))
        return false;
    // Printing needs both the workplace setting and a callback. A print error is only shown: the
    // session stays started and true is still returned.
    if (ctx_.workplace().print_barcode_session && print_barcode) {
        const QString error = print_barcode(order_id);
        if (!error.isEmpty())
            ctx_.port().show_message(QStringLiteral("Ошибка печати штрих-кода сессии! ") + error);
    }
    return true;
}

int GameScreenLogic::open_sales_screen(int mode, int order_id, int object_id)
{
    // Without a callback the answer is 0, which start treats as no order.
    if (!open_sales)
        return 0;
    const bool was_open = sales_open; // a screen opened from a screen keeps the flag when it closes
    sales_open = true;
    const int answer = open_sales(mode, order_id, object_id);
    sales_open = was_open;
    return answer;
}

bool GameScreenLogic::extend(int object_id, bool timed, int hours, int minutes)
{
    // Only a planned session can be extended. GameSessions::extend also receives the session's
    // order id and checks it against the stored row.
    const std::optional<game_session> s = sessions_.session_of(object_id);
    if (!s || !s->planned())
        return false;
    if (!ctx_.port().ask_yes_no(QStringLiteral("Вы уверены что хотите продлить время сессии на ") + QString::number(hours)
                                + QStringLiteral("ч.") + QString::number(minutes) + QStringLiteral("м. ?")))
        return false;
    if (!timed)
        return false;
    return sessions_.extend(object_id, s->order_id, hours * 60 + minutes);
}

bool GameScreenLogic::close_now(int object_id)
{
    const std::optional<game_session> s = sessions_.session_of(object_id);
    if (!s)
        return false;
    const QDateTime now = ctx_.clock().now();
    // An untimed session closes without a question. A planned one asks first, because it would
    // otherwise close itself at dt_stop. Billing runs from the session start to now.
    if (s->planned()
        && !ctx_.port().ask_yes_no(QStringLiteral("Данная сессия должна закрыться автоматически в ") + moment_text(s->dt_stop)
                                   + QStringLiteral(". Хотите закрыть сессию сейчас в ") + moment_text(now) + QStringLiteral(" ?")))
        return false;
    if (!sessions_.close_game(*s, true, now, s->dt, false))
        return false;
    // Only planned sessions reopen their order in the sales screen after the close.
    if (s->planned())
        open_sales_screen(3, s->order_id, object_id);
    return true;
}

bool GameScreenLogic::close_planned(int object_id)
{
    const std::optional<game_session> s = sessions_.session_of(object_id);
    if (!s || !s->planned())
        return false;
    if (!ctx_.port().ask_yes_no(QStringLiteral("Данная сессия должна закрыться автоматически в ") + moment_text(s->dt_stop)
                                + QStringLiteral(". Хотите закрыть сессию сейчас?")))
        return false;
    // Bills up to dt_stop rather than now, so the charge covers the full planned length even when
    // the close comes early.
    if (!sessions_.close_game(*s, true, s->dt_stop, s->dt, false))
        return false;
    open_sales_screen(3, s->order_id, object_id);
    return true;
}

void GameScreenLogic::print_session_barcode(int object_id)
{
    const std::optional<game_session> s = sessions_.session_of(object_id);
    // Does nothing when the object has no session or the user declines.
    if (!s || !ctx_.port().ask_yes_no(QStringLiteral("Распечатать штрих-код сессии?")))
        return;
    if (!print_barcode) {
        ctx_.port().show_message(QStringLiteral("Печать не подключена"));
        return;
    }
    const QString error = print_barcode(s->order_id);
    if (!error.isEmpty())
        ctx_.port().show_message(QStringLiteral("Ошибка печати штрих-кода сессии! ") + error);
}

session_tab GameScreenLogic::tab(int object_id)
{
    session_tab t;
    const std::optional<game_session> s = sessions_.session_of(object_id);
    // Without a session the tab answers has_session false and no lines.
    if (!s)
        return t;
    t.has_session = true;
    t.planned = s->planned();
    const QDateTime now = ctx_.clock().now();
    // Elapsed time is in whole minutes, clamped at 0 if the clock reads earlier than the session
    // start.
    const qint64 elapsed = std::max<qint64>(0, s->dt.secsTo(now) / 60);
    const tariff_charge so_far = sessions_.calc_tariff_sum(object_id, s->dt, now, true);
    if (!t.planned) {
        t.lines << QStringLiteral("Время начала: ") + moment_text(s->dt) << QStringLiteral("Текущее время: ") + moment_text(now)
                << QStringLiteral("Продолжительность сессии: ") + duration_text(elapsed)
                << QStringLiteral("Сумма: ") + money(so_far.total);
        return t;
    }
    // Example: start 10:00, stop 12:00, now 11:20 gives left 40, elapsed 80 and planned 120. The
    // whole sum prices the full 10:00–12:00 span.
    const qint64 left = std::max<qint64>(0, now.secsTo(s->dt_stop) / 60);
    const qint64 planned = s->dt.secsTo(s->dt_stop) / 60;
    const tariff_charge whole = sessions_.calc_tariff_sum(object_id, s->dt, s->dt_stop, true);
    t.lines << QStringLiteral("Время окончания: ") + moment_text(s->dt_stop) << QStringLiteral("Текущее время: ") + moment_text(now)
            << QStringLiteral("Осталось:") + duration_text(left)
            << QStringLiteral("Продолжительность сессии: ") + duration_text(elapsed)
            << QStringLiteral("Сумма на текущий момент:") + money(so_far.total)
            << QStringLiteral("Заданная продолжительность сессии: ") + duration_text(planned)
            << QStringLiteral("Общая сумма:") + money(whole.total);
    return t;
}

QString GameScreenLogic::preview(int object_id, int hours, int minutes)
{
    const std::optional<game_session> s = sessions_.session_of(object_id);
    // Uses the running session's tariff. Otherwise it takes the object's first tariff by start
    // date, or 0 when the object has none.
    int tarif_id = s ? s->tarif_id : 0;
    if (!s) {
        const QList<tariff_struct> tariffs = sessions_.object_tariffs(object_id);
        tarif_id = tariffs.isEmpty() ? 0 : tariffs.first().id;
    }
    return QStringLiteral("Сумма: ") + money(sessions_.preview_charge(object_id, tarif_id, hours * 60 + minutes).total);
}

void GameScreenLogic::tmr_auto_close_gamesTimer()
{
    // The count of closed sessions that auto_close_due returns is dropped here.
    sessions_.auto_close_due();
}
