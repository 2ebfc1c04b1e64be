#pragma once

#include "order_structs.h"

#include <QList>
#include <QString>
#include <functional>
#include <utility>

class AppContext;

// A form field of a back-office request: name and value.
using DepositFormFields = QList<std::pair<QString, QString>>;

// The clients' deposits, kept by the back office: the balance the payment
// dialog offers, the write-off inside a payment (update_d_balance) and the
// refund of a write-off whose payment did not commit.
//
// The program fills `post` with its back-office session; while it is empty
// the deposit type is not offered at all.
//
// A write-off is keyed by the order's identity (its id followed by its
// creation date and time), so a payment retried after a failed answer takes
// the money once. The refund names the same key: the back office then gives
// the money back once and forgets the key, so that paying the order again
// later writes it off again.
class ClientDeposits
{
public:
    // POSTs form fields to a back-office path; the answer's text, or an
    // empty text with `error` set when the request failed.
    using Post = std::function<QString(const QString& path, const DepositFormFields& fields, QString* error)>;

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

    // Writes off the deposit part of `header`'s payment at the back office;
    // true when there was none or the back office took it. Says why when it
    // fails.
    bool update_d_balance(const order_header_struct& header);
    // The local copy of the client's balance follows, inside the payment's
    // transaction, so that it falls only with a payment that committed.
    bool lower_local_balance(const order_header_struct& header);

    // Gives back a write-off of `header`'s payment that was not followed by
    // its commit, and leaves a manager message either way. True when the
    // back office gave it back (or never took it).
    bool refund(const order_header_struct& header);

    // The key of an order's write-off: its id followed by its creation date and time.
    QString idlink_of(const order_header_struct& header) const;

private:
    bool card_allows_deposit(const order_header_struct& header) const;

    AppContext& ctx_;
};
