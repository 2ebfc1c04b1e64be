/*
 * Runs the main screen's login and interface flow against the database and the user port.
 * checkPassword first handles the service codes, then checks the employee's code, user flag,
 * workplace and interfaces. With one interface it opens it at once; with several it leaves them in
 * interface_rows_ for open_Interface. open_Interface holds the logged-in state for as long as its
 * screen is open, surrounded by session, statistics and journal entries, and clears that state
 * afterwards. AppTerminate and settings_prompt gate closing and the settings behind the sync state
 * and passwords.
 */
#include "MainLogic.h"

#include "AppContext.h"
#include "ShiftBook.h"
#include "Journals.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "employee_codes.h"
#include "sql_util.h"
#include "texts.h"

#include <QProcess>
#include <QSqlQuery>

namespace {

// needs_shift false marks the interfaces that may open while the shift is closed.
struct InterfaceInfo
{
    int value;
    const char* name;
    bool needs_shift;
};

const InterfaceInfo kInterfaces[] = {
    {2, "Кассир", false},          {3, "Официант", true},      {4, "Режим продаж", true},
    {5, "Администратор зала", true}, {6, "Салон", true},        {7, "Регистрация чеков", true},
    {8, "Повар", true},            {11, "Тарификаторы", true}, {12, "Заявки", true},
    {14, "Фасофка", false},        {18, "Склад", false},
};

// These options are shared by the three messages that send the employee to fix their card in the
// back office.
MessageOptions help_mode()
{
    MessageOptions options;
    options.mode = QStringLiteral("HELP");
    return options;
}

} // namespace

MainLogic::MainLogic(AppContext& ctx, InterfaceScreens& screens)
    : ctx_(ctx), screens_(screens), rights_(ctx), sessions_(ctx)
{
}

// Values missing from the table default to true, so an unlisted interface is treated as needing an
// open shift.
bool MainLogic::needs_open_shift(int value)
{
    for (const InterfaceInfo& i : kInterfaces)
        if (i.value == value)
            return i.needs_shift;
    return true;
}

QString MainLogic::interface_name(int value)
{
    for (const InterfaceInfo& i : kInterfaces)
        if (i.value == value)
            return QString::fromUtf8(i.name);
    return {};
}

bool MainLogic::checkPassword(const QString& code)
{
    // A code entered while an employee's screen is open (a second Enter as it
    // opens) is ignored: logging that employee out under the open screen
    // would make the screen drop the order it holds.
    if (current_interface != 0)
        return false;
    // Old interface buttons are cleared before any check, so a rejected code leaves
    // interface_rows() empty.
    interface_rows_.clear();
    if (code.isEmpty())
        return false;
    const InstallationSettings& installation = ctx_.installation();
    // The service codes are tested after the empty check, so an empty service code never matches.
    // They are also tested before any database lookup, and neither of them logs anyone in.
    if (code == installation.service_code_log) {
        if (toggle_diag_log)
            toggle_diag_log();
        return false;
    }
    if (code == installation.service_code_settings) {
        settings_prompt();
        return false;
    }
    // Without a configuration nobody can log in. While a sync runs, its step is triggered again.
    // Otherwise the two version options are reset to -1 before the employee is asked to
    // synchronise again.
    if (ctx_.workplace().configuration_missing) {
        if (sync_running && sync_running()) {
            if (run_sync_now)
                run_sync_now();
            ctx_.port().show_message(QStringLiteral("Программа пытается сделать синхронизацию повторно, ожидайте!"));
        } else {
            ctx_.base().set_option(QStringLiteral("base_script_version"), QStringLiteral("-1"));
            ctx_.base().set_option(QStringLiteral("base_version"), QStringLiteral("-1"));
            ctx_.port().show_message(QStringLiteral("Пожалуйста выполните синхронизацию еще раз..."));
        }
        return false;
    }

    const QSqlDatabase db = ctx_.base().dbConnect();
    // The stored passwords are derived, so the typed code is derived with the two installation
    // salts and compared as text. Rows with mark_deleted 1 never match, and the lowest id wins
    // when codes repeat.
    const QString derived = derive_employee_code(code, installation.code_salt_a, installation.code_salt_b);
    QString error;
    // The employee's row is read and its statement finished here: the
    // interface opened below saves orders on this connection, and a
    // statement left open would keep it from writing.
    int id = 0;
    QString name;
    bool found = false, is_user = false;
    {
        QSqlQuery employee(db);
        if (!sql::exec(employee,
                       QStringLiteral("SELECT id as employeeid, name as emp_name, mark_deleted, isuser FROM s_employee "
                                      "WHERE password = ? AND mark_deleted <> 1 ORDER BY id LIMIT 1"),
                       {derived}, &error)) {
            ctx_.diag(QStringLiteral("Ошибка выполнения запроса ") + error);
            return false;
        }
        found = employee.next();
        if (found) {
            id = employee.value(0).toInt();
            name = employee.value(1).toString();
            is_user = employee.value(3).toInt() != 0;
        }
    }
    if (!found) {
        MessageOptions options;
        options.auto_close = true;
        options.auto_close_ms = 2500;
        options.sound = 0;
        ctx_.port().show_message(
            QStringLiteral("Не верный пароль!\n\rВоспользуйтесь паролем одного из созданых пользователей"), options);
        return false;
    }
    if (!is_user) {
        ctx_.port().show_message(QStringLiteral("У сотрудника не включена опция \"пользователь системы\"!\n\r"
                                                "Включите опцию \"Пользователь системы\" в карточке сотрудника в бэк-офисе."),
                                 help_mode());
        return false;
    }
    // A failed workplace query leaves ok false, which skips the interface query and ends in the
    // diagnostic line. Only a successful query with no row shows the workplace message.
    bool ok = false;
    const QVariant workplace = sql::scalar(
        db, QStringLiteral("SELECT id FROM t_employee_workplace WHERE employeeid = ? AND wpid = ?"), {id, ctx_.run().wpid.get()},
        &ok, &error);
    if (ok && !workplace.isValid()) {
        ctx_.port().show_message(QStringLiteral("Сотрудник не может работать на данном рабочем месте!\n\r"
                                                "Добавьте это рабочее место в карточку сотрудника в бэк-офисе."),
                                 help_mode());
        return false;
    }
    QList<InterfaceRow> rows;
    {
        QSqlQuery interfaces(db);
        ok = ok
            && sql::exec(interfaces,
                         QStringLiteral("SELECT DISTINCT si.value, si.name FROM t_employee_interface tei "
                                        "JOIN s_interfaces si ON si.id = tei.rollid "
                                        "WHERE tei.employeeid = ? AND si.value > 1 ORDER BY si.value"),
                         {id}, &error);
        if (!ok) {
            ctx_.diag(QStringLiteral("Ошибка выполнения запроса ") + error);
            return false;
        }
        while (interfaces.next())
            rows.append({interfaces.value(0).toInt(), interfaces.value(1).toString()});
    }
    if (rows.isEmpty()) {
        ctx_.port().show_message(QStringLiteral("Сотрудник не может работать, так как у него не выбраны интерфейсы!\n\r"
                                                "Выберите интерфейсы в карточке сотрудника в бэк-офисе."),
                                 help_mode());
        return false;
    }
    // The employee is stored only after every check has passed. open_Interface copies these fields
    // into the run state.
    employee_id = id;
    employee_name = name;
    // A single interface opens straight away, and checkPassword returns only after its screen has
    // closed. Several interfaces are left for the buttons, and checkPassword returns true at once.
    if (rows.size() == 1) {
        open_Interface(rows.first().value);
        return true;
    }
    interface_rows_ = rows;
    return true;
}

void MainLogic::cancel_interface_choice()
{
    interface_rows_.clear();
    employee_id = 0;
    employee_name.clear();
}

bool MainLogic::open_change()
{
    // The same opening as the cashier desk's: one open shift per point even
    // when two workstations open at once.
    return ShiftBook(ctx_).open_change();
}

// Keeps one p_interface_statistic row per interface value. The first opening inserts it, and later
// openings refresh its name and lastaction. A failure only writes a diagnostic line and never
// blocks the opening.
void MainLogic::record_interface_statistics(const InterfaceRow& row)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    QString error;
    bool ok = false;
    const QVariant existing =
        sql::scalar(db, QStringLiteral("SELECT id FROM p_interface_statistic WHERE interface = ?"), {row.value}, &ok, &error);
    if (ok)
        ok = existing.isValid()
            ? sql::exec(db, QStringLiteral("UPDATE p_interface_statistic SET interface_name = ?, lastaction = NOW() WHERE id = ?"),
                        {row.name, existing}, &error)
            : sql::exec(db,
                        QStringLiteral("INSERT INTO p_interface_statistic (interface_name, interface, lastaction) "
                                       "VALUES (?, ?, NOW())"),
                        {row.name, row.value}, &error);
    if (!ok)
        ctx_.diag(QStringLiteral("Ошибка при формировании статистики интерфейсов... ") + error);
}

bool MainLogic::open_Interface(int value)
{
    if (current_interface != 0)
        return false; // one employee's screen at a time (see checkPassword)
    interface_rows_.clear();
    InterfaceRow row{value, interface_name(value)};
    // current_interface is set before the shift check, so checkPassword refuses every code from
    // here until the state is cleared.
    current_interface = value;
    ctx_.run().employee_id = employee_id;
    ctx_.run().employee_name = employee_name;
    ctx_.run().interface_code = value;

    // Any status other than 0 counts as having no usable shift. Only an employee with the cashier
    // interface (value 2) is offered to open one, and only when the status is exactly 1. Any other
    // status gets the "already open" message.
    if (ctx_.base().get_change_status() != 0 && needs_open_shift(value)) {
        MessageOptions closes;
        closes.auto_close = true;
        closes.auto_close_ms = 2000;
        ctx_.port().show_message(QStringLiteral("Смена не открыта!"), closes);
        const bool cashier = sql::scalar(ctx_.base().dbConnect(),
                                         QStringLiteral("SELECT tei.id FROM t_employee_interface tei JOIN s_interfaces si "
                                                        "ON si.id = tei.rollid WHERE tei.employeeid = ? AND si.value = 2"),
                                         {employee_id})
                                 .isValid();
        bool opened_now = false;
        if (cashier) {
            if (ctx_.base().get_change_status() != 1)
                ctx_.port().show_message(QStringLiteral("Смена уже открыта!"));
            else if (ctx_.port().ask_yes_no(QStringLiteral("Хотите открыть смену?")))
                opened_now = open_change() && ctx_.base().get_change_status() == 0;
        }
        // The employee who has just opened the shift goes on into the
        // interface they chose instead of typing the code a second time.
        if (!opened_now) {
            // Every refusal rolls back the state set above, run state included, so the keypad
            // starts clean.
            current_interface = 0;
            employee_id = 0;
            employee_name.clear();
            ctx_.run().log_out();
            return false;
        }
    }

    // The session, statistics and entry journal come before the screen, and the exit journal and
    // session kill come after it. Each opening therefore gets both journal lines even when the
    // screen throws.
    sessions_.create_employee_session();
    record_interface_statistics(row);
    ctx_.journals().journal(row.name + QStringLiteral(" : Вход - ") + employee_name, 15);
    bool opened = true;
    try {
        screens_.open_interface_screen(row);
    } catch (const std::exception& e) {
        // The employee is logged out as usual, and the caller learns that
        // the screen did not work.
        ctx_.diag(QStringLiteral("Ошибка выбоа интерфейса: ") + QString::fromUtf8(e.what()));
        opened = false;
    }
    ctx_.journals().journal(value == 6 ? QStringLiteral("Салон : Выход- ") + employee_name
                                       : row.name + QStringLiteral(" : Выход - ") + employee_name,
                            16);
    sessions_.kill_employee_session();
    current_interface = 0;
    employee_id = 0;
    employee_name.clear();
    ctx_.run().log_out();
    return opened;
}

bool MainLogic::AppTerminate(bool by_request, bool work_form_open)
{
    // A close the user did not ask for is refused only while a work screen is open. An explicit
    // request goes on to the sync and password checks.
    if (!by_request && work_form_open)
        return false;
    if (sync_running && sync_running()) {
        MessageOptions closes;
        closes.auto_close = true;
        closes.auto_close_ms = 3000;
        ctx_.port().show_message(QStringLiteral("Дождитесь окончания синхронизации..."), closes);
        return false;
    }
    TDM_BASE& base = ctx_.base();
    // The exit password is asked only while the database is open, so a lost connection does not
    // keep the program from closing.
    if (base.dbConnect().isOpen() && !rights_.check_point_password(QStringLiteral("pwdexit"), QStringLiteral("\"Выход\"")))
        return false;
    // Past the checks, teardown runs in this order: stop the sync timer, call the session-ending
    // hook, kill the workplace session, disconnect, then fix the database file names with the
    // connection already closed.
    if (stop_sync_timer)
        stop_sync_timer();
    if (ctx_.end_session)
        ctx_.end_session();
    sessions_.kill_workplace_session();
    base.disconnectDB();
    base.fix_database_file_names();
    const QString shutdown = ctx_.installation().shutdown_command;
    if (ctx_.workplace().switch_off_at_exit && !shutdown.isEmpty()) {
        // The shutdown command is split like a shell line. The first part is the program and the
        // rest are its arguments. It is started detached, so closing does not wait for it.
        QStringList parts = QProcess::splitCommand(shutdown);
        const QString program = parts.takeFirst();
        if (!QProcess::startDetached(program, parts))
            ctx_.diag(QStringLiteral("Не удалось выключить компьютер: ") + shutdown);
    }
    // NotCorectTerminated is written as 0 only on this path; every refusal above returns before
    // it.
    ctx_.settings().write(QStringLiteral("NotCorectTerminated"), QStringLiteral("0"));
    return true;
}

void MainLogic::settings_prompt()
{
    InputRequest request;
    request.caption = QStringLiteral("Введите пароль настроек");
    request.is_password = true;
    const std::optional<QString> typed = ctx_.port().input_value(request);
    // A cancelled prompt returns silently, without the wrong-password message.
    if (!typed)
        return;
    const QString expected = ctx_.settings().read(QStringLiteral("settings_pwd"), ctx_.installation().initial_settings_password);
    // An empty expected password refuses every entry, so the settings never open on an empty
    // password.
    if (expected.isEmpty() || *typed != expected) {
        ctx_.port().show_message(QStringLiteral("Неверный пароль!"));
        return;
    }
    if (open_workstation_settings)
        open_workstation_settings();
}
