#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What the order, payment and cash-desk logic asks of the printing and
// fiscal services. The services live in the device subsystem, which builds
// on the orders; the logic only sees these small interfaces, reached through
// AppContext::devices(). Tests plug in recording fakes.

// Paper documents of an order. Each operation answers an empty text when
// the document went out (or, by the settings, had nothing to print), else
// the error text; a failure never undoes what the caller committed.
class OrderPrinting
{
public:
    virtual ~OrderPrinting() = default;

    // The pre-bill.
    virtual QString print_order(int order_id, const QString& connection, bool print_note) = 0;
    // Kitchen tickets: kind "sub" prints the unprinted positive lines per
    // kitchen printer, any other kind ("unsub", "refuse") the cancellations.
    virtual QString print_sub_ord(int order_id, const QString& connection, const QString& kind) = 0;
    // The paid receipt; return_marker is "return" for a return receipt.
    virtual QString print_ord_pay(int order_id, const QString& connection, const QString& return_marker,
                                  bool print_note, const QString& points_text) = 0;
};

// One document of the fiscal register's memory: "sale", "return", "buy",
// "cash_in", "cash_out", "x_report", "z_report" or "annulled", and its sum.
struct FiscalDocument
{
    QString kind;
    double sum = 0;
};

// Registration of a sale, return or purchase on the fiscal register or the
// online fiscal service. Answers "ok" or an error text; callers roll their
// transaction back on anything but "ok".
class FiscalRegistration
{
public:
    virtual ~FiscalRegistration() = default;
    virtual QString print_fiscal_receipt(int order_id, const QString& kind) = 0;
    // A cash movement on the register: direction "in" (money in) or any
    // other text (money out). 1 when it was registered (or needs no
    // registering), 0 when the caller must not store the cash document.
    virtual int FR_money(const QString& direction, double amount) = 0;
    // The register's X and Z reports: "ok" or the error text.
    virtual QString x_report() = 0;
    virtual QString z_report() = 0;
    // The number of the register's last document, -1 when there is no
    // register to ask or it cannot tell. A payment notes it before the sale
    // is registered, so that after a crash the program can see whether the
    // register took the sale.
    virtual int last_document_number() { return -1; }
    // The document the register holds under `number`; nothing when it
    // cannot tell (a register without a readable memory, or one that does
    // not answer). Lets an interrupted payment be matched with the very
    // document the register made after the number it noted.
    virtual std::optional<FiscalDocument> find_document(int number) { return std::nullopt; }
    // The next receipt of this order is not registered on the device (a
    // payment type the register does not take); answered "ok" at once.
    virtual void set_non_fiscal_payment(int order_id) {}
};

// The two-line customer display beside the till.
class CustomerDisplay
{
public:
    virtual ~CustomerDisplay() = default;
    virtual void show_on_display(const QString& top_line, const QString& bottom_line) = 0;
};

// The services of this run; null until the device subsystem plugs them in.
struct DeviceLinks
{
    OrderPrinting* printing = nullptr;
    FiscalRegistration* fiscal = nullptr;
    CustomerDisplay* display = nullptr;
    // Settles the payments a crash or a silent register left unsettled; run
    // before any register document (a cash document, an X or Z report), so
    // that the document after a payment's noted number is never another
    // one's. False when one could not be settled: the document must wait.
    std::function<bool()> settle_pending;
};
