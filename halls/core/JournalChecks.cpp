/*
 * Checks a proposed or typed booking time against the clock and the point's working day before the
 * journal editor opens or saves. Refusals are shown through tell, which only informs; doubtful
 * cases go through ask, whose answer is the result of show_message, so a "no" ends the check with
 * false. working_day builds the JournalWindow both checks measure against, turning unset
 * jTimeStart or jTimeEnd into midnight.
 */
#include "JournalChecks.h"

#include "AppContext.h"
#include "UserPort.h"

namespace {

const QString kPastDay = QStringLiteral("Дата создания записи, меньше текущей даты...");
const QString kPastStart = QStringLiteral("Время начала записи, меньше текущего времени...");
const QString kBeforeStart = QStringLiteral("Время начала записи, меньше времени начала работы... ПРОДОЛЖИТЬ?");
const QString kStartAfterEnd = QStringLiteral("Время начала записи, больше времени окончания работы... ПРОДОЛЖИТЬ?");
const QString kEndAfterEnd = QStringLiteral("Время окончания записи, больше времени окончания работы... ПРОДОЛЖИТЬ?");
const QString kEndBeforeStart = QStringLiteral("Время окончания записи, больше времени начала записи... ПРОДОЛЖИТЬ?");

constexpr int kCloseAfterMs = 5000;

void tell(AppContext& ctx, const QString& text) { ctx.port().show_message(text, MessageOptions::closing_after(kCloseAfterMs)); }

// The same self-closing message as tell, but in "dlg" mode so the user can answer; the boolean
// from show_message is passed back as the answer.
bool ask(AppContext& ctx, const QString& text)
{
    MessageOptions options = MessageOptions::closing_after(kCloseAfterMs);
    options.mode = QStringLiteral("dlg");
    options.sound = 5;
    return ctx.port().show_message(text, options);
}

} // namespace

JournalWindow working_day(AppContext& ctx, const QDate& day)
{
    const WorkplaceSettings& w = ctx.workplace();
    const QTime from = w.jTimeStart.isValid() ? w.jTimeStart.time() : QTime(0, 0);
    const QTime to = w.jTimeEnd.isValid() ? w.jTimeEnd.time() : QTime(0, 0);
    return JournalWindow::of_day(day, from, to);
}

bool check_proposal(AppContext& ctx, const JournalWindow& window, const QDateTime& start, const QDateTime& end)
{
    const QDateTime now = ctx.clock().now();
    // Only the date counts here, so a window for today passes and the exact moment is checked on
    // the next step.
    if (window.day < now.date()) {
        tell(ctx, kPastDay);
        return false;
    }
    if (start <= now) {
        tell(ctx, kPastStart);
        return false;
    }
    // Questions are asked in turn, and each "yes" moves on to the next. A start before the window
    // and an end past it can therefore raise two questions.
    if (start < window.start && !ask(ctx, kBeforeStart))
        return false;
    if (start > window.end && !ask(ctx, kStartAfterEnd))
        return false;
    if (end > window.end && !ask(ctx, kEndAfterEnd))
        return false;
    if (end < start && !ask(ctx, kEndBeforeStart))
        return false;
    return true;
}

bool check_record_times(AppContext& ctx, const QDate& day, const QTime& start_time, const QTime& end_time)
{
    const QDateTime now = ctx.clock().now();
    const QDateTime start(day, QTime(start_time.hour(), start_time.minute()));
    // As typed, before an end earlier than the start is moved to the next day.
    const QDateTime end(day, QTime(end_time.hour(), end_time.minute()));
    if (day < now.date()) {
        tell(ctx, kPastDay);
        return false;
    }
    // A past start is refused only on today. A future day already passed the date check above.
    if (day == now.date() && start <= now) {
        tell(ctx, kPastStart);
        return false;
    }
    const JournalWindow work = working_day(ctx, day);
    // Each branch returns the answer to its question, so later conditions are never looked at. For
    // a working day of 09:00–21:00 and a start of 22:00, only the start-after-end question is
    // asked.
    if (start < work.start)
        return ask(ctx, kBeforeStart);
    if (start > work.end)
        return ask(ctx, kStartAfterEnd);
    if (end > work.end)
        return ask(ctx, kEndAfterEnd);
    if (end < start)
        return ask(ctx, kEndBeforeStart);
    return true;
}
