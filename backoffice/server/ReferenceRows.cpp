/*
 * Writes single rows of reference tables for the admin routes. Each public method first passes the
 * table through check_table, and insert and set_value also check columns with has_column, before
 * any name is spliced into SQL text. Values go in as bound parameters. set_value and touch stamp
 * the row with a new marker, insert uses the caller's marker, and remove deletes the row outright.
 */
#include "ReferenceRows.h"

#include "Store.h"
#include "sql_util.h"

#include <QStringList>

bool ReferenceRows::check_table(const QString& table, QString* error) const
{
    if (store_.is_reference_table(table))
        return true;
    *error = QStringLiteral("unknown table ") + table;
    return false;
}

bool ReferenceRows::insert(const QString& table, const Row& row, const QString& marker, QString* error)
{
    if (!check_table(table, error))
        return false;
    QStringList columns, places;
    QVariantList values;
    // Columns keep the row's order, and the first unknown one aborts before any SQL runs. An empty
    // row inserts only the two marker columns.
    for (const auto& [column, value] : row) {
        if (!store_.has_column(table, column)) {
            *error = QStringLiteral("%1 has no column %2").arg(table, column);
            return false;
        }
        columns << column;
        places << QStringLiteral("?");
        values << value;
    }
    columns << QStringLiteral("bo_marker") << QStringLiteral("bo_created");
    places << QStringLiteral("?") << QStringLiteral("?");
    values << marker << marker;
    return sql::exec(store_.db(),
                     QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(QLatin1Char(',')),
                                                                          places.join(QLatin1Char(','))),
                     values, error);
}

// Callers run check_table first, since table goes into the SQL text. A found row yields 1, and
// absence is read as an invalid result.
bool ReferenceRows::row_exists(const QString& table, qint64 id)
{
    return sql::scalar(store_.db(), QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(table), {id}).isValid();
}

bool ReferenceRows::set_value(const QString& table, qint64 id, const QString& column, const QVariant& value,
                              QString* error)
{
    if (!check_table(table, error))
        return false;
    // id is refused so a row cannot be renumbered. The same statement also gives the row a new
    // bo_marker.
    if (!store_.has_column(table, column) || column == QLatin1String("id")) {
        *error = QStringLiteral("%1 has no writable column %2").arg(table, column);
        return false;
    }
    if (!row_exists(table, id)) {
        *error = QStringLiteral("%1 has no row %2").arg(table).arg(id);
        return false;
    }
    return sql::exec(store_.db(), QStringLiteral("UPDATE %1 SET %2 = ?, bo_marker = ? WHERE id = ?").arg(table, column),
                     {value, store_.next_marker(), id}, error);
}

bool ReferenceRows::touch(const QString& table, qint64 id, QString* error)
{
    if (!check_table(table, error))
        return false;
    if (!row_exists(table, id)) {
        *error = QStringLiteral("%1 has no row %2").arg(table).arg(id);
        return false;
    }
    // Only bo_marker changes; bo_created keeps its value from insertion.
    return sql::exec(store_.db(), QStringLiteral("UPDATE %1 SET bo_marker = ? WHERE id = ?").arg(table),
                     {store_.next_marker(), id}, error);
}

bool ReferenceRows::remove(const QString& table, qint64 id, QString* error)
{
    if (!check_table(table, error))
        return false;
    if (!row_exists(table, id)) {
        *error = QStringLiteral("%1 has no row %2").arg(table).arg(id);
        return false;
    }
    return sql::exec(store_.db(), QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table), {id}, error);
}
