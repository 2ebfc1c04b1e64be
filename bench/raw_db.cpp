/*
 * Implements RawDb and RawStatement twice: once on the sqlite3 C interface and once on the MariaDB
 * client's prepared statements, each as a database and statement pair in the anonymous namespace.
 * A database prepares a statement. Callers bind values by position, call execute(), then step
 * next() and read text() until next() returns false. The SQLite statement resets its handle lazily
 * before any bind or run that follows a step. The MariaDB statement owns every buffer its bindings
 * point into. The factories at the end open new connections or wrap the handle an open QtSql
 * connection holds.
 */
#include "raw_db.h"

#include "sql_util.h"

#include <QStringList>

#include <mysql.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Every column of every row is fetched as text and the views are dropped, so a row costs what a
// reader of it would pay.
qint64 RawStatement::read_all()
{
    if (!execute())
        return -1;
    qint64 rows = 0;
    while (next()) {
        for (int c = 0; c < columns(); ++c)
            (void)text(c);
        ++rows;
    }
    return rows;
}

qint64 RawDb::number(const QByteArray& statement)
{
    const std::unique_ptr<RawStatement> q = prepare(statement);
    if (!q || !q->execute() || !q->next())
        return -1;
    // The view is copied into a QByteArray for toLongLong; text that is empty or not a number
    // gives 0, and "42" gives 42.
    const qint64 value = QByteArray(q->text(0).data(), qsizetype(q->text(0).size())).toLongLong();
    // The remaining rows are read to the end; on SQLite the last next() resets the statement, and
    // on MariaDB the result set is drained before the statement is destroyed.
    while (q->next()) {
    }
    return value;
}

namespace {

// ---------------------------------------------------------------------------
// SQLite

class SqliteStatement : public RawStatement
{
public:
    // Finalizes the statement handle it was given on destruction; db_ is used only to read the
    // change count after a run.
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    ~SqliteStatement() override { sqlite3_finalize(statement_); }

    // Positions are 0-based here and 1-based in sqlite3, hence index + 1; SQLITE_TRANSIENT makes
    // sqlite copy the bytes, so the caller's array may change after the call.
    void bind_text(int index, const QByteArray& value) override
    {
        rewind();
        sqlite3_bind_text(statement_, index + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    void bind_int(int index, qint64 value) override
    {
        rewind();
        sqlite3_bind_int64(statement_, index + 1, value);
    }
    void bind_double(int index, double value) override
    {
        rewind();
        sqlite3_bind_double(statement_, index + 1, value);
    }
    void bind_null(int index) override
    {
        rewind();
        sqlite3_bind_null(statement_, index + 1);
    }

    // The first step runs here; a query's first row (SQLITE_ROW) is handed out by the next next()
    // without stepping again, and SQLITE_DONE covers statements without rows. Any other code is a
    // failure, with its message on the connection.
    bool execute() override
    {
        rewind();
        step_ = sqlite3_step(statement_);
        stepped_ = true;
        first_ = true;
        // sqlite3_changes counts the connection's last INSERT, UPDATE or DELETE, so after a SELECT
        // it still holds an earlier statement's count.
        changes_ = sqlite3_changes(db_);
        return step_ == SQLITE_ROW || step_ == SQLITE_DONE;
    }
    // The first call after execute() only reports the row execute() reached; later calls step.
    // When rows run out or a step fails, the statement is reset at once and stepped_ cleared, so
    // the next bind needs no reset and further calls keep returning false.
    bool next() override
    {
        if (!first_ && step_ == SQLITE_ROW)
            step_ = sqlite3_step(statement_);
        first_ = false;
        if (step_ != SQLITE_ROW) {
            rewind();
            return false;
        }
        return true;
    }
    int columns() const override { return sqlite3_column_count(statement_); }
    // sqlite3_column_text converts first and the byte count is read after it, the order sqlite
    // requires; the view lasts only until the next step or reset, and NULL gives an empty view.
    std::string_view text(int column) override
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return data ? std::string_view(data, size_t(sqlite3_column_bytes(statement_, column))) : std::string_view();
    }
    bool null(int column) override { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    qint64 changes() const override { return changes_; }

private:
    // A statement that has run takes new values only after a reset.
    void rewind()
    {
        if (stepped_)
            sqlite3_reset(statement_);
        stepped_ = false;
    }

    sqlite3* db_;
    sqlite3_stmt* statement_;
    // stepped_: stepped since the last reset; step_: the last sqlite3_step code; first_: next()
    // should return the row execute() reached without stepping.
    bool stepped_ = false;
    int step_ = SQLITE_DONE;
    bool first_ = true;
    qint64 changes_ = 0;
};

class SqliteDb : public RawDb
{
public:
    // owned_ is false for a handle that belongs to a QtSql connection (sqlite_under), so the
    // destructor leaves it open.
    SqliteDb(sqlite3* db, bool owned) : db_(db), owned_(owned) {}
    ~SqliteDb() override
    {
        if (owned_)
            sqlite3_close_v2(db_);
    }

    // sqlite3_exec runs every statement in the text and discards any rows.
    bool exec(const char* statement) override { return sqlite3_exec(db_, statement, nullptr, nullptr, nullptr) == SQLITE_OK; }
    std::unique_ptr<RawStatement> prepare(const QByteArray& statement) override
    {
        sqlite3_stmt* prepared = nullptr;
        // Only the first statement of the text is prepared; on failure the reason stays in
        // sqlite3_errmsg for error().
        if (sqlite3_prepare_v2(db_, statement.constData(), int(statement.size()), &prepared, nullptr) != SQLITE_OK)
            return nullptr;
        return std::make_unique<SqliteStatement>(db_, prepared);
    }
    qint64 last_insert_id() override { return sqlite3_last_insert_rowid(db_); }
    QString error() const override { return QString::fromUtf8(sqlite3_errmsg(db_)); }
    bool mysql() const override { return false; }

private:
    sqlite3* db_;
    bool owned_;
};

// ---------------------------------------------------------------------------
// MariaDB

class MariaStatement : public RawStatement
{
public:
    // One slot per parameter marker in each parameter vector, all starting as NULL, so a run
    // without binds sends NULLs. These vectors are resized only here, which keeps the pointers the
    // binds hold into them valid.
    explicit MariaStatement(MYSQL_STMT* statement) : statement_(statement)
    {
        const int count = int(mysql_stmt_param_count(statement_));
        params_.resize(size_t(count));
        texts_.resize(size_t(count));
        numbers_.resize(size_t(count));
        lengths_.resize(size_t(count));
        for (MYSQL_BIND& b : params_)
            b.buffer_type = MYSQL_TYPE_NULL;
    }
    ~MariaStatement() override
    {
        if (result_)
            mysql_stmt_free_result(statement_);
        mysql_stmt_close(statement_);
    }

    // The bytes are kept in texts_ and the bind points at them and at their length, so the
    // caller's array may change afterwards; index must be below the marker count.
    void bind_text(int index, const QByteArray& value) override
    {
        texts_[size_t(index)] = value;
        lengths_[size_t(index)] = (unsigned long)value.size();
        MYSQL_BIND& b = fresh(index, MYSQL_TYPE_STRING);
        b.buffer = const_cast<char*>(texts_[size_t(index)].constData());
        b.buffer_length = lengths_[size_t(index)];
        b.length = &lengths_[size_t(index)];
    }
    void bind_int(int index, qint64 value) override
    {
        // A numbers_ slot is 8 bytes of storage for either type; the bind's buffer_type tells the
        // client how to read the copied bits.
        std::memcpy(&numbers_[size_t(index)], &value, sizeof value);
        fresh(index, MYSQL_TYPE_LONGLONG).buffer = &numbers_[size_t(index)];
    }
    void bind_double(int index, double value) override
    {
        std::memcpy(&numbers_[size_t(index)], &value, sizeof value);
        fresh(index, MYSQL_TYPE_DOUBLE).buffer = &numbers_[size_t(index)];
    }
    void bind_null(int index) override { fresh(index, MYSQL_TYPE_NULL); }

    bool execute() override
    {
        if (result_) {
            mysql_stmt_free_result(statement_);
            result_ = false;
        }
        // The binds are handed to the client on each run, because any bind_* since the last run
        // rebuilt its MYSQL_BIND with fresh().
        if ((!params_.empty() && mysql_stmt_bind_param(statement_, params_.data())) || mysql_stmt_execute(statement_))
            return false;
        changes_ = qint64(mysql_stmt_affected_rows(statement_));
        MYSQL_RES* meta = mysql_stmt_result_metadata(statement_);
        // No result metadata means a statement without a result set: columns() is 0 and next()
        // returns false at once.
        if (!meta) {
            columns_ = 0;
            return true;
        }
        columns_ = int(mysql_num_fields(meta));
        mysql_free_result(meta);
        // Each column is read as text into a buffer of its own.
        buffers_.assign(size_t(columns_), std::vector<char>(kColumnBytes));
        out_lengths_.assign(size_t(columns_), 0);
        out_nulls_.assign(size_t(columns_), 0);
        results_.assign(size_t(columns_), MYSQL_BIND{});
        for (int c = 0; c < columns_; ++c) {
            MYSQL_BIND& b = results_[size_t(c)];
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = buffers_[size_t(c)].data();
            // A longer value is cut: the fetch reports MYSQL_DATA_TRUNCATED, out_lengths_ keeps
            // the full length, and text() returns the first 1024 bytes.
            b.buffer_length = kColumnBytes;
            b.length = &out_lengths_[size_t(c)];
            b.is_null = &out_nulls_[size_t(c)];
        }
        result_ = true;
        return mysql_stmt_bind_result(statement_, results_.data()) == 0;
    }
    bool next() override
    {
        if (!result_)
            return false;
        // A truncated row still counts as a row; MYSQL_NO_DATA after the last row and 1 on error
        // both end the loop.
        const int status = mysql_stmt_fetch(statement_);
        return status == 0 || status == MYSQL_DATA_TRUNCATED;
    }
    int columns() const override { return columns_; }
    std::string_view text(int column) override
    {
        const size_t c = size_t(column);
        return std::string_view(buffers_[c].data(), std::min<size_t>(out_lengths_[c], kColumnBytes));
    }
    bool null(int column) override { return out_nulls_[size_t(column)] != 0; }
    qint64 changes() const override { return changes_; }

private:
    static constexpr unsigned long kColumnBytes = 1024;

    // The whole bind is cleared before its type is set, so no buffer, length or is_null from an
    // earlier bind of another type remains; a NULL bind keeps only its type.
    MYSQL_BIND& fresh(int index, enum_field_types type)
    {
        MYSQL_BIND& b = params_[size_t(index)];
        b = MYSQL_BIND{};
        b.buffer_type = type;
        return b;
    }

    MYSQL_STMT* statement_;
    std::vector<MYSQL_BIND> params_;
    std::vector<QByteArray> texts_;
    std::vector<qint64> numbers_;
    std::vector<unsigned long> lengths_;
    std::vector<MYSQL_BIND> results_;
    std::vector<std::vector<char>> buffers_;
    std::vector<unsigned long> out_lengths_;
    std::vector<my_bool> out_nulls_;
    int columns_ = 0;
    bool result_ = false;
    qint64 changes_ = 0;
};

class MariaDb : public RawDb
{
public:
    explicit MariaDb(MYSQL* db) : db_(db) {}
    ~MariaDb() override { mysql_close(db_); }

    // A statement that yields rows must have them read before the connection runs another, so they
    // are stored and freed here; statements without rows give no result.
    bool exec(const char* statement) override
    {
        if (mysql_query(db_, statement))
            return false;
        if (MYSQL_RES* result = mysql_store_result(db_))
            mysql_free_result(result);
        return true;
    }
    std::unique_ptr<RawStatement> prepare(const QByteArray& statement) override
    {
        MYSQL_STMT* prepared = mysql_stmt_init(db_);
        if (!prepared)
            return nullptr;
        // The failure is on the statement handle, which is closed here, so its message is copied
        // into error_ first.
        if (mysql_stmt_prepare(prepared, statement.constData(), (unsigned long)statement.size())) {
            error_ = QString::fromUtf8(mysql_stmt_error(prepared));
            mysql_stmt_close(prepared);
            return nullptr;
        }
        return std::make_unique<MariaStatement>(prepared);
    }
    qint64 last_insert_id() override { return qint64(mysql_insert_id(db_)); }
    QString error() const override
    {
        const char* own = mysql_error(db_);
        // The connection's current error wins; otherwise the last prepare failure is returned, and
        // error_ is never cleared.
        return own && *own ? QString::fromUtf8(own) : error_;
    }
    bool mysql() const override { return true; }

private:
    MYSQL* db_;
    QString error_;
};

} // namespace

std::unique_ptr<RawDb> RawDb::sqlite_file(const QString& file)
{
    sqlite3* db = nullptr;
    // Opened read-write without SQLITE_OPEN_CREATE, so a missing file fails instead of making an
    // empty database; sqlite may return a handle even on failure, hence the close.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    // A statement blocked by another connection's lock retries for up to 10 s before it fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    return std::make_unique<SqliteDb>(db, true);
}

std::unique_ptr<RawDb> RawDb::sqlite_under(const QSqlDatabase& db)
{
    sqlite3* native = sql::sqlite_handle(db);
    // The handle stays owned by the QtSql connection, which must outlive the returned object.
    return native ? std::make_unique<SqliteDb>(native, false) : nullptr;
}

std::unique_ptr<RawDb> RawDb::mariadb(const QString& socket, const QString& user, const QString& password,
                                      const QString& database)
{
    MYSQL* db = mysql_init(nullptr);
    if (!db)
        return nullptr;
    // Host localhost with port 0 makes the client connect through the given Unix socket; when
    // utf8mb4 cannot be set, the connection is closed and nothing is returned.
    if (!mysql_real_connect(db, "localhost", user.toUtf8().constData(), password.toUtf8().constData(),
                            database.toUtf8().constData(), 0, socket.toUtf8().constData(), 0)
        || mysql_set_character_set(db, "utf8mb4")) {
        mysql_close(db);
        return nullptr;
    }
    return std::make_unique<MariaDb>(db);
}

std::unique_ptr<RawDb> RawDb::same_as(const QSqlDatabase& db)
{
    // The engine is chosen by driver name; any driver other than QSQLITE is treated as MariaDB.
    if (db.driverName() == QLatin1String("QSQLITE")) {
        std::unique_ptr<RawDb> raw = sqlite_file(db.databaseName());
        // Commits wait for the disk as long as on the connection compared with.
        const QByteArray synchronous = sql::scalar(db, QStringLiteral("PRAGMA synchronous")).toString().toLatin1();
        if (raw && !synchronous.isEmpty())
            raw->exec(("PRAGMA synchronous=" + synchronous).constData());
        return raw;
    }
    QString socket;
    // The socket comes from a UNIX_SOCKET= entry among the ';'-separated options; mid(12) drops
    // that 12-character prefix, so "UNIX_SOCKET=/tmp/db.sock" gives "/tmp/db.sock", and with
    // several entries the last wins.
    for (const QString& option : db.connectOptions().split(QLatin1Char(';')))
        if (option.trimmed().startsWith(QLatin1String("UNIX_SOCKET=")))
            socket = option.trimmed().mid(12);
    return mariadb(socket, db.userName(), db.password(), db.databaseName());
}
