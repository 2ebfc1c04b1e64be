#pragma once

#include <QList>
#include <QString>

class AppContext;

// Which orders the desk lists; the values are the filter buttons' tags.
enum class DeskFilter
{
    Paid = -1,  // "Оплаченные"
    Unpaid = 0, // "Неоплаченные"
    All = 1,    // "Все"
};

// One row of the cashier desk's order list. Amounts in the point's currency.
struct DeskOrderRow
{
    int printed = 0;
    int closed = 0;
    int order_id = 0;
    QString visible_id;   // d_order.idout, the number people see
    int employee_id = 0;  // 0 when the order has no (known) employee
    double sumfromclient = 0;
    int client_id = 0;
    int discount_id = 0;
    QString status;       // "Оплачен", "Предоплата", "Открыт", "Распечатан"
    QString pay_name;     // the payment type, "Смешанный" for a paid split payment
    QString table_name;   // "Не выбран" without a table
    double total_sum = 0;
    QString emp_name;
    QString client_name;
};

// The status text of an order as the desk shows it.
QString desk_status_text(int printed, int closed, double sumfromclient);

// The orders of the current shift under a filter, newest first. False when
// the query failed (logged); `rows` is then left as it was.
bool load_desk_orders(AppContext& ctx, DeskFilter filter, QList<DeskOrderRow>& rows);
