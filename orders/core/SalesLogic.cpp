/*
 * Holds the order being edited on the sales screen, its header and its grid lines, and applies the
 * person's actions to it: starting or loading an order, adding lines, and changing, repeating,
 * noting or deleting rows. Each action checks the row, its saved state and the rights, then asks
 * through the user port. It then changes lines, calls recalc, sets the modified flags and calls
 * notify so the form redraws. Menu pages come from the owned MenuPages. The optional callbacks
 * changed, choose_table and apply_client let the form take part.
 */
#include "SalesLogic.h"

#include "AppContext.h"
#include "Journals.h"
#include "MenuCache.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "UserPort.h"
#include "money.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlQuery>
#include <cmath>

namespace {

QString num(double value) { return texts::general_number(value); }

// A value is whole within 1e-9, so 2.0000000001 counts as 2 and prints without decimals in the
// grid.
bool is_whole(double value) { return std::fabs(value - std::round(value)) < 1e-9; }

} // namespace

SalesLogic::SalesLogic(AppContext& ctx, MenuCache& cache, TDM_WORK_BASE& work)
    : ctx_(ctx), cache_(cache), work_(work), pages_(ctx, cache), rights_(ctx)
{
    // menuType 1 gives the list layout; any other value gives buttons.
    page_state.layout = ctx_.workplace().menuType == 1 ? 1 : 0;
}

int SalesLogic::interface_code() const { return ctx_.run().interface_code; }
// Interface codes 2 and 5 lock the order: no menu, and no repeating, noting or deleting of rows.
bool SalesLogic::locked_interface() const { return interface_code() == 2 || interface_code() == 5; }
bool SalesLogic::valid_row(int row) const { return row >= 0 && row < lines.size(); }

void SalesLogic::recalc() { work_.recalc_order(header, lines, true); }

// changed is optional, so with no callback set, notify does nothing.
void SalesLogic::notify()
{
    if (changed)
        changed();
}

// --- a new or a saved order -----------------------------------------------------------

void SalesLogic::init_form(bool from_hall_map, bool ask_questions)
{
    const WorkplaceSettings& w = ctx_.workplace();
    header = order_header_struct{};
    header.change_id = ctx_.base().get_change_id();
    // Interface 6 starts an order with no employee.
    header.employee_id = interface_code() == 6 ? 0 : ctx_.run().employee_id;
    header.employee_name = interface_code() == 6 ? QString() : ctx_.run().employee_name;
    header.type_price_id = w.sell_price_id;
    header.client_id = w.cash_client_id;
    header.client_name = w.cash_client_name;
    header.guest_count = 1;
    header.idap = ctx_.run().idap.get();
    header.wpid = ctx_.run().wpid.get();
    // A service percent is preset for interfaces 3 and 11, and for interface 4 only when the
    // workplace enables it; the stored percent is truncated to a whole number.
    const bool service_by_default = interface_code() == 3 || interface_code() == 11
        || (interface_code() == 4 && w.use_service_percent == 1);
    header.service_percent = service_by_default ? int(w.service_percent) : 0;
    lines.clear();
    before_refuse.clear();
    deferred = false;
    selected_row = -1;
    buttons = SalesButtons{};
    buttons.menu = !locked_interface();
    was_modyfied_h = was_modyfied_t = false;
    search_text.clear();
    show_page(0);

    // The table is asked only on a fresh start that did not come from the hall map, and only when
    // the form supplied choose_table.
    if (ask_questions && w.use_choose_table == 1 && (interface_code() == 3 || interface_code() == 4) && !from_hall_map
        && choose_table)
        choose_table();
    if (ask_questions && w.ask_guset_count == 1 && interface_code() == 3) {
        InputRequest request;
        request.caption = QStringLiteral("Количество гостей");
        request.initial = QStringLiteral("1");
        request.whole_numbers = true;
        if (const auto answer = ctx_.port().input_value(request)) {
            // The answer is truncated to a whole number; zero, a negative value or a cancelled
            // dialog keeps one guest.
            const int guests = int(texts::parse_decimal(*answer));
            if (guests > 0)
                header.guest_count = guests;
        }
    }
    header.type_price_id_old = -1;
    // apply_client may change the header before the first recalc, so the opening totals already
    // reflect it.
    if (apply_client)
        apply_client(header);
    recalc();
    notify();
}

// Reads the header, then the top-level lines from the saved or the deferred tables, and joins
// equal lines into one grid row; combo contents are read with one extra query per combo. Any
// failed read shows a message and answers false.
bool SalesLogic::load_order(int order_id, bool from_deferred)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    const QString head_table = from_deferred ? QStringLiteral("d_order_temp") : QStringLiteral("d_order");
    const QString line_table = from_deferred ? QStringLiteral("t_order_temp") : QStringLiteral("t_order");
    QSqlQuery h(db);
    QString error;
    if (!sql::exec(h,
                   QStringLiteral("SELECT d.idout, d.printed, d.changeid, d.idautomated_point, d.parentid, d.wpid, d.closed, "
                                  "d.discountpercent, d.discountsum, d.servicepercent, d.servicesum, d.guestcount, d.totalsum, "
                                  "d.sumfromclient, d.discountid, d.paymentid, d.note, d.clientid, c.name, d.objectid, o.name, "
                                  "d.employeeid, e.name, d.t_certificate_id, s.usePositionDiscount, s.useCumulativeDiscount, "
                                  "s.useSumDiscount, s.sumForCumulativeDiscount, s.sumvalue, s.usecertificates, "
                                  "s.certificateid, cert.sum, "
                                  "(SELECT rcs.summa FROM r_client_sum rcs WHERE rcs.clientid = d.clientid LIMIT 1) "
                                  "FROM %1 d LEFT JOIN s_discount s ON s.id = d.discountid "
                                  "LEFT JOIN s_clients c ON c.id = d.clientid LEFT JOIN s_objects o ON o.id = d.objectid "
                                  "LEFT JOIN s_employee e ON e.id = d.employeeid "
                                  "LEFT JOIN s_certificates cert ON cert.id = s.certificateid WHERE d.id = ?")
                       .arg(head_table),
                   {order_id}, &error)
        || !h.next()) {
        // A missing order row is reported like a query error, with an empty engine text.
        ctx_.diag(QStringLiteral("Ошибка открытия счета: ") + error);
        ctx_.port().show_message(QStringLiteral("Ошибка открытия счета! ") + error);
        return false;
    }
    header = order_header_struct{};
    header.id = order_id;
    header.idout = h.value(0).toString();
    header.printed = h.value(1).toInt();
    header.change_id = h.value(2).toInt();
    header.idap = h.value(3).toInt();
    header.parent_id = h.value(4).toInt();
    header.wpid = h.value(5).toInt();
    header.closed = h.value(6).toInt();
    header.discount_percent = int(h.value(7).toDouble());
    header.discount_sum = h.value(8).toDouble();
    header.service_percent = int(h.value(9).toDouble());
    header.service_sum = h.value(10).toDouble();
    header.guest_count = h.value(11).toInt();
    header.total_sum = h.value(12).toDouble();
    header.sum_from_client = h.value(13).toDouble();
    header.discount_id = h.value(14).toInt();
    // The discount id -777 sets local_sum_discount; the sum discount is then taken from the order
    // itself instead of the joined discount card.
    header.local_sum_discount = header.discount_id == -777;
    header.payment_id = h.value(15).toInt();
    header.note = h.value(16).toString();
    header.client_id = h.value(17).toInt();
    header.client_name = h.value(18).toString();
    header.object_id = h.value(19).toInt();
    header.object_name = h.value(20).toString();
    header.employee_id = h.value(21).toInt();
    header.employee_name = h.value(22).toString();
    header.t_certificate_id = h.value(23).toInt();
    header.use_position_discount = h.value(24).toInt();
    header.use_Cumulative_Discount = h.value(25).toInt();
    header.use_sum_discount = h.value(26).toInt();
    header.sum_For_Cumulative_Discount = int(h.value(27).toDouble());
    header.sum_value = h.value(28).toDouble();
    if (header.local_sum_discount) { // the workstation's own amount lives in the order itself
        header.use_sum_discount = 1;
        header.sum_value = header.discount_sum;
    }
    header.use_certificates = h.value(29).toInt();
    header.certificate_id = h.value(30).toInt();
    header.certificate_sum = h.value(31).toDouble();
    // full_sum is the client's sum from the first r_client_sum row; it is 0 when the client has
    // none.
    header.full_sum = h.value(32).toDouble();
    header.type_price_id_old = -1;
    header.old_discount = header.discount_percent;
    header.old_service = header.service_percent;

    // Saved lines are shown grouped: one row per item, price, note, unit,
    // combo contents and per-unit discount and service.
    QSqlQuery l(db);
    if (!sql::exec(l,
                   QStringLiteral("SELECT t.id, t.itemid, t.quantity, t.price, t.sum, t.servicesum, t.discountsum, t.salesum, "
                                  "t.note, t.measure_id, t.complex, t.printerid, t.printed, t.coocked, i.name, i.parentid, "
                                  "i.weight, i.mainShtrih, i.isservice, i.cook_type, u.name, "
                                  "(SELECT COUNT(*) FROM s_items x WHERE x.id = t.itemid) "
                                  "FROM %1 t LEFT JOIN s_items i ON i.id = t.itemid "
                                  "LEFT JOIN s_units_of_measurement u ON u.id = t.measure_id "
                                  "WHERE t.orderid = ? AND t.parentid = 0 ORDER BY t.id")
                       .arg(line_table),
                   {order_id}, &error)) {
        ctx_.port().show_message(QStringLiteral("Ошибка открытия счета! ") + error);
        return false;
    }
    lines.clear();
    QHash<QString, int> group_of;
    QHash<int, int> row_of_line; // t_order id -> the row it is shown in
    while (l.next()) {
        order_table_struct line;
        line.pos_id = l.value(0).toInt();
        // An item id no longer in the catalogue gives item_id 0; the line keeps its saved price
        // and sums.
        line.item_id = l.value(21).toInt() > 0 ? l.value(1).toInt() : 0;
        line.count = l.value(2).toDouble();
        line.price = l.value(3).toDouble();
        line.sum = l.value(4).toDouble();
        line.service_sum = l.value(5).toDouble();
        line.discount_sum = l.value(6).toDouble();
        line.sale_sum = l.value(7).toDouble();
        line.note = l.value(8).toString();
        line.measure_id = l.value(9).toInt();
        line.complex = l.value(10).toInt();
        line.division_id = l.value(11).toInt();
        line.printed = l.value(12).toInt();
        line.coocked = l.value(13).toInt();
        line.prot_item_name = l.value(14).toString();
        line.parentid_g = l.value(15).toInt();
        line.weight = l.value(16).toInt();
        line.mainShtrih = l.value(17).toString();
        line.isservice = l.value(18).toInt();
        line.isdish = l.value(19).toInt();
        line.item_name = line.prot_item_name;
        // The unit is added to the name only for a positive measure id with a known unit name; a
        // note then replaces that form with the name followed by the note in brackets.
        if (!l.value(20).toString().isEmpty() && line.measure_id > 0)
            line.item_name += QStringLiteral(" (") + l.value(20).toString() + ')';
        if (!line.note.isEmpty())
            line.item_name = line.prot_item_name + '(' + line.note + ')';
        // status 1 marks a saved line; temp 1 marks a line from the deferred tables, which
        // delete_row also removes from t_order_temp.
        line.status = 1;
        line.temp = from_deferred ? 1 : 0;
        if (line.complex == 1) {
            QSqlQuery c(db);
            QStringList names;
            // If the contents query fails, the combo keeps no contents and shows an empty bracket
            // after its name.
            if (sql::exec(c,
                          QStringLiteral("SELECT t.id, t.itemid, t.quantity, t.price, t.sum, t.servicesum, t.discountsum, "
                                         "t.salesum, t.printerid, t.note, t.measure_id, i.name FROM %1 t "
                                         "LEFT JOIN s_items i ON i.id = t.itemid WHERE t.parentid = ? ORDER BY t.id")
                              .arg(line_table),
                          {line.pos_id})) {
                while (c.next()) {
                    complex_struct content;
                    content.pos_id = c.value(0).toInt();
                    content.item_id = c.value(1).toInt();
                    content.count = c.value(2).toDouble();
                    content.price = c.value(3).toDouble();
                    content.sum = c.value(4).toDouble();
                    content.service_sum = c.value(5).toDouble();
                    content.discount_sum = c.value(6).toDouble();
                    content.sale_sum = c.value(7).toDouble();
                    content.division_id = c.value(8).toInt();
                    content.note = c.value(9).toString();
                    content.measure_id = c.value(10).toInt();
                    content.item_name = content.prot_item_name = c.value(11).toString();
                    content.parent_id = line.pos_id;
                    content.status = 1;
                    line.complex_array.append(content);
                    names << content.item_name;
                }
            }
            line.item_name = line.prot_item_name + QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") ");
        }
        line.discount_percent = saved_percent(line.discount_sum, line.sum);
        line.service_percent = saved_percent(line.service_sum, line.sum);
        // Per-unit amounts are rounded half-even to 4 places, so lines with the same unit discount
        // join even when their totals differ: 2 pieces with 10.00 discount and 1 piece with 5.00
        // both give 5.
        const double unit_discount = line.count != 0 ? round_half_even(std::fabs(line.discount_sum / line.count), 4) : 0;
        const double unit_service = line.count != 0 ? round_half_even(std::fabs(line.service_sum / line.count), 4) : 0;
        // The key joins its fields with the 0x1f separator, so one field's text cannot run into
        // the next and make two different lines look equal.
        const QString key = QStringList{line.item_name, QString::number(line.item_id), num(line.price), line.note,
                                        QString::number(line.measure_id), num(unit_discount), num(unit_service)}
                                .join(QChar(0x1f));
        // A cancellation joins the line it cancels, found by its link
        // (coocked = minus that line's id), so 3 with 1 cancelled shows as 2
        // even when the cancellation carries its reason as a note. Other
        // lines join equal ones (same item, price, note and per-unit
        // amounts); combo lines stay one row each: their contents may differ.
        int joins = -1;
        // The cancelled line has a lower id and is normally read first; when its row is unknown, a
        // cancellation may still join an equal line by key.
        if (line.coocked < 0 && row_of_line.contains(-line.coocked))
            joins = row_of_line.value(-line.coocked);
        else if (line.complex != 1 && group_of.contains(key))
            joins = group_of.value(key);
        if (joins >= 0) {
            row_of_line.insert(line.pos_id, joins);
            order_table_struct& group = lines[joins];
            group.count += line.count;
            group.sum += line.sum;
            group.service_sum += line.service_sum;
            group.discount_sum += line.discount_sum;
            group.sale_sum += line.sale_sum;
            // A group shows as printed only when every line in it is printed.
            group.printed = std::min(group.printed, line.printed);
            continue;
        }
        // Every line id, joined or not, maps to its row, so a later cancellation of any of them
        // finds the row.
        row_of_line.insert(line.pos_id, int(lines.size()));
        // A cancellation never becomes a key target, so a later equal ordered line does not join a
        // cancellation's row.
        if (line.coocked >= 0)
            group_of.insert(key, int(lines.size()));
        lines.append(line);
    }
    return true;
}

bool SalesLogic::init_form_show(int order_id, int mode, bool from_deferred)
{
    // The view is written to the journal even when the load then fails.
    ctx_.journals().journal(QStringLiteral("Просмотр счета №") + QString::number(order_id) + QStringLiteral(" - ")
                                + ctx_.run().employee_name,
                            3);
    if (!load_order(order_id, from_deferred))
        return false;
    deferred = from_deferred;
    before_refuse.clear();
    // The first row is selected when there is one.
    selected_row = lines.isEmpty() ? -1 : 0;
    was_modyfied_h = was_modyfied_t = false;
    recalc();

    buttons = SalesButtons{};
    const bool printed_or_closed = header.printed == 1 || header.closed == 1;
    // Mode 2 clears all six button fields. Mode 5 stops line editing, and also the header when the
    // order is printed or closed. Mode 3 on a printed order keeps only the field set from
    // waitercantakepayment. Other modes keep the defaults.
    if (mode == 2) {
        buttons = SalesButtons{false, false, false, false, false, false};
    } else if (mode == 5) {
        buttons.edit_lines = false;
        if (printed_or_closed)
            buttons.header = false;
    } else if (mode == 3 && header.printed == 1) {
        buttons = SalesButtons{false, false, false, false, ctx_.workplace().waitercantakepayment == 1, false};
    }
    // A printed order is locked: no menu in the waiter and time-billing interfaces.
    if (locked_interface() || (header.printed == 1 && (interface_code() == 3 || interface_code() == 11)))
        buttons.menu = false;
    show_page(0);
    notify();
    return true;
}

// --- the grid ---------------------------------------------------------------------------------

QList<OrderGridRow> SalesLogic::grid_rows() const
{
    QList<OrderGridRow> rows;
    // Interface 4 always shows the discount and service column; other interfaces show it only for
    // lines with a discount or service sum.
    const bool sales = interface_code() == 4;
    for (int i = 0; i < lines.size(); ++i) {
        const order_table_struct& l = lines.at(i);
        OrderGridRow r;
        r.number = QString::number(i + 1);
        r.name = l.item_name;
        // Whole counts print as integers and others with three decimals: 2 gives "2", and 0.25
        // gives "0.250".
        r.count = is_whole(l.count) ? QString::number(qint64(std::llround(l.count))) : QString::number(l.count, 'f', 3);
        r.price = work_.format_number(false, 2, l.price);
        r.sum = work_.format_number(false, 2, l.sum);
        if (sales || l.discount_sum != 0 || l.service_sum != 0)
            r.discount_service = QString::number(std::max(l.discount_percent, 0)) + QStringLiteral("% : ")
                + work_.format_number(false, 2, l.discount_sum) + '\n' + QString::number(std::max(l.service_percent, 0))
                + QStringLiteral("% : ") + work_.format_number(false, 2, l.service_sum);
        r.saved = l.status == 1;
        rows.append(r);
    }
    return rows;
}

QString SalesLogic::total_text() const { return work_.format_number(false, 2, header.total_sum); }

QString SalesLogic::page_text() const
{
    // For example, page 2 of 5 reads "2 из 5".
    return QString::number(page_state.page) + QStringLiteral(" из ") + QString::number(page_state.pages);
}

double SalesLogic::quantity_in_order(int item_id) const
{
    // Sums the counts of every row of the item, saved rows and cancellations with negative counts
    // included; the stock checks compare this total with the warehouse remains.
    double total = 0;
    for (const order_table_struct& l : lines)
        if (l.item_id == item_id)
            total += l.count;
    return total;
}

// --- the list picker -----------------------------------------------------------------------------

ListChoiceAnswer SalesLogic::choose_from_list(const QString& first_column, const QStringList& captions,
                                              const QList<QStringList>& rows)
{
    // A single discount, or a single note, needs no question.
    if (rows.size() == 1
        && (first_column == QLatin1String("discount_name") || captions.value(0) == QStringLiteral("Примечание")))
        return {1, 0};
    // For these list kinds only the first column is shown; the answer's row still indexes the
    // caller's full rows, since rows keep their order.
    static const QStringList kSingleColumn{QStringLiteral("price_type_name"), QStringLiteral("name_note"),
                                           QStringLiteral("name_point"), QStringLiteral("name_status")};
    ListChoiceRequest request;
    const bool single = kSingleColumn.contains(first_column);
    request.captions = single ? captions.mid(0, 1) : captions;
    for (const QStringList& row : rows)
        request.rows.append(single ? row.mid(0, 1) : row);
    // Only the note list offers a typed note; note_row treats result 2 as that choice.
    request.manual_note_button = first_column == QLatin1String("name_note");
    // A two-column list gets a second column 140 wide.
    request.second_column_width = request.captions.size() == 2 ? 140 : 0;
    return ctx_.port().choose_from_list(request);
}

// --- quantities, stock ------------------------------------------------------------------------------

std::optional<double> SalesLogic::ask_quantity(const QString& caption, bool fractions)
{
    InputRequest request;
    request.caption = caption;
    request.whole_numbers = !fractions;
    const std::optional<QString> answer = ctx_.port().input_value(request);
    if (!answer)
        return std::nullopt;
    bool ok = false;
    const double value = texts::parse_decimal(*answer, &ok);
    // A cancelled dialog, an unparsable number or a value out of range gives no value; check_range
    // shows its own message for the last case.
    if (!ok || !check_range(value))
        return std::nullopt;
    return value;
}

bool SalesLogic::check_range(double value)
{
    // The accepted range is 0.000001 up to 9999999; each refusal shows a message that closes after
    // 1.5 seconds.
    if (value > 9999999) {
        ctx_.port().show_message(QStringLiteral("Слишком большое число!"), MessageOptions::closing_after(1500));
        return false;
    }
    if (value < 0.000001) {
        ctx_.port().show_message(QStringLiteral("Слишком маленькое число!"), MessageOptions::closing_after(1500));
        return false;
    }
    return true;
}

double SalesLogic::forced_whole(double quantity, bool service, bool weighed)
{
    // Weighed goods keep fractions unless they are services. Otherwise a fraction is truncated
    // with a message, and anything below 1 becomes 1: 2.7 gives 2, and 0.4 gives 1.
    if (is_whole(quantity) || (weighed && !service))
        return quantity;
    const double whole = std::trunc(quantity);
    ctx_.port().show_message(service ? QStringLiteral("Невозможно оказать услугу частично...")
                                     : QStringLiteral("Товар не является весовым..."),
                             MessageOptions::closing_after(3000));
    return whole == 0 ? 1 : whole;
}

bool SalesLogic::stock_allows(const QString& name, int item_id, bool weighed, double wanted, bool short_refusal)
{
    const double stock = pages_.get_remain_count(item_id);
    const double tolerance = weighed ? 1e-7 : 1e-10;
    // The tolerance absorbs float error in the comparison; wanting 5 with a stock of 4 leaves 1,
    // which goes on to the refusal or the question.
    if (wanted - stock < tolerance)
        return true;
    // When negative sales are forbidden, short stock is refused outright; otherwise the person
    // decides whether to go on.
    if (ctx_.workplace().not_allow_negative_remains_sale == 1) {
        ctx_.port().show_message(
            short_refusal ? name + QStringLiteral(" нехватает на складе!")
                          : '"' + name
                    + QStringLiteral("\" нехватает на складе! Функцию запрета продажи можно выключить в управленческой части "
                                     "системы, в торговой точке!"));
        return false;
    }
    return ctx_.port().ask_yes_no('"' + name + QStringLiteral("\" выбрали (") + num(wanted) + QStringLiteral(
                                      ") больше чем есть на складе (") + num(stock)
                                  + QStringLiteral(") ... Хотите продолжить?"));
}

// --- adding a line ---------------------------------------------------------------------------------------

std::optional<double> SalesLogic::choose_price_type(int item_id, double menu_price)
{
    // Row 0 is the menu price, so the answer's row indexes prices directly.
    QList<QStringList> rows{{QStringLiteral("[Карточка товара]"), num(menu_price)}};
    QList<double> prices{menu_price};
    QSqlQuery q(ctx_.base().dbConnect());
    if (sql::exec(q,
                  QStringLiteral("SELECT pt.name, r.price FROM r_prices_types r JOIN s_prices_types pt ON pt.id = r.pricetypeid "
                                 "WHERE r.itemid = ? AND r.pricetypeid >= 0 AND r.mark_deleted = 0 ORDER BY pt.name"),
                  {item_id})) {
        while (q.next()) {
            rows.append({q.value(0).toString(), num(q.value(1).toDouble())});
            prices.append(q.value(1).toDouble());
        }
    }
    // An item with no price types gets no question and keeps the menu price.
    if (rows.size() < 2)
        return menu_price;
    const ListChoiceAnswer answer = choose_from_list(QStringLiteral("name"), {QStringLiteral("Тип цены"), QStringLiteral("Цена")}, rows);
    // Any result other than 1 cancels the whole add.
    if (answer.result != 1)
        return std::nullopt;
    // A row outside the list falls back to the menu price.
    return prices.value(answer.row, menu_price);
}

// Appends a new unsaved line from a menu entry and selects it. Combos and unit sales arrive
// already priced; other items may offer a choice of price type. After recalc it writes an audit
// entry and, when enabled, shows the line on the customer display.
bool SalesLogic::add_to_order_table(const menu_struct& entry, const QList<complex_struct>& contents,
                                    const QString& unit_name, int unit_id, int certificate_id, double price, double count)
{
    const WorkplaceSettings& w = ctx_.workplace();
    // The zero-price check reads the menu entry's price and never applies to combos.
    if (w.block_zero_sale == 1 && entry.price == 0 && entry.complex != 1) {
        ctx_.port().show_message(QStringLiteral("Нельзя совершить продажу по цене НОЛЬ (0)!"));
        return false;
    }
    double unit_price = price;
    const bool priced_by_caller = entry.complex == 1 || !unit_name.isEmpty();
    if (!priced_by_caller && w.choose_price_type_front == 1) {
        const std::optional<double> chosen = choose_price_type(entry.item_id, price);
        if (!chosen)
            return false;
        unit_price = *chosen;
    }

    order_table_struct line;
    line.pos_id = entry.pos_id;
    line.item_id = entry.item_id;
    line.parentid_g = entry.item_group; // a line's group is the catalogue's, as for saved lines
    line.division_id = entry.division_id;
    line.weight = entry.weight;
    line.mainShtrih = entry.mainShtrih;
    line.complex = entry.complex;
    line.isservice = entry.isservice;
    line.isdish = entry.isdish;
    line.prot_item_name = entry.name;
    QStringList content_names;
    for (const complex_struct& c : contents)
        content_names << c.item_name;
    if (entry.complex == 1)
        line.item_name = entry.name + QStringLiteral(" (") + content_names.join(',') + ')';
    else if (!unit_name.isEmpty())
        line.item_name = entry.name + QStringLiteral(" (") + unit_name + ')';
    else
        line.item_name = entry.name;
    line.count = count;
    line.price = unit_price;
    line.sum = count * unit_price;
    line.certificate_id = certificate_id;
    line.remain_count = entry.remain_count;
    // A unit id below 1 is stored as 0.
    line.measure_id = unit_id < 1 ? 0 : unit_id;
    if (entry.complex == 1) {
        for (int i = 0; i < contents.size(); ++i) {
            complex_struct c = contents.at(i);
            // Each content gets its index as pos_id and is reset to unsaved, top-level, not
            // printed and without a unit.
            c.pos_id = i;
            c.parent_id = 0;
            c.printed = 0;
            c.complex = 0;
            c.measure_id = 0;
            line.complex_array.append(c);
        }
    }
    lines.append(line);
    selected_row = int(lines.size()) - 1;
    // With alwaysUseNote, the note dialog opens right after the add, except for combos and
    // certificate lines.
    if (w.alwaysUseNote == 1 && entry.complex != 1 && certificate_id <= 0)
        note_row(selected_row);

    recalc();
    ctx_.journals().audit_action(6, header.id, entry.item_id, header.total_sum);
    if (w.displ_b == 1 && ctx_.devices().display) {
        const order_table_struct& added = lines.at(selected_row);
        // display_shown_at keeps the time the display was last written.
        display_shown_at = ctx_.clock().now();
        ctx_.devices().display->show_on_display(added.item_name, QString::number(added.count, 'f', 2) + 'x'
                                                                     + num(added.price) + '='
                                                                     + QString::number(added.sum, 'f', 2));
    }
    was_modyfied_t = true;
    notify();
    return true;
}

// --- line actions ---------------------------------------------------------------------------------------------

void SalesLogic::change_count(int row)
{
    if (!valid_row(row)) {
        ctx_.port().show_message(QStringLiteral("Не выбрана позиция!"));
        return;
    }
    // Only unsaved lines that are not combos or tariffs can change their count.
    order_table_struct& line = lines[row];
    if (line.status == 1) {
        ctx_.port().show_message(QStringLiteral("Нельзя изменит количество у сохраненного товара!"));
        return;
    }
    if (line.complex == 1) {
        ctx_.port().show_message(QStringLiteral(
            "Нельзя изменять количество у комбо блюда! Количество выбирается при формировании кобмо-заказа с помощью кнопки "
            "\"Количество\""));
        return;
    }
    if (line.is_time_billed()) {
        ctx_.port().show_message(QStringLiteral("Нельзя изменять количество у тарифа!"));
        return;
    }
    std::optional<double> count = ask_quantity(QStringLiteral("Введите кол-во"), line.weight == 1);
    if (!count)
        return;
    // The stock check uses the order's new total for the item: with 2 on this row and 3 on others,
    // typing 4 checks 5 - 2 + 4 = 7. Services and lines with isdish 3 are skipped, and the typed
    // count is checked before it is made whole.
    if (ctx_.workplace().warn_about_remains == 1 && line.isservice != 1 && line.isdish != 3
        && !stock_allows(line.prot_item_name, line.item_id, line.weight == 1,
                         quantity_in_order(line.item_id) - line.count + *count, true))
        return;
    const double whole = forced_whole(*count, false, line.weight == 1);
    line.count = whole;
    // The sum is set as count times price before recalc.
    line.sum = line.count * line.price;
    was_modyfied_t = true;
    recalc();
    notify();
}

void SalesLogic::change_price(int row)
{
    if (!valid_row(row)) {
        ctx_.port().show_message(QStringLiteral("Не выбрана позиция!"));
        return;
    }
    order_table_struct& line = lines[row];
    if (line.status == 1) {
        ctx_.port().show_message(QStringLiteral("Нельзя изменить цену у сохраненного товара!"));
        return;
    }
    // A price change needs the point's password for this action; a wrong one ends with a message
    // and no change.
    if (!rights_.check_point_password(QStringLiteral("pwdChangePrice"), QStringLiteral("\"Изменение цены\""))) {
        ctx_.port().show_message(QStringLiteral("Не верный пароль!"), MessageOptions::closing_after(1500));
        return;
    }
    InputRequest request;
    request.caption = QStringLiteral("Введите цену");
    const std::optional<QString> answer = ctx_.port().input_value(request);
    if (!answer)
        return;
    bool ok = false;
    const double price = texts::parse_decimal(*answer, &ok);
    // A cancelled dialog, unparsable input or a negative price leaves the price as it was.
    if (!ok || price < 0)
        return;
    // A zero price is refused here too when the point forbids selling at zero.
    if (price == 0 && ctx_.workplace().block_zero_sale == 1 && line.complex != 1) {
        ctx_.port().show_message(QStringLiteral("Нельзя совершить продажу по цене НОЛЬ (0)!"));
        return;
    }
    line.price = price;
    line.sum = price * line.count;
    was_modyfied_t = true;
    recalc();
    notify();
}

void SalesLogic::repeat_row(int row)
{
    // Adds more of the selected item.
    if (locked_interface() || !valid_row(row))
        return;
    // Taken as a copy, because lines.append below can move the stored rows.
    const order_table_struct selected = lines.at(row);
    // Cancellations, lines carrying a cancellation link, combos, certificate lines and tariffs are
    // never repeated.
    if (selected.count < 0 || selected.coocked < 0 || selected.complex == 1 || selected.certificate_id > 0
        || selected.is_time_billed())
        return;
    std::optional<double> count = ask_quantity(QStringLiteral("Введите количество"), selected.weight == 1);
    if (!count)
        return;
    // Here the count is made whole before the stock check, and that check adds it to what the
    // order already holds.
    const double quantity = forced_whole(*count, false, selected.weight == 1);
    if (ctx_.workplace().warn_about_remains == 1 && selected.isservice != 1 && selected.isdish != 3
        && !stock_allows(selected.prot_item_name, selected.item_id, selected.weight == 1,
                         quantity_in_order(selected.item_id) + quantity, false))
        return;
    // Saved or deferred rows are never changed: a new unsaved row with the same item, price, note
    // and unit is added and selected. An unsaved row simply grows.
    if (selected.status == 1 || selected.temp == 1) {
        // status, temp, discounts and the certificate are not copied into the new row.
        order_table_struct copy;
        copy.pos_id = selected.pos_id;
        copy.item_id = selected.item_id;
        copy.parentid_g = selected.parentid_g;
        copy.division_id = selected.division_id;
        copy.item_name = selected.item_name;
        copy.prot_item_name = selected.prot_item_name;
        copy.price = selected.price;
        copy.weight = selected.weight;
        copy.mainShtrih = selected.mainShtrih;
        copy.note = selected.note;
        copy.measure_id = selected.measure_id;
        copy.isservice = selected.isservice;
        copy.isdish = selected.isdish;
        copy.count = quantity;
        copy.sum = quantity * copy.price;
        lines.append(copy);
        selected_row = int(lines.size()) - 1;
    } else {
        lines[row].count += quantity;
        lines[row].sum = lines[row].count * lines[row].price;
    }
    was_modyfied_t = true;
    recalc();
    ctx_.journals().journal(QStringLiteral("Повтор позиции ") + selected.prot_item_name + QStringLiteral(" в количестве ")
                                + num(quantity) + QStringLiteral(" в счете №") + QString::number(header.id)
                                + QStringLiteral(" - ") + ctx_.run().employee_name,
                            5);
    notify();
}

void SalesLogic::apply_note(order_table_struct& line, const QString& note)
{
    // Notes accumulate: "no ice" and then "lemon" give "no ice, lemon", and the name becomes the
    // item name with that text in brackets.
    line.note = line.note.isEmpty() ? note : line.note + QStringLiteral(", ") + note;
    line.item_name = line.prot_item_name + '(' + line.note + ')';
}

QString SalesLogic::manual_note_text(const QString& caption)
{
    // A note is words: the on-screen keyboard, not the digit pad, so that it
    // can be typed on a touch screen without a physical keyboard.
    TextRequest request;
    request.caption = caption;
    const std::optional<QString> typed = ctx_.port().edit_text(request);
    // A cancelled dialog gives an empty text, which note_row takes as no change.
    return typed ? typed->trimmed() : QString();
}

void SalesLogic::note_row(int row)
{
    if (locked_interface() || !valid_row(row))
        return;
    // Without the can_change_note right the action ends here.
    if (!rights_.check_front_right(QStringLiteral("can_change_note")))
        return;
    order_table_struct& line = lines[row];
    if (line.status == 1) {
        ctx_.port().show_message(QStringLiteral("Позиция сохранена, установить примечание невозможно!"));
        return;
    }
    if (line.complex == 1) {
        ctx_.port().show_message(QStringLiteral("Нельзя установить примечание к комбо!"));
        return;
    }
    QList<QStringList> rows{{QStringLiteral("Убрать примечания")}};
    QSqlQuery q(ctx_.base().dbConnect());
    // The notes offered are those stored for the item, for its group, and under item ids 0 and -2,
    // newest first; row 0 of the list is "Убрать примечания".
    if (sql::exec(q, QStringLiteral("SELECT name FROM s_note WHERE itemid IN (?, 0, -2, ?) ORDER BY id DESC"),
                  {line.item_id, line.parentid_g}))
        while (q.next())
            rows.append({q.value(0).toString()});

    QString note;
    // With no stored notes, only the keyboard is offered.
    if (rows.size() == 1) {
        note = manual_note_text(QStringLiteral("Примечание"));
    } else {
        const ListChoiceAnswer answer = choose_from_list(QStringLiteral("name_note"), {QStringLiteral("Примечание")}, rows);
        // Result 0 cancels and result 2 asks for a typed note; otherwise row 0 clears the note,
        // and any other row appends the chosen text.
        if (answer.result == 0)
            return;
        if (answer.result == 2) {
            note = manual_note_text(QStringLiteral("Примечание"));
        } else if (answer.row == 0) {
            line.note.clear();
            line.item_name = line.prot_item_name;
            was_modyfied_t = true;
            notify();
            return;
        } else {
            note = rows.at(answer.row).value(0);
        }
    }
    if (note.isEmpty())
        return;
    apply_note(line, note);
    was_modyfied_t = true;
    notify();
}

void SalesLogic::delete_row(int row)
{
    // Interface 2 and the locked interfaces allow neither deleting nor refusing.
    if (interface_code() == 2 || locked_interface() || !valid_row(row))
        return;
    const order_table_struct& line = lines.at(row);
    // An unsaved row is removed after the can_delete_row right or password check; a saved row goes
    // to refuse, which needs the refusal right.
    if (line.status == 0) {
        if (!rights_.check_front_right(QStringLiteral("can_delete_row"), QStringLiteral("pwdDeleteFromOrder"),
                                       QStringLiteral("\"удаления из счета\""), QStringLiteral("Неверный пароль!")))
            return;
        if (line.temp == 1)
            sql::exec(ctx_.base().dbConnect(), QStringLiteral("DELETE FROM t_order_temp WHERE id = ?"), {line.pos_id});
        // The item id is read before removeAt, because line refers into lines and is invalid after
        // the removal.
        const int item_id = line.item_id;
        lines.removeAt(row);
        recalc();
        ctx_.journals().audit_action(7, header.id, item_id, header.total_sum);
    } else {
        if (!rights_.check_front_right(QStringLiteral("can_refuse_row"), QStringLiteral("pwdrefuse"),
                                       QStringLiteral("\"Отказа\""), QStringLiteral("Не верный пароль!")))
            return;
        refuse(row);
    }
    was_modyfied_h = was_modyfied_t = true;
    // The selection stays at the same index or moves to the new last row, and is -1 when no rows
    // are left: deleting row 4 of rows 0 to 4 selects row 3.
    selected_row = lines.isEmpty() ? -1 : std::min(row, int(lines.size()) - 1);
    notify();
}
