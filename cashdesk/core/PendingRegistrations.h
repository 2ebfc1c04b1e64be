#pragma once

#include "order_structs.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

class AppContext;
class TDM_WORK_BASE;
class RegisterLease;

// Exactly-once payments.
//
// A payment moves money outside the database before it commits: the card
// terminal charges, the back office writes the deposit off, the fiscal
// register registers the sale. A crash (or a failed commit) after any of
// them would leave money taken for a payment the database lost; a blind
// retry would take it twice.
//
// So before anything leaves, the payment is written here, committed on its
// own: the order, this workplace, whether it registers on the register, the
// register's last document number at that moment, and everything needed to
// store the payment again. Each outside step notes itself in the record
// before and after it acts. The payment's own transaction deletes the
// record, so a record that survives means the payment never committed.
//
// Reconciliation (at start-up, and before any register document: a sale, a
// cash document, an X or Z report) settles what survived from what the
// outside parties can prove:
// - the register's memory holds, after the noted number, a sale of the
//   payment's sum: it took the sale, the payment is stored now and never
//   registered again;
// - the register's number did not move, or every document after it is
//   another one: it did not take it, the order stays unpaid and the card
//   charge and the deposit write-off are given back;
// - the register cannot tell (no readable memory, no number): the record
//   stays and the manager is asked, looking at the register's tape.
// A register that does not answer keeps the record; only payments that
// would register wait for it.
class PendingRegistrations
{
public:
    PendingRegistrations(AppContext& ctx, TDM_WORK_BASE& work);
    ~PendingRegistrations();

    // Notes the payment of `header` (already carrying its payment) before
    // anything leaves; its own committed transaction. `registers`: the sale
    // goes to the register (its number then is `document_number`, -1 when
    // it cannot tell). The record id, 0 on failure.
    // `extra` goes into the record as it is; a document other than a sale
    // names its kind there ("document": "return", see DocumentKind).
    int record(const order_header_struct& header, bool registers, int document_number, const QJsonObject& extra = {});
    // Adds `outside` (what a step did or is about to do outside) to the
    // record, committed at once. False when it could not be written: the
    // step must not act then.
    bool note(int record_id, const QJsonObject& outside);
    // Deletes the record inside the payment's transaction.
    bool resolve(int record_id, QString* error);
    // Drops a record of a payment that gave up with nothing left outside.
    // False when it could not be deleted (the payment then reports failure;
    // the record is settled later).
    bool drop(int record_id);
    // Notes a later document number for the record: the register's number
    // from just before the receipt, read after the register tidied itself.
    bool renote(int record_id, int document_number);

    // True when another workplace's payment of `order_id` is recorded (under
    // way, or waiting for its register). Read inside the payment's
    // transaction, after the order's row is locked, so that two tills can
    // never both go on. `own_record` is this payment's record.
    bool recorded_elsewhere(int order_id, int own_record, QString* error);
    // Inside the payment's transaction: this program still holds its
    // workplace (no restarted program took it over meanwhile).
    bool lease_held();

    // Settles every record of this workplace. False when one could not be
    // settled (the register does not answer, the manager did not decide):
    // no new registration may start then.
    bool reconcile();

    // Gives back what a payment that never committed took outside (the
    // card charge, the deposit write-off) as its record says; false when
    // something could not be given back (the record then stays).
    std::function<bool(const order_header_struct&, int record_id, const QJsonObject& outside)> give_back;

    // A register document other than a sale (a return) recorded the same
    // way: the record's "document" names it, its "subject" how people call
    // it ("Возврат по счету № 17"), its "order_total" the sum the register
    // shows. Its record is not deleted by its transaction but marked stored
    // (mark_stored), and dropped once what follows the commit (a refund) is
    // done, so that a crash after the commit still finishes it.
    struct DocumentKind
    {
        // Inside a transaction the reconciliation holds: stores the document
        // the register took, from its record, and marks the record stored.
        std::function<bool(int record_id, const QJsonObject& payload)> store;
        // After the commit: what follows it, each step noted in the record;
        // true when all is done (the record is then dropped).
        std::function<bool(int record_id, const QJsonObject& payload)> finish;
    };
    QHash<QString, DocumentKind> documents;
    // Inside the document's transaction: the record now belongs to the
    // stored order `order_id` (false when the record is gone).
    bool mark_stored(int record_id, int order_id, QString* error);

    // The payment stored in a record, as pay_order needs it.
    static QString payload(const order_header_struct& header, int employee_id);
    static order_header_struct header_of(const QString& payload, int* employee_id);

    // The number of register documents one reconciliation reads after the
    // noted number before it gives up and asks the manager.
    static constexpr int kDocumentsToRead = 50;

private:
    struct Row
    {
        int id = 0;
        int order_id = 0;
        int document_number = -1;
        QJsonObject payload;
    };
    bool ensure_table();
    bool settle(const Row& row);
    // The register's memory after `document_number`: 1 it holds a document
    // of `kind` ("sale", "return") of `sum`, 0 it holds none, -1 it cannot tell.
    int register_took(int document_number, double sum, const QString& kind = QStringLiteral("sale"));
    bool settle_document(const Row& row);
    bool store_document(const Row& row, const DocumentKind& kind, const QString& why);
    bool finish_document(const Row& row, const DocumentKind& kind);
    bool store_as_paid(const Row& row, const QString& why);
    bool abandon(const Row& row, const QString& why);
    bool ask_manager(const Row& row);
    bool update_payload(int record_id, const QJsonObject& payload);

    AppContext& ctx_;
    TDM_WORK_BASE& work_;
    RegisterLease* lease_;
    bool table_ready_ = false;
};
