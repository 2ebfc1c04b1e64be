/*
 * Builds a return against a paid bill. load parses the bill's header and lines from text fields,
 * subtract_returned takes off what earlier returns already took, and move_to_return and move_back
 * shift quantities between the source lines and the return's lines. When fixed_sum() is false only
 * counts move and recalc_ rebuilds the amounts of both sides. When it is true, each move carries
 * its own share of discount, service and sale sum in cents, and move_back adds the same figures
 * back. for_storage hands out the return, negating the fixed-sum amounts to match the signs the
 * other mode gives.
 */
#include "ReturnModel.h"

#include "money.h"

#include <QLocale>
#include <cmath>

const QString ReturnModel::kBadQuantity =
    QStringLiteral("Возвратное количество должно быть больше нуля и не должно быть больше количества товара!");
const QString ReturnModel::kNothingToReturn = QStringLiteral("Нельзя сделать возврат по данной позиции!");
const QString ReturnModel::kNothingSelected = QStringLiteral("Возвратное количество должно быть больше нуля!");
const QString ReturnModel::kMixedPayment =
    QStringLiteral("Данный счет был оплачен смешанным типом оплаты... Возврат невозможен.");

namespace {

// A bill whose discount_id equals this value is loaded as a local sum discount.
constexpr int kLocalSumDiscount = -777;

double cents(double value) { return round_half_even(value, 2); }

// Truncates toward zero, so "3.9" gives 3 and "-2,5" gives -2; unreadable text gives 0.
int whole(const QString& text) { return int(std::trunc(return_number(text))); }

} // namespace

// Accepts a comma or a dot as the decimal mark, in the C locale, ignoring surrounding spaces.
// Unreadable text, infinity and NaN read as 0: " 12,50 " gives 12.5 and "abc" gives 0.
double return_number(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(value) ? value : 0;
}

// Every field is reset first, so a refused or partial load leaves nothing of an earlier bill.
// Fields are taken by fixed column index; a missing column reads as empty and so as 0.
QString ReturnModel::load(const QStringList& f, const QList<QStringList>& lines, const DiscountCard& card)
{
    source = order_header_struct{};
    source_lines.clear();
    ret = order_header_struct{};
    return_lines.clear();

    source.id = whole(f.value(0));
    source.idout = f.value(1).trimmed();
    source.parent_id = whole(f.value(3));
    source.change_id = whole(f.value(4));
    source.employee_id = whole(f.value(5));
    source.client_id = whole(f.value(6));
    source.object_id = whole(f.value(7));
    source.payment_id = whole(f.value(8));
    source.service_percent = whole(f.value(9));
    source.discount_percent = whole(f.value(11));
    source.discount_sum = return_number(f.value(12));
    source.note = f.value(16);
    source.guest_count = whole(f.value(17));
    source.total_sum = return_number(f.value(18));
    source.idap = whole(f.value(19));
    source.service_sum = return_number(f.value(20));
    source.sum_from_client = return_number(f.value(21));
    source.wpid = whole(f.value(22));
    source.discount_id = whole(f.value(23));
    source.use_position_discount = card.use_position_discount;
    source.use_sum_discount = card.use_sum_discount;
    source.sum_value = std::trunc(card.sum_value);
    // A local sum discount ignores the card: its sum is the bill's own discount_sum.
    if (source.discount_id == kLocalSumDiscount) {
        source.use_sum_discount = 1;
        source.local_sum_discount = true;
        source.sum_value = source.discount_sum;
    }
    // Refused after the header is filled, with no lines loaded.
    if (source.payment_id == 0)
        return kMixedPayment;

    int pos = 0;
    for (const QStringList& l : lines) {
        // A short line is skipped without using up a pos_id, so positions stay consecutive.
        if (l.size() < 18)
            continue;
        order_table_struct line;
        line.pos_id = ++pos;
        line.item_id = whole(l.value(5));
        line.price = return_number(l.value(6));
        line.sum = return_number(l.value(7));
        line.count = return_number(l.value(8));
        line.division_id = whole(l.value(11));
        line.complex = whole(l.value(12));
        line.note = l.value(13);
        line.service_sum = return_number(l.value(14));
        line.discount_sum = return_number(l.value(15));
        line.sale_sum = return_number(l.value(16));
        line.item_name = line.prot_item_name = l.value(17);
        line.weight = whole(l.value(18));
        // Percentages are whole and truncated: a discount of 1.50 on a sum of 10.00 gives 15, and
        // 0.99 gives 9; a zero sum gives 0 rather than dividing by zero.
        line.discount_percent = line.sum != 0 ? int(std::trunc(line.discount_sum * 100 / line.sum)) : 0;
        line.service_percent = line.sum != 0 ? int(std::trunc(line.service_sum * 100 / line.sum)) : 0;
        line.new_discount = line.discount_percent > 0 ? 1 : 0;
        line.status = 1;
        source_lines.append(line);
    }
    return {};
}

// Each item's earlier returned quantity is taken from its lines in order until it is used up,
// passing over empty lines. For example, 3 returned of an item with lines of 2 and 5 empties the
// first line and leaves 4 on the second.
void ReturnModel::subtract_returned(const QList<QPair<int, double>>& returned_by_item)
{
    for (auto [item_id, quantity] : returned_by_item) {
        for (order_table_struct& line : source_lines) {
            if (quantity <= 1e-9)
                break;
            if (line.item_id != item_id || line.count <= 0)
                continue;
            const double taken = std::min(line.count, quantity);
            // A line of 4 with sale_sum 10.00 giving back 1 has a share of 0.25, so it loses 2.50
            // of its sale sum and the header total drops by the same 2.50.
            const double share = taken / line.count;
            // What was returned of the line leaves with its part of the amounts.
            const double sale = cents(line.sale_sum * share);
            const double discount = cents(line.discount_sum * share);
            const double service = cents(line.service_sum * share);
            line.count = round_half_even(line.count - taken, 4);
            line.sum = cents(line.sum - taken * line.price);
            line.sale_sum = cents(line.sale_sum - sale);
            line.discount_sum = cents(line.discount_sum - discount);
            line.service_sum = cents(line.service_sum - service);
            source.discount_sum = cents(source.discount_sum - discount);
            source.service_sum = cents(source.service_sum - service);
            source.total_sum = cents(source.total_sum - sale);
            quantity -= taken;
        }
    }
}

// Adds the lines' sale sums and rounds once at the end, not per line.
double ReturnModel::source_total() const
{
    double total = 0;
    for (const order_table_struct& line : source_lines)
        total += line.sale_sum;
    return cents(total);
}

// Resets the return and copies the bill's identifying and discount fields; parent_id ties the
// return to the bill.
void ReturnModel::start_return(int change_id, int idap, int wpid)
{
    ret = order_header_struct{};
    ret.id = 0;
    ret.change_id = change_id;
    ret.parent_id = source.id;
    ret.idap = idap;
    ret.wpid = wpid;
    ret.employee_id = source.employee_id;
    ret.payment_id = source.payment_id;
    ret.discount_id = source.discount_id;
    ret.use_position_discount = source.use_position_discount;
    ret.use_sum_discount = source.use_sum_discount;
    ret.local_sum_discount = source.local_sum_discount;
    ret.client_id = source.client_id;
    ret.object_id = source.object_id;
    ret.guest_count = source.guest_count;
    ret.service_percent = source.service_percent;
    ret.discount_percent = source.discount_percent;
    // A fixed-sum return gathers its amounts line by line as they move.
    if (!fixed_sum())
        ret.sum_value = source.sum_value;
    return_lines.clear();
}

QString ReturnModel::move_to_return(int row, double q)
{
    // A row out of range, or one already emptied, cannot be returned.
    if (row < 0 || row >= source_lines.size() || source_lines[row].count <= 0)
        return kNothingToReturn;
    order_table_struct& src = source_lines[row];
    // Only a line with weight 1 takes a fractional quantity. The 1e-9 tolerance lets q pass the
    // remaining count by that much, after which it is clamped to the count.
    const bool fractional = std::abs(q - std::round(q)) > 1e-9;
    if (!(q > 0) || q > src.count + 1e-9 || (fractional && src.weight != 1))
        return kBadQuantity;
    q = std::min(q, src.count);

    order_table_struct line;
    line.item_id = src.item_id;
    line.division_id = src.division_id;
    line.item_name = src.item_name;
    line.prot_item_name = src.prot_item_name;
    line.price = src.price;
    line.sum = src.sum;
    line.service_sum = src.service_sum;
    line.discount_sum = src.discount_sum;
    line.sale_sum = src.sale_sum;
    line.weight = src.weight;
    line.complex = src.complex;
    line.note = src.note;
    line.discount_percent = src.discount_percent;
    line.service_percent = src.service_percent;
    line.new_discount = src.discount_percent > 0 ? 1 : 0;
    line.source_return_table_pos_id = src.pos_id;
    line.printed = -1;

    // Only counts move here; recalc_ rebuilds both sides. The return line's count is negative,
    // which move_back undoes with abs.
    if (!fixed_sum()) {
        src.count = round_half_even(src.count - q, 4);
        src.new_discount = src.discount_percent > 0 ? 1 : 0;
        recalc_(source, source_lines);
        line.count = -q;
        return_lines.append(line);
        recalc_(ret, return_lines);
        return {};
    }

    const double c = src.count;
    // Discount and service move in proportion to the quantity. For example, a line of 3 with a
    // discount of 1.00 returning 1 moves 0.33 and keeps 0.67. With price 10 and no service, the
    // moved sale is 10 - 0.33 = 9.67.
    const double d = cents(src.discount_sum / c * q);
    const double s = cents(src.service_sum / c * q);
    src.discount_sum = cents(src.discount_sum - d);
    src.service_sum = cents(src.service_sum - s);
    source.discount_sum = cents(source.discount_sum - d);
    source.service_sum = cents(source.service_sum - s);
    const double moved = cents(q * src.price - d + s);
    src.count = round_half_even(src.count - q, 4);
    src.sale_sum = cents(src.sale_sum - moved);
    source.total_sum = cents(source.total_sum - moved);
    // Once the bill's total has reached zero and the line is empty, the line's leftover cents are
    // cleared.
    if (source.total_sum <= 1e-10 && src.count == 0) {
        source.total_sum = 0;
        src.sale_sum = src.discount_sum = src.service_sum = 0;
    }
    line.count = q;
    line.sum = cents(q * src.price);
    line.discount_sum = d;
    line.service_sum = s;
    line.sale_sum = moved;
    // The last part of a line takes what is left of it: no cent stays behind.
    if (src.count == 0) {
        line.sale_sum = cents(line.sale_sum + src.sale_sum);
        source.total_sum = cents(source.total_sum - src.sale_sum);
        src.sale_sum = 0;
    }
    return_lines.append(line);
    // In this mode the return's header totals grow one move at a time, rather than through
    // recalc_.
    ret.total_sum = cents(ret.total_sum + line.sale_sum);
    ret.service_sum = cents(ret.service_sum + s);
    ret.discount_sum = cents(ret.discount_sum + d);
    return {};
}

// The source line is found through the pos_id kept in source_return_table_pos_id; when no line has
// it, nothing changes.
QString ReturnModel::move_back(int row)
{
    if (row < 0 || row >= return_lines.size())
        return kNothingSelected;
    const order_table_struct line = return_lines[row];
    order_table_struct* src = nullptr;
    for (order_table_struct& l : source_lines)
        if (l.pos_id == line.source_return_table_pos_id)
            src = &l;
    if (!src)
        return kNothingSelected;

    if (!fixed_sum()) {
        src->count = round_half_even(src->count + std::abs(line.count), 4);
        recalc_(source, source_lines);
        return_lines.removeAt(row);
        recalc_(ret, return_lines);
        return {};
    }
    // The exact inverse of the move into the return.
    src->count = round_half_even(src->count + line.count, 4);
    src->sale_sum = cents(src->sale_sum + line.sale_sum);
    src->discount_sum = cents(src->discount_sum + line.discount_sum);
    src->service_sum = cents(src->service_sum + line.service_sum);
    source.discount_sum = cents(source.discount_sum + line.discount_sum);
    source.service_sum = cents(source.service_sum + line.service_sum);
    source.total_sum = cents(source.total_sum + line.sale_sum);
    ret.total_sum = cents(ret.total_sum - line.sale_sum);
    // The return's total is kept at zero or above after the subtraction.
    if (ret.total_sum <= 0)
        ret.total_sum = 0;
    ret.discount_sum = cents(ret.discount_sum - line.discount_sum);
    ret.service_sum = cents(ret.service_sum - line.service_sum);
    return_lines.removeAt(row);
    return {};
}

// In percentage mode the return is handed out as it stands, its counts already negative from
// move_to_return.
void ReturnModel::for_storage(order_header_struct& h, QList<order_table_struct>& lines) const
{
    h = ret;
    lines = return_lines;
    if (!fixed_sum())
        return;
    // Every amount turns, as the percentage mode's recomputation gives them.
    h.total_sum = -h.total_sum;
    h.discount_sum = -h.discount_sum;
    h.service_sum = -h.service_sum;
    for (order_table_struct& l : lines) {
        l.count = -l.count;
        l.sum = -l.sum;
        l.sale_sum = -l.sale_sum;
        l.discount_sum = -l.discount_sum;
        l.service_sum = -l.service_sum;
    }
}
