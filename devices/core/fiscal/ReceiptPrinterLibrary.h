#pragma once

#include <QString>
#include <QStringList>

// The receipt-printer driver library: a library of the program folder with
// two exported operations that exchange arrays of texts. Each operation
// answers a result array of two texts: [0] "Error" on failure, [1] the text
// (the error, the status to show or the fiscal number of the receipt).
class ReceiptPrinterLibrary
{
public:
    virtual ~ReceiptPrinterLibrary() = default;

    // Whether the library exports the operation of that name.
    virtual bool has_operation(const QString& name) const = 0;

    // "ExtSettingPrintOperation": the printer's state for the settings test.
    virtual QStringList ExtSettingPrintOperation() = 0;

    // "ExtPrintDriverOperation": prints the receipt `lines` with `settings`
    // ([0] "0" sale / "1" other, [1] type_pay, [2] total_sum,
    // [3] sum_from_client, [4] info_string). May throw DeviceError.
    virtual QStringList ExtPrintDriverOperation(quintptr window, int reserved, const QStringList& lines,
                                                const QStringList& settings) = 0;
};
