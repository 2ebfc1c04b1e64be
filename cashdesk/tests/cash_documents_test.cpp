// Cash put into and taken out of the till.

#include "AppContext.h"
#include "CashDocuments.h"
#include "DeskFixture.h"
#include "sql_util.h"

namespace {

class CashDocumentsTest : public DeskDatabaseTest
{
protected:
    void SetUp() override
    {
        DeskDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ctx().workplace().use_FR = 1;
        exec("INSERT INTO t_workplace (workplaceid, cashid) VALUES (7, 3)");
        exec("INSERT INTO s_type_inout (id, name, isgroup) VALUES (1, 'Размен', 0)");
    }
    int conducted(int id) { return sql::scalar(db(), "SELECT conducted FROM d_cash_income WHERE id = ?", {id}).toInt(); }
    CashDeskHooks hooks;
};

TEST_P(CashDocumentsTest, RefusedByTheRegisterTheDocumentWaitsAndIsRegisteredOnce)
{
    CashDocuments docs(ctx(), hooks);
    fiscal.money_answer = 0;
    const int id = docs.store_and_register(true, 1500, 1, "утро");
    ASSERT_GT(id, 0);
    // Stored, not registered, and out of the upload's reach.
    EXPECT_EQ(conducted(id), CashDocuments::kAwaitingRegister);
    EXPECT_EQ(fiscal.money_calls, QStringList{"in 1500"});

    fiscal.money_answer = 1;
    port().answer_yes_no(true, "Поступление №");
    EXPECT_EQ(docs.register_waiting(), 1);
    EXPECT_EQ(conducted(id), 0);
    EXPECT_EQ(fiscal.money_calls.size(), 2);
    // Nothing waits any more: a second retry registers nothing.
    EXPECT_EQ(docs.register_waiting(), 0);
    EXPECT_EQ(fiscal.money_calls.size(), 2);
}

TEST_P(CashDocumentsTest, AfterAStopBetweenRegisterAndMarkTheCashierMayOnlyMark)
{
    CashDocuments docs(ctx(), hooks);
    // What a crash after the register took the money leaves behind.
    exec("INSERT INTO d_cash_outcome (id, dt, amount, cashid, employeeid, type_inout, conducted) VALUES (9, NOW(), 300, 3, 1, 1, -1)");
    port().answer_yes_no(false, "Расход №9 на сумму 300.00");
    EXPECT_EQ(docs.register_waiting(), 1);
    EXPECT_TRUE(fiscal.money_calls.isEmpty());
    EXPECT_EQ(sql::scalar(db(), "SELECT conducted FROM d_cash_outcome WHERE id = 9").toInt(), 0);
}

// Tills sharing one database: each registers only the documents of its own
// cash desk; another till's waiting cash-in is that till's to register.
TEST_P(CashDocumentsTest, OnlyThisWorkplacesWaitingDocumentsAreOffered)
{
    exec("INSERT INTO t_workplace (workplaceid, cashid) VALUES (8, 4)");
    exec("INSERT INTO d_cash_income (id, dt, amount, cashid, employeeid, type_inout, conducted) VALUES "
         "(5, NOW(), 700, 4, 2, 1, -1), (6, NOW(), 200, 3, 1, 1, -1)");
    CashDocuments docs(ctx(), hooks);
    port().answer_yes_no(true, "Поступление №6 на сумму 200.00");
    EXPECT_EQ(docs.register_waiting(), 1);
    EXPECT_EQ(fiscal.money_calls, QStringList{"in 200"});
    EXPECT_EQ(conducted(5), CashDocuments::kAwaitingRegister);
    EXPECT_EQ(conducted(6), 0);
}

TEST_P(CashDocumentsTest, BookedDocumentIsRegisteredPrintedAndListed)
{
    exec("INSERT INTO t_employee_front_rights (id, empid, can_add_money, can_take_money) VALUES (1, 1, 1, 1)");
    QStringList printed;
    hooks.print_cash_operation = [&](const QString& operation, const QString& article, const QString&, const QString& note,
                                     const QString& amount) {
        printed << operation + "|" + article + "|" + note + "|" + amount;
        return QString();
    };
    CashDocuments docs(ctx(), hooks);
    port().answer_input(QStringLiteral("abc"));
    EXPECT_EQ(docs.book(true), 0);
    EXPECT_TRUE(port().was_shown("Сумма документа должна быть больше нуля!"));

    port().answer_input(QStringLiteral("250,5"));
    port().answer_choice(1, 0);
    port().answer_text(QStringLiteral("в банк"));
    const int id = docs.book(false);
    ASSERT_GT(id, 0);
    EXPECT_EQ(fiscal.money_calls, QStringList{"out 250.5"});
    EXPECT_EQ(printed, QStringList{"take|Размен|в банк|250.50"});
    EXPECT_EQ(sql::scalar(db(), "SELECT conducted FROM d_cash_outcome WHERE id = ?", {id}).toInt(), 0);
    EXPECT_EQ(sql::scalar(db(), "SELECT cashid FROM d_cash_outcome WHERE id = ?", {id}).toInt(), 3);

    exec("INSERT INTO d_cash_income (dt, amount, cashid, type_inout, conducted) VALUES ('2020-01-01 10:00:00', 10.12345, 3, 1, 1)");
    QList<CashDocumentRow> rows;
    ASSERT_TRUE(docs.load(rows));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[0].kind, "Расход");
    EXPECT_EQ(rows[0].status, "Не передан");
    EXPECT_EQ(rows[0].article, "Размен");
    EXPECT_EQ(rows[1].number, 2);
    EXPECT_EQ(rows[1].kind, "Поступление");
    EXPECT_EQ(rows[1].status, "Передан");
    EXPECT_DOUBLE_EQ(rows[1].amount, 10.123);
}

TEST_P(CashDocumentsTest, WorkplaceWithoutCashDeskHasNoCashModule)
{
    exec("UPDATE t_workplace SET cashid = NULL");
    CashDocuments docs(ctx(), hooks);
    EXPECT_FALSE(docs.check_cash_module());
    EXPECT_TRUE(port().was_shown("\"Денежный\" модуль не включен!"));
    exec("UPDATE t_workplace SET cashid = 3");
    EXPECT_TRUE(docs.check_cash_module());
}

ZERIMO_ON_BOTH_ENGINES(CashDocumentsTest);

} // namespace
