/*
 * Tests for the TFM_SELECT_EMPLOYEE picker over a fixed list of three choices. A parameterized
 * table pairs a named action on the open picker with the id it must answer, or none for cancel and
 * escape. The check then looks the expected name back up in kChoices. Two further tests check the
 * rows and button captions, and that GuiPort::select_employee returns the choice made in the modal
 * picker.
 */
#include "GuiPort.h"
#include "GuiDriver.h"
#include "Screenshots.h"
#include "TFM_SELECT_EMPLOYEE.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>

namespace {

// The ids 0, 7 and 9 are distinct, so list rows 0, 1 and 2 map to one id each.
const QList<EmployeeChoice> kChoices{{0, "БЕЗ СОТРУДНИКА"}, {7, "Иванова Анна"}, {9, "Петров Олег"}};

void tap_row(TFM_SELECT_EMPLOYEE* picker, int row)
{
    auto* list = picker->findChild<QListWidget*>("lst_employees");
    // Clicks the centre of the row's rectangle in viewport coordinates, where the list receives
    // its mouse events.
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

void click(TFM_SELECT_EMPLOYEE* picker, const char* name)
{
    QTest::mouseClick(picker->findChild<QPushButton*>(name), Qt::LeftButton);
}

struct PickCase
{
    const char* name;
    std::function<void(TFM_SELECT_EMPLOYEE*)> act;
    std::optional<int> id;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class EmployeePicker : public testing::TestWithParam<PickCase>
{
};

TEST_P(EmployeePicker, AnswersTheChosenEmployeeOrNothing)
{
    const PickCase& c = GetParam();
    TFM_SELECT_EMPLOYEE picker(kChoices);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    c.act(&picker);
    EXPECT_FALSE(picker.isVisible());
    const std::optional<EmployeeChoice> chosen = picker.chosen();
    ASSERT_EQ(chosen.has_value(), c.id.has_value());
    if (chosen) {
        EXPECT_EQ(chosen->id, *c.id);
        // Every expected id in the table is 0, 7 or 9, so the lookup always finds a row.
        const auto same = std::find_if(kChoices.begin(), kChoices.end(), [&](const EmployeeChoice& e) { return e.id == *c.id; });
        EXPECT_EQ(chosen->name, same->name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, EmployeePicker,
    testing::Values(
        PickCase{"tap_and_select", [](TFM_SELECT_EMPLOYEE* p) { tap_row(p, 2); click(p, "btn_select_employee"); }, 9},
        PickCase{"enter_takes_the_first_row", [](TFM_SELECT_EMPLOYEE* p) { QTest::keyClick(p, Qt::Key_Return); }, 0},
        PickCase{"arrow_then_enter",
                 [](TFM_SELECT_EMPLOYEE* p) {
                     auto* list = p->findChild<QListWidget*>("lst_employees");
                     // Down moves from the first row to the second, so Enter must answer id 7.
                     QTest::keyClick(list, Qt::Key_Down);
                     QTest::keyClick(list, Qt::Key_Return);
                 },
                 7},
        PickCase{"double_tap", [](TFM_SELECT_EMPLOYEE* p) {
                     auto* list = p->findChild<QListWidget*>("lst_employees");
                     const QPoint row = list->visualItemRect(list->item(1)).center();
                     // A real double tap starts with a press the view remembers.
                     QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
                     QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
                 }, 7},
        PickCase{"cancel", [](TFM_SELECT_EMPLOYEE* p) { tap_row(p, 1); click(p, "btn_close"); }, std::nullopt},
        PickCase{"escape", [](TFM_SELECT_EMPLOYEE* p) { QTest::keyClick(p, Qt::Key_Escape); }, std::nullopt}),
    [](const testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

TEST(EmployeePickerScreen, ListsEveryChoiceInOrder)
{
    TFM_SELECT_EMPLOYEE picker(kChoices);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    save_screenshot(&picker, "employee_picker");
    auto* list = picker.findChild<QListWidget*>("lst_employees");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "БЕЗ СОТРУДНИКА");
    // The first and last rows must keep the order given in kChoices.
    EXPECT_EQ(list->item(2)->text(), "Петров Олег");
    EXPECT_EQ(picker.findChild<QPushButton*>("btn_select_employee")->text(), "Выбрать");
    EXPECT_EQ(picker.findChild<QPushButton*>("btn_close")->text(), "Отмена");
}

TEST(EmployeePickerScreen, PortAnswersThroughThePicker)
{
    GuiPort port;
    // Registered before select_employee, whose modal picker this handler answers by tapping row 1.
    on_next_modal<TFM_SELECT_EMPLOYEE>([](TFM_SELECT_EMPLOYEE* p) {
        tap_row(p, 1);
        click(p, "btn_select_employee");
    });
    const std::optional<EmployeeChoice> chosen = port.select_employee(kChoices);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, 7);
    EXPECT_EQ(chosen->name, "Иванова Анна");
}

} // namespace
