#pragma once

#include "ClientDeposits.h"
#include "PayFormLogic.h"
#include "PendingRegistrations.h"
#include "order_structs.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

class AppContext;
class SalesLogic;
class TDM_SCRIPTS;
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
    ~OrderPayment();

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

    // The exactly-once records of this run's register documents.
    PendingRegistrations& pending() { return pending_; }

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

    // The account's hook scripts: "BeforeOrderSave" may refuse the sales
    // screen's payment before it starts. None: no hook.
    TDM_SCRIPTS* scripts = nullptr;

    // The hall map's object state after a payment (an error text, empty when fine).
    std::function<QString(int order_id)> set_table_state;

    // For tests of a crash: called with the name of each step of a payment:
    // "recorded", "card_charged", "deposit_taken", "fiscal_ok",
    // "before_commit", "committed", "printing".
    std::function<void(const char* step)> at_step;

private:
    // Reads what a payment needs of a saved order; false after showing why.
    bool load_header(int order_id, order_header_struct& header);
    // The desk's chosen order, refused (with why) when none is chosen or it is paid.
    bool load_unpaid_order(int order_id, order_header_struct& header);
    // The payment: the checks that can refuse, the record, the money taken
    // outside (card, deposit), then one transaction that stores, checks,
    // registers and commits. Closed 1 pays, 2 prepays.
    bool commit_payment(order_header_struct& header, int closed);
    // The checks that can refuse, before any money leaves; false after saying why.
    bool ready_to_pay(const order_header_struct& header);
    // True (after saying so) while a time-billed session runs on the order.
    bool game_blocks_payment(int order_id);
    // The card terminal of the dialog takes the due; noted in the record
    // before and after. False when it did not take it.
    bool charge_card(const order_header_struct& header, int record);
    // The deposit part written off at the back office, noted in the record.
    bool write_off_deposit(const order_header_struct& header, int record, int closed);
    // Gives back what a payment that did not commit took outside, as its
    // record says, noting each give-back so it is never done twice. True
    // when nothing more can be done (given back, or a manager message left).
    bool give_back(const order_header_struct& header, int record, QJsonObject outside);
    // What follows a committed payment: options, audit, display, receipt, hall map.
    void after_payment(const order_header_struct& header, bool from_sales, bool print_receipt);
    void display(const QString& top, const QString& bottom);
    // The next order number of the shift, which the Senim terminal is told.
    int next_order_number();
    void step(const char* name);

    AppContext& ctx_;
    TDM_WORK_BASE& work_;
    PaymentDialogs& dialogs_;
    PendingRegistrations pending_;
    bool non_fiscal_ = false;
    // The dialog's card terminal and the amount it is to take; empty when none.
    QString terminal_;
    double terminal_due_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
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
