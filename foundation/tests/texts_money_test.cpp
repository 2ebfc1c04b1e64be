/*
 * Checks the machine-locale-free helpers. It covers round_half_even, the texts date and number
 * formatters and the decimal parser, escape_text, format_number under NumberFormatRules, and
 * unit_price_text. Each test runs a table of inputs against expected results. SCOPED_TRACE or a
 * streamed value names the failing case.
 */
#include "Journals.h"
#include "money.h"
#include "number_format.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>

TEST(RoundHalfEven, DecidesOnTheDecimalText)
{
    struct Case
    {
        double value;
        int decimals;
        double expected;
    };
    // The tie is decided on the value's decimal text, not on its binary form. 2.675 is stored
    // slightly below 2.675 yet gives 2.68, because the text ends in 5 and 7 is odd. 2.665 gives
    // 2.66 and 1.005 gives 1.0, because 6 and 0 are even. 0.1 + 0.2 reads as 0.3.
    const Case cases[] = {
        {0.333 * 10, 2, 3.33},  {100.5, 0, 100},     {101.5, 0, 102},       {2.675, 2, 2.68},
        {2.665, 2, 2.66},       {1.005, 2, 1.0},     {-2.5, 0, -2},         {-3.5, 0, -4},
        {0.125, 2, 0.12},       {0.135, 2, 0.14},    {1234.5678, 4, 1234.5678}, {0.1 + 0.2, 2, 0.3},
        {19.999999999999996, 2, 20}, {0.0049, 2, 0}, {123456789.125, 2, 123456789.12}, {1e-9, 2, 0},
        {-2.674, 2, -2.67},     {-1.005, 2, -1.0},   {2.5e-7, 6, 0},        {0.5, 0, 0},
        {1.5, 0, 2},            {99999.995, 2, 100000}, {3.14159, 4, 3.1416}, {7, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.decimals);
        EXPECT_DOUBLE_EQ(round_half_even(c.value, c.decimals), c.expected);
    }
    // Negative values that round to zero must give +0, since a signed zero would print as "-0".
    EXPECT_FALSE(std::signbit(round_half_even(-0.001, 2))) << "no \"-0\" on a receipt";
    EXPECT_FALSE(std::signbit(round_half_even(-0.005, 2)));
}

TEST(Texts, FormatsIndependentOfTheMachineLocale)
{
    // setDefault is process-wide, so it is put back to the C locale at the end of the test, and
    // the German default must leave dots, dates and names unchanged.
    QLocale::setDefault(QLocale(QLocale::German)); // a "," locale must change nothing
    const QDateTime moment(QDate(2026, 3, 5), QTime(7, 4, 9));
    EXPECT_EQ(texts::short_date(moment.date()), "05.03.2026");
    EXPECT_EQ(texts::long_date(moment.date()), "5 марта 2026 г.");
    EXPECT_EQ(texts::short_time(moment.time()), "7:04");
    EXPECT_EQ(texts::long_time(moment.time()), "7:04:09");
    EXPECT_EQ(texts::date_text(moment), "05.03.2026");
    EXPECT_EQ(texts::db_datetime_dotted(moment), "2026.03.05 07:04:09");
    EXPECT_EQ(texts::db_date_dotted(moment), "2026.03.05 00:00:00");
    EXPECT_EQ(texts::db_datetime(moment), "2026-03-05 07:04:09");
    EXPECT_EQ(texts::db_date(moment), "2026-03-05 00:00:00");
    EXPECT_EQ(texts::general_number(1234.5), "1234.5");
    EXPECT_EQ(texts::general_number(0.1 + 0.2), "0.3");
    bool ok = false;
    // parse_decimal trims spaces and accepts a comma as the decimal sign. Trailing text such as a
    // currency word sets ok to false.
    EXPECT_DOUBLE_EQ(texts::parse_decimal(" 12,5 ", &ok), 12.5);
    EXPECT_TRUE(ok);
    texts::parse_decimal("12 руб", &ok);
    EXPECT_FALSE(ok);
    QLocale::setDefault(QLocale::c());
}

TEST(EscapeText, EscapesQuotesAndControlsOnce)
{
    // A quote already preceded by a backslash is left alone, so escaping twice changes nothing.
    // The second argument of escape_text, as used below, replaces the backslash as the escape
    // sign.
    const std::pair<QString, QString> cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"it's", "it\\'s"},
        {"already \\\"done\\\"", "already \\\"done\\\""},
        {"line\nbreak\ttab", "line\\\nbreak\\\ttab"},
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ(escape_text(in), expected) << in.toStdString();
    EXPECT_EQ(escape_text("a\"b", "^"), "a^\"b");
}

TEST(FormatNumber, FollowsTheRoundingOptions)
{
    struct Case
    {
        NumberFormatRules rules;
        bool no_round;
        int digits;
        double value;
        const char* expected;
    };
    // whole rounds to an integer half-even: 100.5 gives 100 and 101.5 gives 102, and no_round true
    // bypasses it. fixed_mysql rounds to the given digits and drops trailing zeros: 1500.255 gives
    // 1500.26, and 2.1204 at 3 gives 2.12.
    const NumberFormatRules plain{}, whole{true, false, false}, fixed_mysql{false, true, true},
        fixed_sqlite{false, true, false};
    const Case cases[] = {
        {plain, false, 2, 1234.5678, "1234.5678"},
        {whole, false, 2, 100.5, "100"},
        {whole, false, 2, 101.5, "102"},
        {whole, true, 2, 100.5, "100.5"},
        {fixed_mysql, false, 2, 1500, "1500"},
        {fixed_mysql, false, 2, 1500.5, "1500.5"},
        {fixed_mysql, false, 2, 1500.25, "1500.25"},
        {fixed_mysql, false, 2, 1500.255, "1500.26"},
        {fixed_mysql, false, 3, 2.125, "2.125"},
        {fixed_mysql, false, 3, 2.1204, "2.12"},
        {fixed_mysql, false, 4, 1.23456, "1.2346"},
        {fixed_mysql, false, 4, 1.23401, "1.234"},
        {fixed_mysql, false, 2, 12345678.25, "12345678"},
        {fixed_sqlite, false, 2, 1500.25, "1500.25"},
        {fixed_sqlite, false, 2, 1500.0, "1500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_number(c.no_round, c.digits, c.value, c.rules), c.expected) << c.value;
}

TEST(FormatNumber, TextThatIsNoNumberIsPrintedUnchanged)
{
    // The text "12,5" is read as 12.5 and whole rounding gives 12. Text that is no number, such as
    // "нет", comes back as it is.
    EXPECT_EQ(format_number(false, 2, QStringLiteral("12,5"), NumberFormatRules{true, false, false}, nullptr), "12");
    EXPECT_EQ(format_number(false, 2, QStringLiteral("нет"), NumberFormatRules{}, nullptr), "нет");
}

TEST(UnitPriceText, APrintedLineAddsUpToItsSum)
{
    struct Case { double price, count, sum; const char* expected; };
    // When price times count misses the sum, the printed price is the sum divided by the count:
    // 150 / 90 prints as 1.6667 whether the stored price is 1.66666666666667 or 1.67. A returned
    // line with both values negative prints positive. A count of 0 prints the price itself.
    const Case cases[] = {
        {12.5, 2, 25, "12.5"},                     // an ordinary line prints as before
        {1.66666666666667, 90, 150, "1.6667"},     // a session's minute as one engine keeps it
        {1.67, 90, 150, "1.6667"},                 // ... and as a two-decimal column keeps it
        {-1.67, -90, -150, "1.6667"},              // a returned session
        {3.0, 0, 0, "3"},                          // no quantity: nothing to divide
    };
    for (const Case& c : cases)
        EXPECT_EQ(unit_price_text(true, c.price, c.count, c.sum, NumberFormatRules{}), c.expected) << c.price;
}
