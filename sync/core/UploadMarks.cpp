/*
 * Collects marks and writes them with the configured statement, each batch inside one transaction,
 * then reports every mark's outcome to the callback.
 */
#include "UploadMarks.h"

#include "kept_statements.h"

#include <QSqlError>

#include <algorithm>
#include <utility>

// batch is clamped to at least 1, so 0 or less writes each mark as soon as it is added.
UploadMarks::UploadMarks(QSqlDatabase db, QString statement, int batch, int longest_wait_ms, Outcome outcome)
    : db_(std::move(db))
    , statement_(std::move(statement))
    , batch_(std::max(1, batch))
    , longest_wait_ms_(longest_wait_ms)
    , outcome_(std::move(outcome))
{
}

UploadMarks::~UploadMarks() { write(); }

void UploadMarks::add(Mark mark)
{
    // The timer starts only with the first mark of an empty batch, so write_when_due measures the
    // oldest mark's wait.
    if (pending_.isEmpty())
        oldest_.start();
    pending_.append(std::move(mark));
    if (pending_.size() >= batch_)
        write();
}

void UploadMarks::write_when_due()
{
    if (!pending_.isEmpty() && oldest_.elapsed() >= longest_wait_ms_)
        write();
}

void UploadMarks::write()
{
    if (pending_.isEmpty())
        return;
    // The batch is taken out first, so marks added from the outcome callback start a new batch.
    const QList<Mark> marks = std::exchange(pending_, {});
    // Without a transaction (one could not begin) each mark commits on its own.
    const bool in_transaction = marks.size() > 1 && db_.transaction();
    struct Written
    {
        bool ok;
        int rows;
        QString error;
    };
    QList<Written> results;
    results.reserve(marks.size());
    for (const Mark& mark : marks) {
        sql::KeptQuery query(db_);
        QString error;
        const bool ok = query.exec(statement_, mark.values, &error);
        results.append({ok, ok ? query.query().numRowsAffected() : 0, error});
    }
    // A failed commit is rolled back and turns every result of the batch into that commit error,
    // even for updates that ran.
    if (in_transaction && !db_.commit()) {
        const QString error = db_.lastError().text();
        db_.rollback();
        for (Written& result : results)
            result = {false, 0, error};
    }
    for (int i = 0; i < marks.size(); ++i)
        outcome_(marks[i], results[i].ok, results[i].rows, results[i].error);
}
