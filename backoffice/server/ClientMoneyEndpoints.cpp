/*
 * Serves the workstation's client-money endpoints against the store's SQL tables: the deposit
 * balance, new clients, deposit write-offs and credits, and gift certificates. Each handler that
 * reads or writes the tables does so under store_.lock(). Every deposit change goes through
 * change_deposit, which shifts d_balance_total and r_client_sum under a fresh marker. Each
 * write-off or credit also adds a row to bo_deposit_moves, whose order_link lets a retried request
 * be answered as done instead of moving money twice. A certificate's state goes from 0 (unsold) to
 * 1 (sold) to 2 (used). Answers are plain text, and certificate answers start with a three-digit
 * code line.
 */
#include "ClientMoneyEndpoints.h"

#include "Http.h"
#include "ReferenceRows.h"
#include "Store.h"
#include "sql_util.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>

namespace {

QString now_text()
{
    // Local time to the second, written into the at column of bo_deposit_moves.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString amount_text(double value)
{
    // The shortest text that reads back to the same double: 12.5 gives "12.5" and 100.0 gives
    // "100".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// First line "001" is success for the certificate endpoints; anything else
// carries the reason on the second line.
Answer certificate_answer(const QString& code, const QString& line)
{
    return Answer::text(code + QLatin1Char('\n') + line);
}

} // namespace

// Gives nothing for an unknown id or a group row. A client with no balance row has a balance of 0.
// The balance is the sum over all of the client's d_balance_total rows.
std::optional<double> ClientMoneyEndpoints::deposit(int client_id)
{
    if (!sql::scalar(store_.db(), QStringLiteral("SELECT 1 FROM s_clients WHERE id = ? AND isgroup = 0"), {client_id}).isValid())
        return std::nullopt;
    return sql::scalar(store_.db(), QStringLiteral("SELECT IFNULL(SUM(deposit), 0) FROM d_balance_total WHERE clientid = ?"),
                       {client_id})
        .toDouble();
}

// Takes no lock and opens no transaction of its own; the callers below hold the lock and wrap the
// call in a StoreTransaction. A negative amount is a write-off.
bool ClientMoneyEndpoints::change_deposit(int client_id, double amount, QString* error)
{
    const QSqlDatabase db = store_.db();
    const QString marker = store_.next_marker();
    if (!sql::scalar(db, QStringLiteral("SELECT 1 FROM d_balance_total WHERE clientid = ?"), {client_id}).isValid()) {
        // The first balance row gets id 1 (the largest id plus 1). The same marker fills both
        // bo_marker and bo_created.
        const qint64 id = sql::scalar(db, QStringLiteral("SELECT IFNULL(MAX(id), 0) + 1 FROM d_balance_total")).toLongLong();
        if (!sql::exec(db,
                       QStringLiteral("INSERT INTO d_balance_total (id, clientid, deposit, points, bo_marker, bo_created) "
                                      "VALUES (?, ?, 0, 0, ?, ?)"),
                       {id, client_id, marker, marker}, error))
            return false;
    }
    // The workstations see the new balance with their next download.
    return sql::exec(db,
                     QStringLiteral("UPDATE d_balance_total SET deposit = IFNULL(deposit, 0) + ?, bo_marker = ? "
                                    "WHERE clientid = ?"),
                     {amount, marker, client_id}, error)
        && sql::exec(db,
                     QStringLiteral("UPDATE r_client_sum SET deposit = IFNULL(deposit, 0) + ?, bo_marker = ? "
                                    "WHERE clientid = ?"),
                     {amount, marker, client_id}, error);
}

void ClientMoneyEndpoints::add_to(Router& router)
{
    // get_credit below gives the same value. A non-numeric clientid turns into 0, which matches no
    // client row here and so answers "not found".
    router.add(QStringLiteral("/front/php_local/get_deposit.php"), Access::Session, [this](const Call& call) {
        auto guard = store_.lock();
        const std::optional<double> balance = deposit(call.field(QStringLiteral("clientid")).toInt());
        return balance ? Answer::text(amount_text(*balance)) : Answer::text(QStringLiteral("Клиент не найден"));
    });

    // A new client of the directory, downloaded by every workstation.
    router.add(QStringLiteral("/front/php_local/add_client.php"), Access::Session, [this](const Call& call) {
        // A value that is not a JSON object gives an empty object: fio is then empty, and the
        // request is refused.
        const QJsonObject v = QJsonDocument::fromJson(call.field(QStringLiteral("value")).toUtf8()).object();
        // Converts any JSON member to trimmed text, so a numeric card or phone is stored as its
        // text.
        const auto text = [&v](const char* member) { return v.value(QLatin1String(member)).toVariant().toString().trimmed(); };
        if (text("fio").isEmpty())
            return Answer::text(QStringLiteral("Не заполнено ФИО"));
        auto guard = store_.lock();
        // The next id is taken while the lock is held, so two adds cannot get the same id; idout
        // repeats it.
        const qint64 id = sql::scalar(store_.db(), QStringLiteral("SELECT IFNULL(MAX(id), 0) + 1 FROM s_clients")).toLongLong();
        // An empty birthday is stored as NULL, not as an empty string.
        const QVariant birthday = text("dbir").isEmpty() ? QVariant() : QVariant(text("dbir"));
        QString error;
        if (!ReferenceRows(store_).insert(QStringLiteral("s_clients"),
                                          {{QStringLiteral("id"), id}, {QStringLiteral("idout"), id},
                                           {QStringLiteral("parentid"), text("parent_id").toLongLong()},
                                           {QStringLiteral("name"), text("fio")}, {QStringLiteral("isgroup"), 0},
                                           {QStringLiteral("shtrih"), text("card")}, {QStringLiteral("phone"), text("tel")},
                                           {QStringLiteral("address"), text("adr")}, {QStringLiteral("info"), text("sup_inf")},
                                           {QStringLiteral("birthday"), birthday}, {QStringLiteral("mark_deleted"), 0}},
                                          store_.next_marker(), &error))
            return Answer::text(QStringLiteral("Ошибка записи клиента: ") + error);
        // Success is "ok" followed by the new id on a second line.
        return Answer::text(QStringLiteral("ok\n") + QString::number(id));
    });

    // The client's credit: the balance of its account here, negative when it owes.
    router.add(QStringLiteral("/front/php_local/get_credit.php"), Access::Session, [this](const Call& call) {
        auto guard = store_.lock();
        const std::optional<double> balance = deposit(call.field(QStringLiteral("clientid")).toInt());
        return balance ? Answer::text(amount_text(*balance)) : Answer::text(QStringLiteral("Клиент не найден"));
    });

    // A write-off inside the workstation's payment; keyed by the payment it
    // belongs to (idlink: the order's link and the payment's number), so that
    // a retried payment takes the money once. A key already used answers
    // "ok" only for the same client and amount: another write-off that came
    // with the same key is refused, never taken for done.
    router.add(QStringLiteral("/front/php_local/set_deposit.php"), Access::Session, [this](const Call& call) {
        const int client = call.field(QStringLiteral("client_id")).toInt();
        bool ok = false;
        const double value = call.field(QStringLiteral("value")).toDouble(&ok);
        const QString order_link = call.field(QStringLiteral("idlink")).trimmed();
        // The amount must parse and be above zero.
        if (!ok || value <= 0)
            return Answer::text(QStringLiteral("Неверная сумма списания"));
        auto guard = store_.lock();
        // An empty idlink skips the duplicate check, so every such request takes money again.
        if (!order_link.isEmpty()) {
            QSqlQuery done(store_.db());
            sql::exec(done, QStringLiteral("SELECT client_id, amount FROM bo_deposit_moves WHERE order_link = ?"), {order_link});
            if (done.next()) {
                // Stored write-offs are negative. A stored -150 with a retried value of 150
                // answers "ok"; a value of 100, or another client, is refused.
                const bool same = done.value(0).toInt() == client && std::abs(-done.value(1).toDouble() - value) < 1e-9;
                return Answer::text(same ? QStringLiteral("ok")
                                         : QStringLiteral("Списание с этим ключом уже проведено для другого клиента или суммы"));
            }
        }
        const std::optional<double> balance = deposit(client);
        if (!balance)
            return Answer::text(QStringLiteral("Клиент не найден"));
        // The 1e-9 tolerance lets a write-off that equals the balance bring it to zero.
        if (*balance + 1e-9 < value)
            return Answer::text(QStringLiteral("Недостаточно средств на депозите клиента: ") + amount_text(*balance));
        // The balance change and its bo_deposit_moves row are committed together.
        StoreTransaction transaction(store_.db());
        QString error;
        if (!change_deposit(client, -value, &error)
            || !sql::exec(store_.db(),
                          QStringLiteral("INSERT INTO bo_deposit_moves (client_id, amount, wpid, employee_id, order_link, at) "
                                         "VALUES (?, ?, ?, ?, ?, ?)"),
                          {client, -value, call.who->wpid, call.field(QStringLiteral("employee_id")).toInt(),
                           order_link.isEmpty() ? QVariant() : QVariant(order_link), now_text()},
                          &error)
            || !transaction.commit())
            return Answer::text(QStringLiteral("Ошибка списания: ") + error);
        return Answer::text(QStringLiteral("ok"));
    });

    router.add(QStringLiteral("/front/php_local/add_client_deposit.php"), Access::Session, [this](const Call& call) {
        const int client = call.field(QStringLiteral("client_id")).toInt();
        bool ok = false;
        const double value = call.field(QStringLiteral("value")).toDouble(&ok);
        if (!ok || value <= 0)
            return Answer::text(QStringLiteral("Неверная сумма пополнения"));
        // A refund names the write-off it gives back: it is credited once,
        // and the write-off's key is freed so that the order can be paid
        // from the deposit again. Nothing to give back is a success.
        const QString refund_of = call.field(QStringLiteral("refund_of")).trimmed();
        auto guard = store_.lock();
        // The client must exist before any refund is looked up.
        if (!deposit(client))
            return Answer::text(QStringLiteral("Клиент не найден"));
        qint64 refunded_move = 0;
        double credit = value;
        // The refund looks for this client's negative move with order_link equal to refund_of. If
        // there is none, the answer is "ok" and nothing is credited.
        if (!refund_of.isEmpty()) {
            QSqlQuery move(store_.db());
            sql::exec(move,
                      QStringLiteral("SELECT id, amount FROM bo_deposit_moves WHERE order_link = ? AND client_id = ? AND amount < 0"),
                      {refund_of, client});
            if (!move.next())
                return Answer::text(QStringLiteral("ok"));
            refunded_move = move.value(0).toLongLong();
            // The value sent is ignored for a refund: with value=50 and a stored write-off of
            // -120, 120 is credited.
            credit = -move.value(1).toDouble(); // exactly what was taken
        }
        // A credit that names itself (a return paid back to the deposit) is
        // made once: sent again after a lost answer, it is only confirmed.
        const QString credit_key = call.field(QStringLiteral("credit_key")).trimmed();
        // A positive move already stored under this key means the credit was made before, so it is
        // confirmed without crediting again.
        if (!credit_key.isEmpty()
            && sql::scalar(store_.db(),
                           QStringLiteral("SELECT COUNT(*) FROM bo_deposit_moves WHERE order_link = ? AND client_id = ? AND amount > 0"),
                           {credit_key, client})
                       .toInt()
                   > 0)
            return Answer::text(QStringLiteral("ok"));
        StoreTransaction transaction(store_.db());
        QString error;
        // The refunded write-off's link is rewritten, for example "A1/2" with id 7 becomes "A1/2
        // refunded 7". set_deposit with "A1/2" then finds no earlier write-off, and a second
        // refund finds nothing to give back.
        if (refunded_move != 0
            && !sql::exec(store_.db(),
                          QStringLiteral("UPDATE bo_deposit_moves SET order_link = ? WHERE id = ?"),
                          {refund_of + QStringLiteral(" refunded ") + QString::number(refunded_move), refunded_move}, &error))
            return Answer::text(QStringLiteral("Ошибка пополнения: ") + error);
        if (!change_deposit(client, credit, &error)
            || !sql::exec(store_.db(),
                          QStringLiteral("INSERT INTO bo_deposit_moves (client_id, amount, wpid, employee_id, order_link, at) "
                                         "VALUES (?, ?, ?, ?, ?, ?)"),
                          {client, credit, call.who->wpid, call.field(QStringLiteral("employee_id")).toInt(),
                           credit_key.isEmpty() ? QVariant() : QVariant(credit_key), now_text()},
                          &error)
            || !transaction.commit())
            return Answer::text(QStringLiteral("Ошибка пополнения: ") + error);
        return Answer::text(QStringLiteral("ok"));
    });

    // type sale: the number must exist and be unsold; type use: sold and unused.
    router.add(QStringLiteral("/front/php_local/check_certificate.php"), Access::Session, [this](const Call& call) {
        const QString type = call.field(QStringLiteral("type"));
        const QString number = call.field(QStringLiteral("bar_code")).trimmed();
        auto guard = store_.lock();
        QSqlQuery q(store_.db());
        sql::exec(q, QStringLiteral("SELECT state, certificate_id FROM bo_certificates WHERE number = ?"), {number});
        if (!q.next())
            return certificate_answer(QStringLiteral("002"), QStringLiteral("Сертификат не найден"));
        const int state = q.value(0).toInt();
        // The nominal is compared only for sale, and an empty or "0" certificate_id skips that
        // check.
        const QString kind = call.field(QStringLiteral("certificate_id")).trimmed();
        if (type == QLatin1String("sale")) {
            if (!kind.isEmpty() && kind != QLatin1String("0") && kind != q.value(1).toString())
                return certificate_answer(QStringLiteral("005"), QStringLiteral("Сертификат другого номинала"));
            return state == 0 ? certificate_answer(QStringLiteral("001"), number)
                              : certificate_answer(QStringLiteral("003"), QStringLiteral("Сертификат уже продан"));
        }
        if (type == QLatin1String("use")) {
            if (state == 1)
                return certificate_answer(QStringLiteral("001"), number);
            // State 2 answers 004 (already used); any other state, 0 included, answers 006 (not
            // sold).
            return certificate_answer(state == 2 ? QStringLiteral("004") : QStringLiteral("006"),
                                      state == 2 ? QStringLiteral("Сертификат уже использован")
                                                 : QStringLiteral("Сертификат не продан"));
        }
        // Any type other than sale or use gets code 007.
        return certificate_answer(QStringLiteral("007"), QStringLiteral("Неизвестная операция"));
    });

    // Sells or uses every number of "n1;n2;" for an order, all or nothing; the
    // same order asking again is answered as done.
    router.add(QStringLiteral("/front/php_local/update_t_certificates.php"), Access::Session, [this](const Call& call) {
        const QString type = call.field(QStringLiteral("type"));
        const bool sale = type == QLatin1String("sale");
        if (!sale && type != QLatin1String("use"))
            return certificate_answer(QStringLiteral("007"), QStringLiteral("Неизвестная операция"));
        const QString order = call.field(QStringLiteral("order_id"));
        // Empty items are skipped, so "n1;n2;" gives two numbers, and each is trimmed below.
        const QStringList numbers = call.field(QStringLiteral("t_certificate_id")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (numbers.isEmpty())
            return certificate_answer(QStringLiteral("002"), QStringLiteral("Нет номеров сертификатов"));
        auto guard = store_.lock();
        StoreTransaction transaction(store_.db());
        // sale moves a number from state 0 to 1 and writes sold_order; use moves it from 1 to 2
        // and writes used_order. The column name always comes from one of the two literals above.
        const int from = sale ? 0 : 1;
        const QString order_column = sale ? QStringLiteral("sold_order") : QStringLiteral("used_order");
        for (const QString& raw : numbers) {
            const QString number = raw.trimmed();
            QSqlQuery q(store_.db());
            sql::exec(q, QStringLiteral("SELECT state, %1 FROM bo_certificates WHERE number = ?").arg(order_column), {number});
            // Each early return leaves the transaction uncommitted, which is what makes the batch
            // all or nothing.
            if (!q.next())
                return certificate_answer(QStringLiteral("002"), QStringLiteral("Сертификат не найден: ") + number);
            // Example: a number sold by order 17, sent again for sale by order 17, is skipped;
            // sent by order 18, it gets 003.
            if (q.value(0).toInt() == from + 1 && q.value(1).toString() == order)
                continue; // this order did it already
            if (q.value(0).toInt() != from)
                return certificate_answer(QStringLiteral("003"), QStringLiteral("Сертификат недоступен: ") + number);
            if (!sql::exec(store_.db(),
                           QStringLiteral("UPDATE bo_certificates SET state = ?, %1 = ? WHERE number = ?").arg(order_column),
                           {from + 1, order, number}))
                return certificate_answer(QStringLiteral("008"), QStringLiteral("Ошибка записи"));
        }
        // Success is a bare "001" with no second line.
        return transaction.commit() ? Answer::text(QStringLiteral("001"))
                                    : certificate_answer(QStringLiteral("008"), QStringLiteral("Ошибка записи"));
    });
}

// Inserts the numbers one by one, with no lock or transaction here. It stops at the first failure
// without undoing the numbers already inserted, and an empty list returns true.
bool add_certificate_numbers(Store& store, int certificate_id, const QStringList& numbers, QString* error)
{
    for (const QString& number : numbers)
        if (!sql::exec(store.db(), QStringLiteral("INSERT INTO bo_certificates (number, certificate_id) VALUES (?, ?)"),
                       {number, certificate_id}, error))
            return false;
    return true;
}
