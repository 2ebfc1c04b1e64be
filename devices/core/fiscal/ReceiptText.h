#pragma once

#include "FiscalOrder.h"
#include "number_format.h"

#include <QDateTime>
#include <QStringList>

// The text lines the program prints on a register around and inside a
// fiscal receipt: 32 characters wide, amounts by the program's number rule.
namespace receipt_text {

constexpr int kWidth = 32;
inline const QString kFormedBy = QStringLiteral("СФОРМИРОВАНО ZERIMO");
inline const QString kRule = QStringLiteral("--------------");

// Pieces of at most 32 characters (an empty text gives one empty line).
QStringList pieces(const QString& text, int width = kWidth);
// `left`, dots, `right`: one line of 32 characters (longer texts are not cut).
QString dotted(const QString& left, const QString& right, QChar filler = QLatin1Char('.'), int width = kWidth);

// "Чек №" + id_out + " " + the order's opening time.
QString receipt_title(const OrderHeaderRecord& h);
// "Сотрудник: ", " " + employee, "Клиент: ", " " + client.
QStringList staff_lines(const OrderHeaderRecord& h);

// Per item row: the running number + ") " + item_name (in pieces) and
// |count| + " x " + price + " = ", dots, |summa|.
QStringList item_lines(const QList<OrderItemRow>& items, const NumberFormatRules& rules);

// The caption "Обслуживание, " + percent + "%" (in pieces) and
// "1 x " + sum, dots, sum; the same for "Скидка, ". Nothing for a zero percent.
QStringList service_discount_lines(const OrderHeaderRecord& h, const NumberFormatRules& rules);

// "Обслуживание: " + percent + "%:" + sum and "Скидка: " + percent + "%:" + sum
// when their percents are above 0.
QStringList service_discount_summary(const OrderHeaderRecord& h, const NumberFormatRules& rules);

// The non-fiscal text receipt's lines up to "ВСЕГО:" and the service and
// discount summary; the "ИТОГ: " line is separate (printed wide).
QStringList non_fiscal_lines(const FiscalOrder& order, const QDateTime& now, const NumberFormatRules& rules);
QString total_line(const OrderHeaderRecord& h, const NumberFormatRules& rules);

// A percent as printed: rounded to 2 decimals.
QString percent_text(double percent);
// An amount with 2 decimals by the program's number rule.
QString money(double value, const NumberFormatRules& rules);

} // namespace receipt_text
