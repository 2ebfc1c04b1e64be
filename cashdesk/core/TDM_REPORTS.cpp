/*
 * Builds the cash desk's shift reports as ReportContent, a set of variables plus named datasets of
 * string rows, and hands them to ReportOutput to preview or print. do_report maps a report name to
 * its builder. Each *_content method reads one shift (the given id, else the current one), formats
 * amounts through money() and quantity(), and on a failed read returns nothing with an error,
 * which output() logs and returns. The cash and deposit reports first fetch the back office's
 * answer through the injected post function, validate it line by line, and replace temp_cash or
 * temp_dep in one transaction before reading them. X and Z reports go straight to the fiscal
 * register when one is connected.
 */
#include "TDM_REPORTS.h"

#include "SalonPay.h"

#include "AppContext.h"
#include "CashDeskHooks.h"
#include "DeviceLinks.h"
#include "ShiftBook.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "ErrorLog.h"
#include "money.h"
#include "sql_util.h"
#include "texts.h"

#include <QHash>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>

namespace {

using Row = ReportContent::Row;

QString dotted_moment(const QVariant& value)
{
    // The value goes through sql::to_datetime first, so the text has the same day.month.year form
    // whatever type the engine returned.
    return sql::to_datetime(value).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// The sub-lines' names of every top-level line of the shift, joined in the
// order they were added: "Стейк (соус, гарнир)". Done here rather than by
// GROUP_CONCAT so that both engines give the same text.
std::optional<QHash<int, QString>> sub_line_names(const QSqlDatabase& db, int change_id, QString* error)
{
    // Parent line id to its sub-line names; the query's ORDER BY keeps each list in id order.
    QHash<int, QStringList> names;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!sql::exec(q,
                   QStringLiteral("SELECT t.parentid, i.name FROM t_order t JOIN d_order d ON d.id = t.orderid "
                                  "LEFT JOIN s_items i ON i.id = t.itemid WHERE d.changeid = ? AND t.parentid > 0 "
                                  "ORDER BY t.parentid, t.id"),
                   {change_id}, error))
        return std::nullopt;
    while (q.next())
        names[q.value(0).toInt()].append(q.value(1).toString());
    QHash<int, QString> joined;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        joined.insert(it.key(), it.value().join(QStringLiteral(", ")));
    return joined;
}

QString with_sub_names(const QString& name, const QString& subs)
{
    // A line with no sub-lines keeps its plain name, without brackets.
    return subs.isEmpty() ? name : name + QStringLiteral(" (") + subs + QLatin1Char(')');
}

// A report's amounts are summed per group in first-appearance order.
struct Sums
{
    double quantity = 0, salesum = 0, sum = 0, discountsum = 0, servicesum = 0;
    // Reads five consecutive columns starting at `first`, in the order quantity, salesum, sum,
    // discountsum, servicesum; both act queries put them at columns 6 to 10.
    void add(const QSqlQuery& q, int first)
    {
        quantity += q.value(first).toDouble();
        salesum += q.value(first + 1).toDouble();
        sum += q.value(first + 2).toDouble();
        discountsum += q.value(first + 3).toDouble();
        servicesum += q.value(first + 4).toDouble();
    }
};

// The unit a line was sold in: its own, else the item's.
const char* const kUnitJoin = "LEFT JOIN s_units_of_measurement u ON u.id = "
                              "(CASE WHEN t.measure_id > 0 THEN t.measure_id ELSE i.measurement END) ";

const char* const kCashAnswerFailureLog = "Нет данных по остаткам по кассе! ";

} // namespace

// A return order has a parent order and at least one line with printed -1 and a negative quantity.
// The fragment names d_order as alias d, so every query that embeds it must use that alias.
QString return_order_condition()
{
    return QStringLiteral("(d.parentid > 0 AND EXISTS (SELECT 1 FROM t_order rl WHERE rl.orderid = d.id "
                          "AND rl.printed = -1 AND rl.quantity < 0))");
}

TDM_REPORTS::TDM_REPORTS(AppContext& ctx, ReportOutput& output, BackofficePost backoffice_post)
    : ctx_(ctx), output_(output), backoffice_post_(std::move(backoffice_post))
{
}

QSqlDatabase TDM_REPORTS::db() const { return ctx_.base().dbConnect(); }

NumberFormatRules TDM_REPORTS::rules() const
{
    NumberFormatRules r;
    // Read on every call, so a change of the workplace's format setting or of the engine shows in
    // the next formatted figure.
    r.format_sale = ctx_.workplace().format_sale == 1;
    r.mysql = ctx_.base().engine() == QLatin1String("mysql");
    return r;
}

// Amounts to the cent and quantities to three decimals, rounded half to even
// and written by the program's one number rule.
QString TDM_REPORTS::money(double value) const { return format_number(true, 2, round_half_even(value, 2), rules()); }

QString TDM_REPORTS::quantity(double value) const
{
    return format_number(true, 3, round_half_even(value, 3), rules());
}

int TDM_REPORTS::current_change(int change_id) const
{
    // Zero or negative means the shift the base reports as current.
    return change_id > 0 ? change_id : ctx_.base().get_change_id();
}

void TDM_REPORTS::log_error(const QString& text)
{
    // Each report error goes both to the error log and to the diagnostic output.
    ctx_.error_log().append(QStringLiteral("EReportError"), QStringLiteral("U_DM_REPORTS"), text);
    ctx_.diag(text);
}

ReportContent TDM_REPORTS::new_content(const QString& stem, bool has_58, const QString& title) const
{
    ReportContent c;
    c.stem = stem;
    c.has_58 = has_58;
    c.title = title;
    // Every report builder starts from these four header variables and adds its own.
    c.variables.insert(QStringLiteral("period"), ShiftBook(ctx_).period_text());
    c.variables.insert(QStringLiteral("point"), ctx_.workplace().point_name);
    c.variables.insert(QStringLiteral("workplace"), ctx_.workplace().workplace_name);
    c.variables.insert(QStringLiteral("printed_at"), texts::date_time_text(ctx_.clock().now()));
    return c;
}

QString TDM_REPORTS::output(const std::optional<ReportContent>& content, const QString& error, bool print)
{
    // Without content nothing is previewed or printed; the error is logged and returned as the
    // result.
    if (!content) {
        log_error(error);
        return error;
    }
    return print ? output_.print_report(*content) : output_.preview_report(*content);
}

// --- the dispatcher ---------------------------------------------------------------

bool TDM_REPORTS::do_report(const QString& name, QString& result)
{
    // Cleared first so an unknown name leaves result empty while returning false.
    result.clear();
    // The total report is previewed here, never printed; the grouped act, the returns and the
    // deposits reports are not reachable through this dispatcher.
    if (name == QLatin1String("total"))
        result = do_total_report(false);
    else if (name == QLatin1String("big_akt"))
        result = big_act();
    else if (name == QLatin1String("salon"))
        result = do_salon_report();
    else if (name == QLatin1String("cash"))
        result = do_cash_report();
    else if (name == QLatin1String("refuse_report"))
        result = do_refuses_report();
    else if (name == QLatin1String("x_rep"))
        x_Report(result);
    else if (name == QLatin1String("z_rep"))
        z_Report(result);
    else
        return false;
    return true;
}

// --- total report ----------------------------------------------------------------

std::optional<ReportContent> TDM_REPORTS::total_report_content(int change_id, QString* error)
{
    const QSqlDatabase conn = db();
    const int shift = current_change(change_id);
    ReportContent c = new_content(QStringLiteral("total_report"), true, QStringLiteral("Итоговый отчет"));

    // The guests: a failure here leaves the figure out, the report still prints.
    const QVariant guests = sql::scalar(conn, QStringLiteral("SELECT SUM(COALESCE(guestcount, 0)) FROM d_order WHERE changeid = ?"),
                                        {shift});
    if (guests.isValid())
        c.variables.insert(QStringLiteral("guests"), QString::number(guests.toLongLong()));

    QSqlQuery q(conn);
    q.setForwardOnly(true);
    // Counts every order of the shift, open and closed, returns included.
    if (!sql::exec(q, QStringLiteral("SELECT COUNT(*) FROM d_order WHERE changeid = ?"), {shift}, error) || !q.next())
        return std::nullopt;
    c.variables.insert(QStringLiteral("total_bill"), q.value(0).toString());
    // Positions are positive top-level lines only; cancellations and sub-lines are not counted.
    if (!sql::exec(q,
                   QStringLiteral("SELECT COUNT(*) FROM t_order t JOIN d_order d ON d.id = t.orderid "
                                  "WHERE d.changeid = ? AND t.parentid = 0 AND t.quantity > 0"),
                   {shift}, error)
        || !q.next())
        return std::nullopt;
    c.variables.insert(QStringLiteral("total_order"), q.value(0).toString());
    // Refusals are negative lines not marked printed -1 and outside return orders, so returned
    // quantities stay out of this figure.
    if (!sql::exec(q,
                   QStringLiteral("SELECT SUM(t.quantity), SUM(t.salesum) FROM t_order t JOIN d_order d ON d.id = t.orderid "
                                  "WHERE d.changeid = ? AND t.quantity < 0 AND t.printed > -1 AND NOT ")
                       + return_order_condition(),
                   {shift}, error)
        || !q.next())
        return std::nullopt;
    // Refused weights and amounts keep their fractions: a whole-number
    // rounding would lose the cents the other figures of the report show.
    c.variables.insert(QStringLiteral("total_refuse"), quantity(q.value(0).toDouble()));
    c.variables.insert(QStringLiteral("sum_refuse"), money(q.value(1).toDouble()));

    // Payments: the parts of mixed payments and the orders paid by one type,
    // per type, returns apart.
    struct PaySum
    {
        int type = 0;
        bool from_return = false;
        double sum = 0;
    };
    QList<PaySum> parts;
    const QString is_return = return_order_condition();
    // Orders with paymentid 0 are summed from their per-type parts, sum plus sum_client, while
    // single-type orders below count their total under paymentid; both are split by whether the
    // order is a return.
    if (!sql::exec(q,
                   QStringLiteral("SELECT p.pricetypeid, CASE WHEN ") + is_return
                       + QStringLiteral(" THEN 1 ELSE 0 END AS is_ret, SUM(p.sum + p.sum_client) FROM t_order_price_type p "
                                        "JOIN d_order d ON d.id = p.orderid WHERE d.changeid = ? AND d.paymentid = 0 "
                                        "GROUP BY p.pricetypeid, is_ret"),
                   {shift}, error))
        return std::nullopt;
    while (q.next())
        parts.append({q.value(0).toInt(), q.value(1).toInt() == 1, round_half_even(q.value(2).toDouble(), 2)});
    if (!sql::exec(q,
                   QStringLiteral("SELECT d.paymentid, CASE WHEN ") + is_return
                       + QStringLiteral(" THEN 1 ELSE 0 END AS is_ret, SUM(d.totalsum) FROM d_order d "
                                        "WHERE d.changeid = ? AND d.paymentid > 0 GROUP BY d.paymentid, is_ret"),
                   {shift}, error))
        return std::nullopt;
    while (q.next())
        parts.append({q.value(0).toInt(), q.value(1).toInt() == 1, round_half_even(q.value(2).toDouble(), 2)});

    // A type missing from s_types_of_payment gets an empty name.
    QHash<int, QString> type_names;
    if (!sql::exec(q, QStringLiteral("SELECT id, name FROM s_types_of_payment"), {}, error))
        return std::nullopt;
    while (q.next())
        type_names.insert(q.value(0).toInt(), q.value(1).toString());
    // One row per type and return mark; a negative amount of a return order is a refund.
    QMap<std::pair<int, bool>, double> by_type;
    for (const PaySum& part : parts)
        by_type[{part.type, part.sum < 0 && part.from_return}] += part.sum;
    QList<Row>& payment = c.datasets[QStringLiteral("payment")];
    // QMap orders the rows by type id, each type's ordinary row before its refund row.
    for (auto it = by_type.cbegin(); it != by_type.cend(); ++it) {
        QString name = type_names.value(it.key().first);
        if (it.key().second)
            name += QStringLiteral(" (Возврат)");
        payment.append({{QStringLiteral("typepayname"), name}, {QStringLiteral("summa"), money(it.value())}});
    }

    // The sections count every order of the shift. Asked for during the
    // shift, some are still open: their part of each figure is named beside
    // it (`unpaidsum`, and `unpaid` as the printed note), so the sections are
    // never read as money taken. At the close every order is paid and the
    // report reads as it always did.
    if (!sql::exec(q,
                   QStringLiteral("SELECT COUNT(*), SUM(totalsum) FROM d_order WHERE changeid = ? AND closed = 0"), {shift},
                   error)
        || !q.next())
        return std::nullopt;
    // Empty when every order is closed; otherwise the number and total of the open orders.
    c.variables.insert(QStringLiteral("unpaid_note"),
                       q.value(0).toInt() == 0 ? QString()
                                               : QStringLiteral("Включены неоплаченные счета: ") + q.value(0).toString()
                               + QStringLiteral(" на сумму ") + money(q.value(1).toDouble()));
    // The open count is at count_column and the open amount right after it. unpaidsum is always
    // set, even when nothing is open, while the printed note appears only when some rows are open.
    const auto add_unpaid = [this](Row& row, const QSqlQuery& query, int count_column) {
        const double unpaid = query.value(count_column + 1).toDouble();
        row.insert(QStringLiteral("unpaidsum"), money(unpaid));
        row.insert(QStringLiteral("unpaid"), query.value(count_column).toInt() > 0
                                                 ? QStringLiteral("\nне оплачено: ") + money(unpaid)
                                                 : QString());
    };
    // %1 is the amount column summed over open orders; the trailing space keeps it apart from the
    // FROM that follows.
    const QString unpaid_columns = QStringLiteral(", SUM(CASE WHEN d.closed = 0 THEN 1 ELSE 0 END), "
                                                  "SUM(CASE WHEN d.closed = 0 THEN %1 ELSE 0 END) ");

    // Per waiter: orders, total and service sum; orders with an unknown employee group under a
    // NULL name.
    if (!sql::exec(q,
                   QStringLiteral("SELECT d.employeeid, e.name, COUNT(*), SUM(d.totalsum), SUM(d.servicesum)")
                       + unpaid_columns.arg(QStringLiteral("d.totalsum"))
                       + QStringLiteral("FROM d_order d LEFT JOIN s_employee e ON e.id = d.employeeid WHERE d.changeid = ? "
                                        "GROUP BY d.employeeid, e.name ORDER BY e.name"),
                   {shift}, error))
        return std::nullopt;
    QList<Row>& employees = c.datasets[QStringLiteral("employee")];
    while (q.next()) {
        Row row{{QStringLiteral("waitername"), q.value(1).toString()},
                {QStringLiteral("billcount"), q.value(2).toString()},
                {QStringLiteral("summa"), money(q.value(3).toDouble())},
                {QStringLiteral("handsum"), money(q.value(4).toDouble())}};
        add_unpaid(row, q, 5);
        employees.append(row);
    }

    // Per division (t.printerid), top-level lines only; lines with no division group under a NULL
    // name and are shown with a placeholder.
    if (!sql::exec(q,
                   QStringLiteral("SELECT s.name, SUM(t.quantity), SUM(t.salesum), SUM(t.servicesum)")
                       + unpaid_columns.arg(QStringLiteral("t.salesum"))
                       + QStringLiteral("FROM t_order t JOIN d_order d ON d.id = t.orderid "
                                        "LEFT JOIN s_subdivision s ON s.id = t.printerid "
                                        "WHERE d.changeid = ? AND t.parentid = 0 GROUP BY s.name ORDER BY s.name"),
                   {shift}, error))
        return std::nullopt;
    QList<Row>& divisions = c.datasets[QStringLiteral("divisions")];
    while (q.next()) {
        Row row{{QStringLiteral("category"), q.value(0).isNull() ? QStringLiteral("Отсутствует") : q.value(0).toString()},
                {QStringLiteral("quantity"), quantity(q.value(1).toDouble())},
                {QStringLiteral("avgsum"), money(q.value(2).toDouble())},
                {QStringLiteral("servicesum"), money(q.value(3).toDouble())}};
        add_unpaid(row, q, 4);
        divisions.append(row);
    }

    // Client quantities come from a separate query over every line, sub-lines and negatives
    // included, because joining lines into the order-level grouping below would multiply its order
    // counts and totals.
    QHash<int, double> positions;
    if (!sql::exec(q,
                   QStringLiteral("SELECT d.clientid, SUM(t.quantity) FROM t_order t JOIN d_order d ON d.id = t.orderid "
                                  "WHERE d.changeid = ? GROUP BY d.clientid"),
                   {shift}, error))
        return std::nullopt;
    while (q.next())
        positions.insert(q.value(0).toInt(), q.value(1).toDouble());
    // summa2 is the total before discount, totalsum plus discountsum.
    if (!sql::exec(q,
                   QStringLiteral("SELECT d.clientid, c.name, COUNT(*), SUM(d.totalsum), SUM(d.totalsum + d.discountsum)")
                       + unpaid_columns.arg(QStringLiteral("d.totalsum"))
                       + QStringLiteral("FROM d_order d LEFT JOIN s_clients c ON c.id = d.clientid WHERE d.changeid = ? "
                                        "GROUP BY d.clientid, c.name ORDER BY c.name"),
                   {shift}, error))
        return std::nullopt;
    QList<Row>& clients = c.datasets[QStringLiteral("clients")];
    while (q.next()) {
        // Client id 0 is shown as the no-client row whatever name the join finds.
        Row row{{QStringLiteral("clientname"), q.value(0).toInt() == 0 ? QStringLiteral("Без клиента") : q.value(1).toString()},
                {QStringLiteral("billcount"), q.value(2).toString()},
                {QStringLiteral("poscount"), quantity(positions.value(q.value(0).toInt()))},
                {QStringLiteral("summa"), money(q.value(3).toDouble())},
                {QStringLiteral("summa2"), money(q.value(4).toDouble())}};
        add_unpaid(row, q, 5);
        clients.append(row);
    }
    return c;
}

QString TDM_REPORTS::do_total_report(bool print, int change_id)
{
    QString error;
    const auto content = total_report_content(change_id, &error);
    // The error text is prefixed with the report's name before it is logged or returned.
    return output(content, QStringLiteral("Ошибка при формировании \"Итогового отчета\": ") + error, print);
}

// --- sales acts --------------------------------------------------------------------

std::optional<ReportContent> TDM_REPORTS::act_content(bool without_grouping, QString* error)
{
    const QSqlDatabase conn = db();
    const int shift = current_change(0);
    ReportContent c = new_content(QStringLiteral("act"), true, QStringLiteral("Акт реализации"));
    // A failure reading sub-line names fails the whole act.
    const std::optional<QHash<int, QString>> subs = sub_line_names(conn, shift, error);
    if (!subs)
        return std::nullopt;

    QSqlQuery q(conn);
    q.setForwardOnly(true);
    // Top-level lines in id order, so the first line of each group fixes its item id, division and
    // unit fields.
    if (!sql::exec(q,
                   QStringLiteral("SELECT t.id, t.itemid, i.name, t.price, u.name, s.name, "
                                  "t.quantity, t.salesum, t.sum, t.discountsum, t.servicesum FROM t_order t "
                                  "JOIN d_order d ON d.id = t.orderid LEFT JOIN s_items i ON i.id = t.itemid ")
                       + QLatin1String(kUnitJoin)
                       + QStringLiteral("LEFT JOIN s_subdivision s ON s.id = t.printerid "
                                        "WHERE d.changeid = ? AND t.parentid = 0 ORDER BY t.id"),
                   {shift}, error))
        return std::nullopt;
    struct Group
    {
        Row fields;
        Sums sums;
    };
    QList<Group> groups;
    QHash<QString, int> index;
    while (q.next()) {
        const QString name = with_sub_names(q.value(2).toString(), subs->value(q.value(0).toInt()));
        const QString unit = q.value(4).toString();
        const QString division = q.value(5).toString();
        // Without grouping every line falls into one group; otherwise lines group by division,
        // with a placeholder when there is none.
        const QString group_field = without_grouping ? QStringLiteral("Без группировки")
                                                     : (division.isEmpty() ? QStringLiteral("Без подразделения") : division);
        // Rows merge when group, shown name with sub-line names, price and unit all match;
        // QChar(1) separates the parts so different splits of the text cannot give the same key.
        // The item id is not in the key, so two items with equal name, price and unit share a row.
        const QString key = group_field + QChar(1) + name + QChar(1) + texts::general_number(q.value(3).toDouble())
                          + QChar(1) + unit;
        auto found = index.constFind(key);
        if (found == index.cend()) {
            found = index.insert(key, int(groups.size()));
            groups.append({{{QStringLiteral("group_field"), group_field},
                            {QStringLiteral("Sortname"), name.toUpper()},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("itemid"), q.value(1).toString()},
                            {QStringLiteral("subname"), division.isEmpty() ? QStringLiteral("Не указано") : division},
                            {QStringLiteral("smname"), unit.isEmpty() ? QStringLiteral(" ") : unit}},
                           {}});
        }
        // Columns 6 to 10 hold quantity, salesum, sum, discountsum and servicesum.
        groups[*found].sums.add(q, 6);
    }
    // Stable sort by group and then by upper-cased name, so equal names keep the order they first
    // appeared in.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        const QString& ga = a.fields[QStringLiteral("group_field")];
        const QString& gb = b.fields[QStringLiteral("group_field")];
        if (ga != gb)
            return ga < gb;
        return a.fields[QStringLiteral("Sortname")] < b.fields[QStringLiteral("Sortname")];
    });
    QList<Row>& rows = c.datasets[QStringLiteral("act")];
    double total = 0;
    for (Group& g : groups) {
        g.fields.insert(QStringLiteral("quantity"), quantity(g.sums.quantity));
        // The shown price is the average sale price, e.g. 3 sold for 450 in all shows 150; a zero
        // net quantity shows 0.
        g.fields.insert(QStringLiteral("price"), money(g.sums.quantity != 0 ? g.sums.salesum / g.sums.quantity : 0));
        g.fields.insert(QStringLiteral("avgsum"), money(g.sums.salesum));
        total += g.sums.salesum;
        rows.append(g.fields);
    }
    // Names group_field as the field that splits the act dataset into groups.
    c.group_fields.insert(QStringLiteral("act"), QStringLiteral("group_field"));
    c.variables.insert(QStringLiteral("total_sum"), money(total));
    return c;
}

QString TDM_REPORTS::do_act(bool without_grouping)
{
    QString error;
    const auto content = act_content(without_grouping, &error);
    return output(content, QStringLiteral("Ошибка при формировании \"Акта реализации\": ") + error, false);
}

std::optional<ReportContent> TDM_REPORTS::big_act_content(QString* error)
{
    const QSqlDatabase conn = db();
    const int shift = current_change(0);
    ReportContent c = new_content(QStringLiteral("big_act"), false, QStringLiteral("Расширенный акт реализации"));
    const std::optional<QHash<int, QString>> subs = sub_line_names(conn, shift, error);
    if (!subs)
        return std::nullopt;
    QSqlQuery q(conn);
    q.setForwardOnly(true);
    // Unlike the act, every line is read, sub-lines included, and lines are never grouped by
    // division.
    if (!sql::exec(q,
                   QStringLiteral("SELECT t.id, t.itemid, i.name, t.price, u.name, s.name, "
                                  "t.quantity, t.salesum, t.sum, t.discountsum, t.servicesum FROM t_order t "
                                  "JOIN d_order d ON d.id = t.orderid LEFT JOIN s_items i ON i.id = t.itemid ")
                       + QLatin1String(kUnitJoin)
                       + QStringLiteral("LEFT JOIN s_subdivision s ON s.id = t.printerid WHERE d.changeid = ? ORDER BY t.id"),
                   {shift}, error))
        return std::nullopt;
    struct Group
    {
        Row fields;
        double price = 0;
        Sums sums;
    };
    QList<Group> groups;
    QHash<QString, int> index;
    while (q.next()) {
        const QString name = with_sub_names(q.value(2).toString(), subs->value(q.value(0).toInt()));
        const QString unit = q.value(4).toString();
        const double price = q.value(3).toDouble();
        // Division is not part of the key, so the first line of a group fixes its subname even
        // when later lines come from another division.
        const QString key = name + QChar(1) + texts::general_number(price) + QChar(1) + unit;
        auto found = index.constFind(key);
        if (found == index.cend()) {
            found = index.insert(key, int(groups.size()));
            const QString division = q.value(5).toString();
            groups.append({{{QStringLiteral("group_field"), QStringLiteral("Без группировки")},
                            {QStringLiteral("Sortname"), name.toUpper()},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("itemid"), q.value(1).toString()},
                            {QStringLiteral("subname"), division.isEmpty() ? QStringLiteral("Не указано") : division},
                            {QStringLiteral("smname"), unit.isEmpty() ? QStringLiteral(" ") : unit}},
                           price,
                           {}});
        }
        groups[*found].sums.add(q, 6);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return a.fields[QStringLiteral("Sortname")] < b.fields[QStringLiteral("Sortname")];
    });
    QList<Row>& rows = c.datasets[QStringLiteral("act")];
    // Only the four sums used below are accumulated; the total quantity stays 0.
    Sums total;
    for (Group& g : groups) {
        const Sums& s = g.sums;
        g.fields.insert(QStringLiteral("quantity"), quantity(s.quantity));
        g.fields.insert(QStringLiteral("price"), money(s.quantity != 0 ? s.salesum / s.quantity : 0));
        g.fields.insert(QStringLiteral("avgsum"), money(s.salesum));
        g.fields.insert(QStringLiteral("discountsum"), money(s.discountsum));
        g.fields.insert(QStringLiteral("servicesum"), money(s.servicesum));
        // plan_price is the absolute price of the group's first line, plan_sum the summed t.sum,
        // and profit the sale sum less plan_sum.
        g.fields.insert(QStringLiteral("plan_price"), money(std::fabs(g.price)));
        g.fields.insert(QStringLiteral("plan_sum"), money(s.sum));
        g.fields.insert(QStringLiteral("profit"), money(s.salesum - s.sum));
        total.salesum += s.salesum;
        total.sum += s.sum;
        total.discountsum += s.discountsum;
        total.servicesum += s.servicesum;
        rows.append(g.fields);
    }
    c.variables.insert(QStringLiteral("total_sum"), money(total.salesum));
    c.variables.insert(QStringLiteral("total_plan_sum"), money(total.sum));
    c.variables.insert(QStringLiteral("total_discountsum"), money(total.discountsum));
    c.variables.insert(QStringLiteral("total_servicesum"), money(total.servicesum));
    c.variables.insert(QStringLiteral("total_profit"), money(total.salesum - total.sum));
    return c;
}

QString TDM_REPORTS::big_act()
{
    QString error;
    const auto content = big_act_content(&error);
    return output(content, QStringLiteral("Ошибка при формировании \"Расширенного акта реализации\": ") + error, false);
}

// --- refusals and returns ------------------------------------------------------------

std::optional<ReportContent> TDM_REPORTS::refuses_content(QString* error)
{
    const int shift = current_change(0);
    ReportContent c = new_content(QStringLiteral("refuses_report"), false, QStringLiteral("Отчет по отказам"));
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // One row per receipt, item and unit price.
    if (!sql::exec(q,
                   QStringLiteral("SELECT d.idout, MIN(t.dt), i.name, t.salesum / t.quantity AS unit_price, SUM(t.quantity), "
                                  "SUM(t.salesum) FROM t_order t JOIN d_order d ON d.id = t.orderid "
                                  "LEFT JOIN s_items i ON i.id = t.itemid WHERE d.changeid = ? AND t.quantity < 0 "
                                  "AND t.printed > -1 AND NOT ")
                       + return_order_condition()
                       + QStringLiteral(" GROUP BY d.idout, t.itemid, i.name, unit_price ORDER BY d.idout, i.name"),
                   {shift}, error))
        return std::nullopt;
    QList<Row>& rows = c.datasets[QStringLiteral("refuses")];
    double count = 0, sum = 0;
    while (q.next()) {
        // A line without a time shows an empty moment.
        rows.append({{QStringLiteral("idout"), q.value(0).toString()},
                     {QStringLiteral("dt"), q.value(1).isNull() ? QString() : dotted_moment(q.value(1))},
                     {QStringLiteral("name"), q.value(2).toString()},
                     {QStringLiteral("count"), quantity(q.value(4).toDouble())},
                     {QStringLiteral("price"), money(q.value(3).toDouble())},
                     {QStringLiteral("sum"), money(q.value(5).toDouble())}});
        // Refused quantities are negative, so the count total comes out negative too.
        count += q.value(4).toDouble();
        sum += q.value(5).toDouble();
    }
    c.variables.insert(QStringLiteral("total_count"), quantity(count));
    c.variables.insert(QStringLiteral("total_sum"), money(sum));
    return c;
}

QString TDM_REPORTS::do_refuses_report()
{
    QString error;
    const auto content = refuses_content(&error);
    return output(content, QStringLiteral("Ошибка при формировании отчета по отказам: ") + error, false);
}

std::optional<ReportContent> TDM_REPORTS::return_content(QString* error)
{
    const int shift = current_change(0);
    ReportContent c = new_content(QStringLiteral("return_report"), false, QStringLiteral("Отчет по возвратам"));
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // Top-level lines of return orders only, grouped by item and line sale sum, so lines of one
    // item with different amounts stay separate rows.
    if (!sql::exec(q,
                   QStringLiteral("SELECT i.name, t.salesum, SUM(t.quantity), SUM(t.salesum), SUM(t.discountsum), "
                                  "SUM(t.servicesum), MAX(t.price), SUM(t.sum) FROM t_order t JOIN d_order d ON d.id = t.orderid "
                                  "LEFT JOIN s_items i ON i.id = t.itemid WHERE d.changeid = ? AND t.parentid = 0 AND ")
                       + return_order_condition()
                       + QStringLiteral(" GROUP BY t.itemid, i.name, t.salesum ORDER BY i.name"),
                   {shift}, error))
        return std::nullopt;
    QList<Row>& rows = c.datasets[QStringLiteral("returns")];
    double total = 0;
    while (q.next()) {
        const double qty = q.value(2).toDouble();
        const double amount = q.value(3).toDouble();
        QString name = q.value(0).toString();
        // Rows with a negative amount are marked as returned; others keep their plain name.
        if (amount < 0)
            name += QStringLiteral(" (возврат)");
        rows.append({{QStringLiteral("name"), name},
                     {QStringLiteral("quantity"), quantity(qty)},
                     {QStringLiteral("price"), money(std::fabs(qty != 0 ? amount / qty : 0))},
                     {QStringLiteral("avgsum"), money(amount)},
                     {QStringLiteral("discountsum"), money(q.value(4).toDouble())},
                     {QStringLiteral("servicesum"), money(q.value(5).toDouble())},
                     {QStringLiteral("plan_price"), money(std::fabs(q.value(6).toDouble()))},
                     {QStringLiteral("plan_sum"), money(q.value(7).toDouble())}});
        total += amount;
    }
    c.variables.insert(QStringLiteral("total_sum"), money(total));
    return c;
}

QString TDM_REPORTS::return_report()
{
    QString error;
    const auto content = return_content(&error);
    return output(content, QStringLiteral("Ошибка при формировании отчета по возвратам: ") + error, false);
}

// --- salon -------------------------------------------------------------------------

std::optional<ReportContent> TDM_REPORTS::salon_content(QString* error)
{
    const QSqlDatabase conn = db();
    const int shift = current_change(0);
    ReportContent c = new_content(QStringLiteral("salon_report"), false, QStringLiteral("Отчет по салону"));

    // Employee 0 asks for every master of the shift.
    const std::optional<QList<SalonMasterPay>> masters = salon_pay(conn, shift, 0, error);
    if (!masters)
        return std::nullopt;

    QList<Row>& rows = c.datasets[QStringLiteral("salon")];
    double kept = 0;
    for (const SalonMasterPay& m : *masters) {
        // Pay is rounded to the cent before it is shown and subtracted, so the row and the total
        // agree.
        const double salary = round_half_even(m.pay(), 2);
        // What the salon keeps: each master's goods and services, each rounded to the cent, less
        // that master's rounded pay; e.g. services 1000, goods 500, pay 320 + 50 keep 1130.
        kept += round_half_even(m.goods, 2) + round_half_even(m.services, 2) - salary;
        rows.append({{QStringLiteral("name"), m.name},
                     {QStringLiteral("sumserviceorder"), money(m.services)},
                     {QStringLiteral("sumitemorder"), money(m.goods)},
                     {QStringLiteral("consumption"), money(m.consumption)},
                     {QStringLiteral("sumsalary"), money(salary)},
                     {QStringLiteral("e_itemservicepercent"), texts::general_number(m.service_percent)},
                     {QStringLiteral("e_itempercent"), texts::general_number(m.item_percent)},
                     {QStringLiteral("e_servicepercent"), texts::general_number(m.e_servicepercent)}});
    }
    c.variables.insert(QStringLiteral("total_cash"), money(kept));
    return c;
}

QString TDM_REPORTS::do_salon_report()
{
    QString error;
    const auto content = salon_content(&error);
    return output(content, QStringLiteral("Ошибка при формировании отчета по салону: ") + error, false);
}

// --- cash and deposits -------------------------------------------------------------------

bool TDM_REPORTS::is_failure_answer(const QString& answer)
{
    // Only the first line decides, taken without carriage returns and outer spaces: empty, one of
    // the listed markers, or any text containing timed counts as failure. A first line of data
    // passes.
    const QString first = answer.section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r')).trimmed();
    return first.isEmpty() || first == QLatin1String("empty") || first == QLatin1String("Read timed out")
        || first == QLatin1String("no_internet") || first == QLatin1String("timeout")
        || first.contains(QLatin1String("timed"));
}

namespace {

QStringList answer_lines(const QString& answer)
{
    // Splits on newlines, removes carriage returns and skips blank lines; the remaining lines keep
    // their own spaces.
    QStringList lines;
    for (QString line : answer.split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('\r'));
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

bool number_field(const QString& text, double* value)
{
    // The parsed value is written even when parsing fails; only the return value tells success.
    bool ok = false;
    *value = texts::parse_decimal(text, &ok);
    return ok;
}

} // namespace

bool TDM_REPORTS::store_cash_answer(const QString& answer, QString* error)
{
    if (is_failure_answer(answer)) {
        if (error)
            *error = answer;
        return false;
    }
    // Every line is checked before the table changes: a garbled answer keeps nothing.
    QList<QVariantList> rows;
    // Each line needs eight fields separated by semicolons: cash id and operation type as
    // integers, four amounts as decimals, and the two names as text, e.g.
    // 3;Main;1;Deposit;100;50;20;130.
    for (const QString& line : answer_lines(answer)) {
        const QStringList f = line.split(QLatin1Char(';'));
        double sums[4] = {};
        bool ok = f.size() == 8;
        bool id_ok = false, type_ok = false;
        int cashid = 0, inout = 0;
        if (ok) {
            cashid = f[0].trimmed().toInt(&id_ok);
            inout = f[2].trimmed().toInt(&type_ok);
            // Stops at the first amount that does not parse.
            for (int i = 0; i < 4 && ok; ++i)
                ok = number_field(f[4 + i], &sums[i]);
        }
        if (!ok || !id_ok || !type_ok) {
            if (error)
                *error = QStringLiteral("неверная строка ответа: ") + line;
            return false;
        }
        // Kept in the insert's column order: cash id, cash name, type, type name, then start, in,
        // out and end.
        rows.append({cashid, f[1], inout, f[3], sums[0], sums[1], sums[2], sums[3]});
    }
    TDM_BASE& base = ctx_.base();
    if (!base.start_transaction()) {
        if (error)
            *error = QStringLiteral("не удалось начать запись");
        return false;
    }
    QString e;
    // The table is emptied and refilled in one transaction, so any failure rolls back to the
    // previous contents.
    bool ok = sql::exec(db(), QStringLiteral("DELETE FROM temp_cash"), {}, &e);
    for (const QVariantList& r : rows) {
        // The first failed statement stops the loop, and its error text stays in e.
        if (!ok)
            break;
        ok = sql::exec(db(),
                       QStringLiteral("INSERT INTO temp_cash (cashid, cashname, inout_type, inout_name, sum_start, sum_in, "
                                      "sum_out, sum_end) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       r, &e);
    }
    // A failed commit also rolls back; error then receives e, which may be empty when only the
    // commit failed.
    if (!ok || !base.commit_transaction()) {
        base.rollback_transaction();
        if (error)
            *error = e;
        return false;
    }
    // The data moment is stored only after a committed write; cash_date_label and the cash report
    // read it back.
    base.set_option(QStringLiteral("cash_date"), texts::date_time_text(ctx_.clock().now()));
    return true;
}

bool TDM_REPORTS::store_dep_answer(const QString& answer, QString* error)
{
    if (is_failure_answer(answer)) {
        if (error)
            *error = answer;
        return false;
    }
    QList<QVariantList> rows;
    for (const QString& line : answer_lines(answer)) {
        const QStringList f = line.split(QLatin1Char(';'));
        double depos = 0;
        bool id_ok = false, from_ok = false;
        // Six fields: client id and origin flag as integers, the deposit as a decimal in field 3,
        // and the other three kept as text.
        const bool ok = f.size() == 6 && number_field(f[3], &depos);
        const int clid = ok ? f[0].trimmed().toInt(&id_ok) : 0;
        const int fromfront = ok ? f[4].trimmed().toInt(&from_ok) : 0;
        if (!ok || !id_ok || !from_ok) {
            if (error)
                *error = QStringLiteral("неверная строка ответа: ") + line;
            return false;
        }
        rows.append({clid, f[1], f[2], depos, fromfront, f[5]});
    }
    TDM_BASE& base = ctx_.base();
    if (!base.start_transaction())
        return false;
    QString e;
    bool ok = sql::exec(db(), QStringLiteral("DELETE FROM temp_dep"), {}, &e);
    for (const QVariantList& r : rows) {
        if (!ok)
            break;
        ok = sql::exec(db(),
                       QStringLiteral("INSERT INTO temp_dep (clid, fio, employ, depos, fromfront, dtime) VALUES (?, ?, ?, ?, ?, ?)"),
                       r, &e);
    }
    if (!ok || !base.commit_transaction()) {
        base.rollback_transaction();
        if (error)
            *error = e;
        return false;
    }
    // No moment is stored for deposits; refresh_dep_data reports the time of the refresh instead.
    return true;
}

QString TDM_REPORTS::cash_date_label()
{
    // An empty option is shown as no data.
    const QString stored = ctx_.base().get_option(QStringLiteral("cash_date"));
    return QStringLiteral("Дата актуальных данных по кассе: ")
         + (stored.isEmpty() ? QStringLiteral("\"НЕТ ДАННЫХ!\"") : stored);
}

bool TDM_REPORTS::refresh_cash_data(QString& status)
{
    // Without a post function the back office is never asked: the status says no data and
    // temp_cash is left as it is.
    if (!backoffice_post_) {
        status = QStringLiteral("Дата актуальных данных по кассе: ДАННЫХ НЕТ");
        return false;
    }
    const int cash_id = sql::scalar(db(), QStringLiteral("SELECT cashid FROM t_workplace WHERE workplaceid = ?"),
                                    {ctx_.run().wpid.get()})
                            .toInt();
    // The shift is sent by its link id from get_change_idlink, not by the local shift id.
    const QString answer = backoffice_post_(QStringLiteral("/front/php_local/get_cash_report_data.php"),
                                            {{QStringLiteral("change_id"), QString::number(ctx_.base().get_change_idlink())},
                                             {QStringLiteral("cash_id"), QString::number(cash_id)}});
    QString error;
    // A failure answer empties temp_cash so the report cannot show old figures; it goes only to
    // the diagnostic output, with no message on screen.
    if (is_failure_answer(answer)) {
        ctx_.diag(QLatin1String(kCashAnswerFailureLog) + answer);
        sql::exec(db(), QStringLiteral("DELETE FROM temp_cash"));
        status = QStringLiteral("Дата актуальных данных по кассе: ДАННЫХ НЕТ");
        return false;
    }
    // An answer that cannot be parsed or written leaves the old temp_cash rows after the rollback,
    // is logged as an error and shown for 2500 ms.
    if (!store_cash_answer(answer, &error)) {
        log_error(QStringLiteral("Ошибка выполнения запроса остатков по кассе! ") + answer + QLatin1Char(' ') + error);
        ctx_.port().show_message(QStringLiteral("Не удалось получить остатки по кассе..."), MessageOptions::closing_after(2500));
        status = QStringLiteral("Дата актуальных данных по кассе: ДАННЫХ НЕТ");
        return false;
    }
    status = cash_date_label();
    return true;
}

bool TDM_REPORTS::refresh_dep_data(QString& status)
{
    if (!backoffice_post_) {
        status = QStringLiteral("Нет данных по депозитам!");
        return false;
    }
    // Deposits are asked for by workplace and point, not by shift.
    const QString answer = backoffice_post_(QStringLiteral("/front/php_local/get_dep_report_data.php"),
                                            {{QStringLiteral("workplaceid"), QString::number(ctx_.run().wpid.get())},
                                             {QStringLiteral("idautomated_point"), QString::number(ctx_.run().idap.get())}});
    QString error;
    if (is_failure_answer(answer)) {
        // On a failure answer temp_dep is emptied so the deposit report cannot show old figures.
        sql::exec(db(), QStringLiteral("DELETE FROM temp_dep"));
        status = QStringLiteral("Нет данных по депозитам!");
        return false;
    }
    if (!store_dep_answer(answer, &error)) {
        log_error(QStringLiteral("Ошибка выполнения запроса депозитов! ") + answer + QLatin1Char(' ') + error);
        status = QStringLiteral("Нет данных по депозитам!");
        return false;
    }
    // The status carries the moment of this refresh.
    status = QStringLiteral("Дата актуальных данных по депозитам: ") + texts::date_time_text(ctx_.clock().now());
    return true;
}

std::optional<ReportContent> TDM_REPORTS::cash_content(QString* error)
{
    ReportContent c = new_content(QStringLiteral("cash_report"), true, QStringLiteral("Отчет по деньгам"));
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!sql::exec(q,
                   QStringLiteral("SELECT cashid, cashname, inout_type, inout_name, sum_start, sum_in, sum_out, sum_end "
                                  "FROM temp_cash ORDER BY id"),
                   {}, error))
        return std::nullopt;
    double start = 0, in = 0, out = 0, end = 0;
    QList<Row>& rows = c.datasets[QStringLiteral("cash")];
    while (q.next()) {
        // Totals take every row, but rows with no money in and none out are left out of the
        // dataset; e.g. a cash with start and end 100 and no moves adds 100 to both totals and
        // shows no row.
        start += q.value(4).toDouble();
        in += q.value(5).toDouble();
        out += q.value(6).toDouble();
        end += q.value(7).toDouble();
        if (q.value(5).toDouble() == 0 && q.value(6).toDouble() == 0)
            continue;
        rows.append({{QStringLiteral("cashid"), q.value(0).toString()},
                     {QStringLiteral("cashname"), q.value(1).toString()},
                     {QStringLiteral("inout_type"), q.value(2).toString()},
                     {QStringLiteral("inout_name"), q.value(3).toString()},
                     {QStringLiteral("sum_start"), money(q.value(4).toDouble())},
                     {QStringLiteral("sum_in"), money(q.value(5).toDouble())},
                     {QStringLiteral("sum_out"), money(q.value(6).toDouble())},
                     {QStringLiteral("sum_end"), money(q.value(7).toDouble())}});
    }
    c.variables.insert(QStringLiteral("sum_start"), money(start));
    c.variables.insert(QStringLiteral("sum_in"), money(in));
    c.variables.insert(QStringLiteral("sum_out"), money(out));
    c.variables.insert(QStringLiteral("sum_end"), money(end));
    // The moment of the last committed cash write.
    c.variables.insert(QStringLiteral("cash_date"), ctx_.base().get_option(QStringLiteral("cash_date")));
    return c;
}

QString TDM_REPORTS::do_cash_report()
{
    QString status;
    // The report is built only from freshly fetched data; on any refresh failure the fixed message
    // is returned and nothing is previewed.
    if (!refresh_cash_data(status))
        return QStringLiteral("Не удалось получить остатки по кассе...");
    QString error;
    const auto content = cash_content(&error);
    return output(content, QStringLiteral("Ошибка при формировании отчета по кассе: ") + error, false);
}

std::optional<ReportContent> TDM_REPORTS::dep_content(QString* error)
{
    ReportContent c = new_content(QStringLiteral("dep_report"), true, QStringLiteral("Отчет по депозитам"));
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // Deposits are summed per client and origin; fromfront 0 shows one origin label and any other
    // value the other.
    if (!sql::exec(q,
                   QStringLiteral("SELECT clid, fio, fromfront, SUM(depos) FROM temp_dep GROUP BY clid, fio, fromfront "
                                  "ORDER BY fio, clid, fromfront"),
                   {}, error))
        return std::nullopt;
    double total = 0;
    QList<Row>& rows = c.datasets[QStringLiteral("dep")];
    while (q.next()) {
        rows.append({{QStringLiteral("clid"), q.value(0).toString()},
                     {QStringLiteral("fio"), q.value(1).toString()},
                     {QStringLiteral("origin"), q.value(2).toInt() == 0 ? QStringLiteral("Кабинет") : QStringLiteral("Приложение")},
                     {QStringLiteral("depos"), money(q.value(3).toDouble())}});
        total += q.value(3).toDouble();
    }
    // The latest shift of this point by id gives the period; a closed shift shows its close time,
    // an open one a dash.
    if (!sql::exec(q,
                   QStringLiteral("SELECT dtopen, dtclosed, closed FROM d_changes WHERE idautomated_point = ? ORDER BY id DESC LIMIT 1"),
                   {ctx_.run().idap.get()}, error))
        return std::nullopt;
    if (q.next()) {
        c.variables.insert(QStringLiteral("dtopen"), dotted_moment(q.value(0)));
        c.variables.insert(QStringLiteral("dtclosed"), q.value(2).toInt() == 1 ? dotted_moment(q.value(1)) : QStringLiteral("-"));
    } else {
        c.variables.insert(QStringLiteral("dtopen"), QStringLiteral("-"));
        c.variables.insert(QStringLiteral("dtclosed"), QStringLiteral("-"));
    }
    c.variables.insert(QStringLiteral("sumdep"), money(total));
    // The receipts label depends only on whether the deposit total is positive.
    c.variables.insert(QStringLiteral("postupl"), total > 0 ? QStringLiteral("Поступление") : QStringLiteral("Нет поступлений"));
    return c;
}

QString TDM_REPORTS::do_dep_report()
{
    QString error;
    const auto content = dep_content(&error);
    return output(content, QStringLiteral("Ошибка при формировании отчета по депозитам: ") + error, false);
}

// --- fiscal ------------------------------------------------------------------------------

// The register's classes choose the Shtrih-M, PORT 300, ATOL or online
// service report by which_fr_use; other values give no report.
void TDM_REPORTS::x_Report(QString& result)
{
    FiscalRegistration* fiscal = ctx_.devices().fiscal;
    // Without a fiscal device the fixed text is returned in place of a report.
    result = fiscal ? fiscal->x_report() : QStringLiteral("фискальный регистратор не подключен");
}

void TDM_REPORTS::z_Report(QString& result)
{
    FiscalRegistration* fiscal = ctx_.devices().fiscal;
    result = fiscal ? fiscal->z_report() : QStringLiteral("фискальный регистратор не подключен");
}
