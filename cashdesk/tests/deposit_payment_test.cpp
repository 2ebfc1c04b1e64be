// Payments from a client's deposit against the development back office: the
// balance offered by the dialog, the write-off keyed by the payment, the
// refund of a confirmed write-off whose payment did not commit (a refused
// registration), and the write-offs whose fate is unknown (a lost answer, a
// crash before the commit), which are left to a person.
#include "BackofficeServer.h"
#include "PaymentFixture.h"
#include "OrderReturn.h"
#include "PendingRegistrations.h"

#include "TDM_BASE.h"
#include "TDM_HTTP.h"
#include "sql_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <stdexcept>

namespace {

struct Crash : std::runtime_error
{
    Crash() : std::runtime_error("crash") {}
};

// The demo café's client "Сидоров Пётр" (id 4) holds a deposit at the back
// office; his card "Золотая" pays from it at the cashier desk.
class DepositPaymentTest : public PaymentTest
{
protected:
    static constexpr int kClient = 4;

    void SetUp() override
    {
        PaymentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(server.running());
        QString response;
        http = demo_backoffice_session(ctx(), db(), server, &response);
        ASSERT_TRUE(http) << response.toStdString();
        // The desk asks the fast-food rule, the write-off of a pre-billed order the cafe's.
        exec("INSERT INTO s_discount (id, name, useCumulativeSystemInFastFood, useCumulativeSystemInCafe) "
             "VALUES (5, 'Золотая', 1, 1)");
        exec("INSERT INTO d_balance_total (id, clientid, deposit, points) VALUES (1, ?, 57.8, 0)", {kClient});
        exec("INSERT INTO s_clients (id, parentid, isgroup, name) VALUES (?, 1, 0, 'Сидоров Пётр')", {kClient});
        ctx().workplace().m_usedeposit = true;
        ASSERT_TRUE(server.set_value("d_balance_total", 1, "deposit", "57.8"));
        payment = new_payment();
    }

    std::unique_ptr<OrderPayment> new_payment()
    {
        auto p = PaymentTest::new_payment();
        p->deposits.post = [this](const QString& path, const DepositFormFields& fields, QString* error) {
            const QString answer = http->postQuery(path, fields);
            if (!TDM_HTTP::is_failure_answer(answer))
                return answer;
            *error = answer;
            return QString();
        };
        return p;
    }

    int client_order(double price)
    {
        const int id = printed_order({{1, 1, price}});
        exec("UPDATE d_order SET clientid = ?, discountid = 5 WHERE id = ?", {kClient, id});
        return id;
    }

    // The keys of the write-offs asked for, in order.
    QStringList write_off_keys()
    {
        QStringList keys;
        for (const QJsonValue& r : server.requests())
            if (r.toObject().value("path").toString().endsWith("set_deposit.php"))
                for (const QJsonValue& f : r.toObject().value("fields").toArray())
                    if (f.toArray().at(0).toString() == "idlink")
                        keys << f.toArray().at(1).toString();
        return keys;
    }

    // The order's link: its id followed by its creation date and time.
    QString order_link(int id)
    {
        const QDateTime created = value("SELECT creationdt FROM d_order WHERE id = ?", {id}).toDateTime();
        EXPECT_TRUE(created.isValid());
        return QString::number(id) + created.toString("yyyy-MM-dd HH:mm:ss");
    }

    double local_balance() { return value("SELECT deposit FROM d_balance_total WHERE clientid = ?", {kClient}).toDouble(); }

    // The balance the back office holds now.
    double back_office_balance()
    {
        return http->postQuery("/front/php_local/get_deposit.php", {{"clientid", QString::number(kClient)}}).toDouble();
    }

    // Chooses the deposit type (the third) and presses "Оплата".
    void script_deposit(QString* entry = nullptr, QString* change = nullptr, QString* caption = nullptr)
    {
        dialogs.pay_form = [=](PayFormLogic& form) {
            form.choose_type(2);
            if (entry)
                *entry = form.entry;
            if (change)
                *change = form.change;
            if (caption)
                *caption = form.change_caption;
            return form.btn_payClick() ? form.result : pay_result::kCancel;
        };
    }

    BackofficeServer server;
    std::unique_ptr<TDM_HTTP> http;
};

TEST_P(DepositPaymentTest, TheDepositPaysWholeUnitsAndIsWrittenOffOnce)
{
    const int id = client_order(50);
    QString entry, change, caption;
    script_deposit(&entry, &change, &caption);
    ASSERT_TRUE(payment->pay_at_desk(id)) << port().shown().join(" | ").toStdString();
    EXPECT_EQ(entry, "57");
    EXPECT_EQ(change, "7");
    EXPECT_EQ(caption, "Остаток на депозите:");
    EXPECT_EQ(value("SELECT paymentid FROM d_order WHERE id = ? AND closed = 1", {id}).toInt(), 3);
    // The balance in the entry is not money handed over: the client gave the due, no change.
    EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 50);
    EXPECT_NEAR(back_office_balance(), 7.8, 1e-9);
    EXPECT_NEAR(value("SELECT deposit FROM d_balance_total WHERE clientid = ?", {kClient}).toDouble(), 7.8, 1e-9);
    // The write-off is keyed by the payment: the order's link, then the final payment's number.
    EXPECT_EQ(write_off_keys(), QStringList{order_link(id) + "/2"});

    // Too little left for the next order: "Оплата" is refused, nothing taken.
    const int second = client_order(20);
    script_deposit(&entry);
    EXPECT_FALSE(payment->pay_at_desk(second));
    EXPECT_EQ(entry, "7");
    EXPECT_TRUE(port().was_shown("Сумма от клиента меньше итоговой суммы!"));
    EXPECT_NEAR(back_office_balance(), 7.8, 1e-9);
}

TEST_P(DepositPaymentTest, AClientWhoseCardDoesNotAllowItIsRefused)
{
    exec("UPDATE s_discount SET useCumulativeSystemInFastFood = 0 WHERE id = 5");
    const int id = client_order(50);
    int chosen = -1;
    dialogs.pay_form = [&](PayFormLogic& form) {
        form.choose_type(2);
        chosen = form.selected;
        return pay_result::kCancel;
    };
    EXPECT_FALSE(payment->pay_at_desk(id));
    EXPECT_TRUE(port().was_shown("Клиент не учавствует в депозитной системе..."));
    EXPECT_EQ(chosen, 0) << "the first type is chosen again";
    EXPECT_NEAR(back_office_balance(), 57.8, 1e-9);
}

// A mixed payment, 30 from the deposit and 20 in cash: the register refuses
// after the write-off, so the money goes back; the order, still unpaid, is
// paid the same way again later and written off once.
TEST_P(DepositPaymentTest, AWriteOffNotFollowedByItsCommitIsGivenBack)
{
    const int id = client_order(50);
    dialogs.pay_form = [](PayFormLogic& form) { return form.btn_divideClick() ? form.result : pay_result::kCancel; };
    dialogs.divide_pay = [](DividePayLogic& divide) {
        divide.choose(2);
        divide.amount = "30";
        divide.btn_addClick();
        divide.choose(0);
        divide.amount = "20";
        divide.btn_addClick();
        return divide.btn_payClick();
    };
    fiscal.answer = QStringLiteral("Нет бумаги");
    EXPECT_FALSE(payment->pay_at_desk(id));
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
    EXPECT_NEAR(back_office_balance(), 57.8, 1e-9);
    EXPECT_NEAR(value("SELECT deposit FROM d_balance_total WHERE clientid = ?", {kClient}).toDouble(), 57.8, 1e-9);
    EXPECT_EQ(value("SELECT COUNT(*) FROM z_manage_msg WHERE msg LIKE '%возвращено%'").toInt(), 1);

    fiscal.answer = QStringLiteral("ok");
    ASSERT_TRUE(payment->pay_at_desk(id)) << port().shown().join(" | ").toStdString();
    EXPECT_NEAR(back_office_balance(), 27.8, 1e-9) << "written off once";
    EXPECT_EQ(fiscal.sales, QList<int>{id});
}

// The mixed dialog takes the deposit part from the keypad, never more than
// the balance: deposit 300 and cash 200 are one write-off of 300.
TEST_P(DepositPaymentTest, AMixedPaymentWritesTheDepositPartOffOnce)
{
    ASSERT_TRUE(server.set_value("d_balance_total", 1, "deposit", "500.4"));
    exec("UPDATE d_balance_total SET deposit = 500.4 WHERE clientid = ?", {kClient});
    const int id = client_order(500);
    QString clamped, caption;
    dialogs.pay_form = [](PayFormLogic& form) { return form.btn_divideClick() ? form.result : pay_result::kCancel; };
    dialogs.divide_pay = [&](DividePayLogic& divide) {
        divide.choose(2);
        port().answer_input(QStringLiteral("900"));
        divide.edit_amount();
        clamped = divide.amount;
        port().answer_input(QStringLiteral("300"));
        divide.edit_amount();
        divide.btn_addClick();
        divide.choose(0);
        divide.amount = "200";
        divide.btn_addClick();
        return divide.btn_payClick();
    };
    ASSERT_TRUE(payment->pay_at_desk(id)) << port().shown().join(" | ").toStdString();
    EXPECT_EQ(clamped, "500") << "the entry is clamped to the whole units on the deposit";
    EXPECT_TRUE(port().was_shown("Введите сумму, максимум 500")) << port().shown().join(" | ").toStdString();
    EXPECT_EQ(write_off_keys(), QStringList{order_link(id) + "/2"}) << "one write-off";
    EXPECT_NEAR(back_office_balance(), 200.4, 1e-9);
    EXPECT_NEAR(local_balance(), 200.4, 1e-9);
}

// A write-off the back office refuses (the balance went down meanwhile, at
// another till) rolls the whole payment back: nothing is paid or lowered.
TEST_P(DepositPaymentTest, AWriteOffRefusedByTheBackOfficeRollsThePaymentBack)
{
    ASSERT_TRUE(server.set_value("d_balance_total", 1, "deposit", "500"));
    exec("UPDATE d_balance_total SET deposit = 500 WHERE clientid = ?", {kClient});
    const int id = client_order(500);
    dialogs.pay_form = [](PayFormLogic& form) { return form.btn_divideClick() ? form.result : pay_result::kCancel; };
    dialogs.divide_pay = [&](DividePayLogic& divide) {
        divide.choose(2);
        port().answer_input(QStringLiteral("300"));
        divide.edit_amount();
        divide.btn_addClick();
        divide.choose(0);
        divide.amount = "200";
        divide.btn_addClick();
        EXPECT_TRUE(server.set_value("d_balance_total", 1, "deposit", "100"));
        return divide.btn_payClick();
    };
    EXPECT_FALSE(payment->pay_at_desk(id));
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
    EXPECT_NEAR(back_office_balance(), 100, 1e-9);
    EXPECT_NEAR(local_balance(), 500, 1e-9);
    EXPECT_TRUE(fiscal.sales.isEmpty()) << "nothing registered";
}

// A prepayment from the deposit and the final payment from it are two
// write-offs, each taken once; giving back the final one's (a refused
// registration) gives back exactly that one, not the prepayment.
TEST_P(DepositPaymentTest, APrepaymentAndTheFinalPaymentAreEachWrittenOffOnce)
{
    const int id = printed_order({{1, 1, 100}}, false);
    exec("UPDATE d_order SET clientid = ?, discountid = 5 WHERE id = ?", {kClient, id});
    dialogs.pay_form = [](PayFormLogic& form) {
        form.choose_type(2); // the whole 57 of the deposit, less than the due
        return form.btn_prepayClick() ? form.result : pay_result::kCancel;
    };
    ASSERT_TRUE(payment->prePayOrder(id)) << port().shown().join(" | ").toStdString();
    EXPECT_NEAR(back_office_balance(), 0.8, 1e-9);

    // The client tops the deposit up; the rest, 43, is paid from it.
    ASSERT_TRUE(server.set_value("d_balance_total", 1, "deposit", "100.8"));
    exec("UPDATE d_balance_total SET deposit = 100.8 WHERE clientid = ?", {kClient});
    exec("UPDATE d_order SET printed = 1 WHERE id = ?", {id});
    script_deposit();
    fiscal.answer = QStringLiteral("Нет бумаги");
    fiscal.before_receipt = [this] { fiscal.non_fiscal_order = 0; }; // refused even as a non-fiscal receipt
    EXPECT_FALSE(payment->pay_at_desk(id));
    EXPECT_NEAR(back_office_balance(), 100.8, 1e-9) << "the 43 given back, nothing else";
    EXPECT_EQ(value("SELECT COUNT(*) FROM z_manage_msg WHERE msg LIKE '%43 возвращено%'").toInt(), 1);

    fiscal.answer = QStringLiteral("ok");
    fiscal.before_receipt = nullptr;
    ASSERT_TRUE(payment->pay_at_desk(id)) << port().shown().join(" | ").toStdString();
    EXPECT_NEAR(back_office_balance(), 57.8, 1e-9);
    EXPECT_NEAR(local_balance(), 57.8, 1e-9);
    const QString link = order_link(id);
    EXPECT_EQ(write_off_keys(), (QStringList{link + "/1", link + "/2", link + "/2"}));
}

// The back office took the money but its answer never came: nothing is
// given back (a back office that ignores what a refund names would credit
// money it may never have taken); the payment is not made, and a person is
// asked to check the client's deposit.
TEST_P(DepositPaymentTest, AWriteOffWhoseAnswerIsLostIsLeftToAPerson)
{
    const int id = client_order(50);
    script_deposit();
    ASSERT_TRUE(server.truncate("/front/php_local/set_deposit.php", 0, 1)); // done, but nothing comes back
    EXPECT_FALSE(payment->pay_at_desk(id));
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
    EXPECT_FALSE(server.request_paths().contains("/front/php_local/add_client_deposit.php"));
    EXPECT_NEAR(back_office_balance(), 7.8, 1e-9) << "taken, its answer lost";
    EXPECT_NEAR(local_balance(), 57.8, 1e-9) << "the local copy rolled back with the payment";
    const QString idout = value("SELECT idout FROM d_order WHERE id = ?", {id}).toString();
    const QString message = value("SELECT msg FROM z_manage_msg WHERE msg LIKE 'Проверьте списание депозита%'").toString();
    EXPECT_TRUE(message.contains("Сидоров Пётр") && message.contains("счет № " + idout) && message.contains("сумма 50"))
        << message.toStdString();
}

// A crash right after the write-off: the restart finds the payment never
// committed nor registered and leaves the order unpaid. The payment's record
// noted the back office's "ok" before the crash, so the write-off is given
// back by its key, once.
TEST_P(DepositPaymentTest, ACrashAfterTheWriteOffIsGivenBackAtTheRestart)
{
    const int id = client_order(50);
    script_deposit();
    payment->at_step = [](const char* step) {
        if (QLatin1String(step) == QLatin1String("deposit_taken"))
            throw Crash();
    };
    EXPECT_THROW(payment->pay_at_desk(id), Crash);
    base().rollback_transaction();
    EXPECT_NEAR(back_office_balance(), 7.8, 1e-9) << "the back office took it before the crash";

    payment = new_payment();
    server.clear_requests();
    ASSERT_TRUE(payment->reconcile());
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
    EXPECT_NEAR(back_office_balance(), 57.8, 1e-9);
    EXPECT_EQ(server.request_paths().count("/front/php_local/add_client_deposit.php"), 1);
    // Settled once: a second reconciliation gives nothing back again.
    ASSERT_TRUE(payment->reconcile());
    EXPECT_EQ(server.request_paths().count("/front/php_local/add_client_deposit.php"), 1);
    EXPECT_NEAR(back_office_balance(), 57.8, 1e-9);
    EXPECT_EQ(value("SELECT COUNT(*) FROM z_manage_msg WHERE msg LIKE '%возвращено%'").toInt(), 1);
    EXPECT_TRUE(fiscal.sales.isEmpty());
}

// A payment with a deposit part that the register took before a crash is
// stored at the restart, and the client's local balance falls with it, as
// it would have in the payment's own transaction.
TEST_P(DepositPaymentTest, AStoredInterruptedPaymentLowersTheLocalDeposit)
{
    const int id = client_order(50);
    order_header_struct h;
    h.id = id;
    h.idout = QStringLiteral("1");
    h.client_id = kClient;
    h.total_sum = h.sum_from_client = 50;
    h.payTypes = {{1, 20, 0}, {3, 30, 0}};
    PendingRegistrations pending(ctx(), *work);
    ASSERT_TRUE(pending.reconcile());
    const int record = pending.record(h, true, fiscal.last_document_number());
    ASSERT_GT(record, 0);
    ASSERT_TRUE(pending.note(record, {{"deposit", QJsonObject{{"state", "confirmed"}, {"amount", 30}, {"client_id", kClient}}}}));
    fiscal.documents.append({"sale", 50}); // the register took the sale, then the till stopped

    payment = new_payment();
    ASSERT_TRUE(payment->reconcile());
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 1);
    EXPECT_NEAR(value("SELECT deposit FROM d_balance_total WHERE clientid = ?", {kClient}).toDouble(), 27.8, 1e-9);
}

// While the write-off waits for the back office the payment's transaction
// is open: no timer may run then (the hall map's would start a transaction
// of its own on the same connection, which on MariaDB commits the half-done
// payment). The timer runs after the payment, which is stored whole.
TEST_P(DepositPaymentTest, NoTimerRunsInsideThePaymentWhileTheWriteOffWaits)
{
    const int id = client_order(50);
    payment->deposits.online = [this] { return http->check_internet_connection(); };
    QObject timers;
    bool ran = false, inside = false, started = false;
    dialogs.pay_form = [&](PayFormLogic& form) {
        form.choose_type(2);
        QTimer::singleShot(0, &timers, [&] {
            ran = true;
            inside = base().in_transaction();
            started = base().start_transaction();
            if (started) {
                base().set_option("timer_wrote", "1");
                base().commit_transaction();
            }
        });
        return form.btn_payClick() ? form.result : pay_result::kCancel;
    };
    ASSERT_TRUE(payment->pay_at_desk(id)) << port().shown().join(" | ").toStdString();
    QCoreApplication::processEvents();
    ASSERT_TRUE(ran);
    EXPECT_FALSE(inside) << "the timer ran inside the payment's transaction";
    EXPECT_TRUE(started);
    EXPECT_EQ(base().get_option("timer_wrote"), "1");
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 1);
    EXPECT_EQ(value("SELECT paymentid FROM d_order WHERE id = ?", {id}).toInt(), 3);
    EXPECT_NEAR(back_office_balance(), 7.8, 1e-9);
    EXPECT_NEAR(local_balance(), 7.8, 1e-9);
}

// A return of a deposit sale credits the deposit back at the back office
// after the commit, once: a crash after the credit, or after the commit
// before it, still ends with one credit.
TEST_P(DepositPaymentTest, ReturnOfADepositSaleCreditsTheDepositOnce)
{
    struct Case
    {
        const char* crash_at;
        double balance_after;
    } cases[] = {{"", 157.8}, {"committed", 257.8}, {"refunded", 357.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crash_at);
        OrderReturn::Found receipt;
        receipt.header = QStringList(24, QStringLiteral("0"));
        receipt.header[0] = "700";
        receipt.header[1] = "7";
        receipt.header[5] = "1";
        receipt.header[6] = QString::number(kClient);
        receipt.header[8] = "3"; // the point's deposit type
        receipt.header[18] = "100";
        receipt.header[23] = "5";
        QStringList line(19, QStringLiteral("0"));
        line[5] = "1";
        line[6] = "100";
        line[7] = "100";
        line[8] = "1";
        line[16] = "100";
        line[17] = "Чай";
        receipt.lines = {line};
        exec("DELETE FROM t_order WHERE orderid IN (SELECT id FROM d_order WHERE parentid = 700)");
        exec("DELETE FROM d_order WHERE parentid = 700");

        auto returns = std::make_unique<OrderReturn>(ctx(), *work, payment->pending(), payment->deposits);
        returns->lookup = [&](const QDateTime&, bool, const QString&) { return receipt; };
        ASSERT_TRUE(returns->search(QDate::currentDate(), "7", "10", "00"));
        ASSERT_EQ(returns->model.move_to_return(0, 1), QString());
        if (*c.crash_at) {
            returns->at_step = [&](const char* step) {
                if (QLatin1String(step) == QLatin1String(c.crash_at))
                    throw Crash();
            };
            EXPECT_THROW(returns->accept(), Crash);
            base().rollback_transaction();
            payment = new_payment();
            returns = std::make_unique<OrderReturn>(ctx(), *work, payment->pending(), payment->deposits);
            ASSERT_TRUE(payment->reconcile());
        } else {
            ASSERT_TRUE(returns->accept()) << port().shown().join(" | ").toStdString();
        }
        EXPECT_EQ(value("SELECT COUNT(*) FROM d_order WHERE parentid = 700").toInt(), 1);
        EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
        EXPECT_NEAR(back_office_balance(), c.balance_after, 1e-6);
    }
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(DepositPaymentTest);
