#pragma once

#include <QObject>
#include <QString>

class UserPort;
class TDM_PRINT;
class TPrintThread;

// Brings what the print queue's thread signals to the person at the screen,
// through the user port, as messages that close themselves: a document that
// failed (with its attempt, and where to retry it once the queue gives up),
// a failure beside a printed document (a ticket out, its lines not marked),
// and a queue that stopped. Lives on the user-interface thread; the signals
// arrive queued.
class PrintQueueReports : public QObject
{
    Q_OBJECT
public:
    PrintQueueReports(UserPort& port, TPrintThread& queue, TDM_PRINT& print, QObject* parent = nullptr);

    // The text of a failed job's message.
    static QString job_failed_text(int order_id, int status, const QString& error, int attempts);

private:
    void show(const QString& text, int sound);

    UserPort& port_;
};
