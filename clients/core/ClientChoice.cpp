/*
 * Gathers what the till needs when a client is chosen: the client's card, sums and points, the
 * price type, and the discount, if any. fill_inf_about_client drives the flow: it reads the
 * client, greets a birthday, loads figures, asks for a price type through the user port, then
 * fetches applicable_discounts and asks which one to use when several remain. applicable_discounts
 * first gets cumulative_level, uses it to keep only the reached cumulative tier, then drops
 * discounts outside their time windows through in_some_window. valid_here_condition must be paired
 * with valid_here_values so that its three placeholders line up.
 */
#include "ClientChoice.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "money.h"
#include "texts.h"
#include "sql_util.h"

#include <QSqlQuery>
#include <QTime>

namespace {

// Indexed by Qt's dayOfWeek minus one, and each name is used as a column of t_discount_time, so
// the order must run Monday through Sunday.
const QStringList kWeekdayFlags = {QStringLiteral("one"),  QStringLiteral("two"),  QStringLiteral("three"),
                                   QStringLiteral("four"), QStringLiteral("five"), QStringLiteral("six"),
                                   QStringLiteral("seven")};

// The discounts of this point for the client, for all clients (-1) or for
// the client's folder: the condition on `d` (s_discount) and its values.
QString valid_here_condition()
{
    // Three placeholders in order: the point id, the client id, then the folder id. The first
    // EXISTS ties the discount to this point, and the second ties it to the client, to every
    // client through -1, or to the folder.
    return QStringLiteral("EXISTS (SELECT 1 FROM t_discount_ap tda WHERE tda.discountid = d.id AND tda.apid = ?) "
                          "AND EXISTS (SELECT 1 FROM t_discount_clients tdc WHERE tdc.discountid = d.id "
                          "AND tdc.clientid IN (?, -1, ?))");
}

// Returns the values in valid_here_condition's placeholder order; callers append values for any
// placeholders that come after the condition.
QVariantList valid_here_values(AppContext& ctx, int client_id, int folder_id)
{
    // A client of the root has no folder to match: its own id stands in.
    return {ctx.run().idap.get(), client_id, folder_id > 0 ? folder_id : client_id};
}

QTime time_of(const QVariant& value)
{
    const QString text = value.toString().trimmed();
    // Formats with seconds are tried first; text that matches none gives an invalid QTime, which
    // in_some_window treats as an open bound.
    for (const char* format : {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    return {};
}

// Rounded by round_half_even to two places and always printed with two decimals, so 5 reads as
// 5.00.
QString money_text(double value) { return QString::number(round_half_even(value, 2), 'f', 2); }

} // namespace

ClientChoice::ClientChoice(AppContext& ctx) : ctx_(ctx) {}

// QStringList::value returns an empty string for an index outside 0..6, which is what an invalid
// date (dayOfWeek 0) gives.
QString ClientChoice::weekday_flag(const QDate& day)
{
    return kWeekdayFlags.value(day.dayOfWeek() - 1); // Qt counts Monday as 1
}

ClientFigures ClientChoice::figures(int client_id)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    ClientFigures f;
    QSqlQuery q(db);
    int folder = 0;
    // When the client row is missing, the text fields stay empty, the birthday stays invalid and
    // folder stays 0, so the sums below use the client's own id in the folder slot.
    if (sql::exec(q, QStringLiteral("SELECT phone, address, birthday, photo, parentid FROM s_clients WHERE id = ?"), {client_id})
        && q.next()) {
        f.phone = q.value(0).toString();
        f.address = q.value(1).toString();
        f.birthday = sql::to_datetime(q.value(2)).date();
        f.photo = q.value(3).toString();
        folder = q.value(4).toInt();
    }
    // Ends the active result before the scalar queries on the same connection.
    q.finish();
    f.sum_all_points =
        sql::scalar(db, QStringLiteral("SELECT SUM(summa) FROM r_client_sum WHERE clientid = ?"), {client_id}).toDouble();
    // Unlike sum_all_points, this counts only sums made at points where a discount of this client,
    // of all clients or of its folder is attached; those points need not include the current one.
    f.client_sum = sql::scalar(db,
                               QStringLiteral("SELECT SUM(s.summa) FROM r_client_sum s WHERE s.clientid = ? AND s.idap IN "
                                              "(SELECT tda.apid FROM t_discount_ap tda JOIN t_discount_clients tdc "
                                              "ON tdc.discountid = tda.discountid WHERE tdc.clientid IN (?, -1, ?))"),
                               {client_id, client_id, folder > 0 ? folder : client_id})
                       .toDouble();
    f.points = sql::scalar(db, QStringLiteral("SELECT SUM(points) FROM d_balance_total WHERE clientid = ?"), {client_id})
                   .toDouble();
    f.deposit = sql::scalar(db, QStringLiteral("SELECT SUM(deposit) FROM d_balance_total WHERE clientid = ?"), {client_id})
                    .toDouble();
    return f;
}

QStringList ClientChoice::panel_lines(const ClientFigures& f) const
{
    // Phone, address and birthday lines are always present, with the birthday empty when unknown.
    // The three sums appear only when positive, while the deposit is shown even at 0.00.
    QStringList lines{QStringLiteral("Телефон: ") + f.phone, QStringLiteral("Адрес: ") + f.address,
                      QStringLiteral("День рожденья: ") + (f.birthday.isValid() ? f.birthday.toString(QStringLiteral("dd.MM.yyyy")) : QString())};
    if (f.sum_all_points > 0)
        lines << QStringLiteral("Сумма клиента на всех точках: ") + money_text(f.sum_all_points);
    if (f.client_sum > 0)
        lines << QStringLiteral("Сумма клиента: ") + money_text(f.client_sum);
    if (f.points > 0)
        lines << QStringLiteral("Баллы клиента: ") + money_text(f.points);
    lines << QStringLiteral("Депозит клиента: ") + money_text(f.deposit);
    return lines;
}

double ClientChoice::cumulative_level(int client_id, int folder_id, double client_sum)
{
    // Placeholder order is point, client and folder, then client_sum for the upper bound on the
    // threshold.
    QVariantList values = valid_here_values(ctx_, client_id, folder_id);
    values << client_sum;
    // Example: cumulative discounts here with thresholds 1000 and 5000 and a client_sum of 3200
    // give 1000; with a client_sum of 500 no row qualifies and the result is 0.
    return sql::scalar(ctx_.base().dbConnect(),
                       QStringLiteral("SELECT MAX(d.sumForCumulativeDiscount) FROM s_discount d WHERE d.useCumulativeDiscount = 1 AND ")
                           + valid_here_condition() + QStringLiteral(" AND d.sumForCumulativeDiscount <= ?"),
                       values)
        .toDouble(); // NULL (none) reads as 0
}

bool ClientChoice::in_some_window(int discount_id, const QDateTime& now)
{
    QSqlQuery q(ctx_.base().dbConnect());
    q.setForwardOnly(true);
    const QString flag = weekday_flag(now.date()); // a name from the fixed list
    // A failed query yields false, so the discount is dropped, unlike a discount that has no
    // window rows.
    if (!sql::exec(q,
                   QStringLiteral("SELECT datebegin, dateend, timestart, timeend, ") + flag
                       + QStringLiteral(" FROM t_discount_time WHERE discountid = ?"),
                   {discount_id}))
        return false;
    bool any = false;
    bool inside = false;
    while (q.next()) {
        any = true;
        const QDate begin = sql::to_datetime(q.value(0)).date();
        const QDate end = sql::to_datetime(q.value(1)).date();
        const QTime start = time_of(q.value(2));
        const QTime stop = time_of(q.value(3));
        const QTime at = now.time();
        // Date bounds are inclusive, and an empty or unreadable bound leaves that side open.
        if ((begin.isValid() && now.date() < begin) || (end.isValid() && now.date() > end))
            continue;
        // Times are compared on their own, inclusive at both ends: with 09:00–18:00, 18:00:00
        // passes and 18:00:30 is skipped.
        if ((start.isValid() && at < start) || (stop.isValid() && at > stop))
            continue;
        // A row inside its dates and hours counts only when today's weekday column is 1; every row
        // is read rather than stopping at the first match.
        if (q.value(4).toInt() == 1)
            inside = true;
    }
    return !any || inside; // a discount without windows is always valid
}

QList<discount_struct> ClientChoice::applicable_discounts(int client_id, int folder_id, double client_sum)
{
    const double level = cumulative_level(client_id, folder_id, client_sum);
    QSqlQuery q(ctx_.base().dbConnect());
    q.setForwardOnly(true);
    QVariantList values = valid_here_values(ctx_, client_id, folder_id);
    // Placeholders are point, client, folder, then level and client_sum. Because level is the
    // highest threshold reached, a cumulative discount passes only when its threshold equals
    // level. With thresholds 1000 and 5000 and a sum of 3200, only the 1000 discount stays, while
    // every non-cumulative discount (flag null or not 1) passes.
    values << level << client_sum;
    QList<discount_struct> candidates;
    if (!sql::exec(q,
                   QStringLiteral("SELECT d.id, d.name, d.percentvalue, d.usediscountsincafe, d.usediscountsinfastfood, "
                                  "d.servicepercent, d.useserviceincafe, d.useserviceinfastfood, d.usePositionDiscount, "
                                  "d.sumvalue, d.sumForCumulativeDiscount, d.useCumulativeDiscount, d.usesumdiscount, "
                                  "d.usegiftsincafe, d.usegiftsinfastfood, d.usebalanceincafe, d.usebalanceinfastfood, "
                                  "d.usecertificates, d.certificateid, d.useCumulativeSystemInCafe, "
                                  "d.useCumulativeSystemInFastFood FROM s_discount d WHERE ")
                       + valid_here_condition()
                       + QStringLiteral(" AND (IFNULL(d.useCumulativeDiscount, 0) <> 1 OR "
                                        "(d.sumForCumulativeDiscount >= ? AND d.sumForCumulativeDiscount <= ?)) ORDER BY d.id"),
                   values))
        return {};
    // Column indexes below follow the SELECT list order, so adding a column means renumbering
    // every index after it.
    while (q.next()) {
        discount_struct d;
        d.id = q.value(0).toInt();
        d.name = q.value(1).toString();
        d.percent = q.value(2).toDouble();
        d.use_discount_in_cafe = q.value(3).toInt();
        d.use_discount_in_fastfood = q.value(4).toInt();
        d.service_percent = q.value(5).toDouble();
        d.use_service_in_cafe = q.value(6).toInt();
        d.use_service_in_fastfood = q.value(7).toInt();
        d.use_position_discount = q.value(8).toInt();
        d.sum_value = q.value(9).toDouble();
        d.cumulative_threshold = q.value(10).toDouble();
        d.use_cumulative = q.value(11).toInt();
        d.use_sum_discount = q.value(12).toInt();
        d.use_gifts_in_cafe = q.value(13).toInt();
        d.use_gifts_in_fastfood = q.value(14).toInt();
        d.use_balance_in_cafe = q.value(15).toInt();
        d.use_balance_in_fastfood = q.value(16).toInt();
        d.use_certificates = q.value(17).toInt();
        d.certificate_id = q.value(18).toInt();
        d.use_cumulative_system_in_cafe = q.value(19).toInt();
        d.use_cumulative_system_in_fastfood = q.value(20).toInt();
        candidates.append(d);
    }
    // All candidates are read and the result is closed before in_some_window opens its own query
    // for each discount.
    q.finish();
    // A single 'now' serves every window check, so all discounts are judged at the same instant.
    const QDateTime now = ctx_.clock().now();
    QList<discount_struct> valid;
    for (const discount_struct& d : candidates)
        if (in_some_window(d.id, now))
            valid.append(d);
    // Stable sort by name, ignoring case; equal names keep the ascending id order from the query.
    std::stable_sort(valid.begin(), valid.end(), [](const discount_struct& a, const discount_struct& b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    return valid;
}

std::optional<int> ClientChoice::choose_price_type(int client_id)
{
    // ids runs parallel to request.rows: index 0 is the product-card price with id 0, and each
    // linked price type follows in name order.
    QList<int> ids{0};
    ListChoiceRequest request;
    request.captions = {QStringLiteral("Тип цены"), QStringLiteral("Цена")};
    request.rows.append({QStringLiteral("[Карточка товара]"), QStringLiteral("цена из карточки товара")});
    QSqlQuery q(ctx_.base().dbConnect());
    if (sql::exec(q,
                  QStringLiteral("SELECT pt.id, pt.name FROM s_prices_types_link l JOIN s_prices_types pt ON pt.id = l.pricetypeid "
                                 "WHERE l.clientid = ? ORDER BY pt.name, pt.id"),
                  {client_id}))
        while (q.next()) {
            ids << q.value(0).toInt();
            request.rows.append({q.value(1).toString(), QStringLiteral("цена по прайс-листу")});
        }
    q.finish();
    // With no linked price types, or after a failed query, the card price is taken without asking.
    if (ids.size() == 1)
        return 0;
    const ListChoiceAnswer answer = ctx_.port().choose_from_list(request);
    // Any result other than 1, or a row outside the list, counts as cancelled.
    if (answer.result != 1 || answer.row < 0 || answer.row >= ids.size())
        return std::nullopt;
    return ids.at(answer.row);
}

std::optional<ClientSelection> ClientChoice::fill_inf_about_client(int client_id)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    QSqlQuery q(db);
    QString error;
    if (!sql::exec(q, QStringLiteral("SELECT name, parentid, address, phone, birthday, isgroup FROM s_clients WHERE id = ?"),
                   {client_id}, &error)) {
        ctx_.port().show_message(QStringLiteral("Произошла ошибка при выборе клиента... ") + error);
        return std::nullopt;
    }
    // An unknown id or a folder (isgroup 1) is refused without a message.
    if (!q.next() || q.value(5).toInt() == 1)
        return std::nullopt;
    ClientSelection chosen;
    chosen.client.id = client_id;
    chosen.client.name = q.value(0).toString();
    chosen.client.parent_id = q.value(1).toInt();
    chosen.client.address = q.value(2).toString();
    chosen.client.phone = q.value(3).toString();
    const QDate birthday = sql::to_datetime(q.value(4)).date();
    q.finish();

    const QDate today = ctx_.clock().now().date();
    // Only month and day are compared, not the year, and the workplace's cash client is never
    // greeted.
    if (birthday.isValid() && birthday.month() == today.month() && birthday.day() == today.day()
        && client_id != ctx_.workplace().cash_client_id)
        ctx_.port().show_message(QStringLiteral("У клиента сегодня день рожденье! Поздравьте его =)"),
                                 MessageOptions::closing_after(2000));

    const ClientFigures f = figures(client_id);
    // A positive points balance is put before the name in parentheses.
    if (f.points > 0)
        chosen.client.name = QStringLiteral("(") + texts::general_number(f.points) + QStringLiteral(") ") + chosen.client.name;

    const std::optional<int> price_type = choose_price_type(client_id);
    if (!price_type)
        return std::nullopt;
    chosen.client.price_type_id = *price_type;

    // parent_id serves as the folder, and the client_sum from figures sets the cumulative level.
    const QList<discount_struct> discounts = applicable_discounts(client_id, chosen.client.parent_id, f.client_sum);
    // When no discount applies, the selection keeps its default discount.
    if (discounts.isEmpty())
        return chosen;
    // A client with a discount cannot be chosen while the workplace has the discount module off,
    // so the whole selection is refused.
    if (!ctx_.workplace().m_usediscount) {
        ctx_.port().show_message(QStringLiteral("Модуль скидок не подключен: клиента со скидкой выбрать нельзя."),
                                 MessageOptions::closing_after(3000));
        return std::nullopt;
    }
    int row = 0;
    // A single discount is taken without a dialog. The list rows follow the name order of
    // applicable_discounts, so answer.row indexes discounts directly.
    if (discounts.size() > 1) {
        ListChoiceRequest request;
        request.captions = {QStringLiteral("Наименование скидки"), QStringLiteral("% общей скидки")};
        for (const discount_struct& d : discounts)
            request.rows.append({d.name, texts::general_number(d.percent)});
        const ListChoiceAnswer answer = ctx_.port().choose_from_list(request);
        if (answer.result != 1 || answer.row < 0 || answer.row >= discounts.size())
            return std::nullopt;
        row = answer.row;
    }
    chosen.discount = discounts.at(row);
    // The certificate sum is read only when both the discount and the workplace use certificates;
    // otherwise both certificate fields are cleared, so the id read from s_discount does not stay.
    if (chosen.discount.use_certificates == 1 && ctx_.workplace().m_usecertificate) {
        chosen.discount.certificate_sum =
            sql::scalar(db, QStringLiteral("SELECT sum FROM s_certificates WHERE id = ?"), {chosen.discount.certificate_id})
                .toDouble();
    } else {
        chosen.discount.certificate_id = 0;
        chosen.discount.certificate_sum = 0;
    }
    return chosen;
}
