#pragma once

#include "FiscalDevices.h"
#include "FiscalOrder.h"

// The register on a serial port ("ПОРТ ФР-300", kind 1) through its port
// driver: status, the summary-form receipt, the non-fiscal receipt, cash
// movements, X and Z reports. The port is opened and closed around each
// operation.
class PortRegister
{
public:
    explicit PortRegister(FiscalDevices& devices) : d_(devices) {}

    QString getFR_PORTstatus();
    QString printOnFR_PORTShtrih(int order_id, const QString& operation);
    int FR_money_port(const QString& direction, double amount);
    // Of the last receipt: the document number from before it when the
    // register stopped answering while it closed it, else -1.
    int receipt_in_doubt() const { return in_doubt_; }
    QString x_report();
    QString z_report();

private:
    std::shared_ptr<AutomationObject> device(QString* error);
    // Opens the port and logs the operator in; an error text, empty when done.
    QString open(AutomationObject& fr);
    void close(AutomationObject& fr);
    QString code_text(AutomationObject& fr, const QString& separator);
    void print_lines(AutomationObject& fr, const QStringList& lines);
    QString print_non_fiscal(AutomationObject& fr, const FiscalOrder& order);
    QString report(bool z);
    // After a close that failed: the register's number decides whether the
    // receipt stands; one still open is annulled, so that it cannot be
    // closed later behind the payment's back. Throws when the register
    // does not answer.
    bool closed_after_failure(AutomationObject& fr, int number_before);

    FiscalDevices& d_;
    int in_doubt_ = -1;
};
