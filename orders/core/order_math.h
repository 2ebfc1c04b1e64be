#pragma once

#include "number_format.h"
#include "order_structs.h"

#include <functional>
#include <optional>

// The order arithmetic: each line's sum, discount, service and sale sum,
// and the order's totals. Pure: the discount programme's per-item percents
// come from `position_percents`.

struct PositionPercents
{
    int discount_percent = 0;
    int service_percent = 0;
};

// The percents of the order's discount programme for an item or, failing
// that, for its group; nothing when the programme names neither.
using PositionLookup = std::function<std::optional<PositionPercents>(int item_id, int group_id)>;

void recalc_order_math(order_header_struct& header, QList<order_table_struct>& lines,
                       const PositionLookup& position_percents, const NumberFormatRules& rules);

// A line's discount or service amount made whole for the sum discount:
// rounded to tenths, then the tenths dropped.
double whole_discount_amount(double amount);
