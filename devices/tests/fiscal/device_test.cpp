/*
 * Exercises the device layer against emulated hardware with no database: the customer display,
 * cash movements, X and Z reports, driver load and call failures, persistence of emulated register
 * state, register passwords, text printing and the settings screen's actions. Most tests run a
 * case table in a loop under SCOPED_TRACE. Each case sets workplace().which_fr_use to pick the
 * register kind, then reads the emulator's calls, journal and tape through backend. Some tests
 * build a second FiscalDeviceFactory on the same data folder to model a restart or a driver that
 * fails to load.
 */
#include "FiscalFixture.h"

#include "AtolEmulator.h"
#include "DisplayEmulator.h"
#include "PortRegisterEmulator.h"
#include "PrintDriverEmulator.h"
#include "ShtrihEmulator.h"

#include <QFile>

// ---------------------------------------------------------------------------
// Customer display

TEST_F(FiscalDeviceTest, CustomerDisplayShowsTwoLinesOfTwentyCharacters)
{
    // One display case: the mode, the two input lines, the two lines expected on the display, and
    // the expected driver call sequence.
    struct Case
    {
        int mode;
        QString first, second;
        QString line1, line2;
        QStringList calls;
    };
    // Mode 0 fits each line to 20 characters. "Сумма к оплате:" (15) gets five trailing spaces,
    // and the 27-character line is cut to "Очень длинная первая". It uses ClearDispl then
    // EnterStr. Mode 1 passes text through unchanged with one FRunStr per line.
    const QList<Case> cases{
        {0, "Сумма к оплате:", "2310", "Сумма к оплате:     ", "2310                ", {"ClearDispl", "EnterStr"}},
        {0, "Очень длинная первая строка", "", "Очень длинная первая", "                    ", {"ClearDispl", "EnterStr"}},
        {1, "Добро пожаловать в наше кафе", "Скидки", "Добро пожаловать в наше кафе", "Скидки",
         {"ClearDispl", "FRunStr", "FRunStr"}},
    };
    DisplayEmulator& display = backend->display();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        // Clearing per case makes the first and last journal entries belong to this call alone.
        display.clear_journal();
        factory->display().show_on_display(c.mode, c.first, c.second);
        EXPECT_EQ(display.line(1), c.line1);
        EXPECT_EQ(display.line(2), c.line2);
        EXPECT_EQ(display.calls(), c.calls);
        // Every show enables the display first and disables it last.
        EXPECT_EQ(display.journal().first(), "Enable=true");
        EXPECT_EQ(display.journal().last(), "Enable=false");
    }
    // After the loop the file holds the last case's two lines, unpadded and one per line.
    QFile shown(display.display_file());
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(shown.readAll()), "Добро пожаловать в наше кафе\nСкидки\n");

    // The sales screen's door shows nothing unless the workstation uses a display.
    display.clear_journal();
    // displ_b gates the display reached through ctx().devices(). At 0 the emulator's journal stays
    // empty.
    ctx().workplace().displ_b = 0;
    ctx().devices().display->show_on_display("Сдача:", "190");
    EXPECT_TRUE(display.journal().isEmpty());
    ctx().workplace().displ_b = 1;
    // The two-argument call through the devices pads its line to 20 characters like mode 0.
    ctx().devices().display->show_on_display("Сдача:", "190");
    EXPECT_EQ(display.line(1), "Сдача:              ");

    // A display that cannot be reached shows nothing and says so in the log.
    FiscalDeviceFactory fresh(ctx(), std::make_unique<EmulatedBackend>(ctx().paths().data_dir, ctx().clock(),
                                                                       RegisterPasswords::load(ctx())));
    // The load failure is set on this fresh factory's own backend, so the shared backend used by
    // the other checks is untouched.
    static_cast<EmulatedBackend&>(fresh.backend()).fail_loading("DrvDspl.v1_2", "нет устройства");
    fresh.display().show_on_display(0, "a", "b");
    // The failure is reported in the diagnostic log rather than returned to the caller.
    EXPECT_TRUE(ctx().diag_log().lines().join('\n').contains("Ошибка при обращении к объекту DrvDspl.v1_2."));
}

// ---------------------------------------------------------------------------
// Cash movements

TEST_F(FiscalDeviceTest, CashMovementsByRegisterKind)
{
    // kind is the which_fr_use value, expected is FR_money's return code, and shown lists the
    // messages put on the test port.
    struct Case
    {
        const char* name;
        int kind;
        QString direction;
        double amount;
        int expected;
        QStringList shown;
        QString tape_line; // a line the register printed, empty for none
    };
    // Kinds 4 and 100 succeed without touching a device, kind 99 fails on its library, and -1
    // means no register is chosen. The refused payout asks 9000 while the kind 0 drawer holds 5000
    // − 2000 = 3000.
    const QList<Case> cases{
        {"Shtrih takes money in", 0, "in", 5000.4, 1, {}, "Внесение денег в кассу"},
        {"Shtrih pays out what it holds", 0, "out", 2000, 1, {}, "Изъятие денег из кассы"},
        {"Shtrih refuses to pay out more", 0, "out", 9000, 0,
         {"Ошибка при изъятии денег... Не хватает наличности в кассе"}, {}},
        {"ATOL takes money in", 2, "in", 700.5, 1, {}, "Внесение денег в кассу"},
        {"the port register takes money in", 1, "in", 300, 1, {}, "Внесение денег в кассу"},
        {"iKKM keeps no cash: done without a device", 4, "in", 300, 1, {}, {}},
        {"the driver library keeps no cash: done without a device", 100, "out", 300, 1, {}, {}},
        {"Web-Kassa without its library", 99, "in", 300, 0, {"Не удалось загрузить библиотеку WEB_Kassa.dll"}, {}},
        {"no register chosen", -1, "in", 300, 0, {"Не выбран Фискальный принтер для работы!"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx().workplace().which_fr_use = c.kind;
        // The port is cleared per case so shown holds only this case's messages.
        test.port().clear();
        EXPECT_EQ(ctx().devices().fiscal->FR_money(c.direction, c.amount), c.expected);
        EXPECT_EQ(test.port().shown(), c.shown);
        if (!c.tape_line.isEmpty()) {
            // Only kinds 0, 2 and 1 print a tape line, so the chained choice covers every case
            // that has one.
            const QStringList tape = c.kind == 0   ? backend->shtrih().tape()
                                   : c.kind == 2 ? backend->atol().tape()
                                                 : backend->port_register().tape();
            EXPECT_TRUE(tape.contains(c.tape_line));
        }
    }
    // Shtrih registers whole units; 5000.4 came in as 5000.
    EXPECT_EQ(backend->shtrih().cash_in_drawer(), 3000);
    // The kind 2 emulator keeps the fraction: 700.5 stays 700.5.
    EXPECT_EQ(backend->atol().cash_in_drawer(), 700.5);

    // With no register at the workplace nothing is registered and nothing fails.
    ctx().workplace().use_FR = 0;
    ctx().workplace().which_fr_use = -1;
    // use_FR 0 takes precedence. The same which_fr_use of -1 gave 0 and an error message in the
    // table above.
    EXPECT_EQ(ctx().devices().fiscal->FR_money("in", 100), 1);
}

// ---------------------------------------------------------------------------
// X and Z reports

TEST_F(FiscalDeviceTest, ReportsOnTheRegisters)
{
    // ATOL without a session: "ok" and no report printed.
    ctx().workplace().which_fr_use = 2;
    EXPECT_EQ(registers().z_report(), "ok");
    EXPECT_FALSE(backend->atol().calls().contains("Report"));

    // With a session: the X report in mode 2 with its own password, then the Z report closes it.
    backend->atol().open_session();
    backend->atol().clear_journal();
    EXPECT_EQ(registers().x_report(), "ok");
    const QStringList x = backend->atol().journal();
    EXPECT_TRUE(x.contains("Mode=2"));
    EXPECT_TRUE(x.contains("ReportType=2"));
    EXPECT_TRUE(backend->atol().tape().contains("ОТЧЕТ БЕЗ ГАШЕНИЯ"));
    EXPECT_EQ(registers().z_report(), "ok");
    // The Z report that succeeds here is what closes the session.
    EXPECT_FALSE(backend->atol().session_open());

    // Shtrih: a shift over 24 hours is closed by the Z report.
    ctx().workplace().which_fr_use = 0;
    backend->shtrih().force_mode(3);
    EXPECT_EQ(registers().z_report(), "ok");
    EXPECT_FALSE(backend->shtrih().shift_open());
    // A shift already closed: "ok", and the log says so.
    EXPECT_EQ(registers().z_report(), "ok");
    EXPECT_TRUE(ctx().diag_log().lines().join('\n').contains(
        "Смена уже закрыта: 115. Команда не поддерживается в данном режиме"));
    // The X report's failure is its own text.
    backend->shtrih().force_result("PrintReportWithoutCleaning", ShtrihEmulator::kNoPaper);
    EXPECT_EQ(registers().x_report(), "Ошибка X-report на ККМ: 107. Нет чековой ленты");

    // The port register.
    ctx().workplace().which_fr_use = 1;
    EXPECT_EQ(registers().x_report(), "ok");
    EXPECT_TRUE(backend->port_register().tape().contains("ОТЧЕТ БЕЗ ГАШЕНИЯ"));

    ctx().workplace().which_fr_use = -1;
    // With no register chosen, x_report returns "err", where FR_money returned 0.
    EXPECT_EQ(registers().x_report(), "err");
}

// ---------------------------------------------------------------------------
// Faults of the drivers themselves

TEST_F(FiscalDeviceTest, DriverThatFailsToLoadOrRaises)
{
    // With the kind 0 driver failing to load, create_fiscal_register returns ", " followed by the
    // reason, and register_status wraps that reason in its connection error text.
    backend->fail_loading("AddIn.DrvFR", "Класс не зарегистрирован");
    EXPECT_EQ(factory->create_fiscal_register(0), ", Класс не зарегистрирован");
    EXPECT_EQ(registers().register_status(),
              "Ошибка при подключеннии FR Не удалось загрузить драйвер \"Штрих-Light-ФР-К\" Класс не зарегистрирован");

    // A driver raising in the middle of the status check: the check fails and the error log has it.
    FiscalDeviceTest::SetUp();
    // Disconnect still follows the call that raised, as the calls check below shows.
    backend->shtrih().throw_on("GetShortECRStatus", "Ошибка OLE 0x80004005");
    EXPECT_EQ(registers().register_status(), "Ошибка при проверке статуса FRОшибка OLE 0x80004005");
    EXPECT_EQ(backend->shtrih().calls(), (QStringList{"Connect", "GetShortECRStatus", "Disconnect"}));
    // The raised message also reaches the error log file, not just the returned text.
    QFile log(ctx().error_log().file_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("Ошибка OLE 0x80004005"));

    // An ATOL that cannot be enabled.
    ctx().workplace().which_fr_use = 2;
    // A forced DeviceEnabled failure turns into the connection error text with the register's
    // reason.
    backend->atol().force_result("DeviceEnabled", AtolEmulator::kNoConnection);
    EXPECT_EQ(registers().register_status(), "Ошибка при подключеннии FR Нет связи");
}

TEST_F(FiscalDeviceTest, TheDriverOfTheKindIsCreatedAtStart)
{
    // The port register's state is read as soon as its driver exists.
    EXPECT_EQ(factory->create_fiscal_register(1), "");
    // An empty result means success. Creating the kind 1 driver immediately opens its port, reads
    // status and closes it.
    EXPECT_EQ(backend->port_register().calls(), (QStringList{"OpenPort", "GetStatus", "ClosePort"}));
    EXPECT_EQ(factory->create_fiscal_register(2), "");
    EXPECT_TRUE(backend->atol().journal().isEmpty()); // created, not yet used
    EXPECT_EQ(factory->create_fr_like_printer(), "");

    // A back-end this build does not have: every driver fails to load, and says why.
    ctx().settings().write("device_backend", "serial");
    // Without an explicit backend, the factory takes the back-end name from the device_backend
    // setting written above.
    FiscalDeviceFactory serial(ctx());
    EXPECT_EQ(serial.create_fiscal_register(0),
              ", Подключение устройств \"serial\" недоступно в этой сборке (AddIn.DrvFR)");
}

TEST_F(FiscalDeviceTest, AWorkplaceWithARegisterIsToldWhatRegistersItsSales)
{
    struct Case
    {
        bool use_fr;
        QString backend;
        QString warning; // a part of the warning, empty for none
    };
    // A warning appears only when the workplace uses a register: an empty back end, one this build
    // lacks, or the emulator.
    const QList<Case> cases{
        {false, "", ""},
        {false, "emulator", ""},
        {true, "", "не подключен"},
        {true, "serial", "\"serial\" недоступно"},
        {true, "emulator", "эмулируется"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend.toStdString() + (c.use_fr ? " use_FR" : ""));
        // fiscal_backend_warning is a free function and is checked without any factory.
        const QString warning = fiscal_backend_warning(c.use_fr, c.backend);
        if (c.warning.isEmpty())
            EXPECT_EQ(warning, "");
        else
            EXPECT_TRUE(warning.contains(c.warning)) << warning.toStdString();
    }
}

// ---------------------------------------------------------------------------
// The emulated registers remember

TEST_F(FiscalDeviceTest, RegisterStateAndCounterSurviveARestart)
{
    ctx().workplace().which_fr_use = 0;
    // Each cash movement is one document, so two movements leave the counter at 2.
    ASSERT_EQ(registers().FR_money("in", 1000), 1);
    ASSERT_EQ(registers().FR_money("out", 400), 1);
    EXPECT_EQ(registers().last_document_number(), 2);

    // The next run: new driver objects on the same data folder.
    FiscalDeviceFactory next(ctx(), std::make_unique<EmulatedBackend>(ctx().paths().data_dir, ctx().clock(),
                                                                      RegisterPasswords::load(ctx())));
    // The new factory reads the same data folder, so the document counter, the open shift and the
    // drawer's 1000 − 400 = 600 carry over.
    EXPECT_EQ(next.registers().last_document_number(), 2);
    auto& shtrih = static_cast<EmulatedBackend&>(next.backend()).shtrih();
    EXPECT_TRUE(shtrih.shift_open());
    EXPECT_EQ(shtrih.cash_in_drawer(), 600);
    // And a day later the shift is over.
    ctx().clock().advance_seconds(25 * 3600);
    EXPECT_EQ(next.registers().register_status().left(22), "Смена на ФР кончилась!");
}

// ---------------------------------------------------------------------------
// Register passwords

TEST_F(FiscalDeviceTest, RegisterPasswordsAreSealedSettingsWithInstallationDefaults)
{
    // With no stored settings, load returns the built-in defaults.
    const RegisterPasswords factory_values = RegisterPasswords::load(ctx());
    EXPECT_EQ(factory_values.port_operator, "0000");
    EXPECT_EQ(factory_values.atol_registration, "30");

    // installation.ini in the data folder overrides a default, and load reads it on every call.
    QFile ini(test.data_dir() + "/installation.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[installation]\natol_x_password=29\n");
    ini.close();
    EXPECT_EQ(RegisterPasswords::load(ctx()).atol_x, "29");

    // store writes the password sealed, so the settings file never contains the plain "4321".
    ASSERT_TRUE(RegisterPasswords::store(ctx(), RegisterPasswords::kPortOperator, "4321"));
    EXPECT_EQ(RegisterPasswords::load(ctx()).port_operator, "4321");
    QFile settings(ctx().paths().settings_file);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    EXPECT_FALSE(stored.contains("4321"));

    // A password the register does not know: the ATOL refuses the X report's mode.
    ctx().workplace().which_fr_use = 2;
    // The X report now uses the "29" from installation.ini, which the emulated register rejects
    // with -3809.
    backend->atol().open_session();
    EXPECT_EQ(registers().x_report(), "Ошибка печати на FR_ATOL: -3809. Неверный пароль");
    for (const QString& line : ctx().diag_log().lines())
        EXPECT_FALSE(line.contains("29")) << line.toStdString();
}

// ---------------------------------------------------------------------------
// Elvis-Micro-F and the register as a text printer

TEST_F(FiscalDeviceTest, MicroFRegistrationAndTextPrinting)
{
    // Registers a single position. The 2500 passed in reaches the driver as Price=25, a division
    // by 100.
    AtolRegister& atol = registers().atol();
    EXPECT_TRUE(atol.micro_F("Чек", 1, 0, 2500));
    EXPECT_EQ(backend->atol().calls(), (QStringList{"SetMode", "Registration", "CloseCheck"}));
    EXPECT_TRUE(backend->atol().journal().contains("Price=25"));
    EXPECT_FALSE(backend->atol().document_open());
    // The document is closed right away and counted as document 1.
    EXPECT_EQ(backend->atol().last_document_number(), 1);

    backend->atol().clear_journal();
    // Each line is printed, then a cut line, and the device is disabled afterwards.
    EXPECT_EQ(atol.print_text({"Подзаказник для №: 12", "1) Борщ", "Кол-во: 2"}), "ok");
    EXPECT_EQ(backend->atol().tape().mid(backend->atol().tape().size() - 4),
              (QStringList{"Подзаказник для №: 12", "1) Борщ", "Кол-во: 2", "~~~~~~~~~~~~~ отрез ~~~~~~~~~~~~"}));
    EXPECT_EQ(backend->atol().journal().last(), "DeviceEnabled=false");

    backend->atol().throw_on("PrintString", "Порт занят");
    // A driver exception becomes the text "FR_ATOL: " followed by its message rather than
    // propagating.
    EXPECT_EQ(atol.print_text({"x"}), "FR_ATOL: Порт занят");
}

// ---------------------------------------------------------------------------
// The settings screen's device actions

TEST_F(FiscalDeviceTest, SettingsScreenDeviceActions)
{
    FiscalSettingsActions& actions = factory->settings_actions();
    AtolEmulator& atol = backend->atol();
    // Drives the emulator directly: enable, password 30, mode 1, then register 2 × 250. This
    // leaves a document open for the action under test to close or cancel.
    auto open_receipt = [&atol] {
        atol.set("DeviceEnabled", true);
        atol.set("Password", "30");
        atol.set("Mode", 1);
        atol.call("SetMode");
        atol.set("Price", 250);
        atol.set("Quantity", 2);
        atol.call("Registration");
        atol.set("TypeClose", 0);
    };

    open_receipt();
    EXPECT_EQ(actions.atol_close_check(), "");
    EXPECT_FALSE(atol.document_open());
    // The closed receipt's total is 2 × 250 = 500, printed in the space-padded 32-character form.
    EXPECT_TRUE(atol.tape().contains(spaced("ИТОГ", "=500.00")));

    open_receipt();
    EXPECT_EQ(actions.atol_cancel_check(), "");
    EXPECT_FALSE(atol.document_open());
    // The annulment mark is the second-to-last tape line.
    EXPECT_EQ(atol.tape().mid(atol.tape().size() - 2, 1), QStringList{"ЧЕК АННУЛИРОВАН"});

    EXPECT_EQ(actions.driver_test(0), "");
    // driver_test(0) only opens the kind 0 driver's properties dialog.
    EXPECT_EQ(backend->shtrih().calls(), QStringList{"ShowProperties"});
    EXPECT_EQ(actions.create_micro_F(), "Succes create FR-micro");

    EXPECT_EQ(actions.print_driver_test(), "Принтер готов к работе");
    // fail_next makes only the next check fail, and its reason follows "Ошибка!\r\n".
    backend->print_driver().fail_next("Нет бумаги");
    EXPECT_EQ(actions.print_driver_test(), "Ошибка!\r\nНет бумаги");

    // Choosing a kind stores it; the port register's state is read at once.
    actions.choose_register_kind(1);
    // Choosing a kind writes it both to the settings and to the live workplace.
    EXPECT_EQ(ctx().settings().read("which_fr_use"), "1");
    EXPECT_EQ(ctx().workplace().which_fr_use, 1);
    EXPECT_EQ(backend->port_register().calls(), (QStringList{"OpenPort", "GetStatus", "ClosePort"}));

    // A driver that cannot be created is shown for 4000 ms.
    FiscalDeviceFactory broken(ctx(), std::make_unique<EmulatedBackend>(ctx().paths().data_dir, ctx().clock(),
                                                                        RegisterPasswords::load(ctx())));
    // The reason starts with ": ", so the shown text is the driver's display name followed
    // directly by it.
    static_cast<EmulatedBackend&>(broken.backend()).fail_loading("AddIn.DrvFR", ": Класс не зарегистрирован");
    test.port().clear();
    broken.settings_actions().choose_register_kind(0);
    EXPECT_EQ(test.port().shown(),
              QStringList{"Не удалось загрузить драйвер Штрих-Light-ФР-К: Класс не зарегистрирован"});
    // The chosen kind is stored even though its driver could not be created.
    EXPECT_EQ(ctx().settings().read("which_fr_use"), "0");
}
