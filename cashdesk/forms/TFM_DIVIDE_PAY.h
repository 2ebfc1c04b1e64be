#pragma once

#include <QDialog>

class DividePayLogic;
class QLabel;
class QListWidget;
class QPushButton;

// The mixed-payment dialog "Смешанная оплата счета": an amount per payment
// type until the parts cover the due. Every rule is DividePayLogic's.
class TFM_DIVIDE_PAY : public QDialog
{
    Q_OBJECT
public:
    TFM_DIVIDE_PAY(DividePayLogic& logic, QWidget* parent = nullptr);

private:
    void build();
    void refresh();

    DividePayLogic& logic_;
    QListWidget* list_types_ = nullptr;
    QPushButton* edt_sum_ = nullptr;
    QLabel* lbl_total_ = nullptr;
    QLabel* lbl_remaining_ = nullptr;
    QLabel* lbl_change_ = nullptr;
    QLabel* lbl_entered_ = nullptr;
    QLabel* lbl_current_ = nullptr;
    QLabel* lbl_note_ = nullptr;
};
