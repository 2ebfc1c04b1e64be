#include "order_math.h"

#include "money.h"
#include "texts.h"

#include <cmath>
#include <cstdlib>

namespace {

// Amounts are kept to at most four decimals, in the form the program shows.
double normalised(double value, int decimals, const NumberFormatRules& rules)
{
    const double rounded = round_half_even(value, decimals);
    bool ok = false;
    const double back = texts::parse_decimal(format_number(true, decimals, rounded, rules), &ok);
    return ok ? back : rounded;
}

// The rule that decides whether a line keeps its own percent: it follows
// the order unless its percent was set apart from the order's (current or
// previous) percent.
int keeps_own(int line_percent, int header_percent, int header_old)
{
    if (line_percent == 0 || line_percent == header_percent || line_percent == header_old || header_old == -1)
        return 0;
    return 1;
}

bool matches(int wanted, const order_table_struct& line)
{
    return wanted != 0 && (line.item_id == wanted || line.parentid_g == wanted);
}

void choose_percents(const order_header_struct& h, order_table_struct& line, const PositionLookup& position_percents)
{
    int discount = h.discount_percent;
    int service = h.service_percent;
    if (h.use_sum_discount == 1) {
        discount = 0;
    } else if (h.use_position_discount == 1 && position_percents) {
        if (const auto p = position_percents(line.item_id, line.parentid_g)) {
            discount = p->discount_percent;
            service = p->service_percent;
        }
    }
    // -1 marks a line made free of the order's percent by hand; it stays
    // the line's own until the order's percents are cleared.
    const auto own = [](int percent) { return percent == -1 ? -1 : std::abs(percent); };
    line.service_percent = line.new_service == 1 ? own(line.service_percent) : service;
    if (h.use_sum_discount != 1)
        line.discount_percent = line.new_discount == 1 ? own(line.discount_percent) : discount;

    const bool cumulative = h.use_Cumulative_Discount == 1 && h.sum_For_Cumulative_Discount < h.full_sum
        && matches(h.dicount_itemid, line);
    if (cumulative) {
        line.service_percent = std::abs(h.item_service_percent);
        line.discount_percent = std::abs(h.item_dicount_percent);
    }
}

void finish_line(order_table_struct& line, const NumberFormatRules& rules)
{
    line.service_sum = normalised(line.service_sum, 4, rules);
    line.discount_sum = normalised(line.discount_sum, 4, rules);
    line.sale_sum = line.sum - line.discount_sum + line.service_sum;
}

void recalc_contents(order_table_struct& line)
{
    for (complex_struct& c : line.complex_array) {
        c.sum = round_half_even(c.count * c.price, 2);
        c.service_sum = round_half_even(c.service_percent * c.sum / 100.0, 2);
        c.discount_sum = round_half_even(c.discount_percent * c.sum / 100.0, 2);
        c.sale_sum = round_half_even(c.sum - c.discount_sum + c.service_sum, 2);
    }
}

// Spreads the fixed discount amount over the lines in proportion to their
// sums; the last line takes what is left so the amounts add up exactly.
void spread_sum_discount(const order_header_struct& h, QList<order_table_struct*>& eligible_lines)
{
    double eligible = 0;
    for (const order_table_struct* line : eligible_lines)
        eligible += line->sum;
    eligible = round_half_even(eligible, 4);
    if (eligible_lines.isEmpty())
        return;
    if (eligible < h.sum_value) {
        // More discount than there is to discount: every line is free.
        for (order_table_struct* line : eligible_lines)
            line->discount_sum = line->sum;
        return;
    }
    const double ratio = eligible != 0 ? std::trunc(round_half_even(h.sum_value / eligible * 10000, 6)) / 10000 : 0;
    double given = 0;
    for (int i = 0; i < eligible_lines.size(); ++i) {
        order_table_struct* line = eligible_lines[i];
        const bool last = i == eligible_lines.size() - 1;
        const double amount = last ? h.sum_value - given : line->sum * ratio;
        line->discount_sum = whole_discount_amount(amount);
        given += line->discount_sum;
    }
}

} // namespace

int saved_percent(double amount, double sum)
{
    return sum != 0 ? int(std::trunc(round_half_even(amount * 100 / sum, 2))) : 0;
}

double whole_discount_amount(double amount)
{
    return std::trunc(round_half_even(amount, 1));
}

void recalc_order_math(order_header_struct& h, QList<order_table_struct>& lines, const PositionLookup& position_percents,
                       const NumberFormatRules& rules)
{
    for (order_table_struct& line : lines) {
        // A line at -1 (made free of the order's percent) keeps that mark:
        // turned into 0 it would follow the order again at the next recompute.
        line.new_discount = keeps_own(line.discount_percent, h.discount_percent, h.old_discount);
        line.new_service = keeps_own(line.service_percent, h.service_percent, h.old_service);
    }

    QList<order_table_struct*> eligible;
    for (order_table_struct& line : lines) {
        if (h.use_sum_discount == 1 && line.count < 0)
            continue;
        line.sum = round_half_even(line.count * line.price, 4);
        choose_percents(h, line, position_percents);
        line.service_sum = std::max(line.service_percent, 0) * line.sum / 100.0;
        if (h.use_sum_discount == 1)
            eligible.append(&line);
        else
            line.discount_sum = std::max(line.discount_percent, 0) * line.sum / 100.0;
    }
    if (h.use_sum_discount == 1)
        spread_sum_discount(h, eligible);

    h.service_sum = h.discount_sum = h.total_sum = 0;
    for (order_table_struct& line : lines) {
        if (!(h.use_sum_discount == 1 && line.count < 0))
            finish_line(line, rules);
        recalc_contents(line);
        h.service_sum += line.service_sum;
        h.discount_sum += line.discount_sum;
        h.total_sum += line.sale_sum;
    }
    h.service_sum = round_half_even(h.service_sum, 4);
    h.discount_sum = round_half_even(h.discount_sum, 4);
    h.total_sum = round_half_even(h.total_sum, 4);
}
