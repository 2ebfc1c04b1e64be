/*
 * Reads an order's header, its printed item rows and its kitchen ticket lines from the database,
 * each through bound statements run by run() on a named connection. Item rows and kitchen lines
 * are grouped in one pass. Each line gets a text key, and a hash maps that key to the row's
 * position in the result list. Rows therefore keep the order of their first line, while later
 * matching lines only add their quantities and sums. Header reads return nullopt both for a
 * missing order and on failure, and only a failure sets `error`.
 */
#include "OrderDocumentData.h"

#include "WorkplaceSettings.h"
#include "money.h"
#include "sql_util.h"
#include "texts.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// not_print_null_pos is an int setting, and only the value 1 turns the option on.
OrderQueryOptions OrderQueryOptions::from(const WorkplaceSettings& settings)
{
    OrderQueryOptions o;
    o.print_note_in_order = settings.print_note_in_order;
    o.not_print_combo_staff = settings.not_print_combo_staff;
    o.not_print_null_pos = settings.not_print_null_pos == 1;
    return o;
}

namespace {

// Runs a bound statement on the named connection; false with `error` set on failure.
bool run(QSqlQuery& query, const QString& connection, const QString& statement, const QVariantList& values,
         QString* error)
{
    // The false argument fetches the existing connection without opening it, so the calling
    // thread's named connection must already be open.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen()) {
        if (error)
            *error = QStringLiteral("Нет соединения с базой данных: ") + connection;
        return false;
    }
    query = QSqlQuery(db);
    // Forward-only reading suits the single pass each caller makes with next().
    query.setForwardOnly(true);
    QString failure;
    if (!sql::exec(query, statement, values, &failure)) {
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

QString text(const QSqlQuery& q, int column) { return q.value(column).toString(); }
int whole(const QSqlQuery& q, int column) { return q.value(column).toInt(); }
double amount(const QSqlQuery& q, int column) { return q.value(column).toDouble(); }

// A key part for a double that keeps every distinct value apart.
QString key_of(double value) { return QString::number(value, 'g', 17); }

double percent_of(double part, double whole_sum)
{
    // A zero whole gives 0 instead of dividing by it. For example, a part of 100 out of 300 is
    // 33.33… and rounds to 33.
    return whole_sum == 0 ? 0 : round_half_even(part / whole_sum * 100, 0);
}

// The split of an order's payment as one text: each part's type name with its sum.
QString split_payment_text(int order_id, const QString& connection, QString* error)
{
    QSqlQuery q;
    // Parts come in the order they were stored (pt.id). Through the LEFT JOIN, a part whose type
    // is missing keeps an empty name.
    if (!run(q, connection,
             QStringLiteral("SELECT tp.name, pt.sum FROM t_order_price_type pt "
                            "LEFT JOIN s_types_of_payment tp ON tp.id = pt.pricetypeid "
                            "WHERE pt.orderid = ? ORDER BY pt.id"),
             {order_id}, error))
        return {};
    QStringList parts;
    while (q.next())
        parts << text(q, 0) + QLatin1Char('(') + texts::general_number(round_half_even(amount(q, 1), 1)) + QLatin1Char(')');
    return parts.join(QStringLiteral(", "));
}

} // namespace

std::optional<OrderHeaderRecord> build_order_header_sql(int order_id, const QString& connection, QString* error)
{
    QSqlQuery q;
    // Every join is a LEFT join, so an order missing its client, table, employee, payment type or
    // point still gives a header, with empty names and zero ids.
    if (!run(q, connection,
             QStringLiteral(
                 "SELECT d.id, d.barcode, p.name, p.id, p.address, p.phone, p.info, d.idout, d.printed, d.closed, "
                 "d.discountpercent, d.servicepercent, d.servicesum, d.guestcount, d.objectid, o.name, d.totalsum, "
                 "e.name, d.creationdt, d.dtclose, d.note, "
                 "(SELECT MAX(don.ofd_number) FROM d_ofd_numbers don WHERE don.order_id = d.id), "
                 "tp.name, d.paymentid, ap.cashid, ap.slipid, ap.nameForPrint, d.sumfromclient, d.discountsum, "
                 "ap.infostring, d.idautomated_point, ep.name "
                 "FROM d_order d "
                 "LEFT JOIN s_clients p ON p.id = d.clientid "
                 "LEFT JOIN s_objects o ON o.id = d.objectid "
                 "LEFT JOIN s_employee e ON e.id = d.employeeid "
                 "LEFT JOIN s_employee ep ON ep.id = d.emp_pay "
                 "LEFT JOIN s_types_of_payment tp ON tp.id = d.paymentid "
                 "LEFT JOIN s_automated_point ap ON ap.id = d.idautomated_point "
                 "WHERE d.id = ?"),
             {order_id}, error))
        return std::nullopt;
    // A missing order returns nothing but leaves `error` untouched, which tells it apart from a
    // failed query.
    if (!q.next())
        return std::nullopt;

    OrderHeaderRecord h;
    h.order_id = whole(q, 0);
    h.barcode = text(q, 1);
    h.client_name = text(q, 2);
    h.client_id = whole(q, 3);
    h.adr = text(q, 4);
    h.tel = text(q, 5);
    h.client_info = text(q, 6);
    h.id_out = whole(q, 7);
    h.printed = whole(q, 8);
    h.closed = whole(q, 9);
    h.discount_percent = amount(q, 10);
    h.service_percent = amount(q, 11);
    h.service_sum = amount(q, 12);
    h.guest_count = whole(q, 13);
    h.object_id = whole(q, 14);
    h.table_name = text(q, 15);
    h.total_sum = amount(q, 16);
    h.employee_name = text(q, 17);
    h.dt_open = sql::to_datetime(q.value(18));
    // A null close time is kept as a null QDateTime rather than being converted.
    h.dt_close = q.value(19).isNull() ? QDateTime() : sql::to_datetime(q.value(19));
    h.dt_close2 = h.dt_close;
    h.note = text(q, 20);
    // The subquery takes the highest d_ofd_numbers number recorded for the order. When there is
    // none it is null and reads as an empty text.
    h.ofd_number = text(q, 21);
    h.pay_name = text(q, 22);
    h.paymentid = whole(q, 23);
    const int cash_id = whole(q, 24);
    const int slip_id = whole(q, 25);
    h.rest_name = text(q, 26);
    h.sum_from_client = amount(q, 27);
    h.discount_sum = amount(q, 28);
    h.info_string = text(q, 29);
    h.idautomated_point = whole(q, 30);
    h.pay_employee_name = text(q, 31);
    // For example, total 900, discount 100 and service 50 give clear_sum 950, and a client who
    // handed over 1000 gets cash 100.
    h.clear_sum = h.total_sum + h.discount_sum - h.service_sum;
    h.cash = h.sum_from_client - h.total_sum;
    // paymentid 0 is a split payment, never the cash type of a point without one.
    if (h.paymentid != 0 && h.paymentid == cash_id)
        h.type_pay = 0;
    else if (h.paymentid != 0 && h.paymentid == slip_id)
        h.type_pay = 1;
    // The result is released before split_payment_text runs a second statement on the same
    // connection.
    q.finish();

    if (h.paymentid == 0) {
        // Success is judged by `failure` and not by the text, because a split with no parts also
        // yields an empty text.
        QString failure;
        h.pay_name = split_payment_text(order_id, connection, &failure);
        if (!failure.isEmpty()) {
            if (error)
                *error = failure;
            return std::nullopt;
        }
    }
    return h;
}

QList<OrderItemRow> build_order_items_sql(int order_id, const QString& note_grouping, const QString& return_marker,
                                          const QString& connection, const OrderQueryOptions& options, QString* error)
{
    // Component names of the order's combos, by their parent line.
    QHash<int, QStringList> components;
    {
        QSqlQuery q;
        // The component names are read before the main query so each top-level line can look up
        // its own by line id. The names keep t.id order.
        if (!run(q, connection,
                 QStringLiteral("SELECT t.parentid, i.name FROM t_order t LEFT JOIN s_items i ON i.id = t.itemid "
                                "WHERE t.orderid = ? AND t.parentid <> 0 ORDER BY t.id"),
                 {order_id}, error))
            return {};
        while (q.next())
            components[whole(q, 0)] << text(q, 1);
    }

    QSqlQuery q;
    // Only top-level lines are read here, and a null parentid counts as top-level.
    if (!run(q, connection,
             QStringLiteral("SELECT t.id, t.itemid, i.name, t.price, t.quantity, t.sum, t.salesum, t.discountsum, "
                            "t.servicesum, t.note, t.printerid, dvs.name "
                            "FROM t_order t "
                            "LEFT JOIN s_items i ON i.id = t.itemid "
                            "LEFT JOIN s_subdivision dvs ON dvs.id = t.printerid "
                            "WHERE t.orderid = ? AND COALESCE(t.parentid, 0) = 0 ORDER BY t.id"),
             {order_id}, error))
        return {};

    const bool by_note = !note_grouping.isEmpty();
    QList<OrderItemRow> rows;
    QHash<QString, int> index_of_key;
    while (q.next()) {
        const int line_id = whole(q, 0);
        const int item_id = whole(q, 1);
        const double price = amount(q, 3);
        const QString note = text(q, 9);
        const QString component_text = components.value(line_id).join(QStringLiteral(", "));

        // For example, item 12 with components "Соус, Хлеб" at price 150 gives the key "12|Соус,
        // Хлеб|150". Two such lines merge into one row, while a line priced 160 starts another.
        QString key = QString::number(item_id) + QLatin1Char('|') + component_text + QLatin1Char('|') + key_of(price);
        // With note grouping, the discount and service sums also join the key, so lines that
        // differ in any of them print apart.
        if (by_note)
            key += QLatin1Char('|') + note + QLatin1Char('|') + key_of(amount(q, 7)) + QLatin1Char('|') + key_of(amount(q, 8));
        else if (options.print_note_in_order)
            key += QLatin1Char('|') + note; // the note is part of the printed name

        auto found = index_of_key.constFind(key);
        // Only the first line of a key sets the name, price, note and subdivision. Lines merged
        // later only add quantities and sums, so when notes are outside the key, a later line's
        // own note does not show.
        if (found == index_of_key.constEnd()) {
            OrderItemRow row;
            row.item_id = item_id;
            row.item_name = text(q, 2);
            if (options.print_note_in_order && !note.isEmpty())
                row.item_name += QStringLiteral(" - ") + note;
            if (!options.not_print_combo_staff && !component_text.isEmpty())
                row.item_name += QStringLiteral(" (") + component_text + QLatin1Char(')');
            row.price = price;
            row.note = note;
            row.dvs_id = whole(q, 10);
            row.dvs_name = text(q, 11);
            // The stored value is the row's index in `rows`, so the list keeps the order of first
            // appearance.
            found = index_of_key.insert(key, int(rows.size()));
            rows.append(row);
        }
        OrderItemRow& row = rows[*found];
        row.count += amount(q, 4);
        row.summa += amount(q, 5);
        row.salesum_inf += amount(q, 6);
        row.d_inf += amount(q, 7);
        row.s_inf += amount(q, 8);
        row.line_ids << line_id;
    }

    const bool return_receipt = return_marker == QLatin1String("return");
    QList<OrderItemRow> kept;
    for (OrderItemRow& row : rows) {
        // A return receipt keeps only rows that sum below 0. Otherwise every row is kept unless
        // not_print_null_pos drops those at 0 or less, for example +2 and -2 of one item.
        if (return_receipt ? row.count >= 0 : (options.not_print_null_pos && row.count <= 0))
            continue;
        // Percents are taken from the grouped sums, after every line of the row has been added.
        row.disc_p = percent_of(row.d_inf, row.summa);
        row.serv_p = percent_of(row.s_inf, row.summa);
        kept.append(row);
    }
    return kept;
}

std::optional<KitchenHeaderRecord> build_kitchen_header_sql(int order_id, const QString& connection, QString* error)
{
    QDateTime item_dt;
    {
        QSqlQuery q;
        if (!run(q, connection,
                 QStringLiteral("SELECT COUNT(*), MIN(t.dt) FROM t_order t WHERE t.orderid = ? AND t.printed = 0"),
                 {order_id}, error))
            return std::nullopt;
        // With no unprinted line there is no kitchen ticket, and nothing is returned without
        // setting `error`. Otherwise MIN(t.dt) gives the time of the earliest waiting line.
        if (!q.next() || whole(q, 0) == 0)
            return std::nullopt;
        item_dt = sql::to_datetime(q.value(1));
    }
    QSqlQuery q;
    if (!run(q, connection,
             QStringLiteral("SELECT d.id, p.name, p.id, d.idout, d.guestcount, d.objectid, o.name, e.name "
                            "FROM d_order d "
                            "LEFT JOIN s_clients p ON p.id = d.clientid "
                            "LEFT JOIN s_objects o ON o.id = d.objectid "
                            "LEFT JOIN s_employee e ON e.id = d.employeeid "
                            "WHERE d.id = ?"),
             {order_id}, error))
        return std::nullopt;
    if (!q.next())
        return std::nullopt;
    KitchenHeaderRecord h;
    h.order_id = whole(q, 0);
    h.client_name = text(q, 1);
    h.client_id = whole(q, 2);
    h.id_out = whole(q, 3);
    h.guest_count = whole(q, 4);
    h.object_id = whole(q, 5);
    h.table_name = text(q, 6);
    h.employee_name = text(q, 7);
    h.item_dt = item_dt;
    return h;
}

QList<KitchenPrinter> kitchen_printers_of_order(int order_id, const QString& connection, QString* error)
{
    QSqlQuery q;
    // Inner joins drop lines that have no subdivision or no printer behind it, and complex items
    // are left out. DISTINCT lists a printer once however many lines go to it.
    if (!run(q, connection,
             QStringLiteral("SELECT DISTINCT pr.id, pr.name, pr.sysname FROM t_order t "
                            "JOIN s_subdivision dvs ON dvs.id = t.printerid "
                            "JOIN s_printers pr ON pr.id = dvs.printerid "
                            "LEFT JOIN s_items i ON i.id = t.itemid "
                            "WHERE t.orderid = ? AND t.printed = 0 AND COALESCE(i.complex, 0) = 0 "
                            "ORDER BY pr.id"),
             {order_id}, error))
        return {};
    QList<KitchenPrinter> printers;
    while (q.next())
        printers.append({whole(q, 0), text(q, 1), text(q, 2)});
    return printers;
}

namespace {

QList<KitchenLineRow> kitchen_lines(int order_id, int printer_id, bool refusal, const QString& connection,
                                    const OrderQueryOptions& options, QString* error)
{
    QSqlQuery q;
    // The condition is picked from two fixed texts and spliced in, while the order and printer ids
    // stay bound. A line with quantity 0 falls into neither ticket.
    const QString sign = refusal ? QStringLiteral("t.quantity < 0") : QStringLiteral("t.quantity > 0");
    if (!run(q, connection,
             QStringLiteral("SELECT t.id, t.itemid, i.name, t.parentid, pi.name, t.price, t.quantity, dvs.name, "
                            "dvs.id, t.dt, t.note, t.printed "
                            "FROM t_order t "
                            "JOIN s_subdivision dvs ON dvs.id = t.printerid "
                            "LEFT JOIN s_items i ON i.id = t.itemid "
                            "LEFT JOIN t_order pt ON pt.id = t.parentid AND t.parentid <> 0 "
                            "LEFT JOIN s_items pi ON pi.id = pt.itemid "
                            "WHERE t.orderid = ? AND t.printed = 0 AND COALESCE(i.complex, 0) = 0 "
                            "AND dvs.printerid = ? AND ")
                 + sign + QStringLiteral(" ORDER BY dvs.printerid, dvs.id, t.id"),
             {order_id, printer_id}, error))
        return {};

    QList<KitchenLineRow> rows;
    QHash<QString, int> index_of_key;
    while (q.next()) {
        const int item_id = whole(q, 1);
        const int parent_id = whole(q, 3);
        const QString note = text(q, 10);
        const int dvs_id = whole(q, 8);
        // Lines merge only when they share the item, the parent combo line, the subdivision and
        // the note. For example, two soups of one combo in the same subdivision make one row of
        // count 2.
        const QString key = QStringLiteral("%1|%2|%3|").arg(item_id).arg(parent_id).arg(dvs_id) + note;
        auto found = index_of_key.constFind(key);
        if (found == index_of_key.constEnd()) {
            KitchenLineRow row;
            row.item_id = item_id;
            row.parent_id = parent_id;
            row.item_name = text(q, 2);
            // A component line shows its combo's name in parentheses. The note goes into the name
            // only on a refusal ticket's top-level line; elsewhere it stays in row.note.
            if (parent_id != 0)
                row.item_name += QStringLiteral(" (") + text(q, 4) + QLatin1Char(')');
            else if (refusal && options.print_note_in_order && !note.isEmpty())
                row.item_name += QStringLiteral(" - ") + note;
            row.price = amount(q, 5);
            row.dvs_name = text(q, 7);
            row.dvs_id = dvs_id;
            // The time and printed flag come from the group's first line in t.id order.
            row.dt = sql::to_datetime(q.value(9));
            row.note = note.isEmpty() ? QString() : QStringLiteral(" (") + note + QLatin1Char(')');
            row.printed = whole(q, 11);
            found = index_of_key.insert(key, int(rows.size()));
            rows.append(row);
        }
        KitchenLineRow& row = rows[*found];
        row.count += amount(q, 6);
        row.line_ids << whole(q, 0);
    }
    return rows;
}

} // namespace

QList<KitchenLineRow> build_kitchen_lines_sql(int order_id, int printer_id, const QString& connection, QString* error)
{
    // The default options leave print_note_in_order off, and kitchen_lines reads that option only
    // for refusals anyway.
    return kitchen_lines(order_id, printer_id, false, connection, {}, error);
}

QList<KitchenLineRow> build_refusal_lines_sql(int order_id, int printer_id, const QString& connection,
                                              const OrderQueryOptions& options, QString* error)
{
    return kitchen_lines(order_id, printer_id, true, connection, options, error);
}
