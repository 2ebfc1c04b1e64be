/*
 * Builds, once per process, the list of every screen and dialog the layout test opens, each entry
 * pairing a name, the form classes it shows, a full-screen flag and a function that opens it on a
 * LayoutVenue. Each opener creates the logic objects a form needs with make, registers them in an
 * OpenedScreen with hold, and registers its forms with window in the order they stack. Objects are
 * held before the windows built on them, so the OpenedScreen, which releases from the back,
 * destroys the windows first. Helpers shared by several entries (hall map, payment, sales, cash
 * desk, journal) take a flag or mode to choose a variant. The journal helpers first seed bookings
 * into the venue's database and skip the seed when it is already there.
 */
#include "ScreenCatalogue.h"

#include "AppContext.h"
#include "CashDeskHooks.h"
#include "ComboComposer.h"
#include "DividePayLogic.h"
#include "GameScreenLogic.h"
#include "GameSessions.h"
#include "GuiInterfaceScreens.h"
#include "HallMap.h"
#include "JournalPlanner.h"
#include "JournalRecordEditor.h"
#include "SalonRegister.h"
#include "TDM_BASE.h"
#include "sql_util.h"
#include "MainLogic.h"
#include "MenuCache.h"
#include "ObjectDesignLogic.h"
#include "OrderPayment.h"
#include "OrderReturn.h"
#include "PendingRegistrations.h"
#include "ParkedPrintJobsDialog.h"
#include "FiscalDeviceFactory.h"
#include "TFM_ONLINE_FISCAL.h"
#include "PayFormLogic.h"
#include "Report.h"
#include "ReportChooser.h"
#include "ReportOutput.h"
#include "ReportPreviewDialog.h"
#include "SalesLogic.h"
#include "SalesScreen.h"
#include "ScriptedPort.h"
#include "TDM_PRINT.h"
#include "TDM_REPORTS.h"
#include "TDM_WORK_BASE.h"
#include "TFM_ADD_MONEY.h"
#include "TFM_CASH.h"
#include "TFM_CASH_OPTIONS.h"
#include "TFM_CASH_REPORT.h"
#include "TFM_COMBO.h"
#include "TFM_CONNECT.h"
#include "TFM_COOK.h"
#include "TFM_CREATE_JOURNAL_RECORD.h"
#include "TFM_JOURNAL.h"
#include "TFM_SALON_REGISTER.h"
#include "TFM_SELECT_OBJECT.h"
#include "TFM_DIVIDE_PAY.h"
#include "TFM_KEY_BOARD.h"
#include "TFM_LOGIN.h"
#include "TFM_MAIN.h"
#include "TFM_MESSAGE.h"
#include "TFM_MORE_OPTIONS.h"
#include "TFM_MULTIPLE_CHOOSE_DISC_ITEM.h"
#include "TFM_OBJECTS.h"
#include "TFM_OBJECT_DESIGN.h"
#include "TFM_OBJECT_SIZE.h"
#include "TFM_ORDERSTAT.h"
#include "TFM_ORDER_NOTE.h"
#include "TFM_PAY_FORM.h"
#include "TFM_PRINT_STICKER.h"
#include "TFM_RETURN.h"
#include "DivOrderLogic.h"
#include "MoveItemsLogic.h"
#include "OrderReload.h"
#include "OrderTransfer.h"
#include "TFM_DIV_ORDER.h"
#include "TFM_MOVE_ITEMS.h"
#include "TFM_OF.h"
#include "TFM_RELOAD_ORDER.h"
#include "WaiterOrders.h"
#include "TFM_SALES.h"
#include "TFM_SELECT_CLIENT.h"
#include "TFM_ADD_CLIENT.h"
#include "TFM_CLIENT_ADD_DEPOSIT.h"
#include "DepositTopUp.h"
#include "TFM_SELECT_EMPLOYEE.h"
#include "TFM_SELECT_REPORT.h"
#include "TFM_STOP_LIST.h"
#include "TFM_TARIF_WAS_END.h"
#include "TFM_VIRTUAL_BOARD.h"

namespace {

// A report output that keeps nothing: the report screens are only looked at.
class NoReportOutput : public ReportOutput
{
public:
    // Both methods return an empty string, so a report screen that asks for a preview or a print
    // gets nothing back.
    QString preview_report(const ReportContent&) override { return {}; }
    QString print_report(const ReportContent&) override { return {}; }
};

// Payment dialogs that never open: the payment forms are shown by the catalogue.
class NoPaymentDialogs : public PaymentDialogs
{
public:
    // Both return at once with 0 or false, so payment logic that tries to run these dialogs does
    // not wait on a modal window; the openers below create and show the forms themselves.
    int exec_pay_form(PayFormLogic&) override { return 0; }
    bool exec_divide_pay(DividePayLogic&) override { return false; }
};

// Shorthand for std::make_shared that forwards the constructor arguments, so each opener can hand
// the result straight to hold or window.
template <class T, class... Args>
std::shared_ptr<T> make(Args&&... args)
{
    return std::make_shared<T>(std::forward<Args>(args)...);
}

// One long full name, reused wherever a screen shows a chosen employee, counterparty or client, so
// each of those fields is laid out with a long label.
const QString kLongName = QStringLiteral("Анна Администраторова-Белозерская");

// Only Game mode gets a GameScreenLogic built on the venue's sessions; the other modes pass
// nullptr for it. Both logic objects are held before the form, so the form is released before
// them.
OpenedScreen hall_map(LayoutVenue& v, MapMode mode)
{
    OpenedScreen s;
    GameScreenLogic* game = mode == MapMode::Game ? s.hold(make<GameScreenLogic>(v.ctx, v.sessions)) : nullptr;
    auto* logic = s.hold(make<ObjectDesignLogic>(v.ctx, v.map, mode));
    // open_sales is replaced by a function that ignores its three arguments and returns false.
    logic->open_sales = [](int, int, int) { return false; };
    auto* form = s.window(make<TFM_OBJECT_DESIGN>(v.ctx, v.map, *logic, game, &v.sessions, &v.main_window));
    // Only Game mode switches to hall 1, where the layout test places both billiard tables
    // (locationid 1); the other modes keep the hall the form starts on.
    if (mode == MapMode::Game)
        form->show_hall(1);
    return s;
}

// Opens the payment form for a total of 254300.5 on NoPaymentDialogs, so nothing the logic does
// runs a modal dialog. With with_mixed it also opens the divide-pay dialog over the payment form.
OpenedScreen pay_form(LayoutVenue& v, bool with_mixed)
{
    OpenedScreen s;
    auto* dialogs = s.hold(make<NoPaymentDialogs>());
    auto* logic = s.hold(make<PayFormLogic>(v.ctx, *dialogs, QStringLiteral("pay"), 254300.5, 0));
    s.window(make<TFM_PAY_FORM>(*logic, &v.main_window));
    if (with_mixed) {
        // Two parts that over-pay: the correction note shows.
        auto* divide = s.hold(make<DividePayLogic>(v.ctx, 254300.5, 0));
        // Each part is entered as the amount text before btn_addClick: 200000 + 100000 = 300000,
        // which is 45699.5 more than the 254300.5 total.
        divide->amount = QStringLiteral("200000");
        divide->btn_addClick();
        divide->choose(1);
        divide->amount = QStringLiteral("100000");
        divide->btn_addClick();
        // The divide-pay dialog's parent is windows.first(), the payment form registered above, so
        // it becomes the second window and stacks over it.
        s.window(make<TFM_DIVIDE_PAY>(*divide, s.windows.first()));
    }
    return s;
}

// The large order, printed and so without its menu; or a new order with
// the menu's tiles.
OpenedScreen sales(LayoutVenue& v, bool new_order)
{
    OpenedScreen s;
    auto* logic = s.hold(make<SalesLogic>(v.ctx, v.menu, v.work));
    auto* screen = s.hold(make<SalesScreen>(v.ctx, *logic, v.work, v.menu));
    SalesScreenRequest request;
    // Mode 1 with the venue's order id opens the existing large order; mode 0 with id 0 opens a
    // new one.
    request.mode = new_order ? 0 : 1;
    request.order_id = new_order ? 0 : v.order_id;
    // open runs before TFM_SALES is constructed, so the form is built on a screen already opened
    // for the request.
    screen->open(request);
    auto form = make<TFM_SALES>(v.ctx, *logic, *screen, v.menu, &v.main_window);
    s.window(form);
    return s;
}

// Opens the cash desk. With with_options it also opens the more-options dialog over it, for the
// desk's first order row.
OpenedScreen cash_desk(LayoutVenue& v, bool with_options)
{
    OpenedScreen s;
    auto* hooks = s.hold(make<CashDeskHooks>());
    auto* desk = s.window(make<TFM_CASH>(v.ctx, *hooks, true, &v.main_window));
    if (with_options) {
        // When the desk lists no rows, the options dialog gets nullptr instead of a row, so
        // first() is never called on an empty list.
        const DeskOrderRow* row = desk->desk().rows().isEmpty() ? nullptr : &desk->desk().rows().first();
        // Both windows use the one CashDeskHooks held before them, and the options dialog's parent
        // is the desk.
        s.window(make<TFM_MORE_OPTIONS>(v.ctx, *hooks, true, row, desk));
    }
    return s;
}

// Bookings with long names for the journal's screens: two masters of the
// salon with a booking each, and a table booked for lunch. Seeded once per database.
void seed_bookings(AppContext& ctx)
{
    // The demo's working day.
    ctx.workplace().jTimeStart = QDateTime(QDate(2024, 1, 1), QTime(9, 0));
    ctx.workplace().jTimeEnd = QDateTime(QDate(2024, 1, 1), QTime(23, 0));
    // The working hours above are set on every call, even when the rows already exist, because
    // they live in the workplace object, not in the tables.
    const QSqlDatabase db = ctx.base().dbConnect();
    // Client 91 marks a database that is already seeded. When it exists, the inserts are skipped,
    // so several openers can call this without inserting the same ids twice.
    if (sql::scalar(db, QStringLiteral("SELECT COUNT(*) FROM s_clients WHERE id = 91")).toInt() > 0)
        return;
    // Runs one statement with positional values. The text is read as UTF-8 because the names in it
    // are not ASCII.
    const auto exec = [&db](const char* statement, const QVariantList& values = {}) {
        sql::exec(db, QString::fromUtf8(statement), values);
    };
    exec("INSERT INTO s_interfaces (id, name, value) VALUES (90, 'Регистрация чеков', 7)");
    exec("INSERT INTO s_employee (id, name, password, isuser, mark_deleted) VALUES "
         "(91, 'Зоя Краснопёрова-Длинноимённая', '', 1, 0), (92, 'Жанна Белозёрская-Мастерова', '', 1, 0)");
    // Both employees are linked to this run's workplace id, the same value bound twice.
    exec("INSERT INTO t_employee_workplace (id, employeeid, wpid) VALUES (91, 91, ?), (92, 92, ?)",
         {ctx.run().wpid.get(), ctx.run().wpid.get()});
    exec("INSERT INTO t_employee_interface (id, employeeid, rollid) VALUES (91, 91, 90), (92, 92, 90)");
    exec("INSERT INTO s_clients (id, name, phone, isgroup, mark_deleted) VALUES "
         "(91, 'Иванова-Петрова Мария Александровна', '+7 900 111-22-33', 0, 0)");
    // The bookings use the date of the context's clock, not the system date, so they follow the
    // clock that the test advances.
    const QString day = ctx.clock().now().date().toString(QStringLiteral("yyyy-MM-dd"));
    // Client 91 is fixed in the statement. Each call supplies the start, end, day, employee,
    // object, note, colour and idap.
    const char* insert = "INSERT INTO s_journal (dtstart, dtend, dt_j, employeeid, objectid, clientid, note, color, idap) "
                         "VALUES (?, ?, ?, ?, ?, 91, ?, ?, ?)";
    // The two salon bookings have an employee and objectid -1. The table booking below has
    // employeeid -1 and object 12, and booking_of tells them apart by objectid.
    exec(insert, {day + " 12:00:00", day + " 13:30:00", day + " 00:00:00", 91, -1, "стрижка, окрашивание корней", "clSkyBlue", ctx.run().idap.get()});
    exec(insert, {day + " 15:00:00", day + " 16:00:00", day + " 00:00:00", 92, -1, "окрашивание и укладка", "clMoneyGreen",
                  ctx.run().idap.get()});
    exec(insert, {day + " 13:00:00", day + " 15:00:00", day + " 00:00:00", -1, 12, "банкет на 12 персон у окна", "clYellow",
                  ctx.run().idap.get()});
}

// Seeds the bookings first so the query finds rows, then returns the lowest journal id among the
// table bookings (objectid > 0) or among the master bookings (objectid = -1). If ids grow in
// insertion order, the master case picks the 12:00 booking of employee 91, inserted before the
// 15:00 one.
int booking_of(AppContext& ctx, bool of_object)
{
    seed_bookings(ctx);
    return sql::scalar(ctx.base().dbConnect(), of_object ? QStringLiteral("SELECT MIN(id) FROM s_journal WHERE objectid > 0")
                                                         : QStringLiteral("SELECT MIN(id) FROM s_journal WHERE objectid = -1"))
        .toInt();
}

// The journal of an interface: the salon's masters (6) or the tables (2).
OpenedScreen journal(LayoutVenue& v, int interface_code)
{
    seed_bookings(v.ctx);
    OpenedScreen s;
    // interface_code is switched only while the planner is constructed and restored right after,
    // so the planner reads the requested code and the shared context keeps its own.
    const int was = v.ctx.run().interface_code;
    v.ctx.run().interface_code = interface_code;
    auto* planner = s.hold(make<JournalPlanner>(v.ctx, QStringLiteral("bs")));
    v.ctx.run().interface_code = was;
    auto* form = s.window(make<TFM_JOURNAL>(v.ctx, *planner, &v.main_window));
    // The editor hook ignores its arguments and returns false; the record editor is opened by
    // entries of its own instead.
    form->open_editor = [](int, const JournalProposal&) { return false; };
    return s;
}

// Opens the record editor on the existing booking that booking_of picks, which also seeds the
// bookings. The form's callback returns 0 for any pair of ints.
OpenedScreen journal_record(LayoutVenue& v, bool of_object)
{
    OpenedScreen s;
    auto* editor = s.hold(make<JournalRecordEditor>(v.ctx, QStringLiteral("bs")));
    editor->open_existing(booking_of(v.ctx, of_object));
    s.window(make<TFM_CREATE_JOURNAL_RECORD>(v.ctx, *editor, [](int, int) { return 0; }, &v.main_window));
    return s;
}

// A paid receipt as the back office's lookup answers it: a 40-character
// dish and six-digit sums, for the return page's two grids.
OrderReturn::Found long_receipt()
{
    OrderReturn::Found found;
    // Each of the 24 header fields and, below, each of the 19 line fields starts as "0", so only
    // the fields set here differ.
    found.header = QStringList(24, QStringLiteral("0"));
    QStringList& h = found.header;
    h[0] = QStringLiteral("900");
    h[1] = QStringLiteral("123456");
    h[5] = h[17] = h[19] = h[22] = QStringLiteral("1");
    h[8] = QStringLiteral("1");
    // The two lines below total 250000 + 12500 = 262500, the value written to header fields 18 and
    // 21.
    h[18] = h[21] = QStringLiteral("262500");
    // Field 16 is emptied after the fill and is the one header field left without a value.
    h[16] = QString();
    // Builds one receipt line. The sum goes to both fields 7 and 16, field 11 is set to 1, and the
    // dish name goes to field 17. The price 125000 times count 2 gives the first line's sum of
    // 250000.
    const auto line = [](int item, const char* price, const char* sum, const char* count, const QString& name) {
        QStringList f(19, QStringLiteral("0"));
        f[5] = QString::number(item);
        f[6] = QString::fromLatin1(price);
        f[7] = f[16] = QString::fromLatin1(sum);
        f[8] = QString::fromLatin1(count);
        f[11] = QStringLiteral("1");
        f[17] = name;
        return f;
    };
    found.lines = {line(7, "125000", "250000", "2", QStringLiteral("Паста карбонара с беконом и сыром пармезан")),
                   line(8, "12500", "12500", "1", QStringLiteral("Стейк из мраморной говядины рибай 300 г"))};
    return found;
}

// The order of the add calls is the order in which the test opens the screens. Names should stay
// distinct, since they are part of each screenshot's file name.
QList<ScreenEntry> build_catalogue()
{
    QList<ScreenEntry> list;
    // add copies the name from Latin-1 and moves the forms list and the opener into the new entry.
    const auto add = [&list](const char* name, QStringList forms, bool full_screen, std::function<OpenedScreen(LayoutVenue&)> open) {
        list.append({QString::fromLatin1(name), std::move(forms), full_screen, std::move(open)});
    };
    add("login_pad", {"TFM_MAIN"}, true, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* screens = s.hold(make<GuiInterfaceScreens>());
        auto* logic = s.hold(make<MainLogic>(v.ctx, *screens));
        auto* form = s.window(make<TFM_MAIN>(v.ctx, *logic));
        // The screens helper exists before the form, so its parent can only be set once the form
        // is created.
        screens->set_parent(form);
        form->show_workplace();
        // A workplace registering its sales on the emulated register is warned.
        form->set_device_warning(QStringLiteral("Внимание: фискальный регистратор эмулируется (device_backend = emulator), "
                                                "чеки не регистрируются на настоящем ФР"));
        return s;
    });
    // false opens the existing large order and true a new order; sales builds both the same way.
    add("sales_screen", {"TFM_SALES"}, true, [](LayoutVenue& v) { return sales(v, false); });
    add("sales_menu", {"TFM_SALES"}, true, [](LayoutVenue& v) { return sales(v, true); });
    add("combo", {"TFM_COMBO"}, true, [](LayoutVenue& v) {
        OpenedScreen s;
        // The composer's callback returns false for any item id.
        auto* composer = s.hold(make<ComboComposer>(v.ctx, [](int) { return false; }));
        // Item 40 is the combo that the layout test seeds with its two groups; the long title is
        // given with it.
        composer->open(40, QStringLiteral("Бизнес-ланч «Домашний» с напитком на выбор"));
        s.window(make<TFM_COMBO>(*composer, &v.main_window));
        return s;
    });
    add("stop_list", {"TFM_STOP_LIST"}, true,
        [](LayoutVenue& v) {
            OpenedScreen s;
            s.window(make<TFM_STOP_LIST>(v.ctx, v.menu, &v.main_window));
            return s;
        });
    add("order_statuses", {"TFM_ORDERSTAT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_ORDERSTAT>(v.ctx, nullptr, &v.main_window));
        return s;
    });
    // The three hall-map entries differ only in the mode they pass to hall_map.
    add("hall_map", {"TFM_OBJECT_DESIGN"}, true, [](LayoutVenue& v) { return hall_map(v, MapMode::Of); });
    add("hall_designer", {"TFM_OBJECT_DESIGN"}, true, [](LayoutVenue& v) { return hall_map(v, MapMode::Create); });
    add("time_billing_map", {"TFM_OBJECT_DESIGN"}, true, [](LayoutVenue& v) { return hall_map(v, MapMode::Game); });
    add("table_chooser", {"TFM_OBJECTS"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_OBJECTS>(v.ctx, &v.main_window));
        return s;
    });
    add("object_size", {"TFM_OBJECT_SIZE"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_OBJECT_SIZE>(v.port, 120, 200, false, 2, &v.main_window));
        return s;
    });
    add("time_is_up", {"TFM_TARIF_WAS_END"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_TARIF_WAS_END>(QStringLiteral("Время на объекте \"Бильярд 1\" истекло!"), &v.main_window));
        return s;
    });
    add("kitchen_screen", {"TFM_COOK"}, true, [](LayoutVenue& v) {
        OpenedScreen s;
        // The third argument, true here and false in ready_dishes, is the only difference between
        // the two kitchen entries. Both call showOrdersList(1) after the form is registered.
        auto cook = make<TFM_COOK>(v.ctx, nullptr, true, &v.main_window);
        s.window(cook);
        cook->showOrdersList(1); // the large order's dishes being cooked
        return s;
    });
    add("ready_dishes", {"TFM_COOK"}, true, [](LayoutVenue& v) {
        OpenedScreen s;
        auto cook = make<TFM_COOK>(v.ctx, nullptr, false, &v.main_window);
        s.window(cook);
        cook->showOrdersList(1);
        return s;
    });
    add("cash_desk", {"TFM_CASH"}, true, [](LayoutVenue& v) { return cash_desk(v, false); });
    // Both forms are listed because this entry shows the desk with the options dialog over it.
    add("order_options", {"TFM_CASH", "TFM_MORE_OPTIONS"}, true, [](LayoutVenue& v) { return cash_desk(v, true); });
    add("cash_documents", {"TFM_CASH_OPTIONS"}, true, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* hooks = s.hold(make<CashDeskHooks>());
        s.window(make<TFM_CASH_OPTIONS>(v.ctx, *hooks, &v.main_window));
        return s;
    });
    add("return", {"TFM_RETURN"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        // The return logic takes the pending registrations and deposits by reference, so they are
        // held first and outlive it.
        auto* pending = s.hold(make<PendingRegistrations>(v.ctx, v.work));
        auto* deposits = s.hold(make<ClientDeposits>(v.ctx));
        auto* logic = s.hold(make<OrderReturn>(v.ctx, v.work, *pending, *deposits));
        s.window(make<TFM_RETURN>(v.ctx, *logic, &v.main_window));
        return s;
    });
    add("return_lines", {"TFM_RETURN"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* pending = s.hold(make<PendingRegistrations>(v.ctx, v.work));
        auto* deposits = s.hold(make<ClientDeposits>(v.ctx));
        auto* logic = s.hold(make<OrderReturn>(v.ctx, v.work, *pending, *deposits));
        // lookup is replaced, so any search returns long_receipt whatever date, flag and text it
        // is given.
        logic->lookup = [](const QDateTime&, bool, const QString&) { return long_receipt(); };
        auto form = make<TFM_RETURN>(v.ctx, *logic, &v.main_window);
        s.window(form);
        // The number and time are filled in before next(), the order a person follows, so the form
        // moves on with the receipt that the lookup returns.
        form->set_number(QStringLiteral("123456"));
        form->set_time(QStringLiteral("10"), QStringLiteral("05"));
        form->next();
        return s;
    });
    add("split_order", {"TFM_DIV_ORDER"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* transfer = s.hold(make<OrderTransfer>(v.ctx, v.work));
        auto* logic = s.hold(make<DivOrderLogic>(v.ctx, v.work, *transfer));
        // The split logic is shown on the venue's large order before the form is built on it.
        logic->show(v.order_id);
        s.window(make<TFM_DIV_ORDER>(*logic, &v.main_window));
        return s;
    });
    add("move_items", {"TFM_MOVE_ITEMS"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* transfer = s.hold(make<OrderTransfer>(v.ctx, v.work));
        // The move-items logic takes the order id in its constructor and the transfer by
        // reference, which is held before it.
        auto* logic = s.hold(make<MoveItemsLogic>(v.ctx, v.work, *transfer, v.order_id));
        s.window(make<TFM_MOVE_ITEMS>(*logic, &v.main_window));
        return s;
    });
    add("waiter_orders", {"TFM_OF"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* orders = s.hold(make<WaiterOrders>(v.ctx));
        // Full mode is set before the form is created on these orders.
        orders->set_full_mode(true);
        s.window(make<TFM_OF>(*orders, &v.main_window));
        return s;
    });
    add("reload_order", {"TFM_RELOAD_ORDER"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* reload = s.hold(make<OrderReload>(v.ctx));
        s.window(make<TFM_RELOAD_ORDER>(v.ctx, *reload, &v.main_window));
        return s;
    });
    add("select_client", {"TFM_SELECT_CLIENT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_SELECT_CLIENT>(v.ctx, &v.main_window));
        return s;
    });
    // One loop adds two entries: cash_document_in with income true and cash_document_out with
    // false. income is captured by value, so each opener keeps its own copy after the loop ends.
    for (const bool income : {true, false})
        add(income ? "cash_document_in" : "cash_document_out", {"TFM_ADD_MONEY"}, false, [income](LayoutVenue& v) {
            OpenedScreen s;
            auto* hooks = s.hold(make<CashDeskHooks>());
            auto* documents = s.hold(make<CashDocuments>(v.ctx, *hooks));
            auto* form = s.window(make<TFM_ADD_MONEY>(v.ctx, *documents, income, &v.main_window));
            // Counterparty 1 is given the long name, so the field shows a long label.
            form->set_counterparty(1, kLongName);
            return s;
        });
    add("add_client", {"TFM_ADD_CLIENT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* creation = s.hold(make<ClientCreation>(v.ctx));
        s.window(make<TFM_ADD_CLIENT>(v.ctx, *creation, 0, &v.main_window));
        return s;
    });
    add("deposit_top_up", {"TFM_CLIENT_ADD_DEPOSIT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* top_up = s.hold(make<DepositTopUp>(v.ctx));
        auto* form = s.window(make<TFM_CLIENT_ADD_DEPOSIT>(v.ctx, *top_up, &v.main_window));
        form->set_client(1, kLongName);
        return s;
    });
    add("cash_report", {"TFM_CASH_REPORT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        // Reports go through NoReportOutput, so their preview and print calls return empty
        // strings.
        auto* output = s.hold(make<NoReportOutput>());
        auto* reports = s.hold(make<TDM_REPORTS>(v.ctx, *output));
        s.window(make<TFM_CASH_REPORT>(v.ctx, *reports, &v.main_window));
        return s;
    });
    add("report_chooser", {"TFM_SELECT_REPORT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        // The chooser takes the reports by reference, so the output, the reports and the chooser
        // are held in that order and released in reverse.
        auto* output = s.hold(make<NoReportOutput>());
        auto* reports = s.hold(make<TDM_REPORTS>(v.ctx, *output));
        auto* chooser = s.hold(make<ReportChooser>(v.ctx, *reports));
        s.window(make<TFM_SELECT_REPORT>(v.ctx, *chooser, &v.main_window));
        return s;
    });
    add("report_preview", {"ReportPreviewDialog"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* report = s.hold(make<Report>());
        // The preview's callback returns an empty string.
        s.window(make<ReportPreviewDialog>(*report, QStringLiteral("Акт реализации"), [] { return QString(); }, &v.main_window));
        return s;
    });
    add("payment", {"TFM_PAY_FORM"}, false, [](LayoutVenue& v) { return pay_form(v, false); });
    // mixed_payment lists both forms because pay_form(v, true) opens the divide-pay dialog over
    // the payment form.
    add("mixed_payment", {"TFM_PAY_FORM", "TFM_DIVIDE_PAY"}, false, [](LayoutVenue& v) { return pay_form(v, true); });
    add("message", {"TFM_MESSAGE"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        MessageOptions options;
        options.mode = QStringLiteral("dlg");
        s.window(make<TFM_MESSAGE>(QStringLiteral("Смена не открыта!\n\rХотите открыть смену?"), options, nullptr, &v.main_window));
        return s;
    });
    add("long_message", {"TFM_MESSAGE"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        MessageOptions options;
        options.mode = QStringLiteral("long_dlg");
        // The sentence repeated 12 times gives a text of many lines for the long_dlg mode.
        s.window(make<TFM_MESSAGE>(QStringLiteral("Не удалось отправить данные на сервер. ").repeated(12), options, nullptr,
                                   &v.main_window));
        return s;
    });
    add("number_pad", {"TFM_KEY_BOARD"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        InputRequest request;
        request.caption = QStringLiteral("Введите сумму внесения денег в кассу");
        // The pad starts with 254300.50, the same total the payment screens use.
        request.initial = QStringLiteral("254300.50");
        s.window(make<TFM_KEY_BOARD>(request, &v.main_window));
        return s;
    });
    add("list_choice", {"TFM_MULTIPLE_CHOOSE_DISC_ITEM"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        ListChoiceRequest request;
        request.captions = {QStringLiteral("Примечание"), QStringLiteral("Цена")};
        request.rows = {{QStringLiteral("Без лука"), QStringLiteral("0")},
                        {QStringLiteral("Двойная порция соуса"), QStringLiteral("150000.00")}};
        // The rows pair a note with a price, one of them 150000.00, and the extra button for a
        // manual note is switched on.
        request.manual_note_button = true;
        s.window(make<TFM_MULTIPLE_CHOOSE_DISC_ITEM>(request, &v.main_window));
        return s;
    });
    add("order_note", {"TFM_ORDER_NOTE"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_ORDER_NOTE>(QStringLiteral("Комментарий к счету"), QStringLiteral("Гости за столом у окна"),
                                      &v.main_window));
        return s;
    });
    add("text_keyboard", {"TFM_VIRTUAL_BOARD"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_VIRTUAL_BOARD>(QStringLiteral("Поиск"), false, &v.main_window));
        return s;
    });
    add("employee_picker", {"TFM_SELECT_EMPLOYEE"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        // The choices mix an entry for no employee with id 0, the long name and a short one.
        const QList<EmployeeChoice> choices = {{0, QStringLiteral("БЕЗ СОТРУДНИКА")}, {1, kLongName},
                                               {2, QStringLiteral("Борис")}};
        s.window(make<TFM_SELECT_EMPLOYEE>(choices, &v.main_window));
        return s;
    });
    add("backoffice_login", {"TFM_LOGIN"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_LOGIN>(QStringLiteral("kassa1.democafe"), QStringLiteral("Неверный логин или пароль"), &v.main_window));
        return s;
    });
    add("connection_settings", {"TFM_CONNECT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        // The connection callback returns false for any parameters.
        s.window(make<TFM_CONNECT>(v.ctx.settings(), v.ctx.installation(),
                                   [](const TDM_BASE::ConnectionParams&) { return false; }, &v.main_window));
        return s;
    });
    add("journal_by_masters", {"TFM_JOURNAL"}, true, [](LayoutVenue& v) { return journal(v, 6); });
    add("journal_by_tables", {"TFM_JOURNAL"}, true, [](LayoutVenue& v) { return journal(v, 2); });
    add("journal_record_table", {"TFM_CREATE_JOURNAL_RECORD"}, false, [](LayoutVenue& v) { return journal_record(v, true); });
    add("journal_record_master", {"TFM_CREATE_JOURNAL_RECORD"}, false, [](LayoutVenue& v) { return journal_record(v, false); });
    add("journal_object_picker", {"TFM_SELECT_OBJECT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_SELECT_OBJECT>(v.ctx, &v.main_window));
        return s;
    });
    add("salon_register", {"TFM_SALON_REGISTER"}, true, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* reg = s.hold(make<SalonRegister>(v.ctx));
        s.window(make<TFM_SALON_REGISTER>(*reg, &v.main_window));
        return s;
    });
    // The same form as connection_settings, with one extra button whose action does nothing.
    add("connection_settings_from_the_login_pad", {"TFM_CONNECT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* form = s.window(make<TFM_CONNECT>(v.ctx.settings(), v.ctx.installation(),
                                                [](const TDM_BASE::ConnectionParams&) { return false; }, &v.main_window));
        form->add_button(QStringLiteral("Онлайн-касса"), QStringLiteral("btn_online_fiscal"), [] {});
        return s;
    });
    add("online_fiscal_settings", {"TFM_ONLINE_FISCAL"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* factory = s.hold(make<FiscalDeviceFactory>(v.ctx));
        // The form receives the factory's settings actions, so the factory is held for as long as
        // the form is open.
        s.window(make<TFM_ONLINE_FISCAL>(v.ctx, factory->settings_actions(), &v.main_window));
        return s;
    });
    add("ikkm_card_wait", {"IkkmWaitDialog"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<IkkmWaitDialog>(QStringLiteral("Оплата картой на iKKM: 1234567. Следуйте указаниям терминала."),
                                      &v.main_window));
        return s;
    });
    add("workstation_settings", {"TFM_CONNECT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* form = s.window(make<TFM_CONNECT>(v.ctx.settings(), v.ctx.installation(),
                                                [](const TDM_BASE::ConnectionParams&) { return false; }, &v.main_window));
        // Adds an action and a button, both with actions that do nothing, to the connection form.
        form->add_action(QStringLiteral("btn_reload_order"), QStringLiteral("Перезагрузить счет"), [] {});
        form->add_button(QStringLiteral("Онлайн-касса"), QStringLiteral("btn_online_fiscal"), [] {});
        return s;
    });
    add("print_labels", {"TFM_PRINT_STICKER"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* print = s.hold(make<TDM_PRINT>(v.ctx));
        // The sticker form takes the print module by reference, so it is held before the form.
        s.window(make<TFM_PRINT_STICKER>(v.ctx, *print, &v.main_window));
        return s;
    });
    add("print_queue", {"ParkedPrintJobsDialog"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<ParkedPrintJobsDialog>(v.ctx, &v.main_window));
        return s;
    });
    return list;
}

} // namespace

// The list is built on the first call in a function-local static, which C++ initialises once even
// when first calls run concurrently; every later call returns the same list.
const QList<ScreenEntry>& screen_catalogue()
{
    static const QList<ScreenEntry> list = build_catalogue();
    return list;
}
