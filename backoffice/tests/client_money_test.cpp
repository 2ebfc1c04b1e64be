/*
 * Checks client deposits and gift certificates against the demo seed, each test logged in on its
 * own fresh server. In the seed, client 4 starts with a deposit of 10000 and client 3 with none. A
 * write-off is keyed by its idlink and a credit by its credit_key: the same request sent again
 * answers "ok" without moving money, while another amount under a used write-off key is refused.
 */
#include "TestServer.h"

#include <gtest/gtest.h>

namespace {

class ClientMoneyTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.login()); }
    QString call(const std::string& path, const FormFields& fields) { return body_of(server.post(path, fields)); }
    QString deposit(const char* client) { return call("/front/php_local/get_deposit.php", {{"clientid", client}}); }
    // Every write-off is for client 4; idlink is the key that names one write-off.
    QString write_off(const char* value, const char* order_link)
    {
        return call("/front/php_local/set_deposit.php", {{"employee_id", "1"}, {"client_id", "4"}, {"order_id", "0"},
                                                         {"wpid", "1"}, {"idlink", order_link}, {"value", value}});
    }
    TestServer server;
};

TEST_F(ClientMoneyTest, DepositIsWrittenOffOncePerOrderAndToppedUp)
{
    EXPECT_EQ(deposit("4"), "10000");
    EXPECT_EQ(write_off("2500.5", "152024-05-01 12:00:00"), "ok");
    // 10000 - 2500.5 = 7499.5; the balance comes back without trailing zeros.
    EXPECT_EQ(deposit("4"), "7499.5");
    EXPECT_EQ(write_off("2500.5", "152024-05-01 12:00:00"), "ok") << "a retried payment";
    EXPECT_EQ(deposit("4"), "7499.5");
    // 8000 is more than 7499.5, so it is refused and the balance stays as it was.
    EXPECT_NE(write_off("8000", "162024-05-01 12:05:00"), "ok") << "more than the balance";
    EXPECT_EQ(deposit("4"), "7499.5");

    EXPECT_EQ(call("/front/php_local/add_client_deposit.php",
                   {{"employee_id", "1"}, {"client_id", "4"}, {"value", "500.5"}, {"wpid", "1"}}),
              "ok");
    // 7499.5 + 500.5 = 8000, which comes back as a whole number.
    EXPECT_EQ(deposit("4"), "8000");
    EXPECT_EQ(deposit("3"), "0") << "a client without a deposit";
    // An unknown client must not read as an empty balance of "0".
    EXPECT_NE(deposit("999"), "0") << "an unknown client is no balance";
    EXPECT_NE(call("/front/php_local/add_client_deposit.php",
                   {{"employee_id", "1"}, {"client_id", "999"}, {"value", "5"}, {"wpid", "1"}}),
              "ok");
}

// A key names one write-off: asked again it is done already; another
// amount under the same key is another write-off and is refused, never
// answered "ok" without taking anything.
TEST_F(ClientMoneyTest, AKeyAnswersOkOnlyForItsOwnWriteOff)
{
    EXPECT_EQ(write_off("100", "152024-05-01 12:00:00/1"), "ok");
    EXPECT_EQ(write_off("100", "152024-05-01 12:00:00/1"), "ok") << "the same write-off again";
    EXPECT_NE(write_off("40", "152024-05-01 12:00:00/1"), "ok");
    EXPECT_EQ(deposit("4"), "9900");
    EXPECT_EQ(write_off("40", "152024-05-01 12:00:00/2"), "ok") << "the order's next payment";
    EXPECT_EQ(deposit("4"), "9860");
}

// A credit that names itself (a return paid back to the deposit) is made
// once: sent again after a lost answer it is only confirmed.
TEST_F(ClientMoneyTest, AKeyedCreditIsMadeOnce)
{
    const FormFields credit = {{"employee_id", "1"}, {"client_id", "4"}, {"value", "99.64"}, {"wpid", "1"},
                               {"credit_key", "return/31/2024-05-01 12:00:00"}};
    EXPECT_EQ(call("/front/php_local/add_client_deposit.php", credit), "ok");
    EXPECT_EQ(call("/front/php_local/add_client_deposit.php", credit), "ok");
    // The two identical posts share one credit_key, so 99.64 is added only once: 10000 + 99.64.
    EXPECT_EQ(deposit("4"), "10099.64");
    FormFields other = credit;
    // The indices follow the field order above: 2 is value and 4 is credit_key.
    other[2].second = "0.36";
    other[4].second = "return/32/2024-05-01 12:10:00";
    EXPECT_EQ(call("/front/php_local/add_client_deposit.php", other), "ok");
    // The new key makes it a second credit: 10099.64 + 0.36 = 10100.
    EXPECT_EQ(deposit("4"), "10100");
}

TEST_F(ClientMoneyTest, NewBalanceIsDownloadedAgain)
{
    const QString before = call("/front/php_local/getDataToLocal.php", {{"type", "d_balance_total"}, {"syncDt", "0"}});
    // The change marker is the last field of the last line of the download, so asking from it
    // returns only rows changed after it.
    const QString marker = before.section('\n', -1).section(';', -1);
    EXPECT_EQ(write_off("1000", "x1"), "ok");
    const QStringList after =
        call("/front/php_local/getDataToLocal.php", {{"type", "d_balance_total"}, {"syncDt", marker}}).split('\n');
    // Only the header and client 4's changed row come back: 10000 - 1000 = 9000.
    ASSERT_EQ(after.size(), 2);
    const QStringList header = after[0].split(';');
    EXPECT_EQ(after[1].split(';').value(header.indexOf("deposit")), "9000");
}

TEST_F(ClientMoneyTest, CertificateIsSoldOnceAndUsedOnce)
{
    const std::string check = "/front/php_local/check_certificate.php";
    const std::string update = "/front/php_local/update_t_certificates.php";
    const auto checked = [&](const char* type, const char* number) {
        return call(check, {{"type", type}, {"bar_code", number}, {"certificate_id", "1"}});
    };
    const auto updated = [&](const char* type, const char* numbers, const char* order) {
        return call(update, {{"type", type}, {"t_certificate_id", numbers}, {"order_id", order}});
    };
    // A number's state decides the answer: it can be sold before being used, and the code line is
    // compared on its own.
    EXPECT_EQ(checked("sale", "777000001"), "001\n777000001");
    EXPECT_EQ(checked("use", "777000001").section('\n', 0, 0), "006");
    EXPECT_EQ(updated("sale", "777000001;777000002;", "10a"), "001");
    // Selling the same numbers again for the same order answers like the first sale.
    EXPECT_EQ(updated("sale", "777000001;777000002;", "10a"), "001") << "the same order again";
    EXPECT_NE(checked("sale", "777000001").section('\n', 0, 0), "001");
    EXPECT_EQ(checked("use", "777000001"), "001\n777000001");
    EXPECT_EQ(updated("use", "777000001;", "11b"), "001");
    // A number used by order 11b cannot be used again by another order.
    EXPECT_NE(updated("use", "777000001;", "12c").section('\n', 0, 0), "001");
    EXPECT_EQ(checked("use", "777000001").section('\n', 0, 0), "004");
    EXPECT_EQ(checked("sale", "123").section('\n', 0, 0), "002");
    // All or nothing: one unsold number keeps the other unused.
    EXPECT_NE(updated("use", "777000002;777000003;", "13d").section('\n', 0, 0), "001");
    // 777000002 stays unused after the refused batch.
    EXPECT_EQ(checked("use", "777000002"), "001\n777000002");
}

} // namespace
