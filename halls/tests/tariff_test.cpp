#include "TariffEngine.h"

#include <gtest/gtest.h>

namespace {

// 2026-12-14 is a Monday.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
}

tariff_window window(QTime start, QTime end, double price, double interval, std::initializer_list<int> days)
{
    tariff_window w;
    w.start = start;
    w.end = end;
    w.price = price;
    w.interval = interval;
    for (int d : days)
        w.weekday[d] = true;
    return w;
}

tariff_struct evening_tariff()
{
    tariff_struct t;
    t.interval_default = 60;
    t.price_default = 120;
    t.windows.append(window(QTime(18, 0), QTime(23, 0), 300, 60, {1})); // Monday
    return t;
}

} // namespace

TEST(TariffCharge, DefaultPriceNinetyMinutesIsExactlyOneHundredFifty)
{
    tariff_struct t;
    t.interval_default = 60;
    t.price_default = 100;
    const tariff_charge c = calc_tariff_sum(t, at(14, 10, 0), at(14, 11, 30, 59), TariffBounds::SQLite);
    EXPECT_EQ(c.minutes, 90);
    EXPECT_DOUBLE_EQ(c.price_per_minute, 1.67);
    EXPECT_DOUBLE_EQ(c.total, 150.00);
    // The line's price amounts to the charge, not to 90 x 1.67 = 150.30.
    EXPECT_NEAR(c.minutes * c.line_price, 150.00, 1e-9);
}

TEST(TariffCharge, WindowBoundsFollowEachEnginesRule)
{
    struct Case { const char* name; TariffBounds bounds; QDateTime start, end; int minutes; double total; };
    const Case cases[] = {
        // 17:31..17:59 at 2.00 and 18:00..18:30 at 5.00: both bounds inclusive.
        {"MySQL 17:30-18:30", TariffBounds::MySQL, at(14, 17, 30), at(14, 18, 30), 60, 29 * 2.0 + 31 * 5.0},
        // The minute ending at 18:00 is outside: the start bound is exclusive.
        {"SQLite 17:30-18:30", TariffBounds::SQLite, at(14, 17, 30), at(14, 18, 30), 60, 30 * 2.0 + 30 * 5.0},
        // Tuesday has no window.
        {"Tuesday", TariffBounds::MySQL, at(15, 18, 0), at(15, 19, 0), 60, 120},
        {"zero minutes", TariffBounds::MySQL, at(14, 18, 0), at(14, 18, 0), 0, 0},
        {"59 seconds", TariffBounds::SQLite, at(14, 18, 0), at(14, 18, 0, 59), 0, 0},
        // The end bound is inclusive on both: 22:59, 23:00 at 5.00; 23:01 at 2.00.
        {"MySQL end 23:00", TariffBounds::MySQL, at(14, 22, 58), at(14, 23, 1), 3, 12},
        {"SQLite end 23:00", TariffBounds::SQLite, at(14, 22, 58), at(14, 23, 1), 3, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tariff_charge charge = calc_tariff_sum(evening_tariff(), c.start, c.end, c.bounds);
        EXPECT_EQ(charge.minutes, c.minutes);
        EXPECT_DOUBLE_EQ(charge.total, c.total);
        if (c.minutes == 0) {
            EXPECT_EQ(charge.price_per_minute, 0);
            EXPECT_EQ(charge.line_price, 0);
        }
    }
}

TEST(TariffCharge, AWindowAcrossMidnightWrapsOnBothEngines)
{
    tariff_struct t;
    t.interval_default = 60;
    t.price_default = 60;                                                       // 1.00 a minute
    t.windows.append(window(QTime(22, 0), QTime(2, 0), 600, 60, {1, 2}));      // 10.00 a minute, Mon and Tue
    // Monday 23:50 to Tuesday 00:10: 20 minutes inside the night window.
    EXPECT_DOUBLE_EQ(calc_tariff_sum(t, at(14, 23, 50), at(15, 0, 10), TariffBounds::MySQL).total, 200);
    EXPECT_DOUBLE_EQ(calc_tariff_sum(t, at(14, 23, 50), at(15, 0, 10), TariffBounds::SQLite).total, 200);
    // The morning end keeps each engine's bound: 01:59..02:01 has two night minutes.
    EXPECT_DOUBLE_EQ(calc_tariff_sum(t, at(15, 1, 58), at(15, 2, 1), TariffBounds::SQLite).total, 10 + 10 + 1);
    EXPECT_DOUBLE_EQ(calc_tariff_sum(t, at(15, 1, 58), at(15, 2, 1), TariffBounds::MySQL).total, 10 + 10 + 1);
    // Sunday is not marked: its nine minutes at the default price, the
    // minute ending at Monday 00:00 in Monday's night window.
    EXPECT_DOUBLE_EQ(calc_tariff_sum(t, at(13, 23, 50), at(14, 0, 0), TariffBounds::MySQL).total, 9 + 10);
}

TEST(TariffCharge, ZeroIntervalsPriceNothing)
{
    tariff_struct t;
    t.price_default = 100;
    EXPECT_DOUBLE_EQ(calc_tariff_sum(t, at(14, 10, 0), at(14, 11, 0), TariffBounds::MySQL).total, 0);
    t.interval_default = 60;
    t.windows.append(window(QTime(0, 0), QTime(23, 59, 59), 100, 0, {1}));
    EXPECT_DOUBLE_EQ(calc_tariff_sum(t, at(14, 10, 0), at(14, 11, 0), TariffBounds::MySQL).total, 0);
}

// A day window and an evening window that runs to the next morning, as the
// demo café's billiard tariff: an evening session past midnight stays at the
// evening price on both engines.
TEST(TariffCharge, AnEveningToTheMorningBillsPastMidnight)
{
    tariff_struct t;
    t.interval_default = 60;
    t.price_default = 2000;
    const std::initializer_list<int> every_day{0, 1, 2, 3, 4, 5, 6};
    t.windows.append(window(QTime(10, 0), QTime(18, 0), 2000, 60, every_day));
    t.windows.append(window(QTime(18, 0), QTime(10, 0), 3000, 60, every_day));
    for (TariffBounds bounds : {TariffBounds::SQLite, TariffBounds::MySQL}) {
        const tariff_charge c = calc_tariff_sum(t, at(14, 22, 54), at(15, 0, 56), bounds);
        EXPECT_EQ(c.minutes, 122);
        EXPECT_DOUBLE_EQ(c.total, 6100);
    }
}
