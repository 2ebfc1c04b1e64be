/*
 * Turns amounts into display text under NumberFormatRules. The double overload picks one of three
 * forms: whole-unit rounding, fixed decimals, or the general 15-digit form. The text overload
 * parses the text first and hands back the input unchanged when it is not a number.
 * unit_price_text first checks whether the price rounded to two decimals, times the count, comes
 * back to the line sum; only then does it use the rule-based text, and otherwise it shows the
 * four-decimal quotient.
 */
#include "number_format.h"

#include "DiagLog.h"
#include "money.h"
#include "texts.h"

#include <cmath>

namespace {

// Decimals format_sale shows: none for a whole value, one when one is
// enough, else `digits`, dropping a last decimal that is 0 (3 and 4 digits).
int decimals_for(double value, int digits)
{
    // A value equal to itself rounded to whole units has no fraction, so 5.0 gives 0, while 5.5
    // goes on to the next test.
    if (round_half_even(value, 0) == value)
        return 0;
    if (round_half_even(value, 1) == value)
        return 1;
    // With digits 2 or less the answer is 2 even when the value has more decimals, and fixed_text
    // then rounds to 2.
    if (digits <= 2)
        return 2;
    // digits above 4 are capped at 4. With digits 3, 1.2345 rounds to 1.235, which is not 1.24, so
    // 3; 1.2301 rounds to 1.230, which equals 1.23, so 2.
    const int wanted = digits > 4 ? 4 : digits;
    const double rounded = round_half_even(value, wanted);
    return round_half_even(rounded, wanted - 1) == rounded ? wanted - 1 : wanted;
}

// Fixed-point text of at most 8 significant digits.
QString fixed_text(double value, int decimals)
{
    const double magnitude = std::fabs(value);
    // Counts the digits before the point: 1234.5 gives floor(3.09) + 1 = 4, leaving at most 4
    // decimals of the 8 digits. A value below 1 counts as one digit.
    const int whole_digits = magnitude >= 1 ? int(std::floor(std::log10(magnitude))) + 1 : 1;
    const int allowed = std::max(0, std::min(decimals, 8 - whole_digits));
    const double rounded = round_half_even(value, allowed);
    // Replacing a rounded zero with 0.0 keeps a small negative value that rounds to zero from
    // printing as "-0.00".
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', allowed);
}

} // namespace

QString format_number(bool no_round, int digits, double value, const NumberFormatRules& rules)
{
    // round_sale wins unless no_round is set, and format_sale counts only on MySQL. Anything else
    // gets the general form.
    if (rules.round_sale && !no_round)
        return texts::general_number(round_half_even(value, 0));
    if (rules.format_sale && rules.mysql)
        return fixed_text(value, decimals_for(value, digits));
    return texts::general_number(value);
}

QString format_number(bool no_round, int digits, const QString& value, const NumberFormatRules& rules,
                      DiagLog* log)
{
    bool ok = false;
    const double number = texts::parse_decimal(value, &ok);
    if (!ok) {
        if (log)
            log->diag(QStringLiteral("Произошла ошибка при форматировании чисел! ")
                      + QStringLiteral("\"%1\" is not a valid floating point value").arg(value));
        return value;
    }
    return format_number(no_round, digits, number, rules);
}

QString unit_price_text(bool no_round, double price, double count, double sum, const NumberFormatRules& rules)
{
    // Signs are dropped so a negative count or sum is compared by magnitude.
    count = std::fabs(count);
    sum = std::fabs(sum);
    // A zero count skips the check and so avoids the division below. Price 1.6666..., count 90,
    // sum 150: the price rounds to 1.67, and 90 x 1.67 = 150.30 is off by 0.30, so the quotient is
    // shown.
    const bool adds_up = count == 0 || std::fabs(round_half_even(count * round_half_even(price, 2), 2) - sum) < 0.005;
    if (adds_up)
        return format_number(no_round, 2, price, rules);
    // This text uses the C locale and ignores the rules, so round_sale does not touch it.
    return QLocale::c().toString(round_half_even(sum / count, 4), 'f', 4);
}
