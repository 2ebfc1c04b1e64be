/*
 * Drives the sales screen. It opens an order as a new one, from a request or from the base, turns
 * header button taps into SalesLogic calls, builds the header texts, and handles the ways of
 * leaving: print, back, exit and pay. It also keeps tabs of deferred bills stored in d_order_temp.
 * The order itself lives in sales_. Actions share working_area_shown, which BusyGuard hides to
 * block a second tap, and close_result, which close_with sets and finish_close and FormCloseQuery
 * read. open must run first, as it resets that state and installs the hooks; switching tabs stores
 * the current order as a deferred bill before the next one is shown.
 */
#include "SalesScreen.h"

#include "AppContext.h"
#include "EmployeePicker.h"
#include "Journals.h"
#include "MenuCache.h"
#include "OrderNotes.h"
#include "OrderStatusBoard.h"
#include "Rights.h"
#include "SalesLogic.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "UserPort.h"
#include "WorkstationSettings.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlQuery>
#include <cmath>

namespace {

// Shown for an unset client or employee, and as the employee of a deferred bill whose row or
// employee name is missing.
const QString kNotChosen = QStringLiteral("НЕ ВЫБРАНО");

// Hides the working area while a long action runs; a second tap meanwhile
// finds it hidden and does nothing. Shown again unless the screen closed.
class BusyGuard
{
public:
    // Hides the area and redraws at once, so the hidden state is drawn before the long action
    // starts.
    BusyGuard(bool& shown, const int& close_result, std::function<void()> redraw)
        : shown_(shown), close_result_(close_result), redraw_(std::move(redraw))
    {
        shown_ = false;
        if (redraw_)
            redraw_();
    }
    // close_result is read here, at the end of the action, so an action that called close_with
    // leaves the area hidden; finish_close shows it again if the close is refused.
    ~BusyGuard()
    {
        if (close_result_ == SalesScreen::kStays) {
            shown_ = true;
            if (redraw_)
                redraw_();
        }
    }

private:
    // References to the screen's fields, so the guard must not outlive the screen.
    bool& shown_;
    const int& close_result_;
    std::function<void()> redraw_;
};

} // namespace

SalesScreen::SalesScreen(AppContext& ctx, SalesLogic& sales, TDM_WORK_BASE& work, MenuCache& cache)
    : ctx_(ctx), sales_(sales), work_(work), cache_(cache)
{
}

int SalesScreen::interface_code() const { return ctx_.run().interface_code; }
// Interfaces 4 and 6 keep their orders on the screen or as deferred bills, with tabs, instead of
// saving them as real orders on leaving.
bool SalesScreen::sales_or_salon() const { return interface_code() == 4 || interface_code() == 6; }

// Tells the view to redraw, when a changed callback is set.
void SalesScreen::notify()
{
    if (changed)
        changed();
}

void SalesScreen::not_available(const QString& caption)
{
    ctx_.port().show_message('"' + caption + QStringLiteral("\": эта функция появится в следующем обновлении программы."));
}

// --- opening ---------------------------------------------------------------------------------

bool SalesScreen::open(const SalesScreenRequest& request)
{
    // Each opening starts with the screen staying open and its area shown, with no close check
    // passed and no request note.
    on_request = request.mode;
    close_result = kStays;
    working_area_shown = true;
    close_check_passed_ = closing_by_action_ = false;
    request_label.clear();
    // A new order's table chooser (use_choose_table) is the header's.
    sales_.choose_table = [this] {
        btn_tableClick();
        return true;
    };
    sales_.set_table_state = hooks.set_table_state;
    sales_.clear_time_billing_end = hooks.clear_time_billing_end;
    // The menu starts on page 1 of the top level (parent 0).
    sales_.page_state.parent_id = 0;
    sales_.page_state.page = 1;
    bool opened = true;
    // Mode 0 starts a new order, -1 builds one from a request, and any other mode loads order_id
    // with that mode; only that last case can report a failed opening.
    if (request.mode == 0) {
        sales_.init_form(request.table_id > 0);
        // A client passed in replaces the new order's client only when it differs, and
        // apply_client then runs on the header.
        if (request.client_id > 0 && request.client_id != sales_.header.client_id) {
            sales_.header.client_id = request.client_id;
            sales_.header.client_name = sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT name FROM s_clients WHERE id = ?"),
                                                    {request.client_id})
                                            .toString();
            if (sales_.apply_client)
                sales_.apply_client(sales_.header);
        }
    } else if (request.mode == -1) {
        open_from_request(request);
    } else {
        opened = sales_.init_form_show(request.order_id, request.mode, false);
    }
    show_btns(); // a sales or salon screen restores its deferred bills here
    // A table passed in is set after the buttons, for every mode, and overrides the table of a
    // loaded order.
    if (request.table_id > 0) {
        sales_.header.object_id = request.table_id;
        sales_.header.object_name = sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT name FROM s_objects WHERE id = ?"),
                                                {request.table_id})
                                        .toString();
    }
    notify();
    return opened;
}

// Builds a new, unsaved order from a request. The header and lines are marked changed, so leaving
// the screen saves it.
void SalesScreen::open_from_request(const SalesScreenRequest& request)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    sales_.init_form();
    sales_.buttons.menu = false;
    if (request.client_id > 0) {
        sales_.header.client_id = request.client_id;
        sales_.header.client_name =
            sql::scalar(db, QStringLiteral("SELECT name FROM s_clients WHERE id = ?"), {request.client_id}).toString();
    }
    if (sales_.apply_client)
        sales_.apply_client(sales_.header);
    const int menu_id = ctx_.workplace().menu_id;
    // Each request line is looked up in the workstation's menu when one is set, taking the first
    // menu row, or else among items usable in menus; deleted items never match.
    for (const RequestLine& r : request.request_lines) {
        QSqlQuery q(db);
        const bool found =
            sql::exec(q,
                      menu_id != 0
                          ? QStringLiteral("SELECT mi.id, si.id, si.parentid, si.name, mi.price, si.i_printer, si.weight, "
                                           "si.mainShtrih, si.isservice, si.cook_type FROM t_menu_items mi "
                                           "JOIN s_items si ON si.id = mi.itemid "
                                           "WHERE mi.menuid = ? AND mi.itemid = ? AND si.mark_deleted = 0 ORDER BY mi.id LIMIT 1")
                          : QStringLiteral("SELECT si.id, si.id, si.parentid, si.name, si.price, si.i_printer, si.weight, "
                                           "si.mainShtrih, si.isservice, si.cook_type FROM s_items si "
                                           "WHERE si.i_useInMenu = 1 AND si.id = ? AND si.mark_deleted = 0 LIMIT 1"),
                      menu_id != 0 ? QVariantList{menu_id, r.item_id} : QVariantList{r.item_id})
            && q.next();
        order_table_struct line;
        line.count = r.quantity;
        // A found line takes its name, price and other fields from the base, and pos_id is the
        // first column of that row.
        if (found) {
            line.pos_id = q.value(0).toInt();
            line.item_id = q.value(1).toInt();
            line.parentid_g = q.value(2).toInt();
            line.item_name = line.prot_item_name = q.value(3).toString();
            line.price = q.value(4).toDouble();
            line.division_id = q.value(5).toInt();
            line.weight = q.value(6).toInt();
            line.mainShtrih = q.value(7).toString();
            line.isservice = q.value(8).toInt();
            line.isdish = q.value(9).toInt();
        } else {
            // The save sequence asks about a line without an item.
            line.item_id = 0;
            line.item_name = line.prot_item_name = QStringLiteral("НОМЕНКЛАТУРА НЕ НАЙДЕНА!");
            // A line without an item keeps the request's price, so its sum still counts in the
            // totals.
            line.price = r.price;
        }
        line.sum = line.price * line.count;
        sales_.lines.append(line);
    }
    // The request number and note go into the order note, and request_label keeps them for the
    // header, where they take the place of the plain note.
    sales_.header.note = QStringLiteral("Заявка № ") + QString::number(request.request_id) + QStringLiteral("\r\n")
        + request.request_note;
    request_label = QStringLiteral(" Примечание: ") + sales_.header.note;
    work_.recalc_order(sales_.header, sales_.lines, true);
    sales_.was_modyfied_h = sales_.was_modyfied_t = true;
    // The first line is selected, or none when the request had no lines.
    sales_.selected_row = sales_.lines.isEmpty() ? -1 : 0;
}

// Lays out the buttons from the workstation settings and the order's state. On the first call it
// also sets up the tabs, and it puts the default texts on the customer display.
void SalesScreen::show_btns()
{
    SalesScreenFacts facts;
    facts.interface_code = interface_code();
    facts.printed = sales_.header.printed == 1;
    facts.closed = sales_.header.closed == 1;
    facts.request_order = on_request == -1;
    facts.board_running = board && board->running();
    facts.doc_request = ctx_.settings().read(QStringLiteral("doc_request"));
    facts.master_print_order = ctx_.settings().read(QStringLiteral("master_print_order"));
    facts.search_client_by_bc = ctx_.settings().read(QStringLiteral("search_client_by_bc"));
    // Taken before the tabs are filled, so deferred bills are restored only on the screen's first
    // setup.
    const bool first_set_up = tabs.isEmpty();
    layout = ::show_btns(ctx_.workplace(), facts);
    // Until payment is plugged in, a sales order is finished by its
    // pre-bill (and paid at the cashier desk), or it could not be finished.
    if (interface_code() == 4 && !hooks.pay)
        layout.btn_print = !facts.printed && !facts.closed && !facts.request_order;
    // Tabs of deferred bills are used only by interfaces 4 and 6 with few_orders on, and not for a
    // request; otherwise a single tab numbered 0 stands for the order on screen.
    if (first_set_up && sales_or_salon() && ctx_.workplace().few_orders == 1 && on_request == 0)
        restoreTempOrders();
    else if (tabs.isEmpty())
        tabs = {{0, QStringLiteral("Новый счет")}}; // one hidden tab
    if (ctx_.workplace().displ_b == 1 && ctx_.devices().display)
        ctx_.devices().display->show_on_display(ctx_.settings().read(QStringLiteral("up_default_display")),
                                                ctx_.settings().read(QStringLiteral("down_default_display")));
}

// Builds the header texts from the order header on each repaint. The price type name and the
// creation date are read from the base each time.
HeaderTexts SalesScreen::repaint_header()
{
    const order_header_struct& h = sales_.header;
    HeaderTexts t;
    // A client counts only with both an id and a name; a table counts only with both as well.
    t.client = h.client_name.isEmpty() || h.client_id == 0 ? kNotChosen : h.client_name;
    t.table = h.object_id == 0 || h.object_name.isEmpty() ? QStringLiteral("Нет") : h.object_name;
    t.guests = QString::number(h.guest_count);
    t.discount = QString::number(h.discount_percent) + '%';
    // The sum discount shows 0 unless use_sum_discount is 1.
    t.sum_discount = work_.format_number(false, 2, h.use_sum_discount == 1 ? h.sum_value : 0);
    t.service = QString::number(h.service_percent) + '%';
    t.employee = h.employee_name.isEmpty() ? kNotChosen : h.employee_name;
    t.total = work_.format_number(false, 2, h.total_sum);
    const QString price_type =
        sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT name FROM s_prices_types WHERE id = ?"), {h.type_price_id})
            .toString();
    const int i = interface_code();
    // The price type is hidden on interfaces 2, 3 and 5, when it is empty and for one reserved
    // name.
    t.price_type_shown = i != 2 && i != 3 && i != 5 && !price_type.isEmpty()
        && price_type != QStringLiteral("[Карточка товаров]");
    t.price_type = QStringLiteral("Тип цены: ") + price_type;
    if (h.id == 0) {
        t.order_label = QStringLiteral("Новый счет");
    } else {
        // A deferred bill's date is in d_order_temp and a real order's in d_order; a missing or
        // invalid date gets a fixed placeholder text.
        const QVariant created = sql::scalar(
            ctx_.base().dbConnect(),
            QStringLiteral("SELECT creationdt FROM %1 WHERE id = ?")
                .arg(sales_.deferred ? QStringLiteral("d_order_temp") : QStringLiteral("d_order")),
            {h.id});
        const QDateTime when = sql::to_datetime(created);
        t.order_label = QStringLiteral("Счет № ") + h.idout + QStringLiteral("\r\n") + QStringLiteral("От: ")
            + (when.isValid() ? texts::date_time_text(when) : QStringLiteral("БЕЗДАТЫ"));
    }
    // The request note takes the place of the order note; an order note of only spaces is not
    // shown.
    if (!request_label.isEmpty())
        t.order_label += request_label;
    else if (!h.note.trimmed().isEmpty())
        t.order_label += QStringLiteral(" Прим.:") + h.note.trimmed();
    return t;
}

// True only when the screen closed itself and the workplace does not keep the waiter form open.
bool SalesScreen::close_calling_list() const
{
    return !ctx_.workplace().dont_close_waiter_form && close_result == kClosedItself;
}

// Only records the result; the view calls finish_close to act on it.
void SalesScreen::close_with(int result, bool by_action)
{
    close_result = result;
    closing_by_action_ = by_action;
}

// Returns true when the screen may close. When FormCloseQuery refuses, the screen is reopened:
// close_result goes back to kStays and the area, which BusyGuard left hidden, is shown again.
bool SalesScreen::finish_close()
{
    if (close_result == kStays)
        return false;
    if (FormCloseQuery())
        return true;
    close_result = kStays;
    working_area_shown = true;
    notify();
    return false;
}

// --- header actions ---------------------------------------------------------------------------

void SalesScreen::btn_guest_countClick()
{
    if (!working_area_shown || !sales_.buttons.header)
        return;
    // Asks for whole numbers, starting from the current count.
    InputRequest request;
    request.caption = QStringLiteral("Введите кол-во гостей");
    request.initial = QString::number(sales_.header.guest_count);
    request.whole_numbers = true;
    const std::optional<QString> answer = ctx_.port().input_value(request);
    if (!answer)
        return;
    bool ok = false;
    const double typed = texts::parse_decimal(*answer, &ok);
    // Text that does not parse, or a negative number, is rejected with its text quoted back.
    if (!ok || typed < 0) {
        ctx_.port().show_message('"' + *answer + QStringLiteral("\" - не является количеством гостей!"));
        return;
    }
    // A fraction is cut, not rounded: 3.7 gives 3 guests; anything above 99999 is refused in a
    // message that closes itself.
    const double guests = std::trunc(typed);
    if (guests > 99999) {
        ctx_.port().show_message(QStringLiteral("Указано слишком большое значение!"), MessageOptions::closing_after(1500));
        return;
    }
    sales_.header.guest_count = int(guests);
    sales_.was_modyfied_h = true;
    notify();
}

// Picks the table from the hall map when useTableDesign is 1, else from a hook or the plain list.
// Interface 11 never changes the table here.
void SalesScreen::btn_tableClick()
{
    if (!working_area_shown || interface_code() == 11 || !sales_.buttons.header)
        return;
    std::optional<TableChoice> chosen;
    if (ctx_.workplace().useTableDesign == 1) {
        if (!hooks.hall_map) {
            not_available(QStringLiteral("Карта ресторана"));
            return;
        }
        chosen = hooks.hall_map(sales_.header);
    } else {
        chosen = hooks.choose_table ? hooks.choose_table() : choose_table_from_list(ctx_);
    }
    order_header_struct& h = sales_.header;
    const int point_service = int(ctx_.workplace().service_percent);
    // Cancelling, or choosing id 0, keeps the table but sets the service back to the workstation's
    // percent.
    if (!chosen || chosen->id == 0) {
        h.service_percent = point_service;
    } else {
        // The header counts as changed only when a different table is chosen; old_service keeps
        // the service in force before the choice.
        if (chosen->id != h.object_id)
            sales_.was_modyfied_h = true;
        h.object_id = chosen->id;
        h.object_name = chosen->name;
        h.old_service = h.service_percent;
        // A table with a negative service percent gets the workstation's; a table with 15 gets 15.
        h.service_percent = chosen->service_percent >= 0 ? chosen->service_percent : point_service;
    }
    // The manual discount and service marks are reset with the table.
    if (h.old_discount == -2)
        h.old_discount = h.discount_percent;
    // Lines marked -2 go back to 0, and the header's -2 discount mark takes the current discount
    // percent.
    for (order_table_struct& l : sales_.lines) {
        if (l.old_discount == -2)
            l.old_discount = 0;
        if (l.old_service == -2)
            l.old_service = 0;
    }
    // Recalculated even when nothing was chosen, since the service percent may have changed.
    work_.recalc_order(h, sales_.lines, true);
    notify();
}

void SalesScreen::btn_employeeClick()
{
    if (!working_area_shown || !sales_.buttons.header)
        return;
    // Only employees of the groups given in the list can be picked; cancelling changes nothing.
    const std::optional<EmployeeChoice> chosen = select_employee(ctx_, {6, 7, 8});
    if (!chosen)
        return;
    sales_.header.employee_id = chosen->id;
    // Choosing id 0 clears the employee's name.
    sales_.header.employee_name = chosen->id == 0 ? QString() : chosen->name;
    sales_.was_modyfied_h = true;
    notify();
}

void SalesScreen::btn_order_noteClick()
{
    if (!working_area_shown)
        return;
    if (!edit_order_note(ctx_, sales_.header))
        return;
    // Only a note left non-empty marks the header changed.
    if (!sales_.header.note.isEmpty()) {
        sales_.was_modyfied_h = true;
        notify();
    }
}

void SalesScreen::btn_clientClick()
{
    if (!working_area_shown || !sales_.buttons.header)
        return;
    // The full client dialog (search, cards, key reader) plugs in here; until
    // then the client is picked from the list of clients.
    if (hooks.choose_client) {
        hooks.choose_client(sales_);
    } else if (const std::optional<int> client = choose_client_from_list(ctx_)) {
        sales_.get_client(*client);
    }
    notify();
}

void SalesScreen::btn_discountClick()
{
    if (!working_area_shown || !sales_.buttons.header)
        return;
    // The dialog and the recalculation are SalesLogic's; the screen only redraws afterwards.
    sales_.order_discount();
    notify();
}

void SalesScreen::btn_serviceClick()
{
    if (!working_area_shown || !sales_.buttons.header)
        return;
    sales_.order_service();
    notify();
}

void SalesScreen::btn_sum_discountClick()
{
    if (!working_area_shown || !sales_.buttons.header)
        return;
    sales_.discount_amount();
    notify();
}

// --- leaving ------------------------------------------------------------------------------------

void SalesScreen::btn_printClick()
{
    if (!working_area_shown)
        return;
    // Held until return, so the area stays hidden during the save and printing, and is shown again
    // unless the screen closed.
    BusyGuard busy(working_area_shown, close_result, changed);
    const order_header_struct& h = sales_.header;
    if (h.printed == 1) {
        ctx_.port().show_message(QStringLiteral("Счет распечатан!"));
        return;
    }
    // With rememberAboutDiscount on, the user confirms the discount and guests before any other
    // check.
    if (ctx_.workplace().rememberAboutDiscount == 1
        && !ctx_.port().ask_yes_no(QStringLiteral("Вы установили скидку и количество гостей?")))
        return;
    if (sales_.lines.isEmpty()) {
        ctx_.port().show_message(QStringLiteral("Счет пуст!"));
        return;
    }
    // On interface 11 a running game on the table only sets message_line; no message box is shown.
    if (interface_code() == 11 && hooks.game_running && hooks.game_running(h.object_id)) {
        message_line = QStringLiteral("Нельзя распечатать счет пока не закрыта игра...");
        return;
    }
    // A session added to a waiter's order is closed before its bill, on any
    // screen: its line would come after the bill the guest holds.
    if (h.id > 0 && hooks.game_running_on_order && hooks.game_running_on_order(h.id)) {
        message_line = QStringLiteral("Нельзя распечатать счет пока не закрыта игра...");
        ctx_.port().show_message(message_line);
        return;
    }
    // A deferred bill becomes a real order when its pre-bill is printed.
    const order_header_struct header_before = sales_.header;
    const QList<order_table_struct> lines_before = sales_.lines;
    const bool was_deferred = sales_.deferred && sales_.header.id > 0;
    // A deferred bill is saved as a new real order: its id is dropped, all its lines become
    // unsaved, and replaces_deferred_bill makes the save delete its temp rows in the same
    // transaction.
    if (was_deferred) {
        sales_.replaces_deferred_bill = sales_.header.id;
        sales_.header.id = 0;
        sales_.header.idout.clear();
        sales_.deferred = false;
        for (order_table_struct& l : sales_.lines) {
            l.status = 0;
            l.temp = 0;
        }
    }
    // save_order_of_btn already restores the state it changed; this restores what was changed here
    // for the deferred bill.
    if (!sales_.save_order_of_btn(true)) {
        if (was_deferred) {
            sales_.header = header_before;
            sales_.lines = lines_before;
            sales_.deferred = true;
            sales_.replaces_deferred_bill = 0;
        }
        return;
    }
    // Audit action 8 and the board update follow a successful print only, and the screen then
    // closes itself.
    ctx_.journals().audit_action(8, sales_.header.id, 0, sales_.header.total_sum);
    if (interface_code() == 3 && board)
        board->send_board();
    close_with(kClosedItself, true);
}

// Leaves the screen after saving without printing; a printed order is not saved again.
void SalesScreen::btn_backClick()
{
    if (!working_area_shown || !layout.btn_back)
        return;
    BusyGuard busy(working_area_shown, close_result, changed);
    const int i = interface_code();
    // These interfaces close even when the save failed; the others stay open, so the order is not
    // lost.
    const bool closes_anyway = i == 2 || i == 4 || i == 5 || i == 6 || i == 12;
    const bool saved = sales_.header.printed == 1 || sales_.save_order_of_btn(false);
    if (closes_anyway) {
        close_with(kClosed, true);
        return;
    }
    if (!saved)
        return;
    if (i == 3 && board)
        board->send_board();
    close_with(kClosed, true);
}

// Tells FormCloseQuery whether closing would lose lines: any line on sales and salon screens, only
// unsaved lines elsewhere.
bool SalesScreen::lines_would_be_dropped() const
{
    // A sales or salon order lives only on the screen (or as a deferred
    // bill); elsewhere saved lines stay in the order and only new ones go.
    if (sales_or_salon())
        return !sales_.lines.isEmpty();
    for (const order_table_struct& l : sales_.lines)
        if (l.status == 0)
            return true;
    return false;
}

// The user needs the can_delete_row right, or its password. Success is remembered, so
// FormCloseQuery does not ask again during the same close.
bool SalesScreen::abandon_allowed()
{
    if (Rights(ctx_).check_front_right(QStringLiteral("can_delete_row"), QStringLiteral("pwdDeleteFromOrder"),
                                       QStringLiteral("\"Закрытие открытого счета\""), QStringLiteral("Не верный пароль!"))) {
        close_check_passed_ = true;
        return true;
    }
    return false;
}

// Closes or drops the order the way the interface requires. by_action false leaves the close to
// FormCloseQuery; the lines are cleared on most paths, so it finds nothing to lose there.
void SalesScreen::btn_exitClick()
{
    if (!working_area_shown)
        return;
    BusyGuard busy(working_area_shown, close_result, changed);
    const int i = interface_code();
    // On interface 4, dropping an order with lines needs the right first; refusing keeps the
    // screen as it is.
    if (i == 4 && !sales_.lines.isEmpty() && !abandon_allowed())
        return;
    switch (i) {
    case 3:
        // Interface 3 saves unless the order is printed, and stays open when the save fails.
        if (sales_.header.printed != 1 && !sales_.save_order_of_btn(false))
            return;
        close_with(ctx_.workplace().dont_close_waiter_form ? kClosed : kClosedItself, false);
        return;
    case 5:
    case 11:
        sales_.lines.clear();
        close_with(ctx_.workplace().dont_close_waiter_form ? kClosed : kClosedItself, false);
        return;
    case 4:
    case 6: {
        // A tab numbered above 0 is a stored deferred bill; after confirmation its rows are
        // deleted, and a failed delete keeps the screen as it is.
        const int number = tabs.value(current_tab).number;
        if (number > 0) {
            if (!ctx_.port().ask_yes_no(
                    QStringLiteral("Вы действительно хотите закрыть отложенный счет? Данные будут потеряны!")))
                return;
            if (!work_.Delete_temp_order(number))
                return;
        }
        sales_.lines.clear();
        // With other order tabs left, only this tab goes and the screen stays open.
        if (order_tab_count() > 1) {
            drop_current_tab();
            return;
        }
        close_with(kClosed, false);
        return;
    }
    default:
        sales_.lines.clear();
        close_with(kClosed, false);
        return;
    }
}

// Pays through the pay hook; without one, a message is shown instead. A refused or failed payment
// leaves the screen as it was.
void SalesScreen::btn_payClick()
{
    if (!working_area_shown || !layout.btn_pay)
        return;
    if (!hooks.pay)
        return not_available(QStringLiteral("Оплата"));
    BusyGuard busy(working_area_shown, close_result, changed);
    if (!hooks.pay(sales_))
        return;
    // The sales and salon interfaces go on with a fresh order on the same
    // tab (a paid deferred bill is gone); the others leave the screen.
    if (sales_or_salon() && !tabs.isEmpty()) {
        tabs[current_tab] = {0, QStringLiteral("Новый счет")};
        show_tab(current_tab);
        return;
    }
    // Without tabs, the sales and salon screens just start a new order.
    if (sales_or_salon()) {
        sales_.init_form(false, false);
        return;
    }
    close_with(kClosedItself, true);
}

void SalesScreen::btn_requestClick()
{
    if (!working_area_shown)
        return;
    if (!hooks.make_request)
        return not_available(QStringLiteral("Заявка"));
    hooks.make_request(sales_);
}

// Allows the close when an action chose it or the right was already checked. Otherwise interfaces
// 3, 4, 6 and 11 ask for the right when lines would be lost.
bool SalesScreen::FormCloseQuery()
{
    if (closing_by_action_ || close_check_passed_)
        return true;
    const int i = interface_code();
    if ((i == 3 || i == 4 || i == 6 || i == 11) && lines_would_be_dropped() && !abandon_allowed())
        return false;
    return true;
}

// --- deferred bills --------------------------------------------------------------------------------

QString SalesScreen::deferred_caption(int deferred_id)
{
    QSqlQuery q(ctx_.base().dbConnect());
    QString idout = QStringLiteral("0");
    QString employee = kNotChosen;
    if (sql::exec(q,
                  QStringLiteral("SELECT d.idout, e.name FROM d_order_temp d LEFT JOIN s_employee e ON e.id = d.employeeid "
                                 "WHERE d.id = ?"),
                  {deferred_id})
        && q.next()) {
        if (!q.value(0).isNull())
            idout = q.value(0).toString();
        if (!q.value(1).toString().isEmpty())
            employee = q.value(1).toString();
    }
    return QStringLiteral("Отложенный счет №") + idout + ' ' + employee;
}

// Counts the tabs that hold orders: number 0 for a new order, above 0 for a deferred bill; the "+"
// tab has -1.
int SalesScreen::order_tab_count() const
{
    int count = 0;
    for (const DeferredTab& t : tabs)
        if (t.number >= 0)
            ++count;
    return count;
}

// A tab for a deferred bill gets its caption from the base. Only with start_new_order does the new
// tab become current, with a fresh form on it.
void SalesScreen::add_new_tab(int deferred_id, bool start_new_order)
{
    tabs.append({deferred_id, deferred_id > 0 ? deferred_caption(deferred_id) : QStringLiteral("Новый счет")});
    if (start_new_order) {
        current_tab = int(tabs.size()) - 1;
        sales_.init_form(false, false);
    }
}

// The "+" tab is kept last; selecting it adds a new order tab.
void SalesScreen::add_new_tab_plus() { tabs.append({-1, QStringLiteral("   +")}); }

// Rebuilds the tabs from this workstation's deferred bills, oldest id first. A failed query is
// only logged, and the tabs are still built from whatever rows were read.
void SalesScreen::restoreTempOrders()
{
    tabs.clear();
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    // This workstation's own deferred bills: another till of a shared
    // database keeps its own.
    if (!sql::exec(q,
                   QStringLiteral("SELECT id FROM d_order_temp WHERE idautomated_point = ? AND wpid = ? ORDER BY id"),
                   {ctx_.run().idap.get(), ctx_.run().wpid.get()}, &error))
        ctx_.diag(QStringLiteral("Ошибка установки вкладок: ") + error);
    QList<int> ids;
    while (q.next())
        ids << q.value(0).toInt();
    for (int id : ids)
        add_new_tab(id, false);
    // Without deferred bills there is one new-order tab; the "+" tab always goes last and the
    // first tab is shown.
    if (tabs.isEmpty())
        add_new_tab(0, false);
    add_new_tab_plus();
    show_tab(0);
}

// Loads the tab's deferred bill, or starts a fresh order for a tab numbered 0 or -1, then lets the
// view redraw its tabs.
void SalesScreen::show_tab(int index)
{
    current_tab = index;
    const int number = tabs.value(index).number;
    if (number > 0)
        sales_.init_form_show(number, 0, true);
    else
        sales_.init_form(false, false);
    if (tabs_changed)
        tabs_changed();
}

// Stores the order on screen as a deferred bill and returns its id, or 0 when nothing was stored.
// Every failure rolls back and puts header and lines back as they were; nothing is redrawn.
int SalesScreen::save_order_to_temp()
{
    TDM_BASE& base = ctx_.base();
    const bool changed_order = sales_.was_modyfied_h || sales_.was_modyfied_t;
    bool started = false;
    const order_header_struct header_before = sales_.header;
    const QList<order_table_struct> lines_before = sales_.lines;
    const auto fail = [&] {
        base.rollback_transaction();
        sales_.header = header_before;
        sales_.lines = lines_before;
        return 0;
    };
    // A stored deferred bill gets only its unsaved lines and header changes; with no changes and
    // no new lines, nothing is written.
    if (sales_.deferred && sales_.header.id > 0) {
        QList<order_table_struct> new_lines;
        for (const order_table_struct& l : sales_.lines)
            if (l.status == 0)
                new_lines.append(l);
        if (!changed_order && new_lines.isEmpty())
            return 0;
        if (!base.start_transaction())
            return 0;
        started = true;
        work_.recalc_order(sales_.header, sales_.lines);
        if (work_.update_to_base(sales_.header, new_lines, true, sales_.was_modyfied_t || !new_lines.isEmpty()) == 0)
            return fail();
    } else if (sales_.header.id == 0 && changed_order && !sales_.lines.isEmpty()) {
        if (!base.start_transaction())
            return 0;
        started = true;
        work_.recalc_order(sales_.header, sales_.lines);
        if (work_.save_to_base(sales_.header, sales_.lines, true) == 0)
            return fail();
    } else {
        return 0;
    }
    const int id = sales_.header.id;
    // The sum check runs inside the transaction, so a mismatch is undone along with the save.
    if (!started || !work_.check_sum(id, true) || !base.commit_transaction())
        return fail();
    // Every line now counts as saved to the temp table, and the order is treated as a deferred
    // bill from here on.
    for (order_table_struct& l : sales_.lines) {
        l.status = 1;
        l.temp = 1;
    }
    sales_.deferred = true;
    sales_.was_modyfied_h = sales_.was_modyfied_t = false;
    return id;
}

bool SalesScreen::div_tabChanging()
{
    // Taken before the save, which clears the change flags. Changes to an order with no lines
    // never block switching, and are lost.
    const bool had_changes = (sales_.was_modyfied_h || sales_.was_modyfied_t) && !sales_.lines.isEmpty();
    const int id = save_order_to_temp();
    if (id > 0) {
        // The tab takes the bill's id and caption, so selecting it later reloads the bill.
        tabs[current_tab].number = id;
        tabs[current_tab].caption = deferred_caption(id);
        return true;
    }
    // An order with changes that could not be stored stays on its tab:
    // switching would drop it.
    return !had_changes;
}

// Shows the chosen tab. Choosing "+" opens a new order tab, unless the limit of order tabs is
// reached.
void SalesScreen::div_tabChange(int index)
{
    // entering_tab_ ignores calls made while a switch is running, such as ones caused by the
    // tabs_changed callback.
    if (entering_tab_ || index < 0 || index >= tabs.size())
        return;
    entering_tab_ = true;
    const DeferredTab tab = tabs.at(index);
    if (tab.number != -1) {
        show_tab(index);
    } else if (index > 0 && tabs.at(index - 1).number == 0) {
        show_tab(index - 1);
    } else {
        tabs.removeAt(index);
        // The limit defaults to 5 when few_orders_max is 0 or less. With 5 order tabs, "+" is put
        // back and the last order tab is shown with a message.
        const int max = ctx_.workplace().few_orders_max > 0 ? ctx_.workplace().few_orders_max : 5;
        if (order_tab_count() >= max) {
            add_new_tab_plus();
            show_tab(int(tabs.size()) - 2);
            ctx_.port().show_message(QStringLiteral("Достигнуто максимальное количество отложенных счетов!"),
                                     MessageOptions::closing_after(3000));
        } else {
            // Otherwise a new tab takes the place of "+" and becomes current, and "+" is added
            // after it.
            add_new_tab(0, true);
            add_new_tab_plus();
            if (tabs_changed)
                tabs_changed();
        }
    }
    entering_tab_ = false;
    notify();
}

void SalesScreen::change_tab(int index)
{
    if (!working_area_shown || index == current_tab || index < 0 || index >= tabs.size())
        return;
    // When the current order cannot be stored, the view is told to redraw, which puts its tab
    // selection back on current_tab.
    if (!div_tabChanging()) {
        if (tabs_changed)
            tabs_changed();
        return;
    }
    div_tabChange(index);
}

// Removes the current tab and shows the last tab that holds an order, which skips "+"; tab 0 is
// shown when none is left.
void SalesScreen::drop_current_tab()
{
    tabs.removeAt(current_tab);
    int last = -1;
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs.at(i).number >= 0)
            last = i;
    show_tab(last < 0 ? 0 : last);
    notify();
}

// --- timers -------------------------------------------------------------------------------------------

QString SalesScreen::tmr_clockTimer() const { return ctx_.clock().now().toString(QStringLiteral("hh:mm")); }

// Ten seconds after SalesLogic last showed something on the display, puts the default texts back.
// display_shown_at is then cleared, so this runs once per showing.
void SalesScreen::tmr_displayTimer()
{
    if (ctx_.workplace().displ_b != 1 || !ctx_.devices().display || !sales_.display_shown_at.isValid())
        return;
    if (sales_.display_shown_at.msecsTo(ctx_.clock().now()) < 10000)
        return;
    sales_.display_shown_at = QDateTime();
    ctx_.devices().display->show_on_display(ctx_.settings().read(QStringLiteral("up_default_display")),
                                            ctx_.settings().read(QStringLiteral("down_default_display")));
}

// Rebuilds the menu cache, except while a tap is being handled or a sync runs. The page is
// redrawn, and true returned, only when the cache's build count changed, that is when it was
// actually rebuilt.
bool SalesScreen::tmr_menu_refreshTimer()
{
    if (sales_.tap_in_progress() || (hooks.sync_running && hooks.sync_running()))
        return false;
    const int before = cache_.builds();
    cache_.RefreshFillMemory();
    if (cache_.builds() == before)
        return false;
    sales_.show_page(sales_.page_state.parent_id);
    return true;
}

// --- the plain table chooser ----------------------------------------------------------------------------

std::optional<TableChoice> choose_table_from_list(AppContext& ctx)
{
    const QSqlDatabase db = ctx.base().dbConnect();
    const int idap = ctx.run().idap.get();
    int location = -1;
    // With use_location on, a hall is picked first from halls of pointid 0 or this point; with no
    // halls nothing is returned.
    if (ctx.workplace().use_location == 1) {
        QSqlQuery halls(db);
        QList<int> ids;
        ListChoiceRequest request;
        request.captions = {QStringLiteral("Выберите стол")};
        if (sql::exec(halls, QStringLiteral("SELECT id, name FROM s_location WHERE pointid = 0 OR pointid = ? ORDER BY name"),
                      {idap}))
            while (halls.next()) {
                ids << halls.value(0).toInt();
                request.rows.append({halls.value(1).toString()});
            }
        if (ids.isEmpty()) {
            ctx.port().show_message(QStringLiteral("Нет созданых помещений!"), MessageOptions::closing_after(2500));
            return std::nullopt;
        }
        const ListChoiceAnswer hall = ctx.port().choose_from_list(request);
        if (hall.result != 1)
            return std::nullopt;
        location = ids.value(hall.row);
    }
    QSqlQuery q(db);
    QList<TableChoice> tables;
    ListChoiceRequest request;
    request.captions = {QStringLiteral("Выберите стол")};
    const bool by_hall = location >= 0;
    if (sql::exec(q,
                  by_hall ? QStringLiteral("SELECT id, name, servicepercent FROM s_objects WHERE locationid = ? ORDER BY name")
                          : QStringLiteral("SELECT id, name, servicepercent FROM s_objects ORDER BY name"),
                  by_hall ? QVariantList{location} : QVariantList{}))
        while (q.next()) {
            // The service percent is cut to a whole number: 12.9 gives 12.
            tables.append({q.value(0).toInt(), q.value(1).toString(), int(q.value(2).toDouble())});
            request.rows.append({q.value(1).toString()});
        }
    if (tables.isEmpty()) {
        ctx.port().show_message(QStringLiteral("Нет созданых столиков!"), MessageOptions::closing_after(2500));
        return std::nullopt;
    }
    const ListChoiceAnswer answer = ctx.port().choose_from_list(request);
    if (answer.result != 1)
        return std::nullopt;
    return tables.value(answer.row);
}

// --- the plain client chooser -----------------------------------------------------------------

std::optional<int> choose_client_from_list(AppContext& ctx)
{
    QSqlQuery q(ctx.base().dbConnect());
    QList<int> ids;
    ListChoiceRequest request;
    request.captions = {QStringLiteral("Клиент"), QStringLiteral("Телефон")};
    if (sql::exec(q, QStringLiteral("SELECT id, name, phone FROM s_clients WHERE isgroup = 0 AND IFNULL(mark_deleted, 0) <> 1 "
                                    "ORDER BY name")))
        while (q.next()) {
            ids << q.value(0).toInt();
            request.rows.append({q.value(1).toString(), q.value(2).toString()});
        }
    if (ids.isEmpty()) {
        ctx.port().show_message(QStringLiteral("Нет клиентов!"), MessageOptions::closing_after(2500));
        return std::nullopt;
    }
    const ListChoiceAnswer answer = ctx.port().choose_from_list(request);
    if (answer.result != 1 || answer.row < 0 || answer.row >= ids.size())
        return std::nullopt;
    return ids.at(answer.row);
}
