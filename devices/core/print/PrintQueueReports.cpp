/*
 * Turns failure signals from the print queue's thread and from TDM_PRINT into messages on the user
 * port that close themselves. The constructor connects three signals to lambdas bound to this
 * object, so they stop when it is destroyed. Each lambda builds a text and passes it to show(),
 * which adds the display time and a sound code.
 */
#include "PrintQueueReports.h"

#include "TDM_PRINT.h"
#include "TPrintThread.h"
#include "UserPort.h"

namespace {
// Long enough to read at arm's length; the queue goes on meanwhile.
constexpr int kShownMs = 10000;
constexpr int kWarningSound = 2;
constexpr int kErrorSound = 0;
} // namespace

PrintQueueReports::PrintQueueReports(UserPort& port, TPrintThread& queue, TDM_PRINT& print, QObject* parent)
    : QObject(parent), port_(port)
{
    connect(&queue, &TPrintThread::job_failed, this,
            [this](int, int order_id, int status, const QString& error, int attempts) {
                // The job id that comes first in the signal is not used; only the order, status,
                // error and attempt count reach the text.
                show(job_failed_text(order_id, status, error, attempts), kWarningSound);
            });
    connect(&queue, &TPrintThread::thread_failed, this, [this](const QString& error) {
        show(QStringLiteral("Очередь печати остановлена: ") + error, kErrorSound);
    });
    connect(&print, &TDM_PRINT::print_failed, this, [this](const QString& text) { show(text, kWarningSound); });
}

QString PrintQueueReports::job_failed_text(int order_id, int status, const QString& error, int attempts)
{
    QString text = QStringLiteral("Не распечатан %1 счета #%2 (попытка %3): %4")
                       .arg(TPrintThread::document_name(status))
                       .arg(order_id)
                       .arg(attempts)
                       .arg(error);
    // Once the attempt count reaches TPrintThread::max_attempts, the queue is treated as having
    // given up, so a second line tells the user where to retry by hand.
    if (attempts >= TPrintThread::max_attempts)
        text += QStringLiteral("\nПопытки исчерпаны: повторите печать в меню, кнопка «Очередь печати».");
    return text;
}

void PrintQueueReports::show(const QString& text, int sound)
{
    // The message closes by itself after kShownMs, and the sound code replaces whatever
    // closing_after() set.
    MessageOptions options = MessageOptions::closing_after(kShownMs);
    options.sound = sound;
    port_.show_message(text, options);
}
