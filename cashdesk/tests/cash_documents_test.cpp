// Cash put into and taken out of the till.

#include "AppContext.h"
#include "CashDocuments.h"
#include "DeskFixture.h"
#include "sql_util.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {

class CashDocumentsTest : public DeskDatabaseTest
{
protected:
    // Returns early when the base fixture skipped or failed fatally, so the inserts below never
    // run without a usable database. The rows it adds tie workplace 7 to cash desk 3 and give the
    // single income/outcome type, id 1 'Размен', that the documents reference as type_inout 1 and
    // that load reports as their article.
    void SetUp() override
    {
        DeskDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ctx().workplace().use_FR = 1;
        exec("INSERT INTO t_workplace (workplaceid, cashid) VALUES (7, 3)");
        exec("INSERT INTO s_type_inout (id, name, isgroup) VALUES (1, 'Размен', 0)");
    }
    // Reads the conducted state of a cash-in document. The tests see three values:
    // kAwaitingRegister while stored but not registered, 0 once registered, and 1, which load
    // shows as "Передан".
    int conducted(int id) { return sql::scalar(db(), "SELECT conducted FROM d_cash_income WHERE id = ?", {id}).toInt(); }
    // Callbacks handed to each CashDocuments; tests that check printing replace
    // print_cash_operation before constructing it.
    CashDeskHooks hooks;
};

TEST_P(CashDocumentsTest, RefusedByTheRegisterTheDocumentWaitsAndIsRegisteredOnce)
{
    CashDocuments docs(ctx(), hooks);
    // A money_answer of 0 makes the fiscal fake refuse the cash-in, yet store_and_register still
    // returns a positive id because the document is stored first.
    fiscal.money_answer = 0;
    const int id = docs.store_and_register(true, 1500, 1, "утро");
    ASSERT_GT(id, 0);
    // Stored, not registered, and out of the upload's reach.
    EXPECT_EQ(conducted(id), CashDocuments::kAwaitingRegister);
    // money_calls records each register request as direction and amount, here "in 1500".
    EXPECT_EQ(fiscal.money_calls, QStringList{"in 1500"});

    fiscal.money_answer = 1;
    // Answers yes to the confirmation that mentions the cash-in, so register_waiting sends it to
    // the register again.
    port().answer_yes_no(true, "Поступление №");
    // register_waiting returns how many waiting documents it settled.
    EXPECT_EQ(docs.register_waiting(), 1);
    // Registration moves the document from kAwaitingRegister to 0.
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
    // Answering no leaves the register alone: the document still counts as settled and is marked
    // 0, with no money call made. The -1 in the row above is the same value as kAwaitingRegister,
    // as the next test's check of document 5 shows.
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
    // Document 5 waits at cash desk 4 (workplace 8) and document 6 at desk 3 (this workplace, 7).
    exec("INSERT INTO d_cash_income (id, dt, amount, cashid, employeeid, type_inout, conducted) VALUES "
         "(5, NOW(), 700, 4, 2, 1, -1), (6, NOW(), 200, 3, 1, 1, -1)");
    CashDocuments docs(ctx(), hooks);
    // Only document 6 is confirmed; document 5 is never offered, so it stays at kAwaitingRegister.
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
    // Collects operation, article, note and amount; the other two arguments are ignored.
    hooks.print_cash_operation = [&](const QString& operation, const QString& article, const QString&, const QString& note,
                                     const QString& amount, const QString&) {
        printed << operation + "|" + article + "|" + note + "|" + amount;
        return QString();
    };
    CashDocuments docs(ctx(), hooks);
    port().answer_input(QStringLiteral("abc"));
    // "abc" does not read as an amount, so book returns 0 and shows the refusal.
    EXPECT_EQ(docs.book(true), 0);
    EXPECT_TRUE(port().was_shown("Сумма документа должна быть больше нуля!"));

    // The comma is read as a decimal point: the register receives 250.5 and the printout shows
    // 250.50.
    port().answer_input(QStringLiteral("250,5"));
    port().answer_choice(1, 0);
    port().answer_text(QStringLiteral("в банк"));
    // false books a cash-out: it is stored in d_cash_outcome, sent as "out" and printed as "take".
    const int id = docs.book(false);
    ASSERT_GT(id, 0);
    EXPECT_EQ(fiscal.money_calls, QStringList{"out 250.5"});
    EXPECT_EQ(printed, QStringList{"take|Размен|в банк|250.50"});
    EXPECT_EQ(sql::scalar(db(), "SELECT conducted FROM d_cash_outcome WHERE id = ?", {id}).toInt(), 0);
    // The cash desk comes from the workplace row added in SetUp.
    EXPECT_EQ(sql::scalar(db(), "SELECT cashid FROM d_cash_outcome WHERE id = ?", {id}).toInt(), 3);

    // A cash-in already uploaded (conducted 1), with an amount given to five decimals.
    exec("INSERT INTO d_cash_income (dt, amount, cashid, type_inout, conducted) VALUES ('2020-01-01 10:00:00', 10.12345, 3, 1, 1)");
    QList<CashDocumentRow> rows;
    ASSERT_TRUE(docs.load(rows));
    ASSERT_EQ(rows.size(), 2);
    // Rows are numbered from 1 in the order load returns them, which here puts the cash-out just
    // booked first.
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[0].kind, "Расход");
    EXPECT_EQ(rows[0].status, "Не передан");
    EXPECT_EQ(rows[0].article, "Размен");
    EXPECT_EQ(rows[1].number, 2);
    EXPECT_EQ(rows[1].kind, "Поступление");
    EXPECT_EQ(rows[1].status, "Передан");
    // 10.12345 comes back as 10.123, three decimals.
    EXPECT_DOUBLE_EQ(rows[1].amount, 10.123);
}

TEST_P(CashDocumentsTest, WorkplaceWithoutCashDeskHasNoCashModule)
{
    exec("UPDATE t_workplace SET cashid = NULL");
    CashDocuments docs(ctx(), hooks);
    EXPECT_FALSE(docs.check_cash_module());
    EXPECT_TRUE(port().was_shown("\"Денежный\" модуль не включен!"));
    exec("UPDATE t_workplace SET cashid = 3");
    // The check passes after the update without a new CashDocuments, so the cash desk is read
    // again on each call rather than at construction.
    EXPECT_TRUE(docs.check_cash_module());
}

// gtest registers the instantiation at static initialisation, so it also covers the TEST_P cases
// defined further down.
ZERIMO_ON_BOTH_ENGINES(CashDocumentsTest);

// A document with a counterparty: a client is required (not a folder), the
// amount must read; it is stored with the client, registered and printed
// with the client's name; the same values again are asked about twice.
TEST_P(CashDocumentsTest, ACounterpartyDocumentIsCheckedStoredAndPrinted)
{
    exec("INSERT INTO t_employee_front_rights (id, empid, can_add_money, can_take_money) VALUES (1, 1, 1, 1)");
    // Client 1 is a group (isgroup 1) and client 2 is a client inside it; only client 2 may carry
    // a document.
    exec("INSERT INTO s_clients (id, parentid, isgroup, name) VALUES (1, 0, 1, 'Поставщики'), (2, 1, 0, 'ТОО «Ромашка»')");
    QStringList printed;
    hooks.print_cash_operation = [&](const QString& operation, const QString&, const QString&, const QString&,
                                     const QString& amount, const QString& client) {
        printed << operation + "|" + amount + "|" + client;
        return QString();
    };
    CashDocuments docs(ctx(), hooks);
    // One refused input: the client id, the amount text and the message expected for it.
    struct Case
    {
        int client;
        const char* amount;
        const char* refusal;
    } refusals[] = {
        {0, "100", "Не выбран контрагент!"},
        {99, "100", "Не выбран контрагент!"},
        {1, "100", "Нельзя выполнить операцию для группы контрагентов"},
        {2, "сто", "Неправильно введено значение суммы..."},
        {2, "0", "Неправильно введено значение суммы..."},
    };
    for (const Case& c : refusals) {
        // Clears the messages shown so far, so was_shown sees only this case's refusal.
        port().clear();
        EXPECT_EQ(docs.book_with_counterparty({false, c.client, QString::fromUtf8(c.amount), 1, "x"}), 0);
        EXPECT_TRUE(port().was_shown(QString::fromUtf8(c.refusal))) << c.refusal;
    }
    // No refused input stores a document or reaches the register.
    EXPECT_EQ(sql::scalar(db(), "SELECT COUNT(*) FROM d_cash_outcome").toInt(), 0);
    EXPECT_TRUE(fiscal.money_calls.isEmpty());

    port().answer_yes_no(true, "Выполнить операцию?");
    const int id = docs.book_with_counterparty({false, 2, "250,5", 1, "за молоко"});
    ASSERT_GT(id, 0);
    QSqlQuery q(db());
    ASSERT_TRUE(sql::exec(q, "SELECT clientid, amount, conducted, idout FROM d_cash_outcome WHERE id = ?", {id}) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 250.5);
    EXPECT_EQ(q.value(2).toInt(), 0) << "registered, waiting for the upload";
    // idout is set to the document's own id.
    EXPECT_EQ(q.value(3).toInt(), id);
    EXPECT_EQ(fiscal.money_calls, QStringList{"out 250.5"});
    EXPECT_EQ(printed, QStringList{"take|250.50|ТОО «Ромашка»"});
    EXPECT_TRUE(port().was_shown("Операция успешно завершена!"));

    // 250.50 with the same client equals the earlier 250,5, so the duplicate warning appears even
    // though the note differs. Answering no stores nothing: the count stays 1.
    port().answer_yes_no(false, "Предыдущая операция была с теми же параметрами.\n\rВыполнить операцию?");
    EXPECT_EQ(docs.book_with_counterparty({false, 2, "250.50", 1, "ещё раз"}), 0);
    EXPECT_EQ(sql::scalar(db(), "SELECT COUNT(*) FROM d_cash_outcome").toInt(), 1);
}

// Two workstations storing cash documents at once on one server never get
// the same number.
TEST_P(CashDocumentsTest, TwoWorkstationsNeverShareADocumentNumber)
{
    // Runs only when mysql() is true, matching the skip message.
    if (!mysql())
        GTEST_SKIP() << "two workstations share a database on the server engine";
    constexpr int kPerWorkstation = 20;
    const QString main_connection = db().connectionName();
    // Each thread clones the main connection under its own name, because a Qt connection may only
    // be used by the thread that created it.
    const auto workstation = [&](const QString& name, int cash_desk, QStringList* failures) {
        {
            QSqlDatabase conn = QSqlDatabase::cloneDatabase(main_connection, name);
            if (!conn.open()) {
                failures->append(conn.lastError().text());
                return;
            }
            for (int i = 0; i < kPerWorkstation; ++i) {
                QString error;
                // Each document gets its own transaction. A failed insert is rolled back and
                // noted, and the loop goes on, so one failure does not hide the rest.
                sql::exec(conn, QStringLiteral("START TRANSACTION"));
                // insert_document returns 0 on failure and puts the reason in error. The amounts
                // 10+i differ per document, and each thread passes its own cash desk.
                if (CashDocuments::insert_document(conn, true, {"2026-12-18 10:00:00", 10 + i, cash_desk, 0, 1, 0, 1, name},
                                                   &error)
                    == 0) {
                    failures->append(error);
                    sql::exec(conn, QStringLiteral("ROLLBACK"));
                    continue;
                }
                sql::exec(conn, QStringLiteral("COMMIT"));
            }
        }
        QSqlDatabase::removeDatabase(name);
    };
    QStringList failures_a, failures_b;
    QThread* a = QThread::create(workstation, QStringLiteral("cash_a"), 3, &failures_a);
    QThread* b = QThread::create(workstation, QStringLiteral("cash_b"), 4, &failures_b);
    a->start();
    b->start();
    // Both threads are joined before deletion. Each failures list is written by one thread only
    // and read after the joins.
    a->wait();
    b->wait();
    delete a;
    delete b;
    EXPECT_TRUE(failures_a.isEmpty()) << failures_a.join("; ").toStdString();
    EXPECT_TRUE(failures_b.isEmpty()) << failures_b.join("; ").toStdString();
    EXPECT_EQ(sql::scalar(db(), "SELECT COUNT(*) FROM d_cash_income").toInt(), 2 * kPerWorkstation);
    // 40 documents and 40 distinct positive idout values show that no number was given twice.
    EXPECT_EQ(sql::scalar(db(), "SELECT COUNT(DISTINCT idout) FROM d_cash_income WHERE idout > 0").toInt(), 2 * kPerWorkstation);
}

} // namespace
