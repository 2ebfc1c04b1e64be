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

    FiscalDevices& d_;
};
