#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

// Which engine's rule decides whether a minute lies in a tariff window. The
// two engines have always billed the bounds differently and stored orders
// rely on it, so both rules are kept:
//  - SQLite: start minute-of-day < the minute's minute-of-day <= end, no wrap past midnight;
//  - MySQL/MariaDB: start <= time <= end to the second when the start hour is
//    not after the end hour, otherwise (across midnight) time >= start or time <= end.
enum class TariffBounds { SQLite, MySQL };

// One time window of a tariff (t_tarifs): its own price per interval on the
// weekdays it is marked for.
struct tariff_window
{
    double interval = 0; // minutes
    double price = 0;    // per interval
    QTime start, end;
    bool weekday[7] = {}; // index 0 Sunday .. 6 Saturday
};

// A tariff (s_tarifs) with its windows, loaded once for a whole charge.
struct tariff_struct
{
    int id = 0;
    QString name;
    int item_id = 0;
    int interval_default = 0; // minutes, read as a whole number
    int price_default = 0;    // per default interval, read as a whole number
    QList<tariff_window> windows; // in t_tarifs id order: the first match wins
};

// The charge of a stretch of time under a tariff.
struct tariff_charge
{
    int minutes = 0;
    double price_per_minute = 0; // the average, rounded to cents (what the tab shows)
    double total = 0;            // rounded to cents
    // The unrounded average: minutes x line_price amounts to exactly `total`,
    // so the order line says what the charge said.
    double line_price = 0;
};

// The price of one minute ending at `moment`.
double tariff_minute_price(const tariff_struct& tariff, const QDateTime& moment, TariffBounds bounds);

// The charge from `start` to `end`: each whole minute is priced at its end.
tariff_charge calc_tariff_sum(const tariff_struct& tariff, const QDateTime& start, const QDateTime& end,
                              TariffBounds bounds);

// The bound rule of a connection's engine.
TariffBounds tariff_bounds_of(const QSqlDatabase& db);

// Reads a tariff and its windows; false with `error` when the reading failed.
// An unknown id gives an empty tariff (price 0).
bool load_tariff(const QSqlDatabase& db, int tariff_id, tariff_struct& tariff, QString* error = nullptr);
