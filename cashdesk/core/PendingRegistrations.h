#pragma once

#include "order_structs.h"

#include <QList>
#include <QString>
#include <functional>

class AppContext;
class TDM_WORK_BASE;

// Exactly-once registration of payments.
//
// A payment registers its sale on the fiscal register inside the database
// transaction that stores it, and commits after the register said "ok". A
// crash (or a failed commit) between the register's "ok" and the commit
// would leave a sale the register took but the database lost; a blind retry
// would register it twice.
//
// So before the register is asked, the payment is written here, committed
// on its own, with the register's last document number at that moment and
// everything needed to store the payment again. The payment's own
// transaction deletes the record, so a record that survives means the
// payment never committed. Reconciliation (at start-up and before any new
// registration) compares the register's document number now with the one
// noted: a register that moved on took the sale, and the payment is stored
// now, never registered again; one that did not leaves the order unpaid and
// visible, and the record is dropped. Nothing else registers on the register
// in between: registrations go one after another through this check.
class PendingRegistrations
{
public:
    PendingRegistrations(AppContext& ctx, TDM_WORK_BASE& work);

    // Notes the payment of `header` (already carrying its payment) before its
    // registration; its own committed transaction. The record id, 0 on failure.
    int record(const order_header_struct& header, int document_number);
    // Deletes the record inside the payment's transaction.
    bool resolve(int record_id, QString* error);
    // Drops a record of a payment that rolled back before the register was asked.
    void drop(int record_id);
    // Notes a later document number for the record: the register's number
    // from just before the receipt, read after the register tidied itself
    // (an annulled leftover receipt moves the number without a sale).
    void renote(int record_id, int document_number);

    // Settles every record of this workplace against the register. False
    // when a record could not be settled (the register does not answer):
    // no new registration may start then.
    bool reconcile();

    // Called with a recorded payment that never committed, before its record
    // is dropped (the client's deposit is given back).
    std::function<void(const order_header_struct&)> payment_abandoned;

    // The payment stored in a record, as pay_order needs it.
    static QString payload(const order_header_struct& header, int employee_id);
    static order_header_struct header_of(const QString& payload, int* employee_id);

private:
    // On a database server, the session of a program of this workstation
    // that was killed may still be finishing its last commit there; a
    // payment that committed after the records were read would be settled
    // again. Every session that settles or registers payments holds a
    // server lock named after the database and the workstation, until it
    // ends: taking it waits for any earlier session to be gone. False when
    // another live program of this workstation holds it.
    bool hold_workstation_lock();
    static constexpr int kWorkstationLockWaitS = 10;
    bool ensure_table();
    bool settle(int record_id, int order_id, int document_number, const QString& payload);

    AppContext& ctx_;
    TDM_WORK_BASE& work_;
    bool table_ready_ = false;
};
