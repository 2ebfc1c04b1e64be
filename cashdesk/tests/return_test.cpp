// Returns of paid receipts end to end without windows: the receipt as the
// back office answers it, the moves, the acceptance stored, registered on a
// counting register as a "return", the money paid back once.
#include "ReturnFixture.h"

#include "PendingRegistrations.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

// Thrown from the at_step hook to stand for the program dying at the named step of accept.
struct Crash : std::runtime_error
{
    Crash() : std::runtime_error("crash") {}
};

class ReturnTest : public PaymentTest
{
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        // The base setup may have skipped the engine or failed, in which case the inserts would
        // have nothing to run on.
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("INSERT INTO s_discount (id, name, usesumdiscount, sumvalue) VALUES (7, 'Сумма', 1, 10.5)");
        // answer is what the lookup returns for number 17. A test can replace it before searching
        // to get a different receipt.
        answer = receipt_17(1, 7);
        returns = new_return();
    }

    std::unique_ptr<OrderReturn> new_return()
    {
        auto r = std::make_unique<OrderReturn>(ctx(), *work, payment->pending(), payment->deposits);
        // Only number "17" is found; any other number gets the not-found message with empty parts.
        r->lookup = [this](const QDateTime&, bool, const QString& idout) {
            OrderReturn::Found found = answer;
            if (idout != QLatin1String("17"))
                found = {QStringLiteral("Счет с таким номером и датой не найден!"), {}, {}};
            return found;
        };
        r->card_terminal_folder = ZERIMO_CARD_TERMINAL_DIR;
        return r;
    }

    // Searches for today, number 17, at 10:05.
    bool find(OrderReturn& r) { return r.search(QDate::currentDate(), "17", "10", "05"); }

    // Moves every line whole into the return.
    void move_all(OrderReturn& r)
    {
        // Each row is moved with its current count, so it goes in whole. The ASSERT inside this
        // void helper is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        for (int row = 0; row < r.model.source_lines.size(); ++row)
            ASSERT_EQ(r.model.move_to_return(row, r.model.source_lines[row].count), QString());
    }

    int returns_stored() { return value("SELECT COUNT(*) FROM d_order WHERE parentid = 900").toInt(); }
    int fiscal_returns()
    {
        int n = 0;
        // Only register documents of kind "return" are counted.
        for (const FiscalDocument& d : fiscal.documents)
            n += d.kind == QLatin1String("return");
        return n;
    }

    OrderReturn::Found answer;
    std::unique_ptr<OrderReturn> returns;
};

TEST_P(ReturnTest, WholeReturnIsStoredPaidNegativeAndRegisteredAsAReturnToTheCent)
{
    // With printorderpay set, the payment print is expected: "pay:<id>" is checked at the end.
    ctx().workplace().printorderpay = 1;
    // The receipt was unlocked once: the audit then follows what is done with it.
    exec("INSERT INTO z_strange_actions (orderid, action, descr) VALUES (900, 1, 'unlock')");
    ASSERT_TRUE(find(*returns));
    EXPECT_TRUE(returns->model.fixed_sum());
    ASSERT_NO_FATAL_FAILURE(move_all(*returns));
    ASSERT_TRUE(returns->accept());

    const int id = returns->return_id();
    ASSERT_GT(id, 0);
    EXPECT_EQ(returns_stored(), 1);
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 1);
    EXPECT_EQ(value("SELECT paymentid FROM d_order WHERE id = ?", {id}).toInt(), 1);
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = ?", {id}).toDouble(), -99.64);
    EXPECT_DOUBLE_EQ(value("SELECT SUM(salesum) FROM t_order WHERE orderid = ?", {id}).toDouble(), -99.64);
    // The two moved lines are stored with negative quantities that sum to -10, and none of them is
    // marked anything but printed -1.
    EXPECT_DOUBLE_EQ(value("SELECT SUM(quantity) FROM t_order WHERE orderid = ?", {id}).toDouble(), -10);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE orderid = ? AND printed <> -1", {id}).toInt(), 0);
    ASSERT_EQ(fiscal_returns(), 1);
    EXPECT_DOUBLE_EQ(fiscal.documents.last().sum, -99.64);
    // Audit 10 at the search and once per returned line.
    EXPECT_EQ(value("SELECT COUNT(*) FROM z_strange_actions WHERE action = 10 AND orderid = 900").toInt(), 3);
    EXPECT_EQ(value("SELECT COUNT(*) FROM z_manage_msg WHERE msg LIKE 'Возврат счета № %' AND msg LIKE '%Сумма чека: %'")
                  .toInt(),
              1);
    // A successful accept leaves no pending registration behind.
    EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
    EXPECT_TRUE(paper.printed.contains(QStringLiteral("pay:%1").arg(id)));
    EXPECT_FALSE(base().get_option("program_date").isEmpty());
}

TEST_P(ReturnTest, RegisterErrorStoresNothingAndTheFormKeepsItsLines)
{
    ASSERT_TRUE(find(*returns));
    ASSERT_NO_FATAL_FAILURE(move_all(*returns));
    fiscal.answer = "Ошибка ФР: нет бумаги";
    // When the register fails, nothing is stored, and the return lines stay in the model so the
    // same return can be accepted again.
    EXPECT_FALSE(returns->accept());
    EXPECT_EQ(returns_stored(), 0);
    EXPECT_EQ(fiscal_returns(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
    EXPECT_EQ(returns->model.return_lines.size(), 2);
    EXPECT_TRUE(port().was_shown("Возврат не зарегистрирован на ФР и не сохранен! Ошибка ФР: нет бумаги"));

    // "Принять" again once the register works: one return, not two.
    fiscal.answer = "ok";
    ASSERT_TRUE(returns->accept());
    EXPECT_EQ(returns_stored(), 1);
    EXPECT_EQ(fiscal_returns(), 1);
}

TEST_P(ReturnTest, TheSameLinesAreNeverReturnedTwice)
{
    // Two searches of the receipt before either return is accepted.
    auto other = new_return();
    ASSERT_TRUE(find(*returns));
    ASSERT_TRUE(find(*other));
    // The first return takes 2 of row 0 and is accepted while the second search still holds the
    // old quantities.
    ASSERT_EQ(returns->model.move_to_return(0, 2), QString());
    ASSERT_TRUE(returns->accept());

    ASSERT_EQ(other->model.move_to_return(0, 2), QString());
    // The second return was found before the first was stored, so accepting it is refused and the
    // user is told to search again.
    EXPECT_FALSE(other->accept());
    EXPECT_TRUE(port().was_shown("Эти позиции счета уже возвращены! Найдите счет заново."));
    EXPECT_EQ(returns_stored(), 1);

    // Found again, the receipt shows what is left: one tea, all the coffee.
    auto again = new_return();
    ASSERT_TRUE(find(*again));
    EXPECT_DOUBLE_EQ(again->model.source_lines[0].count, 1);
    EXPECT_DOUBLE_EQ(again->model.source_lines[1].count, 7);
    // Only 1 tea is left, so asking for 2 is a bad quantity.
    EXPECT_EQ(again->model.move_to_return(0, 2), ReturnModel::kBadQuantity);
    ASSERT_EQ(again->model.move_to_return(0, 1), QString());
    ASSERT_TRUE(again->accept());
    auto last = new_return();
    ASSERT_TRUE(find(*last));
    // Once the last tea is returned, a new search finds nothing left on row 0.
    EXPECT_EQ(last->model.move_to_return(0, 1), ReturnModel::kNothingToReturn);
    EXPECT_EQ(returns_stored(), 2);
}

TEST_P(ReturnTest, SearchRefusesWhatCannotBeFound)
{
    // The checks come in order: an empty number, then missing minutes, then an unknown number,
    // then a mixed payment. After the failed searches, accept refuses an empty bill.
    EXPECT_FALSE(returns->search(QDate::currentDate(), "", "", ""));
    EXPECT_TRUE(port().was_shown("Введите номер чека!"));
    EXPECT_FALSE(returns->search(QDate::currentDate(), "17", "10", ""));
    EXPECT_TRUE(port().was_shown("Неправильно введены минуты!"));
    EXPECT_FALSE(returns->search(QDate::currentDate(), "18", "10", "05"));
    EXPECT_TRUE(port().was_shown("Счет с таким номером и датой не найден!"));
    answer = receipt_17(0, 7);
    EXPECT_FALSE(find(*returns));
    EXPECT_TRUE(port().was_shown("Данный счет был оплачен смешанным типом оплаты... Возврат невозможен."));
    EXPECT_EQ(returns->accept(), false);
    EXPECT_TRUE(port().was_shown("Нельзя оплатить пустой счет!"));
}

// A crash at each step of a card return, then a restart: exactly one
// register return, one stored return and one refund on the card.
TEST_P(ReturnTest, CrashAtAnyStepEndsWithOneRegisteredReturnAndOneRefund)
{
    // The terminal plug-in setting and a receipt of payment type 2 make the return refund through
    // the card terminal. The terminal writes its REFUND lines to the log named by
    // ZERIMO_TERMINAL_LOG.
    ctx().settings().write("senim_plg", "1");
    answer = receipt_17(2, 7);
    QTemporaryDir log_dir;
    const QString log = log_dir.filePath("terminal.log");
    qputenv("ZERIMO_TERMINAL_LOG", log.toUtf8());
    // Counts the refunds in the terminal log; a missing log counts as none.
    const auto refunds = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(f.readAll()).count(QStringLiteral("REFUND "))) : 0;
    };
    struct Case
    {
        const char* step;
        bool stored;
    } cases[] = {{"recorded", false}, {"fiscal_ok", true}, {"before_commit", true}, {"committed", true}, {"refunded", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Each case starts without the previous case's return, register documents and log.
        exec("DELETE FROM t_order WHERE orderid IN (SELECT id FROM d_order WHERE parentid = 900)");
        exec("DELETE FROM d_order WHERE parentid = 900");
        fiscal.documents.clear();
        QFile::remove(log);
        returns = new_return();
        ASSERT_TRUE(find(*returns));
        ASSERT_NO_FATAL_FAILURE(move_all(*returns));
        returns->at_step = [&](const char* step) {
            if (QLatin1String(step) == QLatin1String(c.step))
                throw Crash();
        };
        EXPECT_THROW(returns->accept(), Crash);
        // Rolls back the open transaction as a dead connection would, so only what was committed
        // before the crash remains.
        base().rollback_transaction(); // what the database does for a dead connection

        // Restart: the new run reconciles before anything else.
        payment = new_payment();
        returns = new_return();
        // New payment and return objects stand for the restart. reconcile has to clear every
        // pending registration before the counts are checked.
        ASSERT_TRUE(payment->reconcile());
        EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
        EXPECT_EQ(returns_stored(), c.stored ? 1 : 0);
        EXPECT_EQ(fiscal_returns(), c.stored ? 1 : 0);
        EXPECT_EQ(refunds(), c.stored ? 1 : 0);
        if (c.stored)
            EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE parentid = 900").toDouble(), -99.64);
    }
    // Leaves no terminal log setting for later tests.
    qunsetenv("ZERIMO_TERMINAL_LOG");
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(ReturnTest);
