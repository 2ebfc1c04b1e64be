// Paying the order of the sales screen: it is stored, paid and registered
// once; a paid deferred bill never comes back as a tab.
#include "PaymentFixture.h"

#include "MenuCache.h"
#include "SalesLogic.h"
#include "TDM_BASE.h"

#include <gtest/gtest.h>

namespace {

class SalesPaymentTest : public PaymentTest
{
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The interface code is set before the menu cache and the sales logic are built from the
        // context.
        ctx().run().interface_code = 4;
        cache = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        // The menu has to be loaded, or tap finds no items.
        ASSERT_TRUE(cache->FillMemoryMenu());
        sales = std::make_unique<SalesLogic>(ctx(), *cache, *work);
        sales->init_form();
    }

    void tap(const QString& name)
    {
        // tap clicks the first menu item with this name on the current page, and fails the test if
        // there is none.
        for (int i = 0; i < sales->menu_store.size(); ++i)
            if (sales->menu_store.at(i).name == name)
                return sales->menuClick(i);
        FAIL() << name.toStdString() << " is not on the page";
    }

    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<SalesLogic> sales;
};

TEST_P(SalesPaymentTest, NewOrderIsStoredPaidAndPrintedForTheSalesCounter)
{
    ctx().workplace().printsubordinfastfood = 1;
    ctx().workplace().printorderpay = 1;
    tap("Напитки");
    tap("Кофе");
    tap("Чай");
    // The client hands over 300 for coffee and tea totalling 250. The stored order keeps both the
    // 300 received and the 250 total.
    script_cash("300");
    ASSERT_TRUE(payment->pay_sales_order(*sales)) << port().shown().join("|").toStdString();
    const int id = sales->header.id;
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 1);
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = ?", {id}).toDouble(), 250);
    EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 300);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE orderid = ?", {id}).toInt(), 2);
    // The register got exactly one sale, for this order.
    EXPECT_EQ(fiscal.sales, QList<int>{id});
    EXPECT_TRUE(paper.printed.contains(QStringLiteral("pay:%1").arg(id)));
    EXPECT_FALSE(base().get_option("last_order_save_date").isEmpty());
}

TEST_P(SalesPaymentTest, CancelledDialogStoresNothing)
{
    tap("Напитки");
    tap("Кофе");
    // The pay dialog is left through exit: the form's result is used only if btn_exitClick returns
    // true, and 0 otherwise. Either way no payment happens.
    dialogs.pay_form = [](PayFormLogic& form) { return form.btn_exitClick() ? form.result : 0; };
    EXPECT_FALSE(payment->pay_sales_order(*sales));
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order").toInt(), 0);
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 150); // the order on screen is as it was
}

TEST_P(SalesPaymentTest, PaidDeferredBillIsGoneAndARefusedOneStaysPayableOnce)
{
    // The same deferred-bill flow runs once with the register accepting the sale and once with it
    // refusing.
    for (const bool register_refuses : {false, true}) {
        SCOPED_TRACE(register_refuses ? "register refuses" : "register takes it");
        sales->init_form();
        sales->deferred = true;
        tap("Напитки");
        tap("Кофе");
        // Saving the deferred bill puts a row with its id into d_order_temp.
        ASSERT_TRUE(sales->save_order_of_btn(false));
        const int deferred_id = sales->header.id;
        ASSERT_EQ(value("SELECT COUNT(*) FROM d_order_temp WHERE id = ?", {deferred_id}).toInt(), 1);

        // Cleared so that the final check sees only this run's sale.
        fiscal.sales.clear();
        fiscal.answer = register_refuses ? QStringLiteral("Ошибка при печати на ФР: нет связи") : QStringLiteral("ok");
        script_cash("150");
        EXPECT_EQ(payment->pay_sales_order(*sales), !register_refuses);
        const int id = sales->header.id;
        // Either way the deferred bill is gone: it became the stored order.
        EXPECT_EQ(value("SELECT COUNT(*) FROM d_order_temp WHERE id = ?", {deferred_id}).toInt(), 0);
        // A refused register leaves the order stored but not closed.
        EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), register_refuses ? 0 : 1);
        if (register_refuses) {
            // Stored unpaid, it is paid later once, at the desk.
            fiscal.answer = QStringLiteral("ok");
            exec("UPDATE d_order SET printed = 1 WHERE id = ?", {id});
            script_cash("150");
            EXPECT_TRUE(payment->pay_at_desk(id));
        }
        // In both runs the sale is registered exactly once, under the stored order's id.
        EXPECT_EQ(fiscal.sales, QList<int>{id});
    }
}

// A deferred bill's id is its tab's: a prepaid stored order with the same id
// is not the bill, and the bill is paid as the new order it becomes.
TEST_P(SalesPaymentTest, ADeferredBillIsNotTakenForAPrepaidOrderOfTheSameId)
{
    sales->deferred = true;
    tap("Напитки");
    tap("Кофе");
    ASSERT_TRUE(sales->save_order_of_btn(false));
    const int deferred_id = sales->header.id;
    // A prepaid order is moved onto the deferred bill's id and given 30 already paid through a
    // price-type row.
    const int prepaid = printed_order({{1, 1, 100}}, false);
    exec("UPDATE t_order SET orderid = ? WHERE orderid = ?", {deferred_id, prepaid});
    exec("UPDATE d_order SET id = ?, sumfromclient = 30 WHERE id = ?", {deferred_id, prepaid});
    exec("INSERT INTO t_order_price_type (isgroup, orderid, pricetypeid, sum, sum_client) VALUES (0, ?, 1, 30, 0)", {deferred_id});

    script_cash("200");
    ASSERT_TRUE(payment->pay_sales_order(*sales)) << port().shown().join("|").toStdString();
    const int id = sales->header.id;
    // Paying the bill creates a new order instead of taking over the prepaid one with the same id.
    ASSERT_NE(id, deferred_id);
    EXPECT_EQ(value("SELECT paymentid FROM d_order WHERE id = ? AND closed = 1", {id}).toInt(), 1);
    EXPECT_DOUBLE_EQ(value("SELECT sumfromclient FROM d_order WHERE id = ?", {id}).toDouble(), 200);
    // None of the prepaid price-type rows follow the new order.
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_price_type WHERE orderid = ?", {id}).toInt(), 0);
    // The prepaid order is as it was.
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {deferred_id}).toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order_price_type WHERE orderid = ?", {deferred_id}).toInt(), 1);
}

// Runs every test of the fixture on both database engines.
ZERIMO_ON_BOTH_ENGINES(SalesPaymentTest);

} // namespace
