/*
 * Answers a workstation's reference-data synchronisation requests from the shared Store, and each
 * public method takes the store lock before it reads anything. tables_to_download compares, for
 * each table, the workstation's marker and id sum with the store's rows. A table that lacks rows
 * is flagged in bo_resend, and table_rows then sends that table whole once and clears the flag;
 * otherwise it sends only rows whose bo_marker is after the workstation's marker. Rows are
 * ";"-separated text whose values are escaped by encode_value, and marker_from_client rewrites
 * incoming markers into the store's own form so that they compare as text.
 */
#include "ReferenceSync.h"

#include "Store.h"
#include "sql_util.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QSqlQuery>

namespace {

// Every field is fixed-width and zero-padded, so comparing two markers as strings (as in newest >
// *since) orders them in time.
const char* const kMarkerFormat = "yyyy-MM-dd HH:mm:ss.zzz";

// The key the workstation looks rows up by must come first in a row.
QStringList row_columns(const Store& store, const QString& table)
{
    // Only d_balance_total is reordered; when it has no clientid column, removeOne returns false
    // and the served order stays as it is.
    QStringList columns = store.served_columns(table);
    if (table == QLatin1String("d_balance_total") && columns.removeOne(QStringLiteral("clientid")))
        columns.prepend(QStringLiteral("clientid"));
    return columns;
}

// Brings the workstation's id sum to the form QString::number gives the server's sum: "123.0" and
// "1.23e2" both become "123", since the cast drops any fraction. Text that is not a number is kept
// trimmed, and blank text becomes empty, meaning no sum was sent.
QString canonical_hash(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    return ok ? QString::number(qint64(value)) : trimmed;
}

} // namespace

// Tries each form in turn and returns the first that parses, rewritten in kMarkerFormat; a form
// without seconds or milliseconds gets zeros for them. "0", blank text and unreadable text fail
// every form and give nullopt.
std::optional<QString> ReferenceSync::marker_from_client(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The store's own form comes first, so a marker that is already in it passes through
    // unchanged.
    static const char* const formats[] = {kMarkerFormat,          "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd H:mm:ss",
                                          "dd.MM.yyyy HH:mm:ss",  "dd.MM.yyyy H:mm:ss",  "yyyy.MM.dd HH:mm:ss",
                                          "dd.MM.yyyy HH:mm",     "yyyy-MM-dd"};
    for (const char* format : formats) {
        const QDateTime moment = QDateTime::fromString(trimmed, QLatin1String(format));
        if (moment.isValid())
            return moment.toString(QLatin1String(kMarkerFormat));
    }
    return std::nullopt;
}

// Doubles use the shortest text that reads back to the same value, so 0.1 travels as "0.1"; every
// other type uses toString.
QString ReferenceSync::encode_value(const QVariant& value)
{
    if (value.isNull())
        return {};
    QString text;
    if (value.typeId() == QMetaType::Double)
        text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    else
        text = value.toString();
    // The CRLF pair is replaced before the single characters, so it becomes one "<enter>" and not
    // two.
    text.replace(QLatin1String("\r\n"), QLatin1String("<enter>"));
    text.replace(QLatin1Char('\n'), QLatin1String("<enter>"));
    text.replace(QLatin1Char('\r'), QLatin1String("<enter>"));
    // ";" separates the fields of a row, so a value cannot carry it unescaped.
    text.replace(QLatin1Char(';'), QLatin1String("<.,>"));
    return text;
}

bool ReferenceSync::lacks_rows(const QString& table, const std::optional<QString>& since, const QString& client_hash,
                               bool* excess)
{
    // What the workstation holds when it has every row added up to its marker
    // that still exists here: the sum of those ids. Less means rows went
    // missing there (download them all again); more means it holds rows
    // deleted here (let it check).
    QString expected;
    if (since) {
        QSqlQuery q(store_.db());
        sql::exec(q, QStringLiteral("SELECT SUM(id), COUNT(*) FROM %1 WHERE bo_created <= ?").arg(table), {*since});
        // SUM over no rows is NULL; the COUNT check leaves expected empty in that case rather than
        // setting it to "0".
        if (q.next() && q.value(1).toLongLong() > 0)
            expected = QString::number(q.value(0).toLongLong());
    }
    const QString held = canonical_hash(client_hash);
    *excess = false;
    // Both sides are canonical here, so equal text means the workstation holds exactly the
    // expected rows. Examples with expected "100": held "90" returns true (lacking); held "110"
    // returns false and sets excess. With held empty and expected "100", it returns true. With
    // held "5" and expected empty, it returns false and sets excess.
    if (held == expected)
        return false;
    const qint64 held_sum = held.toLongLong();
    const qint64 expected_sum = expected.toLongLong();
    *excess = held_sum > expected_sum || expected.isEmpty();
    return held_sum < expected_sum || held.isEmpty();
}

// Each field value is parsed as JSON; a table that is not served, or that is already listed for
// download, is skipped. The answer always ends the download list with "*", even when both lists
// are empty, so it is "*" at the least.
QString ReferenceSync::tables_to_download(int wpid, const FormFields& tables)
{
    auto guard = store_.lock();
    QStringList download, deletions;
    for (const auto& [table, value] : tables) {
        if (!store_.is_reference_table(table) || download.contains(table))
            continue;
        const QJsonObject state = QJsonDocument::fromJson(value.toUtf8()).object();
        const std::optional<QString> since = marker_from_client(state.value(QStringLiteral("dt_edit")).toString());
        // MAX over an empty table gives NULL and so an empty string, and an empty table is then
        // never listed as having newer rows.
        const QString newest =
            sql::scalar(store_.db(), QStringLiteral("SELECT MAX(bo_marker) FROM %1").arg(table)).toString();
        bool excess = false;
        const bool lacking = lacks_rows(table, since, state.value(QStringLiteral("hash_sum")).toString(), &excess);
        // The primary key on (wpid, table_name) keeps one flag per pair, however often this is
        // called.
        if (lacking)
            sql::exec(store_.db(), QStringLiteral("INSERT OR IGNORE INTO bo_resend (wpid, table_name) VALUES (?, ?)"),
                      {wpid, table});
        // A table is downloaded when it lacks rows, or when it has rows and either the workstation
        // sent no readable marker or the newest marker is later than the workstation's.
        if (lacking || (!newest.isEmpty() && (!since || newest > *since)))
            download << table;
        if (excess)
            deletions << table;
    }
    QString answer;
    for (const QString& table : download)
        answer += table + QLatin1Char(';');
    answer += QLatin1Char('*');
    for (const QString& table : deletions)
        answer += table + QLatin1Char(';');
    return answer;
}

// A bo_resend flag clears the marker, so every row is sent. The answer starts with the served
// columns plus "dt_edit", then gives one line per row: the escaped values, each followed by ";",
// then the row's bo_marker unescaped. Rows sharing a marker are ordered by id.
QString ReferenceSync::table_rows(int wpid, const QString& table, const QString& sync_dt)
{
    auto guard = store_.lock();
    if (!store_.is_reference_table(table))
        return QStringLiteral("empty");
    const bool resend = sql::scalar(store_.db(), QStringLiteral("SELECT 1 FROM bo_resend WHERE wpid = ? AND table_name = ?"),
                                    {wpid, table})
                            .isValid();
    const std::optional<QString> since = resend ? std::nullopt : marker_from_client(sync_dt);
    const QStringList columns = row_columns(store_, table);

    QString answer = columns.join(QLatin1Char(';')) + QStringLiteral(";dt_edit");
    QSqlQuery rows(store_.db());
    rows.setForwardOnly(true);
    const QString select = QStringLiteral("SELECT %1, bo_marker FROM %2 %3 ORDER BY bo_marker, id")
                               .arg(columns.join(QLatin1Char(',')), table,
                                    since ? QStringLiteral("WHERE bo_marker > ?") : QString());
    // On a failed query the answer is "empty" and any bo_resend flag stays set, so the next
    // request sends the whole table again.
    if (!sql::exec(rows, select, since ? QVariantList{*since} : QVariantList{}))
        return QStringLiteral("empty");
    const int width = int(columns.size());
    while (rows.next()) {
        answer += QLatin1Char('\n');
        for (int i = 0; i < width; ++i)
            answer += encode_value(rows.value(i)) + QLatin1Char(';');
        answer += rows.value(width).toString();
    }
    // The flag is cleared only after the rows are built, and still under the lock.
    if (resend)
        sql::exec(store_.db(), QStringLiteral("DELETE FROM bo_resend WHERE wpid = ? AND table_name = ?"), {wpid, table});
    return answer;
}

// Loads every id of the table into a set, then returns each comma-separated entry that parses as
// an integer and is absent from it. Entries that do not parse are skipped, and a repeated entry is
// returned as often as it was sent: "1, 2,x,2" against ids {1} gives "2,2".
QString ReferenceSync::ids_to_delete(const QString& table, const QString& index_array)
{
    auto guard = store_.lock();
    if (!store_.is_reference_table(table))
        return {};
    QSet<qint64> present;
    QSqlQuery ids(store_.db());
    ids.setForwardOnly(true);
    sql::exec(ids, QStringLiteral("SELECT id FROM %1").arg(table));
    while (ids.next())
        present.insert(ids.value(0).toLongLong());
    QStringList gone;
    for (const QString& text : index_array.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = text.trimmed().toLongLong(&ok);
        if (ok && !present.contains(id))
            gone << QString::number(id);
    }
    return gone.join(QLatin1Char(','));
}

// The (changed_at, id) pair is a cursor: rows strictly after it are returned, so a row that shares
// the date but has a larger id is still sent, and the row at the cursor is not sent again. An item
// with no s_items row gets parent 0, and the last field is always "1".
QString ReferenceSync::remains_after(int warehouse, const QString& date, qint64 record_id)
{
    auto guard = store_.lock();
    QSqlQuery q(store_.db());
    q.setForwardOnly(true);
    sql::exec(q,
              QStringLiteral("SELECT r.item_id, r.quantity, r.warehouseid, IFNULL(i.parentid, 0), r.changed_at, r.id "
                             "FROM bo_remains r LEFT JOIN s_items i ON i.id = r.item_id WHERE r.warehouseid = ? "
                             "AND (r.changed_at > ? OR (r.changed_at = ? AND r.id > ?)) ORDER BY r.changed_at, r.id"),
              {warehouse, date, date, record_id});
    QStringList lines;
    while (q.next())
        lines << QStringList{q.value(0).toString(), encode_value(q.value(1)), q.value(2).toString(),
                             q.value(3).toString(), q.value(4).toString(), q.value(5).toString(), QStringLiteral("1")}
                     .join(QLatin1Char(';'));
    return lines.isEmpty() ? QStringLiteral("empty") : lines.join(QLatin1Char('\n'));
}
