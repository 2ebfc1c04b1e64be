// A seller at the sales counter pays three orders through the real screens:
// cash with change, card, and mixed cash and card.
#include "PaymentFixture.h"

#include "GuiDriver.h"
#include "MenuButton.h"
#include "MenuCache.h"
#include "PaymentScreens.h"
#include "SalesLogic.h"
#include "SalesScreen.h"
#include "TFM_DIVIDE_PAY.h"
#include "TFM_PAY_FORM.h"
#include "TFM_SALES.h"
#include "sql_util.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SalesScreenPaymentTest : public PaymentTest
{
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ctx().run().interface_code = 4;
        cache = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        ASSERT_TRUE(cache->FillMemoryMenu());
        logic = std::make_unique<SalesLogic>(ctx(), *cache, *work);
        screen = std::make_unique<SalesScreen>(ctx(), *logic, *work, *cache);
        // The sales screen has to open before the form is built on it.
        ASSERT_TRUE(screen->open({}));
        form = std::make_unique<TFM_SALES>(ctx(), *logic, *screen, *cache);
        // The form is sized to the 1024x768 terminal before it is shown.
        form->resize(1024, 768);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        on_screen = std::make_unique<OrderPayment>(ctx(), *work, screens);
        // The screen's pay hook sends "Оплата" through an OrderPayment built on the real payment
        // screens.
        screen->hooks.pay = [this](SalesLogic& sales) { return on_screen->pay_sales_order(sales); };
    }

    MenuButton* button(const QString& caption)
    {
        // Only visible buttons count, so a caption on a page that is not shown is not found.
        for (MenuButton* b : form->findChildren<MenuButton*>())
            if (b->isVisible() && b->text() == caption)
                return b;
        return nullptr;
    }
    void tap(const QString& caption)
    {
        MenuButton* b = button(caption);
        ASSERT_NE(b, nullptr) << caption.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void click(QWidget* top, const char* name)
    {
        auto* b = top->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void pick(QWidget* top, const char* list_name, int row)
    {
        auto* list = top->findChild<QListWidget*>(list_name);
        // Clicks the centre of the row inside the list's viewport, which is where the list takes
        // mouse input.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    // Coffee (150) on the screen, then "Оплата" with `pay` acting in the dialog.
    void sell_coffee(std::function<void(TFM_PAY_FORM*)> pay)
    {
        // The drinks group is opened only when coffee is not already visible, as after the first
        // sale.
        if (!button("Кофе"))
            tap("Напитки");
        tap("Кофе");
        // The handler has to be in place before the click, because the click is what opens the pay
        // dialog.
        on_next_modal<TFM_PAY_FORM>(std::move(pay));
        click(form.get(), "btn_pay");
    }

    PaymentScreens screens{nullptr};
    std::unique_ptr<OrderPayment> on_screen;
    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<SalesLogic> logic;
    std::unique_ptr<SalesScreen> screen;
    std::unique_ptr<TFM_SALES> form;
};

TEST_P(SalesScreenPaymentTest, CashCardAndMixed)
{
    // Keys 2, 0, 0 enter 200 in cash for the 150 coffee. This gives the order 1/200/150/1.
    sell_coffee([this](TFM_PAY_FORM* dialog) {
        for (const char* key : {"key_2", "key_0", "key_0"})
            click(dialog, key);
        click(dialog, "btn_pay");
    });
    sell_coffee([this](TFM_PAY_FORM* dialog) {
        // Choosing the second payment type and paying without cash gives the order 2/150/150/1.
        pick(dialog, "cbb_type_of_payment", 1);
        click(dialog, "btn_pay_without_cash");
    });
    // Two answers are queued for the two sum fields of the split dialog. The second 100 is more
    // than the 50 left, and the parts are stored as 100 and 50.
    port().answer_input(QStringLiteral("100"));
    port().answer_input(QStringLiteral("100"));
    sell_coffee([this](TFM_PAY_FORM* dialog) {
        on_next_modal<TFM_DIVIDE_PAY>([this](TFM_DIVIDE_PAY* divide) {
            click(divide, "edt_sum");
            click(divide, "btn_add");
            pick(divide, "list_types", 1);
            click(divide, "edt_sum");
            click(divide, "btn_add");
            click(divide, "btn_pay");
        });
        click(dialog, "btn_divide");
    });

    QSqlQuery q(db());
    ASSERT_TRUE(sql::exec(q, "SELECT paymentid, sumfromclient, totalsum, closed FROM d_order ORDER BY id"));
    QStringList orders;
    while (q.next())
        orders << QStringLiteral("%1/%2/%3/%4").arg(q.value(0).toInt()).arg(q.value(1).toDouble()).arg(q.value(2).toDouble())
                      .arg(q.value(3).toInt());
    // Each order reads as payment id, sum received, total and closed flag. The split payment is
    // stored under payment id 0.
    EXPECT_EQ(orders, (QStringList{"1/200/150/1", "2/150/150/1", "0/150/150/1"})) << port().shown().join("|").toStdString();
    // Removing ".0" makes a text such as "100.0,50.0" compare as "100,50".
    EXPECT_EQ(value("SELECT GROUP_CONCAT(sum) FROM t_order_price_type").toString().remove(".0"), "100,50");
    EXPECT_EQ(fiscal.sales.size(), 3);
    EXPECT_TRUE(logic->lines.isEmpty()); // a fresh order waits on the screen
}

ZERIMO_ON_BOTH_ENGINES(SalesScreenPaymentTest);

} // namespace
