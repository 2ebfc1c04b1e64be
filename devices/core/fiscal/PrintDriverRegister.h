#pragma once

#include "FiscalDevices.h"
#include "FiscalOrder.h"

// The receipt-printer driver library ("PrintDriver.dll", kind 100): the
// library is loaded for each receipt, hands back the fiscal number, and the
// number is kept in d_ofd_numbers.
class PrintDriverRegister
{
public:
    static inline const QString kCashType = QStringLiteral("PrintDriver_dt_DPG150");

    explicit PrintDriverRegister(FiscalDevices& devices) : d_(devices) {}

    QString print_receipt(int order_id, const QString& operation);
    // The settings test: the text to show.
    QString test_connection();

    // The receipt's lines as the library prints them.
    static QStringList receipt_lines(const FiscalOrder& order, const NumberFormatRules& rules);

private:
    FiscalDevices& d_;
};
