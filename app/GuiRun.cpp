#include "GuiRun.h"

#include "AppContext.h"
#include "BackofficeLogin.h"
#include "StartUpExtras.h"
#include "SyncScheduler.h"
#include "SyncStatusWiring.h"
#include "TSwapFile.h"
#include "TDM_HTTP.h"
#include "WorkplaceSettingsLoader.h"
#include "settings_check.h"
#include "SingleInstance.h"
#include "TFM_LOGIN.h"
#include "FiscalDeviceFactory.h"
#include "TFM_ONLINE_FISCAL.h"
#include "GuiInterfaceScreens.h"
#include "GuiPort.h"
#include "InterfaceDictionary.h"
#include "KeyBindings.h"
#include "MainLogic.h"
#include "MenuCache.h"
#include "OrderBoardServer.h"
#include "OrderPayment.h"
#include "TDM_SCRIPTS.h"
#include "OrderReturn.h"
#include "TDM_SYNC.h"
#include "TFM_RETURN.h"
#include "DivOrderLogic.h"
#include "MoveItemsLogic.h"
#include "OrderTransfer.h"
#include "TFM_DIV_ORDER.h"
#include "TFM_MOVE_ITEMS.h"
#include "TFM_OF.h"
#include "TFM_RELOAD_ORDER.h"
#include "OrderReload.h"
#include "WaiterOrders.h"
#include "PaymentScreens.h"
#include "SalesScreenOpener.h"
#include "StartUp.h"
#include "TDM_WORK_BASE.h"
#include "TDM_BASE.h"
#include "TDM_PRINT.h"
#include "TFM_PRINT_STICKER.h"
#include "TPrintThread.h"
#include "ParkedPrintJobsDialog.h"
#include "PrintQueueReports.h"
#include "ReportChooser.h"
#include "Report.h"
#include "ReportDocuments.h"
#include "ReportPreviewDialog.h"
#include "TDM_REPORTS.h"
#include "TFM_CASH.h"
#include "TFM_CASH_REPORT.h"
#include "TFM_SELECT_REPORT.h"
#include "TFM_SELECT_CLIENT.h"
#include "TFM_CLIENT_ADD_DEPOSIT.h"
#include "DepositTopUp.h"
#include "KeyReader.h"
#include "texts.h"
#include "SalesLogic.h"
#include "TFM_CONNECT.h"
#include "TFM_COOK.h"
#include "TFM_STOP_LIST.h"
#include "TFM_MAIN.h"
#include "TFM_OBJECT_DESIGN.h"
#include "TFM_OBJECTS.h"
#include "TFM_JOURNAL.h"
#include "TFM_SALON_REGISTER.h"
#include "HallMap.h"
#include "PowerRelay.h"
#include "DeviceBackend.h"
#include "ZerimoApplication.h"
#include "touch_style.h"

#include <QApplication>
#include <cstdio>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

int g_signal_pipe[2] = {-1, -1};
bool g_terminate_requested = false;

void on_terminate_signal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signal_pipe[1], &byte, 1);
}

// SIGTERM and SIGINT (a system shutdown, a service manager, Ctrl+C) leave
// every event loop, the open screens' too, so that the database is closed
// and a running synchronisation ends properly, instead of killing the process
// mid-write. The system asked: no exit password, no question, and no
// window's close handler can keep the program running (a close event would
// only log the user out).
void quit_on_terminate_signals(QObject* context)
{
    if (::pipe(g_signal_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_signal_pipe[0], &byte, 1);
        g_terminate_requested = true;
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = on_terminate_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// One running program per executable name and user; the development and
// pre-release builds count as the release one.
QString instance_lock_path()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    name.remove(QStringLiteral("_pre-release")).remove(QStringLiteral("_debug"));
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(name + QStringLiteral(".lock"));
}

} // namespace

// "Версия от " + the build's date and time.
QString version_caption()
{
    const QDateTime built = QLocale::c().toDateTime(QStringLiteral(__DATE__ " " __TIME__).simplified(),
                                                    QStringLiteral("MMM d yyyy hh:mm:ss"));
    return QStringLiteral("Версия от ") + built.toString(QStringLiteral("dd/MM/yyyy hh:mm"));
}

int run_gui(QApplication& app, const QString& data_dir, const QString& settings_file, const QString& ready_file)
{
    SingleInstance instance(instance_lock_path());
    if (!instance.acquire()) {
        const bool running = instance.error() == QLockFile::LockFailedError;
        if (running && instance.ask_running_to_show()) {
            std::fprintf(stderr, "Программа уже запущена: ее окно выведено на передний план.\n");
            return 0;
        }
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка"),
                              running ? QStringLiteral("Программа уже запущена") : QStringLiteral("Невозможно создать мьютекс"));
        return 0;
    }

    apply_touch_style(app);
    quit_on_terminate_signals(&app);
    const AppPaths paths = AppPaths::standard(data_dir, settings_file);
    InterfaceDictionary dictionary;
    GuiPort port(&dictionary);
    AppContext ctx(paths, port);
    // Before anything is read or written: a damaged file may name another database.
    if (const QString damage = settings_damage(ctx.settings().file_name(), ctx.installation()); !damage.isEmpty()) {
        port.show_message(damage);
        return 1;
    }
    port.worker_log = [&ctx](const QString& text) { ctx.diag(text); };
    port.key_dispatch = [&ctx](const QString& form, int key, const KeyBindings::Handlers& handlers) {
        return KeyBindings(ctx).dispatch_key_binding(form, key, handlers, ctx.run().interface_code);
    };
    // Support asks for the diagnostic lines on disk with "save_log".
    ctx.diag_log().set_save_to_file(ctx.settings().read(QStringLiteral("save_log")) == QLatin1String("1"));
    // An unreadable language counts as the first one.
    dictionary.load(data_dir, InterfaceDictionary::language_from_option(
                                  ctx.settings().read(QStringLiteral("default_lang"), QStringLiteral("0"))));
    ZerimoApplication::set_error_log(&ctx.error_log(), &ctx.diag_log());

    // Fiscal registers and the customer display, on the back-end the
    // workstation option device_backend names (the emulated devices only when
    // it says "emulator").
    FiscalDeviceFactory devices(ctx);
    devices.install();
    // A card payment on the iKKM terminal waits behind a screen that takes no input.
    std::unique_ptr<IkkmWaitDialog> card_wait;
    devices.registers().card_wait().show_screen = [&card_wait](const QString& text) {
        card_wait = std::make_unique<IkkmWaitDialog>(text, QApplication::activeWindow());
        card_wait->open();
    };
    devices.registers().card_wait().hide_screen = [&card_wait] { card_wait.reset(); };
    MenuCache menu(ctx, ctx.workplace());
    GuiInterfaceScreens screens;
    MainLogic logic(ctx, screens);
    TFM_MAIN main_form(ctx, logic);
    instance.on_show_requested = [&main_form] {
        std::fprintf(stderr, "zerimo: a second start asked for this window: brought to the front\n");
        // Out of the task bar, and full screen when it was.
        main_form.setWindowState((main_form.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        main_form.show();
        main_form.raise();
        main_form.activateWindow();
    };
    port.set_parent(&main_form);
    screens.set_parent(&main_form);

    // The sales screen serves the waiter, sales, salon and time-billing
    // interfaces; each opening starts a new order.
    TDM_WORK_BASE work_base(ctx);
    TDM_PRINT print(ctx);
    ctx.devices().printing = &print;
    print.set_register_printer(&devices.text_printer());
    // The waiters' mobile devices queue documents in the shared database;
    // what goes wrong there reaches the screen.
    TPrintThread print_queue(ctx, print);
    PrintQueueReports print_queue_reports(port, print_queue, print);
    // Payments: the dialogs open over whichever screen asked for them.
    PaymentScreens payment_screens(nullptr);
    OrderPayment payment(ctx, work_base, payment_screens);
    TDM_SCRIPTS scripts(ctx);
    payment.scripts = &scripts;
    payment.print_qrcode = [&print](const QString& payload, const QString& amount) {
        return print.print_qrcode(payload, amount);
    };
    payment.print_prepay = [&print, &ctx](int order_id) {
        print.printPrepay(order_id, ctx.base().dbConnect().connectionName());
    };
    // Crash tests stop the program for real at a named step of a payment.
    const QByteArray kill_at = qgetenv("ZERIMO_PAYMENT_KILL_AT");
    if (!kill_at.isEmpty())
        payment.at_step = [kill_at](const char* step) {
            if (kill_at == step)
                ::raise(SIGKILL);
        };
    // The order status board for customers; it starts with the workplace
    // settings when cookreadytoscreen is "1".
    OrderBoardServer board(ctx);
    const auto start_board_if_enabled = [&] {
        if (ctx.workplace().cookreadytoscreen && !board.running())
            board.start_from_options();
    };
    // The power relay of time-billed tables: the emulated one beside the
    // emulated devices, otherwise the relay board on its serial port.
    std::unique_ptr<PowerRelay> relay;
    if (ctx.settings().read(kDeviceBackendOption) == kEmulatedBackend)
        relay = std::make_unique<EmulatedRelay>();
    else
        relay = std::make_unique<SerialRelay>();
    // The key tag reader of temporary client codes: the emulated one beside
    // the emulated devices; no other reader is built in yet.
    std::unique_ptr<KeyReader> key_reader;
    if (ctx.settings().read(kDeviceBackendOption) == kEmulatedBackend)
        key_reader = std::make_unique<EmulatedKeyReader>();
    // The hall map opens the sales screen and the sales screen opens the hall
    // map ("use"), so the opener is declared first and filled below.
    std::function<SalesScreenResult(const SalesScreenRequest&)> open_sales_for;
    ObjectDesignServices hall_services{ctx, work_base, relay.get(), {}, {}};
    hall_services.open_sales = [&](int mode, int order_id, int table_id) {
        SalesScreenRequest request;
        request.mode = mode;
        request.order_id = order_id;
        request.table_id = table_id;
        const SalesScreenResult result = open_sales_for(request);
        return std::make_pair(result.order_id, result.close_list);
    };
    hall_services.print_barcode = [&print](int order_id) {
        print.print_tarif_barcode(order_id); // reports its own failure
        return QString();
    };
    hall_services.prepay = [&payment](int order_id) { return payment.prePayOrder(order_id); };
    // The booking journal, over whichever screen opened it; an order opened
    // from a table's booking starts on that table for the booking's client.
    JournalServices journal_services{ctx, {}, {}};
    // The record is saved whatever the script answers: the hook only sees it.
    journal_services.run_hook = [&scripts](const QString& hook, const QString& json) { scripts.Run(hook, json); };
    journal_services.open_order = [&](int table_id, int client_id) {
        SalesScreenRequest request;
        request.table_id = table_id;
        request.client_id = client_id;
        return open_sales_for(request).order_id;
    };
    const auto over_open_screen = [&main_form]() -> QWidget* {
        return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main_form;
    };
    // The tariffers' map opens the journal in "game"; the waiter's hall asks
    // the point password first, as the desk and the sales screen do.
    hall_services.journal = [&](const QString& mode) {
        if (mode == QLatin1String("game"))
            show_journal(journal_services, mode, over_open_screen());
        else
            show_journal_with_password(journal_services, over_open_screen());
    };
    const auto fill_hall_hooks = [&](SalesScreenHooks& hooks) {
        hooks.hall_map = [&](const order_header_struct& h) -> std::optional<TableChoice> {
            return show_obj_design_form(hall_services, QStringLiteral("use"), h.object_id, h.id, &main_form);
        };
        hooks.choose_table = [&] { return show_objects_form(ctx, &main_form); };
        hooks.game_running = [&ctx](int object_id) { return game_running_on(ctx, object_id); };
        hooks.game_running_on_order = [&ctx](int order_id) { return game_running_for_order(ctx, order_id); };
        hooks.set_table_state = [&ctx](int order_id) { return HallMap(ctx).set_table_state(order_id); };
        hooks.clear_time_billing_end = [&ctx](int order_id) { clear_time_billing_end(ctx, order_id); };
        // "Клиент": the client selection dialog, over whichever screen asked.
        hooks.choose_client = [&](SalesLogic& sales) {
            TFM_SELECT_CLIENT form(ctx, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main_form);
            form.logic().credit_post = payment.deposits.post;
            form.logic().online = payment.deposits.online;
            form.logic().key_reader = key_reader.get();
            if (form.exec() == QDialog::Accepted && form.selection())
                sales.set_client(*form.selection());
        };
    };
    open_sales_for = [&](const SalesScreenRequest& request) {
        SalesScreenServices services{ctx, menu, work_base, {}, &board};
        services.hooks.sync_running = [&logic] { return logic.sync_running && logic.sync_running(); };
        services.hooks.pay = [&payment](SalesLogic& sales) { return payment.pay_sales_order(sales); };
        fill_hall_hooks(services.hooks);
        services.hooks.journal = [&] { show_journal_with_password(journal_services, over_open_screen()); };
        return open_sales_screen(services, request, &main_form);
    };
    const auto open_sales = [&](const InterfaceRow&) { open_sales_for(SalesScreenRequest{}); };
    for (int value : {4, 6})
        screens.register_screen(value, open_sales);
    // The waiter works from the hall map when the point uses it, else from
    // the list of the waiter's own orders.
    screens.register_screen(3, [&](const InterfaceRow&) {
        if (ctx.workplace().useTableDesign == 1) {
            show_obj_design_form(hall_services, QStringLiteral("of"), 0, 0, &main_form);
            return;
        }
        WaiterOrders orders(ctx);
        TFM_OF list(orders, &main_form);
        list.open_sales = [&](int mode, int order_id) {
            SalesScreenRequest request;
            request.mode = mode;
            request.order_id = order_id;
            return open_sales_for(request).close_list;
        };
        list.exec();
    });
    screens.register_screen(11, [&](const InterfaceRow&) {
        if (!ctx.workplace().m_usetarifs) {
            port.show_message(QStringLiteral("Модуль тарификации не подключен"));
            return;
        }
        show_obj_design_form(hall_services, QStringLiteral("game"), 0, 0, &main_form);
    });
    payment.set_table_state = [&ctx](int order_id) { return HallMap(ctx).set_table_state(order_id); };
    main_form.set_version(version_caption());

    TDM_HTTP http(ctx);
    http.resolve_base_address();
    ctx.end_session = [&http] { http.end_session(); };
    QObject::connect(&http, &TDM_HTTP::names_changed, &main_form,
                     [&ctx, &main_form](const QString& point, const QString& workplace) {
                         ctx.update_workplace([&](WorkplaceSettings& w) {
                             w.point_name = point;
                             w.workplace_name = workplace;
                         });
                         main_form.show_workplace();
                     });

    // Payments from a client's deposit ask the back office through its session.
    payment.deposits.post = [&http](const QString& path, const DepositFormFields& fields, QString* error) {
        const QString answer = http.postQuery(path, fields);
        if (!TDM_HTTP::is_failure_answer(answer))
            return answer;
        if (error)
            *error = answer;
        return QString();
    };
    payment.deposits.online = [&http] { return http.check_internet_connection(); };
    // The desk's "Пополнение депозита": credited at the back office, then its slip.
    DepositTopUp deposit_top_up(ctx);
    deposit_top_up.post = payment.deposits.post;
    deposit_top_up.online = payment.deposits.online;
    deposit_top_up.print_slip = [&print, &ctx](int client_id, double amount) {
        return print.print_depositadd(QString::number(client_id), QString::number(ctx.run().employee_id),
                                      texts::general_number(amount), ctx.base().dbConnect().connectionName());
    };
    // Returns: the receipt is looked up at the back office; the driver lives
    // for the whole run, so that a return a crash interrupted is settled with
    // the payments at start-up.
    OrderReturn order_return(ctx, work_base, payment.pending(), payment.deposits);
    order_return.card_terminal_folder = payment.card_terminal_folder;
    order_return.lookup = [&ctx, &http](const QDateTime& paid, bool by_number_only, const QString& idout) {
        TDM_SYNC sync(ctx, http);
        const TDM_SYNC::ReturnReceipt found = sync.return_lookup(ctx.base().dbConnect(), paid, by_number_only, idout);
        return OrderReturn::Found{found.error, found.header, found.lines};
    };

    SyncScheduler scheduler(ctx, http);
    TThSwapFiles launcher(ctx, QCoreApplication::applicationDirPath());
    logic.sync_running = [&scheduler] { return scheduler.full_run_in_progress(); };
    logic.run_sync_now = [&scheduler] { scheduler.TimerTimer(); };

    // The cashier desk: the cashier interface in cashier mode, the hall
    // administrator's in viewing mode. Payment, reports, returns and the
    // other parts fill their hooks; an empty hook says "not available yet".
    CashDeskHooks desk_hooks;
    desk_hooks.sync_running = [&scheduler] { return scheduler.full_run_in_progress(); };
    desk_hooks.run_sync_now = [&scheduler] { scheduler.TimerTimer(); };
    desk_hooks.internet_ok = [&http] { return http.check_internet_connection(); };
    desk_hooks.view_order = [&](int order_id, int client_id, int mode) {
        SalesScreenServices services{ctx, menu, work_base, {}, &board};
        services.hooks.sync_running = [&scheduler] { return scheduler.full_run_in_progress(); };
        SalesScreenRequest request;
        request.mode = mode;
        request.order_id = order_id;
        request.client_id = client_id;
        fill_hall_hooks(services.hooks);
        open_sales_screen(services, request, &main_form);
    };
    desk_hooks.booking = [&] { show_journal(journal_services, QStringLiteral("bs"), over_open_screen()); };
    desk_hooks.table_designer = [&] { show_obj_design_form(hall_services, QStringLiteral("create"), 0, 0, &main_form); };
    desk_hooks.pay = [&payment](int order_id) { return payment.pay_at_desk(order_id); };
    if (!kill_at.isEmpty())
        order_return.at_step = [kill_at](const char* step) {
            if (kill_at == QByteArray("return_") + step)
                ::raise(SIGKILL);
        };
    desk_hooks.return_order = [&](int) {
        TFM_RETURN form(ctx, order_return, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main_form);
        form.exec();
    };
    desk_hooks.prepay = [&payment](int order_id) { return payment.prePayOrder(order_id); };
    // Splitting an order and moving dishes: one transaction each; the new
    // order of a split takes its table on the hall map in that transaction.
    desk_hooks.split_order = [&](int order_id) {
        OrderTransfer transfer(ctx, work_base);
        if (ctx.workplace().useTableDesign == 1)
            transfer.link_to_table = [&ctx](int new_order) { return HallMap(ctx).set_table_state(new_order); };
        DivOrderLogic logic(ctx, work_base, transfer);
        logic.choose_table = [&](const order_header_struct& h) -> std::optional<SplitTable> {
            const std::optional<TableChoice> chosen = ctx.workplace().useTableDesign == 1
                ? std::optional<TableChoice>(show_obj_design_form(hall_services, QStringLiteral("use"), h.object_id, h.id, &main_form))
                : show_objects_form(ctx, &main_form);
            if (!chosen || chosen->id <= 0)
                return std::nullopt;
            return SplitTable{chosen->id, chosen->name, chosen->service_percent};
        };
        if (!logic.show(order_id))
            return;
        TFM_DIV_ORDER form(logic, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main_form);
        form.exec();
    };
    desk_hooks.move_items = [&](int order_id) {
        OrderTransfer transfer(ctx, work_base);
        MoveItemsLogic logic(ctx, work_base, transfer, order_id);
        TFM_MOVE_ITEMS form(logic, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main_form);
        form.exec();
    };
    desk_hooks.deposit_top_up = [&] {
        TFM_CLIENT_ADD_DEPOSIT form(ctx, deposit_top_up,
                                    QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main_form);
        form.exec();
    };
    desk_hooks.print_labels = [&] {
        TFM_PRINT_STICKER screen(ctx, print, &main_form);
        screen.exec();
    };
    desk_hooks.stop_list = [&] {
        TFM_STOP_LIST screen(ctx, menu, &main_form);
        screen.exec();
    };
    desk_hooks.print_cash_operation = [&](const QString& operation, const QString& type_in_out, const QString& number,
                                          const QString& comment, const QString& amount, const QString& client) {
        return print.print_cash_operation(operation, ctx.workplace().point_name, type_in_out, number, comment,
                                          ctx.run().employee_name, amount, client);
    };
    // Shift reports: previewed in their window over the open screen, printed
    // on the printer of final documents; the cash and deposit reports ask the
    // back office for its data first.
    ReportDocuments report_documents(ctx, print);
    report_documents.show_preview = [&main_form](Report& report, const QString& title,
                                                 const std::function<QString()>& print_report) {
        QWidget* over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main_form;
        ReportPreviewDialog preview(report, title, print_report, over);
        preview.exec();
    };
    // The online fiscal service's X and Z reports: its own text in its font, in the preview window.
    devices.registers().web_kassa().internet_ok = [&http] { return http.check_internet_connection(); };
    devices.registers().web_kassa().show_report = [&report_documents](const QString& font, double size,
                                                                      const QString& text) {
        return report_documents.show_service_report(QStringLiteral("webKassaXZReport"), QStringLiteral("Отчет Web-Kassa"),
                                                    font, size, text);
    };
    TDM_REPORTS reports(ctx, report_documents, [&ctx, &http](const QString& path, const TDM_REPORTS::FormFields& fields) {
        if (!http.auth(ctx.base().dbConnect()))
            return QStringLiteral("no_internet");
        return http.postQueryTh(path, fields);
    });
    desk_hooks.total_report = [&reports](bool at_close) { return reports.do_total_report(at_close); };
    desk_hooks.other_reports = [&] {
        ReportChooser chooser(ctx, reports);
        TFM_SELECT_REPORT form(ctx, chooser, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main_form);
        form.exec();
    };
    desk_hooks.cash_report = [&] {
        TFM_CASH_REPORT form(ctx, reports, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main_form);
        form.exec();
    };
    // The cook's interface: the kitchen screen, as large as the main form, until the exit password.
    screens.register_screen(8, [&](const InterfaceRow&) {
        TFM_COOK kitchen(ctx, &board, true, &main_form);
        if (main_form.isFullScreen())
            kitchen.setWindowState(Qt::WindowFullScreen);
        else
            kitchen.resize(main_form.size());
        kitchen.exec();
    });
    // "Регистрация чеков": a master claims his receipts and sees his pay.
    screens.register_screen(7, [&](const InterfaceRow&) { show_salon_register(ctx, &main_form); });
    // The waiters' ready-dishes screen: created once, it stays beside the main form.
    std::unique_ptr<TFM_COOK> ready_dishes;
    screens.register_screen(2, [&](const InterfaceRow&) { show_cash_desk(ctx, desk_hooks, true, &main_form); });
    screens.register_screen(5, [&](const InterfaceRow&) { show_cash_desk(ctx, desk_hooks, false, &main_form); });
    logic.stop_sync_timer = [&scheduler] { scheduler.stop_timer(); };
    QObject::connect(&main_form, &TFM_MAIN::sync_requested, &scheduler, &SyncScheduler::request_run_with_upload);
    show_sync_status(http, scheduler, main_form.sync_status_bar(), ctx.settings());
    // A workplace that registers its sales is told when nothing real registers them.
    const auto show_device_warning = [&] {
        main_form.set_device_warning(
            fiscal_backend_warning(ctx.workplace().use_FR == 1, ctx.settings().read(kDeviceBackendOption)));
    };
    scheduler.after_full_run = [&] {
        QString error;
        // Loaded into a copy and put in place at once: the print queue's
        // thread may take its copy meanwhile.
        WorkplaceSettings loaded = ctx.workplace();
        WorkplaceSettingsLoader loader(ctx, loaded, devices);
        loader.load_workplace_settings(error);
        ctx.set_workplace(loaded);
        menu.RefreshFillMemory();
        main_form.show_workplace();
        show_device_warning();
        start_board_if_enabled();
    };

    StartUp start(ctx, devices, menu, logic.sessions());
    start.start_sync_timer = [&scheduler] { scheduler.start_timer(7000); };
    start.start_sync = [&scheduler] {
        if (!scheduler.full_run_in_progress())
            scheduler.TimerTimer();
    };
    start.backoffice_login = [&] {
        BackofficeLogin login(ctx, http);
        return login.login_at_start([&](const QString& error) -> std::optional<BackofficeCredentials> {
            TFM_LOGIN form(ctx.settings().read(QStringLiteral("login")), error, &main_form);
            if (form.exec() != QDialog::Accepted)
                return std::nullopt;
            return form.credentials();
        });
    };
    start.backoffice_account_id = [&http] { return http.account().account_id; };
    const auto connection_form = [&] {
        TFM_CONNECT form(ctx.settings(), ctx.installation(),
                         [&](const TDM_BASE::ConnectionParams& p) { return start.connection_step(p); }, &main_form);
        form.exec();
        return form.connected();
    };
    start.show_connection_form = connection_form;
    // The workstation settings also reach the online fiscal service and reload an order.
    logic.open_workstation_settings = [&] {
        TFM_CONNECT form(ctx.settings(), ctx.installation(),
                         [&](const TDM_BASE::ConnectionParams& p) { return start.connection_step(p); }, &main_form);
        form.add_action(QStringLiteral("btn_reload_order"), QStringLiteral("Перезагрузить счет"), [&] {
            OrderReload reload(ctx);
            TFM_RELOAD_ORDER dialog(ctx, reload, &form);
            dialog.exec();
        });
        form.add_button(QStringLiteral("Онлайн-касса"), QStringLiteral("btn_online_fiscal"), [&] {
            TFM_ONLINE_FISCAL online(ctx, devices.settings_actions(), QApplication::activeModalWidget());
            online.exec();
        });
        form.exec();
    };

    if (ctx.settings().read(QStringLiteral("windowed")) == QLatin1String("1")) {
        // A window as large as the usual 1280x800 touch screen, but never
        // larger than the screen it opens on (a 1024x768 terminal).
        const QRect room = main_form.screen() ? main_form.screen()->availableGeometry() : QRect(0, 0, 1280, 800);
        main_form.resize(std::min(1280, room.width()), std::min(800, room.height()));
        main_form.show();
    } else {
        main_form.showFullScreen();
    }

    QTimer tmr_update_w_session;
    QTimer TimerCheckSSL;
    QTimer tmr_upd_emp;
    // The start runs after the first frame, so the login pad is on screen at once.
    QTimer::singleShot(0, &main_form, [&] {
        if (!start.run()) {
            QApplication::exit(0);
            return;
        }
        // A payment a crash interrupted is settled against the register
        // before anyone can pay again.
        payment.reconcile();
        start_board_if_enabled();
        main_form.show_workplace();
        main_form.set_sync_button_visible(start.sync_button_visible());
        main_form.set_disk_warning(start.disk_warning());
        show_device_warning();
        main_form.add_side_menu_button(QStringLiteral("Готовые блюда"), QStringLiteral("btn_coocked"), [&] {
            if (!ready_dishes) {
                // As large as the main form: the dish names read whole beside the orders.
                ready_dishes = std::make_unique<TFM_COOK>(ctx, &board, false, &main_form);
                ready_dishes->resize(main_form.size());
            } else
                ready_dishes->showOrdersList(ready_dishes->screen().filter.status);
            ready_dishes->show();
            ready_dishes->raise();
        });
        if (ctx.settings().read(QStringLiteral("print_serv_android")) == QLatin1String("1")) {
            print_queue.start();
            main_form.add_side_menu_button(QStringLiteral("Очередь печати"), QStringLiteral("btn_print_queue"), [&] {
                ParkedPrintJobsDialog form(ctx, &main_form);
                form.exec();
            });
        }
        QObject::connect(&tmr_update_w_session, &QTimer::timeout, &main_form,
                         [&] { logic.sessions().update_workplace_session(1); });
        tmr_update_w_session.start(60000);
        QObject::connect(&tmr_upd_emp, &QTimer::timeout, &main_form, [&] {
            if (logic.current_interface != 0)
                logic.sessions().update_employee_session(1);
        });
        tmr_upd_emp.start(120000);
        QTimer::singleShot(3000, &main_form, [&] { apply_start_up_extras(ctx, http, launcher); });
        QObject::connect(&TimerCheckSSL, &QTimer::timeout, &main_form, [&] {
            TimerCheckSSL.setInterval(1200000);
            http.TimerCheckSSL();
        });
        TimerCheckSSL.start(1000);
        if (!ready_file.isEmpty()) {
            QFile ready(ready_file);
            if (ready.open(QIODevice::WriteOnly))
                ready.write("ready\n");
        }
    });
    const int code = app.exec();
    scheduler.stop_timer();
    scheduler.wait_for_runs();
    print_queue.stop();
    // Ended by the system: the workplace's session ends as on "Выход".
    if (g_terminate_requested && ctx.base().dbConnect().isOpen())
        logic.sessions().kill_workplace_session();
    ZerimoApplication::set_error_log(nullptr, nullptr);
    return code;
}
