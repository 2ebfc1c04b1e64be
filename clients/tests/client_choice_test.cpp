#include "ClientChoice.h"

#include "AppContext.h"
#include "StaffFixture.h"

namespace {

// Point 1's discounts for client 10 (folder 1, 60 000 bought at point 1):
// (and 5 000 at point 2, 1 000 at point 3):
//   20 "Карта 5%"       the client's own card, no time window
//   21 "Понедельник"    for the folder, Mondays 10:00-14:00
//   22 "Накопит. 10000" and 23 "Накопит. 50000": cumulative, for all clients
//   24 "Чужая точка"    the client's, but valid at point 2 only
//   25 "Вторник"        for the folder, a Tuesday window in another year
class ClientChoiceTest : public StaffDatabaseTest
{
protected:
    void SetUp() override
    {
        StaffDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ctx().workplace().m_usediscount = true;
        exec("INSERT INTO s_clients (id, parentid, isgroup, name, birthday) VALUES (1, 0, 1, 'Постоянные', NULL), "
             "(10, 1, 0, 'Иванов', '1980-03-02 00:00:00'), (11, 0, 0, 'Петров', NULL), (12, 0, 0, 'Сидоров', NULL)");
        exec("INSERT INTO s_discount (id, name, percentvalue, useCumulativeDiscount, sumForCumulativeDiscount) VALUES "
             "(20, 'Карта 5%', 5, 0, 0), (21, 'Понедельник', 10, 0, 0), (22, 'Накопит. 10000', 3, 1, 10000), "
             "(23, 'Накопит. 50000', 7, 1, 50000), (24, 'Чужая точка', 50, 0, 0), (25, 'Вторник', 15, 0, 0)");
        exec("INSERT INTO t_discount_ap (id, discountid, apid) VALUES (1, 20, 1), (2, 21, 1), (3, 22, 1), (4, 23, 1), "
             "(5, 24, 2), (6, 25, 1)");
        exec("INSERT INTO t_discount_clients (id, discountid, clientid) VALUES (1, 20, 10), (2, 21, 1), (3, 22, -1), "
             "(4, 23, -1), (5, 24, 10), (6, 25, 1)");
        exec("INSERT INTO t_discount_time (id, discountid, datebegin, dateend, timestart, timeend, one, two) VALUES "
             "(1, 21, '2026-01-01 00:00:00', '2026-12-31 00:00:00', '10:00:00', '14:00:00', 1, 0), "
             "(2, 25, '2025-01-01 00:00:00', '2025-12-31 00:00:00', '00:00:00', '23:59:59', 0, 1)");
        exec("INSERT INTO r_client_sum (id, clientid, idap, summa) VALUES (1, 10, 1, 60000), (2, 10, 2, 5000), (4, 10, 3, 1000)");
    }

    QStringList applicable(int client, int folder, const QDateTime& now)
    {
        ctx().clock().set_fixed(now);
        ClientChoice choice(ctx());
        QStringList names;
        for (const discount_struct& d : choice.applicable_discounts(client, folder, choice.figures(client).client_sum))
            names << d.name;
        return names;
    }
};

const QDateTime kMonday11(QDate(2026, 12, 14), QTime(11, 0));

TEST(ClientChoiceWeekday, FlagsOneToSevenAreMondayToSunday)
{
    const QStringList flags{"one", "two", "three", "four", "five", "six", "seven"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(ClientChoice::weekday_flag(QDate(2026, 12, 14).addDays(i)), flags[i]) << i;
    EXPECT_EQ(ClientChoice::weekday_flag(QDate(2026, 12, 20)), QStringLiteral("seven")) << "a Sunday";
}

// Which discounts apply, by the test clock: a Monday 10-14 window only then,
// no window means always, only the highest cumulative level reached, only
// this point's discounts.
TEST_P(ClientChoiceTest, ApplicableDiscountsFollowTheClockAndTheLevel)
{
    struct Case
    {
        QDateTime now;
        QStringList expected;
    } cases[] = {
        {kMonday11, {"Карта 5%", "Накопит. 50000", "Понедельник"}},
        {QDateTime(QDate(2026, 12, 14), QTime(10, 0)), {"Карта 5%", "Накопит. 50000", "Понедельник"}},
        {QDateTime(QDate(2026, 12, 14), QTime(14, 0, 1)), {"Карта 5%", "Накопит. 50000"}},
        {QDateTime(QDate(2026, 12, 15), QTime(11, 0)), {"Карта 5%", "Накопит. 50000"}}, // a Tuesday of another year's window
        {QDateTime(QDate(2027, 1, 4), QTime(11, 0)), {"Карта 5%", "Накопит. 50000"}},   // a Monday past the window's dates
    };
    for (const Case& c : cases)
        EXPECT_EQ(applicable(10, 1, c.now), c.expected) << c.now.toString().toStdString();

    ClientChoice choice(ctx());
    EXPECT_DOUBLE_EQ(choice.figures(10).client_sum, 65000) << "point 3 has none of the client's discounts";
    EXPECT_DOUBLE_EQ(choice.figures(10).sum_all_points, 66000);
    EXPECT_DOUBLE_EQ(choice.cumulative_level(10, 1, 60000), 50000);
    EXPECT_DOUBLE_EQ(choice.cumulative_level(10, 1, 20000), 10000);
    EXPECT_EQ(applicable(11, 0, kMonday11), QStringList()) << "no sum: no cumulative level reached";
    exec("INSERT INTO r_client_sum (id, clientid, idap, summa) VALUES (3, 11, 1, 10000)");
    EXPECT_EQ(applicable(11, 0, kMonday11), QStringList{"Накопит. 10000"}) << "a threshold equal to the sum is reached";
}

TEST_P(ClientChoiceTest, OneDiscountIsTakenTwoAreChosenFrom)
{
    ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 15), QTime(11, 0)));
    exec("DELETE FROM t_discount_clients WHERE discountid IN (22, 23)");
    ClientChoice choice(ctx());
    // One discount: no dialog (the scripted port fails on an unasked list).
    std::optional<ClientSelection> chosen = choice.fill_inf_about_client(10);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->client.name, QStringLiteral("Иванов"));
    EXPECT_EQ(chosen->client.parent_id, 1);
    EXPECT_EQ(chosen->discount.id, 20);
    EXPECT_DOUBLE_EQ(chosen->discount.percent, 5);

    // Two on Monday: the list, then the chosen row.
    ctx().clock().set_fixed(kMonday11);
    port().answer_choice(1, 1);
    chosen = choice.fill_inf_about_client(10);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(port().last_list().captions, (QStringList{"Наименование скидки", "% общей скидки"}));
    EXPECT_EQ(port().last_list().rows, (QList<QStringList>{{"Карта 5%", "5"}, {"Понедельник", "10"}}));
    EXPECT_EQ(chosen->discount.id, 21);

    port().answer_choice(0);
    EXPECT_FALSE(choice.fill_inf_about_client(10)) << "a cancelled list cancels the choice";

    // Without the discount module a client with discounts cannot be chosen;
    // one without any can.
    ctx().workplace().m_usediscount = false;
    EXPECT_FALSE(choice.fill_inf_about_client(10));
    chosen = choice.fill_inf_about_client(12);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->discount.id, 0);

    EXPECT_FALSE(choice.fill_inf_about_client(1)) << "a folder is no client";
    EXPECT_FALSE(choice.fill_inf_about_client(99));
}

TEST_P(ClientChoiceTest, PriceTypeBirthdayAndPoints)
{
    ctx().clock().set_fixed(QDateTime(QDate(2026, 3, 2), QTime(12, 0)));
    exec("DELETE FROM t_discount_clients");
    exec("INSERT INTO s_prices_types (id, name) VALUES (3, 'Опт'), (4, 'VIP')");
    exec("INSERT INTO s_prices_types_link (id, clientid, pricetypeid) VALUES (1, 10, 3), (2, 10, 4)");
    exec("INSERT INTO d_balance_total (clientid, deposit, points) VALUES (10, 1500.5, 40)");
    ClientChoice choice(ctx());
    port().answer_choice(1, 2); // "[Карточка товара]", then VIP and Опт by name
    const std::optional<ClientSelection> chosen = choice.fill_inf_about_client(10);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(port().last_list().rows.at(0).at(0), QStringLiteral("[Карточка товара]"));
    EXPECT_EQ(chosen->client.price_type_id, 3);
    EXPECT_EQ(chosen->client.name, QStringLiteral("(40) Иванов"));
    EXPECT_TRUE(port().was_shown(QStringLiteral("У клиента сегодня день рожденье! Поздравьте его =)")));

    port().answer_choice(0);
    EXPECT_FALSE(choice.fill_inf_about_client(10)) << "a cancelled price type cancels the choice";

    EXPECT_EQ(choice.panel_lines(choice.figures(10)),
              (QStringList{"Телефон: ", "Адрес: ", "День рожденья: 02.03.1980", "Сумма клиента на всех точках: 66000.00",
                           "Баллы клиента: 40.00", "Депозит клиента: 1500.50"}));
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(ClientChoiceTest);
