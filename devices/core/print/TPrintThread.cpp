/*
 * Serves the print queue on a thread of its own: run opens its own sync connection, makes sure the
 * retry table exists, then calls serve_once every interval_ms_ until interruption is requested.
 * serve_once reads every queued row with its attempt count, prints it by status through TDM_PRINT
 * using this connection's name, and deletes printed rows from both tables, while a failure raises
 * the row's attempts and emits job_failed. The static helpers failed_jobs, retry_job and job_text
 * serve the screens where a person looks at rows that reached max_attempts and puts them back in
 * the queue.
 */
#include "TPrintThread.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "TDM_PRINT.h"
#include "sql_util.h"

#include <QSqlQuery>

TPrintThread::TPrintThread(AppContext& ctx, TDM_PRINT& print, int interval_ms, QObject* parent)
    : QThread(parent), ctx_(ctx), print_(print), interval_ms_(interval_ms)
{
}

// Stopping here keeps the QThread from being destroyed while run is still going.
TPrintThread::~TPrintThread() { stop(); }

void TPrintThread::stop()
{
    requestInterruption();
    // Blocks the caller until run returns, that is until the pass in progress ends plus at most
    // one 50 ms nap.
    wait();
}

bool TPrintThread::ensure_retry_table(const QSqlDatabase& db, QString* error)
{
    return sql::exec(db,
                     QStringLiteral("CREATE TABLE IF NOT EXISTS r_print_order_retry (id int NOT NULL PRIMARY KEY, "
                                    "attempts int DEFAULT 0, last_error TEXT)"),
                     {}, error);
}

QList<FailedPrintJob> TPrintThread::failed_jobs(const QSqlDatabase& db)
{
    QList<FailedPrintJob> jobs;
    QSqlQuery q(db);
    // A failed read returns an empty list, the same as when no job has failed.
    if (!sql::exec(q, QStringLiteral("SELECT r.id, r.orderid, r.status, f.attempts, f.last_error FROM r_print_order r "
                                     "JOIN r_print_order_retry f ON f.id = r.id WHERE f.attempts > 0 ORDER BY r.id")))
        return jobs;
    while (q.next())
        jobs.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(), q.value(4).toString()});
    return jobs;
}

bool TPrintThread::retry_job(const QSqlDatabase& db, int row_id)
{
    // Without its retry row the job's attempts read as 0 through the COALESCE in serve_once, so
    // the next pass prints it again.
    return sql::exec(db, QStringLiteral("DELETE FROM r_print_order_retry WHERE id = ?"), {row_id});
}

QString TPrintThread::document_name(int status)
{
    switch (status) {
    case 1: return QStringLiteral("подзаказник");
    case -1: return QStringLiteral("отказник");
    case 2: return QStringLiteral("счет на оплату");
    case 3: return QStringLiteral("чек об оплате");
    default: return QStringLiteral("документ");
    }
}

QString TPrintThread::job_text(const FailedPrintJob& job)
{
    return QStringLiteral("Счет #%1, %2: попыток %3\n%4")
        .arg(job.order_id)
        .arg(document_name(job.status))
        .arg(job.attempts)
        .arg(job.error);
}

bool TPrintThread::serve_once(const QSqlDatabase& db, QString* error)
{
    struct Row
    {
        int id, order_id, status, attempts;
    };
    QList<Row> rows;
    {
        QSqlQuery q(db);
        // All rows are collected and the query closed before any printing, so the print calls and
        // updates below do not run while this result set is open on db.
        if (!sql::exec(q,
                       QStringLiteral("SELECT r.id, r.orderid, r.status, COALESCE(f.attempts, 0) FROM r_print_order r "
                                      "LEFT JOIN r_print_order_retry f ON f.id = r.id ORDER BY r.id"),
                       {}, error))
            return false;
        while (q.next())
            rows.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()});
    }

    // The print methods take the connection name rather than the handle, so they work on this
    // thread's connection.
    const QString connection = db.connectionName();
    QVariantList done;
    for (const Row& row : rows) {
        // Rows at the limit stay in both tables untouched until retry_job removes their retry row.
        if (row.attempts >= max_attempts)
            continue; // left for a person: failed_jobs lists it
        QString failure;
        switch (row.status) {
        case 1: failure = print_.print_sub_ord(row.order_id, connection, QStringLiteral("sub")); break;
        case 2:
            // Status 2 marks the order printed before printing the pre-bill; if the mark fails
            // nothing is printed and it counts as a failure.
            if (!print_.set_printed_order(row.order_id, db))
                failure = QStringLiteral("Не удалось отметить счет %1 распечатанным").arg(row.order_id);
            else
                failure = print_.print_order(row.order_id, connection, false);
            break;
        case 3: failure = print_.print_ord_pay(row.order_id, connection, {}, false, {}); break;
        case -1: failure = print_.print_sub_ord(row.order_id, connection, QStringLiteral("refuse")); break;
        // An unknown status leaves failure empty, so after the diagnostic the row is treated as
        // done and deleted.
        default:
            ctx_.diag(QStringLiteral("Очередь печати: неизвестный статус %1 у строки %2").arg(row.status).arg(row.id));
            break;
        }
        if (failure.isEmpty()) {
            done << row.id;
            continue;
        }
        const int attempts = row.attempts + 1;
        QSqlQuery update(db);
        QString update_error;
        // UPDATE is tried first; zero rows affected means the row has no retry entry yet, so one
        // is inserted, e.g. a first failure goes 0 to 1 by INSERT and a fifth failure reaches 5,
        // after which the row is skipped. An UPDATE error skips the insert and is only logged.
        if (sql::exec(update, QStringLiteral("UPDATE r_print_order_retry SET attempts = ?, last_error = ? WHERE id = ?"),
                      {attempts, failure, row.id}, &update_error)
            && update.numRowsAffected() == 0) {
            sql::exec(db, QStringLiteral("INSERT INTO r_print_order_retry (id, attempts, last_error) VALUES (?, ?, ?)"),
                      {row.id, attempts, failure}, &update_error);
        }
        if (!update_error.isEmpty())
            ctx_.diag(QStringLiteral("Очередь печати: ") + update_error);
        emit job_failed(row.id, row.order_id, row.status, failure, attempts);
    }

    // One DELETE with a placeholder per printed row, e.g. three rows give " WHERE id IN (?,?,?)";
    // a failure to delete their retry rows is ignored.
    if (!done.isEmpty()) {
        QStringList marks;
        for (qsizetype i = 0; i < done.size(); ++i)
            marks << QStringLiteral("?");
        const QString in = QStringLiteral(" WHERE id IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        if (!sql::exec(db, QStringLiteral("DELETE FROM r_print_order") + in, done, error))
            return false;
        sql::exec(db, QStringLiteral("DELETE FROM r_print_order_retry") + in, done);
    }
    return true;
}

void TPrintThread::run()
{
    auto connection = ctx_.base().ConnectSync();
    auto logs = ctx_.base().ConnectSyncLogs();
    QString error;
    // Without a connection the thread ends before its loop, telling the screens through
    // thread_failed.
    if (!connection || !connection->isOpen()) {
        emit thread_failed(QStringLiteral("Поток печати не смог подключиться к базе данных"));
        return;
    }
    // The log connection is optional; when it is not open the thread goes on without setting one.
    if (logs && logs->isOpen())
        TDM_PRINT::set_thread_log_connection(logs->name());
    if (!ensure_retry_table(connection->db(), &error)) {
        emit thread_failed(error);
        return;
    }
    while (!isInterruptionRequested()) {
        if (!serve_once(connection->db(), &error)) {
            emit thread_failed(error);
            return;
        }
        // The interval is slept in 50 ms steps so stop is answered quickly, e.g. 2000 ms is up to
        // 40 naps, each preceded by an interruption check.
        for (int waited = 0; waited < interval_ms_ && !isInterruptionRequested(); waited += 50)
            msleep(50);
    }
}
