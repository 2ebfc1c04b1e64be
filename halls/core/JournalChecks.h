#pragma once

#include "journal_time.h"

class AppContext;

// The working day's checks of a booking against the clock. Each message
// closes itself after 5000 ms; a question answered "no" stops.

// Before the editor opens on a new record proposed in the planner: a window
// on a past day and a start already past are refused; then every question
// that applies is asked in turn.
bool check_proposal(AppContext& ctx, const JournalWindow& window, const QDateTime& start, const QDateTime& end);

// Before the editor saves: against the working day (jTimeStart, jTimeEnd) of
// the record's day; only the first question that applies is asked.
bool check_record_times(AppContext& ctx, const QDate& day, const QTime& start, const QTime& end);

// The working day of `day` from the point's settings; the whole day when they are not set.
JournalWindow working_day(AppContext& ctx, const QDate& day);
