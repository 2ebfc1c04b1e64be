/*
 * Keeps a per-workstation journal of payments and other fiscal documents that are about to be
 * printed by the fiscal register, so that a crash between printing and storing can be settled
 * later. record writes a row in its own transaction: the order, the workstation, the register's
 * document number before printing, and a JSON payload. note and renote amend that row, resolve
 * removes it inside the caller's commit, and drop removes it on its own. reconcile later takes
 * this workstation's leftover rows in id order. It compares the register's documents after the
 * noted number with the stored sum, then stores the payment as paid, abandons it and gives back
 * money taken outside, or asks a manager. Documents other than sales go through the store and
 * finish functions registered in documents.
 */
#include "PendingRegistrations.h"

#include "AppContext.h"
#include "Journals.h"
#include "RegisterLease.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <cmath>
#include <utility>

namespace {

// Text that is unparsable or not an object yields an empty object, so every later lookup falls
// back to its default.
QJsonObject parse(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// The refusal texts are chosen by whether the conflicting record belongs to this workstation
// (kWaitsForRegister) or to another (kOtherTill).
const QString kOtherTill = QStringLiteral("Счет оплачивается на другой кассе!");
const QString kWaitsForRegister =
    QStringLiteral("Прежняя оплата этого счета еще не сверена с фискальным регистратором! Проверьте ФР и повторите оплату.");

} // namespace

PendingRegistrations::PendingRegistrations(AppContext& ctx, TDM_WORK_BASE& work)
    : ctx_(ctx), work_(work), lease_(new RegisterLease(ctx))
{
}

PendingRegistrations::~PendingRegistrations() { delete lease_; }

bool PendingRegistrations::ensure_table()
{
    // Success is cached, but a failed attempt is not, so the next call tries again. The column
    // types follow the engine, with MySQL getting AUTO_INCREMENT, LONGTEXT and DATETIME.
    if (table_ready_)
        return true;
    // The workstation's own table, never part of the back office's structure.
    // Created outside any transaction: on MariaDB a CREATE would commit it.
    if (ctx_.base().in_transaction())
        return false;
    const QSqlDatabase db = ctx_.base().dbConnect();
    const bool mysql = ctx_.base().engine() == QLatin1String("mysql");
    QString error;
    table_ready_ = sql::exec(db,
                             QStringLiteral("CREATE TABLE IF NOT EXISTS c_pending_registration (id %1, orderid int NOT NULL, "
                                            "wpid int DEFAULT 0, doc_number int DEFAULT -1, payload %2, dt %3)")
                                 .arg(mysql ? QStringLiteral("int NOT NULL AUTO_INCREMENT PRIMARY KEY")
                                            : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"),
                                      mysql ? QStringLiteral("LONGTEXT") : QStringLiteral("TEXT"),
                                      mysql ? QStringLiteral("DATETIME") : QStringLiteral("TEXT")),
                             {}, &error);
    if (!table_ready_)
        ctx_.diag(QStringLiteral("Не удалось создать таблицу незавершенных оплат: ") + error);
    return table_ready_;
}

// payTypes become arrays of [id, sum, cash]. For example, a line of type 3 for 500 with 200 in
// cash becomes [3,500,200]; header_of reads the same positions back.
QString PendingRegistrations::payload(const order_header_struct& h, int employee_id)
{
    QJsonArray parts;
    for (const pay_type_sum& p : h.payTypes)
        parts.append(QJsonArray{p.id_pay, p.sum_pay, p.cash_pay});
    const QJsonObject o{{"id", h.id},
                        {"idout", h.idout},
                        {"payment_id", h.payment_id},
                        {"sum_from_client", h.sum_from_client},
                        {"total_sum", h.total_sum},
                        {"discount_percent", h.discount_percent},
                        {"discount_sum", h.discount_sum},
                        {"client_name", h.client_name},
                        {"client_id", h.client_id},
                        {"discount_id", h.discount_id},
                        {"employee_id", employee_id},
                        {"payTypes", parts}};
    return compact(o);
}

// Missing keys read as 0 or as empty strings. employee_id must point to an int, because it is
// always written.
order_header_struct PendingRegistrations::header_of(const QString& text, int* employee_id)
{
    const QJsonObject o = parse(text);
    order_header_struct h;
    h.id = o.value("id").toInt();
    h.idout = o.value("idout").toString();
    h.payment_id = o.value("payment_id").toInt();
    h.sum_from_client = o.value("sum_from_client").toDouble();
    h.total_sum = o.value("total_sum").toDouble();
    h.discount_percent = o.value("discount_percent").toInt();
    h.discount_sum = o.value("discount_sum").toDouble();
    h.client_name = o.value("client_name").toString();
    h.client_id = o.value("client_id").toInt();
    h.discount_id = o.value("discount_id").toInt();
    for (const QJsonValue& v : o.value("payTypes").toArray()) {
        const QJsonArray a = v.toArray();
        h.payTypes.append({a.at(0).toInt(), a.at(1).toDouble(), a.at(2).toDouble()});
    }
    *employee_id = o.value("employee_id").toInt();
    return h;
}

// Returns the new record's id, or 0 after showing a message. The check for other records and the
// insert are one transaction, so a failure leaves nothing written.
int PendingRegistrations::record(const order_header_struct& h, bool registers, int document_number,
                                 const QJsonObject& extra)
{
    TDM_BASE& base = ctx_.base();
    const QString not_recorded = QStringLiteral("Не удалось подготовить оплату к регистрации на ФР! Оплата не проведена.");
    if (!ensure_table() || !base.start_transaction()) {
        ctx_.port().show_message(not_recorded);
        return 0;
    }
    const QSqlDatabase db = base.dbConnect();
    QString error;
    const auto fail = [&](const QString& shown) {
        base.rollback_transaction();
        if (!error.isEmpty())
            ctx_.diag(QStringLiteral("Не удалось записать незавершенную оплату: ") + error);
        ctx_.port().show_message(shown.isEmpty() ? not_recorded : shown);
        return 0;
    };
    // Under the order's row lock, so that two tills noting the same order
    // one after the other see each other: the second is refused here.
    const bool mysql = base.engine() == QLatin1String("mysql");
    bool read = true;
    // order_locked is true only on MySQL and only when the order row exists. read turns false when
    // the query itself failed, which aborts the record.
    const bool order_locked = mysql
        && sql::scalar(db, QStringLiteral("SELECT id FROM d_order WHERE id = ? FOR UPDATE"), {h.id}, &read, &error).isValid();
    if (!read)
        return fail({});
    // Every till notes an order's payment under the order's row lock, and
    // this transaction has read nothing before it: a plain read now sees any
    // record committed before the lock was granted. Reading the records under
    // a lock as well would lock the gap where other tills insert the records
    // of other orders, and two tills doing it at once deadlock. A record of
    // no order row (a return, keyed by minus its receipt) has no row lock to
    // rely on: its records are read under a lock.
    QSqlQuery others(db);
    if (!sql::exec(others,
                   QStringLiteral("SELECT wpid FROM c_pending_registration WHERE orderid = ?%1")
                       .arg(mysql && !order_locked ? " FOR UPDATE" : ""),
                   {h.id}, &error))
        return fail({});
    // Any existing record for the order blocks a second one. The query is finished before the
    // rollback, and the text tells this workstation that its earlier payment still waits, or tells
    // another that the order is being paid elsewhere.
    if (others.next()) {
        const bool here = others.value(0).toInt() == ctx_.run().wpid.get();
        others.finish();
        return fail(here ? kWaitsForRegister : kOtherTill);
    }
    others.finish();

    // The body is rebuilt from payload() so that more fields can be added: registers, then the
    // order's stored total from d_order (0 when the row is missing), then extra, whose keys
    // overwrite any of the same name.
    QJsonObject body = parse(payload(h, ctx_.run().employee_id));
    body.insert("registers", registers);
    const QVariant total = sql::scalar(db, QStringLiteral("SELECT totalsum FROM d_order WHERE id = ?"), {h.id});
    body.insert("order_total", total.toDouble());
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body.insert(it.key(), it.value());
    QSqlQuery q(db);
    // doc_number is -1 when nothing will be printed. settle uses the number only when registers is
    // true, and a negative number sends the row to the manager.
    const bool ok = sql::exec(q,
                              QStringLiteral("INSERT INTO c_pending_registration (orderid, wpid, doc_number, payload, dt) "
                                             "VALUES (?, ?, ?, ?, NOW())"),
                              {h.id, ctx_.run().wpid.get(), registers ? document_number : -1, compact(body)}, &error);
    // An insert that reports no id counts as failed and is rolled back.
    const int id = ok ? q.lastInsertId().toInt() : 0;
    if (id == 0 || !base.commit_transaction())
        return fail({});
    return id;
}

// Replaces the whole payload in its own transaction, rolling back and logging on any failure.
bool PendingRegistrations::update_payload(int record_id, const QJsonObject& body)
{
    TDM_BASE& base = ctx_.base();
    QString error;
    if (!base.start_transaction())
        return false;
    if (!sql::exec(base.dbConnect(), QStringLiteral("UPDATE c_pending_registration SET payload = ? WHERE id = ?"),
                   {compact(body), record_id}, &error)
        || !base.commit_transaction()) {
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Не удалось обновить незавершенную оплату: ") + error);
        return false;
    }
    return true;
}

// Reads the stored payload, merges outside into it with outside's keys winning, and writes it back
// through update_payload; a missing record gives false. A payload that holds card or deposit keys
// is what makes abandon call give_back.
bool PendingRegistrations::note(int record_id, const QJsonObject& outside)
{
    const QVariant stored = sql::scalar(ctx_.base().dbConnect(),
                                        QStringLiteral("SELECT payload FROM c_pending_registration WHERE id = ?"), {record_id});
    if (!stored.isValid())
        return false;
    QJsonObject body = parse(stored.toString());
    for (auto it = outside.begin(); it != outside.end(); ++it)
        body.insert(it.key(), it.value());
    return update_payload(record_id, body);
}

// Opens no transaction of its own and runs inside the caller's, so store_as_paid removes the
// record in the same commit as the stored payment. Exactly one row must be deleted.
bool PendingRegistrations::resolve(int record_id, QString* error)
{
    QSqlQuery q(ctx_.base().dbConnect());
    if (!sql::exec(q, QStringLiteral("DELETE FROM c_pending_registration WHERE id = ?"), {record_id}, error))
        return false;
    // A record that is not there any more was settled by someone else: this
    // payment must not commit as if it held it.
    if (q.numRowsAffected() != 1) {
        if (error)
            *error = QStringLiteral("запись незавершенной оплаты не найдена");
        return false;
    }
    return true;
}

// The standalone form of resolve: it commits the deletion alone and logs any failure.
bool PendingRegistrations::drop(int record_id)
{
    TDM_BASE& base = ctx_.base();
    QString error;
    if (!base.start_transaction()) {
        ctx_.diag(QStringLiteral("Не удалось удалить незавершенную оплату: транзакция не начата"));
        return false;
    }
    if (!resolve(record_id, &error) || !base.commit_transaction()) {
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Не удалось удалить незавершенную оплату: ") + error);
        return false;
    }
    return true;
}

// Exactly one row must change. A missing record rolls back and returns false.
bool PendingRegistrations::renote(int record_id, int document_number)
{
    TDM_BASE& base = ctx_.base();
    QString error;
    if (!base.start_transaction())
        return false;
    QSqlQuery q(base.dbConnect());
    if (!sql::exec(q, QStringLiteral("UPDATE c_pending_registration SET doc_number = ? WHERE id = ?"),
                   {document_number, record_id}, &error)
        || q.numRowsAffected() != 1 || !base.commit_transaction()) {
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Не удалось обновить незавершенную оплату: ") + error);
        return false;
    }
    return true;
}

// Checks for records of the order other than own_record; on MySQL, the rows are read under a lock.
// A failed query returns true, which treats an unknown state as taken. error, when given, gets the
// text for this workstation or for another.
bool PendingRegistrations::recorded_elsewhere(int order_id, int own_record, QString* error)
{
    const bool mysql = ctx_.base().engine() == QLatin1String("mysql");
    QSqlQuery q(ctx_.base().dbConnect());
    if (!sql::exec(q,
                   QStringLiteral("SELECT wpid FROM c_pending_registration WHERE orderid = ? AND id <> ?%1")
                       .arg(mysql ? " FOR UPDATE" : ""),
                   {order_id, own_record}, error))
        return true; // unknown is never "nobody"
    if (!q.next())
        return false;
    if (error)
        *error = q.value(0).toInt() == ctx_.run().wpid.get() ? kWaitsForRegister : kOtherTill;
    q.finish();
    return true;
}

bool PendingRegistrations::lease_held() { return lease_->still_held(); }

bool PendingRegistrations::reconcile()
{
    // Nothing is settled without the table and the lease. store_as_paid and store_document check
    // the lease again before each commit.
    if (!ensure_table() || !lease_->hold())
        return false;
    QList<Row> rows;
    {
        // The rows are read in full and the query closed before settling begins, because settling
        // runs its own statements and transactions on the same connection.
        QSqlQuery q(ctx_.base().dbConnect());
        if (!sql::exec(q,
                       QStringLiteral("SELECT id, orderid, doc_number, payload FROM c_pending_registration WHERE wpid = ? "
                                      "ORDER BY id"),
                       {ctx_.run().wpid.get()}))
            return false;
        while (q.next())
            rows.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), parse(q.value(3).toString())});
    }
    bool all = true;
    // settle runs before the &&, so a failed row does not stop the later ones. The result is true
    // only if every row settled.
    for (const Row& r : rows)
        all = settle(r) && all;
    return all;
}

// Looks through at most kDocumentsToRead register documents after document_number for one of the
// given kind whose absolute sum is within 1.0 of sum. It returns 1 when one is found, and 0 when
// every document up to the current one was read without a match. It returns -1 when a document
// cannot be read or the register has moved past the window. Example: noted 100, current 103, sum
// 1500.40, and a sale of 1500 at 102 give 1. It needs a connected register.
int PendingRegistrations::register_took(int document_number, double sum, const QString& kind)
{
    FiscalRegistration* fiscal = ctx_.devices().fiscal;
    const int now = fiscal->last_document_number();
    // A sale of another sum is another order's; the register rounds a
    // receipt's positions to whole units in some modes, hence the unit.
    const auto this_sale = [&](const FiscalDocument& d) {
        return d.kind == kind && std::abs(std::abs(d.sum) - std::abs(sum)) <= 1.0;
    };
    for (int n = document_number + 1; n <= now && n <= document_number + kDocumentsToRead; ++n) {
        const std::optional<FiscalDocument> d = fiscal->find_document(n);
        if (!d)
            return -1;
        if (this_sale(*d))
            return 1;
    }
    return now > document_number + kDocumentsToRead ? -1 : 0;
}

bool PendingRegistrations::settle(const Row& row)
{
    // A payload without a document key is a sale; any other kind goes to settle_document.
    if (row.payload.value("document").toString(QStringLiteral("sale")) != QLatin1String("sale"))
        return settle_document(row);
    int employee_id = 0;
    const order_header_struct h = header_of(compact(row.payload), &employee_id);
    const QVariant closed =
        sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT closed FROM d_order WHERE id = ?"), {row.order_id});
    if (!closed.isValid() || closed.toInt() == 1) {
        // The order is gone, or was stored as paid without this record: this
        // payment never committed, and what it took outside goes back.
        return abandon(row, {});
    }
    // A record for a payment that was not to be printed is abandoned with a message. A missing
    // registers key counts as true.
    if (!row.payload.value("registers").toBool(true))
        return abandon(row, QStringLiteral("Оплата счета № ") + h.idout
                                + QStringLiteral(" была прервана и отменена. Счет остался неоплаченным."));

    FiscalRegistration* fiscal = ctx_.devices().fiscal;
    if (!fiscal) {
        ctx_.diag(QStringLiteral("Сверка оплаты счета №") + h.idout + QStringLiteral(" отложена: ФР не подключен"));
        return false;
    }
    // noted is the register's number stored at record time. A negative number, or a current number
    // below it, skips the checks below and goes to the manager.
    const int noted = row.document_number;
    const int now = fiscal->last_document_number();
    // With a noted number but no current one, false leaves the row for the next reconcile.
    if (noted >= 0 && now < 0) {
        ctx_.diag(QStringLiteral("Сверка оплаты счета №") + h.idout
                  + QStringLiteral(" отложена: фискальный регистратор не сообщает номер документа"));
        return false;
    }
    const QString not_taken = QStringLiteral("Оплата счета № ") + h.idout
        + QStringLiteral(" не была зарегистрирована на ФР и отменена. Счет остался неоплаченным.");
    // The register's number has not moved since the record, so no receipt was printed.
    if (noted >= 0 && now == noted)
        return abandon(row, not_taken);
    // The sum is first matched against the order total read at record time, and then against the
    // header's total when the two differ by more than 0.005. Either match counts. Otherwise min
    // keeps -1 if either search was inconclusive, so only two clean misses give 0. For example,
    // searches giving 0 and -1 make took -1, and the manager is asked.
    if (noted >= 0 && now > noted) {
        const double total = row.payload.value("order_total").toDouble();
        int took = register_took(noted, total);
        if (took != 1 && std::abs(total - h.total_sum) > 0.005) {
            const int due = register_took(noted, h.total_sum);
            took = due == 1 ? 1 : std::min(took, due);
        }
        if (took == 1)
            return store_as_paid(row, QStringLiteral("Оплата счета № ") + h.idout
                                          + QStringLiteral(" была зарегистрирована на ФР до сбоя и сохранена при сверке."));
        if (took == 0)
            return abandon(row, not_taken);
    }
    // The register cannot prove it either way.
    return ask_manager(row);
}

// Puts the question in the manager journal, then offers two rows. Any answer other than a
// confirmed choice leaves the record for a later reconcile. Row 0 stores the payment, the other
// row abandons it, and the message names the employee who decided.
bool PendingRegistrations::ask_manager(const Row& row)
{
    int employee_id = 0;
    const order_header_struct h = header_of(compact(row.payload), &employee_id);
    const QString amount = texts::general_number(row.payload.value("order_total").toDouble());
    const QString question = QStringLiteral("Оплата счета № ") + h.idout + QStringLiteral(" на сумму ") + amount
        + QStringLiteral(" была прервана, и фискальный регистратор не может подтвердить, пробит ли чек. "
                         "Проверьте ленту ФР.");
    ctx_.journals().addNewManageMsg(question);
    ListChoiceRequest request;
    request.captions = {question};
    request.rows = {{QStringLiteral("Чек пробит: сохранить оплату")},
                    {QStringLiteral("Чека нет: счет остается неоплаченным")}};
    const ListChoiceAnswer answer = ctx_.port().choose_from_list(request);
    if (answer.result != 1) {
        ctx_.diag(QStringLiteral("Оплата счета №") + h.idout + QStringLiteral(" ожидает решения менеджера"));
        return false;
    }
    const QString who = QStringLiteral(" (решение сотрудника ") + ctx_.run().employee_name + QStringLiteral(")");
    if (answer.row == 0)
        return store_as_paid(row, QStringLiteral("Оплата счета № ") + h.idout
                                      + QStringLiteral(" сохранена по ленте ФР") + who + '.');
    return abandon(row, QStringLiteral("Оплата счета № ") + h.idout + QStringLiteral(" отменена по ленте ФР") + who
                            + QStringLiteral(". Счет остался неоплаченным."));
}

bool PendingRegistrations::store_as_paid(const Row& row, const QString& why)
{
    int employee_id = 0;
    order_header_struct h = header_of(compact(row.payload), &employee_id);
    TDM_BASE& base = ctx_.base();
    // The run's employee is switched to the one stored with the payment for the calls in the
    // transaction. It is restored afterwards, on success or failure.
    const int employee_before = std::exchange(ctx_.run().employee_id, employee_id);
    QString error;
    // A deposit part the back office confirmed falls in the local copy with the payment.
    const QJsonObject deposit = row.payload.value("deposit").toObject();
    // Only a deposit part in state "confirmed" changes the local balance; any other state, or no
    // deposit part, passes.
    const auto lower_deposit = [&] {
        if (deposit.value("state").toString() != QLatin1String("confirmed"))
            return true;
        return sql::exec(base.dbConnect(), QStringLiteral("UPDATE d_balance_total SET deposit = deposit - ? WHERE clientid = ?"),
                         {deposit.value("amount").toDouble(), deposit.value("client_id").toInt()}, &error);
    };
    // The lease check, the order's payment, the sum check, the deposit change and the record's
    // removal commit together. At the first false, evaluation stops and the rollback undoes the
    // rest.
    const bool stored = base.start_transaction() && lease_->still_held() && work_.pay_order(h, 1)
        && work_.check_sum(h.id) && lower_deposit() && resolve(row.id, &error) && base.commit_transaction();
    ctx_.run().employee_id = employee_before;
    if (!stored) {
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Не удалось сохранить оплату счета №") + h.idout
                  + QStringLiteral(", зарегистрированную на ФР: ") + error);
        return false;
    }
    ctx_.journals().addNewManageMsg(why);
    ctx_.port().show_message(why);
    return true;
}

bool PendingRegistrations::abandon(const Row& row, const QString& why)
{
    int employee_id = 0;
    const order_header_struct h = header_of(compact(row.payload), &employee_id);
    // Money taken by card or deposit must go back before the record goes. With no give_back
    // handler, or when it fails, the record stays for a later reconcile.
    const bool took_outside = row.payload.contains("card") || row.payload.contains("deposit");
    if (took_outside) {
        if (!give_back) {
            ctx_.diag(QStringLiteral("Оплата счета №") + h.idout + QStringLiteral(" не сверена: некому вернуть оплату"));
            return false;
        }
        if (!give_back(h, row.id, row.payload))
            return false;
    }
    // An empty why abandons silently, as for an order that is gone or already closed.
    if (!drop(row.id))
        return false;
    if (!why.isEmpty()) {
        ctx_.journals().addNewManageMsg(why);
        ctx_.port().show_message(why);
    }
    return true;
}

// Adds stored_as to the payload inside the caller's transaction, so the mark commits together with
// the stored document. Once it is there, settle_document only runs finish. Exactly one row must
// change.
bool PendingRegistrations::mark_stored(int record_id, int order_id, QString* error)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    const QVariant stored = sql::scalar(db, QStringLiteral("SELECT payload FROM c_pending_registration WHERE id = ?"), {record_id});
    if (!stored.isValid()) {
        if (error)
            *error = QStringLiteral("запись незавершенного документа не найдена");
        return false;
    }
    QJsonObject body = parse(stored.toString());
    body.insert("stored_as", order_id);
    QSqlQuery q(db);
    if (!sql::exec(q, QStringLiteral("UPDATE c_pending_registration SET payload = ? WHERE id = ?"), {compact(body), record_id},
                   error))
        return false;
    if (q.numRowsAffected() != 1) {
        if (error)
            *error = QStringLiteral("запись незавершенного документа не найдена");
        return false;
    }
    return true;
}

bool PendingRegistrations::settle_document(const Row& row)
{
    const QString kind_name = row.payload.value("document").toString();
    const QString subject = row.payload.value("subject").toString();
    const auto kind = documents.constFind(kind_name);
    // A kind must be registered in documents with both store and finish; otherwise the row waits,
    // and a diagnostic names the kind.
    if (kind == documents.constEnd() || !kind->store || !kind->finish) {
        ctx_.diag(subject + QStringLiteral(" не сверен: программа не знает документ \"") + kind_name + '"');
        return false;
    }
    // Stored before the crash: only what follows the commit is left.
    if (row.payload.contains("stored_as"))
        return finish_document(row, *kind);
    const QString not_taken = subject + QStringLiteral(" не был зарегистрирован на ФР и не проведен.");
    // A document that was never to be printed is dropped without a message.
    if (!row.payload.value("registers").toBool(true))
        return drop(row.id);

    FiscalRegistration* fiscal = ctx_.devices().fiscal;
    if (!fiscal) {
        ctx_.diag(QStringLiteral("Сверка: ") + subject + QStringLiteral(" отложен, ФР не подключен"));
        return false;
    }
    const int noted = row.document_number;
    const int now = fiscal->last_document_number();
    if (noted >= 0 && now < 0) {
        ctx_.diag(QStringLiteral("Сверка: ") + subject + QStringLiteral(" отложен, ФР не сообщает номер документа"));
        return false;
    }
    // forget reports why only after the drop worked; a failed drop leaves the row and says
    // nothing.
    const auto forget = [&](const QString& why) {
        if (!drop(row.id))
            return false;
        ctx_.journals().addNewManageMsg(why);
        ctx_.port().show_message(why);
        return true;
    };
    if (noted >= 0 && now == noted)
        return forget(not_taken);
    if (noted >= 0 && now > noted) {
        // Unlike a sale, only the stored order_total is searched for, using the document's own
        // kind.
        const int took = register_took(noted, row.payload.value("order_total").toDouble(), kind_name);
        if (took == 1)
            return store_document(row, *kind, subject + QStringLiteral(" был зарегистрирован на ФР до сбоя и сохранен при сверке."));
        if (took == 0)
            return forget(not_taken);
    }
    const QString amount = texts::general_number(row.payload.value("order_total").toDouble());
    const QString question = subject + QStringLiteral(" на сумму ") + amount
        + QStringLiteral(" был прерван, и фискальный регистратор не может подтвердить, пробит ли чек. Проверьте ленту ФР.");
    ctx_.journals().addNewManageMsg(question);
    ListChoiceRequest request;
    request.captions = {question};
    request.rows = {{QStringLiteral("Чек пробит: сохранить документ")}, {QStringLiteral("Чека нет: документ не проведен")}};
    const ListChoiceAnswer answer = ctx_.port().choose_from_list(request);
    if (answer.result != 1) {
        ctx_.diag(subject + QStringLiteral(" ожидает решения менеджера"));
        return false;
    }
    const QString who = QStringLiteral(" (решение сотрудника ") + ctx_.run().employee_name + QStringLiteral(")");
    if (answer.row == 0)
        return store_document(row, *kind, subject + QStringLiteral(" сохранен по ленте ФР") + who + '.');
    return forget(subject + QStringLiteral(" не проведен по ленте ФР") + who + '.');
}

// The kind's store runs in a transaction with the lease checked. After the commit, the payload is
// read again so that finish sees whatever store wrote into the record. If finish then fails, the
// record keeps that payload, and a stored_as mark makes the next reconcile retry only finish.
bool PendingRegistrations::store_document(const Row& row, const DocumentKind& kind, const QString& why)
{
    TDM_BASE& base = ctx_.base();
    const bool stored =
        base.start_transaction() && lease_->still_held() && kind.store(row.id, row.payload) && base.commit_transaction();
    if (!stored) {
        base.rollback_transaction();
        ctx_.diag(row.payload.value("subject").toString() + QStringLiteral(": зарегистрирован на ФР, но не сохранен"));
        return false;
    }
    ctx_.journals().addNewManageMsg(why);
    ctx_.port().show_message(why);
    const QVariant now = sql::scalar(base.dbConnect(), QStringLiteral("SELECT payload FROM c_pending_registration WHERE id = ?"),
                                     {row.id});
    Row stored_row = row;
    stored_row.payload = parse(now.toString());
    return finish_document(stored_row, kind);
}

// The record is dropped only after finish succeeds, so a failed finish is retried at the next
// reconcile.
bool PendingRegistrations::finish_document(const Row& row, const DocumentKind& kind)
{
    return kind.finish(row.id, row.payload) && drop(row.id);
}
