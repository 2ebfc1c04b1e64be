/*
 * Gathers everything a fiscal receipt of one order needs: the header, item rows, whether a kitchen
 * header exists, the point's cash and card payment types, and the split payment rows. All of it is
 * read through one database connection. Any step that fails sets `*error` and returns nothing. For
 * every operation but "return", negative split rows are first netted against the paid rows. The
 * payment kind is then chosen from the header, and for a mixed payment the rows of neither the
 * cash nor the card type are summed.
 */
#include "FiscalOrder.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace {

// A prepaid order whose total was lowered below its prepayment ends with a
// negative row: the excess given back. The register is told only what stays
// paid, so the give-back comes off the paid rows, its own type's first, the
// latest first.
void net_given_back(QList<FiscalSplitRow>& rows)
{
    // Give-backs are collected and removed before any netting, so one give-back never takes from
    // another.
    QList<FiscalSplitRow> given_back;
    for (const FiscalSplitRow& row : rows)
        if (row.sum < 0)
            given_back << row;
    rows.removeIf([](const FiscalSplitRow& row) { return row.sum < 0; });
    for (const FiscalSplitRow& back : given_back) {
        // `left` is what this give-back still has to take off the paid rows.
        double left = -back.sum;
        // Two passes: the first touches only rows of the give-back's own price type, the second
        // only rows of other types. Each pass walks backwards and stops once `left` reaches zero.
        for (const bool same_type : {true, false})
            for (qsizetype j = rows.size() - 1; j >= 0 && left > 0; --j) {
                FiscalSplitRow& paid = rows[j];
                // Rows already emptied to 0 are skipped.
                if (paid.sum <= 0 || (paid.pricetypeid == back.pricetypeid) != same_type)
                    continue;
                // Example: paid rows are cash 300 (type 1) and card 500 (type 2), with a give-back
                // of -600 of type 2. The first pass takes 500 from the card row, leaving 100. The
                // second pass takes 100 from the cash row, leaving 200.
                const double taken = std::min(paid.sum, left);
                paid.sum -= taken;
                left -= taken;
            }
    }
}

} // namespace

std::optional<FiscalOrder> load_fiscal_order(AppContext& ctx, int order_id, const QString& operation, QString* error)
{
    // The connection's name is passed to every builder so that all reads go through this same
    // connection.
    const QSqlDatabase db = ctx.base().dbConnect();
    const QString connection = db.connectionName();
    FiscalOrder order;
    QString failure;
    auto header = build_order_header_sql(order_id, connection, &failure);
    if (!header) {
        *error = failure.isEmpty() ? QStringLiteral("Счет не найден: ") + QString::number(order_id) : failure;
        return std::nullopt;
    }
    order.header = *header;

    // Only the exact "return" operation passes a marker; "sale" and "buy" pass an empty one.
    const QString return_marker = operation == QLatin1String("return") ? QStringLiteral("return") : QString();
    order.items = build_order_items_sql(order_id, {}, return_marker, connection,
                                        OrderQueryOptions::from(ctx.workplace()), &failure);
    // The items step is judged failed by a non-empty failure text, not by the list it returns.
    if (!failure.isEmpty()) {
        *error = failure;
        return std::nullopt;
    }
    // A missing kitchen header only clears the flag; only a failure text stops the load.
    order.has_kitchen_header = build_kitchen_header_sql(order_id, connection, &failure).has_value();
    if (!failure.isEmpty()) {
        *error = failure;
        return std::nullopt;
    }

    QSqlQuery q(db);
    if (!sql::exec(q, QStringLiteral("SELECT cashid, slipid FROM s_automated_point WHERE id = ?"),
                   {order.header.idautomated_point}, &failure)) {
        *error = failure;
        return std::nullopt;
    }
    if (q.next()) {
        order.cash_id = q.value(0).toInt();
        order.slip_id = q.value(1).toInt();
    } else {
        // With no row for the point, the workplace's own cash and card types are used instead.
        order.cash_id = ctx.workplace().cash_id;
        order.slip_id = ctx.workplace().slip_id;
    }

    // `ORDER BY pt.id` fixes the row order that the netting walks from its end.
    if (!sql::exec(q,
                   QStringLiteral("SELECT pt.pricetypeid, tp.name, pt.sum, pt.isgroup FROM t_order_price_type pt "
                                  "LEFT JOIN s_types_of_payment tp ON tp.id = pt.pricetypeid "
                                  "WHERE pt.orderid = ? ORDER BY pt.id"),
                   {order_id}, &failure)) {
        *error = failure;
        return std::nullopt;
    }
    while (q.next())
        order.split << FiscalSplitRow{q.value(0).toInt(), q.value(1).toString(), q.value(2).toDouble(),
                                      q.value(3).toInt()};

    // A return keeps the rows as stored, negative ones included.
    if (operation != QLatin1String("return"))
        net_given_back(order.split);

    switch (order.header.type_pay) {
    case 0: order.kind = PaymentKind::Cash; break;
    case 1: order.kind = PaymentKind::Card; break;
    // A `type_pay` other than 0 or 1 means Mixed when `paymentid` is 0, and Other otherwise.
    default: order.kind = order.header.paymentid == 0 ? PaymentKind::Mixed : PaymentKind::Other; break;
    }
    // Example: a split of cash 300 and type 7 worth 200, with cash_id 1 and slip_id 2, gives
    // `other_amount` 200.
    if (order.kind == PaymentKind::Mixed)
        for (const FiscalSplitRow& row : order.split)
            if (order.is_other_type(row))
                order.other_amount += std::abs(row.sum);
    return order;
}
