#pragma once

#include "DeviceLinks.h"
#include "ReceiptDoubt.h"

#include <QStringList>

class AppContext;

// Which workplaces' fiscal registers worked in a shift. A register's fiscal
// day ends with its own Z report, and a shift is closed at one till, whose
// register alone gets the Z: the closing cashier is told which other
// registers of the shift still have their day open. Kept in a workstation
// table of the shared database (c_shift_register), one row per shift and
// workplace. UI thread, main connection.
class ShiftRegisters
{
public:
    explicit ShiftRegisters(AppContext& ctx);

    // Creates the table when it is missing. Never inside a transaction: on a
    // shared server a table change would commit it.
    bool prepare();
    // This workplace's register takes a document in the current open shift.
    // Only reads and inserts, so it may run inside the payment's
    // transaction; a failure is logged and never stops the document.
    void note_this_register();
    // This workplace's Z report ended its fiscal day of `shift`.
    void note_z_report(int shift);
    // The workplaces whose registers worked in `shift` without a Z report
    // (this one too when it printed none), by name; empty when there are
    // none or on error.
    QStringList without_z(int shift);

private:
    bool ready();

    AppContext& ctx_;
    bool table_ready_ = false;
    int noted_shift_ = 0; // the shift this workplace was noted in already
};

// The run's fiscal register with every document noted in the shift's
// registers first; everything else (the document number, the register's
// memory, what it can tell of a receipt in doubt) is passed through unchanged.
class ShiftNotingFiscal : public FiscalRegistration, public ReceiptDoubt
{
public:
    ShiftNotingFiscal(AppContext& ctx, FiscalRegistration& registers);

    QString print_fiscal_receipt(int order_id, const QString& kind) override;
    int FR_money(const QString& direction, double amount) override;
    QString x_report() override;
    QString z_report() override;
    int last_document_number() override { return registers_.last_document_number(); }
    std::optional<FiscalDocument> find_document(int number) override { return registers_.find_document(number); }
    void set_non_fiscal_payment(int order_id) override { registers_.set_non_fiscal_payment(order_id); }
    int receipt_in_doubt() const override
    {
        const auto* doubt = dynamic_cast<const ReceiptDoubt*>(&registers_);
        return doubt ? doubt->receipt_in_doubt() : -1;
    }
    void annul_open_receipt() override
    {
        if (auto* doubt = dynamic_cast<ReceiptDoubt*>(&registers_))
            doubt->annul_open_receipt();
    }

private:
    ShiftRegisters shift_;
    FiscalRegistration& registers_;
};
