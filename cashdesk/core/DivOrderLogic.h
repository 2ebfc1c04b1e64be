#pragma once

#include "StoredOrder.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class AppContext;
class OrderTransfer;
class TDM_WORK_BASE;

// A table chosen for the new order of a split.
struct SplitTable
{
    int object_id = 0;
    QString name;
    int service_percent = -1; // the table's own service, -1 none
};

// One side of the split dialog as it shows: a header's labels and its lines.
struct SplitSide
{
    order_header_struct header;
    QList<order_table_struct> lines; // pos_id: the index of the dish on the left side
};

// "Разбиение счета" without widgets: the order on the left, the new order on
// the right, quantities moved between them in memory; "Принять" stores the
// split through OrderTransfer in one transaction.
class DivOrderLogic
{
public:
    DivOrderLogic(AppContext& ctx, TDM_WORK_BASE& work, OrderTransfer& transfer);

    // Reads the order; false (the dialog closes) when it cannot.
    bool show(int order_id);

    const SplitSide& left() const { return left_; }
    const SplitSide& right() const { return right_; }
    // "Счет № ", "Сервис: ", "Скидка: ", "Стол: ", "Всего: " of a side.
    QString order_label(const SplitSide& side) const;
    QString service_label(const SplitSide& side) const;
    QString discount_label(const SplitSide& side) const;
    QString table_label(const SplitSide& side) const;
    QString total_label(const SplitSide& side) const;

    // The table button: the chooser is plugged in by the screen.
    std::function<std::optional<SplitTable>(const order_header_struct& right)> choose_table;
    void table_click();

    // A tap on left line `row`: asks, checks, moves a quantity to the right.
    bool left_click(int row);
    // "Удалить" on right line `row`: the quantity goes back.
    bool delete_right(int row);
    // "Отмена": true when the dialog may close.
    bool cancel();
    // "Принять": true when the split was stored (the dialog closes).
    bool accept();
    int new_order_id() const { return new_order_id_; }

private:
    void recalc();

    AppContext& ctx_;
    TDM_WORK_BASE& work_;
    OrderTransfer& transfer_;
    StoredOrder order_;
    QList<DishGroup> dishes_;
    SplitSide left_, right_;
    int new_order_id_ = 0;
};
