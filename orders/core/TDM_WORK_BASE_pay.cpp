// Writing a payment to an order (pay_order). The caller holds the transaction.
#include "TDM_WORK_BASE.h"

#include "AppContext.h"
#include "Journals.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlQuery>

namespace {

// Formats an amount for the journal and message texts. stored() parses this same text back, so
// each logged amount reads as the value written to the database.
QString num(double value) { return texts::general_number(value); }
// Amounts are stored as their 15-significant-digit text says.
double stored(double value) { return texts::general_number(value).toDouble(); }

} // namespace

// closed equal to 1 closes the order with its payment type and sum. Any other value adds
// sum_from_client to the prepayment, and 2 is refused when a prepayment is already there. It
// returns false after rolling back on the first failure, and true otherwise.
bool TDM_WORK_BASE::pay_order(order_header_struct& h, int closed)
{
    const QSqlDatabase conn = db();
    QString error;
    // Every error path ends here. It rolls back through ctx_.base(), records the text in the
    // diagnostics, shows it to the person and returns false.
    const auto fail = [&](const QString& text) {
        ctx_.base().rollback_transaction();
        ctx_.diag(text);
        ctx_.port().show_message(text);
        return false;
    };
    // Adds the driver's error text, which the failing sql::exec call left in `error` through its
    // &error argument.
    const auto sql_fail = [&] { return fail(QStringLiteral("Ошибка выполнения запроса при оплате счета! ") + error); };

    // The order as it is now, locked against a payment of another till (on
    // SQLite the caller's transaction holds the write lock already): a paid
    // order is never paid again, a prepaid one never prepaid again.
    QSqlQuery state(conn);
    const QString lock = mysql() ? QStringLiteral(" FOR UPDATE") : QString();
    if (!sql::exec(state, QStringLiteral("SELECT closed, sumfromclient FROM d_order WHERE id = ?") + lock, {h.id}, &error))
        return sql_fail();
    // No row means h.id is not in d_order, for instance 0 for an order that was never saved.
    if (!state.next())
        return fail(QStringLiteral("Выберите счет..."));
    const int closed_now = state.value(0).toInt();
    const double prepaid_now = state.value(1).toDouble();
    // Releases the result set before the same connection runs the UPDATE below.
    state.finish();
    if (closed_now == 1)
        return fail(QStringLiteral("Счет оплачен!"));
    // Example: with closed 2 and a stored sumfromclient of 150, the call is refused with a message
    // quoting 150. A NULL prepayment reads as 0 and passes.
    if (closed == 2 && prepaid_now != 0)
        return fail(QStringLiteral("Счет предоплачен! Сумма предоплаты \"") + num(prepaid_now) + QStringLiteral("\""));

    // A payment_id of 0 means a split payment, which needs at least one part. This is checked
    // before the UPDATE, so no row has changed yet.
    if (h.payment_id == 0 && h.payTypes.isEmpty())
        return fail(QStringLiteral("Список смешанных типов оплаты пуст!"));

    // Closing stamps the close time, the payment type and the paying employee, sets closed to 1
    // and replaces sumfromclient. Prepaying only adds to sumfromclient and clears idlink_online.
    const bool ok = closed == 1
        ? sql::exec(conn,
                    QStringLiteral("UPDATE d_order SET dtclose = NOW(), paymentid = ?, emp_pay = ?, closed = 1, "
                                   "sumfromclient = ? WHERE id = ?"),
                    {h.payment_id, ctx_.run().employee_id, stored(h.sum_from_client), h.id}, &error)
        // Added, never overwritten: money taken is never lost from the order.
        : sql::exec(conn,
                    QStringLiteral("UPDATE d_order SET sumfromclient = COALESCE(sumfromclient, 0) + ?, idlink_online = NULL "
                                   "WHERE id = ?"),
                    {stored(h.sum_from_client), h.id}, &error);
    // If the UPDATE fails, nothing is journalled and the transaction is rolled back.
    if (!ok)
        return sql_fail();

    // Runs one query per call, so a split payment runs it once for each part.
    const auto type_name = [&](int type_id) {
        return sql::scalar(conn, QStringLiteral("SELECT name FROM s_types_of_payment WHERE id = ?"), {type_id}).toString();
    };
    // A single payment type writes one journal entry of kind 7, with the type's name, the total
    // and the sum from the client.
    if (h.payment_id != 0) {
        ctx_.journals().journal(QStringLiteral("Оплата счета №") + h.idout + QStringLiteral("\r\nТип оплаты:")
                                    + type_name(h.payment_id) + QStringLiteral("\r\nИтого:") + num(h.total_sum)
                                    + QStringLiteral("\r\nОт клиента:") + num(h.sum_from_client),
                                7);
    } else {
        // The workstation's cash and card payment ids decide each part's isgroup. Example: with
        // cashid 3 and slipid 5, parts paid by types 3 and 8 are written with isgroup 0 and -1.
        const int idap = ctx_.run().idap.get();
        const int cash_id = sql::scalar(conn, QStringLiteral("SELECT cashid FROM s_automated_point WHERE id = ?"), {idap}).toInt();
        const int card_id = sql::scalar(conn, QStringLiteral("SELECT slipid FROM s_automated_point WHERE id = ?"), {idap}).toInt();
        QString text = QStringLiteral("Оплата счета №") + QString::number(h.id) + QStringLiteral("\r\n");
        for (const pay_type_sum& part : h.payTypes) {
            const int isgroup = part.id_pay == cash_id ? 0 : part.id_pay == card_id ? 1 : -1;
            // If any insert fails, sql_fail rolls back the order UPDATE and every part inserted
            // before it.
            if (!sql::exec(conn,
                           QStringLiteral("INSERT INTO t_order_price_type (isgroup, orderid, pricetypeid, sum, sum_client) "
                                          "VALUES (?, ?, ?, ?, ?)"),
                           {isgroup, h.id, part.id_pay, stored(part.sum_pay), stored(part.cash_pay)}, &error))
                return sql_fail();
            text += QStringLiteral("Тип оплаты:") + type_name(part.id_pay) + QStringLiteral(" Сумма:") + num(part.sum_pay);
        }
        text += QStringLiteral("От клиента:") + num(h.sum_from_client) + QStringLiteral("\r\n");
        ctx_.journals().journal(text, 7);
    }

    // The message shows the check before discount as total_sum + discount_sum. A total of 900 with
    // a discount of 100 shows 1000 and 100. A missing client name shows as <LOST>.
    if (h.discount_percent > 0 && h.total_sum > 0) {
        const QString client = h.client_name.isEmpty() ? QStringLiteral("<LOST>") : h.client_name;
        ctx_.journals().addNewManageMsg(QStringLiteral("Счет № ") + h.idout + QStringLiteral("; Продажа со скидкой - ") + client
                                        + QStringLiteral("; Сумма чека:") + num(h.total_sum + h.discount_sum)
                                        + QStringLiteral("; Сумма скидки:") + num(h.discount_sum)
                                        + QStringLiteral("; Сотрудник:") + ctx_.run().employee_name + QStringLiteral(";")
                                        + texts::date_time_text(ctx_.clock().now()));
    }
    // On success the transaction is left open for the caller to commit.
    return true;
}
