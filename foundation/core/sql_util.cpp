#include "sql_util.h"

#include "Clock.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

namespace sql {

QString engine(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QMYSQL") ? QStringLiteral("mysql") : QStringLiteral("sqlite");
}

bool is_mysql_type(const QString& base_type)
{
    return base_type == QLatin1String("mysql") || base_type == QLatin1String("mariaDB");
}

bool exec(QSqlQuery& query, const QString& statement, const QVariantList& values, QString* error)
{
    bool ok = false;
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
    if (good && query.next())
        return query.value(0);
    return {};
}

bool is_identifier(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    return pattern.match(name).hasMatch();
}

QString quote_identifier(const QSqlDatabase& db, const QString& name)
{
    return engine(db) == QLatin1String("mysql") ? '`' + name + '`' : '"' + name + '"';
}

bool table_exists(const QSqlDatabase& db, const QString& table)
{
    if (engine(db) == QLatin1String("mysql"))
        return scalar(db,
                      QStringLiteral("SELECT table_name FROM INFORMATION_SCHEMA.TABLES WHERE table_name = ? "
                                     "AND table_schema = DATABASE()"),
                      {table})
            .isValid();
    return scalar(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?"), {table})
        .isValid();
}

QDateTime to_datetime(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString();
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
    const QString statement = engine(db) == QLatin1String("mysql")
        ? QStringLiteral("SELECT LAST_INSERT_ID() as last_id")
        : QStringLiteral("SELECT last_insert_rowid() as last_id");
    return scalar(db, statement).toLongLong();
}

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
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.data());
}

bool register_sqlite_functions(const QSqlDatabase& db, const Clock* clock)
{
    sqlite3* native = sqlite_handle(db);
    if (!native)
        return false;
    return sqlite3_create_function_v2(native, "NOW", 0, SQLITE_UTF8, const_cast<Clock*>(clock), now_function,
                                      nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

NativeStatement::NativeStatement(const QSqlDatabase& db, const QString& statement) : db_(sqlite_handle(db))
{
    if (!db_)
        return;
    const QByteArray text = statement.toUtf8();
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &statement_, nullptr) != SQLITE_OK) {
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        statement_ = nullptr;
    }
}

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
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        const int index = i + 1;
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
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_DONE || result == SQLITE_ROW)
        return true;
    error_ = QString::fromUtf8(sqlite3_errmsg(db_));
    if (error)
        *error = error_;
    return false;
}

QStringList active_statements(const QSqlDatabase& db)
{
    QStringList texts;
    sqlite3* native = sqlite_handle(db);
    if (!native)
        return texts;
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
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code : 0;
}

} // namespace sql
