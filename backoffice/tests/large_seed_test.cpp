#include "TestServer.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

int rows_of(TestServer& server, const char* table)
{
    return int(body_of(server.post("/front/php_local/getDataToLocal.php", {{"type", table}, {"syncDt", "0"}})).count('\n'));
}

// One test only: the data set takes seconds to write.
TEST(LargeSeed, DemoGrownToBenchmarkSizeWithAYearOfHistory)
{
    TestServer::Options options;
    options.seed = "large";
    TestServer server(options);
    ASSERT_TRUE(server.login()) << "the demo logins still work";

    // The demo's 21 menu rows and 5 clients, then 50 groups of 1 000 items and 10 000 clients.
    EXPECT_EQ(rows_of(server, "s_items"), 21 + 50 + 50000);
    EXPECT_EQ(rows_of(server, "s_clients"), 5 + 10000);
    EXPECT_EQ(rows_of(server, "t_menu_items"), 21 + 50 + 50000);

    // A receipt from half a year ago can be looked up for a return.
    const QString day = QDate::currentDate().addDays(-180).toString("dd.MM.yyyy");
    const QStringList receipt =
        body_of(server.post("/front/php_local/return_local.php", {{"date", day}, {"idout", "7"}})).split('\n');
    ASSERT_GE(receipt.size(), 2) << receipt.join('\n').toStdString();
    EXPECT_EQ(receipt[0].split(';').value(1), "7");
    EXPECT_FALSE(receipt[1].split(';').value(17).isEmpty()) << "lines name demo items";
}

} // namespace
