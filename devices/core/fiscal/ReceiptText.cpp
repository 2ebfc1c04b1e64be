/*
 * Builds the text lines of receipts. pieces splits long text into lines of a fixed width, and
 * dotted fills the gap between a left and a right part up to that width. The other helpers compose
 * the title, staff lines, item rows, service and discount lines and the total, with money giving
 * amounts to 2 decimals. non_fiscal_lines assembles the body of a non-fiscal receipt from these
 * helpers.
 */
#include "ReceiptText.h"

#include "money.h"
#include "texts.h"

#include <cmath>

namespace receipt_text {

QStringList pieces(const QString& text, int width)
{
    QStringList out;
    // For example, 70 characters at width 32 give pieces of 32, 32 and 6. An empty text yields no
    // pieces here, so one empty line is added.
    for (qsizetype at = 0; at < text.size(); at += width)
        out << text.mid(at, width);
    if (out.isEmpty())
        out << QString();
    return out;
}

QString dotted(const QString& left, const QString& right, QChar filler, int width)
{
    // For example, a 20-character left and an 8-character right at width 32 get 4 fillers. When
    // the two parts reach the width, no filler is added and the line runs longer.
    const qsizetype gap = width - left.size() - right.size();
    return left + QString(gap > 0 ? gap : 0, filler) + right;
}

QString receipt_title(const OrderHeaderRecord& h)
{
    return QStringLiteral("Чек №") + QString::number(h.id_out) + ' ' + texts::date_time_text(h.dt_open);
}

QStringList staff_lines(const OrderHeaderRecord& h)
{
    return {QStringLiteral("Сотрудник: "), ' ' + h.employee_name, QStringLiteral("Клиент: "), ' ' + h.client_name};
}

QString money(double value, const NumberFormatRules& rules) { return format_number(false, 2, value, rules); }

QString percent_text(double percent) { return texts::general_number(round_half_even(percent, 2)); }

QStringList item_lines(const QList<OrderItemRow>& items, const NumberFormatRules& rules)
{
    QStringList out;
    int n = 0;
    // Numbering restarts at 1 on each call. Count and summa are printed as absolute values.
    for (const OrderItemRow& row : items) {
        out << pieces(QString::number(++n) + QStringLiteral(") ") + row.item_name);
        out << dotted(format_number(true, 3, std::abs(row.count), rules) + QStringLiteral(" x ")
                          + unit_price_text(false, row.price, row.count, row.summa, rules) + QStringLiteral(" = "),
                      money(std::abs(row.summa), rules));
    }
    return out;
}

QStringList service_discount_lines(const OrderHeaderRecord& h, const NumberFormatRules& rules)
{
    QStringList out;
    // The same sum appears on both sides: "1 x " plus the sum on the left and the sum on the
    // right.
    auto add = [&](const QString& caption, double percent, double sum) {
        out << pieces(caption + percent_text(percent) + '%');
        out << dotted(QStringLiteral("1 x ") + money(sum, rules), money(sum, rules));
    };
    // Only percents above zero print, so a zero or negative percent adds no lines.
    if (h.service_percent > 0)
        add(QStringLiteral("Обслуживание, "), h.service_percent, h.service_sum);
    if (h.discount_percent > 0)
        add(QStringLiteral("Скидка, "), h.discount_percent, h.discount_sum);
    return out;
}

QStringList service_discount_summary(const OrderHeaderRecord& h, const NumberFormatRules& rules)
{
    QStringList out;
    if (h.service_percent > 0)
        out << QStringLiteral("Обслуживание: ") + percent_text(h.service_percent) + QStringLiteral("%:")
                   + money(h.service_sum, rules);
    if (h.discount_percent > 0)
        out << QStringLiteral("Скидка: ") + percent_text(h.discount_percent) + QStringLiteral("%:")
                   + money(h.discount_sum, rules);
    return out;
}

QStringList non_fiscal_lines(const FiscalOrder& order, const QDateTime& now, const NumberFormatRules& rules)
{
    // The date is the time passed in, not the time the order was opened.
    QStringList out{QStringLiteral("Дата: ") + texts::date_time_text(now), kRule, QStringLiteral("Товар"),
                    QStringLiteral("Цена*Кол-во=Сумма"), kRule};
    out << item_lines(order.items, rules);
    out << QString();
    out << QStringLiteral("ВСЕГО: ") + money(order.header.clear_sum, rules);
    out << service_discount_summary(order.header, rules);
    return out;
}

QString total_line(const OrderHeaderRecord& h, const NumberFormatRules& rules)
{
    return QStringLiteral("ИТОГ: ") + money(h.total_sum, rules);
}

} // namespace receipt_text
