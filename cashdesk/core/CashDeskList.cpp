/*
 * Builds the cashier desk's order list for the current shift. One statement joins each order to
 * its table, client, employee and payment type, narrows it by the paid filter and sorts newest
 * first. Each result row becomes a DeskOrderRow, with its status and payment text worked out here
 * rather than in SQL.
 */
#include "CashDeskList.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QSqlQuery>

// Closed wins over printed, and printed wins over a prepayment. For example, closed 1 with printed
// 1 gives "Оплачен", while closed 0, printed 0 and sumfromclient 50 gives "Предоплата".
QString desk_status_text(int printed, int closed, double sumfromclient)
{
    if (closed == 1)
        return QStringLiteral("Оплачен");
    if (printed == 1)
        return QStringLiteral("Распечатан");
    return sumfromclient > 0 ? QStringLiteral("Предоплата") : QStringLiteral("Открыт");
}

bool load_desk_orders(AppContext& ctx, DeskFilter filter, QList<DeskOrderRow>& rows)
{
    // The texts are made here rather than in SQL so that both engines give
    // the same list; the statement itself is the same on both.
    QString statement = QStringLiteral(
        "SELECT d.printed, d.closed, d.id, d.idout, e.id, d.sumfromclient, d.clientid, d.discountid, pt.name, "
        "(SELECT count(*) FROM t_order_price_type topt WHERE topt.orderid = d.id), o.name, d.totalsum, e.name, p.name "
        "FROM d_order d "
        "LEFT JOIN s_objects o ON o.id = d.objectid "
        "LEFT JOIN s_clients p ON p.id = d.clientid "
        "LEFT JOIN s_employee e ON e.id = d.employeeid "
        "LEFT JOIN s_types_of_payment pt ON pt.id = d.paymentid "
        "WHERE d.changeid = ?");
    // All adds no condition, so paid and unpaid orders both come back.
    if (filter == DeskFilter::Paid)
        statement += QStringLiteral(" AND d.closed = 1");
    else if (filter == DeskFilter::Unpaid)
        statement += QStringLiteral(" AND d.closed = 0");
    statement += QStringLiteral(" ORDER BY d.id DESC");

    const QSqlDatabase db = ctx.base().dbConnect();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QString error;
    // The only bound value is the current shift id, read on the same connection the query runs on.
    if (!sql::exec(q, statement, {ctx.base().get_change_id(db)}, &error)) {
        ctx.diag(QStringLiteral("Ошибка выполнения запроса при открытия интерфейса кассира! ") + error);
        return false;
    }
    QList<DeskOrderRow> read;
    while (q.next()) {
        DeskOrderRow r;
        r.printed = q.value(0).toInt();
        r.closed = q.value(1).toInt();
        r.order_id = q.value(2).toInt();
        r.visible_id = q.value(3).toString();
        // An order whose employee row is missing gets a NULL from the left join, which becomes 0.
        r.employee_id = q.value(4).isNull() ? 0 : q.value(4).toInt();
        r.sumfromclient = q.value(5).toDouble();
        r.client_id = q.value(6).toInt();
        r.discount_id = q.value(7).toInt();
        r.status = desk_status_text(r.printed, r.closed, r.sumfromclient);
        // A named payment type wins. Without one, a paid order with price-type rows is
        // "Смешанный". For example, paymentid NULL, two t_order_price_type rows and closed 1 give
        // "Смешанный". Otherwise pay_name stays empty.
        if (!q.value(8).isNull())
            r.pay_name = q.value(8).toString();
        else if (q.value(9).toInt() > 0 && r.closed == 1)
            r.pay_name = QStringLiteral("Смешанный");
        r.table_name = q.value(10).isNull() ? QStringLiteral("Не выбран") : q.value(10).toString();
        r.total_sum = q.value(11).toDouble();
        r.emp_name = q.value(12).toString();
        r.client_name = q.value(13).toString();
        read.append(r);
    }
    // The caller's list is replaced only after the query succeeded; a failed query returns earlier
    // and leaves it untouched.
    rows = read;
    return true;
}
