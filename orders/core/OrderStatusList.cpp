/*
 * Builds the two order status lists from the kitchen status (coocked) of the order lines in the
 * open shift, and moves a whole order to ready or issued. read groups each order's kitchen lines
 * and takes their lowest status. mark asks for confirmation, updates the lines, tells the board
 * when there is one and reads both lists again.
 */
#include "OrderStatusList.h"

#include "AppContext.h"
#include "OrderStatusBoard.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"

#include <QSqlQuery>

namespace {

// The lines whose kitchen status counts: ordered ones, not cancellations.
const char* const kOrderedLine = "t.quantity > 0 AND (t.coocked IS NULL OR t.coocked >= 0)";
// Of those, the ones a kitchen moves: a line of no division never does.
const char* const kKitchenLine = "t.printerid <> 0 AND t.parentid = 0";
// The same test as kOrderedLine without the table alias, for the UPDATE in mark.
const char* const kOrderedRow = "quantity > 0 AND (coocked IS NULL OR coocked >= 0)";

} // namespace

OrderStatusList::OrderStatusList(AppContext& ctx, OrderStatusBoard* board) : ctx_(ctx), board_(board) {}

bool OrderStatusList::read()
{
    // Both lists are cleared first, so after a failed query they stay empty rather than stale.
    new_orders.clear();
    ready_orders.clear();
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    const QString statement =
        QStringLiteral("SELECT d.id, d.idout, MIN(COALESCE(t.coocked, 0)) FROM d_order d "
                       "JOIN t_order t ON t.orderid = d.id AND %1 AND %2 "
                       "JOIN d_changes c ON c.id = d.changeid AND c.closed = 0 "
                       "WHERE d.creationdt >= c.dtopen "
                       "GROUP BY d.id, d.idout, d.creationdt ORDER BY d.creationdt, d.id")
            .arg(QLatin1String(kKitchenLine), QLatin1String(kOrderedLine));
    if (!sql::exec(q, statement, {}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка чтения статусов заказов: ") + error);
        return false;
    }
    while (q.next()) {
        const OrderStatusRow row{q.value(0).toInt(), q.value(1).toString()};
        // The lowest status decides. Any line below 2 keeps the order in new_orders, all lines at
        // 2 put it in ready_orders, and all at 3 or more leave it out of both; a NULL status
        // counts as 0.
        const int lowest = q.value(2).toInt();
        if (lowest < 2)
            new_orders.append(row);
        else if (lowest == 2)
            ready_orders.append(row);
    }
    return true;
}

bool OrderStatusList::mark_ready(const OrderStatusRow& order)
{
    return mark(order, 2, QStringLiteral("Проставить заказу статус - ГОТОВО?"));
}

bool OrderStatusList::mark_issued(const OrderStatusRow& order)
{
    return mark(order, 3, QStringLiteral("Проставить заказу статус - ВЫДАН?"));
}

bool OrderStatusList::mark(const OrderStatusRow& order, int status, const QString& question)
{
    if (!ctx_.port().ask_yes_no(question))
        return false;
    QString error;
    // Cancellation lines keep their link to the line they cancel.
    if (!sql::exec(ctx_.base().dbConnect(),
                   QStringLiteral("UPDATE t_order SET coocked = ? WHERE orderid = ? AND %1").arg(QLatin1String(kOrderedRow)),
                   {status, order.order_id}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка установки статуса заказа: ") + error);
        ctx_.port().show_message(QStringLiteral("Ошибка установки статуса заказа: ") + error);
        return false;
    }
    if (board_)
        board_->send_board();
    // The answer of the re-read is not used; mark answers true once the update succeeded.
    read();
    return true;
}
