/*
 * Builds the waiter's order list without widgets: read selects the logged-in employee's unclosed
 * orders of the current shift with their table and client names, and in extended mode goods_of
 * adds each order's remaining dishes from the stored order. The extended mode is an option kept in
 * the database through get_option and set_option, while kitchen states come from the workstation
 * settings.
 */
#include "WaiterOrders.h"

#include "AppContext.h"
#include "Clock.h"
#include "StoredOrder.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "money.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlQuery>
#include <cmath>

namespace {

const QString kFullModeOption = QStringLiteral("of_full_mode");

} // namespace

WaiterOrders::WaiterOrders(AppContext& ctx) : ctx_(ctx) {}

QString WaiterOrders::employee_caption() const { return QStringLiteral("Сотрудник: ") + ctx_.run().employee_name; }

QString WaiterOrders::clock_text() const { return ctx_.clock().now().toString(QStringLiteral("d.M.yyyy hh:mm")); }

// Stored as "1" or "0"; a missing option defaults to "0", and any value other than "1" counts as
// off.
bool WaiterOrders::full_mode() { return ctx_.base().get_option(kFullModeOption, QStringLiteral("0")) == QLatin1String("1"); }

void WaiterOrders::set_full_mode(bool on) { ctx_.base().set_option(kFullModeOption, on ? QStringLiteral("1") : QStringLiteral("0")); }

bool WaiterOrders::kitchen_states() const
{
    return ctx_.settings().read(QStringLiteral("more_data_in_of")) == QLatin1String("1");
}

bool WaiterOrders::key_binding(int key_code, const KeyBindings::Handlers& handlers)
{
    // A fresh KeyBindings is made for each press, so nothing is kept between calls.
    return KeyBindings(ctx_).dispatch_key_binding(QStringLiteral("waiter_form"), key_code, handlers, ctx_.run().interface_code);
}

bool WaiterOrders::new_order_allowed() const { return ctx_.run().interface_code != 11; }

QString WaiterOrders::goods_of(int order_id, bool states)
{
    StoredOrder order;
    QString error;
    // An order that cannot be read shows no goods rather than an error.
    if (!read_stored_order(ctx_.base().dbConnect(), order_id, false, order, &error))
        return {};
    QStringList parts;
    for (int i = 0; i < order.lines.size(); ++i) {
        const StoredLine& line = order.lines.at(i);
        if (line.count <= 0)
            continue;
        const double left = order.left_of(i);
        // The tolerance keeps a floating-point remainder near zero from showing as a dish.
        if (left <= 1e-9)
            continue; // cancelled or moved away
        // The remainder is rounded to whole units, halves away from zero: 1.5 left shows as "2 x".
        QString text = QString::number(qint64(std::llround(left))) + QStringLiteral(" x ") + line.item_name;
        // Only dishes that go to a kitchen have a kitchen state.
        if (states && line.division_id != 0) {
            // Cooked wins over printed; a kitchen dish neither cooked nor printed gets no state.
            if (line.coocked >= 1)
                text += QStringLiteral(" <font color=\"green\">Готово</font>");
            else if (line.printed == 1)
                text += QStringLiteral(" <font color=\"red\">Не готово</font>");
        }
        parts << text;
    }
    return parts.join(QStringLiteral("<br>"));
}

bool WaiterOrders::read(QList<WaiterOrderRow>& rows)
{
    rows.clear();
    QList<WaiterOrderRow> read_rows;
    {
        // The query lives in this block so it is gone before goods_of reads a stored order for
        // each row.
        QSqlQuery q(ctx_.base().dbConnect());
        QString error;
        // Sorting by printed puts open orders (0) before printed ones, then by table name and
        // idout.
        if (!sql::exec(q,
                       QStringLiteral("SELECT d.id, d.printed, d.idout, o.name, d.totalsum, c.name, d.note FROM d_order d "
                                      "LEFT JOIN s_objects o ON o.id = d.objectid LEFT JOIN s_clients c ON c.id = d.clientid "
                                      "WHERE d.changeid = ? AND d.employeeid = ? AND d.closed = 0 "
                                      "ORDER BY d.printed, o.name, d.idout"),
                       {ctx_.base().get_change_id(), ctx_.run().employee_id}, &error)) {
            ctx_.diag(QStringLiteral("Ошибка при чтении списка счетов! ") + error);
            ctx_.port().show_message(QStringLiteral("Ошибка при чтении списка счетов! ") + error);
            return false;
        }
        while (q.next()) {
            WaiterOrderRow row;
            row.order_id = q.value(0).toInt();
            row.printed = q.value(1).toInt();
            row.status = row.printed == 0 ? QStringLiteral("Открыт") : QStringLiteral("Распечатан");
            row.idout = q.value(2).toString();
            row.table = q.value(3).toString();
            // The total is rounded half to even at two decimals before formatting.
            row.total = texts::general_number(round_half_even(q.value(4).toDouble(), 2));
            row.client = q.value(5).toString();
            row.notes = q.value(6).toString();
            read_rows.append(row);
        }
    }
    // Both settings are read once for the whole list, not per row.
    const bool full = full_mode();
    const bool states = kitchen_states();
    for (WaiterOrderRow& row : read_rows) {
        // Extended mode keeps the note text; the short mode replaces a non-blank note with a
        // marker and leaves blank ones as they are.
        if (full)
            row.goods = goods_of(row.order_id, states);
        else if (!row.notes.trimmed().isEmpty())
            row.notes = QStringLiteral("Есть примечание");
    }
    // rows is filled only after every row is built; on a failed read it stays empty from the clear
    // above.
    rows = read_rows;
    return true;
}
