// Payments end to end without windows: the dialog's logic played by a
// script, the order stored, registered on a counting register, printed.
#include "PaymentFixture.h"

#include "ReportOutput.h"
#include "TDM_REPORTS.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <stdexcept>

namespace {

TEST_P(PaymentTest, CashWithChangeIsStoredRegisteredAndPrinted)
{
    // With printorderpay set to 1, a payment slip is printed, which shows up in paper.printed as
    // "pay:<id>".
    const int id = printed_order({{1, 1, 100}});
    ctx().workplace().printorderpay = 1;
    QString change;
    // 99.99 is below the 100 due, so the press is refused with a warning. 150 is then accepted,
    // and the change read before the press is 150 - 100 = 50.
    dialogs.pay_form = [&](PayFormLogic& form) {
        EXPECT_EQ(form.due_text(), "100");
        form.set_entry("99.99");
        EXPECT_FALSE(form.btn_payClick());
        EXPECT_TRUE(port().was_shown("Сумма от клиента меньше итоговой суммы!"));
        form.set_entry("150");
        change = form.change;
        // A refused press returns kCancel, so the desk gives up instead of storing anything.
        return form.btn_payClick() ? form.result : pay_result::kCancel;
    };
    ASSERT_TRUE(payment->pay_at_desk(id));
    EXPECT_EQ(change, "50");
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 1);
    EXPECT_EQ(value("SELECT paymentid FROM d_order WHERE id = ?", {id}).toInt(), 1);
    EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 150);
    EXPECT_EQ(value("SELECT emp_pay FROM d_order WHERE id = ?", {id}).toInt(), 1);
    // A single cash payment writes no per-type rows and leaves no pending registration behind.
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_price_type WHERE orderid = ?", {id}).toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
    EXPECT_EQ(fiscal.sales, QList<int>{id});
    EXPECT_EQ(paper.printed, QStringList{QStringLiteral("pay:%1").arg(id)});
    EXPECT_FALSE(base().get_option("program_date").isEmpty());
}

TEST_P(PaymentTest, MixedOverpaymentIsCutToTheDueAndStoredPerType)
{
    // A client card that pays from the deposit at the desk: the deposit type is offered, left at 0.
    exec("INSERT INTO s_discount (id, name, useCumulativeSystemInFastFood) VALUES (5, 'Золотая', 1)");
    ctx().workplace().m_usedeposit = true;
    const int id = printed_order({{1, 1, 100}});
    exec("UPDATE d_order SET discountid = 5 WHERE id = ?", {id});
    QStringList offered;
    QString note_state;
    // The pay dialog only switches to the split-payment dialog, whose script below does the actual
    // paying.
    dialogs.pay_form = [](PayFormLogic& form) { return form.btn_divideClick() ? form.result : pay_result::kCancel; };
    dialogs.divide_pay = [&](DividePayLogic& divide) {
        // Records each type the split dialog offers, in order, to compare with cash, card and
        // deposit.
        for (const PaymentTypeItem& t : divide.types)
            offered << t.name;
        divide.choose(0);
        divide.amount = "60";
        divide.btn_addClick();
        // 60 of the 100 due is refused with "Недостаточная сумма!".
        EXPECT_FALSE(divide.btn_payClick()); // 60 of 100
        divide.choose(1);
        divide.amount = "60";
        // The second 60 in the card type would bring the total to 120, so the card entry is cut to
        // 40 and corrected is set. current_text() then reads "Банковская карта: 40.00".
        divide.btn_addClick();
        note_state = divide.corrected ? divide.current_text() : QString();
        EXPECT_EQ(divide.remaining_text(), "Осталось: 0.00");
        return divide.btn_payClick();
    };
    ASSERT_TRUE(payment->pay_at_desk(id));
    EXPECT_EQ(offered, (QStringList{"Наличные", "Банковская карта", "Депозит"}));
    EXPECT_EQ(note_state, "Банковская карта: 40.00");
    EXPECT_TRUE(port().was_shown("Недостаточная сумма!"));
    // paymentid 0 marks a payment split over types, and the stored amount from the client is the
    // due of 100, not the 120 entered.
    EXPECT_EQ(value("SELECT paymentid FROM d_order WHERE id = ?", {id}).toInt(), 0);
    EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 100);
    QSqlQuery q(db());
    ASSERT_TRUE(sql::exec(q, "SELECT isgroup, pricetypeid, sum FROM t_order_price_type WHERE orderid = ? ORDER BY id", {id}));
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1/%2/%3").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toDouble());
    // Rows come out in insertion order as isgroup/pricetypeid/sum: cash 60, card 40, and the
    // offered deposit type kept with a sum of 0.
    EXPECT_EQ(rows, (QStringList{"0/1/60", "1/2/40", "-1/3/0"}));
    EXPECT_EQ(fiscal.sales, QList<int>{id});
}

TEST_P(PaymentTest, PrepaidOrderIsFinishedWithItsRest)
{
    // The order is not yet printed, so the pay button is hidden and only a prepayment is possible.
    const int id = printed_order({{1, 1, 100}}, false);
    dialogs.pay_form = [](PayFormLogic& form) {
        EXPECT_FALSE(form.pay_visible);
        form.set_entry("100");
        // A prepayment of the full 100 is refused with "Введенной суммой можно оплатить счет!" and
        // the prepay button stays visible; 30 is then accepted.
        EXPECT_FALSE(form.btn_prepayClick());
        EXPECT_TRUE(form.prepay_visible);
        form.set_entry("30");
        return form.btn_prepayClick() ? form.result : pay_result::kCancel;
    };
    QList<int> slips;
    // Records the prepayment slip, which must come after the commit and name this order.
    payment->print_prepay = [&slips](int order_id) { slips << order_id; };
    ASSERT_TRUE(payment->prePayOrder(id));
    EXPECT_EQ(slips, QList<int>{id}) << "the prepayment slip after the commit";
    EXPECT_TRUE(port().was_shown("Введенной суммой можно оплатить счет!"));
    EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 30);
    // After the prepayment the order stays open with one per-type row, and nothing is sold on the
    // register yet.
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_price_type WHERE orderid = ?", {id}).toInt(), 1);
    EXPECT_TRUE(fiscal.sales.isEmpty()); // a prepayment is not a sale yet
    // A second prepayment is refused, and the message quotes the 30 already taken.
    EXPECT_FALSE(payment->prePayOrder(id));
    EXPECT_TRUE(port().was_shown("Счет предоплачен! Сумма предоплаты \"30\""));

    // Marking the order printed lets the desk take the rest, which shows 100 - 30 = 70 as due.
    exec("UPDATE d_order SET printed = 1 WHERE id = ?", {id});
    QString due;
    dialogs.pay_form = [&](PayFormLogic& form) {
        due = form.due_text();
        form.set_entry("70");
        return form.btn_payClick() ? form.result : pay_result::kCancel;
    };
    ASSERT_TRUE(payment->pay_at_desk(id));
    EXPECT_EQ(due, "70");
    // Prepayment and rest are stored as two per-type rows (30 and 70), so paymentid is 0 and the
    // amount from the client totals 100.
    EXPECT_EQ(value("SELECT paymentid FROM d_order WHERE id = ?", {id}).toInt(), 0);
    EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 100);
    // The ".0" is removed so the sums compare as plain "30,70".
    EXPECT_EQ(value("SELECT GROUP_CONCAT(sum) FROM (SELECT sum FROM t_order_price_type WHERE orderid = ? ORDER BY id) s", {id})
                  .toString()
                  .remove(".0"),
              "30,70");
}

// What the customer display beside the till shows last.
class RecordingDisplay : public CustomerDisplay
{
public:
    // Keeps only the last two lines sent, joined by a space, which is the form the tests compare
    // against.
    void show_on_display(const QString& top, const QString& bottom) override { shown = top + ' ' + bottom; }
    QString shown;
};

// The report data without a window or a printer.
class NoReportOutput : public ReportOutput
{
public:
    // Both outputs return empty strings and do nothing else, so only the report's datasets are
    // built.
    QString preview_report(const ReportContent&) override { return {}; }
    QString print_report(const ReportContent&) override { return {}; }
};

// The "payment" figures of the shift's total report, "type=amount".
QStringList total_report_payments(AppContext& ctx)
{
    // Builds the shift total report content with no window or printer; an error text fails the
    // test, and an empty list is returned in that case.
    NoReportOutput output;
    TDM_REPORTS reports(ctx, output);
    QString error;
    const auto content = reports.total_report_content(0, &error);
    EXPECT_TRUE(content) << error.toStdString();
    QStringList out;
    if (content)
        for (const ReportContent::Row& row : content->datasets.value(QStringLiteral("payment")))
            out << row.value(QStringLiteral("typepayname")) + '=' + row.value(QStringLiteral("summa"));
    return out;
}

// Takes a prepayment of `amount` in the type of row `row` through the desk's "Предоплата".
void script_prepay(ScriptedDialogs& dialogs, const QString& amount, int row = 0)
{
    // The type row is chosen before the amount is entered; a refused prepayment returns kCancel.
    dialogs.pay_form = [amount, row](PayFormLogic& form) {
        form.choose_type(row);
        form.set_entry(amount);
        return form.btn_prepayClick() ? form.result : pay_result::kCancel;
    };
}

// The change shown to the client and the order value of the payment's audit
// entry are the order's, not what was left to pay after the prepayment.
TEST_P(PaymentTest, APrepaidOrderShowsTheChangeOfWhatWasHanded)
{
    // The recording display is installed and displ_b is set to 1, so the payment's display output
    // can be read back.
    RecordingDisplay display;
    ctx().devices().display = &display;
    ctx().workplace().displ_b = 1;
    const int id = printed_order({{1, 1, 100}}, false);
    script_prepay(dialogs, "30");
    ASSERT_TRUE(payment->prePayOrder(id));
    exec("UPDATE d_order SET printed = 1 WHERE id = ?", {id});
    // Unlocked once, so that the payment is audited.
    exec("INSERT INTO z_strange_actions (descr, orderid, itemid, dt, order_value, action) VALUES ('', ?, 0, NOW(), 100, 1)", {id});
    // The 70 rest is paid with 100 in cash. The display shows 30 prepaid + 100 handed = 130 and
    // change 130 - 100 = 30. The audit entry with action 9 keeps the order value 100, not 70.
    script_cash("100");
    ASSERT_TRUE(payment->pay_at_desk(id));
    EXPECT_EQ(display.shown, "Внесено:130.00 Сдача:30.00");
    EXPECT_DOUBLE_EQ(value("SELECT order_value FROM z_strange_actions WHERE orderid = ? AND action = 9", {id}).toDouble(), 100);
}

// The total was lowered below the prepayment: the rest row is negative, the
// order's rows add up to its total, the excess is the client's change, and
// the shift's total report counts what was sold.
TEST_P(PaymentTest, AnOrderLoweredBelowItsPrepaymentGivesTheExcessBack)
{
    // Each case names the type the negative rest is paid in, the expected per-type rows as
    // pricetypeid:sum, and the sorted report figures.
    struct Case
    {
        const char* name;
        int rest_row; // the type the rest is paid in
        QString rows, report;
    } cases[] = {
        {"cash back", 0, "1:100,1:-20", "Наличные=80"},
        {"back by card", 1, "1:100,2:-20", "Банковская карта=-20|Наличные=100"},
    };
    RecordingDisplay display;
    ctx().devices().display = &display;
    ctx().workplace().displ_b = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied so each case starts with only its own order.
        exec("DELETE FROM t_order_price_type");
        exec("DELETE FROM d_order");
        const int id = printed_order({{1, 1, 150}}, false);
        script_prepay(dialogs, "100");
        ASSERT_TRUE(payment->prePayOrder(id));
        // The header total and the line sum are both lowered to 80 below the 100 prepaid, so the
        // due becomes 80 - 100 = -20.
        exec("UPDATE d_order SET printed = 1, totalsum = 80 WHERE id = ?", {id});
        exec("UPDATE t_order SET salesum = 80 WHERE orderid = ?", {id});
        QString due;
        dialogs.pay_form = [&](PayFormLogic& form) {
            due = form.due_text();
            form.choose_type(c.rest_row);
            // A negative rest can't be taken as cash handed, so it is paid without cash in the
            // case's type.
            return form.btn_pay_without_cashClick() ? form.result : pay_result::kCancel;
        };
        ASSERT_TRUE(payment->pay_at_desk(id)) << port().shown().join(" | ").toStdString();
        EXPECT_EQ(due, "-20");
        EXPECT_EQ(value("SELECT paymentid FROM d_order WHERE id = ? AND closed = 1", {id}).toInt(), 0);
        EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 100);
        QSqlQuery q(db());
        ASSERT_TRUE(sql::exec(q, "SELECT pricetypeid, sum FROM t_order_price_type WHERE orderid = ? ORDER BY id", {id}));
        QStringList rows;
        while (q.next())
            rows << QStringLiteral("%1:%2").arg(q.value(0).toInt()).arg(q.value(1).toDouble());
        // The prepayment of 100 stays in type 1 and the rest of -20 is stored in the chosen type,
        // so the rows add up to the total of 80.
        EXPECT_EQ(rows.join(','), c.rows);
        EXPECT_EQ(display.shown, "Внесено:100.00 Сдача:20.00");
        QStringList report = total_report_payments(ctx());
        // Sorted so the comparison does not depend on the report's row order. Cash back nets to
        // 80; back by card leaves card at -20 and cash at 100.
        report.sort();
        EXPECT_EQ(report.join('|'), c.report);
    }
}

// A prepayment is taken once: also one below a unit, and also when another
// till takes one while this till's dialog is open (its transaction still
// open when this one writes). Nothing is overwritten, no row is added.
TEST_P(PaymentTest, AnOrderIsPrepaidOnlyOnce)
{
    const int id = printed_order({{1, 1, 100}}, false);
    // A prepayment of 0.5, below one unit, still counts as taken.
    script_prepay(dialogs, "0.5");
    ASSERT_TRUE(payment->prePayOrder(id));
    script_prepay(dialogs, "30");
    // The dialog count is noted so the test can show that the second attempt is refused before any
    // dialog opens.
    const int forms = dialogs.pay_forms;
    EXPECT_FALSE(payment->prePayOrder(id));
    EXPECT_EQ(dialogs.pay_forms, forms) << "refused before the dialog";
    EXPECT_TRUE(port().was_shown("Счет предоплачен! Сумма предоплаты \"0.5\""));
    EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 0.5);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_price_type WHERE orderid = ?", {id}).toInt(), 1);

    const int other = printed_order({{2, 1, 100}}, false);
    // Written by the other-till thread and polled by the dialog script below.
    std::atomic<int> stage = 0; // 1: the other till's prepayment is written, not committed; 2: committed; -1: failed
    // The other till uses its own connection. BEGIN IMMEDIATE makes SQLite take the write lock at
    // once, and START TRANSACTION is used on MariaDB. It writes a prepayment of 20 for the second
    // order, holds it uncommitted for 700 ms, then commits.
    QThread* other_till = QThread::create([&] {
        auto connection = base().ConnectSync();
        const QSqlDatabase db = connection->db();
        QString error;
        const bool written = sql::exec(db, mysql() ? "START TRANSACTION" : "BEGIN IMMEDIATE", {}, &error)
            && sql::exec(db, "UPDATE d_order SET sumfromclient = 20 WHERE id = ?", {other}, &error)
            && sql::exec(db, "INSERT INTO t_order_price_type (isgroup, orderid, pricetypeid, sum, sum_client) VALUES (0, ?, 1, 20, 0)",
                         {other}, &error);
        if (!written) {
            ADD_FAILURE() << error.toStdString();
            stage = -1;
            return;
        }
        stage = 1;
        QThread::msleep(700);
        EXPECT_TRUE(sql::exec(db, "COMMIT", {}, &error)) << error.toStdString();
        stage = 2;
    });
    // The dialog starts the other till and waits until its write is pending, so this till presses
    // prepay with 30 while the other till's transaction is still open.
    dialogs.pay_form = [&](PayFormLogic& form) {
        other_till->start();
        while (stage.load() == 0)
            QThread::msleep(5);
        form.set_entry("30");
        return form.btn_prepayClick() ? form.result : pay_result::kCancel;
    };
    // This till must refuse, report the other till's committed 20, and leave no transaction of its
    // own open.
    EXPECT_FALSE(payment->prePayOrder(other));
    other_till->wait();
    delete other_till;
    // Stage 2 confirms that the other till's commit went through, and the message check needs it.
    ASSERT_EQ(stage.load(), 2);
    EXPECT_TRUE(port().was_shown("Счет предоплачен! Сумма предоплаты \"20\"")) << port().shown().join(" | ").toStdString();
    EXPECT_FALSE(base().in_transaction());
    EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {other}).toDouble(), 20);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_price_type WHERE orderid = ?", {other}).toInt(), 1);
}

TEST_P(PaymentTest, EmptyMixedListStoresNothing)
{
    const int id = printed_order({{1, 1, 100}});
    // A header with payment id 0 and no split rows stands for an empty split list.
    order_header_struct h;
    h.id = id;
    h.total_sum = 100;
    h.payment_id = 0;
    // The caller opens the transaction; the refused payment must leave it closed again.
    ASSERT_TRUE(base().start_transaction());
    EXPECT_FALSE(work->pay_order(h, 1));
    EXPECT_FALSE(base().in_transaction());
    EXPECT_TRUE(port().was_shown("Список смешанных типов оплаты пуст!"));
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
}

TEST_P(PaymentTest, RefusedRegistrationLeavesNothingStored)
{
    struct Case
    {
        const char* name;
        QString answer;
        bool takes_then_fails;
    } cases[] = {{"refused", "Ошибка при печати на ФР: нет бумаги", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = printed_order({{1, 2, 100}});
        fiscal.answer = c.answer;
        script_cash("200");
        EXPECT_FALSE(payment->pay_at_desk(id));
        // Nothing is stored, no registration is left pending, the order keeps printed = 1 so it
        // stays locked at the desk, and no transaction remains open.
        EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
        EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 0);
        EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
        EXPECT_EQ(value("SELECT printed FROM d_order WHERE id = ?", {id}).toInt(), 1); // still locked at the desk
        EXPECT_FALSE(base().in_transaction());
    }
}

TEST_P(PaymentTest, PrintFailureAfterCommitKeepsThePayment)
{
    const int id = printed_order({{1, 1, 100}});
    ctx().workplace().printorderpay = 1;
    // Printing fails only after the payment is committed, so pay_at_desk still succeeds and the
    // message names both facts.
    paper.fail_with = "принтер не отвечает";
    script_cash("100");
    EXPECT_TRUE(payment->pay_at_desk(id));
    EXPECT_TRUE(port().was_shown("Счет был сохранен! Но произошла ошибка при печати счета об оплате!\r\nпринтер не отвечает"));
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 1);
}

TEST_P(PaymentTest, ARunningSessionHoldsThePaymentOfItsOrderBack)
{
    const int id = printed_order({{1, 1, 100}});
    // A link row for a game object marks a running session, and the payment is refused while it
    // exists.
    exec("INSERT INTO t_order_object_tarif_link (object_id, order_id, dt, tarifid) VALUES (10, ?, '2026-12-14 10:00:00', 1)", {id});
    dialogs.pay_form = [&](PayFormLogic& form) {
        form.set_entry("100");
        return form.btn_payClick() ? form.result : pay_result::kCancel;
    };
    EXPECT_FALSE(payment->pay_at_desk(id));
    EXPECT_TRUE(port().was_shown("Нельзя оплатить счет пока не закрыта игра..."));
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
    EXPECT_TRUE(fiscal.sales.isEmpty());

    // Once the link row is gone, the same order is paid.
    exec("DELETE FROM t_order_object_tarif_link");
    EXPECT_TRUE(payment->pay_at_desk(id)) << "paid once the session is closed";
}

TEST_P(PaymentTest, AnOrderIsNeverPaidTwice)
{
    const int id = printed_order({{1, 1, 100}});
    bool second_started = true;
    dialogs.pay_form = [&](PayFormLogic& form) {
        // A second press while the dialog is open: refused at once.
        if (dialogs.pay_forms == 1)
            second_started = payment->pay_at_desk(id);
        form.set_entry("100");
        return form.btn_payClick() ? form.result : pay_result::kCancel;
    };
    ASSERT_TRUE(payment->pay_at_desk(id));
    EXPECT_FALSE(second_started);
    EXPECT_EQ(dialogs.pay_forms, 1);

    // Another till that loaded the order before it was paid.
    order_header_struct stale;
    // A header loaded before payment, as on another till: payment id 1 and 100 handed.
    stale.id = id;
    stale.payment_id = 1;
    stale.sum_from_client = 100;
    ASSERT_TRUE(base().start_transaction());
    // The stored order is already paid, so this payment is refused with "Счет оплачен!" and
    // neither a second sale nor a second closed row appears.
    EXPECT_FALSE(work->pay_order(stale, 1));
    EXPECT_TRUE(port().was_shown("Счет оплачен!"));
    EXPECT_EQ(fiscal.sales, QList<int>{id});
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order WHERE id = ? AND closed = 1", {id}).toInt(), 1);
}

TEST_P(PaymentTest, DiscountedSaleTellsTheManager)
{
    const int id = printed_order({{1, 1, 100}});
    // A 10% discount: 10 off, so the header total and the line sum are both 90, and 90 in cash
    // pays it.
    exec("UPDATE d_order SET discountpercent = 10, discountsum = 10, totalsum = 90 WHERE id = ?", {id});
    exec("UPDATE t_order SET salesum = 90 WHERE orderid = ?", {id});
    script_cash("90");
    ASSERT_TRUE(payment->pay_at_desk(id));
    // The newest manager message must start with the check sum of 100 and the discount of 10.
    const QString message = value("SELECT msg FROM z_manage_msg ORDER BY id DESC LIMIT 1").toString();
    EXPECT_TRUE(message.startsWith("Счет № 1; Продажа со скидкой - <LOST>; Сумма чека:100; Сумма скидки:10; Сотрудник:Анна;"))
        << message.toStdString();
}

TEST_P(PaymentTest, CardPaymentsAreExactAndCancelStoresNothing)
{
    const int id = printed_order({{1, 1, 100}});
    dialogs.pay_form = [](PayFormLogic& form) {
        // Type row 1 is the card type: the pay button is hidden and the keypad is disabled, so
        // only the exact due can be paid.
        form.choose_type(1);
        EXPECT_FALSE(form.pay_visible);
        EXPECT_FALSE(form.keypad_enabled);
        // Leaving the dialog stores nothing, and the order stays open.
        return form.btn_exitClick() ? form.result : 0;
    };
    EXPECT_FALSE(payment->pay_at_desk(id));
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
    dialogs.pay_form = [](PayFormLogic& form) {
        form.choose_type(1);
        // Paying without cash in the card type stores paymentid 2 and the due of 100 as the amount
        // from the client.
        return form.btn_pay_without_cashClick() ? form.result : 0;
    };
    ASSERT_TRUE(payment->pay_at_desk(id));
    EXPECT_EQ(value("SELECT paymentid FROM d_order WHERE id = ?", {id}).toInt(), 2);
    EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 100);
}

// The emulated terminals are the plug-in libraries built beside the program.
TEST_P(PaymentTest, CardTerminalsPayTheDueExactlyOrNotAtAll)
{
    // Both terminal plug-ins are switched on in the settings before any payment is created.
    ctx().settings().write("sposterminal_plg", "1");
    ctx().settings().write("senim_plg", "1");
    QTemporaryDir log_dir;
    const QString log = log_dir.filePath("terminal.log");
    // The log file path is passed to the terminals through this variable. approved() counts its
    // lines, one per approval, and returns 0 while the file is missing.
    qputenv("ZERIMO_TERMINAL_LOG", log.toUtf8());
    QStringList qr_codes;
    // A new payment object is made for each case so that the case's plug-in folder is used, and QR
    // codes are recorded instead of printed.
    const auto fresh_payment = [&](const QString& folder) {
        payment = new_payment();
        payment->card_terminal_folder = folder;
        payment->print_qrcode = [&](const QString& payload, const QString& amount) {
            qr_codes << payload + ' ' + amount;
            return QString();
        };
    };
    const auto pay_on = [&](const QString& terminal) {
        // Selects the type named after the terminal. A terminal pays only the exact due, so the
        // pay, split and keypad controls must be off.
        dialogs.pay_form = [terminal](PayFormLogic& form) {
            for (int i = 0; i < form.types.size(); ++i)
                if (form.types.at(i).name == terminal)
                    form.choose_type(i);
            EXPECT_EQ(form.selected_terminal(), terminal);
            EXPECT_FALSE(form.pay_visible);
            EXPECT_FALSE(form.divide_visible);
            EXPECT_FALSE(form.keypad_enabled);
            return form.btn_pay_without_cashClick() ? form.result : pay_result::kCancel;
        };
    };
    const auto approved = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    };

    struct Case
    {
        QString terminal, folder, decline;
        bool paid;
        QString message;
    } cases[] = {
        {"Smart POS Terminal", ZERIMO_CARD_TERMINAL_DIR, "", true, "Оплата картой одобрена"},
        {"Senim", ZERIMO_CARD_TERMINAL_DIR, "", true, "Оплата картой одобрена"},
        {"Senim", ZERIMO_CARD_TERMINAL_DIR, "Операция отклонена банком", false,
         "Произошла ошибка при оплате через Senim! Операция отклонена банком"},
        {"Smart POS Terminal", log_dir.path(), "", false,
         "Произошла ошибка при оплате через Smart POS Terminal! библиотека терминала POS_Terminal не найдена"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.terminal + " " + c.decline + " " + c.folder).toStdString());
        const int id = printed_order({{1, 1, 100}});
        qputenv("ZERIMO_TERMINAL_DECLINE", c.decline.toUtf8());
        fresh_payment(c.folder);
        pay_on(c.terminal);
        const int before = approved();
        // A paid case closes the order and adds exactly one approval line; a failed one leaves the
        // order open and the log unchanged.
        EXPECT_EQ(payment->pay_at_desk(id), c.paid);
        EXPECT_TRUE(port().was_shown(c.message)) << port().shown().join(" | ").toStdString();
        EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), c.paid ? 1 : 0);
        EXPECT_EQ(approved() - before, c.paid ? 1 : 0);
        if (c.paid) {
            EXPECT_EQ(value("SELECT paymentid FROM d_order WHERE id = ?", {id}).toInt(), 2) << "paid as the card type";
            EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 100);
        }
    }
    // Across the four cases exactly one QR code is printed.
    EXPECT_EQ(qr_codes.size(), 1) << "the Smart POS terminal's code is printed";
    // Both variables are cleared so they don't reach later tests.
    qunsetenv("ZERIMO_TERMINAL_DECLINE");
    qunsetenv("ZERIMO_TERMINAL_LOG");
}

ZERIMO_ON_BOTH_ENGINES(PaymentTest);

} // namespace
