#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <string_view>

// The baseline side of a benchmark talks to the database through the
// engine's own C interface (sqlite3_* or the MariaDB client's prepared
// statements), never through QtSql, so a ratio shows what our layers cost.

// One prepared statement. Values are bound by position from 0 and kept
// until the next bind of the same position.
class RawStatement
{
public:
    virtual ~RawStatement() = default;
    virtual void bind_text(int index, const QByteArray& value) = 0;
    virtual void bind_int(int index, qint64 value) = 0;
    virtual void bind_double(int index, double value) = 0;
    virtual void bind_null(int index) = 0;
    // Runs the statement; false on failure (see RawDb::error()).
    virtual bool execute() = 0;
    // After execute() of a query: the next row, false after the last one.
    virtual bool next() = 0;
    virtual int columns() const = 0;
    // A column of the current row as text; null() tells NULL from empty.
    virtual std::string_view text(int column) = 0;
    virtual bool null(int column) = 0;
    // The rows the last execute() changed.
    virtual qint64 changes() const = 0;

    // Runs a query and reads every column of every row; the rows read, -1 on failure.
    qint64 read_all();
};

class RawDb
{
public:
    virtual ~RawDb() = default;

    // An SQLite database file of its own connection.
    static std::unique_ptr<RawDb> sqlite_file(const QString& file);
    // The native handle under an open QtSql SQLite connection (an in-memory database has no other way in).
    static std::unique_ptr<RawDb> sqlite_under(const QSqlDatabase& db);
    // A database of the MariaDB server at a Unix socket.
    static std::unique_ptr<RawDb> mariadb(const QString& socket, const QString& user, const QString& password,
                                          const QString& database);
    // A new connection to the database `db` is connected to, of the same engine
    // (on SQLite with the same synchronous setting).
    static std::unique_ptr<RawDb> same_as(const QSqlDatabase& db);

    virtual bool exec(const char* statement) = 0;
    virtual std::unique_ptr<RawStatement> prepare(const QByteArray& statement) = 0;
    virtual qint64 last_insert_id() = 0;
    virtual QString error() const = 0;
    virtual bool mysql() const = 0;

    bool begin() { return exec(mysql() ? "START TRANSACTION" : "BEGIN"); }
    bool commit() { return exec("COMMIT"); }
    // The first column of the first row of a query, as a number; -1 on failure.
    qint64 number(const QByteArray& statement);
};
