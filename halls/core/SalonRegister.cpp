/*
 * Keeps a master's own view of the current shift. Scanning a receipt's barcode claims that order
 * for the logged-in employee. refresh reloads the employee's name and percents, the shift's
 * claimed receipts and the pay totals. lines lists one receipt's rows with the employee's personal
 * percents. claim decides ownership through a conditional UPDATE, so two masters scanning the same
 * receipt cannot both take it. The caption methods read the fields that refresh fills, and scan
 * calls refresh only after a successful claim.
 */
#include "SalonRegister.h"

#include "AppContext.h"
#include "SalonPay.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "money.h"
#include "sql_util.h"
#include "texts.h"

#include <QHash>

namespace {

// Rounded with round_half_even and always printed with two decimals, so 3 shows as "3.00".
QString two_decimals(double value) { return QString::number(round_half_even(value, 2), 'f', 2); }

QString percent_caption(const QString& title, double percent)
{
    // texts::general_number formats the percent, and the sign is appended after it.
    return title + texts::general_number(percent) + QStringLiteral("%");
}

QString shown_datetime(const QVariant& value)
{
    const QDateTime moment = sql::to_datetime(value);
    // A NULL or unreadable moment shows as an empty string.
    return moment.isValid() ? moment.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString();
}

} // namespace

SalonRegister::SalonRegister(AppContext& ctx) : ctx_(ctx) {}

QString SalonRegister::employee_caption() const { return QStringLiteral("Сотрудник: ") + employee_name_; }
QString SalonRegister::service_percent_caption() const
{
    return percent_caption(QStringLiteral("Процент с услуг: "), service_percent_);
}
QString SalonRegister::item_percent_caption() const
{
    return percent_caption(QStringLiteral("Процент с товаров: "), item_percent_);
}

ClaimResult SalonRegister::claim(const QSqlDatabase& db, const QString& barcode, int employee_id, QString* error)
{
    bool ok = false;
    // When several orders share a barcode, the lowest id is the one claimed. A NULL MIN means no
    // order has the barcode.
    const QVariant order = sql::scalar(db, QStringLiteral("SELECT MIN(id) FROM d_order WHERE barcode = ?"), {barcode}, &ok, error);
    if (!ok)
        return ClaimResult::Failed;
    if (order.isNull())
        return ClaimResult::NotFound;
    // Only a receipt without a master is taken; the row as it then is tells
    // whose it is, however the scans of two masters interleave.
    QSqlQuery q(db);
    // The WHERE clause lets the update succeed only while the order has no master, so of two
    // simultaneous claims at most one changes the row.
    if (!sql::exec(q,
                   QStringLiteral("UPDATE d_order SET employeeid = ? WHERE id = ? AND (employeeid IS NULL OR employeeid <= 0)"),
                   {employee_id, order}, error))
        return ClaimResult::Failed;
    // Exactly one changed row means this employee has just taken the order.
    if (q.numRowsAffected() == 1)
        return ClaimResult::Claimed;
    // Otherwise the owner is read back; the same employee means AlreadyMine, and anyone else means
    // Others.
    const QVariant owner = sql::scalar(db, QStringLiteral("SELECT employeeid FROM d_order WHERE id = ?"), {order}, &ok, error);
    if (!ok)
        return ClaimResult::Failed;
    return owner.toInt() == employee_id ? ClaimResult::AlreadyMine : ClaimResult::Others;
}

ClaimResult SalonRegister::scan(const QString& barcode)
{
    QString error;
    // The barcode is trimmed before lookup, so scanner padding does not prevent a match.
    const ClaimResult result = claim(ctx_.base().dbConnect(), barcode.trimmed(), ctx_.run().employee_id, &error);
    switch (result) {
    case ClaimResult::Claimed:
        refresh();
        break;
    case ClaimResult::NotFound:
        ctx_.port().show_message(QStringLiteral("Чеков по данному штрихкоду не найдено..."));
        break;
    case ClaimResult::AlreadyMine:
        ctx_.port().show_message(QStringLiteral("Чек с таким штрихкодом уже зарегистрирован на данного сотрудника..."));
        break;
    case ClaimResult::Others:
        ctx_.port().show_message(QStringLiteral("Чек с таким штрихкодом уже зарегистрирован на другого сотрудника..."));
        break;
    case ClaimResult::Failed:
        // A database failure shows the raw error text.
        ctx_.port().show_message(error);
        break;
    }
    return result;
}

bool SalonRegister::refresh()
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    const int me = ctx_.run().employee_id;
    QString error;
    const auto failed = [&] {
        ctx_.diag(QStringLiteral("Ошибка при чтении чеков мастера: ") + error);
        return false;
    };
    {
        sql::RowReader q(db);
        // If the employee row is missing, the name and percents keep their previous values.
        if (!q.exec(QStringLiteral("SELECT name, e_itemservicepercent, e_itempercent FROM s_employee WHERE id = ?"), {me}, &error))
            return failed();
        if (q.next()) {
            employee_name_ = q.text(0);
            service_percent_ = q.value(1).toDouble();
            item_percent_ = q.value(2).toDouble();
        }
    }
    // Receipts are read for the current shift id, by dtclose ascending and, within the same
    // dtclose, by id descending.
    const int shift = ctx_.base().get_change_id(db);
    QList<SalonReceipt> receipts;
    double sum = 0;
    {
        sql::RowReader q(db);
        if (!q.exec(QStringLiteral("SELECT id, idout, totalsum, creationdt, dtclose FROM d_order "
                                   "WHERE changeid = ? AND employeeid = ? ORDER BY dtclose, id DESC"),
                    {shift, me}, &error))
            return failed();
        while (q.next()) {
            SalonReceipt r;
            r.order_id = q.integer(0);
            r.idout = q.integer(1);
            r.total = q.value(2).toDouble();
            // The list shows the total rounded to a whole number, while sum adds the unrounded
            // totals.
            r.total_text = QString::number(round_half_even(r.total, 0), 'f', 0);
            r.created = shown_datetime(q.value(3));
            r.registered = shown_datetime(q.value(4));
            sum += r.total;
            receipts.append(r);
        }
    }
    // salon_pay works out the pay for this shift and employee; only its first entry is used, and
    // an empty result leaves mine default-constructed.
    const std::optional<QList<SalonMasterPay>> pay = salon_pay(db, shift, me, &error);
    if (!pay)
        return failed();
    SalonMasterPay mine;
    if (!pay->isEmpty())
        mine = pay->first();
    // The list and totals are replaced only after every read succeeded, so a failed refresh keeps
    // the previous screen.
    receipts_ = receipts;
    totals_.materials = QStringLiteral("Затраты: ") + two_decimals(mine.consumption);
    totals_.services = QStringLiteral("Услуги: ") + two_decimals(mine.service_pay);
    totals_.goods = QStringLiteral("Товары: ") + two_decimals(mine.goods_pay);
    totals_.earned = QStringLiteral("Заработано: ") + two_decimals(mine.pay());
    totals_.receipts = QStringLiteral("Общий итог: ") + two_decimals(sum);
    return true;
}

QList<SalonReceiptLine> SalonRegister::lines(int order_id) const
{
    QList<SalonReceiptLine> lines;
    const QSqlDatabase db = ctx_.base().dbConnect();
    const int me = ctx_.run().employee_id;
    QHash<int, double> personal;
    QString error;
    sql::RowReader q(db);
    // Personal percents are keyed by item id and reused for every line below.
    if (!q.exec(QStringLiteral("SELECT itemid, percent FROM t_employee_item_service WHERE empid = ?"), {me}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при чтении строк чека: ") + error);
        return lines;
    }
    while (q.next())
        personal.insert(q.integer(0), q.value(1).toDouble());
    if (!q.exec(QStringLiteral("SELECT t.itemid, i.name, t.salesum, COALESCE(i.isservice, 0), t.parentid, p.salesum, pi.name, "
                               "COALESCE(pi.isservice, 0) FROM t_order t LEFT JOIN s_items i ON i.id = t.itemid "
                               "LEFT JOIN t_order p ON p.id = t.parentid AND t.parentid <> 0 "
                               "LEFT JOIN s_items pi ON pi.id = p.itemid WHERE t.orderid = ? ORDER BY t.id"),
                {order_id}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при чтении строк чека: ") + error);
        return lines;
    }
    while (q.next()) {
        SalonReceiptLine l;
        const bool service = q.integer(3) == 1;
        // A line with a nonzero parentid belongs to another line, whose item name is shown as
        // part_of.
        const bool sub_line = q.integer(4) != 0;
        l.name = q.text(1);
        // A material used by a service shows the service's amount.
        const bool material = sub_line && !service && q.integer(7) == 1;
        l.amount = two_decimals(material ? q.value(5).toDouble() : q.value(2).toDouble());
        l.type = service ? QStringLiteral("Услуга") : QStringLiteral("Товар");
        l.part_of = sub_line ? q.text(6) : QString();
        const auto found = personal.constFind(q.integer(0));
        // Items with no personal percent for this employee show the general label.
        l.percent = found == personal.cend() ? QStringLiteral("Общий") : texts::general_number(*found);
        lines.append(l);
    }
    return lines;
}
