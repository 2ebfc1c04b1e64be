#include "KitchenFixture.h"
#include "Screenshots.h"
#include "ScriptedPort.h"
#include "TFM_COOK.h"

#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

class KitchenScreenTest : public KitchenDatabaseTest
{
protected:
    void SetUp() override
    {
        KitchenDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        base().set_option(QStringLiteral("colorCheck"), QStringLiteral("1"));
        base().set_option(QStringLiteral("statusInCook"), QStringLiteral("1"));
        const int order = add_order(21, at(0), 0, 5);
        borsch = add_line(order, 1, 2, 0, at(0));  // late
        add_refusal(order, borsch, -1, at(5));
        add_line(order, 2, 1, 0, at(57));          // due within 5 minutes
        add_line(order, 4, 1, 0, at(59));          // no norm
        add_line(order, 1, 1, 0, at(55));          // in good time
        add_line(add_order(22, at(10)), 1, 1, 0, at(10));
    }
    int borsch = 0;
};

TEST_P(KitchenScreenTest, ShowsUrgencyColoursAndAdvancesOnDoubleClick)
{
    TFM_COOK form(ctx(), nullptr, true);
    form.resize(1280, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* orders = form.findChild<QListWidget*>(QStringLiteral("lst_orders"));
    auto* grid = form.findChild<QTableWidget*>(QStringLiteral("grid_lines"));
    ASSERT_TRUE(orders && grid);
    ASSERT_EQ(orders->count(), 2);
    orders->setCurrentRow(1);  // order 21 (newest first)
    ASSERT_EQ(grid->rowCount(), 4);
    // Newest line first: in good time, no norm, due soon, late.
    EXPECT_EQ(grid->item(0, 0)->background().color(), QColor(Qt::white));
    EXPECT_EQ(grid->item(1, 0)->background().color(), QColor(228, 228, 228));
    EXPECT_EQ(grid->item(2, 0)->foreground().color(), QColor(Qt::gray));
    EXPECT_EQ(grid->item(3, 0)->background().color(), QColor(Qt::red));
    EXPECT_EQ(grid->item(3, 1)->text(), "1");
    EXPECT_EQ(grid->item(3, 2)->text(), "2");
    EXPECT_EQ(grid->item(3, 3)->text(), "-1");
    EXPECT_EQ(grid->item(3, 3)->background().color(), QColor(Qt::black));
    save_screenshot(&form, QStringLiteral("kitchen_screen_%1").arg(mysql() ? "mariadb" : "sqlite"));

    port().answer_yes_no(true, QStringLiteral("Переместить \"Борщ\" в следующую стадию?"));
    emit grid->cellDoubleClicked(3, 0);
    EXPECT_EQ(grid->rowCount(), 3) << "the line moved to \"Готовятся\"";
    form.findChild<QPushButton*>(QStringLiteral("btn_status_1"))->click();
    orders->setCurrentRow(orders->count() - 1);
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("Борщ"));
}

TEST_P(KitchenScreenTest, TheReadyDishesScreenOnlyShows)
{
    exec("UPDATE t_order SET coocked = 2 WHERE id = ?", {borsch});
    TFM_COOK form(ctx(), nullptr, false);
    form.resize(1280, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.objectName(), "TFM_COOCKED");
    EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("btn_status_3"))->text(), QStringLiteral("Полученные"));
    form.findChild<QPushButton*>(QStringLiteral("btn_status_2"))->click();
    auto* grid = form.findChild<QTableWidget*>(QStringLiteral("grid_lines"));
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 0)->background().color(), QColor(228, 228, 228)) << "finished lines are grey";
    emit grid->cellDoubleClicked(0, 0);
    EXPECT_TRUE(port().shown().isEmpty()) << "waiters cannot move dishes";
    EXPECT_EQ(grid->rowCount(), 1);
    save_screenshot(&form, QStringLiteral("ready_dishes_%1").arg(mysql() ? "mariadb" : "sqlite"));
    form.findChild<QPushButton*>(QStringLiteral("btn_exit"))->click();  // no exit password on the waiters' screen
    EXPECT_FALSE(form.isVisible());
}

ZERIMO_ON_BOTH_ENGINES(KitchenScreenTest);

} // namespace
