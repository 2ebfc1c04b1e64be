#pragma once

#include "ScriptValue.h"

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>

namespace script {

// A JSON value as a script sees it: Value, Values['n'], GetValue('n'),
// Count, Items[i]. Its class name tells its kind (TJSONObject, TJSONArray,
// TJSONString, TJSONNumber, TJSONBool, TJSONNull), which JSONToArr and
// JSONToObj check.
Value json_value(const QJsonValue& value);

// The rows a read gave.
struct QueryRows
{
    QStringList columns; // lower case
    QList<QVariantList> rows;
};

// The only door of scripts to the database: one reading statement at a time.
// A refused statement throws LimitError; a statement the engine rejects
// throws RuntimeError.
class ReadOnlyDatabase
{
public:
    virtual ~ReadOnlyDatabase() = default;
    virtual QueryRows select(const QString& statement, const QList<QPair<QString, QVariant>>& params, qint64 time_left_ms) = 0;
};

// `conn`, the database connection of scripts.
Value connection_value(ReadOnlyDatabase* db);
// The query class TFDQuery: q := TFDQuery.Create(nil); q.Connection := conn; ...
Value query_class_value();

} // namespace script
