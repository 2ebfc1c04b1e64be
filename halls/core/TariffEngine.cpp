/*
 * Prices a stretch of time minute by minute under a tariff's time windows. load_tariff reads the
 * tariff and its windows once, and tariff_bounds_of picks the engine's bound rule. calc_tariff_sum
 * then walks each whole minute and asks minute_price for the first matching window or for the
 * default price. The sum is rounded to cents only at the end.
 */
#include "TariffEngine.h"

#include "money.h"
#include "sql_util.h"

#include <QTimeZone>

namespace {

bool window_matches(const tariff_window& w, const QTime& time, TariffBounds bounds)
{
    // The SQLite rule compares whole minutes of the day and ignores seconds: for a window from
    // 10:00 to 12:00, the minute ending at 10:00 is out and the minute ending at 12:00 is in.
    if (bounds == TariffBounds::SQLite) {
        const int minute = time.hour() * 60 + time.minute();
        const int start = w.start.hour() * 60 + w.start.minute();
        const int end = w.end.hour() * 60 + w.end.minute();
        // A window that starts after it ends runs across midnight (an evening
        // to the morning), as on the server engine; the bounds keep their rule.
        if (start > end)
            return start < minute || minute <= end;
        return start < minute && minute <= end;
    }
    // The MySQL rule decides the wrap by the hours alone and compares full times to the second.
    // For 22:00 to 06:00, 22 is greater than 6, so both 23:30 and 05:00 match.
    if (w.start.hour() <= w.end.hour())
        return w.start <= time && time <= w.end;
    return time >= w.start || time <= w.end;
}

QTime read_time(const QVariant& value)
{
    const QString text = value.toString().trimmed();
    // The text forms are tried first, with seconds and then without; anything else goes through
    // the date-time conversion, and a value that still fails counts as midnight.
    QTime time = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(text, QStringLiteral("H:mm"));
    if (!time.isValid())
        time = sql::to_datetime(value).time();
    return time.isValid() ? time : QTime(0, 0);
}

} // namespace

namespace {

double minute_price(const tariff_struct& tariff, int weekday, const QTime& time, TariffBounds bounds)
{
    for (const tariff_window& w : tariff.windows) {
        // Windows are taken in stored order, and the first one that is marked for this weekday and
        // contains the time decides; later overlapping windows are not consulted.
        if (!w.weekday[weekday] || !window_matches(w, time, bounds))
            continue;
        // A zero default interval prices every minute at 0, even inside a window that has its own
        // interval. A window of 120 per 60 minutes gives 2 per minute.
        if (tariff.interval_default == 0 || w.interval == 0)
            return 0;
        return w.price / w.interval;
    }
    if (tariff.interval_default == 0)
        return 0;
    // With no matching window, 300 per 60 minutes gives 5 per minute.
    return double(tariff.price_default) / tariff.interval_default;
}

} // namespace

double tariff_minute_price(const tariff_struct& tariff, const QDateTime& moment, TariffBounds bounds)
{
    // Qt numbers Sunday 7, so % 7 maps it to index 0 as tariff_window::weekday expects, and Monday
    // 1 stays 1.
    return minute_price(tariff, moment.date().dayOfWeek() % 7, moment.time(), bounds); // Qt: 1 Monday .. 7 Sunday
}

tariff_charge calc_tariff_sum(const tariff_struct& tariff, const QDateTime& start, const QDateTime& end,
                              TariffBounds bounds)
{
    tariff_charge charge;
    // Moments are the venue's wall-clock times as stored: minutes are counted
    // on the clock face, without time-zone changes in between.
    const auto wall = [](const QDateTime& t) { return QDateTime(t.date(), t.time(), Qt::UTC); };
    const qint64 seconds = wall(start).secsTo(wall(end));
    // Seconds after the last whole minute are dropped. An end at or before the start gives 0
    // minutes, a total of 0 and zero prices.
    charge.minutes = seconds > 0 ? int(seconds / 60) : 0;
    // Walk the minutes on a day counter instead of building a date-time per
    // minute: a session forgotten for days is priced in microseconds.
    int weekday = start.date().dayOfWeek() % 7;
    int second_of_day = start.time().msecsSinceStartOfDay() / 1000;
    double total = 0;
    for (int i = 1; i <= charge.minutes; ++i) {
        // Stepping before pricing prices each minute at its end. The start's seconds are kept, so
        // 23:59:30 on a Saturday becomes 00:00:30 on Sunday at the first step.
        second_of_day += 60;
        if (second_of_day >= 86400) {
            second_of_day -= 86400;
            weekday = (weekday + 1) % 7;
        }
        total += minute_price(tariff, weekday, QTime::fromMSecsSinceStartOfDay(second_of_day * 1000), bounds);
    }
    charge.total = round_half_even(total, 2);
    if (charge.minutes > 0) {
        // For 10.00 over 3 minutes, price_per_minute is 3.33 while line_price stays 3.333…, and 3
        // times line_price gives back 10.00.
        charge.price_per_minute = round_half_even(total / charge.minutes, 2);
        charge.line_price = charge.total / charge.minutes;
    }
    return charge;
}

TariffBounds tariff_bounds_of(const QSqlDatabase& db)
{
    // Any engine name other than "mysql" gets the SQLite rule.
    return sql::engine(db) == QLatin1String("mysql") ? TariffBounds::MySQL : TariffBounds::SQLite;
}

bool load_tariff(const QSqlDatabase& db, int tariff_id, tariff_struct& tariff, QString* error)
{
    // The tariff is reset first, so an id with no s_tarifs row leaves zero defaults and prices
    // every minute at 0.
    tariff = tariff_struct{};
    tariff.id = tariff_id;
    QSqlQuery q(db);
    if (!sql::exec(q, QStringLiteral("SELECT name, itemid, interval_default, price_default FROM s_tarifs WHERE id = ?"),
                   {tariff_id}, error))
        return false;
    if (q.next()) {
        tariff.name = q.value(0).toString();
        tariff.item_id = q.value(1).toInt();
        tariff.interval_default = int(q.value(2).toDouble());
        tariff.price_default = int(q.value(3).toDouble());
    }
    // finish releases the first result before the same query object runs the second statement.
    q.finish();
    // interval is a reserved word in MySQL, so it is quoted; other engines get the standard
    // double-quoted identifier instead.
    if (!sql::exec(q,
                   QStringLiteral("SELECT `interval`, price, timeStart_tar, timeEnd_tar, sun, mon, tue, wed, thu, fri, sat "
                                  "FROM t_tarifs WHERE tarifid = ? ORDER BY id")
                       .replace(QLatin1Char('`'), sql::engine(db) == QLatin1String("mysql") ? QLatin1Char('`') : QLatin1Char('"')),
                   {tariff_id}, error))
        return false;
    while (q.next()) {
        tariff_window w;
        w.interval = q.value(0).toDouble();
        w.price = q.value(1).toDouble();
        w.start = read_time(q.value(2));
        w.end = read_time(q.value(3));
        for (int day = 0; day < 7; ++day)
            w.weekday[day] = q.value(4 + day).toInt() == 1;
        tariff.windows.append(w);
    }
    return true;
}
