/*
 * Keeps cash documents for money put into or taken out of the till. book and
 * book_with_counterparty gather and check the input. store_and_register inserts the document in a
 * transaction, marked as waiting for the register and numbered by its row id, then
 * register_document sends the movement to the fiscal register when the workplace uses one, and
 * mark_registered sets conducted to 0. The print hook runs last. register_waiting later settles
 * documents of this cash desk still left waiting. hooks_.previous_cash_operation carries the last
 * counterparty operation across calls.
 */
#include "CashDocuments.h"

#include "AppContext.h"
#include "DeviceLinks.h"
#include "Rights.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "money.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlQuery>

CashDocuments::CashDocuments(AppContext& ctx, CashDeskHooks& hooks) : ctx_(ctx), hooks_(hooks) {}

QString CashDocuments::table(bool income) const
{
    return income ? QStringLiteral("d_cash_income") : QStringLiteral("d_cash_outcome");
}

// Read anew on every call; booking, the duplicate check and register_waiting all use it.
int CashDocuments::cash_desk_id()
{
    return sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT cashid FROM t_workplace WHERE workplaceid = ?"),
                       {ctx_.run().wpid.get()})
        .toInt(); // NULL and no row read as 0
}

bool CashDocuments::check_cash_module()
{
    if (cash_desk_id() > 0)
        return true;
    ctx_.port().show_message(QStringLiteral("\"Денежный\" модуль не включен! Для включения \"денежного\" модуля в личном "
                                            "кабинете в настройках рабочего места, нужно указать кассу!"));
    return false;
}

// Both tables are joined with a literal kind column. The sort is by date (column 3), then by id
// (column 8), so documents of the same second show the newest id first. The running number follows
// that order from 1.
bool CashDocuments::load(QList<CashDocumentRow>& rows)
{
    const QString part = QStringLiteral(
        "SELECT '%1', c.conducted, c.dt, c.amount, t.name, p.name, c.note, c.id FROM %2 c "
        "LEFT JOIN s_type_inout t ON t.id = c.type_inout LEFT JOIN s_clients p ON p.id = c.clientid");
    // The running number is given here, the same way on both engines.
    QSqlQuery q(ctx_.base().dbConnect());
    q.setForwardOnly(true);
    QString error;
    if (!sql::exec(q,
                   part.arg(QStringLiteral("Поступление"), QStringLiteral("d_cash_income")) + QStringLiteral(" UNION ALL ")
                       + part.arg(QStringLiteral("Расход"), QStringLiteral("d_cash_outcome"))
                       + QStringLiteral(" ORDER BY 3 DESC, 8 DESC"),
                   {}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка выполнения запроса кассовых операций! ") + error);
        return false;
    }
    QList<CashDocumentRow> read;
    while (q.next()) {
        CashDocumentRow r;
        r.number = read.size() + 1;
        r.kind = q.value(0).toString();
        const int conducted = q.value(1).toInt();
        // 1 is "Передан", kAwaitingRegister is "Не пробит на кассе", and any other value, such as
        // 0, is "Не передан".
        r.status = conducted == 1                 ? QStringLiteral("Передан")
                 : conducted == kAwaitingRegister ? QStringLiteral("Не пробит на кассе")
                                                  : QStringLiteral("Не передан");
        r.date = sql::to_datetime(q.value(2)).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        r.amount = round_half_even(q.value(3).toDouble(), 3);
        r.article = q.value(4).toString();
        r.client = q.value(5).toString();
        r.note = q.value(6).toString();
        read.append(r);
    }
    rows = read;
    return true;
}

// Only non-group articles, sorted by name; a failed query gives an empty list.
QList<std::pair<int, QString>> CashDocuments::articles()
{
    QList<std::pair<int, QString>> list;
    QSqlQuery q(ctx_.base().dbConnect());
    if (sql::exec(q, QStringLiteral("SELECT id, name FROM s_type_inout WHERE isgroup = 0 ORDER BY name")))
        while (q.next())
            list.append({q.value(0).toInt(), q.value(1).toString()});
    return list;
}

// Prompts run in order: right, amount, article, note. Any refusal or cancel returns 0 before
// anything is stored.
int CashDocuments::book(bool income)
{
    if (!Rights(ctx_).check_front_right(income ? QStringLiteral("can_add_money") : QStringLiteral("can_take_money")))
        return 0;
    InputRequest amount_request;
    amount_request.caption = QStringLiteral("Введите сумму");
    const std::optional<QString> typed = ctx_.port().input_value(amount_request);
    if (!typed)
        return 0;
    bool ok = false;
    // The amount is rounded to two decimals before the check, so "0.004" becomes 0 and is refused.
    const double amount = round_half_even(texts::parse_decimal(*typed, &ok), 2);
    if (!ok || amount <= 0) {
        ctx_.port().show_message(QStringLiteral("Сумма документа должна быть больше нуля!"));
        return 0;
    }
    int type_inout = 0;
    const QList<std::pair<int, QString>> list = articles();
    // With no articles the list is not shown and type_inout stays 0.
    if (!list.isEmpty()) {
        ListChoiceRequest request;
        request.captions = {QStringLiteral("Статья")};
        for (const auto& [id, name] : list)
            request.rows.append({name});
        const ListChoiceAnswer answer = ctx_.port().choose_from_list(request);
        // Only an accepted answer (result 1) with a row inside the list is taken.
        if (answer.result != 1 || answer.row < 0 || answer.row >= list.size())
            return 0;
        type_inout = list[answer.row].first;
    }
    TextRequest note_request;
    note_request.caption = QStringLiteral("Примечание");
    const std::optional<QString> note = ctx_.port().edit_text(note_request);
    if (!note)
        return 0;
    return store_and_register(income, amount, type_inout, *note);
}

int CashDocuments::book_with_counterparty(const Draft& draft)
{
    if (!Rights(ctx_).check_front_right(draft.income ? QStringLiteral("can_add_money") : QStringLiteral("can_take_money")))
        return 0;
    const QSqlDatabase db = ctx_.base().dbConnect();
    QSqlQuery client(db);
    // A missing id, a failed query and an unknown client all give the same message.
    if (draft.client_id <= 0
        || !sql::exec(client, QStringLiteral("SELECT isgroup FROM s_clients WHERE id = ?"), {draft.client_id}) || !client.next()) {
        ctx_.port().show_message(QStringLiteral("Не выбран контрагент!"));
        return 0;
    }
    if (client.value(0).toInt() == 1) {
        ctx_.port().show_message(QStringLiteral("Нельзя выполнить операцию для группы контрагентов"));
        return 0;
    }
    // Releases the client query before the later statements run on the same connection.
    client.finish();
    bool ok = false;
    const double amount = round_half_even(texts::parse_decimal(draft.amount, &ok), 2);
    if (!ok || amount <= 0) {
        ctx_.diag(QStringLiteral("Неправильно введено значение суммы... ") + draft.amount);
        ctx_.port().show_message(QStringLiteral("Неправильно введено значение суммы..."));
        return 0;
    }
    // What the previous operation of this run was, to catch a double tap.
    const QString parameters = QStringList{QString::number(ctx_.run().employee_id), QString::number(ctx_.run().idap.get()),
                                           QString::number(draft.client_id), QString::number(cash_desk_id()),
                                           QString::number(amount, 'f', 2)}
                                   .join(QLatin1Char('/'));
    const QString question = parameters == hooks_.previous_cash_operation
        ? QStringLiteral("Предыдущая операция была с теми же параметрами.") + QStringLiteral("\n\r") + QStringLiteral("Выполнить операцию?")
        : QStringLiteral("Выполнить операцию?");
    if (!ctx_.port().ask_yes_no(question))
        return 0;
    const int id = store_and_register(draft.income, amount, draft.type_inout, draft.note, draft.client_id);
    if (id <= 0)
        return 0;
    // Set whenever a document was stored, including one the register refused and which still
    // waits.
    hooks_.previous_cash_operation = parameters;
    // The upload takes it on its next run; ask for that run now.
    if (hooks_.run_sync_now)
        hooks_.run_sync_now();
    // The success message closes itself after 3000 ms.
    ctx_.port().show_message(QStringLiteral("Операция успешно завершена!"), MessageOptions::closing_after(3000));
    return id;
}

int CashDocuments::store_and_register(bool income, double amount, int type_inout, const QString& note, int client_id)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    // Read outside the transaction; a NULL organisation is stored as 0.
    const QVariant organisation =
        sql::scalar(db, QStringLiteral("SELECT organisation FROM s_automated_point WHERE id = ?"), {ctx_.run().idap.get()});
    QString error;
    // Stored first, waiting for the register, in one transaction with its
    // number: the money is never registered for a document that does not
    // exist, and no document is ever left without its number.
    TDM_BASE& base = ctx_.base();
    int id = 0;
    // If the transaction cannot start, id stays 0 and the failure message shows with an empty
    // error.
    if (base.start_transaction()) {
        id = insert_document(db, income,
                             {texts::db_datetime(ctx_.clock().now()), amount, cash_desk_id(), client_id, ctx_.run().employee_id,
                              organisation.toInt(), type_inout, note},
                             &error);
        // A failed commit resets id, so the rollback below runs for it as well.
        if (id > 0 && !base.commit_transaction())
            id = 0;
        if (id <= 0)
            base.rollback_transaction();
    }
    if (id <= 0) {
        ctx_.port().show_message(QStringLiteral("Не удалось сохранить кассовый документ! ") + error);
        return 0;
    }
    // A register failure still returns the id: the document exists and stays waiting for
    // register_waiting.
    if (!register_document(income, id, amount)) {
        ctx_.port().show_message(QStringLiteral("Документ сохранен, но не пробит на кассе! Он будет предложен для "
                                                "регистрации при следующем открытии \"Кассовые операции\"."));
        return id;
    }
    // The article and client names are looked up by id only for the printed slip.
    if (hooks_.print_cash_operation) {
        const QString article =
            sql::scalar(db, QStringLiteral("SELECT name FROM s_type_inout WHERE id = ?"), {type_inout}).toString();
        const QString client =
            sql::scalar(db, QStringLiteral("SELECT name FROM s_clients WHERE id = ?"), {client_id}).toString();
        const QString printed = hooks_.print_cash_operation(income ? QStringLiteral("add") : QStringLiteral("take"), article,
                                                            QString::number(id), note, QString::number(amount, 'f', 2), client);
        if (!printed.isEmpty())
            ctx_.port().show_message(QStringLiteral("Документ сохранен, но не распечатан! ") + printed);
    }
    return id;
}

// values must hold the eight columns in the listed order; the ninth, conducted, is always
// kAwaitingRegister.
int CashDocuments::insert_document(const QSqlDatabase& db, bool income, const QVariantList& values, QString* error)
{
    const QString table = income ? QStringLiteral("d_cash_income") : QStringLiteral("d_cash_outcome");
    QVariantList bound = values;
    bound << kAwaitingRegister;
    if (!sql::exec(db,
                   QStringLiteral("INSERT INTO ") + table
                       + QStringLiteral(" (dt, amount, cashid, clientid, employeeid, organizationid, type_inout, note, "
                                        "conducted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   bound, error))
        return 0;
    // The id comes from the same connection's last insert, and idout is set to that same value, so
    // a document's number equals its id.
    const int id = int(sql::last_insert_id(db));
    if (id <= 0 || !sql::exec(db, QStringLiteral("UPDATE ") + table + QStringLiteral(" SET idout = ? WHERE id = ?"), {id, id}, error))
        return 0;
    return id;
}

// When the workplace does not use the register (use_FR not 1), nothing is sent and the document is
// only marked. Otherwise FR_money must answer 1.
bool CashDocuments::register_document(bool income, int id, double amount)
{
    FiscalRegistration* fiscal = ctx_.devices().fiscal;
    if (ctx_.workplace().use_FR == 1) {
        if (!fiscal || fiscal->FR_money(income ? QStringLiteral("in") : QStringLiteral("out"), amount) != 1)
            return false;
    }
    return mark_registered(income, id);
}

// Sets conducted from kAwaitingRegister to 0; a row in any other state is not touched.
bool CashDocuments::mark_registered(bool income, int id)
{
    // Marked only from the waiting state: a second mark of the same document
    // changes nothing.
    QString error;
    if (!sql::exec(ctx_.base().dbConnect(),
                   QStringLiteral("UPDATE ") + table(income) + QStringLiteral(" SET conducted = 0 WHERE id = ? AND conducted = ?"),
                   {id, kAwaitingRegister}, &error)) {
        // The register holds the money; the document stays waiting and is
        // offered again with a warning.
        ctx_.diag(QStringLiteral("Кассовый документ пробит, но не отмечен! ") + error);
        return false;
    }
    return true;
}

int CashDocuments::register_waiting()
{
    struct Waiting
    {
        bool income;
        int id;
        double amount;
    };
    QList<Waiting> waiting;
    // Only this workplace's cash desk: tills sharing the database each keep
    // their own documents to register on their own register.
    const int cash_desk = cash_desk_id();
    // Incomes are read first, then outcomes, each by id. All of them are read before any prompt,
    // so registering one does not disturb an open query.
    for (bool income : {true, false}) {
        QSqlQuery q(ctx_.base().dbConnect());
        // A failed query skips that table and goes on with the other.
        if (!sql::exec(q,
                       QStringLiteral("SELECT id, amount FROM ") + table(income)
                           + QStringLiteral(" WHERE conducted = ? AND cashid = ? ORDER BY id"),
                       {kAwaitingRegister, cash_desk}))
            continue;
        while (q.next())
            waiting.append({income, q.value(0).toInt(), q.value(1).toDouble()});
    }
    int registered = 0;
    for (const Waiting& w : waiting) {
        const QString text = (w.income ? QStringLiteral("Поступление") : QStringLiteral("Расход")) + QStringLiteral(" №")
            + QString::number(w.id) + QStringLiteral(" на сумму ") + QString::number(w.amount, 'f', 2)
            + QStringLiteral(" не пробито на кассе. Пробить сейчас?\r\nЕсли касса уже показывает эту операцию, нажмите \"Нет\": документ будет отмечен без повторного пробития.");
        // "Нет": the register already holds it (a stop between registering
        // and marking); it is only marked.
        const bool registered_now = ctx_.port().ask_yes_no(text) ? register_document(w.income, w.id, w.amount)
                                                                 : mark_registered(w.income, w.id);
        // The count covers documents registered or marked now; each failure is reported on its
        // own.
        if (registered_now)
            ++registered;
        else
            ctx_.port().show_message(QStringLiteral("Не удалось пробить кассовый документ на кассе!"));
    }
    return registered;
}
