/*
 * Tests for TFM_MESSAGE and for the GuiPort calls that show it. The mode string picks the kind:
 * "dlg" and "long_dlg" ask yes or no, while an empty mode shows a plain message with a read
 * button. A parameterized table maps each key or click to the answer answered_yes must give.
 * Further tests cover the caption and buttons, help text in a scrolling box with the support lines
 * added, the sync warning, which texts scroll, closing by itself, the port's answers, and captions
 * from a loaded InterfaceDictionary.
 */
#include "GuiPort.h"
#include "InterfaceDictionary.h"
#include "GuiDriver.h"
#include "Screenshots.h"
#include "TFM_MESSAGE.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

MessageOptions with_mode(const char* mode)
{
    MessageOptions options;
    // The mode comes in as a UTF-8 C string and is converted for MessageOptions.
    options.mode = QString::fromUtf8(mode);
    return options;
}

QPushButton* button(QWidget* dialog, const char* name)
{
    // QLatin1String is enough here because every object name looked up is ASCII.
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

enum class Act { Enter, Escape, ClickYes, ClickNo, ClickRead };

struct AnswerCase
{
    const char* name;
    const char* mode;
    Act act;
    // The value answered_yes must return after the act.
    bool yes;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class MessageAnswers : public testing::TestWithParam<AnswerCase>
{
};

TEST_P(MessageAnswers, KeysAndButtonsGiveTheAnswer)
{
    const AnswerCase& c = GetParam();
    TFM_MESSAGE dialog("Удалить позицию из счета?", with_mode(c.mode));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    switch (c.act) {
    case Act::Enter: QTest::keyClick(&dialog, Qt::Key_Return); break;
    case Act::Escape: QTest::keyClick(&dialog, Qt::Key_Escape); break;
    case Act::ClickYes: QTest::mouseClick(button(&dialog, "btn_yes"), Qt::LeftButton); break;
    case Act::ClickNo: QTest::mouseClick(button(&dialog, "btn_no"), Qt::LeftButton); break;
    case Act::ClickRead: QTest::mouseClick(button(&dialog, "btn_read"), Qt::LeftButton); break;
    }
    // Every act in the table, including Escape, must close the dialog.
    EXPECT_FALSE(dialog.isVisible()) << "any answer closes the dialog";
    EXPECT_EQ(dialog.answered_yes(), c.yes);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MessageAnswers,
    testing::Values(AnswerCase{"dlg_enter_is_yes", "dlg", Act::Enter, true},
                    AnswerCase{"dlg_escape_is_no", "dlg", Act::Escape, false},
                    AnswerCase{"dlg_click_yes", "dlg", Act::ClickYes, true},
                    AnswerCase{"dlg_click_no", "dlg", Act::ClickNo, false},
                    AnswerCase{"long_dlg_enter_is_yes", "long_dlg", Act::Enter, true},
                    AnswerCase{"long_dlg_click_no", "long_dlg", Act::ClickNo, false},
                    AnswerCase{"plain_enter_reads", "", Act::Enter, false},
                    AnswerCase{"plain_click_read", "", Act::ClickRead, false}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(MessageDialog, QuestionShowsCaptionTextAndYesNo)
{
    // The "\n\r" pair is expected to show as a single line break.
    TFM_MESSAGE dialog("Смена не открыта!\n\rХотите открыть смену?", with_mode("dlg"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    save_screenshot(&dialog, "message_dlg");
    EXPECT_EQ(dialog.windowTitle(), "ВНИМАНИЕ!");
    EXPECT_EQ(dialog.findChild<QLabel*>("caption")->text(), "ВНИМАНИЕ!");
    EXPECT_EQ(dialog.findChild<QLabel*>("message_text")->text(), "Смена не открыта!\nХотите открыть смену?");
    EXPECT_EQ(button(&dialog, "btn_yes")->text(), "Да");
    EXPECT_EQ(button(&dialog, "btn_no")->text(), "Нет");
    // A yes/no question has no read button.
    EXPECT_EQ(button(&dialog, "btn_read"), nullptr);
}

TEST(MessageDialog, HelpTextShowsReadAndTheSupportLinesInAScrollingBox)
{
    // The "HELP:" line makes the dialog show a read button and a text box. Each "\r\n" is shown as
    // "\n", and a blank line, the instructions line and a support line are added at the end.
    const QString text = "Неверный пароль\r\nHELP: Пароли для отчетов можно задать в настройках, для этого нужно:\r\n"
                         "1) Зайти в личный кабинет;\r\n2) На рабочем столе выбрать справочник \"Торговая точка\";";
    TFM_MESSAGE dialog(text, {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    save_screenshot(&dialog, "message_help");
    EXPECT_EQ(button(&dialog, "btn_read")->text(), "Прочитано");
    EXPECT_EQ(button(&dialog, "btn_yes"), nullptr);
    const QString shown = dialog.findChild<QPlainTextEdit*>("message_box")->toPlainText();
    EXPECT_TRUE(shown.startsWith("Неверный пароль\nHELP: Пароли для отчетов"));
    EXPECT_TRUE(shown.endsWith("\"Торговая точка\";\n\n" + message_texts::instructions_line()
                               + "\nПо всем вопросам можете писать в техническую поддержку из своего личного кабинета."));
}

TEST(MessageDialog, SyncWarningIsShownUnderTheQuestion)
{
    MessageOptions options = with_mode("dlg");
    options.show_sync_warning = true;
    TFM_MESSAGE dialog("Прервать синхронизацию?", options);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    save_screenshot(&dialog, "message_sync_warning");
    const auto* hint = dialog.findChild<QLabel*>("sync_hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(),
              "* Не рекомендуется отменять синхронизацию, в этом случае достоверность данных в базе не гарантируется.");
}

TEST(MessageDialog, LongPlainTextScrollsAndShortDoesNot)
{
    // A 220-character text must get the scrolling box, and a six-character one must not; the
    // dialogs are never shown.
    TFM_MESSAGE long_one(QString(40, QLatin1Char('x')) + QString(" длинное сообщение").repeated(10), {});
    TFM_MESSAGE short_one("Готово", {});
    EXPECT_NE(long_one.findChild<QPlainTextEdit*>("message_box"), nullptr);
    EXPECT_EQ(short_one.findChild<QPlainTextEdit*>("message_box"), nullptr);
}

TEST(MessageDialog, ClosesItselfAfterTheGivenTime)
{
    MessageOptions options = with_mode("dlg");
    options.auto_close = true;
    // Auto-close after 150 ms. The lower bound of 140 ms below allows for timer imprecision.
    options.auto_close_ms = 150;
    GuiPort port;
    QElapsedTimer waited;
    waited.start();
    // Nobody answers; a dialog left open would be failed and closed after 5 s.
    on_next_modal<TFM_MESSAGE>([](TFM_MESSAGE*) {});
    EXPECT_FALSE(port.show_message("Не верный пароль!", options)) << "closing by itself is not a yes";
    EXPECT_GE(waited.elapsed(), 140);
    // Finishing within 4 s shows that auto-close, not the 5 s test timeout, closed the dialog.
    EXPECT_LT(waited.elapsed(), 4000);
}

TEST(MessageDialog, PortAnswersTheQuestionAsThePersonDid)
{
    GuiPort port;
    on_next_modal<TFM_MESSAGE>([](TFM_MESSAGE* d) { QTest::keyClick(d, Qt::Key_Return); });
    EXPECT_TRUE(port.ask_yes_no("Хотите открыть смену?"));
    on_next_modal<TFM_MESSAGE>([](TFM_MESSAGE* d) { QTest::mouseClick(button(d, "btn_no"), Qt::LeftButton); });
    EXPECT_FALSE(port.ask_yes_no("Хотите открыть смену?"));
    on_next_modal<TFM_MESSAGE>([](TFM_MESSAGE* d) { QTest::keyClick(d, Qt::Key_Return); });
    // Enter on a plain message still answers false.
    EXPECT_FALSE(port.show_message("Смена не открыта!")) << "a plain message asks nothing";
}

TEST(MessageDialog, CaptionsFollowTheLoadedTranslation)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("dic.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Three semicolon-separated rows; the last has empty captions.
    f.write("9;1;Иә;Yes\n9;3;Жоқ;No\n20;1;;\n");
    f.close();
    InterfaceDictionary dictionary;
    ASSERT_TRUE(dictionary.load(dir.path(), 0));
    TFM_MESSAGE dialog("?", with_mode("dlg"), &dictionary);
    // The yes and no captions come from the loaded dictionary, not from the built-in text.
    EXPECT_EQ(button(&dialog, "btn_yes")->text(), "Иә");
    EXPECT_EQ(button(&dialog, "btn_no")->text(), "Жоқ");
}

} // namespace
