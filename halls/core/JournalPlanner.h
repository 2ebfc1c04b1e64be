#pragma once

#include "journal_time.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

class AppContext;

// One column of the planner: an object (tables, rooms) or an employee (a
// salon's masters); the other id is -1.
struct JournalColumn
{
    int employee_id = -1;
    int object_id = -1;
    QString name;
};

// One record as the planner draws it.
struct JournalItem
{
    int id = 0;
    int column = 0;     // index in the shown page
    ClippedSpan span;   // minutes from the day's midnight, clipped to the window
    QDateTime start, end;
    QString client;
    QString note;
    QColor color;
    // The client's name and "Примечание:" + the note, one per line.
    QString text() const;
};

// What the editor opens on for a new record.
struct JournalProposal
{
    int employee_id = -1;
    int object_id = -1;
    QDate day;
    QTime start, end;
};

// The day planner of bookings (TFM_JOURNAL without its widgets): the window,
// the slot length, the column pages and the records drawn in them.
class JournalPlanner
{
public:
    static constexpr int kPageSize = 10;
    static const QList<int>& slot_choices();  // 5, 10, 15, 30, 45, 60
    static const QList<int>& scale_choices(); // the row heights offered

    // `mode` is "bs" (the desk's and the sales screens') or "game" (time billing).
    JournalPlanner(AppContext& ctx, QString mode);

    QString mode() const { return mode_; }
    bool game() const { return mode_ == QLatin1String("game"); }
    // The salon (interface 6) books masters; every other interface objects.
    bool by_employees() const { return by_employees_; }

    QDate day() const { return day_; }
    QTime window_from() const { return from_; }
    QTime window_to() const { return to_; }
    const JournalWindow& window() const { return window_; }
    int slot_minutes() const { return slot_; }
    int scale() const { return scale_; }
    void set_day(const QDate& day);
    void set_window(const QTime& from, const QTime& to);
    void set_slot_minutes(int minutes);
    void set_scale(int row_height);

    // Reads the page's columns and records again; false (a line in the
    // diagnostic log, the last good page kept) when a read fails.
    bool reload();
    const QList<JournalColumn>& columns() const { return columns_; }
    const QList<JournalItem>& items() const { return items_; }
    int page_offset() const { return offset_; }
    bool can_page_forward() const { return offset_ + kPageSize < total_columns_; }
    bool can_page_back() const { return offset_ > 0; }
    void page_forward();
    void page_back();

    // Rows of the grid and the moment a row starts.
    int slot_count() const;
    QDateTime slot_start(int row) const;

    // A new record for `column` from the start of slot `first_row` to the end
    // of `last_row`, checked against the clock and the window; nothing when a
    // check refused it or the column names neither an employee nor an object.
    std::optional<JournalProposal> propose(int column, int first_row, int last_row);
    // "Создать запись" with nothing selected: an hour after the current hour, 30 minutes, first column.
    std::optional<JournalProposal> propose_default();

private:
    bool read_columns(QString* error);
    bool read_items(QString* error);
    std::optional<JournalProposal> checked(int column, const QDateTime& start, const QDateTime& end);

    AppContext& ctx_;
    QString mode_;
    bool by_employees_ = false;
    QDate day_;
    QTime from_, to_;
    JournalWindow window_;
    int slot_ = 30;
    int scale_ = 24;
    int offset_ = 0;
    int total_columns_ = 0;
    QList<JournalColumn> columns_;
    QList<JournalItem> items_;
};
