/*
 * Implements the payment dialog's amount entry without any widgets. accept_key and keypad decide
 * how typed keys and keypad buttons change the entry text. amount reads that text as a number,
 * change_text subtracts the due and rounds the change to cents, and due_text formats the due.
 */
#include "pay_entry.h"

#include "AppContext.h"
#include "money.h"
#include "texts.h"

#include <cmath>

namespace pay_entry {

bool accept_key(const QString& text, QChar key, bool deposit_chosen)
{
    if (key == QChar(8))
        return true;
    // Backspace is tested first, so a full entry can still be shortened. At 11 characters every
    // other key is refused.
    if (deposit_chosen || text.size() >= kMaxLength)
        return false;
    // isDigit is also true for digits of other scripts, so only ASCII 0-9 pass.
    if (key.isDigit())
        return key.unicode() < 128;
    if (key == QLatin1Char('.') || key == QLatin1Char(','))
        return !text.isEmpty() && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char(','));
    return false;
}

QString keypad(const QString& text, int tag)
{
    if (tag >= 0 && tag <= 9)
        return text + QString::number(tag);
    if (tag == 12)
        return text.contains(QLatin1Char('.')) || text.contains(QLatin1Char(',')) ? text : text + QLatin1Char('.');
    if (tag == -1)
        return text.left(text.size() - 1);
    if (tag == 13 || tag == -2)
        return {};
    return text;
}

double amount(AppContext& ctx, const QString& text)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const double value = texts::parse_decimal(text, &ok);
    if (!ok) {
        ctx.diag(QStringLiteral("Ошибка при конвертировании числа... ") + text + QStringLiteral(" не является числом"));
        return 0;
    }
    return value;
}

double cents(double value) { return round_half_even(value, 2); }

QString change_text(AppContext& ctx, QString& text, double due, bool* too_long)
{
    *too_long = text.size() >= kMaxLength + 1;
    if (*too_long)
        text.chop(1);
    if (text.isEmpty())
        return QStringLiteral("0");
    const double change = amount(ctx, text) - due;
    // An underpayment shows 0 rather than a negative change: 50 against 80 due gives "0".
    if (change < 0)
        return QStringLiteral("0");
    return texts::general_number(cents(change));
}

QString due_text(double due)
{
    // A whole amount below 1e15 prints without decimals: 150 shows "150" and 150.5 shows "150.50".
    if (due == std::floor(due) && std::fabs(due) < 1e15)
        return QString::number(due, 'f', 0);
    return QString::number(due, 'f', 2);
}

} // namespace pay_entry
