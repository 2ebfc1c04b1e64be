#pragma once

#include <QDialog>

class AppContext;
class OrderReload;
class QDateTimeEdit;
class QPushButton;

// "Перезагрузка счета": the number and the day an order was closed; the
// order goes to the back office again. The rules live in OrderReload.
class TFM_RELOAD_ORDER : public QDialog
{
    Q_OBJECT
public:
    TFM_RELOAD_ORDER(AppContext& ctx, OrderReload& reload, QWidget* parent = nullptr);

    QPushButton* number_button() const { return number_; }
    QDateTimeEdit* day_edit() const { return day_; }
    void reload(); // "Перезагрузить счет"

private:
    AppContext& ctx_;
    OrderReload& reload_;
    QPushButton* number_ = nullptr;
    QDateTimeEdit* day_ = nullptr;
};
