#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

// Statements run many times a second (a setting written on every payment,
// a journal line, a menu page) are prepared once per connection and kept:
// preparing costs more than running them. The kept statements belong to the
// connection's driver and go with it; one whose connection was closed and
// opened again is prepared afresh. A statement that failed is forgotten and
// tried once more freshly prepared (not after "busy": that one waited already).
namespace sql {

// One use of a kept statement: binds the values by position and runs it;
// the rows are read through query(). The statement is reset when the use
// ends, so it never holds a read snapshot open between uses.
class KeptQuery
{
public:
    explicit KeptQuery(const QSqlDatabase& db) : db_(db) {}
    ~KeptQuery() { finish(); }
    KeptQuery(const KeptQuery&) = delete;
    KeptQuery& operator=(const KeptQuery&) = delete;

    bool exec(const QString& statement, const QVariantList& values = {}, QString* error = nullptr);
    bool next() { return query_ && query_->next(); }
    QVariant value(int column) const { return query_ ? query_->value(column) : QVariant(); }
    const QSqlQuery& query() const { return *query_; }
    void finish();

private:
    QSqlDatabase db_;
    std::shared_ptr<QSqlQuery> query_;
};

// sql::exec and sql::scalar on a kept statement.
bool exec_kept(const QSqlDatabase& db, const QString& statement, const QVariantList& values = {}, QString* error = nullptr);
QVariant scalar_kept(const QSqlDatabase& db, const QString& statement, const QVariantList& values = {}, bool* ok = nullptr,
                     QString* error = nullptr);

} // namespace sql
