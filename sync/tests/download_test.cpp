#include "BackofficeTest.h"
#include "MainLogic.h"
#include "RecordingScreens.h"
#include "TDM_SYNC.h"
#include "sql_util.h"

#include <QJsonObject>
#include <QSqlQuery>

// A fresh workstation against the demo back office: one run brings the
// structure and every reference row; the next brings nothing new.
class Download : public BackofficeTest
{
protected:
    void SetUp() override
    {
        BackofficeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        sync = std::make_unique<TDM_SYNC>(ctx(), *http);
    }
    void TearDown() override
    {
        sync.reset();
        BackofficeTest::TearDown();
    }
    bool run_sync()
    {
        bool ok = true;
        for (const TDM_SYNC::StepResult& step : sync->sync(db())) {
            EXPECT_TRUE(step.ok) << step.step.toStdString();
            ok = ok && step.ok;
        }
        return ok;
    }
    int count(const QString& table) { return sql::scalar(db(), "SELECT count(*) FROM " + table).toInt(); }

    std::unique_ptr<TDM_SYNC> sync;
};
ZERIMO_ON_BOTH_ENGINES(Download);

TEST_P(Download, AFreshWorkstationGetsEverythingOnceAndADemoCodeWorks)
{
    ASSERT_TRUE(run_sync());
    EXPECT_EQ(base().get_option("base_version"), "152");
    for (const char* table : {"s_automated_point", "s_employee", "t_employee_interface", "s_items", "t_menu_items",
                              "s_types_of_payment", "s_objects", "s_location", "s_tarifs", "s_time_price"})
        EXPECT_GT(count(table), 0) << table;
    EXPECT_EQ(ctx().settings().read("sync_iteration"), "1");
    EXPECT_EQ(sql::scalar(db(), "SELECT search_item_name FROM s_items WHERE name LIKE '%апучино%'").toString().isEmpty(), false);

    // Second run: the list request and nothing downloaded. The first run used
    // list A, so the big tables of list B come now; a third asks for nothing.
    ASSERT_TRUE(run_sync());
    server.clear_requests();
    ASSERT_TRUE(run_sync());
    EXPECT_FALSE(server.request_paths().contains("/front/php_local/getDataToLocal.php")) << server.request_paths().join(",").toStdString();

    // The settings and the login pad now know the venue.
    ctx().run().idap = 1;
    ctx().run().wpid = 1;
    RecordingScreens screens;
    MainLogic logic(ctx(), screens);
    ctx().workplace().configuration_missing = false;
    EXPECT_TRUE(logic.checkPassword("1111"));
    EXPECT_EQ(screens.opened, QList<int>{2}) << port().shown().join("|").toStdString();
}

// The diagnostic log (read by support, saved to a file with "save_log")
// never holds the employees' code digests or the clients' personal data.
TEST_P(Download, TheDiagnosticLogHoldsNoCodesOrPersonalData)
{
    ASSERT_TRUE(run_sync());
    ASSERT_TRUE(run_sync()); // the second run brings the big tables (clients among them)
    QStringList secrets;
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec("SELECT password FROM s_employee WHERE password IS NOT NULL AND password <> ''"));
    while (q.next())
        secrets << q.value(0).toString();
    ASSERT_TRUE(q.exec("SELECT name, phone FROM s_clients WHERE name IS NOT NULL AND name <> ''"));
    while (q.next())
        secrets << q.value(0).toString() << q.value(1).toString();
    secrets.removeAll(QString());
    ASSERT_FALSE(secrets.isEmpty());
    const QString log = ctx().diag_log().lines().join('\n');
    for (const QString& secret : secrets)
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    EXPECT_TRUE(log.contains("getDataToLocal.php")) << "the downloads are still logged";
}

TEST_P(Download, ChangesAndDeletionsOfTheBackOfficeArrive)
{
    ASSERT_TRUE(run_sync());
    ASSERT_TRUE(run_sync());
    const int item = sql::scalar(db(), "SELECT min(id) FROM s_items WHERE isgroup = 0").toInt();
    ASSERT_TRUE(server.set_value("s_items", item, "name", "Новое имя; \"с кавычками\"\nи строкой"));
    const int employees = count("s_employee");
    ASSERT_TRUE(server.delete_row("s_employee", 4));
    ASSERT_TRUE(run_sync());
    EXPECT_EQ(sql::scalar(db(), "SELECT name FROM s_items WHERE id = ?", {item}).toString(),
              "Новое имя; \"с кавычками\"\r\nи строкой");
    EXPECT_EQ(sql::scalar(db(), "SELECT search_item_name FROM s_items WHERE id = ?", {item}).toString(),
              "НОВОЕ ИМЯ; \"С КАВЫЧКАМИ\"\r\nИ СТРОКОЙ");
    EXPECT_EQ(count("s_employee"), employees - 1);
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM s_employee WHERE id = 4").toInt(), 0);
}

// Balances are downloaded by their client but reconciled by their own id,
// as for every table: a balance the back office still has stays.
TEST_P(Download, BalancesTheBackOfficeStillHasSurviveTheDeletionCheck)
{
    ASSERT_TRUE(run_sync());
    ASSERT_TRUE(run_sync());
    const QVariant client = sql::scalar(db(), "SELECT clientid FROM d_balance_total WHERE id = 1");
    ASSERT_TRUE(client.isValid());
    ASSERT_NE(client.toInt(), 1) << "the fixture needs a balance whose client differs from its id";
    const int balances = count("d_balance_total");
    server.clear_requests();
    EXPECT_TRUE(sync->delete_do(db(), "d_balance_total"));
    EXPECT_EQ(count("d_balance_total"), balances);
    QString sent_ids;
    for (const QJsonValue request : server.requests())
        for (const QJsonValue field : request.toObject()["fields"].toArray())
            if (field.toArray().at(0).toString() == "index_array")
                sent_ids = field.toArray().at(1).toString();
    EXPECT_TRUE(sent_ids.split(',').contains("1")) << sent_ids.toStdString();
    EXPECT_FALSE(sent_ids.split(',').contains(client.toString())) << sent_ids.toStdString();

    ASSERT_TRUE(server.delete_row("d_balance_total", 1));
    EXPECT_TRUE(sync->delete_do(db(), "d_balance_total"));
    EXPECT_EQ(count("d_balance_total"), balances - 1);
}

// The deletion answer is a list of ids: one that holds anything else came
// broken, and the check says it failed.
TEST_P(Download, ADeletionAnswerWithoutIdsIsAnError)
{
    ASSERT_TRUE(run_sync());
    ASSERT_TRUE(server.delete_row("s_employee", 4));
    const int employees = count("s_employee");
    for (const char* kind : {"wrong_types", "huge_values", "garbage", "malformed_json"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(server.fault("/front/php_local/delete_.php", kind, 0, 1));
        EXPECT_FALSE(sync->delete_do(db(), "s_employee"));
        ASSERT_TRUE(server.clear_faults());
    }
    EXPECT_EQ(count("s_employee"), employees) << "no answer named an id";
    EXPECT_TRUE(sync->delete_do(db(), "s_employee"));
    EXPECT_EQ(count("s_employee"), employees - 1);
}

// A structure or script answer that is no list of "version;statement"
// lines (a broken or foreign page) is not executed at all, and the step
// says it failed.
TEST_P(Download, AnAnswerThatIsNoStatementListIsNotExecuted)
{
    ASSERT_TRUE(run_sync());
    const QString structure = base().get_option("base_version");
    const QString scripts = base().get_option("base_script_version");
    // (A brace before the version line's "x" is read past: the version after
    // its ";" is whole and no statement comes, so that answer is used.)
    for (const char* kind : {"garbage", "wrong_types", "huge_values"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(server.fault("/front/php_local/actualBaseStruct.php", kind));
        ASSERT_TRUE(server.fault("/front/php_local/base_changes.php", kind == std::string("garbage") ? "garbage" : "malformed_json"));
        EXPECT_FALSE(sync->baseStructure(db()));
        EXPECT_FALSE(sync->baseScripts(db()));
        ASSERT_TRUE(server.clear_faults());
        EXPECT_EQ(base().get_option("base_version"), structure);
        EXPECT_EQ(base().get_option("base_script_version"), scripts);
    }
    EXPECT_TRUE(ctx().diag_log().lines().filter("Ошибка выполнения скрипта базы версии").isEmpty()) << "nothing was executed";
    EXPECT_TRUE(sync->baseStructure(db()));
    EXPECT_TRUE(sync->baseScripts(db()));
}

TEST_P(Download, AnUnreachableBackOfficeEndsTheDownloadAfterFourMisses)
{
    ASSERT_TRUE(server.fault("/front/php_local/inet_status.php", "status500"));
    EXPECT_FALSE(sync->download_tables(db(), TDM_SYNC::list_a()));
    const QStringList misses = ctx().diag_log().lines().filter("Нет интернет подключения, попытка № ");
    EXPECT_EQ(misses.size(), 4);
    EXPECT_FALSE(server.request_paths().contains("/front/php_local/getDataToLocal.php"));
}

TEST_P(Download, StockRemainsOfThePointsWarehouse)
{
    ASSERT_TRUE(run_sync());
    ctx().workplace().warehouseid = sql::scalar(db(), "SELECT warehouseid FROM s_automated_point WHERE id = 1").toInt();
    ASSERT_GT(ctx().workplace().warehouseid, 0);
    ASSERT_TRUE(sync->remains_update(db()));
    const int rows = count("temp_remains");
    EXPECT_GT(rows, 0);
    EXPECT_NE(base().get_option("temp_remains_dt", "none"), "none");
    EXPECT_EQ(base().get_option("is_remains_actual"), "1");

    const int item = sql::scalar(db(), "SELECT min(item_id) FROM temp_remains").toInt();
    HttpTransport admin;
    HttpRequest set;
    set.url = server.url() + "/__admin/remains";
    set.post = true;
    set.body = HttpTransport::encode_form({{"item_id", QString::number(item)},
                                           {"warehouseid", QString::number(ctx().workplace().warehouseid)},
                                           {"quantity", "7.5"}});
    set.keep_alive = false;
    ASSERT_TRUE(admin.perform(set).ok);
    ASSERT_TRUE(sync->remains_update(db()));
    EXPECT_EQ(count("temp_remains"), rows) << "an existing remain is updated, not added";
    EXPECT_DOUBLE_EQ(sql::scalar(db(), "SELECT quantity FROM temp_remains WHERE item_id = ?", {item}).toDouble(), 7.5);
}
