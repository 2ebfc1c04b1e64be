#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QThread>

class AppContext;
class TDM_PRINT;

// One queued document of r_print_order that could not be printed.
struct FailedPrintJob
{
    int row_id = 0;
    int order_id = 0;
    int status = 0;
    int attempts = 0;
    QString error;
};

// Prints what the waiters' mobile devices queue in r_print_order, every
// interval, on a connection of its own: status 1 a kitchen ticket, 2 marks
// the order printed and prints the pre-bill, 3 the paid receipt, -1 a refusal
// ticket. A printed row is deleted; a row whose printing failed is kept with
// its attempts counted (in r_print_order_retry) and retried until
// max_attempts, then left for a person to see. The thread never opens a
// dialog: it signals, and the screens connect to the signals.
class TPrintThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int max_attempts = 5;

    TPrintThread(AppContext& ctx, TDM_PRINT& print, int interval_ms = 2000, QObject* parent = nullptr);
    ~TPrintThread() override;

    // Asks the loop to end and waits for it.
    void stop();

    // One pass over the queue on `db`; false (with the reason) when the queue cannot be read.
    bool serve_once(const QSqlDatabase& db, QString* error);

    // Creates the table of attempts when missing: the delivered structure has
    // it, a database not yet brought up to that structure may not.
    static bool ensure_retry_table(const QSqlDatabase& db, QString* error);
    // The queued documents that failed at least once, oldest first.
    static QList<FailedPrintJob> failed_jobs(const QSqlDatabase& db);
    // Gives a failed row its attempts back, so the next pass prints it again.
    static bool retry_job(const QSqlDatabase& db, int row_id);

    // What a queued row prints, as people call it: "подзаказник", "отказник", ...
    static QString document_name(int status);
    // One line about a failed job for the person who retries it.
    static QString job_text(const FailedPrintJob& job);

signals:
    void job_failed(int row_id, int order_id, int status, const QString& error, int attempts);
    // The queue could not be served at all; the thread has ended.
    void thread_failed(const QString& error);

protected:
    void run() override;

private:
    AppContext& ctx_;
    TDM_PRINT& print_;
    int interval_ms_;
};
