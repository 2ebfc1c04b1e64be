/*
 * Drives the real TFM_COOK window on a seeded database. The suite setup adds two orders with lines
 * that are late, nearly due, without a norm and in good time. The tests then click and
 * double-click widgets found by object name and check the grid's text, colours and pixels.
 * Questions go through the scripted port, and screenshots are saved for each engine.
 */
#include "KitchenFixture.h"
#include "Screenshots.h"
#include "ScriptedPort.h"
#include "TFM_COOK.h"
#include "WorkstationSettings.h"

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
        // After a skip or a fatal failure in the base setup, the seeding is left out.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The tests rely on both options: the urgency colours and the status buttons.
        base().set_option(QStringLiteral("colorCheck"), QStringLiteral("1"));
        base().set_option(QStringLiteral("statusInCook"), QStringLiteral("1"));
        const int order = add_order(21, at(0), 0, 5);
        borsch = add_line(order, 1, 2, 0, at(0));  // late
        add_refusal(order, borsch, -1, at(5));
        add_line(order, 2, 1, 0, at(57));          // due within 5 minutes
        add_line(order, 4, 1, 0, at(59));          // no norm
        add_line(order, 1, 1, 0, at(55));          // in good time
        // Order 22 is newer, so order 21 sits in the second row of the order list.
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
    // All four lines of order 21 show under the default new-lines status.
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
    // The chosen line still shows its urgency: the late line stays red on screen.
    grid->selectRow(3);
    // A selected row could paint over the cell colour. Sampling the grabbed viewport 12 px inside
    // the late cell's right edge shows that the red survives selection.
    const QRect late = grid->visualRect(grid->model()->index(3, 0));
    const QImage shown = grid->viewport()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(late.right() - 12, late.center().y()), QColor(Qt::red));
    save_screenshot(&form, QStringLiteral("kitchen_screen_%1").arg(mysql() ? "mariadb" : "sqlite"));

    port().answer_yes_no(true, QStringLiteral("Переместить \"Борщ\" в следующую стадию?"));
    // After the scripted yes, double-clicking the late line moves it from status 0 to 1, and the
    // new-lines grid drops it.
    emit grid->cellDoubleClicked(3, 0);
    EXPECT_EQ(grid->rowCount(), 3) << "the line moved to \"Готовятся\"";
    // Under status 1, the last order row holds order 21 with only the borsch that moved.
    form.findChild<QPushButton*>(QStringLiteral("btn_status_1"))->click();
    orders->setCurrentRow(orders->count() - 1);
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("Борщ"));
}

TEST_P(KitchenScreenTest, TheReadyDishesScreenOnlyShows)
{
    // Puts the borsch at status 2, so the ready-dishes screen has one finished line to show.
    exec("UPDATE t_order SET coocked = 2 WHERE id = ?", {borsch});
    // The false flag builds the waiters' variant, which renames itself and relabels status 3.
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
    // A double-click there asks nothing and moves nothing.
    emit grid->cellDoubleClicked(0, 0);
    EXPECT_TRUE(port().shown().isEmpty()) << "waiters cannot move dishes";
    EXPECT_EQ(grid->rowCount(), 1);
    save_screenshot(&form, QStringLiteral("ready_dishes_%1").arg(mysql() ? "mariadb" : "sqlite"));
    form.findChild<QPushButton*>(QStringLiteral("btn_exit"))->click();  // no exit password on the waiters' screen
    EXPECT_FALSE(form.isVisible());
}

TEST_P(KitchenScreenTest, TheDivisionCheckListFiltersTheScreenAtOnce)
{
    ctx().settings().write(QStringLiteral("settings_pwd"), QStringLiteral("4321"));
    TFM_COOK form(ctx(), nullptr, true);
    form.resize(1024, 768);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* orders = form.findChild<QListWidget*>(QStringLiteral("lst_orders"));
    auto* grid = form.findChild<QTableWidget*>(QStringLiteral("grid_lines"));
    auto* divisions = form.findChild<QListWidget*>(QStringLiteral("lst_divisions"));
    auto* button = form.findChild<QPushButton*>(QStringLiteral("btn_divisions"));
    ASSERT_TRUE(orders && grid && divisions && button);
    EXPECT_FALSE(divisions->isVisible());
    ASSERT_EQ(orders->count(), 2);

    // Each click of the division button first asks for the settings password through the port.
    port().answer_input(QString("0000"));
    button->click();
    EXPECT_FALSE(divisions->isVisible()) << "a wrong settings password keeps the list closed";
    port().answer_input(QString("4321"));
    button->click();
    ASSERT_TRUE(divisions->isVisible());
    ASSERT_EQ(divisions->count(), 2);
    EXPECT_EQ(divisions->item(0)->text(), QStringLiteral("Горячий цех"));
    EXPECT_EQ(divisions->item(1)->text(), QStringLiteral("Холодный цех"));
    EXPECT_EQ(divisions->item(1)->checkState(), Qt::Unchecked);

    // Only the cold kitchen: order 22 has no salad, order 21 shows only its salad.
    divisions->item(1)->setCheckState(Qt::Checked);
    // Checking an item writes its setting and refilters both lists at once, with no extra click.
    EXPECT_EQ(ctx().settings().read(QStringLiteral("cook_division_2")), "2");
    ASSERT_EQ(orders->count(), 1);
    EXPECT_TRUE(orders->item(0)->text().startsWith(QStringLiteral("СЧЕТ № 21")));
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("Салат"));
    save_screenshot(&form, QStringLiteral("kitchen_divisions_%1").arg(mysql() ? "mariadb" : "sqlite"));

    divisions->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(ctx().settings().read(QStringLiteral("cook_division_2")), "0");
    EXPECT_EQ(orders->count(), 2) << "nothing chosen: every division again";
    button->click();
    EXPECT_FALSE(divisions->isVisible());

    // The waiters' ready-dishes screen has no division choice.
    TFM_COOK ready(ctx(), nullptr, false);
    // The waiters' form, built but never shown, has no division button at all.
    EXPECT_EQ(ready.findChild<QPushButton*>(QStringLiteral("btn_divisions")), nullptr);
}

ZERIMO_ON_BOTH_ENGINES(KitchenScreenTest);

} // namespace
