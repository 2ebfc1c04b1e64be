/*
 * Table-driven tests for the rules behind dialogs. They cover which database names may be used,
 * how MessageLayout::for_message turns a text and MessageOptions into buttons, scrolling, help
 * lines, captions and an auto-close time, and how message numbers map to sounds. InputPadRules is
 * checked for how it filters and normalises what is typed on the input pad. Each table row runs
 * under SCOPED_TRACE so a failure names its row. The caption test loads an InterfaceDictionary
 * from a temporary file and passes it to for_message, which then takes its screen-9 texts.
 */
#include "InputPadRules.h"
#include "InterfaceDictionary.h"
#include "MessageLayout.h"
#include "database_name.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(DatabaseName, OnlyTheSafeAlphabetAndALetterFirst)
{
    // Allowed names start with a Latin letter and go on with letters, digits, underscore, dot and
    // hyphen. A leading digit, dot, hyphen, underscore or @ is refused. So are an empty name,
    // spaces, semicolons, backticks, slashes and non-Latin letters.
    const std::pair<const char*, bool> cases[] = {
        {"zerimo", true},   {"Zerimo_2.shop-1", true}, {"a", true},         {"-zerimo", false},
        {".zerimo", false}, {"1zerimo", false},        {"@zerimo", false},  {"_zerimo", false},
        {"", false},        {"zer imo", false},        {"a;DROP", false},   {"a`b", false},
        {"a@b", false},     {"база", false},           {"a/../b", false},
    };
    for (const auto& [name, allowed] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_allowed_database_name(QString::fromUtf8(name)), allowed);
    }
}

TEST(MessageLayout, ModesChooseButtonsAndScrolling)
{
    struct Case
    {
        const char* mode;
        QString text;
        MessageLayout::Buttons buttons;
        bool scrolling;
        bool help;
    };
    // 150 characters is the longest text that still shows without scrolling when no mode is set;
    // 151 turns scrolling on.
    const QString short_text(150, QLatin1Char('x'));
    const QString long_text(151, QLatin1Char('x'));
    // "dlg" and "long_dlg" give Yes/No buttons and any other mode a single read button. "dlg"
    // never scrolls, whatever the length. A text containing HELP, or the mode "HELP", turns on
    // both help and scrolling.
    const Case cases[] = {
        {"dlg", "Удалить?", MessageLayout::Buttons::YesNo, false, false},
        {"dlg", long_text, MessageLayout::Buttons::YesNo, false, false},
        {"long_dlg", "Удалить?", MessageLayout::Buttons::YesNo, true, false},
        {"", short_text, MessageLayout::Buttons::Read, false, false},
        {"", long_text, MessageLayout::Buttons::Read, true, false},
        {"other", "Готово", MessageLayout::Buttons::Read, false, false},
        {"", "Ошибка\r\nHELP: зайдите в кабинет", MessageLayout::Buttons::Read, true, true},
        {"HELP", "Сотрудник не может работать на данном рабочем месте!", MessageLayout::Buttons::Read, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " / " + c.text.left(30).toStdString());
        MessageOptions options;
        options.mode = QString::fromUtf8(c.mode);
        const MessageLayout layout = MessageLayout::for_message(c.text, options);
        EXPECT_EQ(layout.buttons, c.buttons);
        EXPECT_EQ(layout.scrolling, c.scrolling);
        EXPECT_EQ(layout.help, c.help);
    }
}

TEST(MessageLayout, HelpTextGetsAnEmptyLineAndTheTwoSupportLines)
{
    // The "\n\r" pair becomes one "\n". After it come an empty line, the built-in instructions
    // line and the support line.
    const MessageLayout layout = MessageLayout::for_message("Нет прав!\n\rHELP: Права задаются в кабинете.", {});
    EXPECT_EQ(layout.text, "Нет прав!\nHELP: Права задаются в кабинете.\n\n" + message_texts::instructions_line()
                               + "\nПо всем вопросам можете писать в техническую поддержку из своего личного кабинета.");
}

TEST(MessageLayout, LineBreaksOfEveryKindBecomeOne)
{
    // "\n\r" and "\r\n" are each taken as one break rather than two, and a lone "\r" or "\n" is
    // one break too.
    EXPECT_EQ(normalise_line_breaks("a\n\rb\r\nc\rd\ne"), "a\nb\nc\nd\ne");
}

TEST(MessageLayout, SyncHintAutoCloseAndSounds)
{
    MessageOptions options;
    options.show_sync_warning = true;
    options.auto_close = true;
    options.auto_close_ms = 2500;
    // The sync hint is filled only because show_sync_warning is set.
    const MessageLayout layout = MessageLayout::for_message("Синхронизация", options);
    EXPECT_EQ(layout.sync_hint,
              "* Не рекомендуется отменять синхронизацию, в этом случае достоверность данных в базе не гарантируется.");
    EXPECT_EQ(layout.auto_close_ms, 2500);

    options.auto_close = false;
    EXPECT_EQ(MessageLayout::for_message("x", options).auto_close_ms, 0) << "a time alone does not close";

    // Numbers 0, 1, 2, 4, 5 and 6 map to sounds, and 1 and 4 share the information sound. Numbers
    // 3 and 7 and negative numbers stay silent.
    const std::pair<int, MessageSound> sounds[] = {
        {-1, MessageSound::None},       {0, MessageSound::Error},    {1, MessageSound::Information},
        {2, MessageSound::Warning},     {3, MessageSound::None},     {4, MessageSound::Information},
        {5, MessageSound::Question},    {6, MessageSound::Beep},     {7, MessageSound::None},
    };
    for (const auto& [number, sound] : sounds) {
        SCOPED_TRACE(number);
        EXPECT_EQ(message_sound(number), sound);
    }
}

TEST(MessageLayout, CaptionsComeFromScreenNineOfALoadedDictionary)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(InterfaceDictionary::file_name()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Screen 9 entries 1 to 6 supply the yes, read and no captions, the sync hint and the two help
    // lines. Language 1 takes the fourth field. The closing screen-20 line is what lets load()
    // accept the file.
    f.write("9;1;Да;Yes\n9;2;Прочитано;Got it\n9;3;Нет;No\n9;4;;Do not cancel\n9;5;;Manuals online\n"
            "9;6;;Write to support\n20;1;;\n");
    f.close();
    InterfaceDictionary dictionary;
    ASSERT_TRUE(dictionary.load(dir.path(), 1));

    MessageOptions options;
    options.show_sync_warning = true;
    const MessageLayout layout = MessageLayout::for_message("HELP", options, &dictionary);
    EXPECT_EQ(layout.yes_caption, "Yes");
    EXPECT_EQ(layout.read_caption, "Got it");
    EXPECT_EQ(layout.no_caption, "No");
    EXPECT_EQ(layout.sync_hint, "Do not cancel");
    // With a dictionary, the two help lines come from entries 5 and 6, still after an empty line.
    EXPECT_EQ(layout.text, "HELP\n\nManuals online\nWrite to support");
}

TEST(InputPadRules, AnswersByKindOfRequest)
{
    struct Case
    {
        const char* name;
        InputRequest request;
        QString typed;
        std::optional<QString> answer;
    };
    InputRequest number;
    number.initial = "3";
    // whole is copied from number, so it keeps the initial "3".
    InputRequest whole = number;
    whole.whole_numbers = true;
    InputRequest password;
    password.is_password = true;
    password.initial = "ignored";
    InputRequest text;
    text.text = true;
    text.initial = "Стол";

    // result() returns nullopt when a number pad's text is not a valid number. Numbers read a
    // comma as a point and lose leading zeros and trailing fraction zeros. A leading point gains a
    // 0. Empty input returns the initial value. Passwords and text come back unchanged, and an
    // empty password gives "" rather than its initial value.
    const Case cases[] = {
        {"comma_reads_as_point", number, "1,5", "1.5"},
        {"point", number, "12.50", "12.5"},
        {"leading_zeros", number, "007", "7"},
        {"point_first", number, ".5", "0.5"},
        {"empty_keeps_initial", number, "", "3"},
        {"point_alone_is_no_number", number, ".", std::nullopt},
        {"letters_are_no_number", number, "1a", std::nullopt},
        {"whole", whole, "42", "42"},
        {"whole_refuses_fraction", whole, "4.2", std::nullopt},
        {"password_unchanged", password, "01,5a", "01,5a"},
        {"empty_password_is_empty", password, "", ""},
        {"text_unchanged", text, " Стол у окна ", " Стол у окна "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InputPadRules(c.request).result(c.typed), c.answer);
    }
}

TEST(InputPadRules, KeysAndTypingFollowTheKindOfRequest)
{
    InputRequest number;
    InputRequest whole;
    whole.whole_numbers = true;
    InputRequest password;
    password.is_password = true;

    // A whole-number pad hides the point and fraction keys. A password pad masks input, shows
    // alarm captions and disables the sign keys.
    const InputPadRules n(number), w(whole), p(password);
    EXPECT_TRUE(n.shows_point() && n.shows_fractions() && n.sign_keys_enabled() && !n.masked());
    EXPECT_FALSE(w.shows_point() || w.shows_fractions());
    EXPECT_TRUE(p.masked() && p.alarm_captions());
    EXPECT_FALSE(p.sign_keys_enabled());

    // accepts() checks text while it is typed; a comma is accepted as the decimal sign.
    EXPECT_TRUE(n.accepts("12,5"));
    EXPECT_FALSE(n.accepts("1.2.3"));
    // A second point, a point on a whole-number pad, or 16 digits are refused, while a password
    // pad takes any characters, spaces included.
    EXPECT_FALSE(n.accepts("1234567890123456")) << "more digits than a double keeps";
    EXPECT_FALSE(w.accepts("1."));
    EXPECT_TRUE(p.accepts("Пароль 1!"));
}
