// The order's discounts and service charge entered on the sales screen: the
// order-wide percents, a line's own percents and the discount amount. The
// arithmetic that turns them into sums is recalc's.
#include "SalesLogic.h"

#include "AppContext.h"
#include "Journals.h"
#include "UserPort.h"
#include "texts.h"

#include <cmath>

namespace {

QString num(double value) { return texts::general_number(value); }

} // namespace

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
    for (order_table_struct& line : lines) {
        if (line.status == 1 || line.count < 0)
            continue; // saved and cancellation lines keep what they were saved with
        line.new_discount = line.new_service = 0;
        line.discount_percent = line.service_percent = 0;
    }
}

void SalesLogic::order_discount()
{
    if (!rights_.check_point_password(QStringLiteral("pwdDiscount"), QStringLiteral("\"Скидки\""))) {
        ctx_.port().show_message(QStringLiteral("Не верный пароль!"), MessageOptions::closing_after(1500));
        return;
    }
    const std::optional<int> percent = ask_percent(QStringLiteral("Введите процент скидки"), header.discount_percent);
    if (!percent)
        return;
    if (*percent < 0) {
        ctx_.port().show_message(QStringLiteral("Неправильно ввели скидку..."));
        return;
    }
    const int old = header.discount_percent;
    header.old_discount = old;
    header.discount_percent = *percent;
    if (*percent > 100) {
        header.discount_percent = 0;
        ctx_.port().show_message(QStringLiteral("Неправильно ввели скидку..."));
    }
    clear_line_percents();
    recalc();
    if (header.id > 0)
        ctx_.journals().journal(QStringLiteral("Изменение скидки\r\nСтарая: ") + QString::number(old) + QStringLiteral("\r\nНовая: ")
                                    + QString::number(header.discount_percent) + QStringLiteral(" Сумма: ") + num(header.total_sum),
                                2);
    ctx_.journals().audit_action(3, header.id, 0, header.total_sum);
    was_modyfied_h = true;
    notify();
}

void SalesLogic::order_service()
{
    if (!rights_.check_point_password(QStringLiteral("pwdservicepercent"), QStringLiteral("\"Сервиса\""))) {
        ctx_.port().show_message(QStringLiteral("Не верный пароль!"), MessageOptions::closing_after(1500));
        return;
    }
    const std::optional<int> percent = ask_percent(QStringLiteral("Введите процент сервиса"), header.service_percent);
    if (!percent)
        return;
    if (*percent < 0) {
        ctx_.port().show_message(QStringLiteral("Неправильно ввели сервис..."));
        return;
    }
    const int old = header.service_percent;
    header.old_service = old;
    header.service_percent = *percent;
    if (*percent > 100) {
        header.service_percent = 0;
        ctx_.port().show_message(QStringLiteral("Неправильно ввели сервис..."));
    }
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
    const std::optional<int> percent = ask_percent(QStringLiteral("Введите скидку"), std::max(line.discount_percent, 0));
    if (!percent)
        return;
    if (*percent < 0 || *percent > 100) {
        ctx_.port().show_message(QStringLiteral("Неправильно ввели скидку..."));
        return;
    }
    const int old = line.discount_percent;
    // 0 is kept as -1: the line then follows no discount at all, not the order's.
    line.discount_percent = *percent == 0 ? -1 : *percent;
    line.new_discount = 1;
    header.old_discount = -2;
    recalc();
    if (header.id > 0)
        ctx_.journals().journal(QStringLiteral("Изменение скидки: ") + line.prot_item_name + QStringLiteral("\r\nСтарое: ")
                                    + QString::number(old) + QStringLiteral("\r\nНовое: ") + QString::number(*percent)
                                    + QStringLiteral(" Сумма: ") + num(header.total_sum),
                                2);
    ctx_.journals().audit_action(3, header.id, line.item_id, header.total_sum);
    was_modyfied_t = true;
    notify();
}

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

void SalesLogic::discount_amount()
{
    if (!rights_.check_point_password(QStringLiteral("pwdDiscount"), QStringLiteral("\"Скидки\""))) {
        ctx_.port().show_message(QStringLiteral("Не верный пароль!"), MessageOptions::closing_after(1500));
        return;
    }
    const std::optional<int> amount = ask_percent(QStringLiteral("Введите сумму скидки"), int(header.sum_value));
    if (!amount)
        return;
    if (*amount < 0) {
        ctx_.port().show_message(QStringLiteral("Неправильно ввели скидку..."));
        return;
    }
    header.old_discount = header.discount_percent;
    header.sum_value = *amount;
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
