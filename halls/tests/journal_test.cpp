/*
 * Tests the booking journal from its arithmetic up: a record's minutes within a day's working
 * window and their clipping, half-open overlap of date-times, and colour text in both directions.
 * It then covers the planner's columns, pages, drawn items and proposals, and the record editor's
 * checks, questions, hook, colour handling, conflicts and a two-workstation race. The pure tests
 * use plain TEST. The database tests run under JournalDatabaseTest, whose clock stands at 10:00 on
 * 14.12.2026 and whose port() holds queued answers and the messages shown.
 */
#include "JournalFixture.h"
#include "JournalChecks.h"
#include "JournalPlanner.h"
#include "JournalRecordEditor.h"
#include "journal_time.h"

#include "sql_util.h"

#include <QThread>
#include <latch>

namespace {

// --- the arithmetic ----------------------------------------------------------------

TEST(JournalTime, RecordsAreClippedToTheWindow)
{
    const QDate day(2026, 12, 14);
    // An end not after the start is taken on the next day, so this window runs from minute 540
    // (9·60) to 1440.
    const JournalWindow window = JournalWindow::of_day(day, QTime(9, 0), QTime(0, 0)); // ends at midnight
    ASSERT_EQ(window.start_minute, 540);
    ASSERT_EQ(window.end_minute, 1440);
    struct Case
    {
        const char* what;
        QDateTime start, end;
        std::optional<ClippedSpan> drawn;
    };
    // Builds a moment a given number of days after the test day.
    const auto at = [&day](int days, int h, int m) { return QDateTime(day.addDays(days), QTime(h, m)); };
    // Spans are minutes from the day's midnight. 23:00–01:00 is 1380–1500 and is cut at 1440. A
    // record ending exactly at 540 only touches the window and is not drawn. 23:30–00:30 on one
    // date reads as 1410–1470 and is cut to 1440.
    const Case cases[] = {
        {"inside", at(0, 10, 0), at(0, 11, 30), ClippedSpan{600, 690}},
        {"23:00-01:00 ends the next day, drawn to midnight", at(0, 23, 0), at(1, 1, 0), ClippedSpan{1380, 1440}},
        {"started before the window", at(0, 8, 0), at(0, 10, 0), ClippedSpan{540, 600}},
        {"covers the window", at(0, 7, 0), at(1, 2, 0), ClippedSpan{540, 1440}},
        {"ends where the window starts", at(0, 8, 0), at(0, 9, 0), std::nullopt},
        {"before the window", at(0, 6, 0), at(0, 8, 0), std::nullopt},
        {"the next day after the window", at(1, 1, 0), at(1, 2, 0), std::nullopt},
        {"an end stored before the start counts the next day", at(0, 23, 30), at(0, 0, 30), ClippedSpan{1410, 1440}},
    };
    for (const Case& c : cases) {
        // record_minutes turns both moments into minutes from the given day's midnight before
        // clipping.
        const auto [s, e] = record_minutes(day, c.start, c.end);
        EXPECT_EQ(clip_to_window(s, e, window.start_minute, window.end_minute), c.drawn) << c.what;
    }
}

TEST(JournalTime, TheWindowStartSnapsToHalfHoursAndAnEarlierEndIsTheNextDay)
{
    const QDate day(2026, 12, 14);
    // A start of 9:20 falls back to 9:00 and 19:45 to 19:30. An end of 2:00, earlier than the
    // start, lands on the next day at 24·60 + 120 = 1560.
    const JournalWindow a = JournalWindow::of_day(day, QTime(9, 20), QTime(18, 0));
    EXPECT_EQ(a.start, QDateTime(day, QTime(9, 0)));
    EXPECT_EQ(a.end, QDateTime(day, QTime(18, 0)));
    const JournalWindow b = JournalWindow::of_day(day, QTime(19, 45), QTime(2, 0));
    EXPECT_EQ(b.start, QDateTime(day, QTime(19, 30)));
    EXPECT_EQ(b.end, QDateTime(day.addDays(1), QTime(2, 0)));
    EXPECT_EQ(b.end_minute, 1560);
    // record_moments applies the same next-day rule to a record's times.
    const auto [s, e] = record_moments(day, QTime(23, 0), QTime(1, 0));
    EXPECT_EQ(s, QDateTime(day, QTime(23, 0)));
    EXPECT_EQ(e, QDateTime(day.addDays(1), QTime(1, 0)));
}

TEST(JournalTime, OverlapsLeaveTouchingEndsApart)
{
    const QDate d(2026, 12, 14);
    const auto at = [&d](int days, int h, int m) { return QDateTime(d.addDays(days), QTime(h, m)); };
    // Spans are half-open: one ending at 11:00 and another starting at 11:00 do not overlap, in
    // either order. Any shared minute does, across midnight too.
    EXPECT_FALSE(times_overlap(at(0, 10, 0), at(0, 11, 0), at(0, 11, 0), at(0, 12, 0)));
    EXPECT_FALSE(times_overlap(at(0, 11, 0), at(0, 12, 0), at(0, 10, 0), at(0, 11, 0)));
    EXPECT_TRUE(times_overlap(at(0, 10, 0), at(0, 11, 0), at(0, 10, 59), at(0, 12, 0)));
    EXPECT_TRUE(times_overlap(at(0, 23, 0), at(1, 1, 0), at(1, 0, 30), at(1, 1, 30)));
    EXPECT_TRUE(times_overlap(at(0, 9, 0), at(0, 18, 0), at(0, 12, 0), at(0, 13, 0)));
}

TEST(JournalColor, StandardNamesAndNumbersBothWays)
{
    ASSERT_TRUE(journal_color_from_text(QStringLiteral("clGray")).has_value());
    EXPECT_EQ(*journal_color_from_text(QStringLiteral("clGray")), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(journal_color_to_text(QColor(0x80, 0x80, 0x80)), QStringLiteral("clGray"));
    EXPECT_EQ(*journal_color_from_text(QStringLiteral("clRed")), QColor(255, 0, 0));
    EXPECT_EQ(journal_color_to_text(QColor(0, 0, 255)), QStringLiteral("clBlue"));
    // Not a standard colour: its number, blue byte first.
    EXPECT_EQ(journal_color_to_text(QColor(0x12, 0x34, 0x56)), QStringLiteral("$00563412"));
    EXPECT_EQ(*journal_color_from_text(QStringLiteral("$00563412")), QColor(0x12, 0x34, 0x56));
    // A plain decimal number reads with red in the low byte, so 255 is pure red.
    EXPECT_EQ(*journal_color_from_text(QStringLiteral("255")), QColor(255, 0, 0));
    EXPECT_FALSE(journal_color_from_text(QStringLiteral("розовый")).has_value());
    EXPECT_FALSE(journal_color_from_text(QStringLiteral("-16777201")).has_value()); // a system colour
    // The default is the same grey that an unreadable colour shows as.
    EXPECT_EQ(journal_default_color(), QColor(0x80, 0x80, 0x80));
}

// --- the planner ---------------------------------------------------------------------

class JournalTest : public JournalDatabaseTest
{
protected:
    // Reloads the planner and lists its column names; a failed reload is recorded, but the names
    // are still returned.
    QStringList column_names(JournalPlanner& p)
    {
        EXPECT_TRUE(p.reload());
        QStringList names;
        for (const JournalColumn& c : p.columns())
            names << c.name;
        return names;
    }
};

TEST_P(JournalTest, TheSalonsColumnsAreItsMastersWithTheBookedFirst)
{
    // Interface 6 lays the salon's columns out by employee.
    ctx().run().interface_code = 6;
    JournalPlanner planner(ctx(), QStringLiteral("bs"));
    ASSERT_TRUE(planner.by_employees());
    // Not Ирина (another workplace), Карина (deleted), Лидия (not a user), nor Анна (no master's interface).
    EXPECT_EQ(column_names(planner), (QStringList{QStringLiteral("Жанна"), QStringLiteral("Зоя")}));
    // Master 11's booking today puts that master ahead; without bookings the masters go by name.
    book("2026-12-14 12:00:00", "2026-12-14 13:00:00", 11, -1);
    EXPECT_EQ(column_names(planner), (QStringList{QStringLiteral("Зоя"), QStringLiteral("Жанна")}));
    // A booking of another day does not count.
    planner.set_day(today().addDays(1));
    EXPECT_EQ(column_names(planner), (QStringList{QStringLiteral("Жанна"), QStringLiteral("Зоя")}));
}

TEST_P(JournalTest, ObjectColumnsAreNamedByHallAndPagedByTen)
{
    // Interface 2 lays columns out by object, each named [hall]-object.
    ctx().run().interface_code = 2;
    JournalPlanner planner(ctx(), QStringLiteral("bs"));
    EXPECT_EQ(column_names(planner), (QStringList{QStringLiteral("[Бильярдная]-Бильярд 1"), QStringLiteral("[Бильярдная]-Бильярд 2"),
                                                  QStringLiteral("[Зал]-Стол 1")}));
    EXPECT_FALSE(planner.can_page_forward());
    // Ten more tables make thirteen columns and a page holds ten, so the second page has the last
    // three by hall and name.
    for (int i = 0; i < 10; ++i)
        exec("INSERT INTO s_objects (id, name, locationid, pointid) VALUES (?, ?, 2, 1)", {50 + i, QStringLiteral("Стол %1").arg(50 + i)});
    ASSERT_TRUE(planner.reload());
    EXPECT_EQ(planner.columns().size(), 10);
    EXPECT_TRUE(planner.can_page_forward());
    EXPECT_FALSE(planner.can_page_back());
    planner.page_forward();
    EXPECT_EQ(column_names(planner),
              (QStringList{QStringLiteral("[Зал]-Стол 57"), QStringLiteral("[Зал]-Стол 58"), QStringLiteral("[Зал]-Стол 59")}));
    EXPECT_TRUE(planner.can_page_back());
    planner.page_back();
    EXPECT_EQ(planner.columns().size(), 10);
}

TEST_P(JournalTest, RecordsOfTheDayAndTheNextAreDrawnInTheirColumns)
{
    // Of the five bookings, only the two table bookings reaching into today's 09:00–24:00 window
    // are drawn. The next day's, the day before's and the master's are left out.
    ctx().run().interface_code = 2;
    JournalPlanner planner(ctx(), QStringLiteral("bs"));
    planner.set_window(QTime(9, 0), QTime(0, 0));
    book("2026-12-14 10:00:00", "2026-12-14 11:30:00", -1, 11, 21, QStringLiteral("у окна"));
    book("2026-12-14 23:00:00", "2026-12-15 01:00:00", -1, 12, 22);
    book("2026-12-15 10:00:00", "2026-12-15 11:00:00", -1, 11); // outside the window
    book("2026-12-13 10:00:00", "2026-12-13 11:00:00", -1, 11); // the day before
    book("2026-12-14 12:00:00", "2026-12-14 13:00:00", 11, -1); // a master's, not a table's
    ASSERT_TRUE(planner.reload());
    ASSERT_EQ(planner.items().size(), 2);
    const JournalItem& first = planner.items().at(0);
    EXPECT_EQ(planner.columns().at(first.column).object_id, 11);
    EXPECT_EQ(first.span, (ClippedSpan{600, 690}));
    EXPECT_EQ(first.text(), QStringLiteral("Иванова Мария\nПримечание:у окна"));
    // 10:00–11:30 is minutes 600 to 690, and a booking stored without a colour is drawn grey.
    EXPECT_EQ(first.color, QColor(0x80, 0x80, 0x80));
    const JournalItem& late = planner.items().at(1);
    EXPECT_EQ(planner.columns().at(late.column).object_id, 12);
    EXPECT_EQ(late.span, (ClippedSpan{1380, 1440}));
    // Fifteen hours of window make 30 half-hour slots or 15 hour slots; hour slot 14 starts at 9 +
    // 14 = 23:00.
    EXPECT_EQ(planner.slot_count(), 30);
    planner.set_slot_minutes(60);
    EXPECT_EQ(planner.slot_count(), 15);
    EXPECT_EQ(planner.slot_start(14), QDateTime(today(), QTime(23, 0)));
}

TEST_P(JournalTest, AProposalIsCheckedAgainstTheClockAndTheWindow)
{
    ctx().run().interface_code = 2;
    JournalPlanner planner(ctx(), QStringLiteral("bs"));
    ASSERT_TRUE(planner.reload());
    // 09:00-23:00 in 30-minute slots; the clock stands at 10:00.
    const std::optional<JournalProposal> p = planner.propose(1, 6, 7); // 12:00-13:00
    ASSERT_TRUE(p.has_value());
    // Column 1 is object 11 with no employee. Rows 6 and 7 give 12:00 until the start of row 8,
    // 13:00, and nothing is shown.
    EXPECT_EQ(p->object_id, 11);
    EXPECT_EQ(p->employee_id, -1);
    EXPECT_EQ(p->start, QTime(12, 0));
    EXPECT_EQ(p->end, QTime(13, 0));
    EXPECT_TRUE(port().shown().isEmpty());

    EXPECT_FALSE(planner.propose(0, 1, 1).has_value()); // 09:30, already past
    EXPECT_EQ(port().shown().last(), QStringLiteral("Время начала записи, меньше текущего времени..."));

    // On an earlier day the date check fails before the time check is reached.
    planner.set_day(today().addDays(-1));
    EXPECT_FALSE(planner.propose(0, 10, 10).has_value());
    EXPECT_EQ(port().shown().last(), QStringLiteral("Дата создания записи, меньше текущей даты..."));

    // "Создать запись" with nothing selected: an hour after the current hour,
    // here before the window: asked, and "no" drops it.
    planner.set_day(today());
    planner.set_window(QTime(12, 0), QTime(23, 0));
    port().answer_yes_no(false, QStringLiteral("Время начала записи, меньше времени начала работы... ПРОДОЛЖИТЬ?"));
    // The default is the next full hour after 10:00, one slot long: 11:00–11:30. Against a 12:00
    // window start it asks, and a no drops the proposal.
    EXPECT_FALSE(planner.propose_default().has_value());
    // Every question that applies is asked in turn.
    planner.set_window(QTime(9, 0), QTime(11, 15));
    // With the window ending at 11:15 the end question is asked; yes keeps 11:00–11:30 in the
    // first column, object 10.
    port().answer_yes_no(true, QStringLiteral("Время окончания записи, больше времени окончания работы... ПРОДОЛЖИТЬ?"));
    // 11:00-11:30 in the first column.
    const std::optional<JournalProposal> fallback = planner.propose_default();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->start, QTime(11, 0));
    EXPECT_EQ(fallback->end, QTime(11, 30));
    EXPECT_EQ(fallback->object_id, 10);
}

TEST_P(JournalTest, InTimeBillingAProposalIsTiedToNothing)
{
    // Interface 11 with the game planner ties a proposal to no object and no employee. The editor
    // then hides the employee fields, and saving still needs a table.
    ctx().run().interface_code = 11;
    JournalPlanner planner(ctx(), QStringLiteral("game"));
    ASSERT_TRUE(planner.reload());
    const std::optional<JournalProposal> p = planner.propose(2, 6, 6);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->object_id, -1);
    EXPECT_EQ(p->employee_id, -1);
    JournalRecordEditor editor(ctx(), QStringLiteral("game"));
    editor.open_new(p->employee_id, p->object_id, p->day, p->start, p->end);
    EXPECT_FALSE(editor.employee_layout());
    EXPECT_FALSE(editor.employee_fields_shown());
    editor.choose_client({21, QStringLiteral("Иванова Мария"), {}});
    EXPECT_FALSE(editor.save());
    EXPECT_EQ(port().shown().last(), QStringLiteral("Не выбран столик..."));
}

// --- the editor ----------------------------------------------------------------------

class JournalEditorTest : public JournalDatabaseTest
{
protected:
    // A new booking of master 11, with no object and client 21 already chosen.
    JournalRecordEditor master_booking(const QDate& day, QTime from, QTime to)
    {
        JournalRecordEditor e(ctx(), QStringLiteral("bs"));
        e.open_new(11, -1, day, from, to);
        e.choose_client({21, QStringLiteral("Иванова Мария"), {}});
        return e;
    }
};

TEST_P(JournalEditorTest, ThePastIsRefusedTheSameTimeTomorrowAccepted)
{
    // Yesterday's record fails the date check and today's 9:30 fails the time check against the
    // 10:00 clock. Tomorrow at the same time passes and stores the running context's author and
    // point.
    JournalRecordEditor yesterday = master_booking(today().addDays(-1), QTime(12, 0), QTime(13, 0));
    EXPECT_FALSE(yesterday.save());
    EXPECT_EQ(port().shown().last(), QStringLiteral("Дата создания записи, меньше текущей даты..."));
    JournalRecordEditor past = master_booking(today(), QTime(9, 30), QTime(10, 30));
    EXPECT_FALSE(past.save());
    EXPECT_EQ(port().shown().last(), QStringLiteral("Время начала записи, меньше текущего времени..."));
    EXPECT_EQ(count(), 0);
    JournalRecordEditor tomorrow = master_booking(today().addDays(1), QTime(9, 30), QTime(10, 30));
    EXPECT_TRUE(tomorrow.save());
    EXPECT_EQ(count("employeeid = 11 AND objectid = -1 AND clientid = 21 AND authorid = 1 AND idap = 1"), 1);
}

TEST_P(JournalEditorTest, OnlyTheFirstQuestionIsAskedAndNoStoresNothing)
{
    // 23:00-01:00 ends before it starts as typed: one question, then stored ending the next day.
    JournalRecordEditor late = master_booking(today(), QTime(23, 0), QTime(1, 0));
    // A no stores nothing; a yes stores the end on the next day and dt_j at the day's midnight.
    port().answer_yes_no(false, QStringLiteral("Время окончания записи, больше времени начала записи... ПРОДОЛЖИТЬ?"));
    EXPECT_FALSE(late.save());
    EXPECT_EQ(count(), 0);
    port().answer_yes_no(true, QStringLiteral("Время окончания записи, больше времени начала записи... ПРОДОЛЖИТЬ?"));
    ASSERT_TRUE(late.save());
    EXPECT_EQ(sql::to_datetime(value("SELECT dtend FROM s_journal")), QDateTime(today().addDays(1), QTime(1, 0)));
    EXPECT_EQ(sql::to_datetime(value("SELECT dt_j FROM s_journal")), QDateTime(today(), QTime(0, 0)));
    // Before the working day and ending after it: only the first question.
    JournalRecordEditor long_one = master_booking(today().addDays(1), QTime(8, 0), QTime(23, 30));
    // The queued yes matches only the start question. The save still succeeds, so the end question
    // is not asked after it.
    port().answer_yes_no(true, QStringLiteral("меньше времени начала работы"));
    EXPECT_TRUE(long_one.save());
    EXPECT_EQ(count(), 2);
}

TEST_P(JournalEditorTest, InsertUpdateAndDeleteWithTheHookSeeingEachSave)
{
    QStringList hooks;
    JournalRecordEditor e = master_booking(today(), QTime(12, 0), QTime(13, 0));
    // The hook gets the event name and the row as JSON before the write. Every value is a string,
    // quotes are escaped, and the note's line break is dropped in the JSON only.
    e.run_hook = [&hooks](const QString& name, const QString& json) { hooks << name + QLatin1Char(' ') + json; };
    e.note = QStringLiteral("окрашивание \"блонд\"\r\nбез аммиака");
    e.pick_color(QColor(255, 0, 0));
    ASSERT_TRUE(e.save());
    // After the first save the editor holds the stored row, so its next save is an update.
    ASSERT_FALSE(e.is_new());
    ASSERT_EQ(hooks.size(), 1);
    EXPECT_EQ(hooks.at(0), QStringLiteral("BeforeJournalRecordSave {\"dtstart\":\"2026-12-14 12:00:00\",\"dtend\":\"2026-12-14 13:00:00\","
                                          "\"dt_j\":\"2026-12-14 00:00:00\",\"clientid\":\"21\",\"employeeid\":\"11\","
                                          "\"color\":\"clRed\",\"objectid\":\"-1\",\"note\":\"окрашивание \\\"блонд\\\"без аммиака\","
                                          "\"authorid\":\"1\",\"idap\":\"1\"}"));
    // The note itself keeps its line break.
    EXPECT_EQ(value("SELECT note FROM s_journal WHERE id = ?", {e.record_id()}).toString(), e.note);

    JournalRecordEditor again(ctx(), QStringLiteral("bs"));
    ASSERT_TRUE(again.open_existing(e.record_id()));
    EXPECT_TRUE(again.employee_layout());
    EXPECT_EQ(again.employee_name, QStringLiteral("Зоя"));
    EXPECT_EQ(again.client_name, QStringLiteral("Иванова Мария"));
    EXPECT_EQ(again.client_phone, QStringLiteral("+7 900 111-22-33"));
    EXPECT_EQ(again.shown_color(), QColor(255, 0, 0));
    EXPECT_EQ(again.start, QTime(12, 0));
    // This hook throws; the save goes on, and the row is updated with master 12 and the new end.
    again.run_hook = [&hooks](const QString&, const QString& json) {
        hooks << json;
        throw std::runtime_error("REZ := 1; не компилируется");
    };
    again.choose_employee({12, QStringLiteral("Жанна"), {}});
    again.end = QTime(14, 0);
    ASSERT_TRUE(again.save()); // the failing script does not stop it
    EXPECT_EQ(hooks.size(), 2);
    EXPECT_EQ(count("employeeid = 12 AND dtend = '2026-12-14 14:00:00'"), 1);
    EXPECT_EQ(count(), 1);

    // Removal asks first: no keeps the row, yes deletes it.
    port().answer_yes_no(false, QStringLiteral("Хотите удалить запись?"));
    EXPECT_FALSE(again.remove());
    EXPECT_EQ(count(), 1);
    port().answer_yes_no(true, QStringLiteral("Хотите удалить запись?"));
    EXPECT_TRUE(again.remove());
    EXPECT_EQ(count(), 0);
}

TEST_P(JournalEditorTest, TheRequiredFieldsAreNamed)
{
    // A table booking lays out no employee fields and names the table with its hall; without a
    // client, saving is refused.
    JournalRecordEditor table(ctx(), QStringLiteral("bs"));
    table.open_new(-1, 12, today(), QTime(12, 0), QTime(13, 0));
    EXPECT_FALSE(table.employee_layout());
    EXPECT_EQ(table.object_name, QStringLiteral("[Зал]-Стол 1"));
    EXPECT_FALSE(table.save());
    EXPECT_EQ(port().shown().last(), QStringLiteral("Не выбран клиент..."));
    // A whole name typed in any case picks the matching client, id 21.
    table.type_client(QStringLiteral("иванова мария"));
    EXPECT_EQ(table.client_id, 21);
    EXPECT_TRUE(table.save());
    EXPECT_EQ(count("objectid = 12 AND employeeid = -1"), 1);

    JournalRecordEditor master = master_booking(today(), QTime(15, 0), QTime(16, 0));
    // A typed name of nobody: the employee goes, the client stays.
    master.type_employee(QStringLiteral("Никто"));
    EXPECT_EQ(master.client_id, 21);
    EXPECT_EQ(master.employee_id, -1);
    EXPECT_FALSE(master.save());
    EXPECT_EQ(port().shown().last(), QStringLiteral("Не выбран сотрудник..."));
    // Typed in lower case, the master's name still resolves to 11.
    master.type_employee(QStringLiteral("зоя"));
    EXPECT_EQ(master.employee_id, 11);
    EXPECT_TRUE(master.save());
}

TEST_P(JournalEditorTest, TypeAheadMatchesAPrefixInAnyCase)
{
    JournalRecordEditor e(ctx(), QStringLiteral("bs"));
    QStringList names;
    // Matches must start the name; case is ignored and groups are skipped.
    for (const NameMatch& m : e.matching_clients(QStringLiteral("ИВАН")))
        names << m.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("иванов Пётр"), QStringLiteral("Иванова Мария")})); // not the group
    EXPECT_EQ(e.matching_clients(QStringLiteral("pet")).size(), 1);
    EXPECT_TRUE(e.matching_clients(QStringLiteral("Мария")).isEmpty()); // a prefix, not a part
    names.clear();
    for (const NameMatch& m : e.matching_employees(QStringLiteral("з")))
        names << m.name;
    EXPECT_EQ(names, QStringList{QStringLiteral("Зоя")});
}

TEST_P(JournalEditorTest, AnUnknownColourShowsGreyAndStaysUnlessOneIsPicked)
{
    const int id = book("2026-12-14 12:00:00", "2026-12-14 13:00:00", 11, -1);
    // A colour text that reads as no colour shows grey, yet a save that picks none keeps the
    // stored text. A picked colour that has no standard name is stored as its number.
    exec("UPDATE s_journal SET color = 'бирюзовый' WHERE id = ?", {id});
    JournalRecordEditor e(ctx(), QStringLiteral("bs"));
    ASSERT_TRUE(e.open_existing(id));
    EXPECT_EQ(e.shown_color(), QColor(0x80, 0x80, 0x80));
    e.note = QStringLiteral("другое");
    ASSERT_TRUE(e.save());
    EXPECT_EQ(value("SELECT color FROM s_journal WHERE id = ?", {id}).toString(), QStringLiteral("бирюзовый"));
    e.pick_color(QColor(0x12, 0x34, 0x56));
    ASSERT_TRUE(e.save());
    EXPECT_EQ(value("SELECT color FROM s_journal WHERE id = ?", {id}).toString(), QStringLiteral("$00563412"));
}

TEST_P(JournalEditorTest, OneObjectOrMasterIsBookedOnceAtATime)
{
    // Conflict messages start with this text and go on to name the kind of clash and the other
    // booking's times.
    const QString taken = QStringLiteral("Ошибка при добавлении журнала записи... ");
    book("2026-12-14 12:00:00", "2026-12-14 13:00:00", -1, 12);
    // Makes a new booking of an object for client 22, today unless another day is given.
    const auto table = [this](int object, QTime from, QTime to, const QDate& day = today()) {
        JournalRecordEditor e(ctx(), QStringLiteral("bs"));
        e.open_new(-1, object, day, from, to);
        e.choose_client({22, QStringLiteral("иванов Пётр"), {}});
        return e;
    };
    // 12:30–13:30 overlaps the 12:00–13:00 booking of table 12. Touching it from either side, or
    // using another table, is no clash.
    JournalRecordEditor overlapping = table(12, QTime(12, 30), QTime(13, 30));
    EXPECT_FALSE(overlapping.save());
    EXPECT_EQ(port().shown().last(), taken + QStringLiteral("Стол уже забронирован на это время: 14.12.2026 12:00 - 14.12.2026 13:00"));
    JournalRecordEditor after = table(12, QTime(13, 0), QTime(14, 0)); // starts where the other ends
    EXPECT_TRUE(after.save());
    JournalRecordEditor before = table(12, QTime(11, 0), QTime(12, 0));
    EXPECT_TRUE(before.save());
    JournalRecordEditor other_table = table(11, QTime(12, 0), QTime(13, 0));
    EXPECT_TRUE(other_table.save());

    // Over midnight: 23:00-01:00 holds the table until one the next day.
    port().answer_yes_no(true, QStringLiteral("Время окончания записи, больше времени начала записи"));
    JournalRecordEditor late = table(12, QTime(23, 0), QTime(1, 0));
    ASSERT_TRUE(late.save());
    // 00:30–01:30 tomorrow falls inside 23:00–01:00, so once the start question is answered it
    // clashes.
    JournalRecordEditor night = table(12, QTime(0, 30), QTime(1, 30), today().addDays(1));
    port().answer_yes_no(true, QStringLiteral("меньше времени начала работы"));
    EXPECT_FALSE(night.save());
    EXPECT_TRUE(port().shown().last().startsWith(taken + QStringLiteral("Стол уже забронирован")));

    // A cancelled booking frees its slot; a booking moved within its own time is no conflict.
    port().answer_yes_no(true, QStringLiteral("Хотите удалить запись?"));
    // Deleting the late booking frees the night. Extending the 13:00 booking to 14:30 overlaps
    // only its own stored row, which is not counted.
    ASSERT_TRUE(late.remove());
    port().answer_yes_no(true, QStringLiteral("меньше времени начала работы"));
    EXPECT_TRUE(night.save());
    after.end = QTime(14, 30);
    EXPECT_TRUE(after.save());

    // Masters likewise; a waiter named on two tables is not.
    JournalRecordEditor zoya = master_booking(today(), QTime(15, 0), QTime(16, 0));
    ASSERT_TRUE(zoya.save());
    // Master 11 is checked the same way; a table booking that names master 11 at that very time is
    // still accepted.
    JournalRecordEditor zoya_again = master_booking(today(), QTime(15, 30), QTime(16, 30));
    EXPECT_FALSE(zoya_again.save());
    EXPECT_EQ(port().shown().last(), taken + QStringLiteral("Сотрудник уже записан на это время: 14.12.2026 15:00 - 14.12.2026 16:00"));
    JournalRecordEditor waiter_a = table(10, QTime(15, 0), QTime(16, 0));
    waiter_a.choose_employee({11, QStringLiteral("Зоя"), {}});
    EXPECT_TRUE(waiter_a.save());
}

TEST_P(JournalEditorTest, TwoWorkstationsBookingOneTableAtOnceStoreOneBooking)
{
    if (!mysql())
        GTEST_SKIP() << "workstations share a database on the server engine";
    // The latch lets this thread book only once the other station's row is written but not
    // committed; before_commit then holds that transaction open for 500 ms.
    std::latch held(1);
    bool other_saved = false;
    QStringList other_shown;
    QThread* other = QThread::create([&] {
        // The other station has its own context and connection, built from the same server
        // settings.
        TestContext station;
        WorkstationSettings& s = station.ctx().settings();
        s.write(QStringLiteral("base_type"), QStringLiteral("mysql"));
        s.write(QStringLiteral("base_user_name"), MariaDbServer::user());
        s.write(QStringLiteral("base_user_pass"), MariaDbServer::password());
        s.write(QStringLiteral("base_name"), mysql_database);
        s.write(QStringLiteral("server"), MariaDbServer::socket());
        TDM_BASE& b = station.ctx().base();
        const TDM_BASE::ConnectionParams p = b.stored_params();
        // If it cannot connect, it keeps what was shown and releases the latch, so the main thread
        // does not wait forever.
        if (!b.connectToDB(p.base_type, p.user_name, p.port, p.server, p.db_name, p.password) || !b.connectToLogsDb()) {
            other_shown = station.port().shown();
            held.count_down();
            return;
        }
        // A fixed clock, point, workplace and employee give the other station a running context of
        // its own.
        station.ctx().clock().set_fixed(monday(10, 0));
        station.ctx().run().idap = 1;
        station.ctx().run().wpid = 7;
        station.ctx().run().employee_id = 2;
        JournalRecordEditor e(station.ctx(), QStringLiteral("bs"));
        e.open_new(-1, 12, today(), QTime(12, 0), QTime(13, 0));
        e.choose_client({22, QStringLiteral("иванов Пётр"), {}});
        // Its row is written and not yet committed while this workstation books.
        e.before_commit = [&held] {
            held.count_down();
            QThread::msleep(500);
        };
        other_saved = e.save();
        other_shown = station.port().shown();
    });
    other->start();
    held.wait();
    JournalRecordEditor mine(ctx(), QStringLiteral("bs"));
    mine.open_new(-1, 12, today(), QTime(12, 30), QTime(13, 30));
    mine.choose_client({21, QStringLiteral("Иванова Мария"), {}});
    // This save overlaps the uncommitted 12:00–13:00 booking, so it must fail with the conflict
    // message and leave only the other station's row.
    const bool mine_saved = mine.save();
    other->wait();
    delete other;
    EXPECT_TRUE(other_saved) << other_shown.join("; ").toStdString();
    EXPECT_FALSE(mine_saved);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Ошибка при добавлении журнала записи... Стол уже забронирован")))
        << port().shown().join("; ").toStdString();
    EXPECT_EQ(count("objectid = 12"), 1);
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(JournalTest);
ZERIMO_ON_BOTH_ENGINES(JournalEditorTest);
