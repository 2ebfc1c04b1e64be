/*
 * Holds the booking planner's state, which is the day, the time window, the slot length, the row
 * scale and the current page of up to ten columns, and reads that page's columns and records from
 * s_journal. The constructor takes the day from the clock and the window from working_day. set_day
 * rebuilds the window from the stored from/to times. reload must read columns before items,
 * because each record is placed by looking up its employee or object id among the page's columns.
 * propose and propose_default turn a selection into a JournalProposal only after check_proposal
 * accepts it.
 */
#include "JournalPlanner.h"

#include "AppContext.h"
#include "JournalChecks.h"
#include "TDM_BASE.h"
#include "sql_util.h"
#include "texts.h"

#include <QHash>
#include <QSet>
#include <algorithm>

QString JournalItem::text() const { return client + QLatin1Char('\n') + QStringLiteral("Примечание:") + note; }

const QList<int>& JournalPlanner::slot_choices()
{
    static const QList<int> choices{5, 10, 15, 30, 45, 60};
    return choices;
}

const QList<int>& JournalPlanner::scale_choices()
{
    static const QList<int> choices{50, 40, 30, 26, 24, 22, 20, 18, 16, 12, 10};
    return choices;
}

JournalPlanner::JournalPlanner(AppContext& ctx, QString mode) : ctx_(ctx), mode_(std::move(mode))
{
    // Salon mode (interface 6) makes employees the columns. Every other interface uses objects.
    by_employees_ = ctx_.run().interface_code == 6;
    day_ = ctx_.clock().now().date();
    const JournalWindow work = working_day(ctx_, day_);
    from_ = work.start.time();
    to_ = work.end.time();
    window_ = work;
}

void JournalPlanner::set_day(const QDate& day)
{
    day_ = day;
    // The new day keeps the window times already chosen, so paging through days does not reset the
    // hours.
    window_ = JournalWindow::of_day(day_, from_, to_);
}

void JournalPlanner::set_window(const QTime& from, const QTime& to)
{
    window_ = JournalWindow::of_day(day_, from, to);
    from_ = window_.start.time();
    to_ = to;
}

void JournalPlanner::set_slot_minutes(int minutes)
{
    // A value not in the offered list is ignored and the previous slot length stays.
    if (slot_choices().contains(minutes))
        slot_ = minutes;
}

void JournalPlanner::set_scale(int row_height)
{
    if (scale_choices().contains(row_height))
        scale_ = row_height;
}

int JournalPlanner::slot_count() const
{
    const int length = window_.end_minute - window_.start_minute;
    // Rounds up so a partial last slot still gets a row. With a window of 09:00–20:50 (710
    // minutes) and 30-minute slots, (710+29)/30 gives 24 rows. An empty or inverted window still
    // yields one row.
    return std::max(1, (length + slot_ - 1) / slot_);
}

// slot_start(slot_count()) is the end of the last row; propose relies on this when it asks for to
// + 1.
QDateTime JournalPlanner::slot_start(int row) const { return window_.start.addSecs(qint64(row) * slot_ * 60); }

void JournalPlanner::page_forward()
{
    if (can_page_forward()) {
        offset_ += kPageSize;
        reload();
    }
}

void JournalPlanner::page_back()
{
    if (can_page_back()) {
        // Clamped at 0, so paging back from offset 5 lands on the first page.
        offset_ = std::max(0, offset_ - kPageSize);
        reload();
    }
}

bool JournalPlanner::reload()
{
    QString error;
    // If the column read fails, the record read is skipped, because records are mapped onto the
    // columns just read.
    if (!read_columns(&error) || !read_items(&error)) {
        ctx_.diag(QStringLiteral("Ошибка при чтении журнала бронирования: ") + error);
        return false;
    }
    return true;
}

bool JournalPlanner::read_columns(QString* error)
{
    // Every column is read and ordered here, so that both engines (their
    // collations differ) show the same order; a page is a slice of it.
    QList<JournalColumn> all;
    // Filled only in employee mode. In object mode it stays empty, so objects are sorted by name
    // alone.
    QSet<int> booked;
    const QSqlDatabase db = ctx_.base().dbConnect();
    sql::RowReader q(db);
    if (by_employees_) {
        // Employees who already have a booking on that day, so that they sort ahead of the others.
        if (!q.exec(QStringLiteral("SELECT DISTINCT employeeid FROM s_journal WHERE idap = ? AND objectid = -1 "
                                   "AND dtstart >= ? AND dtstart < ?"),
                    {ctx_.run().idap.get(), texts::db_date(QDateTime(day_, QTime(0, 0))),
                     texts::db_date(QDateTime(day_.addDays(1), QTime(0, 0)))},
                    error))
            return false;
        while (q.next())
            booked.insert(q.integer(0));
        // Candidate masters are undeleted users bound to this workplace who hold an interface with
        // value 7 or 8.
        if (!q.exec(QStringLiteral("SELECT e.id, e.name FROM s_employee e "
                                   "WHERE e.isuser = 1 AND e.mark_deleted = 0 "
                                   "AND EXISTS (SELECT 1 FROM t_employee_workplace w WHERE w.employeeid = e.id AND w.wpid = ?) "
                                   "AND EXISTS (SELECT 1 FROM t_employee_interface tei JOIN s_interfaces si ON si.id = tei.rollid "
                                   "WHERE tei.employeeid = e.id AND si.value IN (7, 8))"),
                    {ctx_.run().wpid.get()}, error))
            return false;
        while (q.next())
            all.append({q.integer(0), -1, q.text(1)});
    } else {
        // The point's objects: those of its halls, and those it owns in a shared hall.
        if (!q.exec(QStringLiteral("SELECT o.id, l.name, o.name FROM s_objects o JOIN s_location l ON l.id = o.locationid "
                                   "WHERE l.pointid = ? OR o.pointid = ?"),
                    {ctx_.run().idap.get(), ctx_.run().idap.get()}, error))
            return false;
        while (q.next())
            all.append({-1, q.integer(0), QStringLiteral("[") + q.text(1) + QStringLiteral("]-") + q.text(2)});
    }
    std::sort(all.begin(), all.end(), [&booked](const JournalColumn& a, const JournalColumn& b) {
        const bool a_booked = booked.contains(a.employee_id);
        const bool b_booked = booked.contains(b.employee_id);
        if (a_booked != b_booked)
            return a_booked;
        if (const int c = a.name.compare(b.name, Qt::CaseInsensitive); c != 0)
            return c < 0;
        // The id that is set is picked by max, because the other one is -1. This keeps the order
        // stable between equal names.
        return std::max(a.employee_id, a.object_id) < std::max(b.employee_id, b.object_id);
    });
    total_columns_ = int(all.size());
    if (offset_ >= total_columns_)
        offset_ = std::max(0, (total_columns_ - 1) / kPageSize * kPageSize);
    columns_ = all.mid(offset_, kPageSize);
    return true;
}

namespace {

// "yyyy-MM-dd HH:mm:ss" as both engines hand it back as text, read without
// the general parser (a page reads hundreds); anything else goes through it.
QDateTime moment_of(const QString& text, const QVariant& value)
{
    // Only the separators at positions 4 and 10 are checked. Other characters are read as digits,
    // and a resulting invalid date or time falls back to the general parser.
    if (text.size() >= 19 && text.at(4) == QLatin1Char('-') && text.at(10) == QLatin1Char(' ')) {
        const auto number = [&text](int from, int length) {
            int n = 0;
            for (int i = from; i < from + length; ++i)
                n = n * 10 + (text.at(i).unicode() - '0');
            return n;
        };
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2));
        if (date.isValid() && time.isValid())
            return QDateTime(date, time);
    }
    return sql::to_datetime(value);
}

} // namespace

bool JournalPlanner::read_items(QString* error)
{
    QHash<int, int> column_of;
    for (int i = 0; i < columns_.size(); ++i)
        column_of.insert(by_employees_ ? columns_.at(i).employee_id : columns_.at(i).object_id, i);
    QList<JournalItem> items;
    QHash<QString, QColor> colors; // a page repeats a few colour texts
    sql::RowReader q(ctx_.base().dbConnect());
    // Salon records carry objectid -1. Object bookings have a positive objectid.
    const QString layout = by_employees_ ? QStringLiteral("j.objectid = -1") : QStringLiteral("j.objectid > 0");
    if (!q.exec(QStringLiteral("SELECT j.id, j.dtstart, j.dtend, j.employeeid, j.objectid, c.name, j.note, j.color "
                               "FROM s_journal j LEFT JOIN s_clients c ON c.id = j.clientid "
                               "LEFT JOIN s_employee e ON e.id = j.employeeid "
                               "WHERE j.idap = ? AND j.dtstart >= ? AND j.dtstart < ? AND ")
                    + layout + QStringLiteral(" ORDER BY j.dtstart, e.name, j.id"),
                {ctx_.run().idap.get(), texts::db_date(QDateTime(day_, QTime(0, 0))),
                 texts::db_date(QDateTime(day_.addDays(2), QTime(0, 0)))},
                error))
        return false;
    while (q.next()) {
        const auto column = column_of.constFind(by_employees_ ? q.integer(3) : q.integer(4));
        if (column == column_of.cend())
            continue;
        JournalItem item;
        item.id = q.integer(0);
        item.column = *column;
        item.start = moment_of(q.text(1), q.value(1));
        item.end = moment_of(q.text(2), q.value(2));
        const auto [start, end] = record_minutes(day_, item.start, item.end);
        const std::optional<ClippedSpan> span = clip_to_window(start, end, window_.start_minute, window_.end_minute);
        // Records wholly outside the window are dropped.
        if (!span)
            continue;
        item.span = *span;
        item.client = q.text(5);
        item.note = q.text(6);
        const QString color = q.text(7);
        auto known = colors.constFind(color);
        if (known == colors.cend())
            known = colors.insert(color, journal_color_from_text(color).value_or(journal_default_color()));
        item.color = *known;
        items.append(item);
    }
    // items_ is replaced only after the whole read has succeeded.
    items_ = items;
    return true;
}

std::optional<JournalProposal> JournalPlanner::propose(int column, int first_row, int last_row)
{
    if (column < 0 || column >= columns_.size())
        return std::nullopt;
    const int from = std::min(first_row, last_row);
    // Rows may be selected in either direction. With 30-minute slots from 09:00, rows 3 back to 1
    // give 09:30 to 11:00.
    const int to = std::max(first_row, last_row);
    return checked(column, slot_start(from), slot_start(to + 1));
}

std::optional<JournalProposal> JournalPlanner::propose_default()
{
    const QDateTime now = ctx_.clock().now();
    const QDateTime start(day_, QTime(now.time().hour(), 0).addSecs(3600));
    // 23:xx: the hour after is the next day's midnight.
    const QDateTime at = now.time().hour() == 23 ? QDateTime(day_.addDays(1), QTime(0, 0)) : start;
    return checked(0, at, at.addSecs(30 * 60));
}

std::optional<JournalProposal> JournalPlanner::checked(int column, const QDateTime& start, const QDateTime& end)
{
    JournalProposal p;
    // Game mode skips the column lookup, and its proposal keeps both ids at -1.
    if (!game()) {
        if (column < 0 || column >= columns_.size())
            return std::nullopt;
        p.employee_id = columns_.at(column).employee_id;
        p.object_id = columns_.at(column).object_id;
        if (p.employee_id <= 0 && p.object_id <= 0)
            return std::nullopt;
    }
    if (!check_proposal(ctx_, window_, start, end))
        return std::nullopt;
    // The date comes from the start, so a default made at 23:xx falls on the next day. Only the
    // end's time is kept.
    p.day = start.date();
    p.start = start.time();
    p.end = end.time();
    return p;
}
