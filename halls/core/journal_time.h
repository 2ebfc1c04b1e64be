#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

// The arithmetic of the booking day planner, without the database.

// The planner's visible window: the day from the start time to the end time;
// an end at or before the start is on the next day. The start snaps down to
// the whole or half hour.
struct JournalWindow
{
    QDate day;
    QDateTime start, end;
    int start_minute = 0; // minutes from the day's midnight
    int end_minute = 0;   // may pass 1440 when the window ends the next day

    static JournalWindow of_day(const QDate& day, const QTime& from, const QTime& to);
};

// The part of a record drawn in the window, in minutes from the day's midnight.
struct ClippedSpan
{
    int start = 0, end = 0;
    bool operator==(const ClippedSpan&) const = default;
};

// A record's start and end as minutes from `day`'s midnight: +1440 for the
// next day; an end before the start gets +1440.
std::pair<int, int> record_minutes(const QDate& day, const QDateTime& start, const QDateTime& end);

// Where a record (minutes from the day's midnight) is drawn: within the
// window at its times; started before it, from the window start; ending
// after it, to the window end; covering it, the whole window; else nothing.
std::optional<ClippedSpan> clip_to_window(int start, int end, int window_start, int window_end);

// Two records overlap when one starts before the other ends: touching ends
// (one ends at 11:00, the next starts at 11:00) do not.
bool times_overlap(const QDateTime& a_start, const QDateTime& a_end, const QDateTime& b_start, const QDateTime& b_end);

// A record's start and end from the editor's day and times: the end on the
// next day when its time is before the start time.
std::pair<QDateTime, QDateTime> record_moments(const QDate& day, const QTime& start, const QTime& end);

// Colours as the journal stores them: one of the standard names ("clGray",
// "clRed", ...) or a number, "$00BBGGRR" (blue, green, red bytes) as written,
// decimal or hexadecimal read. Nothing for a text that is neither.
std::optional<QColor> journal_color_from_text(const QString& text);
QString journal_color_to_text(const QColor& color);
// The grey a new record and an unreadable colour text are shown in.
QColor journal_default_color();
// Black on light colours (yellow too), white on dark ones.
QColor journal_text_color_on(const QColor& background);
