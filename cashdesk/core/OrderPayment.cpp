#include "OrderPayment.h"

#include "AppContext.h"
#include "CardTerminals.h"
#include "Journals.h"
#include "ReceiptDoubt.h"
#include "SalesLogic.h"
#include "TDM_BASE.h"
#include "TDM_SCRIPTS.h"
#include "TDM_WORK_BASE.h"
#include "UserPort.h"
#include "pay_entry.h"
#include "sql_util.h"
#include "texts.h"

#include <QCoreApplication>
#include <QSet>
#include <QJsonDocument>
#include <QSqlQuery>

namespace {

QString two(double value) { return QString::number(value, 'f', 2); }

// Orders whose payment runs now. UI thread only.
QSet<qint64>& orders_being_paid()
{
    static QSet<qint64> orders;
    return orders;
}

const QString kLoadFailed = QStringLiteral("Произошла непредвиденная ошибка при загрузке шапки счета.");

} // namespace

PaymentGuard::PaymentGuard(int order_id) : order_id_(order_id), acquired_(!orders_being_paid().contains(order_id))
{
    if (acquired_)
        orders_being_paid().insert(order_id_);
}

PaymentGuard::~PaymentGuard()
{
    if (acquired_)
        orders_being_paid().remove(order_id_);
}

OrderPayment::OrderPayment(AppContext& ctx, TDM_WORK_BASE& work, PaymentDialogs& dialogs)
    : deposits(ctx), card_terminal_folder(QCoreApplication::applicationDirPath()), ctx_(ctx), work_(work),
      dialogs_(dialogs), pending_(ctx, work)
{
    pending_.give_back = [this](const order_header_struct& h, int record, const QJsonObject& outside) {
        return give_back(h, record, outside);
    };
    // Every register document settles interrupted payments first (through
    // the newest payment driver of the run, while it lives).
    ctx_.devices().settle_pending = [this, alive = std::weak_ptr<bool>(alive_)] {
        return alive.expired() || pending_.reconcile();
    };
}

OrderPayment::~OrderPayment() = default;

void OrderPayment::step(const char* name)
{
    if (at_step)
        at_step(name);
}

void OrderPayment::display(const QString& top, const QString& bottom)
{
    if (ctx_.workplace().displ_b == 1 && ctx_.devices().display)
        ctx_.devices().display->show_on_display(top, bottom);
}

// --- the driver ------------------------------------------------------------------------------

bool OrderPayment::run_payment(order_header_struct& h, const QString& mode, bool isBot)
{
    non_fiscal_ = false;
    terminal_.clear();
    terminal_due_ = 0;
    const double prepaid = h.sum_from_client;
    const double due = h.total_sum - prepaid;
    PayFormLogic form(ctx_, dialogs_, mode, due, h.discount_id, &deposits, h.client_id);
    if (form.types.isEmpty()) {
        ctx_.port().show_message(QStringLiteral("Нет доступных видов оплаты!"));
        return false;
    }
    const order_header_struct before = h;
    h.total_sum = due;
    h.payTypes.clear();

    const int result = isBot ? pay_result::kNoChange : dialogs_.exec_pay_form(form);
    switch (result) {
    case pay_result::kNoChange:
        // The terminal takes the money later, once nothing can refuse the payment.
        terminal_ = form.selected_terminal();
        terminal_due_ = due;
        h.payment_id = form.selected_type_id();
        h.sum_from_client = due;
        break;
    case pay_result::kPay:
        h.payment_id = form.selected_type_id();
        // The deposit and the card take exactly the due: what the entry shows
        // for them (the deposit's balance) is not money handed over.
        h.sum_from_client = form.selected_is_deposit() || h.payment_id == SpecialPaymentTypes::of_point(ctx_).card
            ? due
            : pay_entry::amount(ctx_, form.entry);
        break;
    case pay_result::kMixed:
        h.payment_id = 0;
        h.payTypes = form.pt;
        h.sum_from_client = form.mixed_total;
        break;
    case pay_result::kPrepay:
        h.payment_id = 0;
        h.payTypes = form.pt;
        h.sum_from_client = form.pt.value(0).sum_pay;
        break;
    default:
        h = before; // cancelled: the order as it was
        return false;
    }

    // Finishing a prepaid order: its prepayment row(s) stay, one row for the
    // rest. Only an order stored with a prepayment is finished so: the id of
    // a deferred bill or of an order not yet stored names no prepayment.
    if (result != pay_result::kMixed && result != pay_result::kPrepay && h.id > 0 && prepaid != 0) {
        const double first_part =
            sql::scalar(ctx_.base().dbConnect(),
                        QStringLiteral("SELECT p.sum FROM t_order_price_type p JOIN d_order d ON d.id = p.orderid "
                                       "WHERE p.orderid = ? AND d.sumfromclient <> 0 ORDER BY p.id LIMIT 1"),
                        {h.id})
                .toDouble();
        if (first_part > 0) {
            h.payment_id = 0;
            h.sum_from_client += prepaid;
            // A total lowered below the prepayment: the client handed the
            // prepayment, the rest row gives the excess back.
            if (due < 0)
                h.sum_from_client = prepaid;
            // The rows then add up to the order's total.
            arr_pay_type parts = form.pt;
            parts.append({form.selected_type_id(), pay_entry::cents(due), 0});
            h.payTypes = parts;
        }
    }

    // A payment type the register does not take is not registered on it.
    non_fiscal_ = ctx_.workplace().use_FR == 1 && !form.selected_is_cash_or_card() && result != pay_result::kMixed;
    return true;
}

// --- the transaction ---------------------------------------------------------------------------

// A time-billed session still running on the order would add its line after
// the receipt: the order is paid once the session is closed (a prepayment may
// be taken meanwhile).
bool OrderPayment::game_blocks_payment(int order_id)
{
    if (order_id <= 0
        || sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT COUNT(*) FROM t_order_object_tarif_link WHERE order_id = ?"),
                       {order_id})
                   .toInt()
               == 0)
        return false;
    ctx_.port().show_message(QStringLiteral("Нельзя оплатить счет пока не закрыта игра..."));
    return true;
}

bool OrderPayment::ready_to_pay(const order_header_struct& h)
{
    const QVariant closed =
        sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT closed FROM d_order WHERE id = ?"), {h.id});
    if (!closed.isValid()) {
        ctx_.port().show_message(kLoadFailed);
        return false;
    }
    if (closed.toInt() == 1) {
        ctx_.port().show_message(QStringLiteral("Счет оплачен!"));
        return false;
    }
    return work_.check_sum(h.id);
}

int OrderPayment::next_order_number()
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    return sql::scalar(db, QStringLiteral("SELECT IFNULL(MAX(idout), 0) + 1 FROM d_order WHERE changeid = ?"),
                       {ctx_.base().get_change_id(db)})
        .toInt();
}

bool OrderPayment::charge_card(const order_header_struct& h, int record)
{
    QJsonObject card{{"terminal", terminal_}, {"amount", terminal_due_}, {"state", "charging"}};
    if (!pending_.note(record, {{"card", card}})) {
        ctx_.port().show_message(QStringLiteral("Не удалось подготовить оплату картой! Оплата не проведена."));
        return false;
    }
    CardTerminals terminals(ctx_, card_terminal_folder);
    terminals.print_qrcode = print_qrcode;
    QString transaction;
    if (!terminals.pay(terminal_, terminal_due_, next_order_number(), &transaction)) {
        card.insert("state", "refused");
        pending_.note(record, {{"card", card}});
        return false;
    }
    card.insert("state", "charged");
    card.insert("transaction", transaction);
    if (!pending_.note(record, {{"card", card}})) {
        // Charged but not noted: given back at once, while it is known.
        give_back(h, 0, {{"card", card}});
        return false;
    }
    step("card_charged");
    return true;
}

namespace {

QJsonObject noted(const DepositWriteOff& w, const QString& state)
{
    return {{"state", state},           {"key", w.key},           {"amount", w.amount},
            {"client_id", w.client_id}, {"client_name", w.client_name}, {"order_id", w.order_id},
            {"order_number", w.order_number}};
}

DepositWriteOff write_off_of(const QJsonObject& note, DepositWriteOff::Outcome outcome)
{
    DepositWriteOff w;
    w.outcome = outcome;
    w.key = note.value("key").toString();
    w.amount = note.value("amount").toDouble();
    w.client_id = note.value("client_id").toInt();
    w.client_name = note.value("client_name").toString();
    w.order_id = note.value("order_id").toInt();
    w.order_number = note.value("order_number").toString();
    return w;
}

} // namespace

bool OrderPayment::write_off_deposit(const order_header_struct& h, int record, int closed)
{
    if (deposits.deposit_part(h) <= 0)
        return true;
    // Noted before the request: the answer may be lost on the way.
    DepositWriteOff asked;
    asked.key = deposits.write_off_key(h, ClientDeposits::payment_number(closed));
    asked.amount = deposits.deposit_part(h);
    asked.client_id = h.client_id;
    asked.client_name = h.client_name;
    asked.order_id = h.id;
    asked.order_number = h.idout;
    if (!pending_.note(record, {{"deposit", noted(asked, "sending")}})) {
        ctx_.port().show_message(QStringLiteral("Не удалось подготовить списание депозита! Оплата не проведена."));
        return false;
    }
    const DepositWriteOff w = deposits.update_d_balance(h, ClientDeposits::payment_number(closed));
    const QString state = w.confirmed() ? QStringLiteral("confirmed")
        : w.outcome == DepositWriteOff::Outcome::InDoubt ? QStringLiteral("sending")
                                                          : QStringLiteral("refused");
    if (!pending_.note(record, {{"deposit", noted(w, state)}}) && w.confirmed()) {
        // Taken but not noted: given back at once, while it is known.
        deposits.refund(w);
        pending_.note(record, {{"deposit", noted(w, "refunded")}});
        return false;
    }
    if (!w.confirmed())
        return false;
    step("deposit_taken");
    return true;
}

bool OrderPayment::give_back(const order_header_struct& h, int record, QJsonObject outside)
{
    const auto money = [](double amount) { return texts::general_number(amount); };
    QJsonObject card = outside.value("card").toObject();
    const QString card_state = card.value("state").toString();
    if (card_state == QLatin1String("charged")) {
        CardTerminals terminals(ctx_, card_terminal_folder);
        QString why;
        const double amount = card.value("amount").toDouble();
        const QString terminal = card.value("terminal").toString();
        if (terminals.reverse(terminal, card.value("transaction").toString(), amount, &why)) {
            ctx_.journals().addNewManageMsg(QStringLiteral("Оплата счета № ") + h.idout + QStringLiteral(" не проведена: оплата картой ")
                                            + money(amount) + QStringLiteral(" возвращена через ") + terminal + '.');
        } else {
            const QString text = QStringLiteral("Оплата счета № ") + h.idout + QStringLiteral(" не проведена, но карта клиента оплачена на ")
                + money(amount) + QStringLiteral(" через ") + terminal + QStringLiteral(", и терминал не вернул оплату (") + why
                + QStringLiteral(")! Верните ее клиенту вручную.");
            ctx_.journals().addNewManageMsg(text);
            ctx_.port().show_message(text);
        }
        card.insert("state", "reversed");
        outside.insert("card", card);
        if (record)
            pending_.note(record, {{"card", card}});
    } else if (card_state == QLatin1String("charging")) {
        // Stopped while the terminal was charging: only the terminal knows.
        const QString text = QStringLiteral("Оплата счета № ") + h.idout
            + QStringLiteral(" прервана во время оплаты картой. Проверьте по терминалу ") + card.value("terminal").toString()
            + QStringLiteral(", списана ли сумма ") + money(card.value("amount").toDouble())
            + QStringLiteral(", и при необходимости верните ее клиенту.");
        ctx_.journals().addNewManageMsg(text);
        ctx_.port().show_message(text);
        card.insert("state", "reported");
        if (record)
            pending_.note(record, {{"card", card}});
    }

    QJsonObject deposit = outside.value("deposit").toObject();
    const QString deposit_state = deposit.value("state").toString();
    if (deposit_state == QLatin1String("confirmed") || deposit_state == QLatin1String("sending")) {
        // A confirmed write-off goes back by its key; one whose answer never
        // came (or that a crash interrupted) is left to a person: giving back
        // money never taken would be a credit.
        deposits.refund(write_off_of(deposit, deposit_state == QLatin1String("confirmed")
                                                  ? DepositWriteOff::Outcome::Confirmed
                                                  : DepositWriteOff::Outcome::InDoubt));
        deposit.insert("state", deposit_state == QLatin1String("confirmed") ? "refunded" : "reported");
        if (record)
            pending_.note(record, {{"deposit", deposit}});
    }
    return true;
}

bool OrderPayment::commit_payment(order_header_struct& h, int closed)
{
    TDM_BASE& base = ctx_.base();
    FiscalRegistration* fiscal = ctx_.devices().fiscal;
    const bool fiscal_receipt = closed == 1;
    // Only a sale that reaches the register waits for it.
    const bool registers = fiscal_receipt && ctx_.workplace().use_FR == 1 && !non_fiscal_;
    if (fiscal_receipt && !fiscal && registers) {
        ctx_.port().show_message(QStringLiteral("Ошибка при печати на ФР: фискальный регистратор не подключен"));
        return false;
    }
    // A payment a crash interrupted is settled first, so that the register's
    // documents after this payment's noted number tell about it alone.
    if (!pending_.reconcile()) {
        if (registers) {
            ctx_.port().show_message(QStringLiteral(
                "Не удалось сверить прерванную оплату с фискальным регистратором! Проверьте ФР и повторите оплату."));
            return false;
        }
        // A payment the register does not see goes on, as long as this
        // program holds its workplace.
        if (!pending_.lease_held())
            return false;
    }
    if (!ready_to_pay(h) || (closed == 1 && game_blocks_payment(h.id)))
        return false;
    if (registers)
        if (auto* register_doubt = dynamic_cast<ReceiptDoubt*>(fiscal))
            register_doubt->annul_open_receipt();
    const int record = pending_.record(h, registers, registers ? fiscal->last_document_number() : -1);
    if (record == 0)
        return false; // the record said why
    step("recorded");

    const auto give_up = [&] {
        base.rollback_transaction(); // quiet when the failing step rolled back already
        QJsonObject taken;
        const QVariant stored = sql::scalar(base.dbConnect(),
                                            QStringLiteral("SELECT payload FROM c_pending_registration WHERE id = ?"), {record});
        if (stored.isValid())
            taken = QJsonDocument::fromJson(stored.toString().toUtf8()).object();
        give_back(h, record, taken);
        if (!pending_.drop(record))
            ctx_.diag(QStringLiteral("Оплата счета №") + h.idout + QStringLiteral(": запись оплаты будет удалена при сверке"));
        return false;
    };

    // The money outside goes after every check that can refuse, and before
    // the transaction: each step is noted in the record, which the
    // transaction cannot do on the connection it holds.
    if (!terminal_.isEmpty() && terminal_due_ > 0 && !charge_card(h, record))
        return give_up();
    if (!write_off_deposit(h, record, closed))
        return give_up();

    QString error;
    if (!base.start_transaction())
        return give_up();
    if (!pending_.lease_held()) {
        ctx_.port().show_message(QStringLiteral("Оплата не проведена: рабочее место принято другой программой."));
        return give_up();
    }
    if (!work_.pay_order(h, closed))
        return give_up();
    if (pending_.recorded_elsewhere(h.id, record, &error)) {
        ctx_.port().show_message(error);
        return give_up();
    }
    if (!work_.check_sum(h.id) || !deposits.lower_local_balance(h))
        return give_up();
    if (fiscal_receipt && fiscal) {
        if (non_fiscal_)
            fiscal->set_non_fiscal_payment(h.id);
        const QString answer = fiscal->print_fiscal_receipt(h.id, QStringLiteral("sale"));
        if (answer != QLatin1String("ok")) {
            // A register that stopped answering while it closed the receipt
            // may have taken the sale: the record stays, with the document
            // number from just before this receipt, and the reconciliation
            // settles it once the register answers (no new sale is registered
            // before that), giving back the card and the deposit if the sale
            // was not taken.
            const auto* doubt = dynamic_cast<const ReceiptDoubt*>(fiscal);
            const int number_before = doubt ? doubt->receipt_in_doubt() : -1;
            if (registers && number_before >= 0) {
                base.rollback_transaction();
                if (!pending_.renote(record, number_before))
                    ctx_.diag(QStringLiteral("Оплата счета №") + h.idout + QStringLiteral(": номер документа ФР не обновлен"));
                ctx_.diag(QStringLiteral("Оплата счета №") + h.idout
                          + QStringLiteral(": ФР перестал отвечать при закрытии чека; оплата будет сверена с ФР"));
                return false;
            }
            return give_up();
        }
        step("fiscal_ok");
    }
    // From here the register holds the sale: a failure leaves the record for
    // the reconciliation, which stores the payment.
    if (!pending_.resolve(record, &error)) {
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Оплата счета №") + h.idout + QStringLiteral(" не сохранена: ") + error);
        if (!registers)
            return give_up();
        return pending_.reconcile()
            && sql::scalar(base.dbConnect(), QStringLiteral("SELECT closed FROM d_order WHERE id = ?"), {h.id}).toInt() == 1;
    }
    step("before_commit");
    if (!base.commit_transaction()) {
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Оплата счета №") + h.idout + QStringLiteral(" зарегистрирована, но не сохранена: ") + error);
        if (!registers)
            return give_up();
        return pending_.reconcile()
            && sql::scalar(base.dbConnect(), QStringLiteral("SELECT closed FROM d_order WHERE id = ?"), {h.id}).toInt() == 1;
    }
    h.closed = closed;
    step("committed");
    return true;
}

void OrderPayment::after_payment(const order_header_struct& h, bool from_sales, bool sales_prints)
{
    TDM_BASE& base = ctx_.base();
    const QString now = texts::db_datetime(ctx_.clock().now());
    base.set_option(QStringLiteral("program_date"), now);
    if (from_sales)
        base.set_option(QStringLiteral("last_order_save_date"), now);
    // The header's total is what was left to pay; a prepaid order's money
    // handed over counts its prepayment, so the change is taken from the
    // order's stored total.
    const double order_total =
        sql::scalar(base.dbConnect(), QStringLiteral("SELECT totalsum FROM d_order WHERE id = ?"), {h.id}).toDouble();
    ctx_.journals().audit_action(9, h.id, 0, order_total);
    display(QStringLiteral("Внесено:") + two(h.sum_from_client), QStringLiteral("Сдача:") + two(h.sum_from_client - order_total));

    step("printing");
    OrderPrinting* printing = ctx_.devices().printing;
    const QString connection = base.dbConnect().connectionName();
    const auto report = [&](const QString& prefix, const QString& error) {
        if (error.isEmpty())
            return;
        ctx_.diag(prefix + error);
        ctx_.port().show_message(prefix + error);
    };
    const WorkplaceSettings& w = ctx_.workplace();
    const auto print = [&](auto&& call) { return printing ? call() : QStringLiteral("печать не подключена"); };
    if (sales_prints) {
        if (w.printsubordinfastfood == 1)
            report(QStringLiteral("Счет был сохранен! Но произошла ошибка при печати подзаказника!\r\n"),
                   print([&] { return printing->print_sub_ord(h.id, connection, QStringLiteral("sub")); }));
        if (w.printorder == 1)
            report(QStringLiteral("Счет был сохранен, но произошла ошибка при печати счета на оплату!\r\n"),
                   print([&] { return printing->print_order(h.id, connection, w.print_note_in_order); }));
    }
    if (w.printorderpay == 1)
        report(QStringLiteral("Счет был сохранен! Но произошла ошибка при печати счета об оплате!\r\n"),
               print([&] { return printing->print_ord_pay(h.id, connection, QString(), w.print_note_in_order, QString()); }));
    if (w.useTableDesign == 1 && set_table_state) {
        const QString error = set_table_state(h.id);
        if (!error.isEmpty())
            ctx_.port().show_message(QStringLiteral("Ошибка при установке статуса объекту!") + error);
    }
}

// --- the callers ---------------------------------------------------------------------------------

bool OrderPayment::load_header(int order_id, order_header_struct& h)
{
    QSqlQuery q(ctx_.base().dbConnect());
    if (!sql::exec(q,
                   QStringLiteral("SELECT d.idout, d.totalsum, d.sumfromclient, d.clientid, c.name, d.discountid, "
                                  "d.discountpercent, d.discountsum, d.printed, d.closed, d.objectid, d.employeeid "
                                  "FROM d_order d LEFT JOIN s_clients c ON c.id = d.clientid WHERE d.id = ?"),
                   {order_id})
        || !q.next()) {
        ctx_.port().show_message(kLoadFailed);
        return false;
    }
    h = order_header_struct{};
    h.id = order_id;
    h.idout = q.value(0).toString();
    h.total_sum = q.value(1).toDouble();
    h.sum_from_client = q.value(2).toDouble();
    h.client_id = q.value(3).toInt();
    h.client_name = q.value(4).toString();
    h.discount_id = q.value(5).toInt();
    h.discount_percent = int(q.value(6).toDouble());
    h.discount_sum = q.value(7).toDouble();
    h.printed = q.value(8).toInt();
    h.closed = q.value(9).toInt();
    h.object_id = q.value(10).toInt();
    h.employee_id = q.value(11).toInt();
    return true;
}

bool OrderPayment::load_unpaid_order(int order_id, order_header_struct& h)
{
    if (order_id <= 0) {
        ctx_.port().show_message(QStringLiteral("Выберите счет..."));
        return false;
    }
    if (!load_header(order_id, h))
        return false;
    if (h.closed == 1) {
        ctx_.port().show_message(QStringLiteral("Счет оплачен!"));
        return false;
    }
    return true;
}

bool OrderPayment::pay_at_desk(int order_id)
{
    if (ctx_.run().interface_code == 5)
        return false;
    order_header_struct h;
    if (!load_unpaid_order(order_id, h))
        return false;
    if (h.printed != 1) {
        ctx_.port().show_message(QStringLiteral("Счет не распечатан!"));
        return false;
    }
    if (h.employee_id == 0) {
        if (!ctx_.port().ask_yes_no(QStringLiteral("За данным счетом сотрудник не закреплен! Хотите выбрать сотрудника?")))
            return false;
        QList<EmployeeChoice> staff;
        QSqlQuery q(ctx_.base().dbConnect());
        if (sql::exec(q, QStringLiteral("SELECT id, name FROM s_employee WHERE mark_deleted <> 1 ORDER BY name")))
            while (q.next())
                staff.append({q.value(0).toInt(), q.value(1).toString()});
        const std::optional<EmployeeChoice> chosen = ctx_.port().select_employee(staff);
        if (!chosen)
            return false;
        QString error;
        if (!sql::exec(ctx_.base().dbConnect(), QStringLiteral("UPDATE d_order SET employeeid = ?, idlink_online = NULL WHERE id = ?"),
                       {chosen->id, order_id}, &error)) {
            ctx_.port().show_message(QStringLiteral("Не удалось закрепить сотрудника \"") + chosen->name
                                     + QStringLiteral("\" за выбранным счетом! ") + error);
            return false;
        }
    }
    PaymentGuard guard(order_id);
    if (!guard.acquired())
        return false;
    display(QStringLiteral("Сумма к оплате:"), two(h.total_sum));
    if (!run_payment(h, QStringLiteral("pay"), false))
        return false;
    if (!commit_payment(h, 1))
        return false;
    after_payment(h, false, false);
    return true;
}

bool OrderPayment::pay_saved_order(int order_id)
{
    order_header_struct h;
    if (!load_header(order_id, h))
        return false;
    if (h.closed == 1) {
        ctx_.port().show_message(QStringLiteral("Счет оплачен!"));
        return false;
    }
    PaymentGuard guard(order_id);
    if (!guard.acquired())
        return false;
    display(QStringLiteral("Сумма к оплате:"), two(h.total_sum));
    if (!run_payment(h, QStringLiteral("pay"), false) || !commit_payment(h, 1))
        return false;
    after_payment(h, true, false);
    return true;
}

bool OrderPayment::pay_sales_order(SalesLogic& sales, bool isBot)
{
    // The account's script may object (it says why itself); the order stays
    // on the screen, unpaid and editable.
    if (scripts && scripts->objects_to_payment(sales.header, sales.lines))
        return false;
    if (sales.lines.isEmpty()) {
        ctx_.port().show_message(QStringLiteral("Нельзя оплатить пустой счет!"));
        return false;
    }
    // The screen's own order has no id until stored: hold the screen instead.
    PaymentGuard guard(sales.header.id > 0 && !sales.deferred ? sales.header.id : -1);
    if (!guard.acquired())
        return false;
    if (sales.header.id > 0 && !sales.deferred && sales.header.closed == 1) {
        ctx_.port().show_message(QStringLiteral("Счет оплачен!"));
        return false;
    }
    display(QStringLiteral("Сумма к оплате:"), two(sales.header.total_sum));

    // The money first: a cancelled dialog stores nothing. A deferred bill's
    // id is its tab's, not a stored order's: the payment takes it as new.
    order_header_struct paid = sales.header;
    if (sales.deferred)
        paid.id = 0;
    if (!run_payment(paid, QStringLiteral("pay"), isBot))
        return false;

    // The order is stored (a deferred bill becomes a real order and its tab
    // is deleted in the same transaction), then paid in a transaction of its
    // own, so that the payment can be noted before the register is asked.
    const order_header_struct header_before = sales.header;
    const QList<order_table_struct> lines_before = sales.lines;
    const bool was_deferred = sales.deferred && sales.header.id > 0;
    if (was_deferred) {
        sales.replaces_deferred_bill = sales.header.id;
        sales.header.id = 0;
        sales.header.idout.clear();
        sales.deferred = false;
        for (order_table_struct& l : sales.lines) {
            l.status = 0;
            l.temp = 0;
        }
    }
    if (!sales.save_order_of_btn(false) || sales.header.id == 0) {
        if (was_deferred) {
            sales.header = header_before;
            sales.lines = lines_before;
            sales.deferred = true;
            sales.replaces_deferred_bill = 0;
        }
        return false;
    }
    paid.id = sales.header.id;
    paid.idout = sales.header.idout;
    paid.total_sum = sales.header.total_sum - header_before.sum_from_client;
    PaymentGuard stored_guard(paid.id);
    if (!commit_payment(paid, 1))
        return false; // the order stays stored and unpaid, on the screen and at the desk
    sales.header.closed = 1;
    const int interface = ctx_.run().interface_code;
    after_payment(paid, true, interface == 4 || interface == 6);
    return true;
}

bool OrderPayment::prePayOrder(int order_id)
{
    order_header_struct h;
    if (!load_unpaid_order(order_id, h))
        return false;
    if (h.printed == 1) {
        ctx_.port().show_message(QStringLiteral("Счет распетан!"));
        return false;
    }
    if (h.sum_from_client != 0) { // also a prepayment below one unit
        ctx_.port().show_message(QStringLiteral("Счет предоплачен! Сумма предоплаты \"") + texts::general_number(h.sum_from_client)
                                 + QStringLiteral("\""));
        return false;
    }
    PaymentGuard guard(order_id);
    if (!guard.acquired())
        return false;
    if (!run_payment(h, QStringLiteral("prePay"), false) || !commit_payment(h, 2))
        return false;
    ctx_.base().set_option(QStringLiteral("program_date"), texts::db_datetime(ctx_.clock().now()));
    // The slip follows the commit: a failed print leaves the prepayment stored.
    if (print_prepay)
        print_prepay(h.id);
    return true;
}
