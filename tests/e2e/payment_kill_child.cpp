// A till that pays orders and nothing else, for the tests that kill payments:
//   payment_kill_child --data-dir D --settings S [--wpid N] [--kind K] [--wait-go] pay ID [ID ...]
//   payment_kill_child --data-dir D --settings S [--wpid N] [--kind K] settle ID
//   payment_kill_child --data-dir D --settings S [--wpid N] return ID
//   payment_kill_child --data-dir D --settings S [--wpid N] reconcile
//   payment_kill_child --data-dir D --settings S [--wpid N] move FROM TO
// It settles interrupted payments first, as the program does at start-up,
// then pays each order at the cashier's desk on the emulated register, the
// way a cashier pressing the buttons would for the kind K:
//   cash     "Без сдачи" in cash (the default)
//   card     "Без сдачи" on the emulated card terminal (Senim for odd order
//            ids, Smart POS Terminal for even ones)
//   deposit  "Оплата" from the client's deposit at the back office
//   mixed    "Разн. виды опл.": 0.50 in cash, the rest by card
// "settle" pays the order only when the reconciliation left it unpaid.
// "return" returns the whole paid order (found as the back office would
// answer it, from this database), killed at the return's step
// ZERIMO_PAYMENT_KILL_AT names after "return_".
// With --wait-go it prints "ready" once settled and pays when a line comes
// on standard input (two tills starting a payment at the same moment).
// "move" moves every dish of open order FROM to open order TO in one move,
// killed at the move's step ZERIMO_PAYMENT_KILL_AT names ("transfer_...").
// It prints "paid <id>" or "refused <id>" per order, and is killed for real
// (SIGKILL) at the payment step ZERIMO_PAYMENT_KILL_AT names. Exit code 0
// when every order was paid (or reconciled), 1 when one was refused, 2 when
// the till could not start.
#include "AppContext.h"
#include "CardTerminals.h"
#include "ConsolePort.h"
#include "DividePayLogic.h"
#include "FiscalDeviceFactory.h"
#include "OrderPayment.h"
#include "OrderReturn.h"
#include "OrderTransfer.h"
#include "PaymentTypes.h"
#include "TDM_BASE.h"
#include "TDM_HTTP.h"
#include "TDM_WORK_BASE.h"
#include "WorkstationChild.h"
#include "sql_util.h"

#include <QCoreApplication>
#include <QTextStream>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// The cashier's presses for one kind of payment.
class ScriptedCashier : public PaymentDialogs
{
public:
    ScriptedCashier(QString kind, SpecialPaymentTypes types) : kind_(std::move(kind)), types_(types) {}
    int order_id = 0;

    int exec_pay_form(PayFormLogic& form) override
    {
        if (kind_ == QLatin1String("mixed"))
            return form.btn_divideClick() ? form.result : pay_result::kCancel;
        const int index = chosen(form);
        if (index < 0) {
            std::fprintf(stderr, "the payment dialog offers no way to pay by %s\n", qPrintable(kind_));
            return pay_result::kCancel;
        }
        form.choose_type(index);
        if (kind_ == QLatin1String("deposit"))
            return form.btn_payClick() ? form.result : pay_result::kCancel;
        return form.btn_pay_without_cashClick() ? form.result : pay_result::kCancel;
    }

    bool exec_divide_pay(DividePayLogic& divide) override
    {
        const double cash_part = 0.5;
        for (int row = 0; row < divide.types.size(); ++row) {
            const int type = divide.types.at(row).id;
            if (type != types_.cash && type != types_.card)
                continue;
            divide.choose(row);
            divide.amount = QString::number(type == types_.cash ? cash_part : divide.due - cash_part, 'f', 2);
            divide.btn_addClick();
        }
        return divide.btn_payClick();
    }

private:
    int chosen(const PayFormLogic& form) const
    {
        const QString terminal = order_id % 2 ? CardTerminals::kSenim : CardTerminals::kSmartPos;
        for (int i = 0; i < form.types.size(); ++i) {
            const PaymentTypeItem& t = form.types.at(i);
            if (kind_ == QLatin1String("card") ? t.terminal == terminal
                : kind_ == QLatin1String("deposit") ? t.id == types_.deposit && t.terminal.isEmpty()
                                                    : t.id == types_.cash && t.terminal.isEmpty())
                return i;
        }
        return -1;
    }

    QString kind_;
    SpecialPaymentTypes types_;
};

// The paid order `order_id` as the back office answers a receipt lookup.
OrderReturn::Found receipt_of(AppContext& ctx, int order_id)
{
    OrderReturn::Found found;
    const QSqlDatabase db = ctx.base().dbConnect();
    QSqlQuery h(db);
    if (!sql::exec(h, QStringLiteral("SELECT id, idout, employeeid, paymentid, totalsum, wpid, discountid, clientid "
                                     "FROM d_order WHERE id = ? AND closed = 1"),
                   {order_id})
        || !h.next()) {
        found.error = QStringLiteral("Счет с таким номером и датой не найден!");
        return found;
    }
    found.header = QStringList(24, QStringLiteral("0"));
    found.header[0] = h.value(0).toString();
    found.header[1] = h.value(1).toString();
    found.header[5] = h.value(2).toString();
    found.header[6] = h.value(7).toString();
    found.header[8] = h.value(3).toString();
    found.header[18] = h.value(4).toString();
    found.header[22] = h.value(5).toString();
    found.header[23] = h.value(6).toString();
    QSqlQuery l(db);
    sql::exec(l, QStringLiteral("SELECT itemid, price, sum, quantity, salesum FROM t_order WHERE orderid = ?"), {order_id});
    while (l.next()) {
        QStringList f(19, QStringLiteral("0"));
        f[5] = l.value(0).toString();
        f[6] = l.value(1).toString();
        f[7] = l.value(2).toString();
        f[8] = l.value(3).toString();
        f[16] = l.value(4).toString();
        f[17] = QStringLiteral("Позиция");
        found.lines.append(f);
    }
    return found;
}

bool closed(AppContext& ctx, int order_id)
{
    return sql::scalar(ctx.base().dbConnect(), QStringLiteral("SELECT closed FROM d_order WHERE id = ?"), {order_id}).toInt() == 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The program's names: its settings and secrets are found by them.
    QCoreApplication::setApplicationName(QStringLiteral("Zerimo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zerimo"));
    const QStringList args = app.arguments();
    const auto arg = [&](const char* name, const QString& otherwise = {}) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at < 0 ? otherwise : args.value(at + 1);
    };
    const QString kind = arg("--kind", QStringLiteral("cash"));
    const qsizetype command_at = std::max({args.indexOf(QStringLiteral("pay")), args.indexOf(QStringLiteral("settle")),
                                           args.indexOf(QStringLiteral("return"))});
    const bool returning = args.contains(QStringLiteral("return"));
    const bool settle = args.contains(QStringLiteral("settle"));
    QList<int> orders;
    for (qsizetype i = command_at + 1; command_at > 0 && i < args.size(); ++i)
        orders.append(args.at(i).toInt());

    ConsolePort port(false);
    AppContext ctx(AppPaths::standard(arg("--data-dir"), arg("--settings")), port);
    if (!workstation_child::connect_as_the_program(ctx))
        return 2;
    TDM_BASE& base = ctx.base();
    std::fprintf(stderr, "database: %s\n", qPrintable(base.dbConnect().databaseName()));
    ctx.run().idap = 1;
    ctx.run().wpid = arg("--wpid", QStringLiteral("1")).toInt();
    const auto devices = workstation_child::cashier_with_emulated_register(ctx);
    // The payment dialog offers both card terminals, the deposit and the mixed payment.
    ctx.settings().write(QStringLiteral("sposterminal_plg"), QStringLiteral("1"));
    ctx.settings().write(QStringLiteral("senim_plg"), QStringLiteral("1"));
    ctx.workplace().m_usedeposit = true;
    ctx.workplace().allowdividepaytype = 1;

    TDM_WORK_BASE work(ctx);
    ScriptedCashier cashier(kind, SpecialPaymentTypes::of_point(ctx));
    OrderPayment payment(ctx, work, cashier);
    payment.card_terminal_folder = QStringLiteral(ZERIMO_TERMINAL_FOLDER);
    // The back office is asked only when a deposit is written off or given
    // back (also by the reconciliation); the session starts on first use.
    TDM_HTTP http(ctx);
    http.logout_pause_ms = 0;
    http.offline_pause_ms = 0;
    bool logged_in = false;
    payment.deposits.post = [&](const QString& path, const DepositFormFields& fields, QString* error) {
        if (!logged_in) {
            http.resolve_base_address();
            logged_in = http.auth(base.dbConnect());
        }
        const QString answer = http.postQuery(path, fields);
        if (!TDM_HTTP::is_failure_answer(answer))
            return answer;
        if (error)
            *error = answer;
        return QString();
    };
    const QByteArray kill_at = qgetenv("ZERIMO_PAYMENT_KILL_AT");
    payment.at_step = [kill_at](const char* step) {
        if (kill_at == step)
            ::raise(SIGKILL);
    };
    OrderReturn order_return(ctx, work, payment.pending(), payment.deposits);
    order_return.card_terminal_folder = payment.card_terminal_folder;
    order_return.lookup = [&ctx](const QDateTime&, bool, const QString& idout) { return receipt_of(ctx, idout.toInt()); };
    order_return.at_step = [kill_at](const char* step) {
        if (kill_at == QByteArray("return_") + step)
            ::raise(SIGKILL);
    };
    if (const qsizetype move_at = args.indexOf(QStringLiteral("move")); move_at > 0) {
        const int from = args.value(move_at + 1).toInt(), to = args.value(move_at + 2).toInt();
        OrderTransfer transfer(ctx, work);
        transfer.at_step = [kill_at](const char* step) {
            if (kill_at == step)
                ::raise(SIGKILL);
        };
        StoredOrder giving;
        QString error;
        QList<TransferPart> parts;
        if (read_stored_order(base.dbConnect(), from, false, giving, &error))
            for (const DishGroup& dish : giving.dishes())
                parts.append({dish.key, dish.count});
        const bool moved = transfer.move_items(from, to, parts).ok();
        std::printf("%s %d\n", moved ? "moved" : "refused", from);
        return moved ? 0 : 1;
    }
    if (!payment.reconcile()) {
        std::fprintf(stderr, "interrupted payments not settled\n");
        return 1;
    }
    if (args.contains(QStringLiteral("--wait-go"))) {
        std::printf("ready\n");
        std::fflush(stdout);
        QTextStream(stdin).readLine();
    }
    int refused = 0;
    for (const int id : orders) {
        if (returning) {
            bool done = order_return.search(QDate::currentDate(), QString::number(id), QStringLiteral("10"), QStringLiteral("00"));
            for (int row = 0; done && row < order_return.model.source_lines.size(); ++row)
                done = order_return.model.move_to_return(row, order_return.model.source_lines[row].count).isEmpty();
            done = done && order_return.accept();
            std::printf("%s %d\n", done ? "returned" : "refused", id);
            std::fflush(stdout);
            refused += !done;
            continue;
        }
        cashier.order_id = id;
        const bool paid = settle && closed(ctx, id) ? true : payment.pay_at_desk(id);
        std::printf("%s %d\n", paid ? "paid" : "refused", id);
        std::fflush(stdout);
        refused += !paid;
    }
    return refused ? 1 : 0;
}
