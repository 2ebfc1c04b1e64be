#pragma once

#include "FormFields.h"

#include <QString>
#include <QStringList>

#include <optional>

class Store;

// The reference-data side of synchronisation: which tables a workstation
// must download or check for deletions, the rows changed after its marker,
// stock remains, and the ids it holds that are gone here.
class ReferenceSync
{
public:
    explicit ReferenceSync(Store& store) : store_(store) {}

    // One field per table: {"dt_edit":marker,"hash_sum":sum of its ids}.
    // Answer: download list "t1;t2;" then "*" then deletion list "t1;t2;".
    QString tables_to_download(int wpid, const FormFields& tables);

    // Header (served columns and the marker column), then the rows changed
    // after `sync_dt`, oldest change first, each ending with its marker.
    // "empty" for a table that is not served.
    QString table_rows(int wpid, const QString& table, const QString& sync_dt);

    // Ids of `index_array` ("1,2,3") that the table no longer has, joined by ",".
    QString ids_to_delete(const QString& table, const QString& index_array);

    // Remains of a warehouse changed after (date, record id):
    // item;quantity;warehouse;parent;change date;record id;actual — or "empty".
    QString remains_after(int warehouse, const QString& date, qint64 record_id);

    // A workstation's marker in any of the date-time forms it may send, as a
    // marker of this store; nullopt for "0", empty or unreadable (= from the start).
    static std::optional<QString> marker_from_client(const QString& text);
    // A value as it travels in a row: NULL empty, ";" and line breaks escaped.
    static QString encode_value(const QVariant& value);

private:
    bool lacks_rows(const QString& table, const std::optional<QString>& since, const QString& client_hash, bool* excess);

    Store& store_;
};
