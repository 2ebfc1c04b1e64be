// The cash report's data comes from the development back office: what the
// workstation uploaded there (a shift, receipts, cash documents) comes back
// as the 8-field lines of the cash report.

#include "AppContext.h"
#include "BackofficeServer.h"
#include "DeskFixture.h"
#include "TDM_HTTP.h"
#include "TDM_REPORTS.h"
#include "sql_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace {

// A ReportOutput that records every report instead of showing it. Printing goes to the same list,
// and the empty return is what do_cash_report passes back as its result below.
class NoOutput : public ReportOutput
{
public:
    QString preview_report(const ReportContent& report) override
    {
        shown.append(report);
        return {};
    }
    QString print_report(const ReportContent& report) override { return preview_report(report); }
    QList<ReportContent> shown;
};

// Builds a compact JSON object with string values, the form the back-office upload endpoints take
// in their value field.
QString record(const QList<QPair<QString, QString>>& members)
{
    QJsonObject o;
    for (const auto& [name, value] : members)
        o.insert(name, value);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

class CashReportTest : public DeskDatabaseTest
{
protected:
    void SetUp() override
    {
        DeskDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The fixture needs a running back office and a logged-in session; when the login fails,
        // the failure message carries the server's answer.
        ASSERT_TRUE(server.running());
        QString response;
        http = demo_backoffice_session(ctx(), db(), server, &response);
        ASSERT_TRUE(http) << response.toStdString();
    }
    void TearDown() override
    {
        // Releases the back-office session before the base fixture tears down.
        http.reset();
        DeskDatabaseTest::TearDown();
    }

    QString post(const QString& path, const TDM_REPORTS::FormFields& fields) { return http->postQuery(path, fields); }

    BackofficeServer server;
    std::unique_ptr<TDM_HTTP> http;
    NoOutput output;
};

TEST_P(CashReportTest, UploadedCashComesBackAsTheCashReport)
{
    // The shift as the upload sends it; its back-office id becomes the shift's idlink.
    const QString change = post("/front/php_local/recieveDoc.php",
                                {{"type", "d_changes"},
                                 {"value", record({{"id", "1"}, {"dt_open", "2026-12-15 08:00:00"}, {"closed", "0"},
                                                   {"idautomated_point", "1"}})}})
                               .section(';', 0, 0);
    // The shift's back-office id is the part of the answer before the first ';'; a non-positive
    // value means the upload failed.
    ASSERT_GT(change.toInt(), 0) << change.toStdString();
    // The upload succeeded when the first three characters of the answer hold no "err".
    ASSERT_EQ(post("/front/php_local/recieveDoc.php",
                   {{"type", "d_order"},
                    {"value", record({{"id", "1"}, {"id_out", "1"}, {"creation_dt", "2026-12-15 12:00:00"},
                                      {"change_id", change}, {"payment_id", "1"}, {"total_sum", "250.5"}})},
                    {"item0", record({{"id", "1"}, {"item_id", "102"}, {"count", "1"}, {"sale_sum", "250.5"}})},
                    {"item_count", "1"}})
                  .left(3)
                  .contains("err"),
              false);
    ASSERT_TRUE(post("/company/ajax.php",
                     {{"class", "WorkWithCash"}, {"method", "Insert_Data"}, {"doc_type", "take"},
                      {"value", record({{"cashid", "1"}, {"amount", "100"}, {"dt", "2026.12.15 13:00:00"},
                                        {"type_inout", "2"}, {"idout", "1"}})}})
                    .startsWith("ok"));

    const int shift = open_shift();
    // Pointing the local shift's idlink at the uploaded shift is what lets the report request find
    // the back-office data.
    exec("UPDATE d_changes SET idlink = ? WHERE id = ?", {change, shift});
    // The login keeps this workplace's row; its cash desk is the demo point's first.
    exec("UPDATE t_workplace SET cashid = 1 WHERE workplaceid = ?", {ctx().run().wpid.get()});

    // The reports object sends its requests through this fixture's session.
    TDM_REPORTS reports(ctx(), output, [this](const QString& path, const TDM_REPORTS::FormFields& fields) {
        return post(path, fields);
    });
    QString status;
    ASSERT_TRUE(reports.refresh_cash_data(status)) << status.toStdString();
    EXPECT_TRUE(status.startsWith("Дата актуальных данных по кассе: ")) << status.toStdString();
    EXPECT_NE(status, "Дата актуальных данных по кассе: ДАННЫХ НЕТ");
    // temp_cash holds the two uploaded lines: the sale and the cash taken out.
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM temp_cash").toInt(), 2);

    EXPECT_EQ(reports.do_cash_report(), "");
    ASSERT_EQ(output.shown.size(), 1);
    const ReportContent& c = output.shown[0];
    EXPECT_EQ(c.variables["sum_in"], "250.5");
    EXPECT_EQ(c.variables["sum_out"], "100");
    // 250.5 in minus 100 out leaves 150.5.
    EXPECT_EQ(c.variables["sum_end"], "150.5");
    QStringList names;
    for (const auto& row : c.datasets["cash"])
        names << row["inout_name"];
    // The sale line comes before the cash taken out.
    EXPECT_EQ(names, QStringList({"Продажи", "Инкассация"}));

    // An answer that is no list of cash lines keeps the last good data.
    ASSERT_TRUE(server.fault("/front/php_local/get_cash_report_data.php", "garbage"));
    // A garbled answer makes the refresh fail and shows the no-data status and a message, but
    // leaves the two earlier rows in temp_cash.
    EXPECT_FALSE(reports.refresh_cash_data(status));
    EXPECT_EQ(status, "Дата актуальных данных по кассе: ДАННЫХ НЕТ");
    EXPECT_TRUE(port().was_shown("Не удалось получить остатки по кассе..."));
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM temp_cash").toInt(), 2);
}

// gtest registers the instantiation at static initialisation, before the tests run, so the TEST_P
// case defined above is covered.
ZERIMO_ON_BOTH_ENGINES(CashReportTest);

} // namespace
