/*
 * Tests for the TFM_KEY_BOARD input pad and for GuiPort::input_value, which answers through it.
 * Helpers find the value field by object name and pad keys by caption. Each parameterized case
 * types on the keyboard and presses pad keys, then presses Return if the pad is still open, and
 * compares value() with the expected answer. Separate tests cover the caption and hint, a lone
 * point, password mode, whole numbers, free text, and the port's answers.
 */
#include "GuiPort.h"
#include "GuiDriver.h"
#include "Screenshots.h"
#include "TFM_KEY_BOARD.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

QLineEdit* field(QWidget* pad)
{
    return pad->findChild<QLineEdit*>("edt_value");
}

// The on-screen key with this caption.
QPushButton* key(QWidget* pad, const QString& caption)
{
    // Returns the first button whose caption matches, or nullptr when none does.
    for (QPushButton* b : pad->findChildren<QPushButton*>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

void press(QWidget* pad, const QStringList& captions)
{
    for (const QString& caption : captions) {
        QPushButton* b = key(pad, caption);
        // This ASSERT returns only from press, not from the test. The keys after a missing one are
        // not pressed.
        ASSERT_NE(b, nullptr) << caption.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
}

struct PadCase
{
    const char* name;
    const char* typed;       // typed on the keyboard
    QStringList pressed;     // then pressed on the pad
    std::optional<QString> answer;
};

void PrintTo(const PadCase& c, std::ostream* os) { *os << c.name; }

class InputPadNumbers : public testing::TestWithParam<PadCase>
{
};

TEST_P(InputPadNumbers, AnswersTheNumberInTheProgramsForm)
{
    const PadCase& c = GetParam();
    InputRequest request;
    // An initial value of "3" is what the empty case must answer.
    request.initial = "3";
    TFM_KEY_BOARD pad(request);
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    type_text(field(&pad), QString::fromUtf8(c.typed));
    press(&pad, c.pressed);
    // Cases that end on "ОК" or "Отмена" have already closed the pad; the rest are confirmed here
    // with Return.
    if (pad.isVisible())
        QTest::keyClick(field(&pad), Qt::Key_Return);
    EXPECT_EQ(pad.value(), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, InputPadNumbers,
    testing::Values(PadCase{"typed_comma_reads_as_point", "2,5", {}, "2.5"},
                    PadCase{"typed_letters_are_not_taken", "1x2", {}, "12"},
                    PadCase{"pad_digits_and_point", "", {"1", "2", ".", "5", "0"}, "12.5"},
                    PadCase{"backspace_and_clear", "99", {"C", "4", "7", "←"}, "4"},
                    PadCase{"quick_fraction_is_the_quantity", "7", {"0.33"}, "0.33"},
                    PadCase{"empty_keeps_the_initial_value", "", {}, "3"},
                    PadCase{"cancel_answers_nothing", "5", {"Отмена"}, std::nullopt},
                    PadCase{"ok_key", "", {"8", "ОК"}, "8"}),
    [](const testing::TestParamInfo<PadCase>& info) { return std::string(info.param.name); });

TEST(InputPad, ShowsTheCaptionAndTheInitialValueAsAHint)
{
    TFM_KEY_BOARD pad(InputRequest{.caption = "Введите количество", .initial = "1"});
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    save_screenshot(&pad, "input_pad_number");
    EXPECT_EQ(pad.findChild<QLabel*>("caption")->text(), "Введите количество");
    // In number mode the initial value is only a placeholder, and the field starts empty.
    EXPECT_EQ(field(&pad)->placeholderText(), "1");
    EXPECT_TRUE(field(&pad)->text().isEmpty());
}

TEST(InputPad, PointAloneIsNotAnAnswer)
{
    TFM_KEY_BOARD pad(InputRequest{});
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    press(&pad, {".", "ОК"});
    EXPECT_TRUE(pad.isVisible()) << "the pad waits for a number";
    // The refused entry is marked by the field's "invalid" property rather than a message.
    EXPECT_TRUE(field(&pad)->property("invalid").toBool());
    press(&pad, {"5", "ОК"});
    // The point kept from the first press plus 5 is answered as "0.5".
    EXPECT_EQ(pad.value(), "0.5");
}

TEST(InputPad, PasswordIsMaskedRedAndReturnedUnchanged)
{
    InputRequest request;
    request.caption = "Введите пароль настроек";
    request.is_password = true;
    TFM_KEY_BOARD pad(request);
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    // Typed "12,a" plus pad "3" gives five characters, which are shown as five asterisks and
    // returned as typed.
    type_text(field(&pad), "12,a");
    press(&pad, {"3"});
    save_screenshot(&pad, "input_pad_password");

    EXPECT_EQ(field(&pad)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field(&pad)->displayText(), "*****");
    const QColor red("#c62828");
    EXPECT_EQ(pad.findChild<QLabel*>("caption")->palette().color(QPalette::WindowText), red);
    EXPECT_EQ(key(&pad, "7")->palette().color(QPalette::ButtonText), red);
    // In password mode the point and fraction keys are still shown, but disabled.
    for (const char* sign : {".", "0.25", "0.33", "0.5", "0.75"}) {
        SCOPED_TRACE(sign);
        ASSERT_NE(key(&pad, sign), nullptr);
        EXPECT_FALSE(key(&pad, sign)->isEnabled());
    }
    QTest::keyClick(field(&pad), Qt::Key_Return);
    EXPECT_EQ(pad.value(), "12,a3");
}

TEST(InputPad, WholeNumbersHaveNoPointAndNoFractions)
{
    InputRequest request;
    request.whole_numbers = true;
    TFM_KEY_BOARD pad(request);
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    EXPECT_EQ(key(&pad, "."), nullptr);
    EXPECT_EQ(key(&pad, "0.5"), nullptr);
    type_text(field(&pad), "4.2");
    QTest::keyClick(field(&pad), Qt::Key_Return);
    // The typed point is dropped, so "4.2" is answered as "42".
    EXPECT_EQ(pad.value(), "42");
}

TEST(InputPad, TextModeTakesAnyTypedText)
{
    InputRequest request;
    request.caption = "Примечание";
    request.text = true;
    request.initial = "Стол";
    TFM_KEY_BOARD pad(request);
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    EXPECT_EQ(key(&pad, "0.5"), nullptr);
    // In text mode the initial value fills the field itself, unlike the placeholder in number
    // mode.
    EXPECT_EQ(field(&pad)->text(), "Стол");
    // End moves the cursor past the initial text, so the typed words are added after it.
    QTest::keyClick(field(&pad), Qt::Key_End);
    type_text(field(&pad), " у окна, без лука!");
    QTest::keyClick(field(&pad), Qt::Key_Return);
    EXPECT_EQ(pad.value(), "Стол у окна, без лука!");
}

TEST(InputPad, PortReturnsTheTypedNumberAndNothingOnEscape)
{
    GuiPort port;
    on_next_modal<TFM_KEY_BOARD>([](TFM_KEY_BOARD* pad) {
        // Enter on the keypad confirms the pad just as Return does; the comma again comes back as
        // a point.
        type_text(field(pad), "0,75");
        QTest::keyClick(field(pad), Qt::Key_Enter);
    });
    EXPECT_EQ(port.input_value(InputRequest{}), "0.75");
    on_next_modal<TFM_KEY_BOARD>([](TFM_KEY_BOARD* pad) { QTest::keyClick(pad, Qt::Key_Escape); });
    // Escape makes the port answer nothing.
    EXPECT_EQ(port.input_value(InputRequest{}), std::nullopt);
}

} // namespace
