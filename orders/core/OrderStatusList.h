#pragma once

#include <QList>
#include <QString>

class AppContext;
class OrderStatusBoard;

// One order on the order status screen.
struct OrderStatusRow
{
    int order_id = 0;
    QString idout;
};

// The two lists of the order status screen: orders of the open shift whose
// kitchen lines are not all ready ("Новые") and those whose lines are all
// ready ("Готовые"). Only lines a kitchen moves count: ordered top-level
// lines of a division (not a drink of no division, not a combo's contents).
// A cancellation line (negative quantity, coocked = minus the line it
// cancels) keeps its link and never holds an order back.
class OrderStatusList
{
public:
    OrderStatusList(AppContext& ctx, OrderStatusBoard* board);

    QList<OrderStatusRow> new_orders;
    QList<OrderStatusRow> ready_orders;

    // Reads both lists again; false (with a diagnostic line) on failure.
    bool read();
    // A tap in "Новые" (status 2, "ГОТОВО") or in "Готовые" (status 3, "ВЫДАН"):
    // asks, marks the order's ordered lines, tells the board and reads again.
    bool mark_ready(const OrderStatusRow& order);
    bool mark_issued(const OrderStatusRow& order);

private:
    bool mark(const OrderStatusRow& order, int status, const QString& question);

    AppContext& ctx_;
    OrderStatusBoard* board_;
};
