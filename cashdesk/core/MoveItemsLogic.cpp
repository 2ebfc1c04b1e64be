/*
 * Lets the cashier move a quantity of one dish from the giving order to another open order of the
 * same shift. candidates() fills the first page. next() fixes the receiving order and reads both
 * orders through reload(). move_right() then asks for a quantity, checks it against the chosen row
 * and passes it to OrderTransfer. After every transfer attempt, both orders and their dish lists
 * are read again, so the row indexes used by move_right() always match what reload() last
 * produced.
 */
#include "MoveItemsLogic.h"

#include "AppContext.h"
#include "OrderTransfer.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "UserPort.h"
#include "money.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlQuery>
#include <cmath>

// Any value, including zero or a negative one, passes here when it parses. The positive and
// upper-bound checks are left to the caller.
std::optional<double> ask_dish_quantity(AppContext& ctx, const QString& caption, bool weighed)
{
    InputRequest request;
    request.caption = caption;
    request.whole_numbers = !weighed;
    const std::optional<QString> answer = ctx.port().input_value(request);
    if (!answer)
        return std::nullopt;
    bool ok = false;
    const double value = texts::parse_decimal(*answer, &ok);
    if (!ok)
        return std::nullopt;
    // Only a weighed dish is sold in parts of a unit.
    if (!weighed && std::fabs(value - std::round(value)) > 1e-9)
        return std::nullopt;
    return value;
}

MoveItemsLogic::MoveItemsLogic(AppContext& ctx, TDM_WORK_BASE& work, OrderTransfer& transfer, int giving_order)
    : ctx_(ctx), work_(work), transfer_(transfer), giving_id_(giving_order)
{
}

QList<MoveCandidate> MoveItemsLogic::candidates()
{
    // On a query error the list comes back empty after the message, the same as when no order
    // qualifies.
    QList<MoveCandidate> out;
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    if (!sql::exec(q,
                   QStringLiteral("SELECT d.id, d.idout, o.name, d.totalsum, c.name, e.name FROM d_order d "
                                  "LEFT JOIN s_objects o ON o.id = d.objectid LEFT JOIN s_clients c ON c.id = d.clientid "
                                  "LEFT JOIN s_employee e ON e.id = d.employeeid "
                                  "WHERE d.printed = 0 AND d.changeid = ? AND d.closed = 0 AND d.id <> ? ORDER BY d.id DESC"),
                   {ctx_.base().get_change_id(), giving_id_}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при чтении списка счетов для переноса! ") + error);
        ctx_.port().show_message(QStringLiteral("Ошибка при чтении списка счетов для переноса! ") + error);
        return out;
    }
    while (q.next()) {
        MoveCandidate c;
        c.order_id = q.value(0).toInt();
        c.idout = q.value(1).toString();
        // An order without a table shows "Не выбран" instead of an empty cell.
        c.table = q.value(2).toString().isEmpty() ? QStringLiteral("Не выбран") : q.value(2).toString();
        // The total is rounded half-even to two places before formatting.
        c.sum = texts::general_number(round_half_even(q.value(3).toDouble(), 2));
        c.client = q.value(4).toString();
        c.employee = q.value(5).toString();
        out.append(c);
    }
    return out;
}

bool MoveItemsLogic::next(int order_id)
{
    // The same-order check runs first, so choosing the giving order is reported even though its id
    // is positive.
    if (order_id == giving_id_) {
        ctx_.port().show_message(QStringLiteral("Вы выбрали тот же счет..."));
        return false;
    }
    if (order_id <= 0) {
        ctx_.port().show_message(QStringLiteral("Выберите счет..."));
        return false;
    }
    // The id is kept even if the read below fails, so a later reload() retries both orders.
    receiving_id_ = order_id;
    return reload();
}

bool MoveItemsLogic::reload()
{
    QString error;
    const QSqlDatabase db = ctx_.base().dbConnect();
    if (!read_stored_order(db, giving_id_, false, giving_, &error)
        || (receiving_id_ > 0 && !read_stored_order(db, receiving_id_, false, receiving_, &error))) {
        ctx_.port().show_message(QStringLiteral("Ошибка открытия счета! ") + error);
        return false;
    }
    giving_dishes_ = giving_.dishes();
    // Before a receiving order is chosen, its list is empty rather than stale.
    receiving_dishes_ = receiving_id_ > 0 ? receiving_.dishes() : QList<DishGroup>{};
    return true;
}

QString MoveItemsLogic::caption(const StoredOrder& order) const
{
    const QString table = order.header.object_name.isEmpty() ? QStringLiteral("Не выбран") : order.header.object_name;
    // A total of 250 gives "Сумма: 250.00".
    return QStringLiteral("Счет № ") + order.header.idout + QStringLiteral(";\r\n Стол: ") + table
        + QStringLiteral(";\r\n Сумма: ") + QString::number(round_half_even(order.header.total_sum, 2), 'f', 2);
}

bool MoveItemsLogic::move_right(int row)
{
    // A row outside the giving list, or no receiving order yet, is refused without any message.
    if (row < 0 || row >= giving_dishes_.size() || receiving_id_ <= 0)
        return false;
    // The row is copied because reload() below replaces giving_dishes_.
    const DishGroup dish = giving_dishes_.at(row);
    if (!ctx_.port().ask_yes_no(QStringLiteral("Вы уверены что хотите перенести данное блюдо на другой счет?")))
        return false;
    if (dish.complex == 1) {
        ctx_.port().show_message(QStringLiteral("Нельзя перенести комбо блюдо на другой стол..."));
        return false;
    }
    const std::optional<double> quantity = ask_dish_quantity(ctx_, QStringLiteral("Введите количество"), dish.weight == 1);
    if (!quantity)
        return false;
    if (*quantity <= 0) {
        ctx_.port().show_message(QStringLiteral("Переносимое количество должно быть больше нуля..."));
        return false;
    }
    // The 1e-9 slack lets a weighed quantity equal to the dish's count pass despite rounding.
    if (*quantity > dish.count + 1e-9) {
        ctx_.port().show_message(QStringLiteral("Переносимое количество не может быть больше количества самого блюда..."));
        return false;
    }
    const TransferResult result = transfer_.move_items(giving_id_, receiving_id_, {{dish.key, *quantity}});
    // Whatever happened, both orders are shown as they are now.
    reload();
    if (!result.ok())
        return false;
    // Set only on a successful transfer, and never cleared afterwards.
    moved_ = true;
    return true;
}
