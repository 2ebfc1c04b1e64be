#pragma once

#include "ReceiptPrinterLibrary.h"

#include <QString>

// The emulated receipt-printer driver library: prints the lines it is given
// to "fiscal_tape_printdriver.txt", numbers each receipt with a persistent
// counter ("fiscal_state_printdriver.json") and answers that number as the
// fiscal number. Faults: the next receipt fails with a text, or raises.
class PrintDriverEmulator : public ReceiptPrinterLibrary
{
public:
    explicit PrintDriverEmulator(QString state_dir);

    bool has_operation(const QString& name) const override;
    QStringList ExtSettingPrintOperation() override;
    QStringList ExtPrintDriverOperation(quintptr window, int reserved, const QStringList& lines,
                                        const QStringList& settings) override;

    void fail_next(const QString& error_text) { fail_text_ = error_text; }
    void throw_next(const QString& message) { throw_text_ = message; }
    void remove_operation(const QString& name) { missing_ = name; }

    QString tape_file() const;
    QStringList tape() const;
    int last_document_number() const;
    // The settings array of the last receipt.
    QStringList last_settings() const { return last_settings_; }

private:
    void set_number(int n) const;

    QString dir_;
    QString fail_text_, throw_text_, missing_;
    QStringList last_settings_;
};
