#pragma once

#include "StoredOrder.h"

#include <QList>
#include <QString>
#include <functional>

class AppContext;
class TDM_WORK_BASE;

// A quantity of one dish to take from an order.
struct TransferPart
{
    DishKey dish;
    double quantity = 0;
};

// How a move or a split ended: `order_id` the receiving (or new) order when
// it was stored; otherwise `error` says why nothing was stored.
struct TransferResult
{
    int order_id = 0;
    QString error;
    bool ok() const { return order_id > 0; }
};

// Moving dishes between open orders and splitting an order into a new one,
// without widgets: what the two screens store, and what anything else (a
// test, a workload driver) calls directly.
//
// A saved line is never changed. The giving order gets a line of minus the
// quantity for each row it takes from, linked to that row (`coocked` is
// minus the row's id, as a cancellation is) and marked `printed` -1; the
// receiving order gets the same quantity as new lines that keep the
// kitchen's stage of the row they came from. Both orders are recomputed
// (discount and service as the lines carried them), both sums checked, and
// both marked for upload: the back office receives each new line once.
//
// One transaction: both orders are read again under their row locks (the
// whole database on SQLite), so two tills never take the same quantity
// twice, a quantity taken meanwhile is refused, and a crash leaves either
// both sides or neither. An order paid, printed, closed, of another shift or
// being paid on a till is refused.
class OrderTransfer
{
public:
    OrderTransfer(AppContext& ctx, TDM_WORK_BASE& work);

    // Moves `parts` from open order `from_order` to open order `to_order`.
    TransferResult move_items(int from_order, int to_order, const QList<TransferPart>& parts);
    // Splits `parts` of order `order_id` off into a new order (header copied,
    // `parent_id` 0) on table `object_id` (0 none) with `service_percent`
    // (-1 keeps the order's).
    TransferResult split(int order_id, const QList<TransferPart>& parts, int object_id = 0, int service_percent = -1);

    // The split's new order linked to its table on the hall map, inside the
    // transaction; an error text rolls everything back.
    std::function<QString(int order_id)> link_to_table;
    // Crash tests: called at "transfer_first_side" (the giving side written,
    // the receiving not yet) and "transfer_before_commit".
    std::function<void(const char* step)> at_step;

private:
    enum class Kind { Move, Split };
    struct NewOrder
    {
        int object_id = 0;
        int service_percent = -1;
    };
    TransferResult transfer(Kind kind, int from_order, int to_order, const QList<TransferPart>& parts, const NewOrder& created);
    bool lock_orders(const QList<int>& ids, QString* error);
    QString refusal(const StoredOrder& order, int change_id, bool giving);
    QString being_paid(int order_id, QString* error);
    TransferResult fail(const QString& shown, const QString& diagnostic = {});
    void step(const char* name);

    AppContext& ctx_;
    TDM_WORK_BASE& work_;
};
