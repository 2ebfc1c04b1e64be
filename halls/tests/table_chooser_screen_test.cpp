/*
 * Drives the table chooser dialog through the shared session fixture and checks the hall and
 * object buttons it builds, what clicking them returns, and how it reports missing halls or
 * objects. The tests find widgets only by object name ("btn_hall_N", "btn_object_ID") and button
 * text, so those names are the contract with the form. Each case is a TEST_P and names its
 * screenshot after the engine reported by mysql(). The tests change the workplace's use_location
 * before building the form, and delete rows through exec() to create the empty and vanished cases.
 */
#include "Screenshots.h"
#include "SessionFixture.h"
#include "TFM_OBJECTS.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// The fixture's halls: "Бильярдная" (objects 10, 11) and "Зал" (object 12).
class TableChooserScreenTest : public SessionDatabaseTest
{
protected:
    // Texts of the visible object buttons, sorted so layout order does not matter; hidden buttons
    // are left out, so a button the form hides counts as gone.
    QStringList object_buttons(TFM_OBJECTS& form)
    {
        QStringList names;
        for (QPushButton* b : form.findChildren<QPushButton*>())
            if (b->objectName().startsWith(QLatin1String("btn_object_")) && b->isVisible())
                names << b->text();
        names.sort();
        return names;
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void; a missing button is reported with its name and nullptr is returned.
    QPushButton* button(TFM_OBJECTS& form, const QString& name)
    {
        auto* b = form.findChild<QPushButton*>(name);
        EXPECT_NE(b, nullptr) << name.toStdString();
        return b;
    }
};

TEST_P(TableChooserScreenTest, HallsAsButtonsThenTheirObjects)
{
    // With halls on, the form opens with hall buttons and shows the first hall's objects (10 and
    // 11).
    ctx().workplace().use_location = 1;
    TFM_OBJECTS form(ctx());
    ASSERT_TRUE(form.ready());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Выберите стол"));
    form.resize(1024, 768);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_NE(button(form, "btn_hall_1"), nullptr);
    ASSERT_NE(button(form, "btn_hall_2"), nullptr);
    EXPECT_EQ(object_buttons(form), (QStringList{"Бильярд 1", "Бильярд 2"})) << "the first hall by name";
    save_screenshot(&form, QStringLiteral("table_chooser_halls_%1").arg(mysql() ? "mariadb" : "sqlite"));

    // Picking the second hall replaces the grid with its single object, 12.
    button(form, "btn_hall_2")->click();
    EXPECT_EQ(object_buttons(form), QStringList{"Стол 1"});
    // Clicking an object accepts the dialog and exposes that object, including its service percent
    // from the fixture, through chosen().
    button(form, "btn_object_12")->click();
    ASSERT_TRUE(form.chosen().has_value());
    EXPECT_EQ(form.chosen()->id, 12);
    EXPECT_EQ(form.chosen()->name, QStringLiteral("Стол 1"));
    EXPECT_EQ(form.chosen()->service_percent, 10);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_P(TableChooserScreenTest, WithoutHallsEveryObjectIsShown)
{
    // With halls off, no hall buttons exist and all three objects share one grid.
    ctx().workplace().use_location = 0;
    TFM_OBJECTS form(ctx());
    ASSERT_TRUE(form.ready());
    form.resize(1024, 768);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.findChild<QPushButton*>("btn_hall_1"), nullptr);
    EXPECT_EQ(object_buttons(form), (QStringList{"Бильярд 1", "Бильярд 2", "Стол 1"}));
    save_screenshot(&form, QStringLiteral("table_chooser_all_%1").arg(mysql() ? "mariadb" : "sqlite"));

    // An object removed while the chooser is open is refused and leaves the grid.
    exec("DELETE FROM s_objects WHERE id = 11");
    // The row is already gone, so the click must be refused with the message, leave chosen() empty
    // and drop button 11 from the grid.
    button(form, "btn_object_11")->click();
    EXPECT_TRUE(port().was_shown(QStringLiteral("Нет созданых столиков!")));
    EXPECT_FALSE(form.chosen().has_value());
    EXPECT_EQ(object_buttons(form), (QStringList{"Бильярд 1", "Стол 1"}));
}

TEST_P(TableChooserScreenTest, NoHallsOrNoObjectsAreSaid)
{
    ctx().workplace().use_location = 1;
    // With halls on and no halls at all, show_objects_form returns nothing and only shows the
    // message.
    exec("DELETE FROM s_location");
    EXPECT_FALSE(show_objects_form(ctx(), nullptr).has_value());
    EXPECT_TRUE(port().was_shown(QStringLiteral("Нет созданых помещений!")));

    ctx().workplace().use_location = 0;
    // With halls off and no objects, the form is still built and shows the message in a visible
    // label instead of an empty grid.
    exec("DELETE FROM s_objects");
    TFM_OBJECTS form(ctx());
    ASSERT_TRUE(form.ready());
    form.resize(1024, 768);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(object_buttons(form).isEmpty());
    bool said = false;
    for (QLabel* label : form.findChildren<QLabel*>())
        said = said || (label->isVisible() && label->text() == QStringLiteral("Нет созданых столиков!"));
    EXPECT_TRUE(said);
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(TableChooserScreenTest);
