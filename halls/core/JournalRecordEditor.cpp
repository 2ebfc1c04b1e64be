/*
 * Holds one journal booking while it is created or edited, and moves it between the form's fields
 * and the s_journal table. open_new or open_existing fill the public fields and the private ids.
 * The choose_ and type_ methods then change the client, employee or object as the user picks or
 * types. save checks the times and required fields, runs the optional hook, then calls store.
 * store takes a named database lock, opens a transaction, looks for an overlapping booking of the
 * same object or employee and only then inserts or updates, so another workstation cannot book the
 * same slot between the check and the write. remove and link_order act on the stored row through
 * record_id_.
 */
#include "JournalRecordEditor.h"

#include "AppContext.h"
#include "EmployeePicker.h"
#include "JournalChecks.h"
#include "JsonRecord.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

// Passed to run_hook as the hook's name, and used in the diagnostic when the hook throws.
const QString JournalRecordEditor::kHookName = QStringLiteral("BeforeJournalRecordSave");

namespace {

// How long error messages stay open, in milliseconds, given to MessageOptions::closing_after.
constexpr int kErrorShownMs = 5000;
// How long GET_LOCK waits for another holder; when the wait runs out, take reports the journal as
// busy.
constexpr int kLockWaitSeconds = 10;

// Removes CR and LF so the note and colour stay on one line in the hook's JSON; for example
// "a\r\nb" becomes "ab".
QString one_line(QString text) { return text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')); }

// Ignores outer spaces and letter case, so " ivanov " matches "Ivanov".
bool same_name(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

// Two workstations of a shared database book one after the other: the check
// for an overlapping booking and the write are one step for the whole point.
class BookingLock
{
public:
    // The lock name carries idap, so only saves under the same idap wait for each other.
    BookingLock(const QSqlDatabase& db, int idap) : db_(db), name_(QStringLiteral("zerimo_s_journal_%1").arg(idap))
    {
        // The engine is checked once; on any engine other than mysql, take succeeds without
        // locking.
        mysql_ = sql::engine(db_) == QLatin1String("mysql");
    }
    ~BookingLock()
    {
        // The lock is released only if it was taken. store declares the lock before its
        // transaction, so the release happens after the commit or rollback.
        if (held_)
            sql::exec(db_, QStringLiteral("SELECT RELEASE_LOCK(?)"), {name_});
    }
    // SQLite needs none: its write transaction already admits one writer.
    bool take(QString* error)
    {
        if (!mysql_)
            return true;
        bool ok = false;
        // GET_LOCK answers 1 when the lock is taken and 0 on timeout; ok only says that the query
        // itself ran.
        const QVariant got = sql::scalar(db_, QStringLiteral("SELECT GET_LOCK(?, ?)"), {name_, kLockWaitSeconds}, &ok, error);
        // Anything but a successful query answering 1 leaves held_ false.
        held_ = ok && got.toInt() == 1;
        // Only a timeout writes the busy text; a failed query keeps whatever sql::scalar put into
        // error.
        if (ok && !held_ && error)
            *error = QStringLiteral("журнал занят другим рабочим местом, повторите попытку");
        return held_;
    }

private:
    QSqlDatabase db_;
    QString name_;
    bool mysql_ = false;
    bool held_ = false;
};

} // namespace

JournalRecordEditor::JournalRecordEditor(AppContext& ctx, QString mode) : ctx_(ctx), mode_(std::move(mode)) {}

void JournalRecordEditor::open_new(int employee, int object, const QDate& d, const QTime& from, const QTime& to)
{
    // Zero ids mark the record as new, so is_new is true, store inserts, and remove and link_order
    // refuse.
    record_id_ = 0;
    order_id_ = 0;
    employee_id = employee;
    object_id = object;
    // The employee layout applies when the planner gave an employee but no object, outside "game"
    // mode. For example, employee 5 with object 0 gives true, and employee 5 with object 3 gives
    // false.
    employee_layout_ = object <= 0 && employee > 0 && mode_ != QLatin1String("game");
    day = d;
    start = from;
    end = to;
    // A new record starts with the default colour in its stored text form.
    color_text_ = journal_color_to_text(journal_default_color());
    client_id = 0;
    client_name.clear();
    client_phone.clear();
    note.clear();
    employee_name.clear();
    object_name.clear();
    // The name is looked up in the same list the employee box offers; an empty prefix keeps every
    // entry. An id missing from the list leaves the name empty.
    for (const NameMatch& m : matching_employees(QString()))
        if (m.id == employee)
            employee_name = m.name;
    if (object > 0) {
        const QSqlDatabase db = ctx_.base().dbConnect();
        sql::RowReader q(db);
        // The name is built as "[hall]-object". A failed query or a missing object leaves
        // object_name empty, with no message.
        if (q.exec(QStringLiteral("SELECT l.name, o.name FROM s_objects o LEFT JOIN s_location l ON l.id = o.locationid WHERE o.id = ?"),
                   {object})
            && q.next())
            object_name = QStringLiteral("[") + q.text(0) + QStringLiteral("]-") + q.text(1);
    }
}

bool JournalRecordEditor::open_existing(int id)
{
    sql::RowReader q(ctx_.base().dbConnect());
    QString error;
    // A single read brings the names along. LEFT JOINs keep the journal row even when its
    // employee, client or object no longer exists.
    if (!q.exec(QStringLiteral("SELECT j.employeeid, j.objectid, j.clientid, j.note, j.color, j.dtstart, j.dtend, j.dt_j, "
                               "e.name, c.name, c.phone, l.name, o.name, j.orderid FROM s_journal j "
                               "LEFT JOIN s_employee e ON e.id = j.employeeid LEFT JOIN s_clients c ON c.id = j.clientid "
                               "LEFT JOIN s_objects o ON o.id = j.objectid LEFT JOIN s_location l ON l.id = o.locationid "
                               "WHERE j.id = ?"),
                {id}, &error)) {
        // Both failures show a message and leave every field unchanged, because record_id_ is
        // assigned only after a row is found.
        ctx_.port().show_message(QStringLiteral("Ошибка при чтении записи журнала... ") + error,
                                 MessageOptions::closing_after(kErrorShownMs));
        return false;
    }
    if (!q.next()) {
        ctx_.port().show_message(QStringLiteral("Запись журнала не найдена (удалена на другом рабочем месте)"),
                                 MessageOptions::closing_after(kErrorShownMs));
        return false;
    }
    record_id_ = id;
    // A NULL employee or object becomes -1, the same "none" value the fields start with.
    employee_id = q.is_null(0) ? -1 : q.integer(0);
    object_id = q.is_null(1) ? -1 : q.integer(1);
    client_id = q.integer(2);
    note = q.text(3);
    color_text_ = q.text(4);
    const QDateTime from = sql::to_datetime(q.value(5));
    const QDateTime to = sql::to_datetime(q.value(6));
    const QDateTime of_day = sql::to_datetime(q.value(7));
    // dt_j gives the journal day; when it is not a valid moment, the start's date stands in.
    day = of_day.isValid() ? of_day.date() : from.date();
    start = from.time();
    end = to.time();
    employee_name = q.text(8);
    client_name = q.text(9);
    client_phone = q.text(10);
    // Only a positive object id gets a "[hall]-object" name.
    object_name = object_id > 0 ? QStringLiteral("[") + q.text(11) + QStringLiteral("]-") + q.text(12) : QString();
    order_id_ = q.integer(13);
    // Unlike in open_new, the layout here depends only on the stored object and the mode, not on
    // whether an employee is set.
    employee_layout_ = object_id <= 0 && mode_ != QLatin1String("game");
    return true;
}

bool JournalRecordEditor::link_order(int order)
{
    QString error;
    // A new record has no row yet, so the link fails before touching the database. order_id_
    // changes only after the update succeeds.
    if (record_id_ == 0
        || !sql::exec(ctx_.base().dbConnect(), QStringLiteral("UPDATE s_journal SET orderid = ? WHERE id = ?"), {order, record_id_},
                      &error)) {
        ctx_.port().show_message(QStringLiteral("Ошибка при добавлении журнала записи...") + QStringLiteral(" ") + error,
                                 MessageOptions::closing_after(kErrorShownMs));
        return false;
    }
    order_id_ = order;
    return true;
}

QColor JournalRecordEditor::shown_color() const
{
    // Stored text that journal_color_from_text cannot read is shown as the default colour, while
    // color_text_ keeps the text as read.
    return journal_color_from_text(color_text_).value_or(journal_default_color());
}

void JournalRecordEditor::pick_color(const QColor& color)
{
    // An invalid QColor leaves the stored text untouched.
    if (color.isValid())
        color_text_ = journal_color_to_text(color);
}

QList<NameMatch> JournalRecordEditor::read_clients() const
{
    QList<NameMatch> clients;
    sql::RowReader q(ctx_.base().dbConnect());
    QString error;
    // Groups and clients marked deleted are left out. On a failed query the error goes to diag and
    // the list is empty, so typed names then match no one.
    if (!q.exec(QStringLiteral("SELECT id, name, phone FROM s_clients WHERE COALESCE(isgroup, 0) = 0 "
                               "AND COALESCE(mark_deleted, 0) = 0"),
                {}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при выборе клиентов журнала ") + error);
        return clients;
    }
    while (q.next())
        clients.append({q.integer(0), q.text(1), q.text(2)});
    return clients;
}

namespace {

// Matching in the program rather than in SQL: LIKE folds only Latin letters on SQLite.
QList<NameMatch> starting_with(QList<NameMatch> names, const QString& prefix)
{
    // Outer spaces of the prefix are ignored, and an empty prefix keeps every name.
    const QString p = prefix.trimmed();
    QList<NameMatch> found;
    // names is a copy, so moving entries out of it leaves the caller's list intact.
    for (NameMatch& n : names)
        if (n.name.startsWith(p, Qt::CaseInsensitive))
            found.append(std::move(n));
    // stable_sort keeps names that are equal regardless of case in the order they were read.
    std::stable_sort(found.begin(), found.end(),
                     [](const NameMatch& a, const NameMatch& b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    return found;
}

} // namespace

// The client list is read from the database again on each call.
QList<NameMatch> JournalRecordEditor::matching_clients(const QString& prefix) const { return starting_with(read_clients(), prefix); }

QList<NameMatch> JournalRecordEditor::matching_employees(const QString& prefix) const
{
    QList<NameMatch> employees;
    // Entries with an id of 0 or less are dropped, so only real employees can be matched or
    // chosen.
    for (const EmployeeChoice& e : employee_choices(ctx_, {6, 7}))
        if (e.id > 0)
            employees.append({e.id, e.name, {}});
    return starting_with(employees, prefix);
}

void JournalRecordEditor::choose_client(const NameMatch& client)
{
    // The client's id, name and phone are set together, so the phone always belongs to the chosen
    // client.
    client_id = client.id;
    client_name = client.name;
    client_phone = client.phone;
}

void JournalRecordEditor::choose_employee(const NameMatch& employee)
{
    employee_id = employee.id;
    employee_name = employee.name;
}

void JournalRecordEditor::choose_object(int id, const QString& name)
{
    object_id = id;
    object_name = name;
}

void JournalRecordEditor::type_client(const QString& text)
{
    // The first listed client whose name equals the text, ignoring case and outer spaces, is
    // chosen. Otherwise the text stays as a free name with client_id 0, which save later refuses.
    for (const NameMatch& m : matching_clients(text))
        if (same_name(m.name, text)) {
            choose_client(m);
            return;
        }
    client_id = 0;
    client_name = text;
    client_phone.clear();
}

void JournalRecordEditor::type_employee(const QString& text)
{
    // As with clients, an exact match chooses the employee; any other text sets employee_id to -1
    // and keeps the text as the name.
    for (const NameMatch& m : matching_employees(text))
        if (same_name(m.name, text)) {
            choose_employee(m);
            return;
        }
    // No such employee: that choice goes, the chosen client stays.
    employee_id = -1;
    employee_name = text;
}

QString JournalRecordEditor::hook_json() const
{
    // record_moments turns the day and the two times into start and end moments, the same call
    // store uses, so the hook sees the moments that are about to be written.
    const auto [from, to] = record_moments(day, start, end);
    JsonRecord r;
    // Every value goes in as text. authorid and idap come from the running session, as in the
    // insert.
    r.add(QStringLiteral("dtstart"), texts::db_datetime(from))
        .add(QStringLiteral("dtend"), texts::db_datetime(to))
        .add(QStringLiteral("dt_j"), texts::db_date(QDateTime(day, QTime(0, 0))))
        .add(QStringLiteral("clientid"), QString::number(client_id))
        .add(QStringLiteral("employeeid"), QString::number(employee_id))
        .add(QStringLiteral("color"), one_line(color_text_))
        .add(QStringLiteral("objectid"), QString::number(object_id))
        .add(QStringLiteral("note"), one_line(note))
        .add(QStringLiteral("authorid"), QString::number(ctx_.run().employee_id))
        .add(QStringLiteral("idap"), QString::number(ctx_.run().idap.get()));
    return r.text();
}

bool JournalRecordEditor::save()
{
    // check_record_times comes first; when it refuses, nothing else is checked and save adds no
    // message of its own.
    if (!check_record_times(ctx_, day, start, end))
        return false;
    // A missing field shows a plain message and ends the save with false.
    const auto missing = [this](const QString& text) {
        ctx_.port().show_message(text);
        return false;
    };
    // The client is checked first. The employee is required only in employee layout, and the
    // object in every other case.
    if (client_id <= 0)
        return missing(QStringLiteral("Не выбран клиент..."));
    if (employee_layout_ && employee_id <= 0)
        return missing(QStringLiteral("Не выбран сотрудник..."));
    if (!employee_layout_ && object_id <= 0)
        return missing(QStringLiteral("Не выбран столик..."));
    // The hook runs only once the required fields pass. Without run_hook it is skipped, and an
    // exception from it is logged to diag while the save goes on.
    if (run_hook) {
        try {
            run_hook(kHookName, hook_json());
        } catch (const std::exception& e) {
            ctx_.diag(QStringLiteral("Ошибка скрипта ") + kHookName + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
    QString error, conflict;
    // A conflict text is shown in place of the database error, because store fills only one of the
    // two.
    if (!store(&error, &conflict)) {
        ctx_.port().show_message(QStringLiteral("Ошибка при добавлении журнала записи...") + QStringLiteral(" ")
                                     + (conflict.isEmpty() ? error : conflict),
                                 MessageOptions::closing_after(kErrorShownMs));
        return false;
    }
    return true;
}

QString JournalRecordEditor::conflicting_booking(const QDateTime& from, const QDateTime& to, QString* error) const
{
    // A table is booked once at a time, and so is a master; a waiter named on
    // table bookings may serve several.
    const bool by_object = object_id > 0;
    // Without an object, and without an employee in employee layout, there is nothing to check for
    // overlap.
    if (!by_object && !(employee_layout_ && employee_id > 0))
        return {};
    sql::RowReader q(ctx_.base().dbConnect());
    const QString column = by_object ? QStringLiteral("objectid") : QStringLiteral("employeeid");
    // objectid = -1 limits the employee check to employee-layout rows, which store writes with
    // object -1.
    const QString layout = by_object ? QString() : QStringLiteral(" AND objectid = -1");
    // A booking overlaps when it starts before the new end and ends after the new start, so
    // touching bookings pass. For example, an existing 10:00–11:00 against a new 11:00–12:00 fails
    // dtend > 11:00, which means no conflict. id <> record_id_ keeps an edited record from
    // clashing with itself.
    if (!q.exec(QStringLiteral("SELECT dtstart, dtend FROM s_journal WHERE idap = ? AND id <> ? AND ") + column
                    + QStringLiteral(" = ?") + layout + QStringLiteral(" AND dtstart < ? AND dtend > ? ORDER BY dtstart"),
                {ctx_.run().idap.get(), record_id_, by_object ? object_id : employee_id, texts::db_datetime(to),
                 texts::db_datetime(from)},
                error)) {
        // "!" tells store that the query failed, as opposed to finding nothing; the reason is
        // already in error.
        return QStringLiteral("!");
    }
    // Only the earliest overlapping booking is reported.
    if (!q.next())
        return {};
    const QDateTime s = sql::to_datetime(q.value(0));
    const QDateTime e = sql::to_datetime(q.value(1));
    const QString fmt = QStringLiteral("dd.MM.yyyy HH:mm");
    return (by_object ? QStringLiteral("Стол уже забронирован на это время: ") : QStringLiteral("Сотрудник уже записан на это время: "))
        + s.toString(fmt) + QStringLiteral(" - ") + e.toString(fmt);
}

bool JournalRecordEditor::store(QString* error, QString* conflict)
{
    TDM_BASE& base = ctx_.base();
    const QSqlDatabase db = base.dbConnect();
    // The lock is held from before the transaction until store returns, covering the check, the
    // write and the commit.
    BookingLock lock(db, ctx_.run().idap.get());
    if (!lock.take(error))
        return false;
    if (!base.start_transaction()) {
        *error = QStringLiteral("не удалось начать транзакцию");
        return false;
    }
    const auto [from, to] = record_moments(day, start, end);
    // The overlap check runs inside the transaction and under the lock, so it sees the state the
    // write will land on.
    const QString found = conflicting_booking(from, to, error);
    if (!found.isEmpty()) {
        base.rollback_transaction();
        // On "!", conflict stays empty, so save shows the database error instead.
        if (found != QLatin1String("!"))
            *conflict = found;
        return false;
    }
    // In employee layout the employee id is written as it stands. Otherwise only a positive id is
    // kept, so employee 0 on a table booking is written as -1. The object is always -1 in employee
    // layout.
    const QVariant employee = employee_layout_ || employee_id > 0 ? employee_id : -1;
    const QVariant object = employee_layout_ ? -1 : object_id;
    const QString dt_j = texts::db_date(QDateTime(day, QTime(0, 0)));
    bool ok = false;
    const bool inserting = record_id_ == 0;
    if (inserting) {
        ok = sql::exec(db,
                       QStringLiteral("INSERT INTO s_journal (dtstart, dtend, authorid, employeeid, objectid, clientid, dt_j, note, color, idap) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {texts::db_datetime(from), texts::db_datetime(to), ctx_.run().employee_id, employee, object, client_id,
                        dt_j, note, color_text_, ctx_.run().idap.get()},
                       error);
        // The new id is read on the same connection before the commit.
        if (ok)
            record_id_ = int(sql::last_insert_id(db));
    } else {
        // An edit keeps its upload marker: the booking is not sent again.
        ok = sql::exec(db,
                       QStringLiteral("UPDATE s_journal SET authorid = ?, employeeid = ?, clientid = ?, color = ?, dt_j = ?, "
                                      "objectid = ?, dtstart = ?, dtend = ?, note = ? WHERE id = ?"),
                       {ctx_.run().employee_id, employee, client_id, color_text_, dt_j, object, texts::db_datetime(from),
                        texts::db_datetime(to), note, record_id_},
                       error);
    }
    // before_commit runs only after a successful write, inside the transaction and with the lock
    // still held.
    if (ok && before_commit)
        before_commit();
    if (!ok || !base.commit_transaction()) {
        // A failed write or a failed commit both roll back.
        base.rollback_transaction();
        if (inserting)
            record_id_ = 0; // the row rolled back with the transaction
        // A generic reason is filled in only when nothing more specific was set.
        if (error->isEmpty())
            *error = QStringLiteral("не удалось сохранить запись");
        return false;
    }
    return true;
}

bool JournalRecordEditor::remove()
{
    // Without a stored row, or when the user answers no, nothing is deleted.
    if (record_id_ == 0 || !ctx_.port().ask_yes_no(QStringLiteral("Хотите удалить запись?")))
        return false;
    QString error;
    if (!sql::exec(ctx_.base().dbConnect(), QStringLiteral("DELETE FROM s_journal WHERE id = ?"), {record_id_}, &error)) {
        ctx_.port().show_message(QStringLiteral("Ошибка при удалении записи журнала... ") + error,
                                 MessageOptions::closing_after(kErrorShownMs));
        return false;
    }
    // After deletion the editor counts as new, so a later save would insert a fresh row.
    record_id_ = 0;
    return true;
}
