#pragma once

#include "CashDeskHooks.h"

#include <QList>
#include <QSqlDatabase>
#include <QVariantList>
#include <QString>
#include <optional>

class AppContext;

// One line of the cash operations grid.
struct CashDocumentRow
{
    int number = 0;     // running number in the order shown, from 1
    QString kind;       // "Поступление" or "Расход"
    QString status;     // "Передан", "Не передан", or "Не пробит на кассе"
    QString date;
    double amount = 0;  // rounded to 3 decimals
    QString article;    // s_type_inout name
    QString client;     // s_clients name
    QString note;
};

// Cash put into or taken out of the till (d_cash_income / d_cash_outcome).
//
// A document is stored before it is registered on the fiscal register, with
// `conducted` = kAwaitingRegister so that the upload leaves it alone; once
// the register took the cash movement it is marked 0 (waiting for the
// upload). A document left between the steps (a failed register, a crash)
// is offered again for registering, and the mark is set only once, so a
// retry never registers the same money twice.
class CashDocuments
{
public:
    static constexpr int kAwaitingRegister = -1;

    CashDocuments(AppContext& ctx, CashDeskHooks& hooks);

    // The workplace's cash desk (t_workplace.cashid); 0 when it has none.
    int cash_desk_id();
    // The refusal when the workplace has no cash desk; true when it has one.
    bool check_cash_module();

    // Every cash document, newest first; false when the query failed.
    bool load(QList<CashDocumentRow>& rows);

    // The articles (s_type_inout): id and name.
    QList<std::pair<int, QString>> articles();

    // "Поступление денег в кассу" (`income` true) or "Расход денег из кассы":
    // asks the amount, the article and a comment, stores, registers, marks
    // and prints. The new document's id, 0 when nothing was stored.
    int book(bool income);
    // Stores, registers and marks a document of known values; 0 when it
    // could not be stored. A stored document the register refused stays
    // waiting for registering.
    int store_and_register(bool income, double amount, int type_inout, const QString& note, int client_id = 0);

    // A cash document with a counterparty, as the cash document dialog
    // fills it: the counterparty must be a client (not a folder), the
    // amount a number; the same values as the previous operation of this
    // run are asked about twice. The new document's id, 0 when nothing was
    // stored.
    struct Draft
    {
        bool income = true;
        int client_id = 0;
        QString amount; // as typed
        int type_inout = 0;
        QString note;
    };
    int book_with_counterparty(const Draft& draft);

    // Inserts a document waiting for the register and numbers it by its own
    // row id (idout), inside the caller's transaction: two workstations
    // sharing one database never get the same number. The values are dt
    // text, amount, cashid, clientid, employeeid, organizationid,
    // type_inout, note. The new row's id, 0 on failure.
    static int insert_document(const QSqlDatabase& db, bool income, const QVariantList& values, QString* error);

    // Registers the documents left waiting, asking for each whether the
    // register already holds it. The number of documents settled now.
    int register_waiting();

private:
    // Registers one stored document and marks it; true when marked.
    bool register_document(bool income, int id, double amount);
    // Marks a waiting document registered; true when it was waiting.
    bool mark_registered(bool income, int id);
    QString table(bool income) const;

    AppContext& ctx_;
    CashDeskHooks& hooks_;
};
