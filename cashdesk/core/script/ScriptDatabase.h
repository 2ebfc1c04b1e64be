#pragma once

#include "ScriptObjects.h"
#include "TDM_BASE.h"

#include <QElapsedTimer>
#include <memory>

class AppContext;
struct sqlite3;

namespace script {

// Why a statement text may not run for a script (empty when it may): one
// statement that reads (SELECT or WITH), no INTO, no locking read, no
// function that reaches files or waits. The engines' own read-only guards
// stand behind this check.
QString reading_statement_refusal(const QString& statement, bool mysql);

// The connection of scripts: its own, on the user-interface thread, opened
// at the first query. It can only read: on SQLite the connection is
// query-only and an authorizer allows reading statements alone (no ATTACH,
// no PRAGMA); on MariaDB the session is read-only, so that each statement
// runs as a read-only transaction of its own. Each statement is bounded in
// time and in rows.
class ScriptDatabase : public ReadOnlyDatabase
{
public:
    static constexpr int kMaxRows = 10'000;
    static constexpr int kStatementMs = 1'000;

    explicit ScriptDatabase(AppContext& ctx);
    ~ScriptDatabase() override;

    QueryRows select(const QString& statement, const QList<QPair<QString, QVariant>>& params, qint64 time_left_ms) override;

private:
    bool open();
    QueryRows run(const QString& statement, const QList<QPair<QString, QVariant>>& params, int bound_ms);
    static int authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d);
    static int progress(void* self);

    AppContext& ctx_;
    std::unique_ptr<TDM_BASE::ThreadConnection> conn_;
    bool mysql_ = false;
    bool denied_ = false;      // the authorizer refused something of the last statement
    QString denied_what_;
    bool interrupted_ = false; // the last statement ran out of time
    int bound_ms_ = kStatementMs;
    QElapsedTimer started_;
};

} // namespace script
