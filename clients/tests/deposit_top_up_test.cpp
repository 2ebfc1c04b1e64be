// A deposit top-up against the development back office: the checks before
// anything is asked, the credit and its slip, and an answer lost on the way
// that must not credit the client twice when the cashier presses again.
#include "DepositTopUp.h"
#include "ClientCredit.h"
#include "ClientCreation.h"
#include "ClientSearch.h"

#include "AppContext.h"
#include "BackofficeServer.h"
#include "PdfPrinters.h"
#include "StaffFixture.h"
#include "TDM_HTTP.h"
#include "TDM_PRINT.h"
#include "sql_util.h"
#include "texts.h"

namespace {

// The demo café's "Сидоров Пётр" (4) holds 10 000 on his deposit; "ТОО «Ромашка»" (5) takes no part.
class DepositTopUpTest : public StaffDatabaseTest
{
protected:
    // The client whose deposit every test moves. Its id is used for the local rows, for the back
    // office queries and as the argument to the top-up calls.
    static constexpr int kClient = 4;

    // The order matters: the base fixture comes first and the method returns early if it skipped
    // or failed. The back office must be running before a session is opened. The hooks installed
    // at the end are what the tests call through.
    void SetUp() override
    {
        StaffDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(server.running());
        QString response;
        // On failure the helper leaves the server's answer in response, so the assertion prints
        // why no session was opened.
        http = demo_backoffice_session(ctx(), db(), server, &response);
        ASSERT_TRUE(http) << response.toStdString();
        exec("INSERT INTO s_clients (id, parentid, isgroup, name) VALUES (1, 0, 1, 'Постоянные гости'), "
             "(4, 1, 0, 'Сидоров Пётр'), (5, 0, 0, 'ТОО «Ромашка»')");
        // Client 4 gets a discount-card row and a 10 000 deposit. Client 5 gets neither, and
        // RefusalsAskNothing expects it to be refused as not in the deposit system.
        exec("INSERT INTO t_discount_clients (id, discountid, clientid) VALUES (3, 2, 4)");
        exec("INSERT INTO d_balance_total (clientid, deposit, points) VALUES (4, 10000, 0)");
        ctx().run().employee_id = 1;
        ctx().workplace().default_printer = "Pre";
        ctx().workplace().point_name = "Демо кафе";
        // The raw pointer is taken before the backend is moved into TDM_PRINT. It stays usable
        // only while print is alive, and the tests read the printed jobs through it.
        auto backend = std::make_unique<PdfPrinters>(test().path("printed"), QStringList{"Pre"}, "Pre");
        printers = backend.get();
        print = std::make_unique<TDM_PRINT>(ctx(), std::move(backend));
        top_up = std::make_unique<DepositTopUp>(ctx());
        // The request always reaches the back office before the answer is dropped. So a lost
        // answer stands for a credit that happened but was never reported. The flag is cleared
        // first, so only one call is lost.
        top_up->post = [this](const QString& path, const DepositTopUp::Fields& fields, QString* error) {
            const QString answer = http->postQuery(path, fields);
            if (lose_next_answer) {
                lose_next_answer = false;
                *error = QStringLiteral("Operation timed out");
                return QString();
            }
            return answer;
        };
        // The slip is printed with the fixture's employee and the amount in the application's
        // number format. It goes to the PDF backend under the name "Pre".
        top_up->print_slip = [this](int client, double amount) {
            return print->print_depositadd(QString::number(client), QString::number(ctx().run().employee_id),
                                           texts::general_number(amount), db().connectionName());
        };
    }
    // Objects whose hooks capture this, and the objects that use the back office session, are
    // released before the base fixture tears down. This is the reverse of the order in which they
    // were made.
    void TearDown() override
    {
        top_up.reset();
        print.reset();
        http.reset();
        StaffDatabaseTest::TearDown();
    }
    // Asks the back office directly, through the same session, so the server's own balance is
    // checked rather than the local copy.
    double back_office_balance()
    {
        return http->postQuery("/front/php_local/get_deposit.php", {{"clientid", QString::number(kClient)}}).toDouble();
    }
    double local_balance()
    {
        return sql::scalar(db(), "SELECT deposit FROM d_balance_total WHERE clientid = ?", {kClient}).toDouble();
    }

    BackofficeServer server;
    std::unique_ptr<TDM_HTTP> http;
    PdfPrinters* printers = nullptr;
    std::unique_ptr<TDM_PRINT> print;
    std::unique_ptr<DepositTopUp> top_up;
    bool lose_next_answer = false;
};

// The confirmation must carry the client's name and amount exactly. A yes credits 500 onto 10 000,
// giving 10 500 both at the back office and locally, and prints exactly one slip.
TEST_P(DepositTopUpTest, AnOkCreditsTheDepositAndPrintsTheSlip)
{
    port().answer_yes_no(true, QStringLiteral("Вы уверены, что хотите начислить контрагенту \"Сидоров Пётр\" депозит, "
                                              "равный сумме \"500\" ?"));
    ASSERT_TRUE(top_up->top_up(kClient, QStringLiteral("Сидоров Пётр"), 500)) << port().shown().join(" | ").toStdString();
    EXPECT_TRUE(port().was_shown(QStringLiteral("Депозит контрагента \"Сидоров Пётр\", успешно пополнен на сумму \"500\"")));
    EXPECT_NEAR(back_office_balance(), 10500, 1e-9);
    EXPECT_NEAR(local_balance(), 10500, 1e-9);
    ASSERT_EQ(printers->jobs.size(), 1);
    const QString slip = printers->jobs.last().text;
    for (const char* part : {"ПОПОЛНЕНИЕ ДЕПОЗИТА", "Клиент: Сидоров Пётр", "СУММА: 500", "Демо кафе"})
        EXPECT_TRUE(slip.contains(QString::fromUtf8(part))) << part << "\n" << slip.toStdString();

    // "Нет" asks nothing of the back office.
    port().answer_yes_no(false);
    // A no returns false, and the back office balance is still 10 500 from the first credit.
    EXPECT_FALSE(top_up->top_up(kClient, QStringLiteral("Сидоров Пётр"), 500));
    EXPECT_NEAR(back_office_balance(), 10500, 1e-9);
}

// The first call fails on the lost answer. The back office has already gone to 10 300, but the
// local copy stays 10 000. Repeating the same 300 must be recognised as that top-up, so the back
// office stays at 10 300 while the local balance catches up. Only a call after a confirmed one
// credits again: 10 300 + 300 = 10 600.
TEST_P(DepositTopUpTest, ALostAnswerPressedAgainCreditsOnce)
{
    lose_next_answer = true;
    EXPECT_FALSE(top_up->add_client_deposit(kClient, QStringLiteral("Сидоров Пётр"), 300));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Ошибка при пополнении депозита у контрагента \"Сидоров Пётр\"... КОД ")));
    EXPECT_NEAR(local_balance(), 10000, 1e-9) << "nothing local before the back office confirmed";
    EXPECT_NEAR(back_office_balance(), 10300, 1e-9) << "the back office did credit it";

    ASSERT_TRUE(top_up->add_client_deposit(kClient, QStringLiteral("Сидоров Пётр"), 300));
    EXPECT_NEAR(back_office_balance(), 10300, 1e-9) << "the same top-up again is credited once";
    EXPECT_NEAR(local_balance(), 10300, 1e-9);

    // A new top-up is a credit of its own.
    ASSERT_TRUE(top_up->add_client_deposit(kClient, QStringLiteral("Сидоров Пётр"), 300));
    EXPECT_NEAR(back_office_balance(), 10600, 1e-9);
}

// Each case is refused before any request: no client (id 0), a client without a deposit, and a
// zero or negative amount. The port is cleared per case so was_shown sees only that call's
// messages.
TEST_P(DepositTopUpTest, RefusalsAskNothing)
{
    struct Case
    {
        int client;
        double amount;
        const char* message;
    } cases[] = {
        {0, 100, "Не выбран контрагент!"},
        {5, 100, "Клиент не учавствует в депозитной системе..."},
        {4, 0, "Проверьте начисляемую сумму!"},
        {4, -5, "Проверьте начисляемую сумму!"},
    };
    for (const Case& c : cases) {
        port().clear();
        EXPECT_FALSE(top_up->add_client_deposit(c.client, QStringLiteral("x"), c.amount));
        EXPECT_TRUE(port().was_shown(QString::fromUtf8(c.message))) << c.message;
    }
    // After all four refusals the back office still holds the original 10 000, and nothing was
    // printed.
    EXPECT_NEAR(back_office_balance(), 10000, 1e-9);
    EXPECT_TRUE(printers->jobs.isEmpty());
}

// "Долг клиента" from the back office: money as a whole number, a debt when
// the account is below zero, and an unreadable answer said so.
TEST_P(DepositTopUpTest, TheCreditIsAskedAndShownAsAWholeNumber)
{
    // ClientCredit borrows the fixture's post hook, so its request goes through the same session
    // and the lost-answer switch.
    ClientCredit credit(ctx());
    credit.post = top_up->post;
    EXPECT_EQ(credit.show_credit(kClient), QStringLiteral("Сумма клиента составляет: \n\r10000"));
    // A negative balance is shown as a debt. The fraction is cut off rather than rounded: -250.75
    // becomes -250.
    ASSERT_TRUE(server.set_value("d_balance_total", 1, "deposit", "-250.75"));
    EXPECT_EQ(credit.show_credit(kClient), QStringLiteral("Долг клиента составляет: \n\r-250"));
    EXPECT_EQ(credit.show_credit(99), QStringLiteral("Не удалось получить информацию о долге клиента "));
    // With the connection check forced to false, the offline message comes back.
    credit.online = [] { return false; };
    EXPECT_EQ(credit.show_credit(kClient), QStringLiteral("Отсутсвует интернет подключение... "));
}

// "Добавить клиента": the checks in order, then the back office gives the
// id and the client is in the local directory at once, found by its name.
TEST_P(DepositTopUpTest, AClientCreatedAtTheBackOfficeIsFoundHere)
{
    // Employee 1, the one set in SetUp, is given the right to add clients.
    exec("INSERT INTO t_employee_front_rights (id, empid, can_add_client) VALUES (1, 1, 1)");
    // The clock is fixed so a birthday equal to today is rejected by the first check.
    ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 18), QTime(10, 0)));
    ClientCreation creation(ctx());
    creation.post = top_up->post;
    ClientCreation::Card card;
    card.name = QStringLiteral("Жанна \"Д'Арк\"");
    card.phone = QStringLiteral("+7 (777) 123-45-67");
    card.birthday = QDate(2026, 12, 18);
    EXPECT_FALSE(creation.add_client(card));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Укажите другую дату рождения!")));
    card.birthday = QDate(1990, 5, 6);
    port().answer_yes_no(true, QStringLiteral("Добавить клиента с этими данными?"));
    // With the birthday corrected but no folder chosen, creation still fails, with the folder
    // message.
    EXPECT_FALSE(creation.add_client(card));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Вы не выбрали папку в которую будет помещен клиент!")));

    card.folder = 1;
    // Two questions are queued with yes: the addition itself, and one naming the card code field,
    // which this card leaves empty.
    port().answer_yes_no(true, QStringLiteral("Добавить клиента"));
    port().answer_yes_no(true, QStringLiteral("Заполните поле код карты."));
    const std::optional<int> id = creation.add_client(card);
    ASSERT_TRUE(id) << port().shown().join(" | ").toStdString();
    EXPECT_TRUE(port().was_shown(QStringLiteral("Клиент Жанна \"Д'Арк\" был успешно добавлен!")));
    // The new client is found at once by a lowercase name and by phone digits, and its parentid is
    // the chosen folder.
    ClientSearch search(ctx());
    ClientSearch::Query query;
    query.text = QStringLiteral("жанна");
    const std::optional<QList<ClientRow>> rows = search.fill_clients_grid(query);
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->first().id, *id);
    query.mode = ClientSearch::Mode::Phone;
    query.text = QStringLiteral("777 123");
    EXPECT_EQ(search.fill_clients_grid(query)->size(), 1);
    EXPECT_EQ(sql::scalar(db(), "SELECT parentid FROM s_clients WHERE id = ?", {*id}).toInt(), 1);
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(DepositTopUpTest);
