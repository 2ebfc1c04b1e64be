#pragma once

#include "FiscalDevices.h"
#include "FiscalOrder.h"

// The Shtrih-M register ("ШТРИХ-Light", kind 0) through its driver
// "AddIn.DrvFR": status with self-repair, fiscal receipts in summary and full
// form, non-fiscal receipts, cash movements, X and Z reports. Each operation
// connects and disconnects around its own work.
class ShtrihRegister
{
public:
    explicit ShtrihRegister(FiscalDevices& devices) : d_(devices) {}

    // "checkFR_OK" when the register is ready; otherwise the text to show.
    QString getFRstatus();
    QString printOnFRShtrih(int order_id, const QString& operation);
    // 1 when the register took the cash movement, else 0; `amount` in whole units.
    int FR_money_action(const QString& direction, double amount);
    QString x_report();
    QString z_report();

    // The document number from before the last receipt when it failed while
    // being closed and the register could not be asked how it ended; else -1.
    int receipt_in_doubt() const { return in_doubt_; }

private:
    std::shared_ptr<AutomationObject> device(QString* error);
    QString code_text(AutomationObject& fr, const QString& separator);
    void print_line(AutomationObject& fr, const QString& text);
    void print_lines(AutomationObject& fr, const QStringList& lines);
    static void disconnect_quietly(AutomationObject& fr);
    static void cancel_quietly(AutomationObject& fr);
    // False when the register refused the position.
    bool register_summary(AutomationObject& fr, const FiscalOrder& order, const QString& operation);
    // Empty when every item was registered, else why the register refused one.
    QString register_items(AutomationObject& fr, const FiscalOrder& order, const QString& operation);
    void register_payment(AutomationObject& fr, const FiscalOrder& order, const QString& operation);
    void reconnect(AutomationObject& fr);
    void continue_or_cancel(AutomationObject& fr);
    // True when the register closed the receipt despite `error`.
    bool receipt_closed(AutomationObject& fr, int number_before, const QString& error, bool settle_open);
    QString print_non_fiscal(const FiscalOrder& order);

    FiscalDevices& d_;
    int in_doubt_ = -1;
};
