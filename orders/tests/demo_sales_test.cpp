/*
 * Runs the waiter's sale path end to end on data synced from the back office. SetUp syncs the
 * data, loads the workplace for point 1 and workplace 1, opens a shift, and builds the menu cache
 * and work base. The test then sells through SalesLogic under a fixed clock and saves the order.
 */
#include "BackofficeTest.h"

#include "DeviceFactory.h"
#include "MenuCache.h"
#include "SalesLogic.h"
#include "TDM_SYNC.h"
#include "TDM_WORK_BASE.h"
#include "WorkplaceSettingsLoader.h"
#include "sql_util.h"

// The demo café as the back office delivers it: the waiter's sales screen
// shows the point's menu and sells at the menu's and the time price's prices.
class DemoSales : public BackofficeTest
{
protected:
    void SetUp() override
    {
        BackofficeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        TDM_SYNC sync(ctx(), *http);
        // Each sync step must succeed; a failed step reports its own name.
        for (const TDM_SYNC::StepResult& step : sync.sync(db()))
            ASSERT_TRUE(step.ok) << step.step.toStdString();
        ctx().run().idap = 1;
        ctx().run().wpid = 1;
        DeviceFactory devices;
        QString error;
        WorkplaceSettingsLoader(ctx(), ctx().workplace(), devices).load_workplace_settings(error);
        // Menu 1 shows the workplace settings loaded; otherwise the loader's error is printed.
        ASSERT_EQ(ctx().workplace().menu_id, 1) << error.toStdString();
        ASSERT_TRUE(sql::exec(db(), "INSERT INTO d_changes (dtopen, employeeid, idautomated_point, idworkplace, closed) "
                                    "VALUES (NOW(), 2, 1, 1, 0)"));
        ctx().run().employee_id = 2;
        ctx().run().employee_name = QStringLiteral("Официант");
        ctx().run().interface_code = 3;
        cache = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        work = std::make_unique<TDM_WORK_BASE>(ctx());
    }

    void tap(SalesLogic& sales, const QString& name)
    {
        // Searches the current page only, so a group must be opened before its items. A missing
        // name fails the test but lets it continue.
        for (int i = 0; i < sales.menu_store.size(); ++i)
            if (sales.menu_store.at(i).name == name)
                return sales.menuClick(i);
        ADD_FAILURE() << name.toStdString() << " is not on the page";
    }

    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<TDM_WORK_BASE> work;
};

TEST_P(DemoSales, TheMenuSellsAtItsPricesAndTheHappyHour)
{
    ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 14), QTime(12, 0))); // Monday noon: menu prices
    ASSERT_TRUE(cache->FillMemoryMenu());
    SalesLogic sales(ctx(), *cache, *work);
    // Queued before init_form, which asks for the guest count.
    port().answer_input(QStringLiteral("2")); // the point asks waiters for the guests
    sales.init_form();
    EXPECT_EQ(sales.header.guest_count, 2);
    EXPECT_EQ(sales.header.service_percent, 10);
    QStringList groups;
    for (const menu_struct& m : sales.menu_store)
        groups << m.name;
    EXPECT_TRUE(groups.contains("Горячие напитки") && groups.contains("Кухня")) << groups.join(",").toStdString();
    tap(sales, "Горячие напитки");
    tap(sales, "Капучино");
    ASSERT_EQ(sales.lines.size(), 1);
    EXPECT_DOUBLE_EQ(sales.lines[0].price, 900);
    EXPECT_EQ(sales.lines[0].division_id, 2);

    // A scanned bottle of water.
    ASSERT_TRUE(sales.item_bar_code("4870000002038", "barcode"));
    EXPECT_EQ(sales.lines.last().prot_item_name, "Вода 0,5 л");

    // Happy hours on a weekday afternoon: the page shows and sells the time price.
    ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 14), QTime(15, 30)));
    // Rereading the same page at 15:30 picks up the time price.
    sales.show_page(sales.page_state.parent_id);
    tap(sales, "Капучино");
    EXPECT_DOUBLE_EQ(sales.lines.last().price, 700);

    ASSERT_TRUE(sales.save_order_of_btn(false));
    EXPECT_EQ(sales.header.idout, "1");
    EXPECT_DOUBLE_EQ(sql::scalar(db(), "SELECT totalsum FROM d_order WHERE id = ?", {sales.header.id}).toDouble(),
                     (900 + 300 + 700) * 1.1);
    EXPECT_EQ(sql::scalar(db(), "SELECT guestcount FROM d_order WHERE id = ?", {sales.header.id}).toInt(), 2);
}

ZERIMO_ON_BOTH_ENGINES(DemoSales);
