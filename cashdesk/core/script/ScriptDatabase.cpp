/*
 * Guards the database reads of scripts at two levels. First, a lexical scan of the statement text
 * refuses anything but one SELECT or WITH statement free of listed words. Second, the connection
 * itself is made read-only. On SQLite this uses query_only, an authorizer and a progress handler;
 * on MySQL/MariaDB it uses session settings. select runs the scan, opens the connection on first
 * use and hands the statement to run. run binds the parameters, collects at most kMaxRows rows,
 * and turns the flags set by the callbacks, or the engine's native error codes, into LimitError or
 * RuntimeError. The callbacks share denied_, denied_what_, interrupted_, bound_ms_ and started_
 * with run, which resets them before each statement.
 */
#include "ScriptDatabase.h"

#include "AppContext.h"
#include "sql_util.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <sqlite3.h>

namespace script {

namespace {

// Words that make a reading statement write, lock, wait or reach files.
const QSet<QString> kRefusedWords = {
    QStringLiteral("insert"),   QStringLiteral("update"),    QStringLiteral("delete"),  QStringLiteral("create"),
    QStringLiteral("drop"),     QStringLiteral("alter"),     QStringLiteral("truncate"), QStringLiteral("attach"),
    QStringLiteral("detach"),   QStringLiteral("pragma"),    QStringLiteral("vacuum"),  QStringLiteral("reindex"),
    QStringLiteral("into"),     QStringLiteral("outfile"),   QStringLiteral("dumpfile"), QStringLiteral("load_file"),
    QStringLiteral("load_extension"), QStringLiteral("readfile"), QStringLiteral("writefile"), QStringLiteral("lock"),
    QStringLiteral("procedure"), QStringLiteral("sleep"),     QStringLiteral("benchmark"), QStringLiteral("get_lock"),
    QStringLiteral("release_lock"), QStringLiteral("master_pos_wait"), QStringLiteral("grant"), QStringLiteral("handler"),
    QStringLiteral("call"),     QStringLiteral("commit"),    QStringLiteral("rollback"), QStringLiteral("savepoint"),
    QStringLiteral("fts3_tokenizer"),
};

} // namespace

// Walks the text once, skipping blanks, comments and quoted parts, and checks each bare word. The
// first word must be select or with, and any listed word refuses the statement. The first reason
// found is returned. "select 1; -- x" passes, because only a comment follows the semicolon.
// "select 1; select 2" is refused at the second select.
QString reading_statement_refusal(const QString& s, bool mysql)
{
    QStringList words;
    bool ended = false; // a ";" was seen: only blanks and comments may follow
    for (int i = 0; i < s.size();) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // A line comment runs up to the newline, which the blank skip then consumes. "#" starts a
        // line comment only on MySQL.
        if (s.mid(i, 2) == QLatin1String("--") || (mysql && c == QLatin1Char('#'))) {
            while (i < s.size() && s[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (s.mid(i, 2) == QLatin1String("/*")) {
            if (mysql && s.mid(i, 3) == QLatin1String("/*!"))
                return QStringLiteral("исполняемый комментарий");
            const int end = s.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                return QStringLiteral("незакрытый комментарий");
            i = end + 2;
            continue;
        }
        // This point is reached only for a character that is neither blank nor inside a comment,
        // after a semicolon has been seen.
        if (ended)
            return QStringLiteral("больше одного запроса");
        // Quoted strings and identifiers are skipped whole, so words inside them are never
        // checked. A doubled quote stays inside the string. On MySQL a backslash also escapes the
        // next character, except within backquotes.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            int j = i + 1;
            for (;; ++j) {
                if (j >= s.size())
                    return QStringLiteral("незакрытая строка");
                if (mysql && s[j] == QLatin1Char('\\') && c != QLatin1Char('`')) {
                    ++j;
                    continue;
                }
                if (s[j] == c) {
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        ++j;
                        continue;
                    }
                    break;
                }
            }
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char(';')) {
            ended = true;
            ++i;
            continue;
        }
        // A word starts with a letter or underscore and may go on with digits, "_" and "$", so
        // "x1$" is one word. It is lowercased before the checks.
        if (c.isLetter() || c == QLatin1Char('_')) {
            int j = i;
            while (j < s.size() && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_') || s[j] == QLatin1Char('$')))
                ++j;
            const QString word = s.mid(i, j - i).toLower();
            if (words.isEmpty() && word != QLatin1String("select") && word != QLatin1String("with"))
                return QStringLiteral("разрешены только запросы SELECT");
            if (kRefusedWords.contains(word))
                return QStringLiteral("запрещено: ") + word.toUpper();
            words.push_back(word);
            i = j;
            continue;
        }
        // Any other character, such as a digit, operator or parenthesis, is passed over one at a
        // time.
        ++i;
    }
    // A text of only blanks, comments, quotes and punctuation has no word to check, so it is
    // refused.
    if (words.isEmpty())
        return QStringLiteral("пустой запрос");
    return {};
}

ScriptDatabase::ScriptDatabase(AppContext& ctx) : ctx_(ctx) {}

ScriptDatabase::~ScriptDatabase()
{
    // The authorizer and progress callbacks carry this pointer, so they are removed from the
    // native handle before the object goes.
    if (conn_ && !mysql_)
        if (sqlite3* native = sql::sqlite_handle(conn_->db())) {
            sqlite3_set_authorizer(native, nullptr, nullptr);
            sqlite3_progress_handler(native, 0, nullptr, nullptr);
        }
}

// The SQLite authorizer allows plain reading, column reads and recursive CTEs. A function passes
// unless its name is a refused word. Every other action is denied, and the action code and its
// first argument are recorded for run's message.
int ScriptDatabase::authorize(void* self, int action, const char* a, const char* b, const char*, const char*)
{
    auto* me = static_cast<ScriptDatabase*>(self);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION: {
        const QString name = QString::fromUtf8(b ? b : "").toLower();
        if (!kRefusedWords.contains(name))
            return SQLITE_OK;
        me->denied_what_ = name;
        break;
    }
    default:
        me->denied_what_ = QString::number(action) + QLatin1Char(' ') + QString::fromUtf8(a ? a : "");
        break;
    }
    me->denied_ = true;
    return SQLITE_DENY;
}

int ScriptDatabase::progress(void* self)
{
    auto* me = static_cast<ScriptDatabase*>(self);
    // started_ is valid only while run has a statement in flight, so a callback outside run never
    // interrupts. A nonzero return makes SQLite abort the statement, and next or exec then fails.
    if (me->started_.isValid() && me->started_.elapsed() > me->bound_ms_) {
        me->interrupted_ = true;
        return 1;
    }
    return 0;
}

bool ScriptDatabase::open()
{
    // An open connection is reused. A connection that fails to open is dropped, so the next query
    // tries again.
    if (conn_ && conn_->isOpen())
        return true;
    conn_ = ctx_.base().ConnectSync();
    if (!conn_->isOpen()) {
        conn_.reset();
        return false;
    }
    QSqlDatabase db = conn_->db();
    mysql_ = sql::engine(db) == QLatin1String("mysql");
    bool ready = true;
    if (mysql_) {
        const QStringList session = {
            // Every statement of the session, each its own transaction, is
            // read-only: a write (also one inside a stored function) fails.
            QStringLiteral("SET SESSION TRANSACTION READ ONLY"),
            QStringLiteral("SET SESSION max_statement_time = %1").arg(double(kStatementMs) / 1000.0),
            QStringLiteral("SET SESSION sql_select_limit = %1").arg(kMaxRows + 1),
            // A recursion that never ends runs into the time bound and fails,
            // rather than being cut silently into a wrong answer.
            QStringLiteral("SET SESSION max_recursive_iterations = 4294967295"),
        };
        // The && chain stops at the first failed setting and leaves ready false.
        for (const QString& statement : session)
            ready = ready && sql::exec(db, statement);
    } else {
        sqlite3* native = sql::sqlite_handle(db);
        // The callbacks are installed only when a native handle exists and query_only was
        // accepted. The progress handler is called every 1000 virtual machine steps.
        ready = native && sql::exec(db, QStringLiteral("PRAGMA query_only = ON"));
        if (ready) {
            sqlite3_set_authorizer(native, &ScriptDatabase::authorize, this);
            sqlite3_progress_handler(native, 1000, &ScriptDatabase::progress, this);
        }
    }
    // If any guard fails, the connection is dropped, so scripts never query it and the next select
    // opens a fresh one.
    if (!ready) {
        ctx_.diag(QStringLiteral("Соединение скриптов с базой не удалось сделать только для чтения"));
        conn_.reset();
    }
    return ready;
}

QueryRows ScriptDatabase::select(const QString& statement, const QList<QPair<QString, QVariant>>& params, qint64 time_left_ms)
{
    // The engine is taken from the base rather than from mysql_, because the connection may not be
    // open yet.
    const QString refusal = reading_statement_refusal(statement, ctx_.base().engine() == QLatin1String("mysql"));
    if (!refusal.isEmpty())
        throw LimitError(QStringLiteral("Скриптам разрешено только чтение базы: ") + refusal);
    if (!open())
        throw RuntimeError(QStringLiteral("Нет соединения с базой для скрипта"));
    // The statement gets the script's remaining time, kept between 1 ms and kStatementMs. With 250
    // ms left the bound is 250; with 5000 ms left it is 1000.
    const int bound = int(std::clamp<qint64>(time_left_ms, 1, kStatementMs));
    return run(statement, params, bound);
}

QueryRows ScriptDatabase::run(const QString& statement, const QList<QPair<QString, QVariant>>& params, int bound_ms)
{
    QSqlDatabase db = conn_->db();
    // Flags are reset here, so a denial or timeout of an earlier statement does not decide this
    // one's outcome.
    denied_ = interrupted_ = false;
    denied_what_.clear();
    bound_ms_ = bound_ms;
    QueryRows out;
    QString error;
    int code = 0;
    bool too_many = false;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The timer starts before prepare, so preparing also counts against the bound.
        started_.start();
        bool ok = q.prepare(statement);
        if (ok) {
            for (const auto& [name, value] : params)
                q.bindValue(QLatin1Char(':') + name, value);
            ok = q.exec();
        }
        if (ok) {
            const QSqlRecord record = q.record();
            for (int c = 0; c < record.count(); ++c)
                out.columns.push_back(record.fieldName(c).toLower());
            while (q.next()) {
                // Reading stops at the row after kMaxRows. On MySQL, sql_select_limit of kMaxRows
                // + 1 lets that extra row arrive, so the excess is noticed.
                if (out.rows.size() >= kMaxRows) {
                    too_many = true;
                    break;
                }
                QVariantList row;
                row.reserve(record.count());
                for (int c = 0; c < record.count(); ++c)
                    row.push_back(q.value(c));
                out.rows.push_back(std::move(row));
            }
            // After the loop, an error left by next, such as an interrupt or denial, marks the
            // query failed. With too_many the loop was left on purpose, so the error is ignored.
            if (!too_many && q.lastError().isValid() && q.lastError().type() != QSqlError::NoError)
                ok = false;
        }
        if (!ok) {
            error = q.lastError().text();
            code = sql::native_error(q.lastError());
        }
        // finish and invalidate run before any throw below, so the statement is released and the
        // progress callback stops timing.
        q.finish();
        started_.invalidate();
    }
    // The checks go from the most specific cause to the plainest: row limit, authorizer denial,
    // time, read-only refusal, then any other error.
    if (too_many)
        throw LimitError(QStringLiteral("Запрос скрипта вернул больше %1 строк").arg(kMaxRows));
    if (denied_)
        throw LimitError(QStringLiteral("Скриптам разрешено только чтение базы: запрещено ") + denied_what_);
    // On MySQL no progress callback runs, so a native error code takes the place of the
    // interrupted flag.
    if (interrupted_ || (mysql_ && code == 1969))
        throw LimitError(QStringLiteral("Запрос скрипта выполнялся дольше %1 мс").arg(bound_ms));
    if (mysql_ && code == 1792)
        throw LimitError(QStringLiteral("Скриптам разрешено только чтение базы"));
    if (!error.isEmpty()) {
        // After these MySQL codes the connection is dropped, so the next select opens a new one.
        if (mysql_ && (code == 2006 || code == 2013))
            conn_.reset();
        throw RuntimeError(QStringLiteral("Ошибка запроса: ") + error);
    }
    return out;
}

} // namespace script
