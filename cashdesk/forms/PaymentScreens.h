#pragma once

#include "PayFormLogic.h"

class QWidget;

// The payment dialogs of the GUI: TFM_PAY_FORM and TFM_DIVIDE_PAY over the
// window that asked for them.
class PaymentScreens : public PaymentDialogs
{
public:
    explicit PaymentScreens(QWidget* parent) : parent_(parent) {}
    int exec_pay_form(PayFormLogic& form) override;
    bool exec_divide_pay(DividePayLogic& divide) override;

private:
    QWidget* parent_;
};
