/*
 * Takes the documents that workstations upload (shifts, transactions, receipts, logs, scripts,
 * status values, cash documents and statistics) and stores each one through documents_.put, under
 * a key built from the record. Uploads arrive as form fields that hold JSON objects, and series of
 * records are read through numbered(). Each writing handler validates its input before it takes
 * the store lock. Uploads with several records wrap their writes in one StoreTransaction, so an
 * early refusal rolls back the whole batch. receipt_for_return works the other way: it finds a
 * stored receipt and sends it back as ";"-separated lines, reduced by what earlier returns took
 * back.
 */
#include "UploadEndpoints.h"

#include "Store.h"
#include "money.h"
#include "sql_util.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStringList>

namespace {

// A record the workstation sends: a JSON object in one field.
std::optional<QJsonObject> record_of(const Call& call, const QString& field)
{
    // An empty field, invalid JSON or a JSON array all fail isObject, and the caller gets nullopt.
    const QJsonDocument document = QJsonDocument::fromJson(call.field(field).toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QString text(const QJsonObject& record, const char* member)
{
    // Going through QVariant turns JSON numbers and booleans into text, so an id sent as 7 or as
    // "7" gives the same key part. A missing member gives an empty string, which the handlers use
    // to spot absent ids.
    return record.value(QLatin1String(member)).toVariant().toString();
}

// Malformed uploads are refused with a failure answer: the workstation keeps
// the rows unmarked and sends them again, and no error text becomes an id.
Answer malformed()
{
    // The answer is the text "empty", which contains no number, so the workstation can't read it
    // as a stored id.
    return Answer::text(QStringLiteral("empty"));
}

// A value inside a ";"-separated answer line.
QString field_text(QString value)
{
    // A ";" would split this value into two answer fields, and a line break or "<br>" would start
    // a new answer line. Each of these is changed so the value stays one field.
    value.replace(QLatin1Char(';'), QLatin1Char(','));
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    value.replace(QLatin1String("<br>"), QLatin1String(" "));
    return value;
}

// The numbered records "prefix0".."prefix<n-1>" after "<count_field>=n".
std::optional<QJsonArray> numbered(const Call& call, const QString& prefix, const QString& count_field)
{
    bool ok = false;
    // An absent count field defaults to "0" and gives an empty array. A non-numeric or negative
    // count is rejected outright.
    const int count = call.field(count_field, QStringLiteral("0")).toInt(&ok);
    if (!ok || count < 0)
        return std::nullopt;
    QJsonArray out;
    // With item_count=2, this reads "item0" and "item1". A single missing or non-object record
    // fails the whole series, so part of a series is never stored.
    for (int i = 0; i < count; ++i) {
        const std::optional<QJsonObject> record = record_of(call, prefix + QString::number(i));
        if (!record)
            return std::nullopt;
        out.append(*record);
    }
    return out;
}

} // namespace

void UploadEndpoints::add_to(Router& router)
{
    router.add(QStringLiteral("/front/php_local/recieveDoc.php"), Access::Session,
               [this](const Call& call) { return receive(call); });
    router.add(QStringLiteral("/company/ajax.php"), Access::Session, [this](const Call& call) { return cash(call); });
    router.add(QStringLiteral("/front/php_local/return_local.php"), Access::Session,
               [this](const Call& call) { return receipt_for_return(call); });
    // What was stored of one kind (type=d_order, cash_add, statistic, ...), for tests.
    router.add(QStringLiteral("/__admin/documents"), Access::Admin, [this](const Call& call) {
        // The lock is held while reading, so the listing never sees a write that is only half
        // done.
        auto guard = store_.lock();
        return Answer::json(documents_.all(call.field(QStringLiteral("type"))));
    });
    // Every upload of one kind as it came, resends too (type=..., after=<arrival id>), for tests.
    router.add(QStringLiteral("/__admin/arrivals"), Access::Admin, [this](const Call& call) {
        auto guard = store_.lock();
        // "after" defaults to 0. A non-numeric value also converts to 0, which lists everything of
        // that type.
        return Answer::json(documents_.arrivals(call.field(QStringLiteral("type")),
                                                call.field(QStringLiteral("after"), QStringLiteral("0")).toLongLong()));
    });
    router.add(QStringLiteral("/front/php_local/statistic.php"), Access::Session, [this](const Call& call) {
        QJsonObject record;
        // Every request field is copied into the record as it came, and each value is stored as a
        // JSON string.
        for (const auto& [name, value] : call.fields)
            record.insert(name, value);
        auto guard = store_.lock();
        // One statistics record per workplace: the latest.
        return documents_.put(*call.who, QStringLiteral("statistic"), QString::number(call.who->wpid), record)
            ? Answer::text(QStringLiteral("ok"))
            : Answer::text(QStringLiteral("error"));
    });
}

Answer UploadEndpoints::receive(const Call& call)
{
    // Each known type goes to the handler that reads its form of upload. An unknown type gets the
    // malformed answer, so it is sent again rather than being marked as stored.
    const QString type = call.field(QStringLiteral("type"));
    if (type == QLatin1String("d_changes") || type == QLatin1String("d_urv_transactions"))
        return single(call, type);
    if (type == QLatin1String("d_order") || type == QLatin1String("d_order_online"))
        return order(call, type);
    if (type == QLatin1String("z_strange_actions"))
        return records(call, type, QStringLiteral("actions"));
    if (type == QLatin1String("z_logs") || type == QLatin1String("s_journal"))
        return records(call, type, QStringLiteral("logs"));
    if (type == QLatin1String("s_scripts"))
        return scripts(call);
    if (type == QLatin1String("s_front_status"))
        return front_status(call);
    return malformed();
}

Answer UploadEndpoints::single(const Call& call, const QString& type)
{
    const std::optional<QJsonObject> value = record_of(call, QStringLiteral("value"));
    if (!value || text(*value, "id").isEmpty())
        return malformed();
    // The identity of a document's origin: the workplace, the local id and
    // the moment it was made, so that a workstation whose database was made
    // anew (ids from 1 again) never overwrites its older documents.
    QString key = text(*value, "id");
    // For example, id 7 of a shift opened at moment M is stored under "7@M". Other types would
    // keep the bare id, but only these two reach here.
    if (type == QLatin1String("d_changes"))
        key += QLatin1Char('@') + text(*value, "dt_open");
    else if (type == QLatin1String("d_urv_transactions"))
        key += QLatin1Char('@') + text(*value, "dt");
    auto guard = store_.lock();
    const std::optional<StoredDocument> stored = documents_.put(*call.who, type, key, *value);
    // The answer is "<stored id>;" with a trailing separator, the same form as a one-record batch.
    return stored ? Answer::text(QString::number(stored->id) + QLatin1Char(';')) : malformed();
}

Answer UploadEndpoints::order(const Call& call, const QString& type)
{
    // A receipt the back office cannot take is refused with "err" and the reason.
    const auto refuse = [](const QString& reason) { return Answer::text(QStringLiteral("err\n") + reason); };
    // Unlike the other uploads, a receipt is refused with a readable reason, so the workstation
    // can show why it was not taken.
    const std::optional<QJsonObject> value = record_of(call, QStringLiteral("value"));
    if (!value || text(*value, "id").isEmpty())
        return refuse(QStringLiteral("Нет данных счета"));
    const std::optional<QJsonArray> items = numbered(call, QStringLiteral("item"), QStringLiteral("item_count"));
    if (!items)
        return refuse(QStringLiteral("Строки счета не прочитаны"));
    // A receipt with no lines is refused, although numbered() accepts an item count of 0.
    if (items->isEmpty())
        return refuse(QStringLiteral("Счет без строк"));
    QJsonObject record{{QStringLiteral("value"), *value}, {QStringLiteral("items"), *items}};
    // Price types are optional. They are read only when the count field is present, but once it is
    // present, a broken series refuses the whole receipt.
    if (has_field(call.fields, QStringLiteral("type_price_count"))) {
        const std::optional<QJsonArray> price_types =
            numbered(call, QStringLiteral("t_order_price_type"), QStringLiteral("type_price_count"));
        if (!price_types)
            return refuse(QStringLiteral("Типы оплат не прочитаны"));
        record.insert(QStringLiteral("price_types"), *price_types);
    }
    auto guard = store_.lock();
    // The key is "<id>@<creation_dt>", the same origin rule as for shifts. id_out, creation_dt and
    // dt_close go to put separately, alongside the record.
    const std::optional<StoredDocument> stored =
        documents_.put(*call.who, type, text(*value, "id") + QLatin1Char('@') + text(*value, "creation_dt"), record,
                       text(*value, "id_out"), text(*value, "creation_dt"), text(*value, "dt_close"));
    return stored ? Answer::text(QString::number(stored->id) + QLatin1Char(';')) : refuse(QStringLiteral("Ошибка записи"));
}

Answer UploadEndpoints::records(const Call& call, const QString& type, const QString& prefix)
{
    const std::optional<QJsonArray> all = numbered(call, prefix, QStringLiteral("item_count"));
    // Unlike front_status, an empty batch is refused here.
    if (!all || all->isEmpty())
        return malformed();
    auto guard = store_.lock();
    // Any early return below destroys the transaction uncommitted, which rolls back the records
    // already put in this batch.
    StoreTransaction transaction(store_.db());
    QStringList ids;
    for (const QJsonValue& value : *all) {
        const QJsonObject record = value.toObject();
        if (text(record, "id").isEmpty())
            return malformed();
        // The local id with the moment of the record, as for shifts: ids
        // start again at 1 in a workstation's database made anew.
        const QString moment = text(record, "dt").isEmpty() ? text(record, "dt_j") : text(record, "dt");
        const std::optional<StoredDocument> stored =
            documents_.put(*call.who, type, text(record, "id") + QLatin1Char('@') + moment, record);
        if (!stored)
            return malformed();
        // Stored ids are answered in upload order, joined by ";", so each id matches the record in
        // the same position.
        ids << QString::number(stored->id);
    }
    return transaction.commit() ? Answer::text(ids.join(QLatin1Char(';'))) : malformed();
}

Answer UploadEndpoints::scripts(const Call& call)
{
    const std::optional<QJsonArray> all = numbered(call, QStringLiteral("logs"), QStringLiteral("item_count"));
    if (!all || all->isEmpty())
        return malformed();
    auto guard = store_.lock();
    StoreTransaction transaction(store_.db());
    QStringList answers;
    for (const QJsonValue& value : *all) {
        QJsonObject record = value.toObject();
        if (text(record, "id").isEmpty())
            return malformed();
        // The script text travels escaped; keep it readable here.
        QString script = text(record, "script");
        // The workstation sends these characters as escape markers. They are turned back into CR
        // LF, a quote, a tab and a semicolon and kept in "script_text", while the escaped "script"
        // stays in the record as it came.
        script.replace(QLatin1String("#_13_#_10_"), QLatin1String("\r\n"))
            .replace(QLatin1String("#_39_"), QLatin1String("'"))
            .replace(QLatin1String("#_9_"), QLatin1String("\t"))
            .replace(QLatin1String("#_59_"), QLatin1String(";"));
        record.insert(QStringLiteral("script_text"), script);
        // The key is the bare local id, with no moment attached.
        const std::optional<StoredDocument> stored = documents_.put(*call.who, QStringLiteral("s_scripts"), text(record, "id"), record);
        if (!stored)
            return malformed();
        // Each record answers "<stored id>~<number>", and the records are joined by ";".
        answers << QString::number(stored->id) + QLatin1Char('~') + QString::number(stored->number);
    }
    return transaction.commit() ? Answer::text(answers.join(QLatin1Char(';'))) : malformed();
}

Answer UploadEndpoints::front_status(const Call& call)
{
    const std::optional<QJsonArray> all = numbered(call, QStringLiteral("value"), QStringLiteral("item_count"));
    // An item count of 0 is accepted and answers "1" without writing anything.
    if (!all)
        return malformed();
    auto guard = store_.lock();
    StoreTransaction transaction(store_.db());
    for (const QJsonValue& value : *all) {
        const QJsonObject record = value.toObject();
        // One value per workplace and key: the latest wins.
        const QString key = text(record, "apid") + QLatin1Char('/') + text(record, "wpid") + QLatin1Char('/')
            + text(record, "key_name");
        // The key is "apid/wpid/key_name", so a newer upload replaces the value for that workplace
        // and key. An empty key_name rejects the whole batch, which the transaction then rolls
        // back.
        if (text(record, "key_name").isEmpty() || !documents_.put(*call.who, QStringLiteral("s_front_status"), key, record))
            return malformed();
    }
    return transaction.commit() ? Answer::text(QStringLiteral("1")) : malformed();
}

Answer UploadEndpoints::cash(const Call& call)
{
    // Only the WorkWithCash class is stored. Any other class gets "ok" and nothing is kept.
    const QString klass = call.field(QStringLiteral("class"));
    if (klass != QLatin1String("WorkWithCash"))
        return Answer::text(QStringLiteral("ok")); // the loyalty plug-ins' bookkeeping is not kept here
    const auto refuse = [](const QString& reason) { return Answer::text(QStringLiteral("err\n") + reason); };
    if (call.field(QStringLiteral("method")) != QLatin1String("Insert_Data"))
        return refuse(QStringLiteral("Неизвестный метод"));
    const QString kind = call.field(QStringLiteral("doc_type"));
    if (kind != QLatin1String("add") && kind != QLatin1String("take"))
        return refuse(QStringLiteral("Неизвестный тип документа"));
    const std::optional<QJsonObject> value = record_of(call, QStringLiteral("value"));
    if (!value)
        return refuse(QStringLiteral("Нет данных документа"));
    bool ok = false;
    // The amount must parse as a number above zero: "0", "-5" and "abc" are all refused.
    const double amount = text(*value, "amount").toDouble(&ok);
    if (!ok || amount <= 0)
        return refuse(QStringLiteral("Сумма документа должна быть больше нуля"));
    if (text(*value, "idout").isEmpty())
        return refuse(QStringLiteral("Нет номера документа"));

    auto guard = store_.lock();
    // The type becomes "cash_add" or "cash_take", and the key is "<idout>@<dt>".
    const std::optional<StoredDocument> stored =
        documents_.put(*call.who, QStringLiteral("cash_") + kind, text(*value, "idout") + QLatin1Char('@') + text(*value, "dt"), *value);
    if (!stored)
        return refuse(QStringLiteral("Ошибка записи"));
    QJsonObject accepted;
    accepted.insert(QStringLiteral("conducted"), QStringLiteral("1"));
    // The answer echoes these members of the document as text, marked as conducted, with the
    // stored id and idout added.
    for (const char* member : {"employeeid", "organizationid", "clientid", "cashid", "amount", "note", "type_inout"})
        accepted.insert(QLatin1String(member), text(*value, member));
    accepted.insert(QStringLiteral("id"), QString::number(stored->id));
    accepted.insert(QStringLiteral("idout"), text(*value, "idout"));
    // The answer has three lines: "ok", the stored id, then the accepted document as compact JSON.
    return Answer::text(QStringLiteral("ok\n") + QString::number(stored->id) + QLatin1Char('\n')
                        + QString::fromUtf8(QJsonDocument(accepted).toJson(QJsonDocument::Compact)));
}

Answer UploadEndpoints::receipt_for_return(const Call& call)
{
    const QString idout = call.field(QStringLiteral("idout")).trimmed();
    // Failures answer bare codes: 103 when idout is missing, 104 when the date can't be read and
    // 101 when no receipt is found.
    if (idout.isEmpty())
        return Answer::text(QStringLiteral("103"));
    QString prefix;
    // A full moment in "date2" takes precedence over the day in "date".
    if (const QString date2 = call.field(QStringLiteral("date2")).trimmed(); !date2.isEmpty()) {
        const QDateTime moment = QDateTime::fromString(date2, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        // A strict two-digit hour is tried first, then a single-digit hour. The prefix keeps the
        // minutes and drops the seconds, so receipts within the same minute match.
        const QDateTime loose = moment.isValid() ? moment : QDateTime::fromString(date2, QStringLiteral("dd.MM.yyyy H:mm:ss"));
        if (!loose.isValid())
            return Answer::text(QStringLiteral("104"));
        prefix = loose.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    } else {
        const QDate day = QDate::fromString(call.field(QStringLiteral("date")).trimmed(), QStringLiteral("dd.MM.yyyy"));
        if (!day.isValid())
            return Answer::text(QStringLiteral("104"));
        // Only the day is kept, so any receipt of that day with this idout can match.
        prefix = day.toString(QStringLiteral("yyyy-MM-dd"));
    }

    auto guard = store_.lock();
    qint64 id = 0;
    // The id of the stored receipt comes back through &id and becomes the first header field and
    // the parent of each line.
    const std::optional<QJsonObject> receipt = documents_.find_receipt(call.who->account_id, idout, prefix, &id);
    if (!receipt)
        return Answer::text(QStringLiteral("101"));
    const QJsonObject v = receipt->value(QStringLiteral("value")).toObject();
    const auto t = [](const QJsonObject& o, const char* member) { return field_text(text(o, member)); };
    // Header fields by position; 2, 10 and 13-15 are not read by the workstation.
    const QStringList header = {QString::number(id), t(v, "id_out"), t(v, "creation_dt"), t(v, "parent_id"),
                                t(v, "change_id"), t(v, "employee_id"), t(v, "client_id"), t(v, "object_id"),
                                t(v, "payment_id"), t(v, "service_percent"), t(v, "dt_close"), t(v, "discount_percent"),
                                t(v, "discount_sum"), t(v, "printed"), t(v, "closed"), t(v, "emp_pay"), t(v, "note"),
                                t(v, "guest_count"), t(v, "total_sum"), t(v, "idautomated_point"), t(v, "service_sum"),
                                t(v, "sum_from_client"), t(v, "wp_id"), t(v, "discount_id")};
    // What earlier returns took back leaves the receipt: each line answers
    // what is left of it (nothing for a line returned whole), so the same
    // lines are never returned twice.
    QHash<qint64, double> returned = documents_.returned_by_item(call.who->account_id, id);
    // Amounts are rounded to two places with round_half_even and printed with 15 significant
    // digits, so 33.3333 becomes 33.33.
    const auto amount = [](double value) { return QString::number(round_half_even(value, 2), 'g', 15); };
    QStringList lines;
    bool any_returned = false;
    double total = text(v, "total_sum").toDouble();
    double discount = text(v, "discount_sum").toDouble();
    double service = text(v, "service_sum").toDouble();
    for (const QJsonValue& value : receipt->value(QStringLiteral("items")).toArray()) {
        const QJsonObject line = value.toObject();
        QSqlQuery item(store_.db());
        // The item's name and weight come from the reference table. If the item is unknown, the
        // name is left empty and the weight is sent as 0.
        sql::exec(item, QStringLiteral("SELECT name, weight FROM s_items WHERE id = ?"), {text(line, "item_id").toLongLong()});
        const bool known = item.next();
        QString count = t(line, "count"), sum = t(line, "sum"), service_sum = t(line, "service_sum"),
                discount_sum = t(line, "discount_sum"), sale_sum = t(line, "sale_sum");
        const double bought = count.toDouble();
        // This is a reference into the hash: operator[] inserts 0 for items never returned, and
        // subtracting from it below spends the returned amount across lines of the same item in
        // receipt order.
        double& taken_back = returned[text(line, "item_id").toLongLong()];
        if (taken_back > 0 && bought > 0) {
            any_returned = true;
            // For example, 3 bought with 2 taken back gives taken 2, left 1 and share 1/3. A
            // sale_sum of 300 then answers 100, and the receipt total drops by 200. With 5 taken
            // back, this line is fully spent (share 0) and 2 remain for a later line of the same
            // item.
            const double taken = std::min(bought, taken_back);
            taken_back -= taken;
            const double left = bought - taken;
            const double share = left / bought;
            const auto part = [&](const QString& whole) { return whole.toDouble() * share; };
            // The header totals lose only the part taken back from this line. The figures here use
            // the unrounded share, and rounding happens only when the totals are written into the
            // header.
            total -= sale_sum.toDouble() - part(sale_sum);
            discount -= discount_sum.toDouble() - part(discount_sum);
            service -= service_sum.toDouble() - part(service_sum);
            count = QString::number(left, 'g', 15);
            sum = amount(part(sum));
            service_sum = amount(part(service_sum));
            discount_sum = amount(part(discount_sum));
            sale_sum = amount(part(sale_sum));
        }
        // Line fields by position; 3, 4, 9 and 10 are not read by the workstation.
        lines << QStringList{t(line, "id"), QString::number(id), t(line, "parent_id"), t(line, "dt"), t(line, "printed"),
                             t(line, "item_id"), t(line, "price"), sum, count, t(line, "coocked"),
                             t(line, "measure_id"), t(line, "printer_id"), t(line, "complex"), t(line, "note"),
                             service_sum, discount_sum, sale_sum,
                             known ? field_text(item.value(0).toString()) : QString(),
                             known ? QString::number(item.value(1).toInt()) : QStringLiteral("0")}
                     .join(QLatin1Char(';'));
    }
    QStringList head = header;
    // The header totals are replaced only when some line was reduced, so an untouched receipt
    // answers its stored text unchanged.
    if (any_returned) {
        head[12] = amount(discount);
        head[18] = amount(total);
        head[20] = amount(service);
    }
    // The header goes first, then one line per receipt line, separated by newlines.
    lines.prepend(head.join(QLatin1Char(';')));
    return Answer::text(lines.join(QLatin1Char('\n')));
}
