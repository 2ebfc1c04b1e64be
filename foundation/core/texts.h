#pragma once

#include <QDateTime>
#include <QString>

// Number and date texts in the program's own formats, independent of the
// machine's locale: "." for dates and decimals, ":" for times.
namespace texts {

QString short_date(const QDate& date);          // dd.MM.yyyy
QString long_date(const QDate& date);           // d MMMM yyyy "г." with the Russian month in the genitive
QString short_time(const QTime& time);          // H:mm
QString long_time(const QTime& time);           // H:mm:ss
QString date_text(const QDateTime& moment);     // the moment's short date, used in file names
QString date_time_text(const QDateTime& moment); // short date + long time, used in logs

// The four date-time texts written to the database.
QString db_datetime_dotted(const QDateTime& moment);  // yyyy.MM.dd HH:mm:ss
QString db_date_dotted(const QDateTime& moment);      // yyyy.MM.dd 00:00:00
QString db_datetime(const QDateTime& moment);         // yyyy-MM-dd HH:mm:ss
QString db_date(const QDateTime& moment);             // yyyy-MM-dd 00:00:00

// A number in general format (up to 15 significant digits, "." as separator).
QString general_number(double value);

// Reads a decimal typed by a person: "," counts as ".", blanks around are ignored.
double parse_decimal(const QString& text, bool* ok = nullptr);

} // namespace texts
