#include "PendingRegistrations.h"

#include "AppContext.h"
#include "Journals.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "UserPort.h"
#include "sql_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <utility>

PendingRegistrations::PendingRegistrations(AppContext& ctx, TDM_WORK_BASE& work) : ctx_(ctx), work_(work) {}

bool PendingRegistrations::ensure_table()
{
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
                        {"employee_id", employee_id},
                        {"payTypes", parts}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

order_header_struct PendingRegistrations::header_of(const QString& text, int* employee_id)
{
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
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
    for (const QJsonValue& v : o.value("payTypes").toArray()) {
        const QJsonArray a = v.toArray();
        h.payTypes.append({a.at(0).toInt(), a.at(1).toDouble(), a.at(2).toDouble()});
    }
    *employee_id = o.value("employee_id").toInt();
    return h;
}

int PendingRegistrations::record(const order_header_struct& h, int document_number)
{
    TDM_BASE& base = ctx_.base();
    if (!ensure_table() || !base.start_transaction())
        return 0;
    const QSqlDatabase db = base.dbConnect();
    QString error;
    QSqlQuery q(db);
    const bool ok = sql::exec(q,
                              QStringLiteral("INSERT INTO c_pending_registration (orderid, wpid, doc_number, payload, dt) "
                                             "VALUES (?, ?, ?, ?, NOW())"),
                              {h.id, ctx_.run().wpid.get(), document_number, payload(h, ctx_.run().employee_id)}, &error);
    const int id = ok ? q.lastInsertId().toInt() : 0;
    if (id == 0 || !base.commit_transaction()) {
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Не удалось записать незавершенную оплату: ") + error);
        return 0;
    }
    return id;
}

bool PendingRegistrations::resolve(int record_id, QString* error)
{
    return sql::exec(ctx_.base().dbConnect(), QStringLiteral("DELETE FROM c_pending_registration WHERE id = ?"), {record_id},
                     error);
}

void PendingRegistrations::drop(int record_id)
{
    TDM_BASE& base = ctx_.base();
    QString error;
    if (!base.start_transaction())
        return;
    if (!resolve(record_id, &error) || !base.commit_transaction()) {
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Не удалось удалить незавершенную оплату: ") + error);
    }
}

void PendingRegistrations::renote(int record_id, int document_number)
{
    TDM_BASE& base = ctx_.base();
    QString error;
    if (!base.start_transaction())
        return;
    if (!sql::exec(base.dbConnect(), QStringLiteral("UPDATE c_pending_registration SET doc_number = ? WHERE id = ?"),
                   {document_number, record_id}, &error)
        || !base.commit_transaction()) {
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Не удалось обновить незавершенную оплату: ") + error);
    }
}

bool PendingRegistrations::hold_workstation_lock()
{
    // A killed SQLite writer leaves nothing running: its journal rolls it back.
    if (ctx_.base().engine() != QLatin1String("mysql"))
        return true;
    const QSqlDatabase db = ctx_.base().dbConnect();
    const QString name = QStringLiteral("CONCAT('zerimo:', MD5(CONCAT(DATABASE(), '/', ?)))");
    const int wpid = ctx_.run().wpid.get();
    if (sql::scalar(db, QStringLiteral("SELECT IS_USED_LOCK(%1) = CONNECTION_ID()").arg(name), {wpid}).toInt() == 1)
        return true;
    bool ok = false;
    QString error;
    const QVariant taken =
        sql::scalar(db, QStringLiteral("SELECT GET_LOCK(%1, ?)").arg(name), {wpid, kWorkstationLockWaitS}, &ok, &error);
    if (ok && taken.toInt() == 1)
        return true;
    if (!ok) {
        ctx_.diag(QStringLiteral("Оплаты не сверены: ") + error);
        return false;
    }
    const QString text = QStringLiteral("Оплаты не сверены: другая программа этого рабочего места уже работает с этой "
                                        "базой данных. Закройте ее и повторите.");
    ctx_.diag(text);
    ctx_.port().show_message(text);
    return false;
}

bool PendingRegistrations::reconcile()
{
    if (!ensure_table() || !hold_workstation_lock())
        return false;
    struct Row
    {
        int id, order_id, document_number;
        QString payload;
    };
    QList<Row> rows;
    {
        QSqlQuery q(ctx_.base().dbConnect());
        if (!sql::exec(q,
                       QStringLiteral("SELECT id, orderid, doc_number, payload FROM c_pending_registration WHERE wpid = ? "
                                      "ORDER BY id"),
                       {ctx_.run().wpid.get()}))
            return false;
        while (q.next())
            rows.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toString()});
    }
    bool all = true;
    for (const Row& r : rows)
        all = settle(r.id, r.order_id, r.document_number, r.payload) && all;
    return all;
}

bool PendingRegistrations::settle(int record_id, int order_id, int document_number, const QString& stored_payload)
{
    int employee_id = 0;
    order_header_struct h = header_of(stored_payload, &employee_id);
    const QVariant closed =
        sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT closed FROM d_order WHERE id = ?"), {order_id});
    if (!closed.isValid() || closed.toInt() == 1) {
        // Already stored (or the order is gone): nothing left to settle.
        drop(record_id);
        return true;
    }

    FiscalRegistration* fiscal = ctx_.devices().fiscal;
    const int now = fiscal ? fiscal->last_document_number() : -1;
    if (document_number >= 0 && now < 0) {
        ctx_.diag(QStringLiteral("Сверка оплаты счета №") + h.idout
                  + QStringLiteral(" отложена: фискальный регистратор не сообщает номер документа"));
        return false;
    }

    if (document_number >= 0 && now > document_number) {
        // The register took the sale: store the payment now, never register it again.
        TDM_BASE& base = ctx_.base();
        const int employee_before = std::exchange(ctx_.run().employee_id, employee_id);
        QString error;
        const bool stored = base.start_transaction() && work_.pay_order(h, 1) && resolve(record_id, &error)
            && base.commit_transaction();
        ctx_.run().employee_id = employee_before;
        if (!stored) {
            base.rollback_transaction();
            ctx_.diag(QStringLiteral("Не удалось сохранить оплату счета №") + h.idout
                      + QStringLiteral(", зарегистрированную на ФР: ") + error);
            return false;
        }
        const QString text = QStringLiteral("Оплата счета № ") + h.idout
            + QStringLiteral(" была зарегистрирована на ФР до сбоя и сохранена при сверке.");
        ctx_.journals().addNewManageMsg(text);
        ctx_.port().show_message(text);
        return true;
    }

    // The register did not take it (or there is no register to ask): the
    // order stays unpaid, as it is in the database, and what the payment
    // took from the client's deposit goes back.
    if (payment_abandoned)
        payment_abandoned(h);
    drop(record_id);
    const QString text = QStringLiteral("Оплата счета № ") + h.idout
        + QStringLiteral(" не была зарегистрирована на ФР и отменена. Счет остался неоплаченным.");
    ctx_.journals().addNewManageMsg(text);
    ctx_.port().show_message(text);
    return true;
}
