// Payments interrupted at every step and settled at the restart: exactly
// once on the register, the card and the deposit, on one till or several
// sharing a database server.
#include "PaymentFixture.h"

#include "PendingRegistrations.h"
#include "RegisterLease.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <stdexcept>

namespace {

// Thrown by a step hook: the process "dies" there. The test then rolls the
// open transaction back, as the database does for a dead connection.
struct Crash : std::runtime_error
{
    Crash() : std::runtime_error("crash") {}
};

class ExactlyOnceTest : public PaymentTest
{
protected:
    // Pays order `id` of `amount` in cash and "dies" at `step`; then the restart.
    void pay_and_crash_at(int id, const QString& amount, const char* step)
    {
        script_cash(amount);
        payment->at_step = [step](const char* now) {
            if (QLatin1String(now) == QLatin1String(step))
                throw Crash();
        };
        EXPECT_THROW(payment->pay_at_desk(id), Crash);
        base().rollback_transaction(); // what the database does for a dead connection
        payment = new_payment();
    }
};

// A crash at each step of a payment, then a restart: one document, one paid
// order, never a paid order the register did not take.
TEST_P(ExactlyOnceTest, CrashAtAnyStepEndsWithExactlyOneRegisteredPayment)
{
    struct Case
    {
        const char* step;
        bool paid;
    } cases[] = {{"recorded", false}, {"fiscal_ok", true}, {"committed", true}, {"printing", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const int id = printed_order({{1, 1, 100}});
        fiscal.sales.clear();
        script_cash("100");
        payment->at_step = [&](const char* step) {
            if (QLatin1String(step) == QLatin1String(c.step))
                throw Crash();
        };
        EXPECT_THROW(payment->pay_at_desk(id), Crash);
        base().rollback_transaction(); // what the database does for a dead connection

        // Restart: a new run reconciles before anything else.
        payment = new_payment();
        ASSERT_TRUE(payment->reconcile());
        EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), c.paid ? 1 : 0);
        EXPECT_EQ(fiscal.sales.size(), c.paid ? 1 : 0);
        EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
        if (c.paid) {
            EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 100);
            // Paying again is refused, the register is never asked twice.
            EXPECT_FALSE(payment->pay_at_desk(id));
            EXPECT_EQ(fiscal.sales.size(), 1);
        } else {
            // Left unpaid and visible: it can be paid now, once.
            script_cash("100");
            EXPECT_TRUE(payment->pay_at_desk(id));
            EXPECT_EQ(fiscal.sales, QList<int>{id});
        }
    }
}

// On a database server the claim of a program on its workplace's payments
// is a lease row. `claim` writes it for another program on `db`'s session,
// expiring `expires_in_s` from now (in the past when negative).
bool claim(const QSqlDatabase& db, int wpid, const QString& owner, int expires_in_s, QString* error)
{
    return sql::exec(db, "CREATE TABLE IF NOT EXISTS c_register_lease (wpid int NOT NULL PRIMARY KEY, owner varchar(64) NOT NULL "
                         "DEFAULT '', conn bigint NOT NULL DEFAULT 0, expires DATETIME NOT NULL)", {}, error)
        && sql::exec(db, "REPLACE INTO c_register_lease (wpid, owner, conn, expires) VALUES (?, ?, CONNECTION_ID(), "
                         "NOW() + INTERVAL ? SECOND)", {wpid, owner, expires_in_s}, error);
}

// A program of this workstation that was killed may leave its session
// finishing its last commit: here the earlier session noted a payment the
// register took, and commits only after the new start began to settle. The
// start waits for that session to end, and never stores the payment twice.
TEST_P(ExactlyOnceTest, AnEarlierSessionStillCommittingIsAwaitedBeforeSettling)
{
    if (!mysql())
        GTEST_SKIP() << "a killed SQLite writer leaves no session behind: its journal rolls it back";
    const int id = printed_order({{1, 1, 100}});
    order_header_struct paid;
    paid.id = id;
    paid.idout = QStringLiteral("1");
    paid.payment_id = 1;
    paid.total_sum = paid.sum_from_client = 100;
    const QString payload = PendingRegistrations::payload(paid, 1);
    const int wpid = ctx().run().wpid.get();
    const int number_before = fiscal.last_document_number();
    fiscal.documents.append({"sale", 100}); // the register took the sale

    std::atomic<int> stage = 0; // 1: the payment waits for its commit; 2: done; -1: failed
    QThread* earlier = QThread::create([&] {
        auto connection = base().ConnectSync();
        const QSqlDatabase db = connection->db();
        QString error;
        const bool begun = claim(db, wpid, "earlier program", 30, &error)
            && sql::exec(db, "INSERT INTO c_pending_registration (orderid, wpid, doc_number, payload, dt) VALUES (?, ?, ?, ?, NOW())",
                         {id, wpid, number_before, payload}, &error)
            && sql::exec(db, "START TRANSACTION", {}, &error)
            && sql::exec(db, "UPDATE d_order SET closed = 1, paymentid = 1, dtclose = NOW() WHERE id = ?", {id}, &error)
            && sql::exec(db, "DELETE FROM c_pending_registration WHERE orderid = ?", {id}, &error);
        if (!begun) {
            ADD_FAILURE() << error.toStdString();
            stage = -1;
            return;
        }
        stage = 1;
        QThread::msleep(700);
        EXPECT_TRUE(sql::exec(db, "COMMIT", {}, &error)) << error.toStdString();
        stage = 2;
    }); // the connection closes as the thread ends: the session is gone
    ASSERT_TRUE(sql::exec(db(), "CREATE TABLE IF NOT EXISTS c_pending_registration (id int NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                "orderid int NOT NULL, wpid int DEFAULT 0, doc_number int DEFAULT -1, payload LONGTEXT, dt DATETIME)"));
    earlier->start();
    while (stage.load() == 0)
        QThread::msleep(5);
    ASSERT_EQ(stage.load(), 1);

    EXPECT_TRUE(payment->reconcile());
    EXPECT_EQ(stage.load(), 2) << "settled only after the earlier session committed";
    earlier->wait();
    delete earlier;
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 1);
    EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM z_manage_msg WHERE msg LIKE '%сохранена при сверке%'").toInt(), 0)
        << "the payment was not stored a second time";
}

// A till that lost its power leaves its session on the server, holding what
// its open transaction locked, until the server gives up on it (hours). The
// restarted till takes the workplace over once the lease ran out, ending
// that session first; a live program that renews its lease is never
// displaced, and is named as the reason.
TEST_P(ExactlyOnceTest, ALostTillIsTakenOverAfterItsLeaseAndALiveOneNever)
{
    if (!mysql())
        GTEST_SKIP() << "nothing outlives a SQLite writer";
    const int id = printed_order({{1, 1, 100}});
    const int wpid = ctx().run().wpid.get();
    for (const bool lease_ran_out : {true, false}) {
        SCOPED_TRACE(lease_ran_out ? "the till lost its power" : "another program runs");
        std::atomic<int> stage = 0;
        std::atomic<bool> release = false;
        QThread* other = QThread::create([&] {
            auto connection = base().ConnectSync();
            const QSqlDatabase db = connection->db();
            QString error;
            // Its payment's transaction holds the order when the power goes.
            if (!claim(db, wpid, "other program", lease_ran_out ? -1 : 30, &error)
                || !sql::exec(db, "START TRANSACTION", {}, &error)
                || !sql::exec(db, "SELECT id FROM d_order WHERE id = ? FOR UPDATE", {id}, &error)) {
                ADD_FAILURE() << error.toStdString();
                stage = -1;
                return;
            }
            stage = 1;
            while (!release.load())
                QThread::msleep(20);
            // A session ended by the server answers nothing any more.
            stage = sql::exec(db, "SELECT 1", {}, &error) ? 2 : 3;
        });
        other->start();
        while (stage.load() == 0)
            QThread::msleep(5);
        ASSERT_EQ(stage.load(), 1);

        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(payment->reconcile(), lease_ran_out);
        EXPECT_LT(clock.elapsed(), 1000 * RegisterLease::kLeaseS) << "no wait longer than the lease";
        EXPECT_EQ(port().was_shown("Оплаты не сверены: другая программа этого рабочего места уже работает с этой базой "
                                   "данных. Закройте ее и повторите."),
                  !lease_ran_out);
        if (lease_ran_out) {
            // The order the lost session held is free again: it can be paid.
            script_cash("100");
            EXPECT_TRUE(payment->pay_at_desk(id)) << port().shown().join(" | ").toStdString();
        }
        release = true;
        other->wait();
        delete other;
        EXPECT_EQ(stage.load(), lease_ran_out ? 3 : 2);
    }
}

TEST_P(ExactlyOnceTest, UnreadableRegisterHoldsNewPaymentsUntilReconciled)
{
    const int first = printed_order({{1, 1, 100}});
    pay_and_crash_at(first, "100", "fiscal_ok");
    fiscal.readable = false;
    const int second = printed_order({{2, 1, 150}});
    script_cash("150");
    EXPECT_FALSE(payment->pay_at_desk(second));
    EXPECT_EQ(fiscal.sales, QList<int>{first});
    fiscal.readable = true;
    script_cash("150");
    EXPECT_TRUE(payment->pay_at_desk(second)); // the first is settled on the way
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order WHERE closed = 1").toInt(), 2);
    EXPECT_EQ(fiscal.sales, (QList<int>{first, second}));
}

// The register stopped answering while it closed the receipt: whether it
// took the sale cannot be known now, so the payment is held, never dropped,
// and settled by the register's document number once it answers. The number
// compared is the one from just before the receipt: the register's status
// check annulled a leftover receipt first, which moved the number without a sale.
TEST_P(ExactlyOnceTest, RegisterLostWhileClosingIsSettledOnceItAnswers)
{
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "the register took the sale" : "the register did not take it");
        const int id = printed_order({{1, 1, 100}});
        fiscal.answer = "Ошибка при печати на ФР: FR LIGHT SHTRIH: Порт закрыт";
        fiscal.takes_then_fails = taken;
        fiscal.before_receipt = [&] {
            fiscal.annul();
            fiscal.in_doubt = fiscal.last_document_number();
            fiscal.before_receipt = nullptr;
        };
        script_cash("100");
        EXPECT_FALSE(payment->pay_at_desk(id));
        EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
        EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 1);
        EXPECT_FALSE(base().in_transaction());

        // While the register cannot be read no new sale goes to it.
        fiscal.answer = "ok";
        fiscal.takes_then_fails = false;
        fiscal.readable = false;
        const int other = printed_order({{2, 1, 150}});
        script_cash("150");
        EXPECT_FALSE(payment->pay_at_desk(other));
        EXPECT_EQ(fiscal.sales.count(other), 0);

        fiscal.readable = true;
        ASSERT_TRUE(payment->reconcile());
        EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), taken ? 1 : 0);
        EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
        script_cash("100");
        EXPECT_EQ(payment->pay_at_desk(id), !taken) << "paid once, registered once";
        EXPECT_EQ(fiscal.sales.count(id), 1);
        script_cash("150");
        EXPECT_TRUE(payment->pay_at_desk(other));
        fiscal.in_doubt = -1;
    }
}

// A failure the register is sure of drops the payment at once.
TEST_P(ExactlyOnceTest, CertainRegisterFailureDropsThePaymentAtOnce)
{
    const int id = printed_order({{1, 1, 100}});
    fiscal.answer = "Ошибка при печати на ФР: Повторите попытку.";
    fiscal.before_receipt = [&] { fiscal.annul(); }; // a leftover receipt annulled, nothing else
    script_cash("100");
    EXPECT_FALSE(payment->pay_at_desk(id));
    EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
    ASSERT_TRUE(payment->reconcile());
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0) << "never paid by the annulled number";
}

TEST_P(ExactlyOnceTest, OtherPaymentTypesAreNotRegisteredOnTheDevice)
{
    const int id = printed_order({{1, 1, 100}});
    dialogs.pay_form = [](PayFormLogic& form) {
        form.choose_type(2); // "Бонусы": neither cash nor card
        return form.btn_pay_without_cashClick() ? form.result : pay_result::kCancel;
    };
    ASSERT_TRUE(payment->pay_at_desk(id));
    EXPECT_TRUE(fiscal.sales.isEmpty());
    EXPECT_EQ(value("SELECT paymentid FROM d_order WHERE id = ?", {id}).toInt(), 4);
}

// Another till of the venue noted this order's payment (it is registering
// it, or waits to learn whether its register took it): this till refuses it
// before anything is taken, and goes on once that payment is settled.
TEST_P(ExactlyOnceTest, AnOrderBeingPaidOnAnotherTillIsRefused)
{
    const int id = printed_order({{1, 1, 100}});
    script_cash("100");
    ASSERT_TRUE(payment->reconcile()); // the record's table is there
    exec("INSERT INTO c_pending_registration (orderid, wpid, doc_number, payload, dt) VALUES (?, 2, 7, '{}', NOW())", {id});
    EXPECT_FALSE(payment->pay_at_desk(id));
    EXPECT_TRUE(port().was_shown("Счет оплачивается на другой кассе!"));
    EXPECT_TRUE(fiscal.sales.isEmpty()) << "the register is never asked";
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 1) << "the other till's record is left alone";

    exec("DELETE FROM c_pending_registration WHERE wpid = 2");
    script_cash("100");
    EXPECT_TRUE(payment->pay_at_desk(id));
    EXPECT_EQ(fiscal.sales, QList<int>{id});
}

// Two tills noting the payments of two orders at the same moment never wait
// for each other: another till's record still uncommitted beside this one's
// in the table does not hold this one back (each locking the gap the other
// inserts into was a deadlock).
TEST_P(ExactlyOnceTest, TillsNotingPaymentsOfOtherOrdersAtOnceDoNotWaitForEachOther)
{
    if (!mysql())
        GTEST_SKIP() << "row locks of another till exist on the server engine";
    const int mine = printed_order({{1, 1, 100}});
    const int theirs = printed_order({{1, 1, 200}});
    ASSERT_TRUE(payment->reconcile()); // the record's table is there
    {
        QSqlDatabase other = QSqlDatabase::cloneDatabase(db().connectionName(), QStringLiteral("other_till"));
        ASSERT_TRUE(other.open());
        // The other till in the middle of noting its payment, as record() does it.
        ASSERT_TRUE(sql::exec(other, QStringLiteral("START TRANSACTION")));
        ASSERT_TRUE(sql::exec(other, QStringLiteral("SELECT id FROM d_order WHERE id = ? FOR UPDATE"), {theirs}));
        ASSERT_TRUE(sql::exec(other, QStringLiteral("SELECT wpid FROM c_pending_registration WHERE orderid = ?"), {theirs}));
        ASSERT_TRUE(sql::exec(other,
                              QStringLiteral("INSERT INTO c_pending_registration (orderid, wpid, doc_number, payload, dt) "
                                             "VALUES (?, 2, 7, '{}', NOW())"),
                              {theirs}));
        ASSERT_TRUE(sql::exec(db(), QStringLiteral("SET SESSION innodb_lock_wait_timeout = 2")));
        order_header_struct h;
        h.id = mine;
        h.total_sum = 100;
        const int record = payment->pending().record(h, true, 0, {});
        EXPECT_GT(record, 0) << port().shown().join("|").toStdString();
        EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration WHERE orderid = ?", {mine}).toInt(), 1);
        sql::exec(other, QStringLiteral("ROLLBACK"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other_till"));
    sql::exec(db(), QStringLiteral("SET SESSION innodb_lock_wait_timeout = 50"));
}

// A register that does not answer holds back only what it would register: a
// payment type it does not take, and any payment of a workplace that does
// not register its sales, still go through.
TEST_P(ExactlyOnceTest, ASilentRegisterHoldsOnlyPaymentsThatRegister)
{
    const int first = printed_order({{1, 1, 100}});
    pay_and_crash_at(first, "100", "fiscal_ok");
    fiscal.readable = false;

    const int cash = printed_order({{2, 1, 150}});
    script_cash("150");
    EXPECT_FALSE(payment->pay_at_desk(cash)) << "a cash sale waits for the register";
    const int bonus = printed_order({{2, 1, 160}});
    dialogs.pay_form = [](PayFormLogic& form) {
        form.choose_type(2); // "Бонусы": not registered on the device
        return form.btn_pay_without_cashClick() ? form.result : pay_result::kCancel;
    };
    EXPECT_TRUE(payment->pay_at_desk(bonus));
    ctx().workplace().use_FR = 0;
    script_cash("150");
    EXPECT_TRUE(payment->pay_at_desk(cash)) << "a workplace without a register does not wait for one";
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {first}).toInt(), 0) << "still in doubt";
    EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 1);
}

// The card is charged only once nothing can refuse the payment before the
// register; when the register then refuses, the charge is given back, and a
// terminal that cannot give it back leaves the manager the amount to return.
TEST_P(ExactlyOnceTest, ACardChargedForAPaymentThatFailsIsGivenBack)
{
    ctx().settings().write("senim_plg", "1");
    QTemporaryDir log_dir;
    const QString log = log_dir.filePath("terminal.log");
    qputenv("ZERIMO_TERMINAL_LOG", log.toUtf8());
    const auto ledger = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    };
    const auto pay_on_senim = [&] {
        payment = new_payment();
        payment->card_terminal_folder = ZERIMO_CARD_TERMINAL_DIR;
        dialogs.pay_form = [](PayFormLogic& form) {
            for (int i = 0; i < form.types.size(); ++i)
                if (form.types.at(i).name == QLatin1String("Senim"))
                    form.choose_type(i);
            return form.btn_pay_without_cashClick() ? form.result : pay_result::kCancel;
        };
    };

    // A check that refuses before the register: nothing is charged at all.
    const int lines_differ = printed_order({{1, 1, 100}});
    exec("UPDATE d_order SET totalsum = 120 WHERE id = ?", {lines_differ});
    pay_on_senim();
    EXPECT_FALSE(payment->pay_at_desk(lines_differ));
    EXPECT_TRUE(ledger().isEmpty()) << ledger().join(" | ").toStdString();

    struct Case
    {
        const char* name;
        QString decline_reverse;
        QStringList ledger_kinds;
        QString manager_text;
    } cases[] = {
        {"reversed", "", {"CHARGE", "REVERSE"}, "возвращена через Senim"},
        {"the terminal refuses to reverse", "Возврат запрещен", {"CHARGE"}, "Верните ее клиенту вручную"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log);
        qputenv("ZERIMO_TERMINAL_DECLINE_REVERSE", c.decline_reverse.toUtf8());
        const int id = printed_order({{1, 1, 100}});
        fiscal.answer = "Ошибка при печати на ФР: нет бумаги";
        pay_on_senim();
        EXPECT_FALSE(payment->pay_at_desk(id));
        QStringList kinds;
        for (const QString& line : ledger())
            kinds << line.section(' ', 0, 0);
        EXPECT_EQ(kinds, c.ledger_kinds);
        EXPECT_EQ(value("SELECT COUNT(*) FROM z_manage_msg WHERE msg LIKE ?", {"%" + c.manager_text + "%"}).toInt(), 1);
        EXPECT_EQ(value("SELECT COUNT(*) FROM z_manage_msg WHERE msg LIKE '%100%' AND msg LIKE ?", {"%" + c.manager_text + "%"}).toInt(), 1)
            << "the amount is named";
        EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
        EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
        fiscal.answer = "ok";
    }
    qunsetenv("ZERIMO_TERMINAL_DECLINE_REVERSE");
    qunsetenv("ZERIMO_TERMINAL_LOG");
}

ZERIMO_ON_BOTH_ENGINES(ExactlyOnceTest);

} // namespace
