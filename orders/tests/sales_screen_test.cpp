#include "OrderFixture.h"

#include "MenuButton.h"
#include "KeyBindings.h"
#include "MenuCache.h"
#include "SalesLogic.h"
#include "GuiDriver.h"
#include "Screenshots.h"
#include "TDM_WORK_BASE.h"
#include "TFM_SALES.h"
#include "sql_util.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SalesScreenTest : public OrderDatabaseTest
{
protected:
    void SetUp() override
    {
        OrderDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("UPDATE s_items SET mainShtrih = '4600000000031' WHERE id = 3");
        cache = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        ASSERT_TRUE(cache->FillMemoryMenu());
        work = std::make_unique<TDM_WORK_BASE>(ctx());
        logic = std::make_unique<SalesLogic>(ctx(), *cache, *work);
        logic->init_form();
        form = std::make_unique<TFM_SALES>(ctx(), *logic);
        form->resize(1280, 800);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    MenuButton* button(const QString& caption)
    {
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

    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<TDM_WORK_BASE> work;
    std::unique_ptr<SalesLogic> logic;
    std::unique_ptr<TFM_SALES> form;
};

TEST_P(SalesScreenTest, TappingTheMenuAndScanningAddLines)
{
    tap("Напитки");
    ASSERT_NE(button("В начало"), nullptr);
    EXPECT_EQ(button("Кофе")->badge(), "150");
    tap("Кофе");
    tap("Чай");
    auto* grid = form->findChild<QTableWidget*>("grid_order");
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 1)->text(), "Кофе");
    EXPECT_EQ(grid->item(1, 4)->text(), "100");
    EXPECT_EQ(form->findChild<QLabel*>("lbl_total")->text(), "Итого: 250");

    // A scanner types the barcode and Enter, wherever the screen is.
    QTest::keyClicks(form.get(), "4600000000031");
    QTest::keyClick(form.get(), Qt::Key_Return);
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(2, 1)->text(), "Сок");
    EXPECT_EQ(form->findChild<QLabel*>("lbl_total")->text(), "Итого: 280.5");

    // Typed into the search field, a name searches and a barcode still adds its item.
    auto* search = form->findChild<QLineEdit*>("edt_search");
    type_text(search, QStringLiteral("ча"));
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_NE(button("Чай"), nullptr);
    EXPECT_EQ(button("Кофе"), nullptr);
    search->clear();
    QTest::keyClicks(search, "4600000000031");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_TRUE(search->text().isEmpty());
    save_screenshot(form.get(), QStringLiteral("sales_screen_%1").arg(mysql() ? "mariadb" : "sqlite"));
}

// The sales screen on the small 1024x768 terminal and on a 1920x1080
// screen: the bottom buttons are not cut off, and no caption is broken
// inside a word.
TEST_P(SalesScreenTest, FitsSmallAndLargeScreens)
{
    tap("Напитки");
    tap("Кофе");
    for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        form->resize(size);
        QApplication::processEvents();
        EXPECT_TRUE(buttons_cut_off(form.get()).isEmpty())
            << size.width() << "x" << size.height() << ": " << buttons_cut_off(form.get()).join(", ").toStdString();
        save_screenshot(form.get(), QStringLiteral("sales_screen_%1x%2").arg(size.width()).arg(size.height()));
    }
    EXPECT_EQ(form->findChild<QPushButton*>("btn_note")->text(), "Примечание");
}

// Leaving by the window's close button or by Escape (bound to "Выход")
// saves the order as "Выход" does; nothing typed is lost.
TEST_P(SalesScreenTest, ClosingTheWindowAndEscapeSaveTheOrder)
{
    tap("Напитки");
    tap("Кофе");
    form->close();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM t_order").toInt(), 1) << port().shown().join("|").toStdString();

    logic->init_form();
    form->refresh();
    form->show();
    tap("Напитки");
    tap("Чай");
    KeyBindings(ctx()).fill_defaults_if_empty(); // as the program's start does
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM t_order").toInt(), 2);
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(SalesScreenTest);
