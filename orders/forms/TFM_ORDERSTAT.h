#pragma once

#include "OrderStatusList.h"

#include <QDialog>

class QTableWidget;

// The order status screen: "Новые" and "Готовые" side by side, each with
// up/down buttons. A tap on a new order marks it ready, on a ready order
// marks it issued (after a question); "Закрыть" closes.
class TFM_ORDERSTAT : public QDialog
{
    Q_OBJECT
public:
    TFM_ORDERSTAT(AppContext& ctx, OrderStatusBoard* board, QWidget* parent = nullptr);

    void refresh();

private:
    QWidget* build_list(const QString& caption, const QString& name, QTableWidget** table);
    void fill(QTableWidget* table, const QList<OrderStatusRow>& rows);

    OrderStatusList list_;
    QTableWidget* new_ = nullptr;
    QTableWidget* ready_ = nullptr;
};
