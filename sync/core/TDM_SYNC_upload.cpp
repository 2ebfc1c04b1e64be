// The upload half of TDM_SYNC: what the workstation made goes to the back
// office, each record marked with the id the back office gave it.

#include "TDM_SYNC.h"

#include "AppContext.h"
#include "JsonRecord.h"
#include "TDMDownload.h"
#include "TDM_BASE.h"
#include "TDM_HTTP.h"
#include "UploadMarks.h"
#include "kept_statements.h"
#include "sql_util.h"
#include "texts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QHash>
#include <QSqlRecord>

namespace {

// The rows of a selection, read to the end before the first request: on
// SQLite a statement left open across the requests keeps an old snapshot,
// and the marks could not be written once the screens had written anything
// meanwhile.
bool read_all(const QSqlDatabase& db, const QString& statement, QList<QSqlRecord>& rows, QString* error = nullptr)
{
    // A forward-only query lets the driver skip caching rows it has already passed; they are
    // copied into `rows` anyway, and the statement is finished once `q` goes out of scope at
    // return.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // On a failed statement `rows` is left as it was and the caller gives up the whole step.
    // `error` is filled only when the caller passed one.
    if (!sql::exec(q, statement, {}, error))
        return false;
    // Every row is copied as a QSqlRecord, so later reads by column name or index work after the
    // statement is gone.
    while (q.next())
        rows.append(q.record());
    return true;
}

// Shifts, orders, batches of records and the front status all post to this one path; the form's
// "type" field tells the back office which table the values belong to.
const QString kReceiveDoc = QStringLiteral("/front/php_local/recieveDoc.php");

// Receipts' marks written per transaction, and how long the first may wait.
// One: each mark is written as its answer arrives, so a till killed during
// an upload sends again only the order that was in flight, never a batch of
// orders the back office already took.
constexpr int kMarksPerBatch = 1;
// Handed to UploadMarks in upload_orders together with the batch size; open orders pass a batch
// size of one themselves.
constexpr int kLongestMarkWaitMs = 250;
// Orders whose lines are read by one statement.
constexpr qsizetype kLinesChunk = 100;

// A date column as the back office reads it: YYYY-MM-DD HH:MM:SS, empty for NULL.
QString date_value(const QVariant& value)
{
    // NULL becomes an empty string, so the back office receives "" rather than some zero date.
    if (value.isNull())
        return {};
    // SQLite keeps dates in exactly this form: no parsing (and no time-zone
    // look-ups) for the thousands of dates of an upload.
    if (value.typeId() == QMetaType::QString) {
        // Only the separators are checked: a 19-character text with '-' at 4 and 7, ' ' at 10 and
        // ':' at 13 and 16 is returned unchanged. The digit positions are not looked at.
        const QString text = value.toString();
        if (text.size() == 19 && text[4] == QLatin1Char('-') && text[7] == QLatin1Char('-') && text[10] == QLatin1Char(' ')
            && text[13] == QLatin1Char(':') && text[16] == QLatin1Char(':'))
            return text;
    }
    // Other values go through sql::to_datetime: a QDateTime, or a text with another layout. When
    // that yields no valid moment, the result is empty, the same as for NULL.
    const QDateTime moment = sql::to_datetime(value);
    return moment.isValid() ? moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// br turns each CRLF pair into an HTML line break for notes; a lone "\n" or "\r" is left as it is.
// dash joins CRLF-separated lines with " - " for journal and booking texts.
QString br(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String("<br>")); }
QString dash(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String(" - ")); }

// The back-office id at the head of a single-record answer ("<id>;"); nothing
// when the answer is a failure or does not start with an integer and its ";".
// An answer cut short inside the id ("12" of "1234;") would otherwise link
// the record to another document for good.
std::optional<qint64> answered_id(const QString& answer)
{
    // An answer whose first line TDM_HTTP counts as a failure yields no id, even if it holds
    // digits and a ';'.
    if (TDM_HTTP::is_failure_answer(TDM_HTTP::first_line(answer)))
        return std::nullopt;
    // The id runs up to the first ';' anywhere in the answer. "1234;" gives 1234. "1234" with no
    // ';' gives nothing, which is what keeps an answer cut inside the id from being read.
    const qsizetype end = answer.indexOf(QLatin1Char(';'));
    if (end < 0)
        return std::nullopt;
    bool ok = false;
    // toLongLong needs the whole trimmed text to be an integer, so "12x;" or ";" gives no id.
    // Leading blanks or a newline before the id are allowed.
    const qint64 id = answer.left(end).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// The elements of a multi-record answer: one integer id per record sent
// ("id~number" for scripts), or nothing, so that a short or garbled answer
// never pins ids on the wrong rows.
std::optional<QStringList> answer_elements(const QString& answer, int records, bool with_number)
{
    // Three records answered "5;6;7;" split into "5", "6", "7", "". The trailing empty element is
    // dropped only when it is the one extra, so "5;6;7" is accepted as well.
    QStringList elements = answer.trimmed().split(QLatin1Char(';'));
    if (elements.size() == records + 1 && elements.last().isEmpty())
        elements.removeLast();
    // A count mismatch rejects the whole answer; "5;6" for three records marks none of them.
    if (elements.size() != records)
        return std::nullopt;
    for (const QString& element : elements) {
        // When no number is expected, number_ok starts true, so only the id part decides.
        bool id_ok = false, number_ok = !with_number;
        element.section(QLatin1Char('~'), 0, 0).trimmed().toLongLong(&id_ok);
        if (with_number)
            element.section(QLatin1Char('~'), 1, 1).trimmed().toInt(&number_ok);
        // The '~' count rejects "5~1" when no number is expected and "5~1~2" for scripts. The
        // section reads alone would have accepted both.
        if (!id_ok || !number_ok || element.count(QLatin1Char('~')) != (with_number ? 1 : 0))
            return std::nullopt;
    }
    return elements;
}

} // namespace

// The consecutive-miss counter of one upload run.
struct TDM_SYNC::UploadRun
{
    // Failed connection checks counted by upload_internet. Some steps set it back to zero on
    // entry, and it is also reset after an answer with ids. upload_single never resets it.
    int misses = 0;
    // Once set, each record loop breaks, and reverseSync skips every later step and returns false.
    bool stopped = false;
    // Set when at least one mark was written for a shift, closed order or working-time record.
    // Together with the front-status result it decides whether reverseSync stamps the dt_send
    // option.
    bool accepted = false;
    // A record went unanswered (a failed request, an answer without its
    // id): it is sent again next run, and this run did not do all it should.
    bool unanswered = false;
};

// Returns true when the connection check passes and leaves `misses` untouched. Each failure is
// logged with its attempt number.
bool TDM_SYNC::upload_internet(UploadRun& run)
{
    if (http_.check_internet_connection())
        return true;
    ++run.misses;
    ctx_.diag(QStringLiteral("Попытка отправки ") + QString::number(run.misses));
    // The counts 1, 2 and 3 do not stop the run; a fourth failure without a reset makes 4 > 3 and
    // stops it.
    if (run.misses > 3)
        run.stopped = true;
    return false;
}

// Returns, per order id, the form fields "item0", "item1"… each holding one line as JSON text.
// Orders without a selected line have no entry at all.
QHash<int, FormFields> TDM_SYNC::order_lines(const QSqlDatabase& db, const QList<int>& order_ids, bool new_lines_only)
{
    // The lines of a run of orders by one statement: asked order by order,
    // the statement's round trips to a shared server cost more than the
    // lines themselves.
    QHash<int, FormFields> lines;
    // An empty list returns at once, which also avoids building "IN ()", a statement that would
    // not parse.
    if (order_ids.isEmpty())
        return lines;
    // One bound value per order id, matching one '?' each in the IN list built below.
    QVariantList ids;
    for (const int id : order_ids)
        ids << id;
    // For three ids the list reads "IN (?,?,?)". With new_lines_only, only lines whose idlink is
    // NULL are read. If the statement fails, the hash comes back empty, so every order of the
    // chunk looks lineless and upload_orders skips it.
    sql::KeptQuery q(db);
    if (!q.exec(QStringLiteral("SELECT orderid, id, parentid, itemid, sum, quantity, price, dt, printed, printerid, complex, note, "
                               "servicesum, discountsum, measure_id, coocked, salesum FROM t_order WHERE orderid IN (")
                    + QStringList(ids.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')')
                    + (new_lines_only ? QStringLiteral(" AND idlink IS NULL") : QString()) + QStringLiteral(" ORDER BY orderid, id"),
                ids))
        return lines;
    // Rows come sorted by order and line id, so each order's lines are numbered in id order.
    // lines[...] creates an order's entry at its first line.
    while (q.next()) {
        FormFields& fields = lines[q.value(0).toInt()];
        JsonRecord line;
        line.add(QStringLiteral("id"), q.value(1))
            .add(QStringLiteral("parent_id"), q.value(2))
            .add(QStringLiteral("item_id"), q.value(3))
            .add(QStringLiteral("sum"), q.value(4))
            .add(QStringLiteral("count"), q.value(5))
            .add(QStringLiteral("price"), q.value(6))
            .add(QStringLiteral("dt"), date_value(q.value(7)))
            .add(QStringLiteral("printed"), q.value(8))
            .add(QStringLiteral("printer_id"), q.value(9))
            .add(QStringLiteral("complex"), q.value(10))
            .add(QStringLiteral("note"), br(q.value(11).toString()))
            .add(QStringLiteral("service_sum"), q.value(12))
            .add(QStringLiteral("discount_sum"), q.value(13))
            .add(QStringLiteral("measure_id"), q.value(14))
            .add(QStringLiteral("coocked"), q.value(15))
            .add(QStringLiteral("sale_sum"), q.value(16));
        // The key number is the count before appending: the first line becomes "item0", the second
        // "item1".
        fields.append({QStringLiteral("item") + QString::number(fields.size()), line.text()});
    }
    return lines;
}

void TDM_SYNC::upload_shifts(const QSqlDatabase& db, UploadRun& run)
{
    // Only shifts without a back-office id are read. A failed read ends the step silently, without
    // marking the run unanswered.
    QList<QSqlRecord> shifts;
    if (!read_all(db, QStringLiteral("SELECT id, employeeid, dtopen, dtclosed, closed, idautomated_point, idworkplace "
                                     "FROM d_changes WHERE idlink IS NULL ORDER BY id"),
                  shifts))
        return;
    // Decides the text sent as the close date of an open shift.
    const bool mysql = sql::engine(db) == QLatin1String("mysql");
    for (const QSqlRecord& q : shifts) {
        // Checked before each shift, so a stop raised while an earlier shift waited for the
        // connection ends the loop.
        if (run.stopped)
            break;
        const QVariant id = q.value(0);
        QString error;
        bool ok = false;
        // The note is read by its own statement. On failure it is logged and sent as empty, and
        // the mark condition then compares the stored note with an empty one.
        const QString note = sql::scalar(db, QStringLiteral("SELECT note FROM d_changes WHERE id = ?"), {id}, &ok, &error).toString();
        if (!ok)
            ctx_.diag(QStringLiteral("Ошибка при отправке примечания к смене! ") + error);
        // A NULL closed reads as 0 through toInt, so such a shift is treated as open.
        const bool open = q.value(4).toInt() == 0;
        JsonRecord value;
        value.add(QStringLiteral("id"), id)
            .add(QStringLiteral("employee_id"), q.value(1))
            .add(QStringLiteral("dt_open"), date_value(q.value(2)))
            .add(QStringLiteral("dt_closed"), open ? (mysql ? QStringLiteral("0001-01-01 00:00:01") : QString()) : date_value(q.value(3)))
            .add(QStringLiteral("closed"), q.value(4))
            .add(QStringLiteral("idautomated_point"), q.value(5))
            .add(QStringLiteral("note"), br(ok ? note : QString()))
            .add(QStringLiteral("id_workplace"), q.value(6));
        // A shift closed or annotated while it was on its way goes out again.
        if (!upload_single(db, run, QStringLiteral("d_changes"), id, value.text(),
                           QStringLiteral("Ответ от отправки Смены № "),
                           QStringLiteral("Ошибка при выполнении запроса на установку idLink в смену "),
                           QStringLiteral("AND COALESCE(closed, 0) = ? AND COALESCE(note, '') = COALESCE(?, '')"),
                           {q.value(4).toInt(), ok ? note : QString()}))
            return;
    }
}

// Returns false only when the run stopped while waiting for the connection, and the caller then
// ends its step. Any answered or unanswered post returns true.
bool TDM_SYNC::upload_single(const QSqlDatabase& db, UploadRun& run, const QString& table, const QVariant& id,
                             const QString& value, const QString& answer_log, const QString& idlink_failure,
                             const QString& unchanged_sql, const QVariantList& unchanged_values)
{
    // The same record is tried again at once while the internet comes and goes.
    while (!upload_internet(run))
        if (run.stopped)
            return false;
    // The form holds just the table as "type" and the JSON as "value"; 9000 is passed as
    // postQuery's last argument.
    const QString answer =
        http_.postQuery(kReceiveDoc, {{QStringLiteral("type"), table}, {QStringLiteral("value"), value}}, {}, 9000);
    // The answer is logged under the caller's prefix and the local id, whatever its content.
    ctx_.diag(answer_log + id.toString() + ' ' + answer);
    QString error;
    // Placeholders are bound in the order idlink, id, then the caller's unchanged values. For a
    // shift that reads: office id, local id, closed, note. The office id is bound as its decimal
    // text.
    if (const auto office_id = answered_id(answer)) {
        QSqlQuery mark(db);
        if (!sql::exec(mark, QStringLiteral("UPDATE ") + table + QStringLiteral(" SET idlink = ? WHERE id = ? ") + unchanged_sql,
                       QVariantList{QString::number(*office_id), id} + unchanged_values, &error))
            ctx_.diag(idlink_failure + error);
        else if (mark.numRowsAffected() == 0)
            ctx_.diag(table + QStringLiteral(" #") + id.toString() + QStringLiteral(" изменилась во время отправки и будет отправлена еще раз"));
        else
            run.accepted = true;
    } else {
        // The record stays unmarked and goes again next run. Answers that are not failures are
        // logged again under the caller's mark-failure text; failures were already logged above.
        run.unanswered = true;
        if (!TDM_HTTP::is_failure_answer(TDM_HTTP::first_line(answer)))
            ctx_.diag(idlink_failure + answer);
    }
    return true;
}

// With open_orders, orders still being worked on go out as "d_order_online" and are marked in
// idlink_online. Otherwise paid, closed orders go out as "d_order" and are marked in idlink.
void TDM_SYNC::upload_orders(const QSqlDatabase& db, UploadRun& run, bool open_orders)
{
    // Both selections pull the shift's back-office id as change_idlink. Open orders skip any order
    // that is closed with printed 0 or 1. Closed orders also join their fiscal number and cash
    // type.
    const QString select = open_orders
        ? QStringLiteral("SELECT o.*, c.idlink AS change_idlink FROM d_order o LEFT JOIN d_changes c ON c.id = o.changeid "
                         "WHERE o.idlink_online IS NULL AND o.employeeid > 0 AND NOT (o.closed = 1 AND o.printed IN (0, 1)) ORDER BY o.id")
        : QStringLiteral("SELECT o.*, c.idlink AS change_idlink, ofd.ofd_number AS ofd_number_of_order, "
                         "ofd.cash_type AS cash_type_of_order FROM d_order o LEFT JOIN d_changes c ON c.id = o.changeid "
                         "LEFT JOIN d_ofd_numbers ofd ON ofd.order_id = o.id "
                         "WHERE o.closed = 1 AND o.idlink IS NULL AND o.employeeid > 0 ORDER BY o.id");
    QList<QSqlRecord> orders;
    // All orders are read before the first request; a failed read ends the step silently.
    if (!read_all(db, select, orders))
        return;
    // The lines of the orders, read a chunk of orders ahead.
    QHash<int, FormFields> chunk_lines;
    // The index of the first order not yet covered by chunk_lines. Starting at 0 makes the first
    // pass load a chunk.
    qsizetype next_chunk = 0;
    // The mark holds only when the order still holds what was sent.
    const QString mark_column = open_orders ? QStringLiteral("idlink_online") : QStringLiteral("idlink");
    const QString mark_statement = QStringLiteral("UPDATE d_order SET ") + mark_column
        + QStringLiteral(" = ? WHERE id = ? AND COALESCE(totalsum, 0) = ? AND COALESCE(printed, 0) = ? "
                         "AND COALESCE(closed, 0) = ? AND COALESCE(guestcount, 0) = ? AND COALESCE(clientid, 0) = ? "
                         "AND COALESCE(discountsum, 0) = ? AND COALESCE(servicesum, 0) = ? "
                         "AND COALESCE(paymentid, 0) = ? AND COALESCE(note, '') = COALESCE(?, '') "
                         "AND (SELECT COUNT(*) FROM t_order WHERE orderid = ?) = ?");
    // Paid receipts no longer change: their marks go in batches. An open
    // order is still being worked on, so its mark is written at once.
    UploadMarks marks(db, mark_statement, open_orders ? 1 : kMarksPerBatch, kLongestMarkWaitMs,
                      [&](const UploadMarks::Mark& mark, bool written, int rows, const QString& error) {
                          // A failed UPDATE is logged. Zero rows means the order changed since it
                          // was read, so it stays unmarked and goes again next run. Only closed
                          // orders set `accepted`.
                          if (!written)
                              ctx_.diag((open_orders ? QStringLiteral("Ошибка при выполнении запроса на установку idLink d_order_online ")
                                                     : QStringLiteral("Ошибка при выполнении запроса на установку idLink d_order "))
                                        + error);
                          else if (rows == 0)
                              ctx_.diag(QStringLiteral("Счет #%1 изменился во время отправки и будет отправлен еще раз").arg(mark.order_id));
                          else if (!open_orders)
                              run.accepted = true;
                      });
    // Each order of the list is visited once; the stop flag, a missing shift or a failed answer
    // only skip ahead.
    for (qsizetype index = 0; index < orders.size(); ++index) {
        // Checked before each order, so a fourth missed connection ends the loop.
        if (run.stopped)
            break;
        const QSqlRecord& r = orders[index];
        // Columns are read by name because the selection uses o.* and its column order is not
        // fixed here.
        const auto v = [&r](const char* column) { return r.value(QLatin1String(column)); };
        const int id = v("id").toInt();
        // With 250 orders, lines are loaded at index 0 for orders 0–99, at 100 for 100–199 and at
        // 200 for 200–249. The check comes before any `continue`, so a skipped order never skips a
        // load.
        if (index == next_chunk) {
            QList<int> ids;
            for (next_chunk = index; next_chunk < std::min(orders.size(), index + kLinesChunk); ++next_chunk)
                ids << orders[next_chunk].value(QStringLiteral("id")).toInt();
            // Replaces the previous chunk's hash; its orders were all visited before this index
            // was reached.
            chunk_lines = order_lines(db, ids, open_orders);
        }
        // What the order holds now; it is marked as sent only if it still
        // holds the same when its mark is written (the screens may change it
        // meanwhile, and such a change must go out with the next run).
        // A closed order sends all its lines, so the lines read are the count
        // to hold; an open one sends only the new ones and counts all.
        const int counted_lines = open_orders
            ? sql::scalar_kept(db, QStringLiteral("SELECT COUNT(*) FROM t_order WHERE orderid = ?"), {id}).toInt()
            : -1;
        // take removes the order's entry; an order with no lines gets an empty list.
        const FormFields lines = chunk_lines.take(id);
        // The number of lines actually sent, which becomes item_count.
        const int line_count = int(lines.size());
        // A closed order with 3 lines holds 3. An open order with 5 lines, 2 of them new, sends
        // item_count 2 but holds 5 in its mark.
        const int all_lines = open_orders ? counted_lines : line_count;
        // For an open order, no lines here also means nothing new since its last send, so nothing
        // is posted.
        if (line_count == 0)
            continue; // an order without lines is not sent
        // The back office ties an order to its shift by the shift's id there:
        // sent before the shift is accepted, the order could never be tied
        // to it. It waits, and the run says something is still to send.
        if (v("change_idlink").toString().trimmed().isEmpty()) {
            // Logs the local order and shift ids. The order is neither posted nor marked.
            ctx_.diag((open_orders ? QStringLiteral("Временный чек #%1 ждет отправки смены %2")
                                   : QStringLiteral("Чек #%1 ждет отправки смены %2"))
                          .arg(id)
                          .arg(v("changeid").toString()));
            // Makes reverseSync return false, so the caller knows data is still waiting.
            run.unanswered = true;
            continue;
        }

        // Closed orders send the plain parentid. An open order with a parent sends the parent's id
        // followed at once by its creation datetime in the 19-character form, with no separator.
        // Open orders without a parent send "0".
        QString parent = QStringLiteral("0");
        if (open_orders && v("parentid").toInt() > 0)
            parent = v("parentid").toString()
                + date_value(sql::scalar(db, QStringLiteral("SELECT creationdt FROM d_order WHERE id = ?"), {v("parentid")}));
        else if (!open_orders)
            parent = v("parentid").toString();

        // Fields are added in a fixed order; the note and the fiscal data below go only with
        // closed orders.
        JsonRecord value;
        value.add(QStringLiteral("id"), v("id"))
            .add(QStringLiteral("id_out"), v("idout"))
            .add(QStringLiteral("parent_id"), parent)
            .add(QStringLiteral("creation_dt"), date_value(v("creationdt")))
            .add(QStringLiteral("change_id"), v("change_idlink"))
            .add(QStringLiteral("employee_id"), v("employeeid"))
            .add(QStringLiteral("client_id"), v("clientid"))
            .add(QStringLiteral("object_id"), v("objectid"))
            .add(QStringLiteral("payment_id"), v("paymentid"))
            .add(QStringLiteral("service_percent"), v("servicepercent"))
            .add(QStringLiteral("service_sum"), v("servicesum"))
            .add(QStringLiteral("discount_percent"), v("discountpercent"))
            .add(QStringLiteral("discount_sum"), v("discountsum"))
            .add(QStringLiteral("dt_close"), date_value(v("dtclose")))
            .add(QStringLiteral("guest_count"), v("guestcount"));
        // An open order does not send its note, yet the mark still requires the stored note to be
        // unchanged.
        if (!open_orders)
            value.add(QStringLiteral("note"), br(v("note").toString()));
        value.add(QStringLiteral("printed"), v("printed"))
            .add(QStringLiteral("closed"), v("closed"))
            .add(QStringLiteral("total_sum"), v("totalsum"))
            .add(QStringLiteral("sum_from_client"), v("sumfromclient"))
            .add(QStringLiteral("idautomated_point"), v("idautomated_point"))
            .add(QStringLiteral("wp_id"), v("wpid"))
            .add(QStringLiteral("emp_pay"), v("emp_pay"));
        // Both fiscal values come from the LEFT JOIN, so an order without a fiscal row sends empty
        // texts.
        if (!open_orders)
            value.add(QStringLiteral("ofd_number"), v("ofd_number_of_order").toString())
                .add(QStringLiteral("cash_type"), v("cash_type_of_order").toString());
        value.add(QStringLiteral("discount_id"), v("discountid"));

        // The form is type, value, item0…, item_count, and then for some closed orders the payment
        // parts.
        FormFields fields{{QStringLiteral("type"), open_orders ? QStringLiteral("d_order_online") : QStringLiteral("d_order")},
                          {QStringLiteral("value"), value.text()}};
        fields << lines;
        fields.append({QStringLiteral("item_count"), QString::number(line_count)});
        // A closed order with paymentid 0 sends its payment split as "t_order_price_type0"… plus
        // "type_price_count". If the select fails, no parts are added and the count is 0.
        if (!open_orders && v("paymentid").toInt() == 0) {
            QSqlQuery split(db);
            sql::exec(split, QStringLiteral("SELECT orderid, isgroup, pricetypeid, sum_client, sum FROM t_order_price_type "
                                            "WHERE orderid = ? ORDER BY id"),
                      {id});
            int index = 0;
            while (split.next()) {
                JsonRecord part;
                part.add(QStringLiteral("orderid"), split.value(0))
                    .add(QStringLiteral("isgroup"), split.value(1))
                    .add(QStringLiteral("pricetypeid"), split.value(2))
                    .add(QStringLiteral("sum_client"), split.value(3))
                    .add(QStringLiteral("sum"), split.value(4));
                fields.append({QStringLiteral("t_order_price_type") + QString::number(index++), part.text()});
            }
            fields.append({QStringLiteral("type_price_count"), QString::number(index)});
        }
        // Called before every request, ahead of the connection check, so it also runs for orders
        // that end up not posted.
        marks.write_when_due();
        // Without a connection the order is skipped without marking the run unanswered; four such
        // misses in a row stop the run.
        if (!upload_internet(run))
            continue;
        // The whole form, lines and payment parts included, goes in one request.
        const QString answer = http_.postQuery(kReceiveDoc, fields, {}, 9000);
        ctx_.diag((open_orders ? QStringLiteral("Ответ от отправки Временного Чека № ") : QStringLiteral("Ответ от отправки Чека № "))
                  + QString::number(id) + ':' + v("idout").toString() + ' ' + answer);
        // Refused by the back office: "err", the reason on the next line.
        if (TDM_HTTP::first_line(answer).section(QLatin1Char(';'), 0, 0).trimmed() == QLatin1String("err")) {
            // The reason is the answer's second line. The order stays unmarked and goes again next
            // run, but the run is not marked unanswered.
            ctx_.diag(QStringLiteral("Счет #%1 не принят: ").arg(id) + TDM_HTTP::answer_lines(answer).value(1));
            continue;
        }
        // An "err" answer has already been handled, so any other answer is read for its id before
        // the ';'.
        const auto office_id = answered_id(answer);
        if (!office_id) {
            // A failed post or an answer without an id leaves the order for the next run.
            run.unanswered = true;
            continue;
        }
        // A successful answer restarts the count of connection misses.
        run.misses = 0;
        // Values follow the statement's placeholder order and come from the record read at the
        // start. Any edit made by the screens since then makes the UPDATE match no row.
        marks.add({id,
                   {QString::number(*office_id), id, v("totalsum").toDouble(), v("printed").toInt(), v("closed").toInt(),
                    v("guestcount").toInt(), v("clientid").toInt(), v("discountsum").toDouble(), v("servicesum").toDouble(),
                    v("paymentid").toInt(), v("note").toString(), id, all_lines}});
    }
}

// Sends a list of (local id, JSON text) pairs in one request and marks each with the id at its
// position in the answer. Returns true only when the answer carried an id for every record.
bool TDM_SYNC::upload_records(const QSqlDatabase& db, UploadRun& run, const QString& kind, const QString& prefix,
                              const QList<std::pair<QVariant, QString>>& records, const QString& log_text)
{
    // An empty list sends nothing and returns false without touching the run.
    if (records.isEmpty())
        return false;
    // Here a missed connection does mark the run unanswered, as well as counting as a miss.
    if (!upload_internet(run)) {
        run.unanswered = true;
        return false;
    }
    // item_count follows type, then the records go under prefix0, prefix1… in list order.
    FormFields fields{{QStringLiteral("type"), kind}, {QStringLiteral("item_count"), QString::number(records.size())}};
    for (int i = 0; i < records.size(); ++i)
        fields.append({prefix + QString::number(i), records[i].second});
    const QString answer = http_.postQuery(kReceiveDoc, fields, {}, 9000);
    ctx_.diag(log_text + answer);
    // A failure answer leaves every record of the batch for the next run.
    if (TDM_HTTP::is_failure_answer(TDM_HTTP::first_line(answer))) {
        run.unanswered = true;
        return false;
    }
    // Scripts are answered "id~number": the number is the back office's own.
    const bool scripts = kind == QLatin1String("s_scripts");
    // Two records answered "41;42;" give "41" and "42"; for scripts the answer reads like
    // "41~7;42~8".
    const std::optional<QStringList> elements = answer_elements(answer, int(records.size()), scripts);
    if (!elements) {
        // Logs how many ids were expected; the whole batch stays unmarked.
        ctx_.diag(log_text + QStringLiteral("ответ не принят: ожидалось %1 номеров").arg(records.size()));
        run.unanswered = true;
        return false;
    }
    // Element i marks record i, so the answer's order must follow the order the records were sent
    // in. A failed UPDATE is logged and the remaining records are still marked.
    for (int i = 0; i < records.size(); ++i) {
        const QString id = (*elements)[i].section(QLatin1Char('~'), 0, 0).trimmed();
        QString error;
        const bool ok = scripts
            ? sql::exec(db, QStringLiteral("UPDATE s_scripts SET idlink = ?, idout = ? WHERE id = ?"),
                        {id, (*elements)[i].section(QLatin1Char('~'), 1, 1).trimmed().toInt(), records[i].first}, &error)
            : sql::exec(db, QStringLiteral("UPDATE ") + kind + QStringLiteral(" SET idlink = ? WHERE id = ?"),
                        {id, records[i].first}, &error);
        if (!ok)
            ctx_.diag(QStringLiteral("Ошибка при выполнении запроса на установку idLink ") + kind + ' ' + error);
    }
    // Reset even when some mark updates failed, since the back office did answer.
    run.misses = 0;
    return true;
}

// Misses are reset on entry, so a stop here needs four failures within this step. At most 100
// actions go out per run.
void TDM_SYNC::upload_strange_actions(const QSqlDatabase& db, UploadRun& run)
{
    run.misses = 0;
    QSqlQuery q(db);
    QString error;
    // Rows of uploaded shifts go with the back office's numbers; until there
    // are any, the database-change entries go with the local ones.
    bool ok = sql::exec(q,
                        QStringLiteral("SELECT z.id, z.dt, z.action, z.descr, o.idout, z.itemid, z.order_value, c.idlink, z.empid "
                                       "FROM z_strange_actions z JOIN d_changes c ON c.id = z.change_id "
                                       "LEFT JOIN d_order o ON o.id = z.orderid "
                                       "WHERE z.idlink IS NULL AND c.idlink IS NOT NULL ORDER BY z.id LIMIT 100"),
                        {}, &error);
    QList<std::pair<QVariant, QString>> records;
    // Shared by both selections; each record keeps its local id so it can be marked after the
    // answer.
    const auto collect = [&records](QSqlQuery& rows) {
        while (rows.next()) {
            JsonRecord r;
            r.add(QStringLiteral("id"), rows.value(0))
                .add(QStringLiteral("dt"), date_value(rows.value(1)))
                .add(QStringLiteral("action"), rows.value(2))
                .add(QStringLiteral("descr"), rows.value(3))
                .add(QStringLiteral("order_id"), rows.value(4))
                .add(QStringLiteral("item_id"), rows.value(5))
                .add(QStringLiteral("order_value"), rows.value(6))
                .add(QStringLiteral("change_id"), rows.value(7))
                .add(QStringLiteral("empid"), rows.value(8));
            // The local id comes first, for the mark; the JSON text is what gets sent.
            records.append({rows.value(0), r.text()});
        }
    };
    // Only a successful first selection is read.
    if (ok)
        collect(q);
    // The fallback runs only when the first selection worked but found nothing. It then sends
    // action 11 rows with their local shift and order ids, even if their shift has no back-office
    // id yet.
    if (ok && records.isEmpty()) {
        QSqlQuery local(db);
        ok = sql::exec(local,
                       QStringLiteral("SELECT id, dt, action, descr, orderid, itemid, order_value, change_id, empid "
                                      "FROM z_strange_actions WHERE idlink IS NULL AND action = 11 ORDER BY id LIMIT 100"),
                       {}, &error);
        if (ok)
            collect(local);
    }
    // A failure of either selection is logged and nothing is sent.
    if (!ok) {
        ctx_.diag(QStringLiteral("Ошибка при запросе подозрительных действий для отправки! ") + error);
        return;
    }
    // The result is not needed here: upload_records marks the run unanswered itself.
    upload_records(db, run, QStringLiteral("z_strange_actions"), QStringLiteral("actions"), records,
                   QStringLiteral("Ответ от отправки z_strange_actions "));
}

void TDM_SYNC::upload_journal(const QSqlDatabase& logs, UploadRun& run)
{
    // Reads from and marks in the separate logs database, 100 entries per run.
    run.misses = 0;
    QSqlQuery q(logs);
    QString error;
    // Entries of types 15, 16, 3 and 5, and those whose text is 254 characters or longer, are
    // never selected and so never sent.
    if (!sql::exec(q,
                   QStringLiteral("SELECT id, dt, userid, front_descr, type FROM z_logs WHERE idlink IS NULL AND "
                                  "type NOT IN (15, 16, 3, 5) AND length(front_descr) < 254 ORDER BY id LIMIT 100"),
                   {}, &error)) {
        // Logs the error and sends nothing this run.
        ctx_.diag(QStringLiteral("Ошибка при запросе журнала действий для отправки! ") + error);
        return;
    }
    QList<std::pair<QVariant, QString>> records;
    while (q.next()) {
        JsonRecord r;
        r.add(QStringLiteral("id"), q.value(0))
            .add(QStringLiteral("dt"), date_value(q.value(1)))
            .add(QStringLiteral("id_employee"), q.value(2))
            .add(QStringLiteral("descr"), dash(q.value(3).toString()))
            .add(QStringLiteral("type"), q.value(4));
        // The local id is kept for the mark written into the logs database.
        records.append({q.value(0), r.text()});
    }
    // The log database is passed both for reading and for the marks.
    upload_records(logs, run, QStringLiteral("z_logs"), QStringLiteral("logs"), records,
                   QStringLiteral("Ответ от отправки z_logs "));
}

void TDM_SYNC::upload_working_time(const QSqlDatabase& db, UploadRun& run)
{
    // Every unsent working-time record goes out one request at a time through upload_single.
    QList<QSqlRecord> records;
    QString error;
    // Unlike the shifts, a read failure here is logged.
    if (!read_all(db, QStringLiteral("SELECT id, dt, state, id_employee, id_location, id_pointurv FROM d_urv_transactions "
                                     "WHERE idlink IS NULL ORDER BY id"),
                  records, &error)) {
        // The step ends and the records wait for the next run.
        ctx_.diag(QStringLiteral("Ошибка при отправке учёта рабочего времени ") + error);
        return;
    }
    // The stop check before each record ends the loop after a fourth missed connection.
    for (const QSqlRecord& q : records) {
        if (run.stopped)
            break;
        JsonRecord value;
        // id_pointurv is passed through br, so a CRLF in it becomes an HTML line break.
        value.add(QStringLiteral("id"), q.value(0))
            .add(QStringLiteral("dt"), date_value(q.value(1)))
            .add(QStringLiteral("state"), q.value(2))
            .add(QStringLiteral("id_employee"), q.value(3))
            .add(QStringLiteral("id_location"), q.value(4))
            .add(QStringLiteral("id_pointurv"), br(q.value(5).toString()));
        // No extra condition is given, so the mark is written even if the record changed while it
        // was on its way.
        if (!upload_single(db, run, QStringLiteral("d_urv_transactions"), q.value(0), value.text(),
                           QStringLiteral("Ответ от отправки УРВ № "),
                           QStringLiteral("Ошибка при выполнении запроса на установку idLink в УРВ ")))
            return;
    }
}

void TDM_SYNC::upload_bookings(const QSqlDatabase& db, UploadRun& run)
{
    // Unlike the journal, bookings have no LIMIT: every unsent row goes in a single request.
    run.misses = 0;
    QSqlQuery q(db);
    QString error;
    // Every unmarked booking is selected, whatever its dates.
    if (!sql::exec(q, QStringLiteral("SELECT id, dtstart, dtend, authorid, clientid, employeeid, note, dt_j, idap, objectid, "
                                     "orderid, isgroup, name, parentid FROM s_journal WHERE idlink IS NULL ORDER BY id"),
                   {}, &error)) {
        // Logs the error and sends nothing this run.
        ctx_.diag(QStringLiteral("Ошибка при запросе журнала действий для отправки! ") + error);
        return;
    }
    QList<std::pair<QVariant, QString>> records;
    while (q.next()) {
        JsonRecord r;
        r.add(QStringLiteral("id"), q.value(0))
            .add(QStringLiteral("dtstart"), date_value(q.value(1)))
            .add(QStringLiteral("dtend"), date_value(q.value(2)))
            .add(QStringLiteral("authorid"), q.value(3))
            .add(QStringLiteral("clientid"), q.value(4))
            .add(QStringLiteral("employeeid"), q.value(5))
            .add(QStringLiteral("note"), dash(q.value(6).toString()))
            .add(QStringLiteral("dt_j"), date_value(q.value(7)))
            .add(QStringLiteral("idap"), q.value(8))
            .add(QStringLiteral("objectid"), q.value(9))
            .add(QStringLiteral("orderid"), q.value(10))
            .add(QStringLiteral("isgroup"), q.value(11))
            .add(QStringLiteral("name"), q.value(12))
            .add(QStringLiteral("parentid"), q.value(13));
        // The local id is kept for the mark; the JSON text is sent.
        records.append({q.value(0), r.text()});
    }
    // Sent with the prefix "logs", like the journal and the scripts.
    upload_records(db, run, QStringLiteral("s_journal"), QStringLiteral("logs"), records,
                   QStringLiteral("Ответ от отправки s_journal "));
}

// CRLF pairs are replaced first, so a lone "\n" stays. For example "a;b'c" becomes
// "a#_59_b#_39_c", and a tab becomes "#_9_".
QString TDM_SYNC::encode_script(QString script)
{
    // Each replacement runs on the result of the one before it.
    return script.replace(QLatin1String("\r\n"), QLatin1String("#_13_#_10_"))
        .replace(QLatin1Char('\''), QLatin1String("#_39_"))
        .replace(QLatin1Char('\t'), QLatin1String("#_9_"))
        .replace(QLatin1Char(';'), QLatin1String("#_59_"));
}

void TDM_SYNC::upload_scripts(const QSqlDatabase& db, UploadRun& run)
{
    // The option s_scripts, "0" when absent, is compared as text with dtedit. Scripts never sent,
    // or edited after it, are selected.
    run.misses = 0;
    // The marker is read from the same database the scripts are read from.
    const QString marker = ctx_.base().get_option(QStringLiteral("s_scripts"), QStringLiteral("0"), db);
    QSqlQuery q(db);
    // If the selection fails the step ends silently.
    if (!sql::exec(q, QStringLiteral("SELECT id, idlink, name, dtedit, script FROM s_scripts WHERE idlink IS NULL OR dtedit > ? "
                                     "ORDER BY id"),
                   {marker}))
        return;
    QList<std::pair<QVariant, QString>> records;
    while (q.next()) {
        JsonRecord r;
        r.add(QStringLiteral("id"), q.value(0));
        // idlink is sent only for a script the back office already numbered; a new script goes
        // without it.
        if (!q.value(1).isNull())
            r.add(QStringLiteral("idlink"), q.value(1));
        r.add(QStringLiteral("name"), q.value(2))
            .add(QStringLiteral("dtedit"), date_value(q.value(3)))
            .add(QStringLiteral("script"), encode_script(q.value(4).toString()))
            .add(QStringLiteral("apid"), QString::number(ctx_.run().idap.get()))
            .add(QStringLiteral("wpid"), QString::number(ctx_.run().wpid.get()));
        // The answer's "id~number" pairs set both idlink and idout in upload_records.
        records.append({q.value(0), r.text()});
    }
    // The whole selection goes in one request, without a limit.
    upload_records(db, run, QStringLiteral("s_scripts"), QStringLiteral("logs"), records,
                   QStringLiteral("Ответ от отправки s_scripts "));
}

bool TDM_SYNC::upload_front_status(const QSqlDatabase& db, UploadRun& run)
{
    // The option s_front_status, "0" when absent, bounds which rows are sent.
    const QString marker = ctx_.base().get_option(QStringLiteral("s_front_status"), QStringLiteral("0"), db);
    QSqlQuery q(db);
    QString error;
    // A selection error is logged and the step returns false.
    if (!sql::exec(q, QStringLiteral("SELECT apid, wpid, key_name, key_value, dtedit FROM s_front_status WHERE dtedit > ? ORDER BY id"),
                   {marker}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при запросе сведений о состоянии системы! ") + error);
        return false;
    }
    FormFields fields{{QStringLiteral("type"), QStringLiteral("s_front_status")}};
    // Counts the rows added; also the item_count sent.
    int index = 0;
    // The marker becomes the newest value sent, not the moment of the answer:
    // a value written while the request is under way goes out next time.
    QDateTime newest_sent;
    while (q.next()) {
        const QDateTime edited = sql::to_datetime(q.value(4));
        // Keeps the latest valid dtedit among the rows sent. Rows whose date does not convert do
        // not move the marker.
        if (edited.isValid() && (!newest_sent.isValid() || edited > newest_sent))
            newest_sent = edited;
        JsonRecord r;
        r.add(QStringLiteral("apid"), q.value(0))
            .add(QStringLiteral("wpid"), q.value(1))
            .add(QStringLiteral("key_name"), q.value(2))
            .add(QStringLiteral("key_value"), q.value(3))
            .add(QStringLiteral("dtedit"), date_value(q.value(4)));
        // Each row goes as value0, value1… in id order.
        fields.append({QStringLiteral("value") + QString::number(index++), r.text()});
    }
    // With nothing newer than the marker, it returns true without a request.
    if (index == 0)
        return true;
    // Inserted at position 1 so item_count follows type, as in the other forms.
    fields.insert(1, {QStringLiteral("item_count"), QString::number(index)});
    // Without a connection the marker stays and the same rows go next time.
    if (!upload_internet(run))
        return false;
    // All rows travel in one request to the common receiving path.
    const QString answer = http_.postQuery(kReceiveDoc, fields, {}, 9000);
    ctx_.diag(QStringLiteral("Ответ от отправки s_front_status ") + answer);
    // Only a first line reading exactly "1" counts as accepted; any other answer keeps the marker,
    // so the rows go again.
    if (TDM_HTTP::is_failure_answer(TDM_HTTP::first_line(answer)) || TDM_HTTP::first_line(answer).trimmed() != QLatin1String("1"))
        return false;
    // The marker moves only when some sent row had a valid date.
    if (newest_sent.isValid())
        ctx_.base().set_option(QStringLiteral("s_front_status"), texts::db_datetime(newest_sent), db);
    return true;
}

// Shifts go first because orders and strange actions need the shift's back-office id. Each later
// step runs only while the run is not stopped.
bool TDM_SYNC::reverseSync(const QSqlDatabase& db, const QSqlDatabase& logs)
{
    // One run object carries the miss count and the flags through every step.
    UploadRun run;
    upload_shifts(db, run);
    if (!run.stopped)
        upload_orders(db, run, false);
    if (!run.stopped)
        upload_strange_actions(db, run);
    if (!run.stopped)
        upload_orders(db, run, true);
    if (!run.stopped)
        upload_journal(logs, run);
    if (!run.stopped)
        upload_working_time(db, run);
    if (!run.stopped)
        upload_bookings(db, run);
    if (!run.stopped)
        upload_scripts(db, run);
    // The front-status step counts toward stamping dt_send even when no record was marked.
    bool status_ok = false;
    if (!run.stopped)
        status_ok = upload_front_status(db, run);
    // A stop outranks every other result, and dt_send is then not stamped.
    if (run.stopped)
        return false;
    // dt_send is stamped when a shift, closed order or working-time mark was written, or the front
    // status was accepted.
    if (run.accepted || status_ok)
        ctx_.base().set_option(QStringLiteral("dt_send"), texts::date_time_text(ctx_.clock().now()), db);
    // True only if nothing was left waiting for an answer or for its shift.
    return !run.unanswered;
}

// ---------------------------------------------------------------------------
// Cash documents and statistics

bool TDM_SYNC::sync_cassa(const QSqlDatabase& db)
{
    // Marks older conducted cash documents, deletes old accepted incomes, then uploads the
    // documents still waiting, if any.
    ctx_.diag(QStringLiteral("Синхронизация кассовых операций.."));
    QString error;
    // The close time of the latest closed shift; NULL when no shift has been closed yet.
    const QVariant last_closed = sql::scalar(db, QStringLiteral("SELECT max(dtclosed) FROM d_changes WHERE closed = 1"));
    bool ok = true;
    // Documents in state 1 dated before that close time move to state 10 in both tables. The `ok
    // &&` chain stops running statements after the first failure.
    if (!last_closed.isNull())
        for (const char* table : {"d_cash_income", "d_cash_outcome"})
            ok = ok
                && sql::exec(db, QStringLiteral("UPDATE ") + QLatin1String(table)
                                     + QStringLiteral(" SET conducted = 10 WHERE conducted = 1 AND dt < ?"),
                             {date_value(last_closed)}, &error);
    // Only documents the back office has accepted are cleaned after a month;
    // one still waiting to go out, or still waiting for the fiscal register
    // (conducted -1), must never be lost.
    ok = ok
        && sql::exec(db, QStringLiteral("DELETE FROM d_cash_income WHERE dt < ? AND conducted > 0"),
                     {texts::db_datetime(ctx_.clock().now().addMonths(-1))}, &error);
    // Any failure above is logged and the upload is not tried.
    if (!ok) {
        ctx_.diag(QStringLiteral("Ошибка синхронизации кассовых операций... ") + error);
        return false;
    }
    // A failed count converts to 0, so such a table counts as having nothing waiting.
    const int waiting = sql::scalar(db, QStringLiteral("SELECT count(*) FROM d_cash_income WHERE conducted = 0")).toInt()
        + sql::scalar(db, QStringLiteral("SELECT count(*) FROM d_cash_outcome WHERE conducted = 0")).toInt();
    // With nothing waiting, no request is made and the step reports success.
    if (waiting == 0) {
        ctx_.diag(QStringLiteral("Синхронизация кассовых операций завершена.."));
        return true;
    }
    // The step's result is the upload's result.
    return upload_docs(db);
}

namespace {

// Whether an "ok" answer's record is a stored cash document for the local
// document `idout`: a back-office id, a conducted state and an amount.
bool accepted_cash_document(const QJsonObject& o, const QString& idout)
{
    // The trimmed text must read as an integer, or as a decimal for the amount: "150.50" passes as
    // an amount but not as an id.
    const auto number = [&o](const char* key, bool integer) {
        const QString text = o.value(QLatin1String(key)).toVariant().toString().trimmed();
        bool ok = false;
        if (integer)
            text.toLongLong(&ok);
        else
            text.toDouble(&ok);
        return ok;
    };
    // The answer's idout must equal the local document id as trimmed text, so an answer about
    // another document is not taken.
    return number("id", true) && number("conducted", true) && number("amount", false)
        && o.value(QLatin1String("idout")).toVariant().toString().trimmed() == idout;
}

} // namespace

// Both tables' waiting documents are read together in date order; "add" rows come from
// d_cash_income and "take" rows from d_cash_outcome.
bool TDM_SYNC::upload_docs(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    QString error;
    if (!sql::exec(q,
                   QStringLiteral("SELECT 'add' AS action, id, employeeid, organizationid, clientid, cashid, amount, note, dt, "
                                  "type_inout FROM d_cash_income WHERE conducted = 0 "
                                  "UNION ALL SELECT 'take' AS action, id, employeeid, organizationid, clientid, cashid, amount, "
                                  "note, dt, type_inout FROM d_cash_outcome WHERE conducted = 0 ORDER BY dt"),
                   {}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка синхронизации кассовых операций... ") + error);
        return false;
    }
    // Holds the last error seen. Any error makes the result false, though the loop goes on to the
    // next document unless a local update fails.
    QString run_error;
    while (q.next()) {
        const QString action = q.value(0).toString();
        const QString table = action == QLatin1String("add") ? QStringLiteral("d_cash_income") : QStringLiteral("d_cash_outcome");
        const QVariant id = q.value(1);
        // With use_FR equal to 1 a notice is logged and no connection check is made before the
        // request.
        if (ctx_.workplace_snapshot().use_FR == 1) {
            ctx_.diag(QStringLiteral("\nАвтоматическая выгрузка кассы в БЕК!\n"));
        } else if (!http_.check_internet_connection()) {
            // Left for the next run, which the run's result must say.
            run_error = QStringLiteral("Нет интернет соединения... документ ") + id.toString() + QStringLiteral(" не отправлен");
            // The document stays in state 0 for the next run.
            continue;
        }
        // The date is sent with dots, "yyyy.MM.dd HH:mm:ss", not the dashed form used elsewhere;
        // an invalid date is sent empty.
        const QDateTime dt = sql::to_datetime(q.value(8));
        JsonRecord value;
        value.add(QStringLiteral("employeeid"), q.value(2))
            .add(QStringLiteral("organizationid"), q.value(3))
            .add(QStringLiteral("clientid"), q.value(4))
            .add(QStringLiteral("cashid"), q.value(5))
            .add(QStringLiteral("amount"), q.value(6))
            .add(QStringLiteral("note"), q.value(7))
            .add(QStringLiteral("dt"), dt.isValid() ? dt.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss")) : QString())
            .add(QStringLiteral("type_inout"), q.value(9))
            .add(QStringLiteral("idout"), id);
        // Cash documents go to another endpoint through postQueryTh, naming the class and method
        // and "add" or "take" as doc_type.
        const QString answer = http_.postQueryTh(QStringLiteral("/company/ajax.php"),
                                                 {{QStringLiteral("class"), QStringLiteral("WorkWithCash")},
                                                  {QStringLiteral("method"), QStringLiteral("Insert_Data")},
                                                  {QStringLiteral("doc_type"), action},
                                                  {QStringLiteral("value"), value.text()}},
                                                 {}, 9000);
        const QStringList lines = answer.split(QLatin1Char('\n'));
        const QString head = lines.value(0).trimmed();
        if (head == QLatin1String("ok")) {
            // Text that is not a JSON object yields an empty object, which then fails the
            // acceptance check.
            const QJsonDocument doc = QJsonDocument::fromJson(lines.value(2).trimmed().toUtf8());
            const QJsonObject o = doc.object();
            const auto s = [&o](const char* key) { return o.value(QLatin1String(key)).toVariant().toString(); };
            // The stored document as the back office kept it; an answer that
            // does not describe this document changes nothing, and the
            // document goes out again next time.
            if (!accepted_cash_document(o, id.toString())) {
                // The document stays in state 0 and goes again next run.
                run_error = answer;
                ctx_.diag(QStringLiteral("Ошибка синхронизации кассовых операций... непонятный ответ на документ ") + id.toString());
                continue;
            }
            // The local row takes the back office's values, including conducted, and its id as
            // idlink. A non-zero conducted state keeps it out of the next selection.
            if (!sql::exec(db,
                           QStringLiteral("UPDATE ") + table
                               + QStringLiteral(" SET conducted = ?, employeeid = ?, organizationid = ?, clientid = ?, cashid = ?, "
                                                "amount = ?, note = ?, type_inout = ?, idlink = ?, idout = ? WHERE id = ?"),
                           {s("conducted"), s("employeeid"), s("organizationid"), s("clientid"), s("cashid"), s("amount"),
                            s("note"), s("type_inout"), s("id"), s("idout"), id},
                           &error)) {
                // The error ends the result as false.
                run_error = error;
                ctx_.diag(QStringLiteral("Ошибка синхронизации кассовых операций... ") + error);
                // A failing local update stops the remaining documents for this run.
                break;
            }
        } else if (head == QLatin1String("err")) {
            // A refused document gets state 11 and the reason as its note, so it is not selected
            // again.
            if (!sql::exec(db, QStringLiteral("UPDATE ") + table + QStringLiteral(" SET conducted = 11, note = ? WHERE id = ?"),
                           {lines.value(1).trimmed(), id}, &error))
                ctx_.diag(QStringLiteral("Ошибка синхронизации кассовых операций... ") + error);
            // The refusal still makes the result false.
            run_error = answer;
        } else {
            // No answer of the back office (a failed request, a broken page):
            // the document goes out again next time, and the run says so.
            run_error = answer.isEmpty() ? QStringLiteral("пустой ответ на документ ") + id.toString() : answer;
        }
    }
    // Only the last error is logged, after the summary line.
    if (!run_error.isEmpty()) {
        ctx_.diag(QStringLiteral("Синхронизация кассовых операций завершена с ошибками:"));
        ctx_.diag(run_error);
        return false;
    }
    // Reached only when every document was accepted or there was nothing to send.
    ctx_.diag(QStringLiteral("Синхронизация кассовых операций завершена успешно.."));
    return true;
}

bool TDM_SYNC::send_statistics(const QSqlDatabase& db, const QString& version_date)
{
    // The account decides whether there is anything to report.
    const AccountData account = http_.account();
    // No request is made before an account id is known, and the step counts as done.
    if (account.account_id == 0)
        return true; // nothing to tell before the account is known
    // Without a connection the step reports failure.
    if (!http_.check_internet_connection())
        return false;
    // The fixed front_version text goes with every report.
    FormFields fields{{QStringLiteral("acid"), QString::number(account.account_id)},
                      {QStringLiteral("apid"), QString::number(ctx_.run().idap.get())},
                      {QStringLiteral("apname"), account.point_name},
                      {QStringLiteral("wpid"), QString::number(ctx_.run().wpid.get())},
                      {QStringLiteral("wpname"), account.workplace_name},
                      {QStringLiteral("base_type"), ctx_.base().params().base_type},
                      {QStringLiteral("front_version"), QStringLiteral("1,1017")},
                      {QStringLiteral("version_date"), version_date}};
    // The query stays inactive when the table is absent; next() then returns false and no
    // interfaces are added.
    QSqlQuery q(db);
    QString error;
    // A database not yet given its structure has no statistics to add.
    if (sql::table_exists(db, QStringLiteral("p_interface_statistic"))
        && !sql::exec(q, QStringLiteral("SELECT interface, interface_name, lastaction FROM p_interface_statistic ORDER BY id"), {},
                      &error)) {
        // A failing selection ends the step without sending anything.
        ctx_.diag(QStringLiteral("Ошибка при отправке статистики... ") + error);
        return false;
    }
    FormFields interfaces;
    while (q.next()) {
        JsonRecord r;
        r.add(QStringLiteral("interface"), q.value(0))
            .add(QStringLiteral("interface_name"), q.value(1))
            .add(QStringLiteral("lastaction"), date_value(q.value(2)));
        // Each interface row goes as interface0, interface1… in id order.
        interfaces.append({QStringLiteral("interface") + QString::number(interfaces.size()), r.text()});
    }
    // item_count is sent only when at least one interface row exists.
    if (!interfaces.isEmpty()) {
        fields.append({QStringLiteral("item_count"), QString::number(interfaces.size())});
        fields << interfaces;
    }
    // The whole report is posted to the statistics path in one request.
    const QString answer = http_.postQueryTh(QStringLiteral("/front/php_local/statistic.php"), fields, {}, 9000);
    ctx_.diag(QStringLiteral("Статистика... ") + answer);
    // The result depends only on whether TDM_HTTP counts the first line as a failure.
    return !TDM_HTTP::is_failure_answer(TDM_HTTP::first_line(answer));
}

// Runs every step in a fixed order and returns one result per step taken. `step`, when set,
// receives a label before each labelled step.
QList<TDM_SYNC::StepResult> TDM_SYNC::full_run(const QSqlDatabase& db, const QSqlDatabase& logs, const QString& version_date,
                                               const std::function<void(const QString&)>& step)
{
    // One entry per step taken, in the order the steps ran.
    QList<StepResult> steps;
    // An empty step function is skipped, so callers may pass none.
    const auto label = [&step](const char* text) {
        if (step)
            step(QString::fromUtf8(text));
    };
    // Statistics always go first, even without a connection; send_statistics makes its own check.
    steps.append({QStringLiteral("Статистика"), send_statistics(db, version_date)});
    // Labels are shown even when the step after them is skipped for lack of a connection.
    label("Получение данных");
    // Fetching runs only with a connection; its results are appended to the list.
    if (http_.check_internet_connection())
        steps << sync(db);
    // Pictures are loaded only when the setting use_pict reads "1".
    if (ctx_.settings().read(QStringLiteral("use_pict")) == QLatin1String("1")) {
        // The transport lives only for this download.
        HttpTransport transport;
        steps.append({QStringLiteral("Картинки"), TDMDownload(ctx_, transport).Init(db)});
    }
    // sync_iteration_to_back selects the mode: 5 uploads through reverseSync, 4 clears temporary
    // orders instead, and any other value does neither.
    const int upload = ctx_.settings().read(QStringLiteral("sync_iteration_to_back"), QStringLiteral("0")).toInt();
    // Mode 5 uploads only while a connection is present.
    if (upload == 5) {
        label("Отправка данных");
        if (http_.check_internet_connection())
            steps.append({QStringLiteral("Отправка данных"), reverseSync(db, logs)});
    }
    // Remains are loaded only when the workplace asks to warn about them.
    if (ctx_.workplace_snapshot().warn_about_remains == 1) {
        label("Загрузка остатков");
        steps.append({QStringLiteral("Загрузка остатков"), remains_update(db)});
    }
    // Mode 4 clears temporary order data instead of uploading it.
    if (upload == 4) {
        label("Очистка временных данных");
        steps.append({QStringLiteral("Очистка временных данных"), delete_orders(db, true)});
    }
    // Cash documents are synchronised last, after any upload.
    label("Кассовые операции");
    if (http_.check_internet_connection())
        steps.append({QStringLiteral("Кассовые операции"), sync_cassa(db)});
    return steps;
}

// Asks the back office for a paid receipt to return: its header fields and one field list per
// line, or an error text.
TDM_SYNC::ReturnReceipt TDM_SYNC::return_lookup(const QSqlDatabase& db, const QDateTime& paid, bool by_number_only,
                                                const QString& idout)
{
    ReturnReceipt receipt;
    // Without authorisation no request is made and the no-connection error is returned.
    if (!http_.auth(db)) {
        receipt.error = QStringLiteral("Ошибка при попытке возврата нет связи с бэк-офисом");
        return receipt;
    }
    FormFields fields;
    // With by_number_only only the date goes, as "date". Otherwise "date2" carries the date and
    // the time to the minute, with seconds forced to ":00".
    if (by_number_only)
        fields.append({QStringLiteral("date"), texts::short_date(paid.date())});
    else
        fields.append({QStringLiteral("date2"), texts::short_date(paid.date()) + QStringLiteral(" ")
                                                    + paid.time().toString(QStringLiteral("HH:mm")) + QStringLiteral(":00")});
    // The receipt number goes with either form of the date.
    fields.append({QStringLiteral("idout"), idout});
    // The lookup is posted to its own path.
    const QString answer = http_.postQueryTh(QStringLiteral("/front/php_local/return_local.php"), fields, {}, 9000);
    // "Error" anywhere in the answer is treated as a lost connection.
    if (answer.contains(QLatin1String("Error"))) {
        receipt.error = QStringLiteral("Отсутствует интернет соединение");
        return receipt;
    }
    // The answer's lines: the first holds the header, each later one a receipt line.
    const QStringList lines = TDM_HTTP::answer_lines(answer);
    // Codes 101 to 105 in the first line are the back office's refusals, each mapped to the
    // message shown to the user.
    static const QHash<QString, QString> refusals{
        {QStringLiteral("101"), QStringLiteral("Счет с таким номером и датой не найден!")},
        {QStringLiteral("102"), QStringLiteral("Ошибка выполнения запроса на возвращаемый счет!")},
        {QStringLiteral("103"), QStringLiteral("Номер счета не получен!")},
        {QStringLiteral("104"), QStringLiteral("Дата создания счета не получена!")},
        {QStringLiteral("105"), QStringLiteral("Ошибка запроса получения шапки счета!")}};
    // The refusal code or header is read from the trimmed first line.
    const QString head = lines.value(0).trimmed();
    // An empty answer, or a first line that TDM_HTTP counts as a failure, is reported as no
    // connection.
    if (lines.isEmpty() || TDM_HTTP::is_failure_answer(head)) {
        receipt.error = QStringLiteral("Отсутствует интернет соединение");
        return receipt;
    }
    // A known refusal code is passed on as its message.
    if (refusals.contains(head)) {
        receipt.error = refusals.value(head);
        return receipt;
    }
    // The header is the first line split at ';'.
    receipt.header = lines.first().split(QLatin1Char(';'));
    // Header field 8 reading "0" means the receipt was paid with mixed payment types, and the
    // return is refused.
    if (receipt.header.value(8).trimmed() == QLatin1String("0")) {
        receipt.error = QStringLiteral("Данный счет был оплачен смешанным типом оплаты... Возврат невозможен.");
        return receipt;
    }
    // Every following line is split into its fields, in order.
    for (int i = 1; i < lines.size(); ++i)
        receipt.lines << lines[i].split(QLatin1Char(';'));
    // On success `error` stays empty and the header and lines are filled.
    return receipt;
}
