/*
 * Talks to the back office about a client's deposit through the `post` callback, and keeps the
 * local balance table in step. balance reads the amount for the payment dialog. update_d_balance
 * writes off a payment's deposit part before the payment's transaction, keyed by write_off_key so
 * that a retry takes nothing twice. lower_local_balance lowers d_balance_total inside that
 * transaction, and refund gives a confirmed write-off back when the transaction did not commit. A
 * back-office answer is judged by its first line only, and no request is sent while `post` is
 * empty.
 */
#include "ClientDeposits.h"

#include "AppContext.h"
#include "Journals.h"
#include "PaymentTypes.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

#include <QLocale>

namespace {

// The shortest text that reads back to the same double, so 12.5 is sent as "12.5" and 100 as
// "100", with no fixed decimals.
QString shortest(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// Back-office answers are judged by their first line only: "ok\nextra" becomes "ok", and an empty
// answer gives an empty string.
QString first_line(const QString& answer) { return answer.section(QLatin1Char('\n'), 0, 0).trimmed(); }

} // namespace

ClientDeposits::ClientDeposits(AppContext& ctx) : ctx_(ctx) {}

ClientDeposits::Balance ClientDeposits::balance(int client_id)
{
    // `online` is optional: when it is unset, only the presence of `post` is checked.
    if (!available() || (online && !online()))
        return {0, QStringLiteral("Отсутсвует интернет подключение... ")};
    QString error;
    const QString answer = post(QStringLiteral("/front/php_local/get_deposit.php"),
                                {{QStringLiteral("clientid"), QString::number(client_id)}}, &error)
                               .trimmed();
    if (!error.isEmpty()) {
        // A failed request with an empty answer is read as "nothing on the deposit"; only when the
        // answer has text are the answer and the error shown.
        if (answer.isEmpty())
            return {0, QStringLiteral("У клиента нет денег на депозите... ")};
        return {0, QStringLiteral("Не удалось получить сумму депозита клиента...") + answer + ' ' + error};
    }
    bool ok = false;
    // Example: the answer "150.00\n" gives 150. A first line that does not parse is logged with
    // the whole answer, and the cashier sees only a general message.
    const double amount = texts::parse_decimal(first_line(answer), &ok);
    if (!ok) {
        ctx_.diag(QStringLiteral("Ошибка при выборе депозитного вида оплаты... ") + answer);
        return {0, QStringLiteral("Не удалось выбрать депозитный вид оплаты... ")};
    }
    // A zero or negative balance still returns its amount, but with a message, so a caller that
    // tests only `message` treats it as unusable.
    if (amount <= 0)
        return {amount, QStringLiteral("У клиента нет денег на депозите! Сумма=") + shortest(amount)};
    return {amount, {}};
}

double ClientDeposits::deposit_part(const order_header_struct& h) const
{
    const int deposit_type = SpecialPaymentTypes::of_point(ctx_).deposit;
    // With no deposit type set for the point (0 or below), no payment has a deposit part.
    if (deposit_type <= 0)
        return 0;
    // A single-type payment is all or nothing: the whole total_sum when its type is the deposit
    // type, otherwise 0. When payment_id is 0, the mixed rows are summed instead.
    if (h.payment_id != 0)
        return h.payment_id == deposit_type ? h.total_sum : 0;
    double part = 0;
    for (const pay_type_sum& p : h.payTypes)
        if (p.id_pay == deposit_type)
            part += p.sum_pay + p.cash_pay;
    return part;
}

QString ClientDeposits::idlink_of(const order_header_struct& h) const
{
    // The creation time comes from the stored d_order row, not from the header, so the same order
    // gives the same link on every retry.
    const QDateTime created =
        sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT creationdt FROM d_order WHERE id = ?"), {h.id}).toDateTime();
    return QString::number(h.id) + texts::db_datetime(created);
}

QString ClientDeposits::write_off_key(const order_header_struct& h, int payment_number) const
{
    // Example: for order 57 the final payment's key ends in "/2" and its prepayment's key in "/1",
    // so the two are separate write-offs.
    return idlink_of(h) + QLatin1Char('/') + QString::number(payment_number);
}

DepositWriteOff ClientDeposits::describe(const order_header_struct& h, int payment_number, double amount) const
{
    DepositWriteOff w;
    w.key = write_off_key(h, payment_number);
    w.client_id = h.client_id;
    w.client_name =
        sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT name FROM s_clients WHERE id = ?"), {h.client_id}).toString();
    // The name stored in s_clients wins; the header's name is the fallback, then "НЕ ВЫБРАНО" when
    // both are empty.
    if (w.client_name.isEmpty())
        w.client_name = h.client_name.isEmpty() ? QStringLiteral("НЕ ВЫБРАНО") : h.client_name;
    w.order_id = h.id;
    // idout is the number people see; the numeric id stands in for it when it is empty.
    w.order_number = h.idout.isEmpty() ? QString::number(h.id) : h.idout;
    w.amount = amount;
    return w;
}

void ClientDeposits::ask_to_check(const DepositWriteOff& w, const QString& why)
{
    const QString text = QStringLiteral("Проверьте списание депозита! Клиент \"") + w.client_name + QStringLiteral("\" (код ")
        + QString::number(w.client_id) + QStringLiteral("), счет № ") + w.order_number + QStringLiteral(", сумма ")
        + shortest(w.amount) + QStringLiteral(": ") + why
        + QStringLiteral(" Если деньги списаны, а счет не оплачен с депозита, верните их клиенту. Ключ списания: ") + w.key;
    // The text goes both to the manager messages and to the diagnostic log, with the key, so that
    // a person can trace the write-off.
    ctx_.journals().addNewManageMsg(text);
    ctx_.diag(text);
}

bool ClientDeposits::card_allows_deposit(const order_header_struct& h) const
{
    // A pre-billed order is the cafe's; one paid without a pre-bill the fast food's.
    const QString column = h.printed == 1 ? QStringLiteral("useCumulativeSystemInCafe")
                                          : QStringLiteral("useCumulativeSystemInFastFood");
    // The column name is spliced into the statement, but only the two fixed names above can reach
    // it. Any value other than 1 refuses the deposit.
    return sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT %1 FROM s_discount WHERE id = ?").arg(column),
                       {h.discount_id})
               .toInt()
        == 1;
}

DepositWriteOff ClientDeposits::update_d_balance(const order_header_struct& h, int payment_number)
{
    const double amount = deposit_part(h);
    // With no deposit part the write-off keeps the outcome Nothing, so settled() lets the payment
    // go on.
    if (amount <= 0)
        return {};
    DepositWriteOff w = describe(h, payment_number, amount);
    // Refused is the default from here on, so each early return below stops the payment with
    // nothing taken.
    w.outcome = DepositWriteOff::Outcome::Refused;
    if (!available() || (online && !online())) {
        ctx_.port().show_message(QStringLiteral("Для списания депозита у клиента нужен интернет.."));
        return w;
    }
    if (!card_allows_deposit(h)) {
        ctx_.port().show_message(QStringLiteral("Клиент не участвует в депозитной системе..."));
        return w;
    }
    QString error;
    // order_id is sent as "0"; the order reaches the back office only through idlink, which is the
    // write-off key.
    const QString answer = post(QStringLiteral("/front/php_local/set_deposit.php"),
                                {{QStringLiteral("employee_id"), QString::number(ctx_.run().employee_id)},
                                 {QStringLiteral("client_id"), QString::number(h.client_id)},
                                 {QStringLiteral("order_id"), QStringLiteral("0")},
                                 {QStringLiteral("wpid"), QString::number(ctx_.run().wpid.get())},
                                 {QStringLiteral("idlink"), w.key},
                                 {QStringLiteral("value"), shortest(amount)}},
                                &error);
    if (answer.trimmed().isEmpty()) {
        // The request may have reached the back office and only its answer
        // got lost: the money may be gone. The same key asked again (the
        // order paid again from the deposit) takes nothing twice.
        w.outcome = DepositWriteOff::Outcome::InDoubt;
        // The error text is kept so that refund's manager message can quote it.
        w.error = error.trimmed();
        ctx_.diag(QStringLiteral("Списание депозита по ключу ") + w.key + QStringLiteral(" без ответа: ") + w.error);
        ctx_.port().show_message(QStringLiteral("Ошибка при списании баланса у клиента...") + (error.isEmpty() ? QString() : ' ' + error));
        return w;
    }
    // Any non-empty answer whose first line is not "ok" is a refusal: the money is taken to be
    // untouched, and that first line is shown.
    if (first_line(answer) != QLatin1String("ok")) {
        ctx_.port().show_message(QStringLiteral("Ошибка при списании баланса у клиента...") + ' ' + first_line(answer));
        return w;
    }
    // Only here does the outcome become Confirmed, the one state that refund sends back.
    w.outcome = DepositWriteOff::Outcome::Confirmed;
    return w;
}

bool ClientDeposits::lower_local_balance(const order_header_struct& h)
{
    const double amount = deposit_part(h);
    // With no deposit part there is nothing to lower, so the caller's transaction may go on.
    if (amount <= 0)
        return true;
    const QSqlDatabase db = ctx_.base().dbConnect();
    // Read after pay_order wrote the payment: the type paid must be the one stored.
    const int stored_type = sql::scalar(db, QStringLiteral("SELECT paymentid FROM d_order WHERE id = ?"), {h.id}).toInt();
    // A mismatch is only shown and journalled; the balance is still lowered below.
    if (stored_type != h.payment_id) {
        const QString text = QStringLiteral("Ошибка проверки типа оплаты на роль депозита! Счет № ") + QString::number(h.id)
            + QStringLiteral(", Тип оплаты входящий ") + QString::number(h.payment_id) + QStringLiteral(",")
            + QStringLiteral(" Тип оплаты в базе ") + QString::number(stored_type);
        ctx_.port().show_message(text);
        ctx_.journals().journal(text, 0);
    }
    // The returned result is that of this update alone.
    return sql::exec(db, QStringLiteral("UPDATE d_balance_total SET deposit = deposit - ? WHERE clientid = ?"),
                     {amount, h.client_id});
}

bool ClientDeposits::refund(const DepositWriteOff& w)
{
    if (w.outcome == DepositWriteOff::Outcome::InDoubt) {
        ask_to_check(w, QStringLiteral("ответ сервера на списание не получен")
                            + (w.error.isEmpty() ? QString() : QStringLiteral(" (") + w.error + ')') + '.');
        // Returns true because nothing was sent back and nothing failed; the manager message
        // carries the case.
        return true;
    }
    // Nothing and Refused took no money, so there is nothing to return.
    if (!w.confirmed())
        return true;
    QString error;
    // This checks only `post`, not `online`. Without `post` the answer is empty, done is false,
    // and the message asks for a manual return. refund_of names the write-off by its key.
    const QString answer = available() ? post(QStringLiteral("/front/php_local/add_client_deposit.php"),
                                              {{QStringLiteral("employee_id"), QString::number(ctx_.run().employee_id)},
                                               {QStringLiteral("client_id"), QString::number(w.client_id)},
                                               {QStringLiteral("value"), shortest(w.amount)},
                                               {QStringLiteral("wpid"), QString::number(ctx_.run().wpid.get())},
                                               {QStringLiteral("refund_of"), w.key}},
                                              &error)
                                       : QString();
    const bool done = first_line(answer) == QLatin1String("ok");
    // The failure text quotes the request error when no answer came, and otherwise the answer's
    // first line.
    const QString text = done
        ? QStringLiteral("Оплата счета №") + w.order_number + QStringLiteral(" не проведена: списание депозита клиента \"")
            + w.client_name + QStringLiteral("\" ") + shortest(w.amount) + QStringLiteral(" возвращено.")
        : QStringLiteral("Оплата счета №") + w.order_number + QStringLiteral(" не проведена, но депозит клиента \"")
            + w.client_name + QStringLiteral("\" (") + shortest(w.amount)
            + QStringLiteral(") списан и не возвращен! Верните его клиенту вручную. Ответ: ")
            + (answer.isEmpty() ? error : first_line(answer));
    ctx_.journals().addNewManageMsg(text);
    ctx_.diag(text);
    return done;
}

