/*
 * Builds the program's date, time and number texts by hand from the parts of a QDate, QTime or
 * double, so the machine's locale never changes them. db_text serves all four database forms; they
 * differ only in the date separator and in whether the real time is kept or midnight is written.
 * Numbers are written and read with the C locale.
 */
#include "texts.h"

#include <QLocale>

#include <cmath>

namespace texts {

namespace {
// Zero-pads to two digits, so 7 gives "07".
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

const char* const kGenitiveMonths[] = {
    "января", "февраля", "марта", "апреля", "мая", "июня",
    "июля", "августа", "сентября", "октября", "ноября", "декабря"};
} // namespace

QString short_date(const QDate& d)
{
    return two(d.day()) + '.' + two(d.month()) + '.' + QString::number(d.year());
}

QString long_date(const QDate& d)
{
    // Month numbers 1 to 12 index the genitive table from 0.
    return QString::number(d.day()) + ' ' + QString::fromUtf8(kGenitiveMonths[d.month() - 1]) + ' '
        + QString::number(d.year()) + QStringLiteral(" г.");
}

// The hour is not padded, so the text is 9:05 rather than 09:05.
QString short_time(const QTime& t) { return QString::number(t.hour()) + ':' + two(t.minute()); }

QString long_time(const QTime& t)
{
    return QString::number(t.hour()) + ':' + two(t.minute()) + ':' + two(t.second());
}

QString date_text(const QDateTime& moment) { return short_date(moment.date()); }

QString date_time_text(const QDateTime& moment)
{
    return short_date(moment.date()) + ' ' + long_time(moment.time());
}

static QString db_text(const QDateTime& m, QChar date_sep, bool with_time)
{
    const QDate d = m.date();
    QString text = QString::number(d.year()) + date_sep + two(d.month()) + date_sep + two(d.day());
    if (with_time) {
        const QTime t = m.time();
        return text + ' ' + two(t.hour()) + ':' + two(t.minute()) + ':' + two(t.second());
    }
    // Without the time a midnight text is appended, so both forms have the same layout.
    return text + QStringLiteral(" 00:00:00");
}

QString db_datetime_dotted(const QDateTime& m) { return db_text(m, '.', true); }
QString db_date_dotted(const QDateTime& m) { return db_text(m, '.', false); }
QString db_datetime(const QDateTime& m) { return db_text(m, '-', true); }
QString db_date(const QDateTime& m) { return db_text(m, '-', false); }

QString general_number(double value)
{
    // Zero, negative zero included, prints as "0" without a sign.
    if (value == 0.0)
        return QStringLiteral("0");
    // Whole amounts are the common case (an upload writes thousands): the
    // same digits as the 15-digit form, without the locale's formatting.
    if (std::abs(value) < 1e15 && value == std::trunc(value))
        return QString::number(qint64(value));
    return QLocale::c().toString(value, 'g', 15);
}

double parse_decimal(const QString& text, bool* ok)
{
    QString t = text.trimmed();
    // Only commas are replaced. "1,234.5" becomes "1.234.5", which fails to parse and returns 0
    // with ok false.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool good = false;
    const double v = QLocale::c().toDouble(t, &good);
    if (ok)
        *ok = good;
    return good ? v : 0.0;
}

} // namespace texts
