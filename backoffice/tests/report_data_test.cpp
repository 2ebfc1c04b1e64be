// The cash and deposit report data, computed from what the workstations uploaded.

#include "TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const std::string kReceive = "/front/php_local/recieveDoc.php";

// Builds JSON object text with the members in the given order. Each value is wrapped in a
// one-element JSON array, written compact, and the brackets are stripped, so quotes and non-ASCII
// text are escaped by QJsonDocument. For example, {{"id","7"}} gives {"id":"7"}. Every value comes
// out as a JSON string, numbers included.
QString record(const QList<QPair<QString, QString>>& members)
{
    QStringList parts;
    for (const auto& [name, value] : members)
        parts << QStringLiteral("\"%1\":%2").arg(name, QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    return '{' + parts.join(',') + '}';
}

// Each test starts logged in, because SetUp asserts a successful login; if that fails, the test
// body does not run.
class ReportDataTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.login()); }
    QString call(const std::string& path, const FormFields& fields) { return body_of(server.post(path, fields)); }

    // Uploads an open shift for point 1 and workplace 1. It returns the first ";"-field of the
    // answer, which the receipts then send as their change_id.
    QString shift(const char* id, const char* opened)
    {
        return call(kReceive, {{"type", "d_changes"},
                               {"value", record({{"id", id}, {"employee_id", "1"}, {"dt_open", opened}, {"dt_closed", ""},
                                                 {"closed", "0"}, {"idautomated_point", "1"}, {"note", ""},
                                                 {"id_workplace", "1"}})}})
            .section(';', 0, 0);
    }
    // Uploads one closed receipt with a single line whose sum and price equal the total. Each pair
    // in parts, a price type id and a sum, becomes a t_order_price_typeN record. The call fails
    // the test if the answer begins with "err".
    void receipt(const char* id, const QString& change, const char* payment, const char* total,
                 const QList<QPair<QString, QString>>& parts = {})
    {
        FormFields fields = {{"type", "d_order"},
                             {"value", record({{"id", id}, {"id_out", id}, {"parent_id", "0"},
                                               {"creation_dt", "2026-12-15 12:00:00"}, {"change_id", change},
                                               {"payment_id", payment}, {"total_sum", total}, {"closed", "1"}})},
                             {"item0", record({{"id", "1"}, {"parent_id", "0"}, {"item_id", "102"}, {"sum", total},
                                               {"count", "1"}, {"price", total}, {"sale_sum", total}})},
                             {"item_count", "1"}};
        for (int i = 0; i < parts.size(); ++i)
            fields.append({QStringLiteral("t_order_price_type%1").arg(i),
                           record({{"orderid", id}, {"pricetypeid", parts[i].first}, {"sum", parts[i].second},
                                   {"sum_client", "0"}})});
        // type_price_count is only sent with a split, so a single-payment receipt carries no price
        // type records at all.
        if (!parts.isEmpty())
            fields.append({"type_price_count", QString::number(parts.size())});
        ASSERT_NE(call(kReceive, fields).left(3), "err");
    }
    // Posts a cash document through the company ajax endpoint. idout is the workstation's own
    // number, and type goes in type_inout. The first line of the answer must be "ok".
    void cash_document(const char* kind, const char* amount, const char* idout, const char* dt, const char* type)
    {
        const QString answer = call("/company/ajax.php",
                                    {{"class", "WorkWithCash"}, {"method", "Insert_Data"}, {"doc_type", kind},
                                     {"value", record({{"employeeid", "1"}, {"organizationid", "1"}, {"clientid", "0"},
                                                       {"cashid", "1"}, {"amount", amount}, {"note", ""}, {"dt", dt},
                                                       {"type_inout", type}, {"idout", idout}})}});
        ASSERT_EQ(answer.section('\n', 0, 0), "ok");
    }

    TestServer server;
};

// In each line, the last field is the fifth plus the sixth less the seventh. Sales give
// 0+140−50=90: the 100 cash receipt plus the 40 cash part make 140, and the −50 refund is 50 out.
// The 70 card receipt and the 1000 receipt of shift 99999 are left out. The 500 add dated before
// the shift opened lands in the fifth field, so 500+300−0=800. The take gives 0+0−200=−200.
TEST_F(ReportDataTest, CashLinesCountTheShiftsCashSalesAndDocuments)
{
    const std::string path = "/front/php_local/get_cash_report_data.php";
    // A change id of 0 and one that is not a number both answer "empty", rather than an error.
    EXPECT_EQ(call(path, {{"change_id", "0"}, {"cash_id", "1"}}), "empty");
    EXPECT_EQ(call(path, {{"change_id", "x"}, {"cash_id", "1"}}), "empty");

    const QString change = shift("1", "2026-12-15 08:00:00");
    receipt("1", change, "1", "100");                            // cash
    receipt("2", change, "0", "100", {{"1", "40"}, {"2", "60"}}); // mixed: cash 40
    receipt("3", change, "2", "70");                             // card
    receipt("4", change, "1", "-50");                            // a refund in cash
    receipt("5", "99999", "1", "1000");                          // another shift
    cash_document("add", "500", "1", "2026.12.14 20:00:00", "1"); // before the shift
    cash_document("add", "300", "2", "2026.12.15 09:00:00", "1");
    cash_document("take", "200", "3", "2026.12.15 10:00:00", "2");

    // The lines come sales first, then the two document kinds, each a desk number, a name, an
    // index and a label ahead of the four sums.
    const QStringList lines = call(path, {{"change_id", change}, {"cash_id", "1"}}).split('\n');
    EXPECT_EQ(lines, QStringList({"1;Касса 1;0;Продажи;0;140;50;90", "1;Касса 1;1;Размен;500;300;0;800",
                                  "1;Касса 1;2;Инкассация;0;0;200;-200"}));
    for (const QString& line : lines)
        EXPECT_EQ(line.split(';').size(), 8);
    // The documents were posted with cashid 1, so desk 7 keeps only the sales line, with the same
    // three sums now under desk 7.
    EXPECT_EQ(call(path, {{"change_id", change}, {"cash_id", "7"}}), "7;Касса 7;0;Продажи;0;140;50;90")
        << "sales are the workplace's; documents are the cash desk's";
}

// The deposit answer covers deposits made since the point's newest shift opened. Here that is one
// line of six fields: the client, a non-empty second field, the amount in the fourth and 1 in the
// fifth.
TEST_F(ReportDataTest, DepositLinesSinceTheNewestShiftOfThePoint)
{
    const std::string path = "/front/php_local/get_dep_report_data.php";
    // A shift dated far in the past, so a deposit added now falls inside its period.
    shift("1", "2000-01-01 08:00:00");
    ASSERT_EQ(call("/front/php_local/add_client_deposit.php",
                   {{"employee_id", "1"}, {"client_id", "4"}, {"value", "500.5"}, {"wpid", "1"}}),
              "ok");
    // The request names the workplace and the point; the shift above was uploaded for point 1.
    const QStringList lines = call(path, {{"workplaceid", "1"}, {"idautomated_point", "1"}}).split('\n');
    ASSERT_EQ(lines.size(), 1);
    const QStringList f = lines[0].split(';');
    ASSERT_EQ(f.size(), 6);
    EXPECT_EQ(f[0], "4");
    EXPECT_FALSE(f[1].isEmpty());
    EXPECT_EQ(f[3], "500.5");
    EXPECT_EQ(f[4], "1");
    // A newer shift starts a new period.
    shift("2", "2999-01-01 08:00:00");
    EXPECT_EQ(call(path, {{"workplaceid", "1"}, {"idautomated_point", "1"}}), "empty");
}

} // namespace
