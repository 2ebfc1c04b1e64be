#pragma once

#include "order_structs.h"

#include <QList>
#include <QString>
#include <functional>
#include <utility>

class AppContext;

// A form field of a back-office request: name and value.
using DepositFormFields = QList<std::pair<QString, QString>>;

// One write-off of a payment's deposit part at the back office, and what
// became of it.
struct DepositWriteOff
{
    enum class Outcome {
        Nothing,   // the payment had no deposit part: nothing was asked
        Confirmed, // the back office answered "ok": the money is taken
        Refused,   // the back office said no (or was not asked): nothing taken
        InDoubt,   // no answer came: the money may have been taken
    };
    Outcome outcome = Outcome::Nothing;
    // The back office's key of this write-off: the same key asked again takes the money once.
    QString key;
    int client_id = 0;
    QString client_name;
    int order_id = 0;
    QString order_number; // the number people see
    double amount = 0;
    QString error; // in doubt: what the request said instead of an answer

    bool confirmed() const { return outcome == Outcome::Confirmed; }
    // Whether the payment may go on: nothing to take, or taken.
    bool settled() const { return outcome == Outcome::Nothing || outcome == Outcome::Confirmed; }
};

// The clients' deposits, kept by the back office: the balance the payment
// dialog offers, the write-off of a payment (update_d_balance, before the
// payment's transaction, noted in the payment's record) and the refund of a
// write-off whose payment did not commit.
//
// The program fills `post` with its back-office session; while it is empty
// the deposit type is not offered at all.
//
// Each write-off is keyed by the payment it belongs to: the order's link
// (its id followed by its creation date and time), "/" and the payment's
// number within the order (kPrepayment, kFinalPayment). So a payment retried
// after a lost answer takes its money once, and the final payment of a
// prepaid order is a write-off of its own. Only a write-off the back office
// confirmed is ever given back, by its key; one whose answer was lost is left
// to a person, through a manager message: a refund of money never taken
// would become a credit.
class ClientDeposits
{
public:
    // POSTs form fields to a back-office path; the answer's text, or an
    // empty text with `error` set when the request failed.
    using Post = std::function<QString(const QString& path, const DepositFormFields& fields, QString* error)>;

    // The payments of one order that may take from the deposit.
    static constexpr int kPrepayment = 1;
    static constexpr int kFinalPayment = 2;
    // The payment number of a payment that stores the order with `closed`
    // (2 prepays, 1 pays).
    static int payment_number(int closed) { return closed == 2 ? kPrepayment : kFinalPayment; }

    explicit ClientDeposits(AppContext& ctx);

    Post post;
    // Whether the back-office session is there (the deposit needs it).
    std::function<bool()> online;

    bool available() const { return bool(post); }

    // The balance for the payment dialog. Empty `message` and the amount when
    // it was read; otherwise the text to show.
    struct Balance
    {
        double amount = 0;
        QString message;
    };
    Balance balance(int client_id);

    // The deposit parts of a payment (the single type, or the deposit rows of
    // a mixed payment with their client parts); 0 when there are none.
    double deposit_part(const order_header_struct& header) const;

    // Writes off the deposit part of `header`'s payment number
    // `payment_number` at the back office, before the payment's transaction
    // (the payment notes it in its record before and after). Refused or in
    // doubt: the reason was shown; the payment does not go on.
    DepositWriteOff update_d_balance(const order_header_struct& header, int payment_number);
    // The local copy of the client's balance follows inside the payment's
    // transaction, after pay_order, so that it falls only with a payment
    // that committed.
    bool lower_local_balance(const order_header_struct& header);

    // After the payment's transaction was rolled back: a confirmed
    // write-off is given back by its key, with a manager message either way
    // (true when the back office gave it back). One in doubt is never sent
    // back: a manager message asks a person to check the client's deposit.
    // Anything else: nothing to do, true.
    bool refund(const DepositWriteOff& write_off);

    // The order's link: its id followed by its creation date and time.
    QString idlink_of(const order_header_struct& header) const;
    // The key of one payment's write-off: the order's link, "/", the payment's number.
    QString write_off_key(const order_header_struct& header, int payment_number) const;

private:
    bool card_allows_deposit(const order_header_struct& header) const;
    DepositWriteOff describe(const order_header_struct& header, int payment_number, double amount) const;
    void ask_to_check(const DepositWriteOff& write_off, const QString& why);

    AppContext& ctx_;
};
