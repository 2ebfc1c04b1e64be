/*
 * Opens, checks and closes the cash-desk shift of the current automated point, kept as rows of
 * d_changes. Their closed column reads 0 while open and 1 once closed; -1 makes the cashier retry.
 * insert_open_shift runs the check and the insert while other workstations are held off, by
 * SQLite's write lock or by a named server lock. can_close shows the cashier the refusals up
 * front. close_change reads the same guards again inside its transaction and clears the point's
 * hall-map links together with the shift row. Each successful open or close is written to the
 * journal and the manager messages.
 */
#include "ShiftBook.h"

#include "AppContext.h"
#include "Journals.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlQuery>

namespace {

// Only the newest shift row of the point counts; older rows are never consulted.
const char* const kNewestShift = "SELECT closed FROM d_changes WHERE idautomated_point = ? ORDER BY id DESC LIMIT 1";

const char* const kWithoutEmployeeHelp =
    "HELP: Для того, чтобы установить сотрудников к счетам:\r\n1) Зайти в интерфейс кассира;\r\n2) Нажать на кнопку "
    "\"Все\";\r\n3) Выбрать счет, у которого нет сотрудника (счета фиолетового цвета);\r\n4) Нажать на кнопку \"Опции\" "
    "и выбрать функцию сменить сотрудника.";

QString moment_text(const QVariant& value)
{
    return sql::to_datetime(value).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// The check and the insert, run while no other workstation of the point can
// run them.
ShiftInsert check_and_insert(const QSqlDatabase& db, int employee_id, int idap, int wpid, QString* error)
{
    bool ok = false;
    const QVariant newest = sql::scalar(db, QString::fromLatin1(kNewestShift), {idap}, &ok, error);
    if (!ok)
        return ShiftInsert::Failed;
    // No shift row yet counts as closed (1), so a point's first shift is inserted. Any status
    // other than 0 or -1 also allows the insert.
    const int status = newest.isValid() ? newest.toInt() : 1;
    if (status == 0)
        return ShiftInsert::AlreadyOpen;
    if (status == -1)
        return ShiftInsert::Retry;
    // The new row opens with closed = 0 and takes its time from the database's NOW(), not from the
    // workstation clock.
    return sql::exec(db,
                     QStringLiteral("INSERT INTO d_changes (dtopen, employeeid, idautomated_point, idworkplace, closed) "
                                    "VALUES (NOW(), ?, ?, ?, 0)"),
                     {employee_id, idap, wpid}, error)
        ? ShiftInsert::Inserted
        : ShiftInsert::Failed;
}

} // namespace

ShiftInsert insert_open_shift(const QSqlDatabase& db, int employee_id, int idap, int wpid, QString* error)
{
    if (sql::engine(db) == QLatin1String("sqlite")) {
        // BEGIN IMMEDIATE takes the write lock before the check: a second
        // workstation waits here and then sees the shift this one opened.
        if (!sql::exec(db, QStringLiteral("BEGIN IMMEDIATE"), {}, error))
            return ShiftInsert::Failed;
        const ShiftInsert result = check_and_insert(db, employee_id, idap, wpid, error);
        // Only an inserted row is committed; every other outcome rolls back, which frees the write
        // lock. A failed COMMIT or ROLLBACK turns any result into Failed.
        const bool ended = sql::exec(db, result == ShiftInsert::Inserted ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"),
                                     {}, error);
        return ended ? result : ShiftInsert::Failed;
    }
    // A named lock of the server, per database and point: it needs no index
    // and no existing row, which a row lock on an empty shift table would.
    const QString lock = QStringLiteral("zerimo_shift_%1_%2").arg(db.databaseName()).arg(idap).left(64);
    bool ok = false;
    // GET_LOCK waits up to 15 seconds and returns 1 when the lock is taken. A timeout (0) or a
    // NULL, which converts to 0, is reported as another workstation opening the shift.
    const QVariant got = sql::scalar(db, QStringLiteral("SELECT GET_LOCK(?, 15)"), {lock}, &ok, error);
    if (!ok)
        return ShiftInsert::Failed;
    if (got.toInt() != 1) {
        if (error)
            *error = QStringLiteral("другое рабочее место открывает смену");
        return ShiftInsert::Failed;
    }
    const ShiftInsert result = check_and_insert(db, employee_id, idap, wpid, error);
    // The lock is released after every outcome of the check, Failed included.
    sql::exec(db, QStringLiteral("SELECT RELEASE_LOCK(?)"), {lock});
    return result;
}

ShiftBook::ShiftBook(AppContext& ctx) : ctx_(ctx) {}

int ShiftBook::change_status() { return ctx_.base().get_change_status(); }

int ShiftBook::change_id() { return ctx_.base().get_change_id(); }

QString ShiftBook::period_text()
{
    QSqlQuery q(ctx_.base().dbConnect());
    // Shows the newest shift as "ОТ: <open> ДО: <close>", with dashes for the close unless closed
    // is 1. When no row can be read, the result is only dashes.
    if (!sql::exec(q, QStringLiteral("SELECT dtopen, dtclosed, closed FROM d_changes WHERE idautomated_point = ? "
                                     "ORDER BY id DESC LIMIT 1"),
                   {ctx_.run().idap.get()})
        || !q.next())
        return QStringLiteral("--.--.--");
    const QString from = QStringLiteral("ОТ: ") + moment_text(q.value(0));
    const QString to = q.value(2).toInt() == 1 ? moment_text(q.value(1)) : QStringLiteral("--:--:--");
    return from + QStringLiteral(" ДО: ") + to;
}

bool ShiftBook::open_change()
{
    QString error;
    const ShiftInsert result = insert_open_shift(ctx_.base().dbConnect(), ctx_.run().employee_id, ctx_.run().idap.get(),
                                                 ctx_.run().wpid.get(), &error);
    // An already open shift refuses silently; a failed query reaches only the diagnostic line, not
    // the cashier.
    switch (result) {
    case ShiftInsert::AlreadyOpen:
        return false;
    case ShiftInsert::Retry:
        ctx_.port().show_message(QStringLiteral("Повторите попытку открытия смены!"));
        return false;
    case ShiftInsert::Failed:
        ctx_.diag(QStringLiteral("Ошибка запроса при открытии смены! ") + error);
        return false;
    case ShiftInsert::Inserted:
        break;
    }
    const QString name = ctx_.run().employee_name;
    // The event goes to the journal, and, stamped with the workstation clock, to the manager
    // messages.
    ctx_.journals().journal(QStringLiteral("Открытие смены - ") + name, 13);
    ctx_.journals().addNewManageMsg(QStringLiteral("Открытие смены - ") + name + QStringLiteral(" - ")
                                    + texts::date_time_text(ctx_.clock().now()));
    return true;
}

bool ShiftBook::check_open_order()
{
    // True when any order of the current shift still has closed = 0.
    return sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT id FROM d_order WHERE changeid = ? AND closed = 0 LIMIT 1"),
                       {change_id()})
        .isValid();
}

QStringList ShiftBook::orders_without_employee(bool* ok) { return orders_without_employee(change_id(), ok); }

QStringList ShiftBook::orders_without_employee(int shift, bool* ok)
{
    QStringList numbers;
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    // Returns the shift's idout numbers with employeeid 0, in ascending order. A failed query
    // gives an empty list and ok=false, and the error goes to the diagnostic line.
    const bool read = sql::exec(q, QStringLiteral("SELECT idout FROM d_order WHERE changeid = ? AND employeeid = 0 ORDER BY idout"),
                                {shift}, &error);
    while (read && q.next())
        numbers << q.value(0).toString();
    if (!read)
        ctx_.diag(QStringLiteral("Ошибка при поиске счетов без сотрудников! ") + error);
    if (ok)
        *ok = read;
    return numbers;
}

void ShiftBook::show_unpaid_refusal()
{
    ctx_.port().show_message(QStringLiteral("Нельзя закрыть смену, если есть неоплаченные счета! "));
}

void ShiftBook::show_without_employee_refusal(const QStringList& numbers)
{
    MessageOptions help;
    help.mode = QStringLiteral("HELP");
    // The message layout normalises the "\r\n" breaks, and the HELP mode adds the support lines
    // under the text.
    ctx_.port().show_message(QStringLiteral("В смене есть счета без сотрудников!\r\nНомера счетов № ")
                                 + numbers.join(QStringLiteral(", ")) + QStringLiteral("\r\n")
                                 + QString::fromUtf8(kWithoutEmployeeHelp),
                             help);
}

bool ShiftBook::can_close()
{
    // Unpaid orders are refused first, then orders without employee. A failed lookup of the latter
    // refuses with no message to the cashier.
    if (check_open_order()) {
        show_unpaid_refusal();
        return false;
    }
    bool ok = false;
    const QStringList numbers = orders_without_employee(&ok);
    if (!ok)
        return false;
    if (!numbers.isEmpty()) {
        show_without_employee_refusal(numbers);
        return false;
    }
    return true;
}

bool ShiftBook::close_change()
{
    // Only an open shift (0) can be closed. -1 asks the cashier to retry; any other status refuses
    // silently.
    const int status = change_status();
    if (status == -1) {
        ctx_.port().show_message(QStringLiteral("Повторите попытку закрытия смены!"));
        return false;
    }
    if (status != 0)
        return false;
    TDM_BASE& base = ctx_.base();
    const QSqlDatabase db = base.dbConnect();
    const bool mysql = sql::engine(db) == QLatin1String("mysql");
    const int shift = change_id();
    // The guards are read again inside the close's transaction, under the
    // shift's lock: another till may have saved an order since the cashier
    // was asked. Every save takes the same lock (the write lock on SQLite,
    // the shift's row on a shared server) and refuses a closed shift, so no
    // order can land in the shift between this check and the commit.
    enum class Refusal { None, Closed, Unpaid, WithoutEmployee, Failed } refusal = Refusal::None;
    QString error;
    QStringList numbers;
    if (!base.start_transaction())
        return false; // said so already
    {
        bool read = false;
        // Each read runs only if the one before it succeeded. The first failure leaves read false
        // with its error text.
        const QVariant closed = sql::scalar(
            db, mysql ? QStringLiteral("SELECT closed FROM d_changes WHERE id = ? FOR UPDATE")
                      : QStringLiteral("SELECT closed FROM d_changes WHERE id = ?"),
            {shift}, &read, &error);
        const QVariant unpaid = read ? sql::scalar(db, QStringLiteral("SELECT id FROM d_order WHERE changeid = ? AND closed = 0 LIMIT 1"),
                                                   {shift}, &read, &error)
                                     : QVariant();
        if (read)
            numbers = orders_without_employee(shift, &read);
        // The refusals rank as a failed read, then an already closed shift, then an unpaid order,
        // then orders without employee.
        if (!read)
            refusal = Refusal::Failed;
        else if (closed.toInt() != 0)
            refusal = Refusal::Closed;
        else if (unpaid.isValid())
            refusal = Refusal::Unpaid;
        else if (!numbers.isEmpty())
            refusal = Refusal::WithoutEmployee;
    }
    // The shift row and the hall map's links change together: a map that
    // still showed tables as busy after the close would mislead the next shift.
    // Only this point's tables are cleared: other points may share the database.
    const bool ok = refusal == Refusal::None
        && sql::exec(db, QStringLiteral("UPDATE d_changes SET dtclosed = NOW(), closed = 1, idlink = NULL WHERE id = ? AND closed = 0"),
                     {shift}, &error)
        && sql::exec(db,
                     QStringLiteral("DELETE FROM t_object_design_link WHERE objectid IN "
                                    "(SELECT id FROM s_objects WHERE pointid = ?)"),
                     {ctx_.run().idap.get()}, &error)
        && base.commit_transaction();
    // ok is also false when the UPDATE, the DELETE or the commit fails. The refusal is then still
    // None, and the shared error branch shows the error text.
    if (!ok) {
        // Rolled back before anything is shown: no lock is held while a
        // message waits for the cashier.
        base.rollback_transaction();
        switch (refusal) {
        case Refusal::Closed: ctx_.port().show_message(QStringLiteral("Смена уже закрыта!")); break;
        case Refusal::Unpaid: show_unpaid_refusal(); break;
        case Refusal::WithoutEmployee: show_without_employee_refusal(numbers); break;
        case Refusal::None:
        case Refusal::Failed:
            ctx_.port().show_message(QStringLiteral("Ошибка при закрытии смены! ") + error);
            ctx_.diag(QStringLiteral("Ошибка запроса при закрытии смены! ") + error);
            break;
        }
        return false;
    }
    const QString name = ctx_.run().employee_name;
    ctx_.journals().journal(QStringLiteral("Закрытие смены - ") + name, 14);
    ctx_.journals().addNewManageMsg(QStringLiteral("Закрытие смены - ") + name + QStringLiteral(" - ")
                                    + texts::date_time_text(ctx_.clock().now()));
    return true;
}

std::optional<QString> ShiftBook::note()
{
    bool ok = false;
    QString error;
    // Returns nothing when the query fails, after showing the error, and also when the value is
    // invalid, with no message.
    const QVariant v = sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT note FROM d_changes WHERE id = ?"), {change_id()},
                                   &ok, &error);
    if (!ok) {
        ctx_.port().show_message(error);
        return std::nullopt;
    }
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

bool ShiftBook::save_note(const QString& text)
{
    QString error;
    // The update targets the current change_id, and any error text is shown to the cashier as it
    // is.
    if (!sql::exec(ctx_.base().dbConnect(), QStringLiteral("UPDATE d_changes SET note = ? WHERE id = ?"), {text, change_id()},
                   &error)) {
        ctx_.port().show_message(error);
        return false;
    }
    return true;
}
