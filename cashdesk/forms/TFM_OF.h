#pragma once

#include "WaiterOrders.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

// The waiter's order list: the waiter's open orders, "Новый счет",
// "Просмотр", "Расширенный режим" and "Выход". The rows come from
// WaiterOrders; the sales screen is opened through `open_sales`.
class TFM_OF : public QDialog
{
    Q_OBJECT
public:
    TFM_OF(WaiterOrders& orders, QWidget* parent = nullptr);

    // Opens the sales screen in `mode` (0 a new order, 3 the order
    // `order_id`); true when the sales screen closed itself (printed, paid,
    // left) and the list should close too.
    std::function<bool(int mode, int order_id)> open_sales;

    QTableWidget* grid() const { return grid_; }
    QPushButton* full_mode_button() const { return full_mode_; }

    void reload();
    void new_order(); // "Новый счет"
    void view();      // "Просмотр"
    void toggle_full_mode();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void after_sales(bool sales_closed_itself);

    WaiterOrders& orders_;
    QList<WaiterOrderRow> rows_;
    QLabel* clock_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QPushButton* full_mode_ = nullptr;
    QTimer* timer_ = nullptr;
};
