/*
 * Prepared statements are cached per connection in a named QObject child of the driver and handed
 * out through KeptQuery. kept_of finds or creates that holder and empties it whenever the driver's
 * native handle changes. exec looks the statement text up there, prepares afresh when it is
 * missing or busy, binds by position, and tries once more after a failure that is not "busy".
 */
#include "kept_statements.h"

#include "sql_util.h"

#include <QHash>
#include <QObject>
#include <QSqlDriver>
#include <QSqlError>

#include <memory>

namespace sql {

namespace {

// The statements kept on one connection, a child of its driver.
class KeptStatements : public QObject
{
public:
    explicit KeptStatements(QSqlDriver* driver) : QObject(driver) { setObjectName(kName); }
    static constexpr const char* kName = "zerimo_kept_statements";

    // Bounds the statements one connection keeps (statements built with a
    // varying number of values would otherwise pile up).
    static constexpr int kMost = 256;

    const void* handle = nullptr;
    QHash<QString, std::shared_ptr<QSqlQuery>> queries;
};

const void* native_handle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    // The handle variant holds a pointer; the address it points to tells one open connection from
    // the next.
    return handle.isValid() && handle.data() ? *static_cast<const void* const*>(handle.constData()) : nullptr;
}

KeptStatements* kept_of(const QSqlDatabase& db)
{
    QSqlDriver* driver = db.driver();
    if (!driver)
        return nullptr;
    auto* kept = driver->findChild<KeptStatements*>(QLatin1String(KeptStatements::kName), Qt::FindDirectChildrenOnly);
    if (!kept)
        kept = new KeptStatements(driver);
    // Closed and opened again: the old statements died with the old handle.
    const void* handle = native_handle(db);
    if (handle != kept->handle) {
        kept->queries.clear();
        kept->handle = handle;
    }
    return kept;
}

} // namespace

bool KeptQuery::exec(const QString& statement, const QVariantList& values, QString* error)
{
    finish();
    if (!db_.isOpen()) {
        if (error)
            *error = QStringLiteral("нет подключения к базе");
        return false;
    }
    KeptStatements* kept = kept_of(db_);
    if (!kept)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::shared_ptr<QSqlQuery>& slot = kept->queries[statement];
        bool prepared = true;
        // In use by a reader still reading its rows: this use gets its own.
        const bool busy = slot && slot.use_count() > 1;
        if (!slot || busy) {
            // Past the bound the whole cache is dropped and exec starts over, finding no slot and
            // preparing afresh.
            if (kept->queries.size() > KeptStatements::kMost) {
                kept->queries.clear();
                return exec(statement, values, error);
            }
            auto fresh = std::make_shared<QSqlQuery>(db_);
            fresh->setForwardOnly(true);
            prepared = fresh->prepare(statement);
            // A busy slot keeps its reader's query; the fresh one serves this use only.
            if (!busy)
                slot = fresh;
            query_ = fresh;
        } else {
            query_ = slot;
        }
        const std::shared_ptr<QSqlQuery> query = query_;
        if (prepared) {
            for (int i = 0; i < values.size(); ++i)
                query->bindValue(i, values[i]);
            if (query->exec())
                return true;
        }
        // Only a cached statement is forgotten, so the second attempt prepares anew; a busy error
        // ends the loop at once.
        query_.reset();
        const QSqlError failure = query->lastError();
        if (error)
            *error = failure.text();
        if (!busy)
            kept->queries.remove(statement);
        if (is_busy_error(db_, failure))
            break;
    }
    return false;
}

void KeptQuery::finish()
{
    if (query_)
        query_->finish();
    query_ = nullptr;
}

bool exec_kept(const QSqlDatabase& db, const QString& statement, const QVariantList& values, QString* error)
{
    KeptQuery query(db);
    return query.exec(statement, values, error);
}

QVariant scalar_kept(const QSqlDatabase& db, const QString& statement, const QVariantList& values, bool* ok, QString* error)
{
    KeptQuery query(db);
    const bool good = query.exec(statement, values, error);
    if (ok)
        *ok = good;
    // Only the first column of the first row is read; an empty result gives an invalid QVariant
    // while ok stays true.
    return good && query.next() ? query.value(0) : QVariant();
}

} // namespace sql
