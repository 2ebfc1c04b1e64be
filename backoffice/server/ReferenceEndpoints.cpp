/*
 * Registers the HTTP routes for reference data. Session routes hand the caller's workstation id
 * and fields to ReferenceSync and send its text back unchanged. Admin routes first validate
 * numeric fields and answer 400 without touching the store. They then take the store's lock and
 * run one write through ReferenceRows or set_remain. done turns the outcome into "ok" or a 400
 * that carries the error text.
 */
#include "ReferenceEndpoints.h"

#include "Http.h"
#include "ReferenceRows.h"
#include "Store.h"
#include "sql_util.h"

#include <QDateTime>

namespace {

// The workstation's default when it never downloaded remains.
const char* const kRemainsStart = "1900-06-22 08:43:31";

Answer done(bool ok, const QString& error)
{
    return ok ? Answer::text(QStringLiteral("ok")) : Answer::error(400, error);
}

// Fails on a missing, empty or non-numeric id. *id is written either way, and is 0 when the text
// does not parse.
bool read_id(const Call& call, qint64* id)
{
    bool ok = false;
    *id = call.field(QStringLiteral("id")).toLongLong(&ok);
    return ok;
}

} // namespace

void ReferenceEndpoints::add_to(Router& router)
{
    router.add(QStringLiteral("/front/php_local/need_download.php"), Access::Session, [this](const Call& call) {
        return Answer::text(sync_.tables_to_download(call.who->wpid, call.fields));
    });
    router.add(QStringLiteral("/front/php_local/getDataToLocal.php"), Access::Session, [this](const Call& call) {
        return Answer::text(
            sync_.table_rows(call.who->wpid, call.field(QStringLiteral("type")), call.field(QStringLiteral("syncDt"))));
    });
    router.add(QStringLiteral("/front/php_local/get_remains_report_data.php"), Access::Session, [this](const Call& call) {
        // The default covers an absent date field, and the isEmpty check below covers an empty
        // one. A missing or non-numeric warehouseid or rid becomes 0.
        const QString date = call.field(QStringLiteral("date"), QLatin1String(kRemainsStart));
        return Answer::text(sync_.remains_after(call.field(QStringLiteral("warehouseid")).toInt(),
                                                date.isEmpty() ? QLatin1String(kRemainsStart) : date,
                                                call.field(QStringLiteral("rid")).toLongLong()));
    });
    router.add(QStringLiteral("/front/php_local/delete_.php"), Access::Session, [this](const Call& call) {
        return Answer::text(
            sync_.ids_to_delete(call.field(QStringLiteral("table")), call.field(QStringLiteral("index_array"))));
    });
}

void DataAdminEndpoints::add_to(Router& router)
{
    // table, id: the row gets a new marker, as if it had been edited.
    router.add(QStringLiteral("/__admin/touch"), Access::Admin, [this](const Call& call) {
        qint64 id = 0;
        if (!read_id(call, &id))
            return Answer::error(400, QStringLiteral("id must be a number"));
        // The id is checked before the lock, so a malformed request returns without waiting on the
        // store.
        auto guard = store_.lock();
        QString error;
        return done(ReferenceRows(store_).touch(call.field(QStringLiteral("table")), id, &error), error);
    });
    router.add(QStringLiteral("/__admin/delete"), Access::Admin, [this](const Call& call) {
        qint64 id = 0;
        if (!read_id(call, &id))
            return Answer::error(400, QStringLiteral("id must be a number"));
        auto guard = store_.lock();
        QString error;
        return done(ReferenceRows(store_).remove(call.field(QStringLiteral("table")), id, &error), error);
    });
    // table, id, column, value; null=1 sets NULL.
    router.add(QStringLiteral("/__admin/set"), Access::Admin, [this](const Call& call) {
        qint64 id = 0;
        if (!read_id(call, &id))
            return Answer::error(400, QStringLiteral("id must be a number"));
        // Only null=1 gives a null QVariant, bound as SQL NULL. Any other null value writes the
        // value field as text, even when it is empty.
        const QVariant value = call.field(QStringLiteral("null")) == QLatin1String("1")
            ? QVariant()
            : QVariant(call.field(QStringLiteral("value")));
        auto guard = store_.lock();
        QString error;
        return done(ReferenceRows(store_).set_value(call.field(QStringLiteral("table")), id,
                                                    call.field(QStringLiteral("column")), value, &error),
                    error);
    });
    // table, then one field per column (id included).
    router.add(QStringLiteral("/__admin/insert"), Access::Admin, [this](const Call& call) {
        Row row;
        // Every field other than table becomes a column, in the order received.
        // ReferenceRows::insert rejects unknown names, and a fresh marker stamps the new row.
        for (const auto& [name, value] : call.fields)
            if (name != QLatin1String("table"))
                row.append({name, value});
        auto guard = store_.lock();
        QString error;
        return done(ReferenceRows(store_).insert(call.field(QStringLiteral("table")), row, store_.next_marker(), &error),
                    error);
    });
    // item_id, warehouseid, quantity: the stock remain of an item.
    router.add(QStringLiteral("/__admin/remains"), Access::Admin, [this](const Call& call) {
        // All three fields must parse. quantity accepts fractions such as 2.5, while item and
        // warehouse must be whole numbers.
        bool item_ok = false, warehouse_ok = false, quantity_ok = false;
        const int item = call.field(QStringLiteral("item_id")).toInt(&item_ok);
        const int warehouse = call.field(QStringLiteral("warehouseid")).toInt(&warehouse_ok);
        const double quantity = call.field(QStringLiteral("quantity")).toDouble(&quantity_ok);
        if (!item_ok || !warehouse_ok || !quantity_ok)
            return Answer::error(400, QStringLiteral("expected item_id, warehouseid and quantity as numbers"));
        auto guard = store_.lock();
        QString error;
        return done(set_remain(store_, item, warehouse, quantity, &error), error);
    });
}

// The && stops at the first failing statement and leaves that statement's text in error.
// changed_at is the current local time, to the second.
bool set_remain(Store& store, int item, int warehouse, double quantity, QString* error)
{
    // Re-inserting gives the change a new record id, so the remains download finds it.
    return sql::exec(store.db(), QStringLiteral("DELETE FROM bo_remains WHERE item_id = ? AND warehouseid = ?"),
                     {item, warehouse}, error)
        && sql::exec(store.db(),
                     QStringLiteral("INSERT INTO bo_remains (item_id, warehouseid, quantity, changed_at) VALUES (?, ?, ?, ?)"),
                     {item, warehouse, quantity,
                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                     error);
}
