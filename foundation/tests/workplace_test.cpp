/*
 * Runs each TEST_P on both database engines over the staff fixture database. It checks how
 * WorkplaceSettingsLoader fills WorkplaceSettings from the point's row, the options and the
 * workstation settings. It checks how MenuCache builds local_items in the menu connection and
 * rebuilds them only when a change mark moves. It also covers how WorkplaceSessions stores and
 * checks offline logins, and how StartUp checks the clock against saved dates. RecordingDevices
 * overrides the fiscal register creation of DeviceFactory, so a load records which register was
 * asked for and can be made to fail. Time-dependent cases fix the context clock before each call.
 */
#include "DatabaseTest.h"
#include "DeviceFactory.h"
#include "MenuCache.h"
#include "StaffFixture.h"
#include "StartUp.h"
#include "WorkplaceSessions.h"
#include "WorkplaceSettingsLoader.h"
#include "sql_util.h"

#include <QSqlQuery>

namespace {

// Records the devices the settings asked for.
class RecordingDevices : public DeviceFactory
{
public:
    // Records each register number asked for and returns failure. An empty failure lets the load
    // pass, and a non-empty one is shown as the driver's error.
    QString create_fiscal_register(int which) override
    {
        registers << which;
        return failure;
    }
    QList<int> registers;
    QString failure;
};

} // namespace

class Workplace : public StaffDatabaseTest
{
protected:
    // Runs a new loader over the context's workplace settings and the recording devices, and
    // returns the error text the loader fills, which is empty on success.
    QString load()
    {
        QString error;
        WorkplaceSettingsLoader(ctx(), ctx().workplace(), devices).load_workplace_settings(error);
        return error;
    }
    // item id -> price text in the menu cache
    QMap<QString, QString> cached_prices()
    {
        // QMap sorts by item id text, so comparisons do not depend on the row order the query
        // returns.
        QMap<QString, QString> prices;
        QSqlQuery q(base().dbConnectionMenu());
        sql::exec(q, "SELECT item_id, price FROM local_items");
        while (q.next())
            prices.insert(q.value(0).toString(), q.value(1).toString());
        return prices;
    }
    RecordingDevices devices;
};
// Instantiates every TEST_P of this fixture once per engine.
ZERIMO_ON_BOTH_ENGINES(Workplace);

TEST_P(Workplace, SettingsFromThePointTheModulesAndTheOptions)
{
    exec("INSERT INTO s_clients (id, name) VALUES (5, 'Гость')");
    // sell_price_id -1 must read back as 0, and jTimeStart's hour 9 becomes jTimeStart_hour.
    exec("UPDATE s_automated_point SET cashclientid = 5, sell_price_id = -1, servicepercent = 10, useFR = 1, "
         "useTableDesign = 1, pwdexit = 'abc', jTimeStart = '2026-01-01 09:00:00', allowdividepaytype = 1");
    base().set_option("m_usediscount", "1");
    base().set_option("m_usetarifs", "0");
    // "x" is no number, so is_remains_actual reads 0 and one diagnostic line is logged.
    base().set_option("is_remains_actual", "x");
    WorkstationSettings& s = ctx().settings();
    // An empty prefix_w falls back to "22", and prefix_c, never written, reads "21".
    s.write("prefix_w", "");
    // Unreadable values fall back: micro-F "abc" gives 0 with one diagnostic line, and btn_h
    // "huge" gives 80.
    s.write("micro-F", "abc");
    s.write("loyalty_plg", "TRUE");
    s.write("sum_discount_panel", "0");
    s.write("btn_h", "huge");
    s.write("btn_font", "DejaVu Sans");
    // This number is the one devices.registers must record.
    s.write("which_fr_use", "2");
    s.write("windowed", "1");
    // offComp "1" turns on switch_off_at_exit.
    s.write("offComp", "1");

    EXPECT_EQ(load(), "");
    const WorkplaceSettings& w = ctx().workplace();
    EXPECT_FALSE(w.configuration_missing);
    EXPECT_EQ(w.point_name, "Кафе у моря");
    EXPECT_EQ(w.cash_client_name, "Гость");
    EXPECT_EQ(w.sell_price_id, 0) << "a negative price type reads as 0";
    EXPECT_DOUBLE_EQ(w.service_percent, 10);
    EXPECT_EQ(w.useTableDesign, 1);
    EXPECT_EQ(w.pwdexit, "abc");
    EXPECT_EQ(w.jTimeStart_hour, 9);
    EXPECT_EQ(w.allowdividepaytype, 1);
    EXPECT_TRUE(w.m_usediscount);
    EXPECT_FALSE(w.m_usetarifs);
    EXPECT_EQ(w.is_remains_actual, 0);
    EXPECT_EQ(w.prefix_w, "22");
    EXPECT_EQ(w.prefix_c, "21");
    EXPECT_EQ(w.micro_F, 0);
    EXPECT_TRUE(w.loyalty_plg);
    EXPECT_FALSE(w.sum_discount_panel);
    EXPECT_EQ(w.btn_h, 80);
    EXPECT_EQ(w.btn_w, 125);
    EXPECT_EQ(w.btn_font, "DejaVu Sans");
    EXPECT_EQ(w.tax_percent, 12);
    EXPECT_EQ(w.few_orders_max, 5);
    EXPECT_TRUE(w.windowed);
    EXPECT_TRUE(w.switch_off_at_exit);
    EXPECT_EQ(w.web_kassa_domen, WorkplaceSettingsLoader::kWebKassaDefault);
    EXPECT_EQ(devices.registers, QList<int>{2});
    const QStringList diag = ctx().diag_log().lines();
    // Each fallback is logged exactly once and nothing is shown to the person.
    EXPECT_TRUE(diag.filter("Не удалось загрузить флаг использования ФР-элвис-микро!").size() == 1);
    EXPECT_TRUE(diag.filter("Ошибка при загрузке флага актуальных остатков...").size() == 1);
    EXPECT_TRUE(port().shown().isEmpty());

    // A failing device factory is shown to the person as the driver's name in quotes followed
    // directly by the error text.
    devices.failure = "нет драйвера";
    load();
    EXPECT_EQ(port().shown(), QStringList{"Не удалось загрузить драйвер \"Штрих-Light-ФР-К\"нет драйвера"});
}

TEST_P(Workplace, MissingPointRowIsReported)
{
    // No s_automated_point row has id 99, so the load returns the "no data" text and sets
    // configuration_missing.
    ctx().run().idap = 99;
    EXPECT_EQ(load(), "Данные отсутствуют.");
    EXPECT_TRUE(ctx().workplace().configuration_missing);
}

TEST_P(Workplace, MenuCacheFollowsTheMenuTheTimePriceAndTheMarks)
{
    // Item 10 is a group holding 11 and 12. Item 13 has i_useInMenu 0 and stays out of the cache.
    // Item 14 is linked to a certificate below.
    exec("INSERT INTO s_items (id, name, search_item_name, price, i_useInMenu, isgroup, parentid, mainShtrih) VALUES "
         "(10, 'Напитки', 'напитки', 0, 1, 1, 0, NULL), (11, 'Чай чёрный', 'чай чёрный', 100, 1, 0, 10, '4600000000011'), "
         "(12, 'Кофе', 'кофе', 150, 1, 0, 10, NULL), (13, 'Склад', 'склад', 1, 0, 0, 0, NULL), "
         "(14, 'Сертификат', 'сертификат', 1000, 1, 0, 0, NULL)");
    exec("INSERT INTO s_certificates (id, itemid, sum) VALUES (1, 14, 1000)");
    exec("INSERT INTO d_stop_list (employeeid, apid, menu_item_id) VALUES (1, 1, 12)");

    // Without a menu: every item for menus, pos_id = item_id.
    MenuCache cache(ctx(), ctx().workplace());
    ASSERT_TRUE(cache.FillMemoryMenu()) << ctx().diag_log().lines().join("\n").toStdString();
    // Without a menu, every item used in menus is cached with its own s_items price, and 13 is
    // absent.
    EXPECT_EQ(cached_prices(), (QMap<QString, QString>{{"10", "0"}, {"11", "100"}, {"12", "150"}, {"14", "1000"}}));
    QSqlQuery q(base().dbConnectionMenu());
    ASSERT_TRUE(sql::exec(q, "SELECT pos_id, search_name, in_stop_list, certificate, certificate_id, mainShtrih, parentid_g "
                             "FROM local_items WHERE item_id = '11'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "11");
    // Upper-casing covers Cyrillic letters, including Ё.
    EXPECT_EQ(q.value(1).toString(), "ЧАЙ ЧЁРНЫЙ") << "upper case beyond Latin letters";
    EXPECT_EQ(q.value(2).toString(), "0");
    EXPECT_EQ(q.value(5).toString(), "4600000000011");
    EXPECT_EQ(q.value(6).toString(), "10");
    // Item 12 is on point 1's stop list, so in_stop_list reads 1.
    EXPECT_EQ(sql::scalar(base().dbConnectionMenu(), "SELECT in_stop_list FROM local_items WHERE item_id = '12'").toString(), "1");
    EXPECT_EQ(sql::scalar(base().dbConnectionMenu(), "SELECT certificate_id FROM local_items WHERE item_id = '14'").toString(), "1");

    // With a menu and a time price for Mondays 10:00-12:00 in December.
    exec("INSERT INTO t_menu_items (id, menuid, itemid, parentid, isgroup, price, printer) VALUES "
         "(100, 3, 10, 0, 1, 0, 0), (101, 3, 11, 100, 0, 90, 2)");
    exec("INSERT INTO s_time_price (id, datebegin, dateend, timestart, timeend, one) VALUES "
         "(1, '2026-12-01 00:00:00', '2026-12-31 00:00:00', '10:00:00', '12:00:00', 1)");
    exec("INSERT INTO t_time_price_ap (id, idautomatedpoint, timepriceid) VALUES (1, 1, 1)");
    exec("INSERT INTO t_time_price_items (id, timepriceid, itemid, price) VALUES (1, 1, 11, 70)");
    // With menu 3 only its positions are cached, 10 and 11. The tea price comes from t_menu_items
    // (90) unless the time price of 70 applies.
    ctx().workplace().menu_id = 3;
    const struct
    {
        QDateTime now;
        const char* tea_price;
    } moments[] = {
        {QDateTime(QDate(2026, 12, 14), QTime(11, 0)), "70"},  // Monday, inside
        {QDateTime(QDate(2026, 12, 14), QTime(12, 30)), "90"}, // Monday, after hours
        {QDateTime(QDate(2026, 12, 15), QTime(11, 0)), "90"},  // Tuesday
        {QDateTime(QDate(2027, 1, 4), QTime(11, 0)), "90"},   // a Monday after the date range
        {QDateTime(QDate(2026, 12, 31), QTime(10, 0)), "90"},  // Thursday, last day of the range
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.now.toString().toStdString());
        // The fixed clock is the "now" each fill compares against the date range, the day flag and
        // the hours.
        ctx().clock().set_fixed(m.now);
        ASSERT_TRUE(cache.FillMemoryMenu());
        EXPECT_EQ(cached_prices(), (QMap<QString, QString>{{"10", "0"}, {"11", m.tea_price}}));
    }
    // pos_id becomes the menu position's id (101), and division_id comes from the position's
    // printer (2).
    EXPECT_EQ(sql::scalar(base().dbConnectionMenu(), "SELECT pos_id FROM local_items WHERE item_id = '11'").toString(), "101");
    EXPECT_EQ(sql::scalar(base().dbConnectionMenu(), "SELECT division_id FROM local_items WHERE item_id = '11'").toString(), "2");
    // Navigation goes by menu positions; notes and group discounts by the item's own group.
    EXPECT_EQ(sql::scalar(base().dbConnectionMenu(), "SELECT parentid_g || '/' || item_group FROM local_items WHERE item_id = '11'")
                  .toString(),
              "100/10");

    // Nothing changed: no rebuild. A moved mark or a changed s_items: rebuild.
    exec("UPDATE t_menu_items SET price = 95 WHERE id = 101");
    // No change mark moved, so the cache is not rebuilt and still shows 90.
    ASSERT_TRUE(cache.RefreshFillMemory());
    EXPECT_EQ(cached_prices().value("11"), "90");
    // Moving the t_menu_items mark forces a rebuild that picks up 95.
    base().set_option("t_menu_items", "2026-12-31 10:00:01");
    ASSERT_TRUE(cache.RefreshFillMemory());
    EXPECT_EQ(cached_prices().value("11"), "95");
    exec("INSERT INTO s_items (id, name, price, i_useInMenu) VALUES (15, 'Сок', 120, 1)");
    exec("INSERT INTO t_menu_items (id, menuid, itemid, parentid, isgroup, price) VALUES (102, 3, 15, 100, 0, 120)");
    // Adding an s_items row changes that table's hash sum, which forces a rebuild that caches item
    // 15.
    ASSERT_TRUE(cache.RefreshFillMemory());
    EXPECT_EQ(cached_prices().value("15"), "120") << "the hash sum of s_items moved";
}

// A read that fails half way through the items keeps the menu that was
// there, instead of committing a menu with part of its items.
TEST_P(Workplace, MenuCacheKeepsItsItemsWhenTheReadFails)
{
    exec("INSERT INTO s_items (id, name, price, i_useInMenu, isgroup, parentid) VALUES "
         "(11, 'Чай', 100, 1, 0, 0), (12, 'Кофе', 150, 1, 0, 0)");
    MenuCache cache(ctx(), ctx().workplace());
    ASSERT_TRUE(cache.FillMemoryMenu());
    ASSERT_EQ(cached_prices().size(), 2);

    // Reading the second item now fails (an integer overflow in its price),
    // as a damaged page or a lost server would half way through.
    exec("ALTER TABLE s_items RENAME TO s_items_real");
    // The view keeps s_items' columns. ABS of the smallest 64-bit integer raises an SQLite integer
    // overflow error, so only the row for id 12 fails while the rows are read.
    exec("CREATE VIEW s_items AS SELECT id, idout, name, search_item_name, parentid, isgroup, i_printer, "
         "CASE WHEN id = 12 THEN ABS(-9223372036854775807 - 1) ELSE price END AS price, weight, complex, articul, plu, "
         "mainShtrih, isservice, cook_type, i_useInMenu, mark_deleted FROM s_items_real");
    // The fill reports failure, keeps both earlier rows and logs a line about failing to transfer
    // the virtual table's records.
    EXPECT_FALSE(cache.FillMemoryMenu());
    EXPECT_EQ(cached_prices(), (QMap<QString, QString>{{"11", "100"}, {"12", "150"}})) << "the previous menu is kept";
    EXPECT_FALSE(ctx().diag_log().lines().filter("Ошибка переноса записей виртуальной таблицы").isEmpty());
}

// The cache's indexes are made anew over each fill's rows; a query a screen
// still holds open on the cache keeps them from being dropped, and the fill
// then loads the rows into them as they are. Either way the cache ends with
// all four, and with every item.
TEST_P(Workplace, MenuCacheKeepsItsIndexesAcrossFills)
{
    exec("INSERT INTO s_items (id, name, price, i_useInMenu, isgroup, parentid, mainShtrih) VALUES "
         "(11, 'Чай', 100, 1, 0, 0, '4600000000011'), (12, 'Кофе', 150, 1, 0, 0, '4600000000012')");
    MenuCache cache(ctx(), ctx().workplace());
    const QSqlDatabase menu = base().dbConnectionMenu();
    // Lists the names of local_items' indexes in name order, joined by commas, to compare with
    // all.
    const auto indexes = [&] {
        return sql::scalar(menu, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                                 "AND tbl_name = 'local_items' ORDER BY name)")
            .toString();
    };
    const QString all = "local_items_barcode,local_items_item,local_items_parent,local_items_position";
    // Three fills: nothing open, then a query holding a row of the cache, then nothing open again
    // after that fill.
    for (const bool query_open : {false, true, false}) {
        SCOPED_TRACE(query_open ? "a query open on the cache" : "nothing open");
        QSqlQuery open(menu);
        if (query_open) {
            ASSERT_TRUE(open.exec("SELECT item_id FROM local_items ORDER BY item_id"));
            // Stepping to the first row leaves the statement active while the fill runs.
            ASSERT_TRUE(open.next());
        }
        ASSERT_TRUE(cache.FillMemoryMenu()) << ctx().diag_log().lines().join("\n").toStdString();
        // finish releases the statement before the checks, so the next round starts with nothing
        // open on the cache.
        open.finish();
        EXPECT_EQ(indexes(), all);
        EXPECT_EQ(sql::scalar(menu, "SELECT item_id FROM local_items WHERE mainShtrih = '4600000000012'").toString(), "12");
        EXPECT_EQ(cached_prices(), (QMap<QString, QString>{{"11", "100"}, {"12", "150"}}));
    }
}

TEST_P(Workplace, OfflineLoginWithSealedPassword)
{
    // wpid 7 is stored as the row's workplaceid and written into the "workplace" setting.
    ctx().run().wpid = 7;
    WorkplaceSessions sessions(ctx());
    // With the table dropped, the first save has to create t_workplace.
    exec("DROP TABLE t_workplace");
    sessions.save_offline_pass(db(), "cafe.kassa1", "token", 0, 3, 2, 1, "Secret-1");
    ASSERT_TRUE(sql::table_exists(db(), "t_workplace")) << "made on the first login";
    const QString stored = sql::scalar(db(), "SELECT password FROM t_workplace WHERE workplaceid = 7").toString();
    // The password is not kept as clear text.
    EXPECT_FALSE(stored.contains("Secret"));
    EXPECT_EQ(sql::scalar(db(), "SELECT cashid FROM t_workplace WHERE workplaceid = 7").toInt(), 1);
    EXPECT_EQ(ctx().settings().read("workplace"), "7");
    // A second save for the same workplace replaces its row, so the count stays 1.
    sessions.save_offline_pass(db(), "cafe.kassa1", "token", 0, 3, 2, 4, "Secret-1");
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM t_workplace").toInt(), 1);

    const struct
    {
        const char* login;
        const char* password;
        const char* result;
    } cases[] = {
        {"cafe.kassa1", "Secret-1", "ok"},
        {"cafe.kassa1", "secret-1", "Неверный логин или пароль!"},
        {"CAFE.kassa1", "Secret-1", "Неверный логин или пароль!"},
        {"cafe.kassa1", "other", "Для первого запуска программы необходимо подключение к интернету!"},
        {"cafe.kassa2", "Secret-1", "Для первого запуска программы необходимо подключение к интернету!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // wpid is reset to 0 before each login, so it ends as 7 only after a successful one.
        ctx().run().wpid = 0;
        QString result;
        // Only the exact login and password succeed, since the login compares case-sensitively. A
        // wrong password gives the wrong-login-or-password message. An unknown login, or the
        // password "other", gives the message that the first start needs an internet connection.
        EXPECT_EQ(sessions.offline_auth(c.login, c.password, result), QString(c.result) == "ok");
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ctx().run().wpid.get(), QString(c.result) == "ok" ? 7 : 0);
    }

    // A password left in clear by an older installation still opens.
    exec("UPDATE t_workplace SET password = 'plain-old'");
    QString result;
    // A password stored as clear text in the row still opens.
    EXPECT_TRUE(sessions.offline_auth("cafe.kassa1", "plain-old", result));

    // With the clock fixed, lastaction must equal that moment's seconds since the epoch.
    ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    // The session marks the workplace online and stamps lastaction with now.
    sessions.create_workplace_session();
    EXPECT_EQ(sql::scalar(db(), "SELECT isonline FROM t_workplace").toInt(), 1);
    EXPECT_EQ(sql::scalar(db(), "SELECT lastaction FROM t_workplace").toLongLong(), ctx().clock().now().toSecsSinceEpoch());
}

TEST_P(Workplace, ClockCheckAgainstTheLatestTrustedDate)
{
    MenuCache menu(ctx(), ctx().workplace());
    WorkplaceSessions sessions(ctx());
    StartUp start(ctx(), devices, menu, sessions);
    const QDateTime saved(QDate(2026, 12, 15), QTime(12, 0));
    // The last saved order is at 12:00. A computer clock 5 minutes earlier passes, and 6 minutes
    // earlier fails and shows the warning.
    base().set_option("last_order_save_date", "2026-12-15 12:00:00");
    ctx().clock().set_fixed(saved.addSecs(-5 * 60));
    EXPECT_TRUE(start.clock_check());
    ctx().clock().set_fixed(saved.addSecs(-6 * 60));
    EXPECT_FALSE(start.clock_check());
    EXPECT_EQ(port().shown(), QStringList{"Текущая дата и время компьютера меньше чем дата последнего сохранненого счета! "
                                          "Подключите интернет!"});

    // program_date is given day first with dots. At 11:54 it lets the check pass.
    base().set_option("program_date", "15.12.2026 11:50:00"); // the back office's date wins
    EXPECT_TRUE(start.clock_check());

    // An unreadable program_date with no saved order date still passes. The person is then shown
    // the computer's date in dotted form and asked to check it.
    base().set_option("program_date", "garbage");
    base().set_option("last_order_save_date", "");
    port().clear();
    EXPECT_TRUE(start.clock_check());
    EXPECT_EQ(port().shown(), QStringList{"Получить корректную дату не удалось! Текущее время компьютера \"15.12.2026\", "
                                          "проверьте правильность этой даты!"});
}
