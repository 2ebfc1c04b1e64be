/*
 * Credits money to a client's deposit at the back office, then updates the local balance and
 * prints a slip. top_up asks for confirmation and then calls add_client_deposit. That method
 * checks the client, its deposit membership, the amount and the connection, and then posts the
 * request with an idempotency key. The key is kept in members between calls, so a retry of the
 * same client and amount reuses it until an "ok" clears it or start_new is called.
 */
#include "DepositTopUp.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

#include <QUuid>

namespace {

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

DepositTopUp::DepositTopUp(AppContext& ctx) : ctx_(ctx) {}

bool DepositTopUp::in_deposit_system(int client_id)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    // The client's folder; 0 adds no folder match because of the "? > 0" term.
    const int folder = sql::scalar(db, QStringLiteral("SELECT parentid FROM s_clients WHERE id = ?"), {client_id}).toInt();
    return sql::scalar(db, QStringLiteral("SELECT COUNT(*) FROM t_discount_clients WHERE clientid = ? OR (clientid = ? AND ? > 0)"),
                       {client_id, folder, folder})
               .toInt()
        > 0;
}

bool DepositTopUp::top_up(int client_id, const QString& client_name, double amount)
{
    // With no client the question is skipped, and add_client_deposit reports "Не выбран
    // контрагент!".
    if (client_id > 0
        && !ctx_.port().ask_yes_no(QStringLiteral("Вы уверены, что хотите начислить контрагенту ") + quoted(client_name)
                                   + QStringLiteral(" депозит, равный сумме ") + quoted(texts::general_number(amount))
                                   + QStringLiteral(" ?")))
        return false;
    return add_client_deposit(client_id, client_name, amount);
}

bool DepositTopUp::add_client_deposit(int client_id, const QString& client_name, double amount)
{
    if (client_id <= 0) {
        ctx_.port().show_message(QStringLiteral("Не выбран контрагент!"));
        return false;
    }
    if (!in_deposit_system(client_id)) {
        ctx_.port().show_message(QStringLiteral("Клиент не учавствует в депозитной системе..."));
        return false;
    }
    // The negated comparison rejects NaN as well as zero and negative amounts.
    if (!(amount > 0)) {
        ctx_.port().show_message(QStringLiteral("Проверьте начисляемую сумму!"));
        return false;
    }
    if (!post || (online && !online())) {
        ctx_.port().show_message(QStringLiteral("Отсутствует подключение к интернету..."), MessageOptions::closing_after(3000));
        return false;
    }
    // The same top-up asked again (after a lost answer) keeps its key.
    if (key_.isEmpty() || key_client_ != client_id || key_amount_ != amount) {
        // The key combines the workplace id with a random UUID.
        key_ = QStringLiteral("topup/") + QString::number(ctx_.run().wpid.get()) + QLatin1Char('/')
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
        key_client_ = client_id;
        key_amount_ = amount;
    }
    const QString start = QStringLiteral("Ошибка при пополнении депозита у контрагента ") + quoted(client_name);
    QString error;
    const QString answer = post(QStringLiteral("/front/php_local/add_client_deposit.php"),
                                {{QStringLiteral("employee_id"), QString::number(ctx_.run().employee_id)},
                                 {QStringLiteral("client_id"), QString::number(client_id)},
                                 {QStringLiteral("value"), texts::general_number(amount)},
                                 {QStringLiteral("wpid"), QString::number(ctx_.run().wpid.get())},
                                 {QStringLiteral("credit_key"), key_}},
                                &error);
    if (!error.isEmpty()) {
        ctx_.diag(start + QStringLiteral("... КОД ") + error);
        ctx_.port().show_message(start + QStringLiteral("... КОД ") + error);
        return false;
    }
    // Only a first line of exactly "ok" counts as credited; any other first line is shown to the
    // user.
    const QString first = answer.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (answer.trimmed().isEmpty()) {
        ctx_.port().show_message(start + QStringLiteral("... Ответ от сервера пуст!"));
        return false;
    }
    if (first != QLatin1String("ok")) {
        ctx_.port().show_message(start + QStringLiteral("... Ответ от сервера: ") + first);
        return false;
    }
    // The key is cleared after a confirmed top-up, so a later top-up of the same client and amount
    // gets a new key.
    key_.clear();
    // The local copy follows what the back office confirmed.
    sql::exec(ctx_.base().dbConnect(), QStringLiteral("UPDATE d_balance_total SET deposit = IFNULL(deposit, 0) + ? WHERE clientid = ?"),
              {amount, client_id});
    ctx_.port().show_message(QStringLiteral("Депозит контрагента ") + quoted(client_name)
                             + QStringLiteral(", успешно пополнен на сумму ") + quoted(texts::general_number(amount)));
    // The slip's answer is not checked, and true is returned whatever the printer does.
    if (print_slip)
        print_slip(client_id, amount); // a slip that did not print reports itself; the money is credited
    return true;
}
