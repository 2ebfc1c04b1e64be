/*
 * Reads the point's payment configuration from the database. of_point fetches the cash, card,
 * deposit and SmartPlaza type ids of the running point. offered_payment_types lists the
 * non-deleted types in id order, minus the hidden ones. deposit_allowed_for_card checks the client
 * card's flag for the open interface. A failed query or a missing row leaves the defaults in
 * of_point and an empty list in offered_payment_types.
 */
#include "PaymentTypes.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QSqlQuery>
#include <QSqlRecord>

SpecialPaymentTypes SpecialPaymentTypes::of_point(AppContext& ctx)
{
    SpecialPaymentTypes t;
    QSqlQuery q(ctx.base().dbConnect());
    if (sql::exec(q, QStringLiteral("SELECT cashid, slipid, cumulativeTypePay, splzid FROM s_automated_point WHERE id = ?"),
                  {ctx.run().idap.get()})
        && q.next()) {
        t.cash = q.value(0).toInt();
        t.card = q.value(1).toInt();
        t.deposit = q.value(2).toInt();
        // A NULL splzid gives -1, the same value as when the point row is missing.
        t.smartplaza = q.value(3).isNull() ? -1 : q.value(3).toInt();
    }
    return t;
}

QList<PaymentTypeItem> offered_payment_types(AppContext& ctx, const SpecialPaymentTypes& special, bool deposit_available)
{
    const bool deposit = deposit_available && ctx.workplace().m_usedeposit;
    QList<PaymentTypeItem> items;
    QSqlQuery q(ctx.base().dbConnect());
    if (!sql::exec(q, QStringLiteral("SELECT id, name FROM s_types_of_payment WHERE mark_deleted <> 1 ORDER BY id")))
        return items;
    while (q.next()) {
        const int id = q.value(0).toInt();
        if ((!deposit && id == special.deposit) || id == special.smartplaza)
            continue;
        items.append({id, q.value(1).toString()});
    }
    return items;
}

bool deposit_allowed_for_card(AppContext& ctx, int discount_id)
{
    // Interface 3 uses the cafe column, and 2 and 4 use the fast-food column; any other interface
    // refuses without a query. The flag must equal exactly 1.
    const int interface = ctx.run().interface_code;
    QString column;
    if (interface == 3)
        column = QStringLiteral("useCumulativeSystemInCafe");
    else if (interface == 4 || interface == 2)
        column = QStringLiteral("useCumulativeSystemInFastFood");
    else
        return false;
    // The column comes from the two names above, never from outside.
    return sql::scalar(ctx.base().dbConnect(), QStringLiteral("SELECT %1 FROM s_discount WHERE id = ?").arg(column),
                       {discount_id})
               .toInt()
        == 1;
}
