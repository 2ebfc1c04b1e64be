#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>

// The back-office ids of uploaded orders, written to the orders in batches:
// one transaction per batch instead of a commit per order, which on a shared
// MariaDB costs as much as the order's request itself. Each mark still holds
// only when the order holds what was sent (the statement compares), so a
// change made meanwhile still goes out with the next run. A mark that is not
// yet written when the program stops only makes the order go out again,
// which the back office takes as the same document.
//
// A batch is written when it is full, when its oldest mark has waited
// `longest_wait_ms`, and at the latest when the object ends. Writing takes
// the database's write lock only for the batch's updates, never across a
// request.
class UploadMarks
{
public:
    struct Mark
    {
        int order_id = 0;
        QVariantList values; // the statement's values, in its order
    };
    // What became of one mark: written (rows changed or not), or the error.
    using Outcome = std::function<void(const Mark&, bool written, int rows, const QString& error)>;

    UploadMarks(QSqlDatabase db, QString statement, int batch, int longest_wait_ms, Outcome outcome);
    ~UploadMarks();
    UploadMarks(const UploadMarks&) = delete;
    UploadMarks& operator=(const UploadMarks&) = delete;

    void add(Mark mark);
    // Writes the batch when it is due (before the next request goes out).
    void write_when_due();
    void write();

private:
    QSqlDatabase db_;
    QString statement_;
    int batch_;
    int longest_wait_ms_;
    Outcome outcome_;
    QList<Mark> pending_;
    QElapsedTimer oldest_;
};
