#include "database_name.h"

namespace {

bool is_ascii_letter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool is_ascii_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

bool is_allowed_database_name(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != QLatin1Char('-') && c != QLatin1Char('.')
            && c != QLatin1Char('_'))
            return false;
    }
    // "@" is outside the alphabet anyway, so only the separators and the
    // digits remain to be kept from the first place.
    return is_ascii_letter(name.front());
}
