/*
 * Stores what workstations upload in bo_documents, one row per account, workplace, kind and local
 * id, and logs each upload as a row in bo_arrivals. put upserts the record, reads back the row's
 * id and number by its key, then appends the arrival with a SHA-1 of the stored JSON text, all
 * inside one StoreTransaction. find_receipt and returned_by_item read orders back, by idout and
 * moment or by the parent_id inside the stored JSON. all and arrivals list rows by id across all
 * accounts. Every method works on store_.db().
 */
#include "Documents.h"

#include "Accounts.h"
#include "Store.h"
#include "kept_statements.h"
#include "sql_util.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QSqlQuery>

std::optional<StoredDocument> Documents::put(const WorkplaceIdentity& who, const QString& type, const QString& local_id,
                                             const QJsonObject& record, const QString& idout, const QString& created_at,
                                             const QString& closed_at)
{
    const QSqlDatabase db = store_.db();
    const QString text = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    // One timestamp, to the second, stamps both the document's received_at and its arrival, so the
    // two rows carry the same moment.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A workstation uploads thousands of documents in a row: the statements
    // are kept prepared, and the document with its arrival is one write
    // (inside the caller's transaction when it has one).
    StoreTransaction transaction(db);
    // One more than the highest number of this account and kind, 1 when there is none; with
    // numbers 1 to 41 stored it is 42. It is computed before the insert, and the conflict branch
    // below leaves number alone, so a resent document keeps its first number and this value is
    // dropped.
    const qint64 next_number =
        sql::scalar_kept(db, QStringLiteral("SELECT IFNULL(MAX(number), 0) + 1 FROM bo_documents WHERE account_id = ? AND type = ?"),
                         {who.account_id, type})
            .toLongLong();
    // The conflict key is (account_id, wpid, type, local_id): a second upload replaces record,
    // idout, both moments and received_at in place, while id and number stay as they were.
    if (!sql::exec_kept(db,
                        QStringLiteral("INSERT INTO bo_documents (account_id, wpid, type, local_id, record, idout, created_at, "
                                       "closed_at, number, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                       "ON CONFLICT (account_id, wpid, type, local_id) DO UPDATE SET record = excluded.record, "
                                       "idout = excluded.idout, created_at = excluded.created_at, closed_at = excluded.closed_at, "
                                       "received_at = excluded.received_at"),
                        {who.account_id, who.wpid, type, local_id, text, idout, created_at, closed_at, next_number, now}))
        return std::nullopt;
    std::optional<StoredDocument> stored;
    {
        sql::KeptQuery q(db);
        // The row may have been updated rather than inserted, so it is found again by its key to
        // learn the id and number it keeps.
        if (!q.exec(QStringLiteral("SELECT id, number FROM bo_documents WHERE account_id = ? AND wpid = ? AND type = ? "
                                   "AND local_id = ?"),
                    {who.account_id, who.wpid, type, local_id})
            || !q.next())
            return std::nullopt;
        stored = StoredDocument{q.value(0).toLongLong(), q.value(1).toLongLong()};
    }
    // Every call adds an arrival, even when the document was only replaced; the hash is of the
    // exact stored text, so two uploads of the same content show equal hashes.
    if (!sql::exec_kept(db,
                        QStringLiteral("INSERT INTO bo_arrivals (document_id, account_id, wpid, type, local_id, received_at, "
                                       "record_hash) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                        {stored->id, who.account_id, who.wpid, type, local_id, now,
                         QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex())}))
        return std::nullopt;
    // Inside the caller's transaction this one never began: the caller commits.
    if (transaction.active() && !transaction.commit())
        return std::nullopt;
    return stored;
}

// substr(…, 1, n) compares the first n characters of each moment, so a 10-character prefix matches
// a whole day and a 16-character one a single minute; either moment may match. Of several matches
// the highest id wins. `id` must point somewhere and is written only on a match; a stored record
// that does not parse comes back as an empty object.
std::optional<QJsonObject> Documents::find_receipt(int account_id, const QString& idout, const QString& moment_prefix,
                                                   qint64* id)
{
    QSqlQuery q(store_.db());
    const int n = int(moment_prefix.size());
    if (!sql::exec(q,
                   QStringLiteral("SELECT id, record FROM bo_documents WHERE account_id = ? AND type = 'd_order' AND idout = ? "
                                  "AND (substr(created_at, 1, ?) = ? OR substr(closed_at, 1, ?) = ?) ORDER BY id DESC LIMIT 1"),
                   {account_id, idout, n, moment_prefix, n, moment_prefix})
        || !q.next())
        return std::nullopt;
    *id = q.value(0).toLongLong();
    return QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
}

// Every order of the account is read and parsed, since parent_id lives inside the JSON. parent_id
// is compared as text, so a number or a string parent both match. Negative line counts are
// returned quantities: two returns of item 7 with counts -1 and -2 give 7 -> 3. A failed query, or
// no returns, gives an empty hash.
QHash<qint64, double> Documents::returned_by_item(int account_id, qint64 receipt_id)
{
    QHash<qint64, double> returned;
    QSqlQuery q(store_.db());
    q.setForwardOnly(true);
    if (!sql::exec(q, QStringLiteral("SELECT record FROM bo_documents WHERE account_id = ? AND type = 'd_order'"), {account_id}))
        return returned;
    const QString parent = QString::number(receipt_id);
    while (q.next()) {
        const QJsonObject record = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        if (record.value(QStringLiteral("value")).toObject().value(QStringLiteral("parent_id")).toVariant().toString() != parent)
            continue;
        for (const QJsonValue& item : record.value(QStringLiteral("items")).toArray()) {
            const QJsonObject line = item.toObject();
            const double count = line.value(QStringLiteral("count")).toVariant().toString().toDouble();
            if (count < 0)
                returned[line.value(QStringLiteral("item_id")).toVariant().toString().toLongLong()] += -count;
        }
    }
    return returned;
}

// Not limited to one account. A caller passes the last arrival id it saw to get only newer
// uploads; a failed query gives an empty array.
QJsonArray Documents::arrivals(const QString& type, qint64 after)
{
    QJsonArray out;
    QSqlQuery q(store_.db());
    q.setForwardOnly(true);
    sql::exec(q,
              QStringLiteral("SELECT id, document_id, wpid, local_id, received_at, record_hash FROM bo_arrivals WHERE type = ? "
                             "AND id > ? ORDER BY id"),
              {type, after});
    while (q.next())
        out.append(QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                               {QStringLiteral("document_id"), q.value(1).toLongLong()},
                               {QStringLiteral("wpid"), q.value(2).toInt()},
                               {QStringLiteral("local_id"), q.value(3).toString()},
                               {QStringLiteral("received_at"), q.value(4).toString()},
                               {QStringLiteral("record_hash"), q.value(5).toString()}});
    return out;
}

// Not limited to one account; each stored record is parsed back into an object.
QJsonArray Documents::all(const QString& type)
{
    QJsonArray out;
    QSqlQuery q(store_.db());
    sql::exec(q,
              QStringLiteral("SELECT id, wpid, local_id, number, received_at, record FROM bo_documents WHERE type = ? "
                             "ORDER BY id"),
              {type});
    while (q.next())
        out.append(QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                               {QStringLiteral("wpid"), q.value(1).toInt()},
                               {QStringLiteral("local_id"), q.value(2).toString()},
                               {QStringLiteral("number"), q.value(3).toLongLong()},
                               {QStringLiteral("received_at"), q.value(4).toString()},
                               {QStringLiteral("record"), QJsonDocument::fromJson(q.value(5).toString().toUtf8()).object()}});
    return out;
}
