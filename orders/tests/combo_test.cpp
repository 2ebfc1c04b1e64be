/*
 * Tests ComboComposer against a combo stored in the database. On opening, the composer preselects
 * defaults. Choosing in a full group of one swaps the choice, while a typed count is bounded by
 * the group's maximum. Stopped items are refused, and accepting checks each group's minimum before
 * result() yields one combo line with its contents. Each test drives the composer as the dialog
 * would, with a group cell click then an item cell click, while port() answers the prompts and
 * records the messages.
 */
#include "ComboComposer.h"
#include "OrderFixture.h"
#include "SalesLogic.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// "Бизнес-ланч" (item 40): "Суп" (minimum 1, maximum 1, +50, Борщ chosen at
// the start), "Горячее" (minimum 1, maximum 2, a default that matches no
// choice) and "Напиток" (minimum 0, maximum 1).
class ComboTest : public OrderDatabaseTest
{
protected:
    void SetUp() override
    {
        OrderDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // complex = 1 marks only item 40 as a combo; items 41 to 45 are its possible contents.
        exec("INSERT INTO s_items (id, idout, name, parentid, isgroup, price, weight, i_useInMenu, mark_deleted, complex) VALUES "
             "(40, 40, 'Бизнес-ланч', 20, 0, 0, 0, 1, 0, 1), (41, 41, 'Борщ', 20, 0, 0, 0, 1, 0, 0), "
             "(42, 42, 'Солянка;острая', 20, 0, 0, 0, 1, 0, 0), (43, 43, 'Котлета', 20, 0, 0, 0, 1, 0, 0), "
             "(44, 44, 'Плов', 20, 0, 0, 0, 1, 0, 0), (45, 45, 'Компот', 10, 0, 0, 0, 1, 0, 0)");
        // Group 2's defaultitem 999 and group 3's 0 name no s_combo_items row, so only the soup
        // starts chosen.
        exec("INSERT INTO s_combo_groups (id, itemid, name, price, mincount, maxcount, defaultitem) VALUES "
             "(1, 40, 'Суп', 50, 1, 1, 11), (2, 40, 'Горячее', 0, 1, 2, 999), (3, 40, 'Напиток', 0, 0, 1, 0)");
        // printer becomes each content's division_id, as the accepting test checks.
        exec("INSERT INTO s_combo_items (id, itemid, idcombogroup, price, printer) VALUES "
             "(11, 41, 1, 150, 1), (12, 42, 1, 170.5, 1), (21, 43, 2, 200, 2), (22, 44, 2, 100, 2), (31, 45, 3, 30, 3)");
    }
    bool open()
    {
        // The lambda reads stopped on each call, so ids inserted after open() still count.
        composer = std::make_unique<ComboComposer>(ctx(), [this](int id) { return stopped.contains(id); });
        return composer->open(40, QStringLiteral("Бизнес-ланч"));
    }
    void choose(int group, int choice, const QString& typed = {})
    {
        composer->grid_combo_groupClickCell(group);
        // Queued before the item click so the count prompt raised by that click reads it; without
        // typed text no answer is queued.
        if (!typed.isEmpty())
            port().answer_input(typed);
        composer->grid_combo_itemClickCell(choice);
    }

    QSet<int> stopped;
    std::unique_ptr<ComboComposer> composer;
};

TEST_P(ComboTest, DefaultsPricesAndTheSwapInAGroupOfOne)
{
    ASSERT_TRUE(open());
    EXPECT_EQ(composer->caption, QStringLiteral("Выбор комбо элементов для товара: Бизнес-ланч"));
    ASSERT_EQ(composer->contents.size(), 1) << "only the soup's default matches a choice";
    EXPECT_EQ(composer->contents[0].item_id, 41);
    EXPECT_DOUBLE_EQ(composer->contents[0].price, 200) << "150 and the group's 50";
    EXPECT_EQ(composer->groups[0].count, 1);
    EXPECT_EQ(composer->groups[1].count, 0);
    EXPECT_EQ(composer->current_group, 0);
    EXPECT_EQ(composer->chosen_text(), QStringLiteral("Выбрано: 1"));

    // The full soup group swaps: 170.5 is read as a whole 170 (half to even would give 170 too).
    choose(0, 1);
    ASSERT_EQ(composer->contents.size(), 1);
    EXPECT_EQ(composer->contents[0].item_id, 42);
    EXPECT_DOUBLE_EQ(composer->contents[0].price, 220);
    EXPECT_EQ(composer->groups[0].count, 1);

    // A stopped choice is refused, even as a swap.
    stopped.insert(41);
    choose(0, 0);
    EXPECT_TRUE(port().was_shown(QStringLiteral("\"Борщ\" находится в стоп-листе!")));
    EXPECT_EQ(composer->contents[0].item_id, 42);
}

TEST_P(ComboTest, AStoppedDefaultIsNotPreselected)
{
    stopped.insert(41);
    ASSERT_TRUE(open());
    EXPECT_TRUE(composer->contents.isEmpty()) << "the stopped soup stays out of the combo";
    EXPECT_EQ(composer->groups[0].count, 0);
    EXPECT_FALSE(composer->btn_okClick()) << "the soup group still needs its one choice";
}

TEST_P(ComboTest, LimitsOfAGroupOfTwo)
{
    ASSERT_TRUE(open());
    // 3 exceeds Горячее's maximum of 2 and is refused without changing the count. 2 fills the
    // group, so a further choice there is refused rather than swapped.
    choose(1, 0, QStringLiteral("3"));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Превышено установленое максимальное значение 2")));
    EXPECT_EQ(composer->groups[1].count, 0);
    choose(1, 0, QStringLiteral("2"));
    EXPECT_EQ(composer->groups[1].count, 2);
    choose(1, 1);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Нельзя выбрать товара больше чем доступное количество!")));
    EXPECT_EQ(composer->total_text(), QStringLiteral("Итого: 600")) << "200 soup and 2 × 200";
}

TEST_P(ComboTest, AcceptingListsTheShortGroupsAndTheResultIsOneLine)
{
    ASSERT_TRUE(open());
    // Removing the preselected soup leaves both groups with a minimum of 1 short; Напиток, with
    // minimum 0, is not listed.
    composer->btn_deleteClick(0);
    EXPECT_EQ(composer->total_text(), QStringLiteral("Итого: 0")) << "the only content removed";
    EXPECT_EQ(composer->groups[0].count, 0);
    EXPECT_FALSE(composer->btn_okClick());
    EXPECT_TRUE(port().was_shown(QStringLiteral("Не выбраны товары в группе(ах) на минимальное количество\r\n"
                                                "\"Суп\" : 0 из 1\r\n\"Горячее\" : 0 из 1\r\n")));

    choose(0, 1, QStringLiteral("1"));
    choose(1, 1, QStringLiteral("1"));
    ASSERT_TRUE(composer->btn_okClick());
    const ComboChoice combo = composer->result();
    EXPECT_DOUBLE_EQ(combo.count, 1);
    // Солянка at 170 plus the soup group's 50, and Плов at 100 with no group price.
    EXPECT_DOUBLE_EQ(combo.price, 220 + 100);
    ASSERT_EQ(combo.contents.size(), 2);
    EXPECT_EQ(combo.contents[0].item_name, QStringLiteral("Солянкаострая")) << "the first \";\" goes";
    EXPECT_EQ(combo.contents[0].division_id, 1);
    EXPECT_EQ(combo.contents[1].division_id, 2);
    EXPECT_EQ(combo.contents[1].complex, -1);
}

TEST_P(ComboTest, TheQuantityAppliesToEveryContent)
{
    // With the soup group's price zeroed and Борщ raised to 200, one combo costs 200 + 100 = 300,
    // so three make 900.
    exec("UPDATE s_combo_groups SET price = 0 WHERE id = 1");
    exec("UPDATE s_combo_items SET price = 200 WHERE id = 11");
    ASSERT_TRUE(open()); // the soup at 200 by default
    // Refused because Горячее still lacks its minimum of 1.
    EXPECT_FALSE(composer->btn_combo_countClick());
    EXPECT_TRUE(port().was_shown(QStringLiteral("В какой то из групп не выбрано товара на минимальное количество!")));

    choose(1, 1, QStringLiteral("1")); // Плов at 100
    port().answer_input(QStringLiteral("3"));
    ASSERT_TRUE(composer->btn_combo_countClick());
    const ComboChoice combo = composer->result();
    EXPECT_DOUBLE_EQ(combo.count, 3);
    EXPECT_DOUBLE_EQ(combo.price, 300);
    ASSERT_EQ(combo.contents.size(), 2);
    for (const complex_struct& c : combo.contents)
        EXPECT_DOUBLE_EQ(c.count, 3);
    EXPECT_DOUBLE_EQ(combo.price * combo.count, 900);
}

TEST_P(ComboTest, AComboWithoutGroupsIsNeverComposed)
{
    exec("DELETE FROM s_combo_groups");
    EXPECT_FALSE(open());
    EXPECT_TRUE(port().was_shown(QStringLiteral("Данный комбо товар не настроен, настройте товары входящие в это комбо или "
                                                "снимите флаг \"комбо-товар\".")));
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(ComboTest);
