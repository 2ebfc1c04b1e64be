/*
 * Reads the kitchen screens' order list and line list from the current change's orders. Both are
 * narrowed by the same WHERE fragment from line_conditions, whose placeholder values are appended
 * to the caller's list in statement order. read_lines also folds refusal lines (negative quantity)
 * into the line they refuse and appends combo components to the combo's name. It then derives
 * elapsed and remaining minutes from the program's clock. cell_colours and kitchen_quantity_text
 * format those rows for display.
 */
#include "KitchenLists.h"

#include "AppContext.h"
#include "Clock.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QHash>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>

namespace {

QString or_none(const QString& name)
{
    // Blank or whitespace-only names show as "Нет"; other names are kept untrimmed.
    return name.trimmed().isEmpty() ? QStringLiteral("Нет") : name;
}

} // namespace

KitchenLists::KitchenLists(AppContext& ctx, QSqlDatabase db) : ctx_(ctx), db_(std::move(db)) {}

QString KitchenLists::caption(const QString& idout, const QString& employee, const QString& object)
{
    return QStringLiteral("СЧЕТ № ") + idout + QStringLiteral("; Сотр: ") + or_none(employee) + QStringLiteral("; Стол: ") +
           or_none(object);
}

// The kitchen lines the filter asks for: ordered top-level lines of a
// division in the chosen status.
QString KitchenLists::line_conditions(const KitchenFilter& filter, QVariantList& values) const
{
    // printerid <> 0 drops lines of no division, quantity > 0 drops refusals, and parentid = 0
    // drops combo components. The fragment always ends with a space, so callers can append
    // directly.
    QString where = QStringLiteral("t.printerid <> 0 AND t.quantity > 0 AND t.parentid = 0 ");
    // Status 0 also matches NULL coocked, because new lines may have none stored.
    if (filter.wanted_status() == 0) {
        where += QStringLiteral("AND (t.coocked IS NULL OR t.coocked = 0) ");
    } else {
        where += QStringLiteral("AND t.coocked = ? ");
        values << filter.wanted_status();
    }
    // Divisions apply only on the kitchen screen and only when some are chosen. Each id gets its
    // own placeholder, e.g. {2, 5} gives "t.printerid IN (?,?)" with 2 and 5 appended to values.
    if (filter.kitchen_screen && !filter.divisions.isEmpty()) {
        QStringList marks;
        for (int division : filter.divisions) {
            marks << QStringLiteral("?");
            values << division;
        }
        where += QStringLiteral("AND t.printerid IN (") + marks.join(QLatin1Char(',')) + QStringLiteral(") ");
    }
    return where;
}

bool KitchenLists::read_orders(const KitchenFilter& filter, QList<KitchenOrderRow>& out, QString* error)
{
    // The change id and closed flag fill the first two placeholders, before any that
    // line_conditions appends, matching their order in the statement.
    QVariantList values{ctx_.base().get_change_id(db_), filter.closed_orders ? 1 : 0};
    QString statement = QStringLiteral("SELECT d.id, d.idout, e.name, o.name FROM d_order d "
                                       "LEFT JOIN s_employee e ON e.id = d.employeeid "
                                       "LEFT JOIN s_objects o ON o.id = d.objectid "
                                       "WHERE d.changeid = ? AND d.closed = ? AND EXISTS (SELECT 1 FROM t_order t "
                                       "WHERE t.orderid = d.id AND ");
    // The EXISTS keeps only orders that have at least one line the filter would show; the newest
    // order comes first.
    statement += line_conditions(filter, values) + QStringLiteral(") ORDER BY d.id DESC");
    // Only status 3 is cut: to 150 orders here and to 50 lines in read_lines.
    if (filter.order_limit() > 0)
        statement += QStringLiteral(" LIMIT ") + QString::number(filter.order_limit());
    QSqlQuery q(db_);
    if (!sql::exec(q, statement, values, error))
        return false;
    out.clear();
    while (q.next()) {
        KitchenOrderRow row;
        row.order_id = q.value(0).toInt();
        row.idout = q.value(1).toString();
        row.employee = or_none(q.value(2).toString());
        row.object = or_none(q.value(3).toString());
        row.caption = caption(row.idout, row.employee, row.object);
        out.append(row);
    }
    return true;
}

bool KitchenLists::read_lines(const KitchenFilter& filter, int order_id, QList<KitchenDishRow>& out, QString* error)
{
    // Refusals of the order by the line they refuse (the link's sign does not count).
    QHash<int, double> refusals;
    QSqlQuery r(db_);
    if (!sql::exec(r, QStringLiteral("SELECT coocked, quantity FROM t_order WHERE orderid = ? AND quantity < 0"),
                   {order_id}, error))
        return false;
    // A refusal's coocked holds the refused line's id, possibly negative, so abs links them.
    // Several refusals of one line add up, e.g. -1 and -2 give -3.
    while (r.next())
        refusals[std::abs(r.value(0).toInt())] += r.value(1).toDouble();

    // Component names of combo lines, in the order they were added.
    QHash<int, QStringList> components;
    QSqlQuery c(db_);
    if (!sql::exec(c,
                   QStringLiteral("SELECT t.parentid, i.name FROM t_order t LEFT JOIN s_items i ON i.id = t.itemid "
                                  "WHERE t.orderid = ? AND t.parentid <> 0 AND t.quantity > 0 ORDER BY t.id"),
                   {order_id}, error))
        return false;
    // ORDER BY t.id keeps each combo's components in the order they were added.
    while (c.next())
        components[c.value(0).toInt()].append(c.value(1).toString());

    QVariantList values{order_id};
    QString statement = QStringLiteral("SELECT t.id, COALESCE(t.coocked, 0), i.name, i.complex, t.quantity, "
                                       "COALESCE(i.cook_time, 0), t.dt, t.note, t.printerid "
                                       "FROM t_order t LEFT JOIN s_items i ON i.id = t.itemid WHERE t.orderid = ? AND ");
    statement += line_conditions(filter, values) + QStringLiteral("ORDER BY t.id DESC");
    if (filter.line_limit() > 0)
        statement += QStringLiteral(" LIMIT ") + QString::number(filter.line_limit());
    QSqlQuery q(db_);
    if (!sql::exec(q, statement, values, error))
        return false;
    const QDateTime now = ctx_.clock().now();
    out.clear();
    while (q.next()) {
        KitchenDishRow row;
        row.line_id = q.value(0).toInt();
        row.status = q.value(1).toInt();
        row.name = q.value(2).toString();
        // Components are appended only for items with complex = 1 that have some, giving a name
        // like "Name: (A, B)".
        if (q.value(3).toInt() == 1 && components.contains(row.line_id))
            row.name += QStringLiteral(": (") + components.value(row.line_id).join(QStringLiteral(", ")) + QLatin1Char(')');
        const double quantity = q.value(4).toDouble();
        row.has_refusals = refusals.contains(row.line_id);
        row.refused = refusals.value(row.line_id);
        // Example: 3 ordered with a refusal of -1 gives ordered 3, refused -1 and quantity 2.
        // Without refusals, ordered stays 0 and quantity is 3.
        row.ordered = row.has_refusals ? quantity : 0;
        row.quantity = quantity + row.refused;
        row.norm_minutes = q.value(5).toInt();
        row.started = q.value(6).toDateTime();
        // Integer division truncates, so 119 seconds count as 1 minute; a line with no valid time
        // counts 0.
        row.elapsed_minutes = row.started.isValid() ? row.started.secsTo(now) / 60 : 0;
        // This turns negative once the norm is passed, e.g. a norm of 10 with 12 elapsed gives -2.
        row.remaining_minutes = row.norm_minutes - row.elapsed_minutes;
        row.note = q.value(7).toString();
        row.division = q.value(8).toInt();
        out.append(row);
    }
    return true;
}

CellColours cell_colours(const KitchenDishRow& line, KitchenColumn column, const KitchenFilter& filter,
                         bool status_buttons, const QColor& info_background)
{
    // Each later rule overwrites the earlier ones, so the last matching rule decides.
    CellColours c{QColor(Qt::white), QColor(Qt::black)};
    if (line.remaining_minutes <= 5)
        c = {info_background, QColor(Qt::gray)};
    if (line.remaining_minutes < 0)
        c = {QColor(Qt::red), QColor(Qt::white)};
    // Example: remaining 3 gives the info background, and remaining -1 passes both tests and ends
    // red. A norm of 0 then overrides either with grey.
    if (line.norm_minutes <= 0)
        c = {QColor(228, 228, 228), QColor(Qt::black)};
    if (status_buttons && (filter.status == 2 || filter.status == 3))
        c = {QColor(228, 228, 228), QColor(Qt::black)};
    // The Refused column of a line with refusals is black whatever the rules above chose.
    if (column == KitchenColumn::Refused && line.has_refusals)
        c = {QColor(Qt::black), QColor(Qt::white)};
    return c;
}

QString kitchen_quantity_text(double value)
{
    // A value within 0.0005 of a whole number prints without decimals, e.g. 2.0002 as "2"; any
    // other prints with three, e.g. 0.25 as "0.250".
    if (std::abs(value - std::round(value)) < 0.0005)
        return QString::number(qint64(std::llround(value)));
    return QString::number(value, 'f', 3);
}
