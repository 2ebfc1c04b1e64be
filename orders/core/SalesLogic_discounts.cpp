// The order's discounts and service charge entered on the sales screen: the
// order-wide percents, a line's own percents and the discount amount. The
// arithmetic that turns them into sums is recalc's.
#include "SalesLogic.h"

#include "AppContext.h"
#include "ClientChoice.h"
#include "ClientSearch.h"
#include "Journals.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlQuery>
#include <cmath>

namespace {

QString num(double value) { return texts::general_number(value); }

} // namespace

// Returns nullopt when the input dialog gives no answer. For text that is not a number or is
// negative, it returns -1. Otherwise it returns the typed value truncated toward zero, so "12.9"
// gives 12 and "0.5" gives 0. There is no upper bound here: the callers check 100 themselves, and
// discount_amount reuses this for a money amount.
std::optional<int> SalesLogic::ask_percent(const QString& caption, int preset)
{
    InputRequest request;
    request.caption = caption;
    request.initial = QString::number(preset);
    request.whole_numbers = true;
    const std::optional<QString> answer = ctx_.port().input_value(request);
    if (!answer)
        return std::nullopt;
    bool ok = false;
    const double typed = texts::parse_decimal(*answer, &ok);
    if (!ok || typed < 0)
        return -1; // not a percent: the callers' own "wrong entry" message
    return int(std::trunc(typed));
}

// Every new line follows the order's percents again: its own are cleared.
void SalesLogic::clear_line_percents()
{
    // Both the new_ flags and the percents go back to 0, so a line set earlier to -1 (no discount)
    // follows the order's percent again.
    for (order_table_struct& line : lines) {
        if (line.status == 1 || line.count < 0)
            continue; // saved and cancellation lines keep what they were saved with
        line.new_discount = line.new_service = 0;
        line.discount_percent = line.service_percent = 0;
    }
}

// Checks the point password first, then asks for the percent with the current one preset. The
// lines' own percents are cleared before recalc, so the new value reaches every line that is
// neither saved nor a cancellation.
void SalesLogic::order_discount()
{
    if (!rights_.check_point_password(QStringLiteral("pwdDiscount"), QStringLiteral("\"Скидки\""))) {
        ctx_.port().show_message(QStringLiteral("Не верный пароль!"), MessageOptions::closing_after(1500));
        return;
    }
    const std::optional<int> percent = ask_percent(QStringLiteral("Введите процент скидки"), header.discount_percent);
    if (!percent)
        return;
    // A refused entry leaves the discount the order had (a client's included).
    if (*percent < 0 || *percent > 100) {
        ctx_.port().show_message(QStringLiteral("Неправильно ввели скидку..."));
        return;
    }
    // The old percent goes into header.old_discount and into the journal text, because
    // header.discount_percent is overwritten next.
    const int old = header.discount_percent;
    header.old_discount = old;
    header.discount_percent = *percent;
    clear_line_percents();
    recalc();
    // The journal entry is written only when header.id is positive. audit_action below runs on
    // every accepted change, whatever the id.
    if (header.id > 0)
        ctx_.journals().journal(QStringLiteral("Изменение скидки\r\nСтарая: ") + QString::number(old) + QStringLiteral("\r\nНовая: ")
                                    + QString::number(header.discount_percent) + QStringLiteral(" Сумма: ") + num(header.total_sum),
                                2);
    ctx_.journals().audit_action(3, header.id, 0, header.total_sum);
    // was_modyfied_h marks a header change. The per-line edits below set was_modyfied_t instead.
    was_modyfied_h = true;
    notify();
}

// Same steps as order_discount but for the service percent: its own password column,
// header.old_service, and 4 passed to audit_action instead of 3.
void SalesLogic::order_service()
{
    if (!rights_.check_point_password(QStringLiteral("pwdservicepercent"), QStringLiteral("\"Сервиса\""))) {
        ctx_.port().show_message(QStringLiteral("Не верный пароль!"), MessageOptions::closing_after(1500));
        return;
    }
    const std::optional<int> percent = ask_percent(QStringLiteral("Введите процент сервиса"), header.service_percent);
    if (!percent)
        return;
    if (*percent < 0 || *percent > 100) {
        ctx_.port().show_message(QStringLiteral("Неправильно ввели сервис..."));
        return;
    }
    const int old = header.service_percent;
    header.old_service = old;
    header.service_percent = *percent;
    clear_line_percents();
    recalc();
    if (header.id > 0)
        ctx_.journals().journal(QStringLiteral("Изменение обслуживания\r\nСтарый: ") + QString::number(old)
                                    + QStringLiteral("\r\nНовый: ") + QString::number(header.service_percent)
                                    + QStringLiteral(" Сумма:") + num(header.total_sum),
                                2);
    ctx_.journals().audit_action(4, header.id, 0, header.total_sum);
    was_modyfied_h = true;
    notify();
}

// Shared gate for line_discount and line_service, checked in this order: the front right (which
// can ask for a password), then that row is a valid index, then that the line is not saved (status
// 1). Each refusal shows its own message and returns false, and the caller then changes nothing.
bool SalesLogic::line_percent_allowed(int row, const QString& right, const QString& password_column, const QString& title,
                                      const QString& saved_refusal)
{
    if (!rights_.check_front_right(right, password_column, title, QStringLiteral("Не верный пароль!")))
        return false;
    if (!valid_row(row)) {
        ctx_.port().show_message(QStringLiteral("Не выбрана позиция!"));
        return false;
    }
    if (lines.at(row).status == 1) {
        ctx_.port().show_message(saved_refusal);
        return false;
    }
    return true;
}

void SalesLogic::line_discount(int row)
{
    if (!line_percent_allowed(row, QStringLiteral("can_discount"), QStringLiteral("pwdDiscount"), QStringLiteral("\"Скидки\""),
                              QStringLiteral("На сохраненную позицию нельзя установить скидку!")))
        return;
    order_table_struct& line = lines[row];
    // The preset uses max(…, 0), so a line stored as -1 shows 0, the very value that was typed to
    // produce -1.
    const std::optional<int> percent = ask_percent(QStringLiteral("Введите скидку"), std::max(line.discount_percent, 0));
    if (!percent)
        return;
    if (*percent < 0 || *percent > 100) {
        ctx_.port().show_message(QStringLiteral("Неправильно ввели скидку..."));
        return;
    }
    // The journal can show -1 as the old value, while the new one is logged as typed, so a 0 entry
    // appears as 0 rather than -1.
    const int old = line.discount_percent;
    // 0 is kept as -1: the line then follows no discount at all, not the order's.
    line.discount_percent = *percent == 0 ? -1 : *percent;
    // new_discount = 1 marks the line as carrying its own percent. The next order-wide change
    // resets it through clear_line_percents.
    line.new_discount = 1;
    header.old_discount = -2;
    recalc();
    if (header.id > 0)
        ctx_.journals().journal(QStringLiteral("Изменение скидки: ") + line.prot_item_name + QStringLiteral("\r\nСтарое: ")
                                    + QString::number(old) + QStringLiteral("\r\nНовое: ") + QString::number(*percent)
                                    + QStringLiteral(" Сумма: ") + num(header.total_sum),
                                2);
    ctx_.journals().audit_action(3, header.id, line.item_id, header.total_sum);
    // A line edit sets was_modyfied_t, even though header.old_discount was changed above as well.
    was_modyfied_t = true;
    notify();
}

// Mirrors line_discount for service: the can_service right, 0 stored as -1, new_service set,
// old_service set to -2, and 4 passed to audit_action with the line's item_id.
void SalesLogic::line_service(int row)
{
    if (!line_percent_allowed(row, QStringLiteral("can_service"), QStringLiteral("pwdservicepercent"), QStringLiteral("\"Сервиса\""),
                              QStringLiteral("На сохраненную позицию нельзя установить обслуживание!")))
        return;
    order_table_struct& line = lines[row];
    const std::optional<int> percent = ask_percent(QStringLiteral("Введите сервис"), std::max(line.service_percent, 0));
    if (!percent)
        return;
    if (*percent < 0 || *percent > 100) {
        ctx_.port().show_message(QStringLiteral("Неправильно ввели сервис..."));
        return;
    }
    const int old = line.service_percent;
    line.service_percent = *percent == 0 ? -1 : *percent;
    line.new_service = 1;
    header.old_service = -2;
    recalc();
    if (header.id > 0)
        ctx_.journals().journal(QStringLiteral("Изменение сервиса: ") + line.prot_item_name + QStringLiteral("\r\nСтарое: ")
                                    + QString::number(old) + QStringLiteral("\r\nНовое: ") + QString::number(*percent)
                                    + QStringLiteral(" Сумма: ") + num(header.total_sum),
                                2);
    ctx_.journals().audit_action(4, header.id, line.item_id, header.total_sum);
    was_modyfied_t = true;
    notify();
}

// Sets a fixed discount amount for the whole order rather than a percent. Because the value passes
// through ask_percent it is whole: 150.75 typed becomes 150. Only negatives are refused; no upper
// limit is checked here.
void SalesLogic::discount_amount()
{
    if (!rights_.check_point_password(QStringLiteral("pwdDiscount"), QStringLiteral("\"Скидки\""))) {
        ctx_.port().show_message(QStringLiteral("Не верный пароль!"), MessageOptions::closing_after(1500));
        return;
    }
    // The preset is the current sum_value truncated to int.
    const std::optional<int> amount = ask_percent(QStringLiteral("Введите сумму скидки"), int(header.sum_value));
    if (!amount)
        return;
    if (*amount < 0) {
        ctx_.port().show_message(QStringLiteral("Неправильно ввели скидку..."));
        return;
    }
    // old_discount receives the current percent, not the previous amount, and that percent is what
    // the journal shows as the old value.
    header.old_discount = header.discount_percent;
    header.sum_value = *amount;
    // Both flags are set to mark the amount as entered here. set_client resets local_sum_discount
    // to false; discount_percent itself is left unchanged.
    header.use_sum_discount = 1;
    header.local_sum_discount = true;
    clear_line_percents();
    recalc();
    if (header.id > 0)
        ctx_.journals().journal(QStringLiteral("Изменение скидки\r\nСтарая: ") + QString::number(header.old_discount)
                                    + QStringLiteral("\r\nНовая сумма скидки: ") + QString::number(*amount)
                                    + QStringLiteral(" Сумма: ") + num(header.total_sum),
                                2);
    ctx_.journals().audit_action(3, header.id, 0, header.total_sum);
    was_modyfied_h = true;
    notify();
}

// --- the order's client ---------------------------------------------------------------------

bool SalesLogic::get_client(int client_id, const QString& barcode)
{
    // A non-empty barcode overrides client_id with the first client found by that card. An unknown
    // card returns false before any lookup by id.
    if (!barcode.isEmpty()) {
        const QList<ClientRow> found = ClientSearch(ctx_).clients_by_card(barcode);
        if (found.isEmpty())
            return false;
        client_id = found.first().id;
    }
    // True only when the client's details were filled and set_client accepted them. set_client
    // refuses when the cashier declines repricing.
    const std::optional<ClientSelection> chosen = ClientChoice(ctx_).fill_inf_about_client(client_id);
    return chosen && set_client(*chosen);
}

// The price of a line's item in `price_type` (0: the item card's own price,
// as the menu shows it).
double SalesLogic::price_in_type(int item_id, int price_type, double current) const
{
    // Lookup order: the newest (highest id) non-deleted r_prices_types row for a positive price
    // type, then the first non-group menu_store entry, then the s_items card, and last the current
    // price unchanged. A NULL price-type result falls through, as does a price_type of 0 or less.
    if (price_type > 0) {
        const QVariant typed = sql::scalar(ctx_.base().dbConnect(),
                                           QStringLiteral("SELECT price FROM r_prices_types WHERE itemid = ? AND pricetypeid = ? "
                                                          "AND IFNULL(mark_deleted, 0) = 0 ORDER BY id DESC LIMIT 1"),
                                           {item_id, price_type});
        if (typed.isValid() && !typed.isNull())
            return typed.toDouble();
    }
    // menu_store holds only the page last loaded by show_page, so an item missing from that page
    // is priced from s_items.
    for (const menu_struct& entry : menu_store)
        if (entry.item_id == item_id && entry.isgroup == 0)
            return entry.price;
    const QVariant card =
        sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT price FROM s_items WHERE id = ?"), {item_id});
    return card.isValid() ? card.toDouble() : current;
}

// Applies a chosen client. It may ask to confirm repricing, then rebuilds the header's discount,
// service, certificate and gift fields from the client's programme d. It reprices the eligible
// lines, clears line percents and recalculates. It returns false only when the repricing question
// is declined, and by then nothing has changed.
bool SalesLogic::set_client(const ClientSelection& chosen)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    const WorkplaceSettings& w = ctx_.workplace();
    const discount_struct& d = chosen.discount;
    const int client_id = chosen.client.id;
    // A client with no price type of its own (0 or less) gets the workplace's sell_price_id.
    const int price_type = chosen.client.price_type_id > 0 ? chosen.client.price_type_id : w.sell_price_id;
    // The question is asked only for a client other than cash_client_id whose own price type
    // differs from the order's. A client on type 7 added to an order already on 7 asks nothing.
    if (client_id != w.cash_client_id && chosen.client.price_type_id > 0 && chosen.client.price_type_id != header.type_price_id
        && !ctx_.port().ask_yes_no(QStringLiteral("Выбранный клиент имеет другой тип цен! Перезаполнить табличную часть? "
                                                  "(Все текущие цены будут перезаполнены и будет установлен новый клиент!)")))
        return false;
    const double purchases =
        sql::scalar(db, QStringLiteral("SELECT SUM(summa) FROM r_client_sum WHERE clientid = ? AND idap = ?"),
                    {client_id, ctx_.run().idap.get()})
            .toDouble();

    const QString old_client = header.client_name;
    const double total_before = header.total_sum;
    header.client_id = client_id;
    header.client_name = chosen.client.name;
    // All discount-related header fields are reset before being refilled from d, so nothing of the
    // previous client's discount survives.
    header.old_service = header.old_discount = -1;
    header.discount_percent = 0;
    header.sum_value = 0;
    header.discount_id = d.id;
    header.service_percent = int(w.service_percent);
    header.dicount_itemid = header.item_dicount_percent = header.item_service_percent = 0;
    header.type_price_id = price_type;
    header.use_position_discount = d.use_position_discount;
    header.use_sum_discount = d.use_sum_discount;
    // d.sum_value is truncated toward zero, so 99.9 becomes 99.
    header.sum_value = std::trunc(d.sum_value);
    header.use_certificates = d.use_certificates;
    header.t_certificate_id = d.certificate_id;
    header.certificate_sum = d.certificate_sum;
    header.use_Cumulative_Discount = d.use_cumulative;
    header.sum_For_Cumulative_Discount = int(d.cumulative_threshold);
    header.gift_count = 0;
    header.local_sum_discount = false;
    header.full_sum = purchases;
    gift_caption.clear();

    // Only a client with a programme (d.id > 0) gets the item discount and the certificate
    // handling.
    if (d.id > 0) {
        // The item discount applies once purchases reach the threshold. With a threshold of 5000,
        // purchases of 5000 qualify and 4999 do not. Only the first t_discount_items row by id is
        // read.
        if (header.use_Cumulative_Discount == 1 && header.sum_For_Cumulative_Discount <= purchases) {
            QSqlQuery item(db);
            if (sql::exec(item,
                          QStringLiteral("SELECT itemid, discountpercent, servicepercent FROM t_discount_items "
                                         "WHERE discountid = ? ORDER BY id LIMIT 1"),
                          {header.discount_id})
                && item.next()) {
                header.dicount_itemid = item.value(0).toInt();
                header.item_dicount_percent = int(item.value(1).toDouble());
                header.item_service_percent = int(item.value(2).toDouble());
            }
        }
        // A certificate becomes the sum discount only when the programme does not already use one;
        // certificate_sum then goes into sum_value.
        if (header.use_certificates == 1 && header.use_sum_discount != 1) {
            header.sum_value = header.certificate_sum;
            header.use_sum_discount = 1;
        }
    }
    // For interface_code 4 the workplace service is dropped unless use_service_percent is 1. For a
    // client with a programme, service is set again below from the programme's flags.
    if (interface_code() == 4 && w.use_service_percent != 1)
        header.service_percent = 0;
    if (d.id > 0) {
        // Codes 3, 5 and 11 take the cafe flags; every other code takes the fastfood ones.
        const bool cafe = interface_code() == 3 || interface_code() == 5 || interface_code() == 11;
        const bool discounts = (cafe ? d.use_discount_in_cafe : d.use_discount_in_fastfood) == 1;
        const bool service = (cafe ? d.use_service_in_cafe : d.use_service_in_fastfood) == 1;
        // With discounts off, sum_value is zeroed too and discount_percent stays 0, so neither
        // kind of discount applies.
        if (discounts)
            header.discount_percent = int(d.percent);
        else
            header.sum_value = 0;
        const int programme_service = int(d.service_percent);
        // A programme service of -1 means the workplace's percent. Programme -1 with workplace 10
        // gives 10, programme 5 gives 5, and service switched off gives 0.
        header.service_percent = service ? (programme_service == -1 ? int(w.service_percent) : programme_service) : 0;
        if (!cafe) {
            const bool gifts_here = w.with_gifts == 1 && w.m_usegifts;
            // The points caption is filled only when the balance query succeeds. On failure the
            // error is shown and gift_caption stays empty from the clear above.
            if (d.use_balance_in_fastfood == 1 && gifts_here) {
                QString error;
                bool read = false;
                const QVariant points = sql::scalar(
                    db, QStringLiteral("SELECT SUM(points) FROM d_balance_total WHERE clientid = ?"), {client_id}, &read, &error);
                if (read)
                    gift_caption = QStringLiteral("Подарок(") + num(points.toDouble()) + QStringLiteral(")");
                else
                    ctx_.port().show_message(
                        QStringLiteral("Ошибка при выводе на кнопку \"Подарок\" количества баллов клиента... ") + error);
            }
            // Gifts for purchases (not for points) are offered after the payment.
            header.gift_count = d.use_gifts_in_fastfood == 1 && d.use_balance_in_fastfood == 0 && gifts_here ? 1 : 0;
        }
    }

    // The lines follow the client's price type.
    for (order_table_struct& line : lines) {
        // Saved lines, cancellations, combos, certificates, time-billed lines and lines without an
        // item keep their price. price_in_type keeps the current price when it finds no other.
        if (line.status == 1 || line.count < 0 || line.complex == 1 || line.certificate_id > 0 || line.is_time_billed()
            || line.item_id == 0)
            continue;
        line.price = price_in_type(line.item_id, price_type, line.price);
    }
    // Line percents are cleared after repricing, so recalc applies the new client's order-wide
    // percents.
    clear_line_percents();
    recalc();
    was_modyfied_h = true;
    was_modyfied_t = true;
    // Unlike the other changes in this file, this journal entry is written whatever header.id is.
    ctx_.journals().journal(QStringLiteral("Изменение клиента\r\nСтарый: ") + old_client + QStringLiteral("\r\n")
                                + QStringLiteral("Сумма до: ") + num(total_before) + QStringLiteral("\r\n")
                                + QStringLiteral("Новый: ") + header.client_name + QStringLiteral("\r\n") + QStringLiteral("Скидка: ")
                                + QString::number(header.discount_percent) + QStringLiteral("\r\n") + QStringLiteral("Сервис: ")
                                + QString::number(header.service_percent) + QStringLiteral("\r\n")
                                + QStringLiteral("Сумма после: ") + num(header.total_sum),
                            2);
    ctx_.journals().audit_action(5, header.id, 0, header.total_sum);
    notify();
    return true;
}
