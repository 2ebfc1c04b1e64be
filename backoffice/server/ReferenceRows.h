#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class Store;

using Row = QList<QPair<QString, QVariant>>;

// Writes rows of the reference tables. Table and column names are checked
// against the store's own tables before they reach a statement; values are
// always bound. Every write gives the row a new change marker so that the
// workstations download it again. The caller holds the store's lock.
class ReferenceRows
{
public:
    explicit ReferenceRows(Store& store) : store_(store) {}

    bool insert(const QString& table, const Row& row, const QString& marker, QString* error);
    bool set_value(const QString& table, qint64 id, const QString& column, const QVariant& value, QString* error);
    bool touch(const QString& table, qint64 id, QString* error);
    bool remove(const QString& table, qint64 id, QString* error);

private:
    bool check_table(const QString& table, QString* error) const;
    bool row_exists(const QString& table, qint64 id);

    Store& store_;
};
