#pragma once

#include "ClientDeposits.h"
#include "PayFormLogic.h"
#include "PendingRegistrations.h"
#include "order_structs.h"

#include <QString>
#include <functional>

class AppContext;
class SalesLogic;
class TDM_WORK_BASE;

// Taking the money for an order: the payment driver (run_payment) over the
// payment dialog, and the sequences of its callers. Each payment is one
// transaction: pay_order, check_sum, the fiscal registration ("sale"), then
// COMMIT; printing and the other follow-ups come after the commit and never
// undo it. A sale is registered exactly once (see PendingRegistrations).
// UI thread.
//
// The cashier desk calls pay_at_desk(order_id) for its "Оплата" and
// prePayOrder(order_id) for its "Предоплата".
class OrderPayment
{
public:
    OrderPayment(AppContext& ctx, TDM_WORK_BASE& work, PaymentDialogs& dialogs);

    // The payment dialog over `header` in mode "pay" or "prePay"; isBot pays
    // the due without showing it. True when the payment was accepted: the
    // header then carries payment_id, sum_from_client and payTypes.
    bool run_payment(order_header_struct& header, const QString& mode, bool isBot);

    // The cashier desk's "Оплата" of a printed order.
    bool pay_at_desk(int order_id);
    // The sales screen's "Оплата": the order on the screen is stored, then paid.
    bool pay_sales_order(SalesLogic& sales, bool isBot = false);
    // The sales screen's payment of an order already saved.
    bool pay_saved_order(int order_id);
    // The cashier's "Предоплата" of an open, unprinted, unpaid order.
    bool prePayOrder(int order_id);

    // Settles payments a crash interrupted; run at start-up.
    bool reconcile() { return pending_.reconcile(); }

    // The clients' deposits at the back office; the program fills its requests.
    ClientDeposits deposits;
    // Where the card terminals' plug-ins are (the program folder) and how the
    // Smart POS terminal's QR code is printed.
    QString card_terminal_folder;
    std::function<QString(const QString& payload, const QString& amount)> print_qrcode;
    // The prepayment slip after a committed prepayment (it tells its own failure).
    std::function<void(int order_id)> print_prepay;

    // The hall map's object state after a payment (an error text, empty when fine).
    std::function<QString(int order_id)> set_table_state;

    // For tests of a crash: called with the name of each step of a payment
    // ("recorded", "fiscal_ok", "committed", "printing").
    std::function<void(const char* step)> at_step;

private:
    // Reads what a payment needs of a saved order; false after showing why.
    bool load_header(int order_id, order_header_struct& header);
    // The desk's chosen order, refused (with why) when none is chosen or it is paid.
    bool load_unpaid_order(int order_id, order_header_struct& header);
    // The payment's transaction: store, check, register, commit. Closed 1
    // pays, 2 prepays. `deferred_bill` (above 0) is deleted with it.
    bool commit_payment(order_header_struct& header, int closed);
    // What follows a committed payment: options, audit, display, receipt, hall map.
    void after_payment(const order_header_struct& header, bool from_sales, bool print_receipt);
    void display(const QString& top, const QString& bottom);
    // The card terminal of the dialog's item takes the due; false when it did not.
    bool pay_on_terminal(const QString& terminal, double due);
    void step(const char* name);

    AppContext& ctx_;
    TDM_WORK_BASE& work_;
    PaymentDialogs& dialogs_;
    PendingRegistrations pending_;
    bool non_fiscal_ = false;
};

// Holds an order as "being paid" for the life of one payment: a second
// payment of the same order (a second press, a re-entered event loop) is
// refused while the first runs.
class PaymentGuard
{
public:
    explicit PaymentGuard(int order_id);
    ~PaymentGuard();
    PaymentGuard(const PaymentGuard&) = delete;
    PaymentGuard& operator=(const PaymentGuard&) = delete;
    bool acquired() const { return acquired_; }

private:
    int order_id_;
    bool acquired_;
};
