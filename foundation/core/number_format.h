#pragma once

#include <QString>

class DiagLog;

// The program's one rule for showing amounts, on screens, on paper and on
// registers. Two workstation options drive it: round_sale shows whole units,
// format_sale (on a MySQL database only) shows a fixed number of decimals.
struct NumberFormatRules
{
    bool round_sale = false;
    bool format_sale = false;
    bool mysql = false;
};

// no_round keeps the decimals even under round_sale; digits (2, 3 or 4) is
// the most decimals format_sale shows.
QString format_number(bool no_round, int digits, double value, const NumberFormatRules& rules);

// The same for a number handed over as text (printed documents pass texts).
// A text that is not a number is returned unchanged and, when a log is
// given, "Произошла ошибка при форматировании чисел! " goes to it.
QString format_number(bool no_round, int digits, const QString& value, const NumberFormatRules& rules,
                      DiagLog* log);

// The price per unit of a printed line. It is shown by the rules above, but a
// price the rules would show with more decimals than make count x price come
// to the line's sum (a session of 90 minutes billed 150.00: 1.6666... a minute)
// is shown with four decimals, as the register prints it: 90 x 1.6667 = 150.00.
QString unit_price_text(bool no_round, double price, double count, double sum, const NumberFormatRules& rules);
