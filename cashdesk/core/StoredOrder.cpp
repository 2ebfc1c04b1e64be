/*
 * Turns an order's stored rows into the shapes the moving, splitting and re-summing tools use.
 * read_stored_order fills a StoredOrder from d_order, the name tables, s_discount and the
 * top-level t_order rows, locking header and lines on MySQL when asked, then reads item facts and
 * combo contents line by line. dishes() folds those rows into DishGroups by DishKey, attaching
 * each cancellation or moved quantity (negative coocked) to the group of the row it takes from,
 * and drops groups with nothing left. dish() searches that list, left_of() nets one row, and
 * as_order_lines() converts rows for the order arithmetic.
 */
#include "StoredOrder.h"

#include "order_math.h"
#include "sql_util.h"

#include <QHash>
#include <QSqlQuery>
#include <cmath>

namespace {

// Tolerance both for comparing prices and for treating a dish's remaining count as nothing.
constexpr double kEpsilon = 1e-9;

bool same_amount(double a, double b) { return std::fabs(a - b) < kEpsilon; }

} // namespace

// Keys match on item, unit, note and combo row, with prices equal within kEpsilon, so tiny float
// differences in stored prices do not split one dish in two.
bool DishKey::operator==(const DishKey& other) const
{
    return item_id == other.item_id && same_amount(price, other.price) && note == other.note
        && measure_id == other.measure_id && combo_line == other.combo_line;
}

double StoredOrder::left_of(int index) const
{
    const StoredLine& row = lines.at(index);
    // Adds every negative row whose coocked points back at this row; e.g. a row of 3 with linked
    // rows -1 and -0.5 leaves 1.5. Each call scans all lines of the order.
    double left = row.count;
    for (const StoredLine& other : lines)
        if (other.count < 0 && other.coocked == -row.id)
            left += other.count;
    return left;
}

QList<DishGroup> StoredOrder::dishes() const
{
    QList<DishGroup> groups;
    QHash<int, int> group_of_row; // t_order id -> group index
    // combo_line is the row's own id only for combo rows (complex == 1), so each combo row is its
    // own dish while plain rows with equal fields share a key.
    const auto key_of = [](const StoredLine& l) {
        return DishKey{l.item_id, l.price, l.note, l.measure_id, l.complex == 1 ? l.id : 0};
    };
    for (int i = 0; i < lines.size(); ++i) {
        const StoredLine& l = lines.at(i);
        int index = -1;
        // A cancellation or a quantity moved away belongs to the row it
        // takes from, whatever note (a reason) it carries.
        if (l.coocked < 0 && group_of_row.contains(-l.coocked)) {
            index = group_of_row.value(-l.coocked);
        } else {
            const DishKey key = key_of(l);
            // Linear search over the groups made so far; the first equal key wins.
            for (int g = 0; g < groups.size() && index < 0; ++g)
                if (groups.at(g).key == key)
                    index = g;
        }
        if (index < 0) {
            DishGroup g;
            g.key = key_of(l);
            g.item_name = l.item_name;
            g.name = l.item_name;
            // Shown name: a combo lists its contents, cut to 255 characters; else the note in
            // brackets; else the unit when the row carries its own measure.
            if (l.complex == 1 && !l.contents.isEmpty())
                g.name = (l.item_name + QStringLiteral(" (") + l.contents.join(QLatin1Char(',')) + QLatin1Char(')')).left(255);
            else if (!l.note.isEmpty())
                g.name = l.item_name + QLatin1Char('(') + l.note + QLatin1Char(')');
            else if (!l.unit_name.isEmpty() && l.measure_id > 0)
                g.name = l.item_name + QStringLiteral(" (") + l.unit_name + QLatin1Char(')');
            g.group_id = l.group_id;
            g.division_id = l.division_id;
            g.weight = l.weight;
            g.complex = l.complex;
            index = int(groups.size());
            groups.append(g);
        }
        DishGroup& g = groups[index];
        // Every row is recorded, negative ones too, so that later rows linked to it land in the
        // same group.
        group_of_row.insert(l.id, index);
        g.count += l.count;
        // Negative rows subtract through count * price; e.g. 2 at 150 then -1 at 150 gives count 1
        // and sum 150.
        g.sum += l.count * l.price;
        g.discount_sum += l.discount_sum;
        g.service_sum += l.service_sum;
        g.sale_sum += l.sale_sum;
        // Only positive rows are listed as the rows that sold the dish.
        if (l.count > 0)
            g.rows.append(i);
    }
    QList<DishGroup> left;
    for (DishGroup& g : groups) {
        // Groups netting to under kEpsilon, fully cancelled, moved away or negative, are dropped.
        if (g.count < kEpsilon)
            continue;
        // Percents are derived from the group's summed amounts against its summed gross, not taken
        // from any one row.
        g.discount_percent = saved_percent(g.discount_sum, g.sum);
        g.service_percent = saved_percent(g.service_sum, g.sum);
        left.append(g);
    }
    return left;
}

std::optional<DishGroup> StoredOrder::dish(const DishKey& key) const
{
    // Rebuilds every dish on each call, so a key whose dish has nothing left is not found.
    for (const DishGroup& g : dishes())
        if (g.key == key)
            return g;
    return std::nullopt;
}

QList<order_table_struct> StoredOrder::as_order_lines() const
{
    QList<order_table_struct> out;
    for (const StoredLine& l : lines) {
        order_table_struct line;
        line.pos_id = l.id;
        line.item_id = l.item_id;
        line.parentid_g = l.group_id;
        line.division_id = l.division_id;
        line.count = l.count;
        line.price = l.price;
        // The gross is recomputed from count and price, and both percents below are derived from
        // it rather than read.
        line.sum = l.count * l.price;
        line.complex = l.complex;
        line.note = l.note;
        line.measure_id = l.measure_id;
        line.printed = l.printed;
        line.coocked = l.coocked;
        line.item_name = line.prot_item_name = l.item_name;
        line.service_percent = saved_percent(l.service_sum, line.sum);
        line.discount_percent = saved_percent(l.discount_sum, line.sum);
        // A line is flagged as carrying a service or discount whenever its derived percent is
        // positive.
        line.new_service = line.service_percent > 0 ? 1 : 0;
        line.new_discount = line.discount_percent > 0 ? 1 : 0;
        // Kept as stored for the lines the arithmetic leaves alone (a
        // cancellation under a fixed discount amount).
        line.service_sum = l.service_sum;
        line.discount_sum = l.discount_sum;
        line.sale_sum = l.sale_sum;
        line.status = 1;
        out.append(line);
    }
    return out;
}

bool read_stored_order(const QSqlDatabase& db, int order_id, bool lock, StoredOrder& out, QString* error)
{
    // Row locks are requested only on MySQL; on other engines the same queries run without FOR
    // UPDATE.
    const QString for_update = lock && sql::engine(db) == QLatin1String("mysql") ? QStringLiteral(" FOR UPDATE") : QString();
    // Reset first so fields that are never read keep their defaults; after a failure out may hold
    // a partly filled order.
    out = StoredOrder{};
    {
        QSqlQuery h(db);
        if (!sql::exec(h,
                       QStringLiteral("SELECT d.idout, d.printed, d.changeid, d.idautomated_point, d.parentid, d.wpid, d.closed, "
                                      "d.discountpercent, d.discountsum, d.servicepercent, d.servicesum, d.guestcount, "
                                      "d.totalsum, d.sumfromclient, d.discountid, d.paymentid, d.note, d.clientid, d.objectid, "
                                      "d.employeeid, d.t_certificate_id FROM d_order d WHERE d.id = ?")
                           + for_update,
                       {order_id}, error))
            return false;
        // No row means the id does not exist; the message is set here because the query itself
        // succeeded.
        if (!h.next()) {
            if (error)
                *error = QStringLiteral("Счет не найден!");
            return false;
        }
        order_header_struct& x = out.header;
        x.id = order_id;
        x.idout = h.value(0).toString();
        x.printed = h.value(1).toInt();
        x.change_id = h.value(2).toInt();
        x.idap = h.value(3).toInt();
        x.parent_id = h.value(4).toInt();
        x.wpid = h.value(5).toInt();
        x.closed = h.value(6).toInt();
        // Percents are read as numbers but kept as ints, so fractions are cut off: 7.9 becomes 7.
        x.discount_percent = int(h.value(7).toDouble());
        x.discount_sum = h.value(8).toDouble();
        x.service_percent = int(h.value(9).toDouble());
        x.service_sum = h.value(10).toDouble();
        x.guest_count = h.value(11).toInt();
        x.total_sum = h.value(12).toDouble();
        x.sum_from_client = h.value(13).toDouble();
        x.discount_id = h.value(14).toInt();
        // Discount id -777 marks the local sum discount, which bypasses the s_discount read below.
        x.local_sum_discount = x.discount_id == -777;
        x.payment_id = h.value(15).toInt();
        x.note = h.value(16).toString();
        x.client_id = h.value(17).toInt();
        x.object_id = h.value(18).toInt();
        x.employee_id = h.value(19).toInt();
        x.t_certificate_id = h.value(20).toInt();
        // Releases the header's result set before the other queries run on the same connection.
        h.finish();
    }
    order_header_struct& x = out.header;
    // The names and the discount programme come apart from the locked row.
    QSqlQuery n(db);
    // Scalar subqueries with no FROM still yield one row, with NULL for an unknown id, so a
    // missing name reads as empty.
    if (!sql::exec(n,
                   QStringLiteral("SELECT (SELECT name FROM s_clients WHERE id = ?), (SELECT name FROM s_objects WHERE id = ?), "
                                  "(SELECT name FROM s_employee WHERE id = ?)"),
                   {x.client_id, x.object_id, x.employee_id}, error)
        || !n.next())
        return false;
    x.client_name = n.value(0).toString();
    x.object_name = n.value(1).toString();
    x.employee_name = n.value(2).toString();
    n.finish();
    // A local sum discount is treated as a fixed-sum discount whose value is the order's stored
    // discount amount.
    if (x.local_sum_discount) {
        x.use_sum_discount = 1;
        x.sum_value = x.discount_sum;
    } else if (x.discount_id > 0) {
        QSqlQuery s(db);
        if (!sql::exec(s,
                       QStringLiteral("SELECT usePositionDiscount, useCumulativeDiscount, useSumDiscount, "
                                      "sumForCumulativeDiscount, sumvalue, usecertificates, certificateid FROM s_discount "
                                      "WHERE id = ?"),
                       {x.discount_id}, error))
            return false;
        // An id with no s_discount row leaves the programme fields at their defaults without
        // failing the read.
        if (s.next()) {
            x.use_position_discount = s.value(0).toInt();
            x.use_Cumulative_Discount = s.value(1).toInt();
            x.use_sum_discount = s.value(2).toInt();
            x.sum_For_Cumulative_Discount = int(s.value(3).toDouble());
            x.sum_value = s.value(4).toDouble();
            x.use_certificates = s.value(5).toInt();
            x.certificate_id = s.value(6).toInt();
        }
        s.finish();
    }
    x.type_price_id_old = -1;
    x.old_discount = x.discount_percent;
    x.old_service = x.service_percent;

    QSqlQuery l(db);
    // Only top-level rows (parentid 0) are read, in id order; sub-lines appear only as combo
    // contents further on.
    if (!sql::exec(l,
                   QStringLiteral("SELECT t.id, t.itemid, t.quantity, t.price, t.servicesum, t.discountsum, t.salesum, t.note, "
                                  "t.measure_id, t.complex, t.printerid, t.printed, t.coocked FROM t_order t "
                                  "WHERE t.orderid = ? AND t.parentid = 0 ORDER BY t.id")
                       + for_update,
                   {order_id}, error))
        return false;
    while (l.next()) {
        StoredLine line;
        line.id = l.value(0).toInt();
        line.item_id = l.value(1).toInt();
        line.count = l.value(2).toDouble();
        line.price = l.value(3).toDouble();
        line.sum = line.count * line.price;
        line.service_sum = l.value(4).toDouble();
        line.discount_sum = l.value(5).toDouble();
        line.sale_sum = l.value(6).toDouble();
        line.note = l.value(7).toString();
        line.measure_id = l.value(8).toInt();
        line.complex = l.value(9).toInt();
        // The line's division is taken from t_order.printerid.
        line.division_id = l.value(10).toInt();
        line.printed = l.value(11).toInt();
        line.coocked = l.value(12).toInt();
        out.lines.append(line);
    }
    l.finish();
    // The item facts, read apart so that the locking read stays on t_order.
    for (StoredLine& line : out.lines) {
        // One query per line; a line whose item is not found keeps an empty name and zero group
        // and weight.
        QSqlQuery i(db);
        if (!sql::exec(i,
                       QStringLiteral("SELECT i.name, i.parentid, i.weight, (SELECT u.name FROM s_units_of_measurement u "
                                      "WHERE u.id = ?) FROM s_items i WHERE i.id = ?"),
                       {line.measure_id, line.item_id}, error))
            return false;
        if (i.next()) {
            line.item_name = i.value(0).toString();
            line.group_id = i.value(1).toInt();
            line.weight = i.value(2).toInt();
            line.unit_name = i.value(3).toString();
        }
        i.finish();
        // A combo row gathers its sub-lines' item names in id order for its shown name; a sub-line
        // whose item is missing adds an empty name through the LEFT JOIN.
        if (line.complex == 1) {
            QSqlQuery c(db);
            if (!sql::exec(c,
                           QStringLiteral("SELECT i.name FROM t_order t LEFT JOIN s_items i ON i.id = t.itemid "
                                          "WHERE t.parentid = ? ORDER BY t.id"),
                           {line.id}, error))
                return false;
            while (c.next())
                line.contents << c.value(0).toString();
        }
    }
    return true;
}
