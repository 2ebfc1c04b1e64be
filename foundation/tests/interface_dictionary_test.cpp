/*
 * Parameterised tests for loading an interface dictionary from a temporary directory and looking
 * texts up by screen and entry. A file is in use only when its last non-empty line is a screen-20
 * line; load() and in_use() then both report true. text() takes the third field for language 0 and
 * the fourth for language 1. It falls back to the default it is given when that field is empty or
 * missing or the entry is absent. language_from_option maps the option text to 0 or 1.
 */
#include "InterfaceDictionary.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>

namespace {

struct DictionaryCase
{
    const char* name;
    std::optional<QByteArray> file; // nothing: no dic.csv at all
    int language;
    int screen;
    int entry;
    bool in_use;
    QString expected;
};

// Lets gtest print a failing parameter by its case name instead of as raw bytes.
void PrintTo(const DictionaryCase& c, std::ostream* os) { *os << c.name; }

// Entry 9;3 has no fourth field and 1;1 an empty third field, so each language's fallback can be
// tested; the file ends with the required screen-20 line.
const QByteArray kComplete = "9;1;Иә;Yes\n9;2;Оқыдым;Read\n9;3;Жоқ\n1;1;;Only second\n20;1;Соңы;End\n";

class InterfaceDictionaryCases : public testing::TestWithParam<DictionaryCase>
{
};

TEST_P(InterfaceDictionaryCases, PicksTheTextOrKeepsTheDesignedOne)
{
    const DictionaryCase& c = GetParam();
    QTemporaryDir dir;
    if (c.file) {
        QFile f(dir.filePath(InterfaceDictionary::file_name()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*c.file);
    }
    InterfaceDictionary dictionary;
    EXPECT_EQ(dictionary.load(dir.path(), c.language), c.in_use);
    EXPECT_EQ(dictionary.in_use(), c.in_use);
    // In the not-in-use cases text() must still return the given default.
    EXPECT_EQ(dictionary.text(c.screen, c.entry, QStringLiteral("Да")), c.expected);
}

// Language 7 is read as language 0. The last case shows that a byte-order mark, CRLF endings and a
// trailing blank line still leave the screen-20 line counting as last.
INSTANTIATE_TEST_SUITE_P(
    Files, InterfaceDictionaryCases,
    testing::Values(
        DictionaryCase{"no_file", std::nullopt, 0, 9, 1, false, "Да"},
        DictionaryCase{"last_line_not_20", QByteArray("9;1;Иә;Yes\n19;1;x;y\n"), 0, 9, 1, false, "Да"},
        DictionaryCase{"20_not_last", QByteArray("20;1;a;b\n9;1;Иә;Yes\n"), 0, 9, 1, false, "Да"},
        DictionaryCase{"language_0", kComplete, 0, 9, 1, true, "Иә"},
        DictionaryCase{"language_1", kComplete, 1, 9, 2, true, "Read"},
        DictionaryCase{"other_language_counts_as_0", kComplete, 7, 9, 1, true, "Иә"},
        DictionaryCase{"missing_field_reads_empty", kComplete, 1, 9, 3, true, "Да"},
        DictionaryCase{"empty_first_field", kComplete, 0, 1, 1, true, "Да"},
        DictionaryCase{"second_text_present", kComplete, 1, 1, 1, true, "Only second"},
        DictionaryCase{"entry_missing", kComplete, 0, 9, 4, true, "Да"},
        DictionaryCase{"bom_crlf_and_trailing_blank_line",
                       QByteArray("\xEF\xBB\xBF" "9;1;Иә;Yes\r\n20;1;a;b\r\n\r\n"), 0, 9, 1, true, "Иә"}),
    [](const testing::TestParamInfo<DictionaryCase>& info) { return std::string(info.param.name); });

TEST(InterfaceDictionary, LanguageOptionReadsOneAsTheSecondLanguageAndAnythingElseAsTheFirst)
{
    // The option is trimmed first, so " 1 " selects language 1; any other text, including empty or
    // "2", gives 0.
    const std::pair<const char*, int> cases[] = {{"1", 1}, {" 1 ", 1}, {"0", 0}, {"2", 0}, {"", 0}, {"eng", 0}};
    for (const auto& [option, language] : cases) {
        SCOPED_TRACE(option);
        EXPECT_EQ(InterfaceDictionary::language_from_option(QString::fromUtf8(option)), language);
    }
}

} // namespace
