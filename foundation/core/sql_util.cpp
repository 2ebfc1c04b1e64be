/*
 * Wraps QtSql for the two engines the program runs on, SQLite and MySQL. exec and scalar run bound
 * statements and hand back the driver's error text, while engine() picks the dialect for quoting,
 * table lookup and last-insert ids. On SQLite, sqlite_handle takes the native connection out of
 * the driver so that NativeStatement, RowReader and active_statements can call SQLite directly.
 * register_sqlite_functions adds NOW(), backed by a Clock. RowReader holds at most one live
 * statement at a time, either a native one or a forward-only QSqlQuery. to_datetime reads back
 * dates in the several text forms the database holds.
 */
#include "sql_util.h"

#include "Clock.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

namespace sql {

QString engine(const QSqlDatabase& db)
{
    // Any driver other than QMYSQL counts as SQLite.
    return db.driverName() == QLatin1String("QMYSQL") ? QStringLiteral("mysql") : QStringLiteral("sqlite");
}

bool is_mysql_type(const QString& base_type)
{
    return base_type == QLatin1String("mysql") || base_type == QLatin1String("mariaDB");
}

bool exec(QSqlQuery& query, const QString& statement, const QVariantList& values, QString* error)
{
    bool ok = false;
    // With no values the statement runs without prepare. If prepare fails, ok stays false and the
    // driver's error text is still reported.
    if (values.isEmpty()) {
        ok = query.exec(statement);
    } else if (query.prepare(statement)) {
        for (const QVariant& v : values)
            query.addBindValue(v);
        ok = query.exec();
    }
    if (!ok && error)
        *error = query.lastError().text();
    return ok;
}

bool exec(const QSqlDatabase& db, const QString& statement, const QVariantList& values, QString* error)
{
    QSqlQuery query(db);
    return exec(query, statement, values, error);
}

QVariant scalar(const QSqlDatabase& db, const QString& statement, const QVariantList& values, bool* ok,
                QString* error)
{
    QSqlQuery query(db);
    const bool good = exec(query, statement, values, error);
    if (ok)
        *ok = good;
    // An invalid QVariant comes back both for a failed statement and for an empty result; ok tells
    // the two apart.
    if (good && query.next())
        return query.value(0);
    return {};
}

bool is_identifier(const QString& name)
{
    // Allows 1 to 64 characters: a leading letter or underscore plus up to 63 more. The static
    // pattern is compiled once.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    return pattern.match(name).hasMatch();
}

QString quote_identifier(const QSqlDatabase& db, const QString& name)
{
    // Nothing inside name is escaped; the is_identifier check is what keeps quote characters out.
    return engine(db) == QLatin1String("mysql") ? '`' + name + '`' : '"' + name + '"';
}

bool table_exists(const QSqlDatabase& db, const QString& table)
{
    // On MySQL the lookup is limited to the connection's current schema. Both branches answer true
    // exactly when a first row exists, since scalar returns a valid variant only then.
    if (engine(db) == QLatin1String("mysql"))
        return scalar(db,
                      QStringLiteral("SELECT table_name FROM INFORMATION_SCHEMA.TABLES WHERE table_name = ? "
                                     "AND table_schema = DATABASE()"),
                      {table})
            .isValid();
    return scalar(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?"), {table})
        .isValid();
}

namespace {

// "yyyy-MM-dd HH:mm:ss" exactly, as local time; invalid for any other text
// (and for a time the local clock skips), which the format parser then reads.
QDateTime plain_datetime(QStringView text)
{
    // Checks the fixed separator positions first: '-' at 4 and 7, a space at 10, ':' at 13 and 16.
    // Any other length or layout goes to the format parser.
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':'
        || text[16] != u':')
        return {};
    bool digits = true;
    const auto number = [&](int from, int length) {
        int n = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            // A non-digit sets digits to false, but the loop still accumulates; the check below
            // discards that number.
            digits = digits && c >= u'0' && c <= u'9';
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!digits || !date.isValid() || !time.isValid())
        return {};
    QDateTime result(date, time);
    // QDateTime moves a local time that falls in a clock skip, so comparing against the parts
    // rejects it.
    if (result.date() != date || result.time() != time)
        return {};
    return result;
}

} // namespace

QDateTime to_datetime(const QVariant& value)
{
    if (value.isNull())
        return {};
    // A MySQL DATETIME already arrives as a QDateTime.
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString();
    // SQLite's own text, read for every running session on each map redraw:
    // taken apart by hand, as the format parser costs far more.
    const QDateTime plain = plain_datetime(text);
    if (plain.isValid())
        return plain;
    // Tries the formats in order: dashed year-first, dotted year-first, the day-first forms, then
    // ISO. The first valid parse wins, and an invalid QDateTime comes back when none fits.
    QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, QStringLiteral("yyyy.MM.dd HH:mm:ss"));
    // The workstation's own text and the back office's date (dd.MM.yyyy).
    for (const char* format : {"dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy H:mm:ss", "dd.MM.yyyy"})
        if (!parsed.isValid())
            parsed = QDateTime::fromString(text, QLatin1String(format));
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    return parsed;
}

qint64 last_insert_id(const QSqlDatabase& db)
{
    // Both functions answer per connection, so the id must come from the same QSqlDatabase that
    // inserted. A missing row gives an invalid variant, which reads as 0.
    const QString statement = engine(db) == QLatin1String("mysql")
        ? QStringLiteral("SELECT LAST_INSERT_ID() as last_id")
        : QStringLiteral("SELECT last_insert_rowid() as last_id");
    return scalar(db, statement).toLongLong();
}

// The SQL callback behind NOW(). Its user data is the Clock given at registration; with none it
// falls back to the system time. SQLITE_TRANSIENT makes SQLite copy the text before the QByteArray
// is freed.
static void now_function(sqlite3_context* context, int, sqlite3_value**)
{
    const auto* clock = static_cast<const Clock*>(sqlite3_user_data(context));
    const QDateTime now = clock ? clock->now() : QDateTime::currentDateTime();
    const QByteArray text = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

sqlite3* sqlite_handle(const QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Checking the type name keeps a handle from another driver from being read as a sqlite3
    // pointer.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.data());
}

bool register_sqlite_functions(const QSqlDatabase& db, const Clock* clock)
{
    sqlite3* native = sqlite_handle(db);
    if (!native)
        return false;
    // Registers zero arguments and UTF-8 text. The Clock is stored as user data without ownership,
    // hence the lifetime rule.
    return sqlite3_create_function_v2(native, "NOW", 0, SQLITE_UTF8, const_cast<Clock*>(clock), now_function,
                                      nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

NativeStatement::NativeStatement(const QSqlDatabase& db, const QString& statement) : db_(sqlite_handle(db))
{
    if (!db_)
        return;
    const QByteArray text = statement.toUtf8();
    // After a failed prepare the message stays in error_ and the statement is null. ok() is then
    // false, and exec returns false without filling its error argument.
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &statement_, nullptr) != SQLITE_OK) {
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        statement_ = nullptr;
    }
}

// sqlite3_last_insert_rowid is kept per connection, not per statement, so an insert through any
// statement on the same connection changes it.
qint64 NativeStatement::last_insert_id() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

NativeStatement::~NativeStatement()
{
    if (statement_)
        sqlite3_finalize(statement_);
}

bool NativeStatement::exec(const QVariantList& values, QString* error)
{
    if (!statement_)
        return false;
    // Reset and clear_bindings let one prepared statement run again with fresh values. Parameters
    // beyond values.size() are left NULL.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        const int index = i + 1;
        // Bool, UInt and ULongLong fall to the text branch here, unlike in bind_values.
        if (v.isNull()) {
            sqlite3_bind_null(statement_, index);
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            sqlite3_bind_int64(statement_, index, v.toLongLong());
        } else if (v.typeId() == QMetaType::Double) {
            sqlite3_bind_double(statement_, index, v.toDouble());
        } else {
            const QByteArray text = v.toString().toUtf8();
            sqlite3_bind_text(statement_, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    }
    // Takes a single step, and SQLITE_ROW also counts as success. The statement stays started
    // until the next reset or destruction.
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_DONE || result == SQLITE_ROW)
        return true;
    error_ = QString::fromUtf8(sqlite3_errmsg(db_));
    if (error)
        *error = error_;
    return false;
}

// Binds `values` by position to a fresh statement as QSqlQuery binds them on
// SQLite (a null string is NULL, a bool a number); the first failing result
// code, SQLITE_OK when all were bound.
static int bind_values(sqlite3_stmt* statement, const QVariantList& values)
{
    int first_failure = SQLITE_OK;
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        const int index = i + 1;
        // A QString variant holding a null string binds NULL, while an empty non-null string binds
        // empty text.
        const bool null = v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull());
        int result = SQLITE_OK;
        switch (null ? QMetaType::UnknownType : v.typeId()) {
        case QMetaType::UnknownType:
            result = sqlite3_bind_null(statement, index);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            result = sqlite3_bind_int64(statement, index, v.toLongLong());
            break;
        case QMetaType::Double:
            result = sqlite3_bind_double(statement, index, v.toDouble());
            break;
        default: {
            const QByteArray text = v.toString().toUtf8();
            result = sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        }
        // Binding continues after a failure, and only the first failing code is kept.
        if (first_failure == SQLITE_OK)
            first_failure = result;
    }
    return first_failure;
}

RowReader::RowReader(const QSqlDatabase& db) : db_(db) {}

RowReader::~RowReader() { finish(); }

bool RowReader::exec(const QString& statement, const QVariantList& values, QString* error)
{
    // The previous statement is finished first, so one reader runs at most one statement at a
    // time.
    finish();
    sqlite3* native = sqlite_handle(db_);
    if (!native) {
        // The QSqlQuery is made once per reader and reused by later exec calls on a non-SQLite
        // connection.
        if (!query_) {
            query_ = std::make_unique<QSqlQuery>(db_);
            query_->setForwardOnly(true);
        }
        return sql::exec(*query_, statement, values, error);
    }
    const QByteArray text = statement.toUtf8();
    int result = sqlite3_prepare_v2(native, text.constData(), int(text.size()), &statement_, nullptr);
    // SQLite would leave unbound parameters NULL. Here a count mismatch is rejected with its own
    // message before anything runs.
    if (result == SQLITE_OK && values.size() != sqlite3_bind_parameter_count(statement_)) {
        if (error)
            *error = QStringLiteral("Parameter count mismatch");
        finish();
        return false;
    }
    if (result == SQLITE_OK)
        result = bind_values(statement_, values);
    if (result == SQLITE_OK) {
        result = sqlite3_step(statement_);
        // The first row is stepped here so that errors surface from exec, and row_pending_ tells
        // next() that this row is already loaded. With no rows the statement is finished at once;
        // since no QSqlQuery is made on SQLite, next() then answers false.
        row_pending_ = result == SQLITE_ROW;
        if (result == SQLITE_DONE)
            finish(); // no rows: nothing to keep
        if (result == SQLITE_ROW || result == SQLITE_DONE)
            return true;
    }
    if (error)
        *error = QString::fromUtf8(sqlite3_errmsg(native));
    finish();
    return false;
}

bool RowReader::next()
{
    // Without a native statement the reader either runs on QSqlQuery or has finished.
    if (!statement_)
        return query_ && query_->next();
    if (row_pending_) {
        row_pending_ = false;
        return true;
    }
    // A step error also ends the rows, and like the end of rows it finishes the statement without
    // reporting anything.
    if (sqlite3_step(statement_) == SQLITE_ROW)
        return true;
    finish();
    return false;
}

bool RowReader::is_null(int column) const
{
    if (!statement_)
        return value(column).isNull();
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int RowReader::integer(int column) const
{
    // Integer and NULL columns are read natively, NULL as 0. Float and text columns go through
    // value() and convert as QVariant::toInt does.
    if (statement_) {
        switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER:
            return int(sqlite3_column_int64(statement_, column));
        case SQLITE_NULL:
            return 0;
        default:
            break;
        }
    }
    return value(column).toInt();
}

QString RowReader::text(int column) const
{
    if (statement_) {
        // TEXT and NULL columns are read natively; other types are converted through value().
        switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_TEXT:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
                                     sqlite3_column_bytes(statement_, column));
        case SQLITE_NULL:
            return QString();
        default:
            break;
        }
    }
    return value(column).toString();
}

QVariant RowReader::value(int column) const
{
    if (!statement_)
        return query_ ? query_->value(column) : QVariant();
    // As the SQLite driver of QtSql reads a value.
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement_, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement_, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement_, column)),
                          sqlite3_column_bytes(statement_, column));
    case SQLITE_NULL:
        // NULL comes back as a null QString-typed variant, so isNull() is true while typeId() is
        // QString.
        return QVariant(QMetaType::fromType<QString>());
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
                                 sqlite3_column_bytes(statement_, column));
    }
}

void RowReader::finish()
{
    if (statement_)
        sqlite3_finalize(statement_);
    // Calling again does nothing more. query_ is finished but kept for reuse by the next exec.
    statement_ = nullptr;
    row_pending_ = false;
    if (query_)
        query_->finish();
}

QStringList active_statements(const QSqlDatabase& db)
{
    QStringList texts;
    sqlite3* native = sqlite_handle(db);
    if (!native)
        return texts;
    // Walks every prepared statement on the connection, whoever holds it, and keeps only those
    // stepped but not yet reset or done.
    for (sqlite3_stmt* s = sqlite3_next_stmt(native, nullptr); s; s = sqlite3_next_stmt(native, s))
        if (sqlite3_stmt_busy(s))
            texts << QString::fromUtf8(sqlite3_sql(s));
    return texts;
}

bool is_busy_error(const QSqlDatabase& db, const QSqlError& error)
{
    const int code = native_error(error);
    if (engine(db) == QLatin1String("mysql"))
        return code == 1205 || code == 1213; // lock wait time-out, deadlock
    // The extended codes (busy snapshot, 517) keep the primary one in their low byte.
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

int native_error(const QSqlError& error)
{
    bool ok = false;
    // nativeErrorCode is text. A missing or non-numeric code yields 0.
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code : 0;
}

} // namespace sql
