#pragma once

#include "AtolRegister.h"
#include "DeviceLinks.h"
#include "FiscalDevices.h"
#include "IkkmRegister.h"
#include "IkkmTransport.h"
#include "PortRegister.h"
#include "PrintDriverRegister.h"
#include "ReceiptDoubt.h"
#include "ShtrihRegister.h"
#include "WebKassaRegister.h"

// The one door to the fiscal register of this workplace: receipts, cash
// movements and reports go to the register kind the workstation names
// (which_fr_use); with use_FR off every operation succeeds without a device.
//   -1 none chosen, 0 Shtrih, 1 port register, 2 ATOL, 3 Elvis-Micro-F,
//   4 the iKKM device and 99 the Web-Kassa service (online fiscal services),
//   100 the receipt-printer driver library.
class FiscalRegisters : public FiscalRegistration, public ReceiptDoubt
{
public:
    explicit FiscalRegisters(FiscalDevices& devices);

    // `kind` (the operation): "sale", "return" or "buy".
    QString print_fiscal_receipt(int order_id, const QString& kind) override;
    int FR_money(const QString& direction, double amount) override;
    QString x_report() override;
    QString z_report() override;

    // The payment dialog marks the order whose payment type is not registered
    // on the register (neither the point's cash nor its card type); that
    // order's next receipt then succeeds without the device. The mark is used
    // once, and a receipt of any other order drops it (0 clears it).
    void set_non_fiscal_payment(int order_id) override { non_fiscal_order_ = order_id; }

    // The register's status: "checkFR_OK" when ready, else the text to show
    // (the receipt-printer library answers its own state text).
    QString register_status();
    // The number of the register's last document, -1 when it cannot be read:
    // lets a payment whose answer was lost be matched with what the register printed.
    int last_document_number() override;
    // Of the last receipt: the document number from before it when it failed
    // while being closed and its outcome is unknown, else -1.
    int receipt_in_doubt() const override { return in_doubt_; }
    void annul_open_receipt() override;
    // Shtrih and ATOL read their fiscal memory; the port register and the
    // receipt-printer library cannot.
    std::optional<FiscalDocument> find_document(int number) override;

    ShtrihRegister& shtrih() { return shtrih_; }
    PortRegister& port_register() { return port_; }
    AtolRegister& atol() { return atol_; }
    PrintDriverRegister& print_driver() { return print_driver_; }
    IkkmRegister& ikkm() { return ikkm_; }
    WebKassaRegister& web_kassa() { return web_kassa_; }
    // The card payment's wait screen, given by the program.
    TimerCardPaymentWait& card_wait() { return card_wait_; }

private:
    int kind() const;
    bool use_fr() const;
    // Every register document but a sale settles interrupted payments first
    // (a sale's payment does so itself); false after saying why.
    bool settled_first();

    FiscalDevices& d_;
    ShtrihRegister shtrih_;
    PortRegister port_;
    AtolRegister atol_;
    PrintDriverRegister print_driver_;
    HttpIkkmTransport ikkm_transport_;
    TimerCardPaymentWait card_wait_;
    IkkmRegister ikkm_;
    WebKassaRegister web_kassa_;
    int non_fiscal_order_ = 0;
    int in_doubt_ = -1;
};
