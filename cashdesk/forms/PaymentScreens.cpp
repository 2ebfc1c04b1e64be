/*
 * Shows each payment dialog modally over the given parent, or over the active window when none was
 * given, and reports how it ended.
 */
#include "PaymentScreens.h"

#include "TFM_DIVIDE_PAY.h"
#include "TFM_PAY_FORM.h"

#include <QApplication>

namespace {
// The screen that asked, when no parent was given.
QWidget* over(QWidget* parent) { return parent ? parent : QApplication::activeWindow(); }
} // namespace

int PaymentScreens::exec_pay_form(PayFormLogic& form)
{
    TFM_PAY_FORM dialog(form, over(parent_));
    return dialog.exec();
}

bool PaymentScreens::exec_divide_pay(DividePayLogic& divide)
{
    TFM_DIVIDE_PAY dialog(divide, over(parent_));
    // Rejection or any other ending than Accepted gives false.
    return dialog.exec() == QDialog::Accepted;
}
