#pragma once

#include "StoredOrder.h"

#include <QList>
#include <QString>

class AppContext;
class OrderTransfer;
class TDM_WORK_BASE;

// One order dishes can be moved to.
struct MoveCandidate
{
    int order_id = 0;
    QString idout, table, sum, client, employee;
};

// "Перенос блюд" without widgets: the first page's open orders to move to,
// the second page's two orders side by side and the arrow that moves a
// quantity of a dish from the giving order to the chosen one.
class MoveItemsLogic
{
public:
    MoveItemsLogic(AppContext& ctx, TDM_WORK_BASE& work, OrderTransfer& transfer, int giving_order);

    // The open orders of the current shift other than the giving one, newest first.
    QList<MoveCandidate> candidates();
    // "Далее" with `order_id` chosen (0: nothing chosen). True when the
    // second page opens with both orders read.
    bool next(int order_id);
    // Reads both orders again.
    bool reload();

    // "Счет № 12;\r\n Стол: Стол 1;\r\n Сумма: 250.00"
    QString caption(const StoredOrder& order) const;
    const StoredOrder& giving() const { return giving_; }
    const StoredOrder& receiving() const { return receiving_; }
    const QList<DishGroup>& giving_dishes() const { return giving_dishes_; }
    const QList<DishGroup>& receiving_dishes() const { return receiving_dishes_; }

    // The arrow ">" on row `row` of the giving order's dishes: asks, checks
    // and moves. True when something was moved.
    bool move_right(int row);
    // Whether anything was moved since the form opened.
    bool moved() const { return moved_; }

private:
    AppContext& ctx_;
    TDM_WORK_BASE& work_;
    OrderTransfer& transfer_;
    int giving_id_;
    int receiving_id_ = 0;
    StoredOrder giving_, receiving_;
    QList<DishGroup> giving_dishes_, receiving_dishes_;
    bool moved_ = false;
};

// The quantity the keypad gives for a dish: a fraction only for a weighed
// one. Nothing when cancelled or not a number.
std::optional<double> ask_dish_quantity(AppContext& ctx, const QString& caption, bool weighed);
