/*
 * Carries out the refund of a paid receipt. search asks the back office (through lookup) for the
 * receipt, loads it into model, takes off what this database returned but has not yet sent, and
 * snapshots the quantities that still_returnable checks later. accept writes a
 * PendingRegistrations record keyed by the source receipt. It then runs one transaction that
 * stores and pays the return order, registers it on the fiscal register, marks the record stored
 * and commits. finish then gives the money back (deposit credit, card refund), writing each step's
 * state into the record first. The constructor hands store_recorded and finish to the
 * reconciliation, so a return a crash interrupted is finished later without being done twice.
 */
#include "OrderReturn.h"

#include "AppContext.h"
#include "CardTerminals.h"
#include "ClientDeposits.h"
#include "Journals.h"
#include "PaymentTypes.h"
#include "PendingRegistrations.h"
#include "ReceiptDoubt.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSqlQuery>
#include <cmath>
#include <utility>

namespace {

// The document kind: the key of this driver's entry in the pending registrations, and the document
// name given to the fiscal register and the order printing.
const QString kDocument = QStringLiteral("return");
// A lookup error equal to this text is shown in a message that closes itself after 2500 ms; other
// errors stay until dismissed.
const QString kNoConnection = QStringLiteral("Отсутствует интернет соединение");

// Shortest decimal text that reads back to the same double, e.g. 12.5 gives "12.5"; used in the
// deposit request and in the manager's messages.
QString amount_text(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// The header part of a recorded return, read back by header_from when the reconciliation stores
// it; the two key lists must match. Fields not listed here, such as id and payTypes, come back at
// their defaults.
QJsonObject header_json(const order_header_struct& h)
{
    return {{"parent_id", h.parent_id},       {"employee_id", h.employee_id},
            {"payment_id", h.payment_id},     {"discount_id", h.discount_id},
            {"client_id", h.client_id},       {"client_name", h.client_name},
            {"object_id", h.object_id},       {"guest_count", h.guest_count},
            {"service_percent", h.service_percent}, {"discount_percent", h.discount_percent},
            {"service_sum", h.service_sum},   {"discount_sum", h.discount_sum},
            {"total_sum", h.total_sum},       {"sum_from_client", h.sum_from_client},
            {"use_sum_discount", h.use_sum_discount}, {"use_position_discount", h.use_position_discount},
            {"note", h.note},                 {"idap", h.idap},
            {"wpid", h.wpid}};
}

// A missing key reads as 0 or an empty string, so a payload without a header yields an all-default
// header.
order_header_struct header_from(const QJsonObject& o)
{
    order_header_struct h;
    h.parent_id = o.value("parent_id").toInt();
    h.employee_id = o.value("employee_id").toInt();
    h.payment_id = o.value("payment_id").toInt();
    h.discount_id = o.value("discount_id").toInt();
    h.client_id = o.value("client_id").toInt();
    h.client_name = o.value("client_name").toString();
    h.object_id = o.value("object_id").toInt();
    h.guest_count = o.value("guest_count").toInt();
    h.service_percent = o.value("service_percent").toInt();
    h.discount_percent = o.value("discount_percent").toInt();
    h.service_sum = o.value("service_sum").toDouble();
    h.discount_sum = o.value("discount_sum").toDouble();
    h.total_sum = o.value("total_sum").toDouble();
    h.sum_from_client = o.value("sum_from_client").toDouble();
    h.use_sum_discount = o.value("use_sum_discount").toInt();
    h.use_position_discount = o.value("use_position_discount").toInt();
    h.note = o.value("note").toString();
    h.idap = o.value("idap").toInt();
    h.wpid = o.value("wpid").toInt();
    return h;
}

// The source position id is written under the key "source", which lines_from reads back.
QJsonArray lines_json(const QList<order_table_struct>& lines)
{
    QJsonArray out;
    for (const order_table_struct& l : lines)
        out.append(QJsonObject{{"item_id", l.item_id},       {"division_id", l.division_id},
                               {"item_name", l.item_name},   {"prot_item_name", l.prot_item_name},
                               {"price", l.price},           {"sum", l.sum},
                               {"count", l.count},           {"service_sum", l.service_sum},
                               {"discount_sum", l.discount_sum}, {"sale_sum", l.sale_sum},
                               {"weight", l.weight},         {"complex", l.complex},
                               {"note", l.note},             {"discount_percent", l.discount_percent},
                               {"service_percent", l.service_percent}, {"source", l.source_return_table_pos_id}});
    return out;
}

// Every line gets printed = -1, the value that returned_here filters t_order rows by when it
// counts what was returned.
QList<order_table_struct> lines_from(const QJsonArray& a)
{
    QList<order_table_struct> lines;
    for (const QJsonValue& v : a) {
        const QJsonObject o = v.toObject();
        order_table_struct l;
        l.item_id = o.value("item_id").toInt();
        l.division_id = o.value("division_id").toInt();
        l.item_name = o.value("item_name").toString();
        l.prot_item_name = o.value("prot_item_name").toString();
        l.price = o.value("price").toDouble();
        l.sum = o.value("sum").toDouble();
        l.count = o.value("count").toDouble();
        l.service_sum = o.value("service_sum").toDouble();
        l.discount_sum = o.value("discount_sum").toDouble();
        l.sale_sum = o.value("sale_sum").toDouble();
        l.weight = o.value("weight").toInt();
        l.complex = o.value("complex").toInt();
        l.note = o.value("note").toString();
        l.discount_percent = o.value("discount_percent").toInt();
        l.service_percent = o.value("service_percent").toInt();
        l.source_return_table_pos_id = o.value("source").toInt();
        l.printed = -1;
        lines.append(l);
    }
    return lines;
}

} // namespace

// model recalculates its orders through the work base's recalc_order. The assignment into
// documents replaces whatever entry this document kind had before.
OrderReturn::OrderReturn(AppContext& ctx, TDM_WORK_BASE& work, PendingRegistrations& pending, ClientDeposits& deposits)
    : model([&work](order_header_struct& h, QList<order_table_struct>& lines) { work.recalc_order(h, lines); }),
      ctx_(ctx), work_(work), pending_(pending), deposits_(deposits)
{
    // A return a crash interrupted is settled by the reconciliation of every
    // register document, through the newest return driver of the run.
    // While none lives, such a record waits.
    pending_.documents[kDocument] = {
        [this, alive = std::weak_ptr<bool>(alive_)](int record, const QJsonObject& payload) {
            // The weak pointer expires when this driver is destroyed; the callback then answers
            // false instead of touching a dead object, and the record waits.
            return !alive.expired() && store_recorded(record, payload);
        },
        [this, alive = std::weak_ptr<bool>(alive_)](int record, const QJsonObject& payload) {
            return !alive.expired() && finish(record, payload);
        }};
}

void OrderReturn::step(const char* name)
{
    // A test hook only; without at_step nothing happens.
    if (at_step)
        at_step(name);
}

// --- the search ------------------------------------------------------------------------------

ReturnModel::DiscountCard OrderReturn::discount_card(int discount_id)
{
    // A failed query or an unknown id leaves the card at its defaults.
    ReturnModel::DiscountCard card;
    QSqlQuery q(ctx_.base().dbConnect());
    if (sql::exec(q, QStringLiteral("SELECT usePositionDiscount, usesumdiscount, sumvalue FROM s_discount WHERE id = ?"),
                  {discount_id})
        && q.next()) {
        card.use_position_discount = q.value(0).toInt();
        card.use_sum_discount = q.value(1).toInt();
        card.sum_value = q.value(2).toDouble();
    }
    return card;
}

// Sums the negative quantities of closed return orders whose parent is the source receipt, per
// item, and gives them as positive amounts. For example, returns of -1 and -2 of item 7 give {7:
// 3}. With unsent_only, only orders whose idlink is still NULL count, meaning orders not yet
// uploaded. A failed query gives an empty map, which counts as nothing returned.
QHash<int, double> OrderReturn::returned_here(int source_id, bool unsent_only)
{
    QHash<int, double> returned;
    QSqlQuery q(ctx_.base().dbConnect());
    if (!sql::exec(q,
                   QStringLiteral("SELECT t.itemid, SUM(t.quantity) FROM t_order t JOIN d_order d ON d.id = t.orderid "
                                  "WHERE d.parentid = ? AND d.closed = 1 AND t.quantity < 0 AND t.printed = -1%1 "
                                  "GROUP BY t.itemid")
                       .arg(unsent_only ? QStringLiteral(" AND d.idlink IS NULL") : QString()),
                   {source_id}))
        return returned;
    while (q.next())
        returned[q.value(0).toInt()] = -q.value(1).toDouble();
    return returned;
}

// Validates the input, asks the back office for the receipt, and prepares model for a new return.
// It returns false after showing why it stopped.
bool OrderReturn::search(const QDate& day, const QString& idout, const QString& hours, const QString& minutes)
{
    UserPort& port = ctx_.port();
    if (idout.trimmed().isEmpty()) {
        port.show_message(QStringLiteral("Введите номер чека!"));
        return false;
    }
    // With both time fields empty the search is by number alone, and the cashier must confirm it.
    // time then stays an invalid QTime, and lookup is told to ignore it through by_number_only.
    const bool by_number_only = hours.isEmpty() && minutes.isEmpty();
    QTime time;
    if (by_number_only) {
        if (!port.ask_yes_no(QStringLiteral("Вы уверены что хотите осуществить, возврат только по номеру чека?")))
            return false;
    } else {
        // Exactly two digits are needed: "7" is refused, and so is "24" because it is above 23.
        if (hours.size() != 2 || hours.toInt() > 23) {
            port.show_message(QStringLiteral("Неправильно введены часы!"));
            return false;
        }
        if (minutes.size() != 2 || minutes.toInt() > 59) {
            port.show_message(QStringLiteral("Неправильно введены минуты!"));
            return false;
        }
        time = QTime(hours.toInt(), minutes.toInt());
    }
    // Without a lookup function there is no way to reach the back office, so the search is
    // refused.
    if (!lookup) {
        port.show_message(QStringLiteral("Ошибка при попытке возврата нет связи с бэк-офисом"));
        return false;
    }
    const QDateTime paid(day, time);
    const Found found = lookup(paid, by_number_only, idout.trimmed());
    if (!found.error.isEmpty()) {
        port.show_message(found.error, found.error == kNoConnection ? MessageOptions::closing_after(2500) : MessageOptions{});
        return false;
    }
    // model.load may refuse the receipt with a text; an empty text means the receipt was taken.
    const QString refused = model.load(found.header, found.lines, discount_card(found.header.value(23).toInt()));
    if (!refused.isEmpty()) {
        port.show_message(refused);
        return false;
    }
    // What this database returned and has not sent yet is not in the back
    // office's answer: it is taken off here.
    QList<QPair<int, double>> unsent;
    // Example: the back office says 3 of item 7 are still returnable, and this database holds an
    // unsent return of 1; model is left with 2.
    const QHash<int, double> here = returned_here(model.source.id, true);
    for (auto it = here.begin(); it != here.end(); ++it)
        unsent.append({it.key(), it.value()});
    model.subtract_returned(unsent);
    // Snapshots for still_returnable: everything returned here at search time, and the quantity
    // per item still available after the subtraction.
    returned_at_search_ = returned_here(model.source.id, false);
    available_at_search_.clear();
    for (const order_table_struct& l : model.source_lines)
        available_at_search_[l.item_id] += l.count;

    // E.g. the short date plus " 14:05"; the time is left out for a search by number only. It goes
    // into the manager message that store writes.
    searched_at_ = texts::short_date(day) + (by_number_only ? QString() : ' ' + time.toString(QStringLiteral("HH:mm")));
    ctx_.journals().audit_action(10, model.source.id, 0, model.source_total());
    // return_id_ stays 0 until a return commits, so a fresh search never shows an older return's
    // id.
    model.start_return(ctx_.base().get_change_id(), ctx_.run().idap.get(), ctx_.run().wpid.get());
    return_id_ = 0;
    return true;
}

// --- the acceptance --------------------------------------------------------------------------

bool OrderReturn::still_returnable()
{
    // Refuses when returns stored here since the search leave too little for the cart. Example: 3
    // of item 7 were available at search, 1 more was returned since, and the cart returns 3; 3 > 3
    // - 1, so it is refused. The 1e-9 absorbs rounding in the summed doubles.
    const QHash<int, double> now = returned_here(model.source.id, false);
    QHash<int, double> returning;
    for (const order_table_struct& l : model.return_lines)
        returning[l.item_id] += std::abs(l.count);
    for (auto it = returning.begin(); it != returning.end(); ++it) {
        const double since = now.value(it.key()) - returned_at_search_.value(it.key());
        if (it.value() > available_at_search_.value(it.key()) - since + 1e-9) {
            ctx_.port().show_message(QStringLiteral("Эти позиции счета уже возвращены! Найдите счет заново."));
            return false;
        }
    }
    return true;
}

// Saves the return order, pays it in full and checks its sum, then leaves a manager message; 0
// means a step failed. In accept it runs inside the open transaction, so the rollback that follows
// a 0 undoes what it wrote.
int OrderReturn::store(order_header_struct& h, QList<order_table_struct>& lines, const QString& searched_at)
{
    TDM_BASE& base = ctx_.base();
    const int id = work_.save_to_base(h, lines, false);
    if (id == 0)
        return 0;
    for (const order_table_struct& l : lines)
        ctx_.journals().audit_action(10, h.parent_id, l.item_id, h.total_sum, base.dbConnect());
    h.id = id;
    if (!work_.pay_order(h, 1) || !work_.check_sum(id))
        return 0;
    const QString employee =
        sql::scalar(base.dbConnect(), QStringLiteral("SELECT name FROM s_employee WHERE id = ?"), {h.employee_id}).toString();
    ctx_.journals().addNewManageMsg(QStringLiteral("Возврат счета № ") + h.idout + QStringLiteral(" за дату: ") + searched_at
                                    + QStringLiteral(";") + QStringLiteral(" Сумма чека: ")
                                    + texts::general_number(h.total_sum + h.discount_sum) + QStringLiteral(";")
                                    + QStringLiteral(" Сотрудник: ") + employee + QStringLiteral(";")
                                    + QStringLiteral(" Совершен: ") + texts::date_time_text(ctx_.clock().now()));
    return id;
}

// Plans how the money goes back, by the payment type of the return: a deposit credit for a known
// client, or a card refund through the workstation's terminal. Any other payment type, a zero
// total, or a card with no terminal plug-in switched on gives an empty plan, and nothing is
// refunded outside. Smart POS is checked first, so it wins when both plug-ins are on.
QJsonObject OrderReturn::refund_plan(const order_header_struct& h) const
{
    const SpecialPaymentTypes special = SpecialPaymentTypes::of_point(ctx_);
    const double amount = std::abs(h.total_sum);
    QJsonObject refunds;
    if (amount <= 0)
        return refunds;
    if (h.payment_id == special.deposit && special.deposit != 0 && h.client_id > 0) {
        refunds.insert("deposit", QJsonObject{{"state", "due"}, {"client_id", h.client_id}, {"amount", amount}});
    } else if (h.payment_id == special.card && special.card != 0) {
        // A card sale goes back through the terminal the workstation pays
        // with; a card paid on a terminal of its own is refunded there.
        QString terminal;
        if (ctx_.settings().read(QStringLiteral("sposterminal_plg")) == QLatin1String("1"))
            terminal = CardTerminals::kSmartPos;
        else if (ctx_.settings().read(QStringLiteral("senim_plg")) == QLatin1String("1"))
            terminal = CardTerminals::kSenim;
        if (!terminal.isEmpty())
            refunds.insert("card", QJsonObject{{"state", "due"}, {"terminal", terminal}, {"amount", amount}});
    }
    return refunds;
}

// Accepts the return on the screen: registers, stores and commits it once, then gives the money
// back and prints.
bool OrderReturn::accept()
{
    UserPort& port = ctx_.port();
    if (model.return_lines.isEmpty()) {
        port.show_message(QStringLiteral("Нельзя оплатить пустой счет!"));
        return false;
    }
    TDM_BASE& base = ctx_.base();
    FiscalRegistration* fiscal = ctx_.devices().fiscal;
    const bool registers = ctx_.workplace().use_FR == 1 && fiscal;
    // Interrupted payments are settled first. With a register a failed reconciliation stops the
    // return; without one the return goes on only while this program still holds the workplace
    // lease.
    if (!pending_.reconcile()) {
        if (registers) {
            port.show_message(QStringLiteral(
                "Не удалось сверить прерванную оплату с фискальным регистратором! Проверьте ФР и повторите возврат."));
            return false;
        }
        if (!pending_.lease_held())
            return false;
    }

    order_header_struct h;
    QList<order_table_struct> lines;
    model.for_storage(h, lines);
    h.id = 0;
    // The whole total counts as handed over; the payment types of the source are cleared.
    h.sum_from_client = h.total_sum;
    h.payTypes.clear();
    h.client_name = sql::scalar(base.dbConnect(), QStringLiteral("SELECT name FROM s_clients WHERE id = ?"), {h.client_id})
                        .toString();
    if (h.client_name.isEmpty())
        h.client_name = QStringLiteral("НЕ ВЫБРАНО");

    // A receipt left open on the register is annulled, so the return's receipt does not join it.
    if (registers)
        if (auto* doubt = dynamic_cast<ReceiptDoubt*>(fiscal))
            doubt->annul_open_receipt();
    // Keyed by the receipt returned, so that two tills never return it at once.
    order_header_struct key = h;
    // The negative source id keys the record to the receipt being returned, never to an order id.
    key.id = -model.source.id;
    key.idout = model.source.idout;
    const QString subject = QStringLiteral("Возврат по счету № ") + model.source.idout;
    const QJsonObject extra{{"document", kDocument},
                            {"subject", subject},
                            {"order_total", std::abs(h.total_sum)},
                            {"return", QJsonObject{{"header", header_json(h)},
                                                   {"lines", lines_json(lines)},
                                                   {"searched_at", searched_at_}}},
                            {"refunds", refund_plan(h)}};
    // The register's last document number is noted before printing, so the reconciliation can tell
    // whether this return reached the register; -1 without a register.
    const int record = pending_.record(key, registers, registers ? fiscal->last_document_number() : -1, extra);
    if (record == 0)
        return false;
    step("recorded");

    // For failures before anything is registered: nothing was committed, so the record is dropped;
    // if dropping fails, the reconciliation removes it.
    const auto give_up = [&] {
        base.rollback_transaction();
        if (!pending_.drop(record))
            ctx_.diag(subject + QStringLiteral(": запись возврата будет удалена при сверке"));
        return false;
    };
    if (!base.start_transaction())
        return give_up();
    // The lease is checked again inside the transaction; another program may have taken the
    // workplace since the record was written.
    if (!pending_.lease_held()) {
        port.show_message(QStringLiteral("Возврат не проведен: рабочее место принято другой программой."));
        return give_up();
    }
    // Re-checked inside the transaction, so that a return stored since the search is counted.
    if (!still_returnable())
        return give_up();
    const int id = store(h, lines, searched_at_);
    if (id == 0)
        return give_up();
    if (registers) {
        const QString answer = fiscal->print_fiscal_receipt(id, kDocument);
        if (answer != QLatin1String("ok")) {
            const auto* doubt = dynamic_cast<const ReceiptDoubt*>(fiscal);
            // A number of 0 or more means the register may have closed the receipt; the record
            // stays with that number so the reconciliation can compare.
            const int number_before = doubt ? doubt->receipt_in_doubt() : -1;
            if (number_before >= 0) {
                // The register may hold the return: the record stays, and the
                // reconciliation stores it from the register's memory.
                base.rollback_transaction();
                pending_.renote(record, number_before);
                port.show_message(QStringLiteral("ФР перестал отвечать при закрытии чека возврата! Возврат будет сверен с ФР."));
                return false;
            }
            // Here the register surely did not register the return, so the whole attempt is undone
            // before the message is shown.
            give_up();
            port.show_message(QStringLiteral("Возврат не зарегистрирован на ФР и не сохранен! ") + answer);
            return false;
        }
        step("fiscal_ok");
    }
    QString error;
    // From here the register holds the return: a failure leaves the record
    // for the reconciliation, which stores it.
    const auto settle_later = [&] {
        base.rollback_transaction();
        ctx_.diag(subject + QStringLiteral(" не сохранен: ") + error);
        if (!registers)
            return give_up();
        pending_.reconcile();
        return false;
    };
    if (!pending_.mark_stored(record, id, &error))
        return settle_later();
    step("before_commit");
    if (!base.commit_transaction())
        return settle_later();
    return_id_ = id;
    step("committed");

    // Both options get the same moment, read from the clock once.
    const QString now = texts::db_datetime(ctx_.clock().now());
    base.set_option(QStringLiteral("program_date"), now);
    base.set_option(QStringLiteral("last_order_save_date"), now);
    // The payload is read back from the table, not rebuilt, so finish sees what mark_stored added,
    // such as the stored order id. When finish fails the record stays and the reconciliation
    // finishes the refund later.
    const QVariant stored = sql::scalar(base.dbConnect(), QStringLiteral("SELECT payload FROM c_pending_registration WHERE id = ?"),
                                        {record});
    if (finish(record, QJsonDocument::fromJson(stored.toString().toUtf8()).object()))
        pending_.drop(record);

    // Printing comes after the commit; a printing failure is reported but the return stays saved.
    if (OrderPrinting* printing = ctx_.devices().printing) {
        const QString failed = printing->print_ord_pay(id, base.dbConnect().connectionName(), kDocument,
                                                       ctx_.workplace().print_note_in_order, QString());
        if (!failed.isEmpty()) {
            ctx_.diag(QStringLiteral("Возврат сохранен! Но произошла ошибка при печати чека возврата!\r\n") + failed);
            port.show_message(QStringLiteral("Возврат сохранен! Но произошла ошибка при печати чека возврата!\r\n") + failed);
        }
    }
    return true;
}

// Stores a recorded return during reconciliation: the order is rebuilt from the payload and marked
// stored in the record.
bool OrderReturn::store_recorded(int record, const QJsonObject& payload)
{
    const QJsonObject r = payload.value("return").toObject();
    order_header_struct h = header_from(r.value("header").toObject());
    QList<order_table_struct> lines = lines_from(r.value("lines").toArray());
    // The run's employee is set to the one recorded with the return while it is stored, then put
    // back, whether or not the store succeeded.
    const int employee_before = std::exchange(ctx_.run().employee_id, payload.value("employee_id").toInt());
    const int id = store(h, lines, r.value("searched_at").toString());
    ctx_.run().employee_id = employee_before;
    QString error;
    // When store itself fails, error stays empty and only the subject reaches the log.
    if (id == 0 || !pending_.mark_stored(record, id, &error)) {
        ctx_.diag(payload.value("subject").toString() + QStringLiteral(" не сохранен при сверке: ") + error);
        return false;
    }
    return true;
}

// --- the money back ----------------------------------------------------------------------------

bool OrderReturn::finish(int record, const QJsonObject& payload)
{
    // Gives back the money the refund plan names. Before each outside step the new state is
    // written into the record, so a crash never repeats a step. A false return keeps the record
    // for the next reconciliation.
    const QString subject = payload.value("subject").toString();
    QJsonObject refunds = payload.value("refunds").toObject();
    // Writes the whole refunds object back into the record with one part replaced; false when the
    // record could not be written.
    const auto note = [&](const char* what, QJsonObject state) {
        refunds.insert(QLatin1String(what), state);
        return pending_.note(record, {{"refunds", refunds}});
    };
    const auto tell_manager = [&](const QString& text) {
        ctx_.journals().addNewManageMsg(text);
        ctx_.diag(text);
        ctx_.port().show_message(text);
    };
    // The id of the stored return order, written into the record when it was marked stored.
    const int order_id = payload.value("stored_as").toInt();
    const QString client_name = payload.value("return").toObject().value("header").toObject().value("client_name").toString();

    QJsonObject deposit = refunds.value("deposit").toObject();
    const QString deposit_state = deposit.value("state").toString();
    // "sending" is retried: the credit carries a key built from the return order's id and creation
    // time, so a repeated request is credited only once. "done" and "left_to_manager" are final
    // and skipped.
    if (deposit_state == QLatin1String("due") || deposit_state == QLatin1String("sending")) {
        const double amount = deposit.value("amount").toDouble();
        // The credit's key is the return itself: sent again after a lost
        // answer, the back office credits it once.
        const QString key = QStringLiteral("return/") + QString::number(order_id) + '/'
            + sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT creationdt FROM d_order WHERE id = ?"), {order_id})
                  .toString();
        deposit.insert("state", "sending");
        deposit.insert("key", key);
        if (!note("deposit", deposit))
            return false;
        QString error;
        // When deposits are not available no request is sent, and the empty answer goes to the
        // manager below.
        const QString answer = deposits_.available()
            ? deposits_.post(QStringLiteral("/front/php_local/add_client_deposit.php"),
                             {{QStringLiteral("employee_id"), QString::number(ctx_.run().employee_id)},
                              {QStringLiteral("client_id"), QString::number(deposit.value("client_id").toInt())},
                              {QStringLiteral("value"), amount_text(amount)},
                              {QStringLiteral("wpid"), QString::number(ctx_.run().wpid.get())},
                              {QStringLiteral("credit_key"), key}},
                             &error)
            : QString();
        // Only the answer's first line is checked; "ok" means credited.
        const QString first = answer.section('\n', 0, 0).trimmed();
        if (first != QLatin1String("ok")) {
            // An empty answer with deposits available means no reply came back; the state stays
            // "sending" and the request is repeated at the next reconciliation.
            if (answer.isEmpty() && deposits_.available()) // no answer: sent again at the next reconciliation
                return false;
            tell_manager(subject + QStringLiteral(": депозит клиента \"") + client_name + QStringLiteral("\" (")
                         + amount_text(amount) + QStringLiteral(") не пополнен! Пополните его вручную. ")
                         + (first.isEmpty() ? error : first));
        }
        // Either way the deposit part is final now: credited, or left to the manager with a
        // message.
        deposit.insert("state", first == QLatin1String("ok") ? "done" : "left_to_manager");
        if (!note("deposit", deposit))
            return false;
    }

    QJsonObject card = refunds.value("card").toObject();
    const QString card_state = card.value("state").toString();
    const double card_amount = card.value("amount").toDouble();
    // A card refund is never retried: "refunding" found here means the terminal was asked before a
    // crash, and only its report can tell whether the money went back.
    if (card_state == QLatin1String("refunding")) {
        // Asked before a crash, the answer lost: the terminal's report tells.
        tell_manager(subject + QStringLiteral(": возврат на карту (") + amount_text(card_amount)
                     + QStringLiteral(") прерван! Проверьте отчет терминала ") + card.value("terminal").toString()
                     + QStringLiteral(" и при необходимости верните деньги клиенту."));
        card.insert("state", "left_to_manager");
        if (!note("card", card))
            return false;
    } else if (card_state == QLatin1String("due")) {
        // "refunding" is written before the terminal is asked, so a crash during the request lands
        // in the branch above instead of a second refund.
        card.insert("state", "refunding");
        if (!note("card", card))
            return false;
        CardTerminals terminals(ctx_, card_terminal_folder);
        QString refund, why;
        const QString idout =
            sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT idout FROM d_order WHERE id = ?"), {order_id}).toString();
        // The terminal gets the return order's idout as a number; a text that is not a number
        // gives 0.
        if (terminals.refund(card.value("terminal").toString(), card_amount, idout.toInt(), &refund, &why)) {
            card.insert("state", "done");
            card.insert("refund", refund);
        } else {
            tell_manager(subject + QStringLiteral(": терминал не вернул деньги на карту (") + amount_text(card_amount)
                         + QStringLiteral(")! Верните их клиенту другим способом. ") + why);
            card.insert("state", "left_to_manager");
        }
        if (!note("card", card))
            return false;
    }
    // Reached when both parts are in a final state or had nothing to do; true lets the caller drop
    // the record.
    step("refunded");
    return true;
}
