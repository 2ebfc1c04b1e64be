#pragma once

#include "ReturnModel.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

class AppContext;
class ClientDeposits;
class PendingRegistrations;
class TDM_WORK_BASE;

// The return of a paid receipt (the cashier desk's "Возврат") without
// widgets: the search of the receipt at the back office, the moves (through
// ReturnModel) and the acceptance.
//
// The acceptance is one transaction like a payment's: the return order
// saved, audit 10 per line, pay_order, check_sum, the manager message and
// the register's "return" document, then COMMIT. Anything but the
// register's "ok" rolls it back: nothing is stored, the form stays. Before
// the transaction the return is written to the exactly-once record (as a
// document "return", with the order itself), so that a crash after the
// register's "ok" stores it at the next start, never twice. The money goes
// back after the commit, each refund noted in the record: a card sale
// through the terminal's refund, a deposit sale back to the deposit (keyed
// at the back office, so a repeated credit counts once), cash from the drawer.
class OrderReturn
{
public:
    // The receipt as the back office answered it.
    struct Found
    {
        QString error; // the text to show; empty when found
        QStringList header;
        QList<QStringList> lines;
    };
    using Lookup = std::function<Found(const QDateTime& paid, bool by_number_only, const QString& idout)>;

    OrderReturn(AppContext& ctx, TDM_WORK_BASE& work, PendingRegistrations& pending, ClientDeposits& deposits);

    // The back office's receipt lookup; the program fills it.
    Lookup lookup;
    // Where the card terminals' plug-ins are (the program folder).
    QString card_terminal_folder;
    // For tests of a crash: called with each step's name: "recorded",
    // "fiscal_ok", "before_commit", "committed", "refunded".
    std::function<void(const char* step)> at_step;

    // "Далее": the receipt of number `idout` created on `day`, at `hours`
    // and `minutes` when given. True when the return page can open.
    bool search(const QDate& day, const QString& idout, const QString& hours, const QString& minutes);
    // "Принять". True when the return is stored, registered and its money
    // given back (or left to a person with a manager message).
    bool accept();

    ReturnModel model;
    // The search moment as the manager message names it.
    QString searched_at() const { return searched_at_; }
    // The stored return's id after accept().
    int return_id() const { return return_id_; }

    // What follows a return's commit, from its record (also the
    // reconciliation's, after a crash): the refunds not done yet, each noted.
    bool finish(int record_id, const QJsonObject& payload);
    // The reconciliation's store of a return the register took.
    bool store_recorded(int record_id, const QJsonObject& payload);

private:
    ReturnModel::DiscountCard discount_card(int discount_id);
    // The quantities of each item returned of `source_id` by this database's
    // returns; `unsent_only`: only those not yet at the back office.
    QHash<int, double> returned_here(int source_id, bool unsent_only);
    // Inside the transaction: no return of the same lines was stored since the search.
    bool still_returnable();
    // Saves, audits, pays and checks the return inside the transaction; its id, 0 on failure.
    int store(order_header_struct& header, QList<order_table_struct>& lines, const QString& searched_at);
    QJsonObject refund_plan(const order_header_struct& header) const;
    void step(const char* name);

    AppContext& ctx_;
    TDM_WORK_BASE& work_;
    PendingRegistrations& pending_;
    ClientDeposits& deposits_;
    QString searched_at_;
    int return_id_ = 0;
    QHash<int, double> returned_at_search_;
    QHash<int, double> available_at_search_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
