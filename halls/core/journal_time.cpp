/*
 * Holds the planner's minute arithmetic and its colour texts. Windows and records are turned into
 * minutes from the planner day's midnight, with 1440 added for the next day, so that
 * clip_to_window compares plain integers. times_overlap and record_moments work on date-times for
 * saving. Colours pass between QColor and the stored text through a fixed table of names or a
 * blue-green-red number.
 */
#include "journal_time.h"

#include <array>

JournalWindow JournalWindow::of_day(const QDate& day, const QTime& from, const QTime& to)
{
    JournalWindow w;
    w.day = day;
    // A start of 10:45 gives a window starting at 10:30; seconds are dropped here and in the end
    // time.
    const QTime snapped(from.hour(), from.minute() >= 30 ? 30 : 0);
    w.start = QDateTime(day, snapped);
    w.start_minute = snapped.hour() * 60 + snapped.minute();
    const int to_minute = to.hour() * 60 + to.minute();
    // An end equal to the start also counts as the next day and gives a full 24-hour window. From
    // 10:30 to 02:00 gives end_minute 120 + 1440 = 1560.
    const bool next_day = to_minute <= w.start_minute;
    w.end = QDateTime(next_day ? day.addDays(1) : day, QTime(to.hour(), to.minute()));
    w.end_minute = to_minute + (next_day ? 1440 : 0);
    return w;
}

std::pair<int, int> record_minutes(const QDate& day, const QDateTime& start, const QDateTime& end)
{
    const auto minute_of = [&day](const QDateTime& moment) {
        // The day difference puts moments of other days on the same scale: 23:00 on the day is
        // 1380, and 01:00 the next day is 1500.
        return int(day.daysTo(moment.date())) * 1440 + moment.time().hour() * 60 + moment.time().minute();
    };
    int s = minute_of(start);
    int e = minute_of(end);
    // Only one day is added, so an end more than a day before its start stays before it.
    if (e < s)
        e += 1440;
    return {s, e};
}

std::optional<ClippedSpan> clip_to_window(int start, int end, int window_start, int window_end)
{
    // With the window 600–1200, 660–720 is kept, 540–660 becomes 600–660, 1140–1260 becomes
    // 1140–1200 and 540–1260 becomes 600–1200. A record ending exactly at 600 or starting exactly
    // at 1200 is not drawn.
    if (start >= window_start && end <= window_end && start < window_end)
        return ClippedSpan{start, end};
    if (start < window_start && end > window_start && end <= window_end)
        return ClippedSpan{window_start, end};
    if (start >= window_start && start < window_end && end > window_end)
        return ClippedSpan{start, window_end};
    if (start < window_start && end > window_end)
        return ClippedSpan{window_start, window_end};
    return std::nullopt;
}

bool times_overlap(const QDateTime& a_start, const QDateTime& a_end, const QDateTime& b_start, const QDateTime& b_end)
{
    return a_start < b_end && b_start < a_end;
}

std::pair<QDateTime, QDateTime> record_moments(const QDate& day, const QTime& start, const QTime& end)
{
    const QTime s(start.hour(), start.minute());
    const QTime e(end.hour(), end.minute());
    // Equal times stay on the same day and give a record of zero length.
    return {QDateTime(day, s), QDateTime(e < s ? day.addDays(1) : day, e)};
}

namespace {

struct NamedColor
{
    const char* name;
    unsigned bgr; // blue, green, red bytes as the stored number holds them
};

constexpr std::array<NamedColor, 20> kNamedColors{{
    {"clBlack", 0x000000},   {"clMaroon", 0x000080}, {"clGreen", 0x008000},     {"clOlive", 0x008080},
    {"clNavy", 0x800000},    {"clPurple", 0x800080}, {"clTeal", 0x808000},      {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},  {"clRed", 0x0000FF},    {"clLime", 0x00FF00},      {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},     {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
}};

// The stored number holds red in the low byte and blue in the third, the reverse of QColor's usual
// hex order.
QColor from_bgr(unsigned bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }
unsigned to_bgr(const QColor& c) { return unsigned(c.red()) | unsigned(c.green()) << 8 | unsigned(c.blue()) << 16; }

} // namespace

std::optional<QColor> journal_color_from_text(const QString& text)
{
    const QString t = text.trimmed();
    for (const NamedColor& named : kNamedColors)
        if (t.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0)
            return from_bgr(named.bgr);
    bool ok = false;
    qlonglong number = 0;
    // Text with a "$" or "0x" prefix is read as hexadecimal, and any other text as decimal.
    if (t.startsWith(QLatin1Char('$')))
        number = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        number = t.mid(2).toLongLong(&ok, 16);
    else
        number = t.toLongLong(&ok, 10);
    // The system colours (negative, or a high byte set) have no fixed value.
    if (!ok || number < 0 || number > 0xFFFFFF)
        return std::nullopt;
    return from_bgr(unsigned(number));
}

QString journal_color_to_text(const QColor& color)
{
    const unsigned bgr = to_bgr(color);
    for (const NamedColor& named : kNamedColors)
        if (named.bgr == bgr)
            return QString::fromLatin1(named.name);
    // A colour that matches no name is written as "$" and eight upper-case hex digits with a top
    // byte of 00: red 0x12, green 0x34 and blue 0x56 give "$00563412".
    return QStringLiteral("$%1").arg(bgr, 8, 16, QLatin1Char('0')).toUpper();
}

QColor journal_default_color() { return from_bgr(0x808080); }

QColor journal_text_color_on(const QColor& background)
{
    // With the weights 0.299, 0.587 and 0.114, yellow (255, 255, 0) gives about 226 and black
    // text, while pure blue gives about 29 and white text.
    const double luma = 0.299 * background.red() + 0.587 * background.green() + 0.114 * background.blue();
    return luma > 150 ? QColor(Qt::black) : QColor(Qt::white);
}
