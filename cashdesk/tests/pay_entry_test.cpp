// The amount entry of the payment dialog, without a database.
#include "pay_entry.h"

#include "TestContext.h"

#include <gtest/gtest.h>

namespace {

// The cases show the rules. An entry takes at most 11 characters, but backspace is still taken
// when it is full. A separator is refused on empty text and when a '.' or ',' is already present.
// Letters and '-' are refused. In deposit mode even a digit is refused.
TEST(PayEntry, TypedKeysFollowTheEntryRules)
{
    struct Case
    {
        const char* text;
        char key;
        bool deposit;
        bool taken;
    } cases[] = {
        {"", '5', false, true},          {"1234567890", '1', false, true}, // the 11th character
        {"12345678901", '1', false, false}, {"12345678901", '\b', false, true},
        {"", '.', false, false},         {"12", ',', false, true},  {"12.5", '.', false, false},
        {"12,5", ',', false, false},     {"12", 'a', false, false}, {"12", '-', false, false},
        {"12", '3', true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " + " + c.key);
        EXPECT_EQ(pay_entry::accept_key(QString::fromLatin1(c.text), QChar(c.key), c.deposit), c.taken);
    }
}

// Tags 0 to 9 append digits, and 12 appends a separator. Traced: "1", "12", "12.", "12.5", then
// the second separator is dropped, then "12.50". Tag -1 deletes the last character; 13 and -2
// clear.
TEST(PayEntry, KeypadAppendsDeletesAndClears)
{
    QString text;
    for (int tag : {1, 2, 12, 5, 12, 0})
        text = pay_entry::keypad(text, tag);
    EXPECT_EQ(text, "12.50"); // the second separator is not taken
    EXPECT_EQ(pay_entry::keypad(text, -1), "12.5");
    EXPECT_EQ(pay_entry::keypad(text, 13), "");
    EXPECT_EQ(pay_entry::keypad(text, -2), "");
}

// The change is the entry minus the amount due, never below 0, rounded half to even at two
// decimals. For example 100.125 - 100 = 0.125 becomes 0.12, while 0.375 becomes 0.38. A
// 12-character entry is cut to 11 and flagged, and 12345678901 - 1 gives 12345678900.
TEST(PayEntry, ChangeIsRoundedHalfToEvenAndTwelveCharactersAreRefused)
{
    TestContext test;
    struct Case
    {
        const char* entry;
        double due;
        const char* change;
        const char* entry_after;
        bool refused;
    } cases[] = {
        {"150", 100, "50", "150", false},
        {"99.99", 100, "0", "99.99", false},
        {"", 100, "0", "", false},
        {"100,125", 100, "0.12", "100,125", false}, // half to even, "," read as "."
        {"100.375", 100, "0.38", "100.375", false},
        {"123456789012", 1, "12345678900", "12345678901", true},
        {"abc", 0, "0", "abc", false}, // unreadable counts as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        QString text = QString::fromLatin1(c.entry);
        bool refused = false;
        EXPECT_EQ(pay_entry::change_text(test.ctx(), text, c.due, &refused), c.change);
        EXPECT_EQ(text, c.entry_after);
        EXPECT_EQ(refused, c.refused);
    }
}

// 0.1 + 0.2 is not exactly 0.3 in binary, so it is not whole and shows two decimals.
TEST(PayEntry, DueIsShownWithoutDecimalsOnlyWhenWhole)
{
    EXPECT_EQ(pay_entry::due_text(100), "100");
    EXPECT_EQ(pay_entry::due_text(70.5), "70.50");
    EXPECT_EQ(pay_entry::due_text(0.1 + 0.2), "0.30");
}

} // namespace
