// Payments from a client's deposit against the development back office: the
// balance offered by the dialog, the write-off keyed by the order, and the
// refund of a write-off whose payment did not commit (a refused
// registration, a crash before the commit).
#include "BackofficeServer.h"
#include "PaymentFixture.h"

#include "TDM_BASE.h"
#include "TDM_HTTP.h"
#include "sql_util.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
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
    // The write-off is keyed by the order: its id followed by its creation date and time.
    QString idlink;
    for (const QJsonValue& r : server.requests())
        if (r.toObject().value("path").toString().endsWith("set_deposit.php"))
            for (const QJsonValue& f : r.toObject().value("fields").toArray())
                if (f.toArray().at(0).toString() == "idlink")
                    idlink = f.toArray().at(1).toString();
    const QDateTime created = value("SELECT creationdt FROM d_order WHERE id = ?", {id}).toDateTime();
    ASSERT_TRUE(created.isValid());
    EXPECT_EQ(idlink, QString::number(id) + created.toString("yyyy-MM-dd HH:mm:ss"));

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

// A crash right after the write-off: the restart finds the payment never
// committed nor registered, leaves the order unpaid and gives the money back.
TEST_P(DepositPaymentTest, ACrashAfterTheWriteOffIsSettledAtTheRestart)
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
    ASSERT_TRUE(payment->reconcile());
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
    EXPECT_NEAR(back_office_balance(), 57.8, 1e-9);
    // Settled once: a second reconciliation gives nothing back again.
    ASSERT_TRUE(payment->reconcile());
    EXPECT_NEAR(back_office_balance(), 57.8, 1e-9);
    EXPECT_TRUE(fiscal.sales.isEmpty());
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(DepositPaymentTest);
