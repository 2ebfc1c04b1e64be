/*
 * Database-backed tests of the login flow in MainLogic, run on both engines against the staff
 * fixture. checkPassword takes an employee code and shows refusals through the test port.
 * Otherwise it opens the only interface, lists several as buttons, or hands service codes to
 * injected callbacks. RecordingScreens records each interface opened and can run code or fail
 * while one is open. Rights checks, key binding defaults and dispatch, AppTerminate's exit path
 * and the employee picker are covered too. Port answers must be queued before the call that asks
 * for them.
 */
#include "DatabaseTest.h"
#include "EmployeePicker.h"
#include "KeyBindings.h"
#include "MainLogic.h"
#include "RecordingScreens.h"
#include "StaffFixture.h"
#include "employee_codes.h"
#include "sql_util.h"

#include <QSqlQuery>

class Login : public StaffDatabaseTest
{
protected:
    void SetUp() override
    {
        StaffDatabaseTest::SetUp();
        // The base setup may skip the test or fail; stopping here avoids building MainLogic on a
        // missing database.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(base().check_workplace_table(db()));
        // Cleared so checkPassword goes on to the employee checks; one test sets it again to reach
        // the synchronisation request.
        ctx().workplace().configuration_missing = false;
        logic = std::make_unique<MainLogic>(ctx(), screens);
    }
    // An open shift is a d_changes row for point 1 with closed = 0.
    void open_shift() { exec("INSERT INTO d_changes (idautomated_point, closed) VALUES (1, 0)"); }
    // Returns the front_descr texts of z_logs rows of one type, read from the logs database in id
    // order.
    QStringList journal(int type)
    {
        QStringList lines;
        QSqlQuery q(base().dbLogs());
        sql::exec(q, "SELECT front_descr FROM z_logs WHERE type = ? ORDER BY id", {type});
        while (q.next())
            lines << q.value(0).toString();
        return lines;
    }

    // Declared before logic, so it is destroyed after the MainLogic that was given it.
    RecordingScreens screens;
    std::unique_ptr<MainLogic> logic;
};
ZERIMO_ON_BOTH_ENGINES(Login);

TEST_P(Login, RefusalsExplainThemselves)
{
    // Each refusal must show exactly one message, open nothing and leave employee_id at 0; 9999
    // and 6666 share the wrong-password text.
    const std::pair<const char*, const char*> cases[] = {
        {"9999", "Не верный пароль!\n\rВоспользуйтесь паролем одного из созданых пользователей"},
        {"6666", "Не верный пароль!\n\rВоспользуйтесь паролем одного из созданых пользователей"}, // deleted
        {"3333", "У сотрудника не включена опция \"пользователь системы\"!"},
        {"4444", "Сотрудник не может работать на данном рабочем месте!"},
        {"5555", "Сотрудник не может работать, так как у него не выбраны интерфейсы!"},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        port().clear();
        EXPECT_FALSE(logic->checkPassword(code));
        ASSERT_EQ(port().shown().size(), 1);
        EXPECT_TRUE(port().shown()[0].startsWith(QString::fromUtf8(text))) << port().shown()[0].toStdString();
        EXPECT_TRUE(screens.opened.isEmpty());
        EXPECT_EQ(logic->employee_id, 0);
    }
    port().clear();
    // An empty code is refused without any message.
    EXPECT_FALSE(logic->checkPassword(""));
    EXPECT_TRUE(port().shown().isEmpty());
}

TEST_P(Login, OneInterfaceOpensAtOnceWhenTheShiftIsOpen)
{
    // Without a shift the code is still accepted, but the waiter's only interface is not opened
    // and no shift is offered.
    EXPECT_TRUE(logic->checkPassword("2222"));
    EXPECT_TRUE(screens.opened.isEmpty());
    EXPECT_EQ(port().shown(), QStringList{"Смена не открыта!"}) << "a waiter without a cashier interface is not asked";

    open_shift();
    port().clear();
    // With the shift open the single interface opens at once; closing it writes a type 15 login
    // line and a type 16 logout line.
    EXPECT_TRUE(logic->checkPassword("2222"));
    EXPECT_EQ(screens.opened, QList<int>{3});
    EXPECT_TRUE(port().shown().isEmpty());
    EXPECT_EQ(journal(15), QStringList{"Официант : Вход - Борис"});
    EXPECT_EQ(journal(16), QStringList{"Официант : Выход - Борис"});
    EXPECT_EQ(logic->employee_id, 0) << "the login pad is back";
    // Opening also records the interface name in p_interface_statistic.
    EXPECT_EQ(sql::scalar(db(), "SELECT interface_name FROM p_interface_statistic WHERE interface = 3").toString(), "Официант");
}

// A code entered while an employee's screen is open (a second Enter while it
// opens) is ignored: logging the employee out under the open screen would
// make it drop the order it holds.
TEST_P(Login, ACodeEnteredWhileAScreenIsOpenIsIgnored)
{
    open_shift();
    int interface_inside = -1, employee_inside = -1;
    // Runs while interface 3 is open: a second code and a second open_Interface must both be
    // refused, and run() must show the open interface and employee.
    screens.while_open = [&](const InterfaceRow&) {
        EXPECT_FALSE(logic->checkPassword("2222"));
        EXPECT_FALSE(logic->open_Interface(3));
        interface_inside = ctx().run().interface_code;
        employee_inside = ctx().run().employee_id;
    };
    EXPECT_TRUE(logic->checkPassword("2222"));
    EXPECT_EQ(screens.opened, QList<int>{3});
    EXPECT_EQ(interface_inside, 3);
    EXPECT_GT(employee_inside, 0);
    // A single login line confirms the refused second code logged nobody in.
    EXPECT_EQ(journal(15).size(), 1);
    EXPECT_EQ(ctx().run().interface_code, 0) << "logged out once the screen closed";
}

// A screen that fails as it opens is reported as a failure, not as a
// session that went well; the employee is logged out all the same.
TEST_P(Login, AScreenThatFailsIsNotReportedAsOpened)
{
    open_shift();
    // fail_with makes the next screen fail with this text as it opens; the text reaches the
    // diagnostic log after the failure message.
    screens.fail_with = "нет принтера";
    ASSERT_TRUE(logic->checkPassword("1111"));
    EXPECT_FALSE(logic->open_Interface(2));
    EXPECT_FALSE(ctx().diag_log().lines().filter("Ошибка выбоа интерфейса: нет принтера").isEmpty());
    EXPECT_EQ(logic->employee_id, 0);
    EXPECT_EQ(ctx().run().employee_id, 0);
}

TEST_P(Login, SeveralInterfacesBecomeButtonsAndTheCashierMayOpenTheShift)
{
    // Employee 1111 has two interfaces, so the code is accepted but nothing opens; interface_rows
    // holds the choices in order.
    EXPECT_TRUE(logic->checkPassword("1111"));
    ASSERT_EQ(logic->interface_rows().size(), 2);
    EXPECT_EQ(logic->interface_rows()[0].value, 2);
    EXPECT_EQ(logic->interface_rows()[1].name, "Официант");
    EXPECT_TRUE(screens.opened.isEmpty());

    EXPECT_TRUE(logic->open_Interface(2)) << "the cashier works without a shift";
    EXPECT_EQ(screens.opened, QList<int>{2});

    ASSERT_TRUE(logic->checkPassword("1111"));
    // Answering no to the shift offer refuses the waiter's screen and shows the shift message;
    // screens.opened is unchanged.
    port().answer_yes_no(false, "Хотите открыть смену?");
    EXPECT_FALSE(logic->open_Interface(3)) << "no shift, no waiter's screen";
    EXPECT_TRUE(port().was_shown("Смена не открыта!"));
    EXPECT_EQ(screens.opened, QList<int>{2});

    ASSERT_TRUE(logic->checkPassword("1111"));
    // Answering yes opens the shift under employee 1, journals it as type 13 and continues into
    // screen 3.
    port().answer_yes_no(true, "Хотите открыть смену?");
    EXPECT_TRUE(logic->open_Interface(3)) << "the shift opened: on into the screen chosen";
    EXPECT_EQ(base().get_change_status(), 0) << "the shift was opened";
    EXPECT_EQ(journal(13), QStringList{"Открытие смены - Анна"});
    EXPECT_EQ(sql::scalar(db(), "SELECT employeeid FROM d_changes").toInt(), 1);
    EXPECT_EQ(screens.opened, (QList<int>{2, 3}));
    EXPECT_EQ(logic->employee_id, 0) << "logged out when the screen closed";
}

TEST_P(Login, MissingConfigurationAsksForASynchronisation)
{
    // With configuration missing, the first attempt refuses, asks for a synchronisation and sets
    // both version options to "-1".
    ctx().workplace().configuration_missing = true;
    base().set_option("base_version", "12");
    EXPECT_FALSE(logic->checkPassword("2222"));
    EXPECT_EQ(port().shown(), QStringList{"Пожалуйста выполните синхронизацию еще раз..."});
    EXPECT_EQ(base().get_option("base_version"), "-1");
    EXPECT_EQ(base().get_option("base_script_version"), "-1");

    bool ran = false;
    // When sync_running reports true, the next attempt calls run_sync_now and shows the retry
    // message instead.
    logic->sync_running = [] { return true; };
    logic->run_sync_now = [&] { ran = true; };
    port().clear();
    EXPECT_FALSE(logic->checkPassword("2222"));
    EXPECT_TRUE(ran);
    EXPECT_EQ(port().shown(), QStringList{"Программа пытается сделать синхронизацию повторно, ожидайте!"});
}

TEST_P(Login, ServiceCodesNeverLogAnybodyIn)
{
    int toggled = 0, settings_opened = 0;
    logic->toggle_diag_log = [&] { ++toggled; };
    logic->open_workstation_settings = [&] { ++settings_opened; };
    // The log service code only calls toggle_diag_log and returns false.
    EXPECT_FALSE(logic->checkPassword(ctx().installation().service_code_log));
    EXPECT_EQ(toggled, 1);

    // The settings code first asks for the settings password; a wrong answer shows a refusal and
    // leaves the callback uncalled.
    port().answer_input(QString("wrong"));
    EXPECT_FALSE(logic->checkPassword(ctx().installation().service_code_settings));
    EXPECT_EQ(settings_opened, 0);
    EXPECT_TRUE(port().was_shown("Введите пароль настроек"));
    EXPECT_TRUE(port().was_shown("Неверный пароль!"));
    // The installation's initial settings password opens the settings through the callback.
    port().answer_input(ctx().installation().initial_settings_password);
    logic->checkPassword(ctx().installation().service_code_settings);
    EXPECT_EQ(settings_opened, 1);
}

TEST_P(Login, PointPasswordsAndRights)
{
    // Point passwords are stored as derive_point_password(code, code_salt_a); "Null" and an empty
    // string are the two unset forms tested here.
    const QString salt = ctx().installation().code_salt_a;
    ASSERT_TRUE(sql::exec(db(), "UPDATE s_automated_point SET pwdDiscount = ?, pwdrefuse = 'Null', pwdexit = ''",
                          {derive_point_password("4321", salt)}));
    ctx().run().employee_id = 2;
    Rights& rights = logic->rights();

    port().answer_input(QString("4321"));
    EXPECT_TRUE(rights.check_point_password("pwdDiscount", "скидки"));
    EXPECT_TRUE(port().was_shown("Введите пароль для скидки"));
    port().answer_input(QString("1234"));
    EXPECT_FALSE(rights.check_point_password("pwdDiscount", "скидки"));
    // nullopt stands for a cancelled input, which refuses.
    port().answer_input(std::nullopt);
    EXPECT_FALSE(rights.check_point_password("pwdDiscount", "скидки")) << "cancelled";

    port().clear();
    // An unset password where one is required refuses and shows a message asking to set one. An
    // empty pwdexit passes, and an unknown column refuses.
    EXPECT_FALSE(rights.check_point_password("pwdrefuse", "отказа")) << "\"Null\" counts as not set";
    EXPECT_TRUE(port().shown()[0].startsWith("Для отказа позиции в счете необходимо установить пароль!"));
    EXPECT_TRUE(rights.check_point_password("pwdexit", "\"Выход\"")) << "no password needed to leave";
    EXPECT_FALSE(rights.check_point_password("no_such_column", "x"));

    // An employee with the discount right is never asked.
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO t_employee_front_rights (id, empid, can_discount, can_service) VALUES (1, 2, 1, 0)"));
    port().clear();
    EXPECT_TRUE(rights.check_point_password("pwdDiscount", "скидки"));
    EXPECT_TRUE(port().shown().isEmpty());
    // has_access reads the named column of the employee's t_employee_front_rights row; no row
    // means no access.
    EXPECT_TRUE(rights.has_access(2, "can_discount"));
    EXPECT_FALSE(rights.has_access(2, "can_service"));
    EXPECT_FALSE(rights.has_access(1, "can_discount")) << "no rights row";

    // check_front_right uses run().employee_id (2 here); a right the employee lacks shows "Нет
    // прав!" once.
    EXPECT_FALSE(rights.check_front_right("can_service"));
    EXPECT_EQ(port().shown(), QStringList{"Нет прав!"});
    EXPECT_TRUE(rights.check_front_right("can_discount"));
    ctx().run().employee_id = 1; // no rights row: the point password decides
    port().answer_input(QString("4321"));
    // Employee 1 has no rights row, so the point password named in the second argument decides.
    EXPECT_TRUE(rights.check_front_right("can_discount", "pwdDiscount", "скидки"));
    // With no point password column given, employee 1 still passes.
    EXPECT_TRUE(rights.check_front_right("can_discount"));
    // A right name that is not a plain column name is refused.
    EXPECT_FALSE(rights.check_front_right("can_discount; DROP TABLE s_employee"));
}

TEST_P(Login, KeyBindingsDefaultsAndDispatch)
{
    KeyBindings keys(ctx());
    // Called twice to show defaults are written only into an empty table: 26 rows, not 52.
    keys.fill_defaults_if_empty();
    keys.fill_defaults_if_empty();
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM c_key_bindings").toInt(), 26);

    QStringList called;
    KeyBindings::Handlers handlers{{"btn_payClick", [&] { called << "pay"; }},
                                   {"btn_backClick", [&] { called << "back"; }},
                                   {"btn_exitClick", [&] { throw std::runtime_error("нет формы"); }}};
    // Return on sales_form runs btn_payClick. The last argument is the open interface number, and
    // a key code with no binding returns false.
    EXPECT_TRUE(keys.dispatch_key_binding("sales_form", KeyBindings::virtual_key(Qt::Key_Return), handlers, 4));
    EXPECT_EQ(called, QStringList{"pay"});
    EXPECT_FALSE(keys.dispatch_key_binding("sales_form", 999, handlers, 4));

    ASSERT_TRUE(sql::exec(db(), "INSERT INTO c_key_bindings (key_name, key_value, key_system, form, action) "
                                "VALUES ('Назад', 'F9', 120, 'sales_form', 'btn_backClick')"));
    // The added F9 back binding is skipped with interface 4 and runs with interface 3.
    keys.dispatch_key_binding("sales_form", 120, handlers, 4);
    EXPECT_EQ(called, QStringList{"pay"}) << "no way back from the sales interface";
    keys.dispatch_key_binding("sales_form", 120, handlers, 3);
    EXPECT_EQ(called, (QStringList{"pay", "back"}));

    // A throwing handler is caught; the diagnostic log gets the procedure name and, after a CRLF,
    // the exception text.
    keys.dispatch_key_binding("sales_form", KeyBindings::virtual_key(Qt::Key_Escape), handlers, 4);
    // section(": ", 1) drops the line number and time prefix.
    EXPECT_EQ(ctx().diag_log().lines().last().section(": ", 1),
              "Ошибка при вызове процедуры \"btn_exitClick\" (внешний вызов)...\r\nнет формы");
}

TEST_P(Login, ExitWaitsForTheSynchronisationAndAsksTheExitPassword)
{
    logic->sync_running = [] { return true; };
    // While a synchronisation runs, exit is refused with a message; with the second flag set it is
    // refused as well.
    EXPECT_FALSE(logic->AppTerminate(true, false));
    EXPECT_EQ(port().shown(), QStringList{"Дождитесь окончания синхронизации..."});
    EXPECT_FALSE(logic->AppTerminate(false, true)) << "a work form is open";

    logic->sync_running = [] { return false; };
    ASSERT_TRUE(sql::exec(db(), "UPDATE s_automated_point SET pwdexit = ?",
                          {derive_point_password("0000", ctx().installation().code_salt_a)}));
    // A wrong exit password refuses and leaves the database connected.
    port().answer_input(QString("1"));
    EXPECT_FALSE(logic->AppTerminate(true, false));
    EXPECT_TRUE(port().was_shown("Введите пароль для \"Выход\""));
    EXPECT_TRUE(base().dbConnect().isOpen());

    bool ended = false;
    ctx().end_session = [&] { ended = true; };
    port().answer_input(QString("0000"));
    // The right password ends the session, closes the connection and writes "0" to
    // NotCorectTerminated.
    EXPECT_TRUE(logic->AppTerminate(true, false));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(base().dbConnect().isOpen());
    EXPECT_EQ(ctx().settings().read("NotCorectTerminated"), "0");
}

TEST_P(Login, EmployeePickerListsThisWorkplacesUsers)
{
    const auto names = [](const QList<EmployeeChoice>& choices) {
        QStringList list;
        for (const EmployeeChoice& c : choices)
            list << QString::number(c.id) + " " + c.name;
        return list;
    };
    // The list always starts with the id-0 "БЕЗ СОТРУДНИКА" entry, even when the second argument
    // leaves no employees.
    EXPECT_EQ(names(employee_choices(ctx())), (QStringList{"0 БЕЗ СОТРУДНИКА", "1 Анна", "2 Борис", "5 Дина"}));
    EXPECT_EQ(names(employee_choices(ctx(), {2})), (QStringList{"0 БЕЗ СОТРУДНИКА", "1 Анна"}));
    EXPECT_EQ(names(employee_choices(ctx(), {6, 7, 8})), QStringList{"0 БЕЗ СОТРУДНИКА"});

    // select_employee returns the picked employee, or nothing when the pick is cancelled.
    port().answer_employee(2);
    const auto chosen = select_employee(ctx());
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->name, "Борис");
    port().answer_employee(std::nullopt);
    EXPECT_FALSE(select_employee(ctx()).has_value());
}
