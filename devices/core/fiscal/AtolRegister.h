#pragma once

#include "FiscalDevices.h"
#include "FiscalOrder.h"
#include "RegisterPasswords.h"

// The ATOL register ("АТОЛ", kind 2) and the Elvis-Micro-F (kind 3) through
// the driver "AddIn.FprnM45": status with self-repair, the fiscal receipt
// (one payment type per receipt), cash movements, X and Z reports, the
// one-shot Micro-F registration and plain text printing. Each operation
// enables the device and disables it again.
class AtolRegister
{
public:
    explicit AtolRegister(FiscalDevices& devices) : d_(devices) {}

    QString getFR_ATOLstatus();
    QString printOnFR_ATOL(int order_id, const QString& operation);
    int FR_money_atoll(const QString& direction, double amount);
    QString x_report();
    QString z_report();
    // `sum` in whole units; `payment_kind` 0 cash, 1 card.
    bool micro_F(const QString& name, double quantity, int payment_kind, double sum);
    // Prints text lines and cuts the paper; "ok" or the error text.
    QString print_text(const QStringList& lines);

    // An amount as the register takes it: whole units with round_sale, else
    // two decimals (a half rounds up); in hundredths form with elvis_div_sum.
    double register_amount(double value);

    // The document number from before the last receipt when it failed while
    // being closed and the register could not be asked how it ended; else -1.
    int receipt_in_doubt() const { return in_doubt_; }

private:
    std::shared_ptr<AutomationObject> device(QString* error);
    QString code_text(AutomationObject& fr, const QString& separator);
    void print_line(AutomationObject& fr, const QString& text);
    void print_lines(AutomationObject& fr, const QStringList& lines);
    QString report(bool z);
    void disable(AutomationObject& fr);
    // True when the register closed the receipt despite `error`.
    bool receipt_closed(AutomationObject& fr, int number_before, const QString& error, bool settle_open);

    FiscalDevices& d_;
    int in_doubt_ = -1;
};
