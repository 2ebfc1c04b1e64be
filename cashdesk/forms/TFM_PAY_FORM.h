#pragma once

#include <QDialog>

class PayFormLogic;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The payment dialog "ОПЛАТА": the payment types, the amount with its
// keypad and change, and the payment buttons. Every rule is PayFormLogic's;
// the dialog shows its state and ends with its result code.
class TFM_PAY_FORM : public QDialog
{
    Q_OBJECT
public:
    TFM_PAY_FORM(PayFormLogic& logic, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void refresh();
    // Runs a button of the logic; a true answer ends the dialog with its result.
    void press(bool (PayFormLogic::*button)());

    PayFormLogic& logic_;
    QLabel* lbl_due_ = nullptr;
    QListWidget* list_types_ = nullptr;
    QLineEdit* edt_result_ = nullptr;
    QLabel* lbl_change_caption_ = nullptr;
    QLabel* lbl_change_ = nullptr;
    QWidget* keypad_ = nullptr;
    QPushButton* btn_pay_ = nullptr;
    QPushButton* btn_pay_without_cash_ = nullptr;
    QPushButton* btn_divide_ = nullptr;
    QPushButton* btn_prepay_ = nullptr;
    QPushButton* btn_exit_ = nullptr;
};
