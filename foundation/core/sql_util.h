#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>

class Clock;
struct sqlite3;
struct sqlite3_stmt;

// Small helpers every data module uses: bound execution with the error text,
// the engine name, identifier checks and the SQL functions SQLite lacks.
namespace sql {

// "sqlite" or "mysql" ("mariaDB" counts as "mysql").
QString engine(const QSqlDatabase& db);
bool is_mysql_type(const QString& base_type);

// Prepares `statement`, binds `values` in order and executes it. On failure
// `error` receives the engine's message and the result is false.
bool exec(QSqlQuery& query, const QString& statement, const QVariantList& values = {}, QString* error = nullptr);
bool exec(const QSqlDatabase& db, const QString& statement, const QVariantList& values = {}, QString* error = nullptr);

// The first column of the first row; an invalid QVariant when there is no row.
QVariant scalar(const QSqlDatabase& db, const QString& statement, const QVariantList& values = {},
                bool* ok = nullptr, QString* error = nullptr);

// A plain SQL identifier: a letter or "_" followed by letters, digits, "_".
bool is_identifier(const QString& name);
// The identifier quoted for the connection's engine (call only on is_identifier names).
QString quote_identifier(const QSqlDatabase& db, const QString& name);

bool table_exists(const QSqlDatabase& db, const QString& table);

// A date-time read back: a DATETIME on MySQL, "yyyy-MM-dd HH:mm:ss" text on
// SQLite, or a date-time text of the workstation or the back office.
QDateTime to_datetime(const QVariant& value);

// The id of the row just inserted on this connection.
qint64 last_insert_id(const QSqlDatabase& db);

// The native handle of an open SQLite connection; null for other engines.
sqlite3* sqlite_handle(const QSqlDatabase& db);

// A statement prepared once on an SQLite connection and executed with
// values bound by position through SQLite's own interface: for long
// multi-row inserts, where binding through the generic layer costs more than
// the insert. Use on SQLite connections only (ok() is false elsewhere).
class NativeStatement
{
public:
    NativeStatement(const QSqlDatabase& db, const QString& statement);
    ~NativeStatement();
    NativeStatement(const NativeStatement&) = delete;
    NativeStatement& operator=(const NativeStatement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    bool exec(const QVariantList& values, QString* error = nullptr);
    QString error() const { return error_; }
    // The rowid of the row the last successful insert on this connection made.
    qint64 last_insert_id() const;

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    QString error_;
};

// A SELECT read row by row, its values bound by position. On SQLite the rows
// come through SQLite's own interface: a screen redrawn often (the hall map)
// spends more in the generic layer's statement preparation and per-value
// conversions than in the reads. Other engines go through QSqlQuery. Each
// getter answers what QSqlQuery::value(column) converted the same way would.
// The statement is finished when its rows run out, on finish() and on
// destruction: a reader never keeps a read snapshot open between uses, so
// other connections' writes and this connection's next write are not held.
// A reader lives no longer than the operation that reads: it must not
// outlive its connection.
class RowReader
{
public:
    explicit RowReader(const QSqlDatabase& db);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Prepares and starts `statement`; on failure `error` receives the
    // engine's message and the result is false.
    bool exec(const QString& statement, const QVariantList& values = {}, QString* error = nullptr);
    // The next row; false once the rows ran out (the statement is then finished).
    bool next();
    bool is_null(int column) const;
    int integer(int column) const;
    QString text(int column) const;
    QVariant value(int column) const;
    void finish();

private:
    QSqlDatabase db_;
    sqlite3_stmt* statement_ = nullptr;
    bool row_pending_ = false;
    std::unique_ptr<QSqlQuery> query_;
};

// The statements of an SQLite connection that have started and not yet
// finished (their text). Such a statement keeps a read snapshot open, and a
// write on the same connection then fails with "database is locked" however
// long it waits; empty on other engines.
QStringList active_statements(const QSqlDatabase& db);

// Whether an error is the engine's "busy, try again" (SQLite busy or locked,
// MySQL lock wait time-out or deadlock).
bool is_busy_error(const QSqlDatabase& db, const QSqlError& error);

// Registers NOW() (the clock's local time as "yyyy-MM-dd HH:mm:ss") on an open
// SQLite connection. The clock must outlive the connection.
bool register_sqlite_functions(const QSqlDatabase& db, const Clock* clock);

// The engine's native error number of the last error (SQLite primary result
// code, MySQL error number); 0 when none.
int native_error(const QSqlError& error);

} // namespace sql
