/*
 * Tests recalc_order_math directly on in-memory headers and lines, without a database. It covers
 * line sums and their rounding, order percents, a sum discount spread over lines, position and
 * cumulative percents, a line's own percent, combo contents and an empty order. Each test builds
 * lines with line_of, calls recalc, and reads the sums written back into the lines and header.
 */
#include "order_math.h"

#include <gtest/gtest.h>

namespace {

order_table_struct line_of(double count, double price, int item = 1, int group = 10)
{
    order_table_struct l;
    l.item_id = item;
    l.parentid_g = group;
    l.count = count;
    l.price = price;
    return l;
}

// An empty lookup gives no position percents; the number rules are the defaults.
void recalc(order_header_struct& h, QList<order_table_struct>& lines, const PositionLookup& lookup = {})
{
    recalc_order_math(h, lines, lookup, NumberFormatRules{});
}

} // namespace

TEST(OrderMath, LineSumsAreRoundedToFourDecimalsHalfToEven)
{
    struct Case
    {
        double count, price, sum;
    };
    // Half to even at four decimals: 0.00005 lies halfway between 0 and 0.0001 and goes to 0,
    // while 0.00015 lies halfway between 0.0001 and 0.0002 and goes to 0.0002.
    const Case cases[] = {{0.333, 10, 3.33}, {1.23456, 1, 1.2346}, {3, 30.5, 91.5}, {0.00005, 1, 0.0}, {0.00015, 1, 0.0002}};
    for (const Case& c : cases) {
        order_header_struct h;
        QList<order_table_struct> lines{line_of(c.count, c.price)};
        recalc(h, lines);
        EXPECT_DOUBLE_EQ(lines[0].sum, c.sum) << c.count << " x " << c.price;
        EXPECT_DOUBLE_EQ(h.total_sum, c.sum);
    }
}

TEST(OrderMath, PercentsOfTheOrderApplyToEveryLine)
{
    order_header_struct h;
    h.discount_percent = 10;
    h.service_percent = 5;
    QList<order_table_struct> lines{line_of(2, 100), line_of(1, 33.33)};
    recalc(h, lines);
    EXPECT_DOUBLE_EQ(lines[0].discount_sum, 20);
    EXPECT_DOUBLE_EQ(lines[0].service_sum, 10);
    // The sale sum is sum minus discount plus service: 200 − 20 + 10 = 190; 33.33 gives 3.333 and
    // 1.6665.
    EXPECT_DOUBLE_EQ(lines[0].sale_sum, 190);
    EXPECT_DOUBLE_EQ(lines[1].discount_sum, 3.333);
    EXPECT_DOUBLE_EQ(lines[1].service_sum, 1.6665);
    EXPECT_DOUBLE_EQ(h.discount_sum, 23.333);
    EXPECT_DOUBLE_EQ(h.total_sum, 190 + 33.33 - 3.333 + 1.6665);
}

TEST(OrderMath, SumDiscountIsSpreadInWholeAmountsAndTheLastLineTakesTheRest)
{
    struct Case
    {
        QList<double> sums;
        double discount;
        QList<double> expected;
    };
    // Lines before the last take the whole part of their share; with 100 off 101, 30 × 100 / 101 ≈
    // 29.7 gives 29 each, and the last line takes 100 − 58 = 42. Likewise 55.5 of 100 with 10 off
    // gives 5, leaving 5.
    const Case cases[] = {
        {{30, 30, 40}, 100, {30, 30, 40}},
        {{30, 30, 41}, 100, {29, 29, 42}},
        {{30, 30, 41}, 150, {30, 30, 41}}, // more than there is: every line free
        {{55.5, 44.5}, 10, {5, 5}},
        {{10}, 0, {0}},
    };
    for (const Case& c : cases) {
        order_header_struct h;
        h.use_sum_discount = 1;
        h.sum_value = c.discount;
        QList<order_table_struct> lines;
        for (double s : c.sums)
            lines.append(line_of(1, s));
        recalc(h, lines);
        double total_discount = 0;
        for (int i = 0; i < lines.size(); ++i) {
            EXPECT_DOUBLE_EQ(lines[i].discount_sum, c.expected[i]) << "line " << i << " of discount " << c.discount;
            total_discount += lines[i].discount_sum;
        }
        EXPECT_DOUBLE_EQ(h.discount_sum, total_discount);
    }
}

TEST(OrderMath, SumDiscountLeavesCancellationLinesAsTheyAre)
{
    order_header_struct h;
    h.use_sum_discount = 1;
    h.sum_value = 10;
    QList<order_table_struct> lines{line_of(2, 50), line_of(-1, 50)};
    lines[1].sum = -50;
    lines[1].discount_sum = -2;
    lines[1].sale_sum = -48;
    recalc(h, lines);
    EXPECT_DOUBLE_EQ(lines[0].discount_sum, 10);
    EXPECT_DOUBLE_EQ(lines[1].discount_sum, -2);
    EXPECT_DOUBLE_EQ(h.total_sum, 90 - 48);
}

TEST(OrderMath, PositionAndCumulativeDiscountsChooseTheLinePercents)
{
    // Item 2 has its own percents and group 20 has its group's; anything else gets nullopt and
    // falls back to the order's percent.
    const PositionLookup programme = [](int item, int group) -> std::optional<PositionPercents> {
        if (item == 2)
            return PositionPercents{20, 0};
        if (group == 20)
            return PositionPercents{5, 10};
        return std::nullopt;
    };
    order_header_struct h;
    h.use_position_discount = 1;
    h.discount_percent = 3;
    QList<order_table_struct> lines{line_of(1, 100, 2, 10), line_of(1, 100, 4, 20), line_of(1, 100, 1, 10)};
    recalc(h, lines, programme);
    EXPECT_EQ(lines[0].discount_percent, 20);
    EXPECT_EQ(lines[1].discount_percent, 5);
    EXPECT_EQ(lines[1].service_percent, 10);
    EXPECT_EQ(lines[2].discount_percent, 3); // neither the item nor its group: the order's percent

    order_header_struct c;
    c.use_Cumulative_Discount = 1;
    // The cumulative percent reaches only lines of group dicount_itemid, and only with full_sum
    // over the threshold (1500 against 1000, not 900); −15 becomes 15 on the line.
    c.sum_For_Cumulative_Discount = 1000;
    c.full_sum = 1500;
    c.dicount_itemid = 20;
    c.item_dicount_percent = -15;
    c.discount_percent = 2;
    QList<order_table_struct> cumulative{line_of(1, 100, 4, 20), line_of(1, 100, 1, 10)};
    recalc(c, cumulative);
    EXPECT_EQ(cumulative[0].discount_percent, 15);
    EXPECT_EQ(cumulative[1].discount_percent, 2);
    c.full_sum = 900; // below the threshold: no cumulative discount yet
    // Cleared so the 2 expected below comes from this run, not from the earlier 15.
    cumulative[0].discount_percent = 0;
    recalc(c, cumulative);
    EXPECT_EQ(cumulative[0].discount_percent, 2);
}

TEST(OrderMath, ALineWithItsOwnPercentKeepsIt)
{
    order_header_struct h;
    h.discount_percent = 10;
    h.old_discount = 10;
    QList<order_table_struct> lines{line_of(1, 100), line_of(1, 100)};
    lines[1].discount_percent = 25; // set by hand on this line
    recalc(h, lines);
    EXPECT_EQ(lines[1].new_discount, 1);
    EXPECT_DOUBLE_EQ(lines[1].discount_sum, 25);
    // The order's percent changes from 10 to 5: lines that followed it follow.
    h.old_discount = 10;
    h.discount_percent = 5;
    recalc(h, lines);
    EXPECT_DOUBLE_EQ(lines[0].discount_sum, 5);
    EXPECT_DOUBLE_EQ(lines[1].discount_sum, 25);
}

TEST(OrderMath, ComboContentsAreRoundedToCents)
{
    order_header_struct h;
    QList<order_table_struct> lines{line_of(1, 300)};
    lines[0].complex = 1;
    complex_struct soup;
    soup.count = 1;
    // Contents are rounded to cents: 100.005 gives 100, its 10 percent gives 10 and the sale sum
    // 90; 3 × 33.333 = 99.999 gives 100.
    soup.price = 100.005;
    soup.discount_percent = 10;
    complex_struct tea;
    tea.count = 3;
    tea.price = 33.333;
    lines[0].complex_array = {soup, tea};
    recalc(h, lines);
    EXPECT_DOUBLE_EQ(lines[0].complex_array[0].sum, 100.0);
    EXPECT_DOUBLE_EQ(lines[0].complex_array[0].discount_sum, 10.0);
    EXPECT_DOUBLE_EQ(lines[0].complex_array[0].sale_sum, 90.0);
    EXPECT_DOUBLE_EQ(lines[0].complex_array[1].sum, 100.0);
}

TEST(OrderMath, AnEmptyOrderHasNoTotals)
{
    order_header_struct h;
    // Stale totals of 12 must be reset when there are no lines.
    h.total_sum = h.discount_sum = h.service_sum = 12;
    QList<order_table_struct> lines;
    recalc(h, lines);
    EXPECT_EQ(h.total_sum, 0);
    EXPECT_EQ(h.discount_sum, 0);
    EXPECT_EQ(h.service_sum, 0);
}
