/*
 * Tests the barcode for a weighed or counted packed item against a table of expected codes, and
 * checks that decode_label reads each code back to the same item and quantity. prefix_mode changes
 * the layout of the digits. Inputs that do not fit the layout, or that give nothing to encode,
 * must be refused with an error.
 */
#include "LabelCode.h"
#include "MenuPages.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the inputs to weight_label_barcode, the expected code (or a refusal), and
// the quantity read back.
struct LabelCase
{
    const char* idout;
    const char* quantity;
    bool by_weight;
    int mode;
    const char* code; // empty: refused
    double decoded;   // the quantity the till reads back
};

class LabelCodeTable : public ::testing::TestWithParam<LabelCase>
{
};

TEST_P(LabelCodeTable, MakesTheCodeTheTillScansBack)
{
    const LabelCase& c = GetParam();
    LabelLayout layout;
    layout.prefix_mode = c.mode;
    // The quantity is given as text, and both "." and "," are accepted as its decimal mark.
    const LabelBarcode label = weight_label_barcode(QString::fromUtf8(c.idout), QString::fromUtf8(c.quantity), c.by_weight, layout);
    if (QString::fromUtf8(c.code).isEmpty()) {
        EXPECT_FALSE(label.ok()) << label.code.toStdString();
        EXPECT_FALSE(label.error.isEmpty());
        return;
    }
    ASSERT_TRUE(label.ok()) << label.error.toStdString();
    EXPECT_EQ(label.code, QString::fromUtf8(c.code));

    // The code is decoded with the same layout's prefixes and mode that built it.
    const LabelCode read = decode_label(label.code, layout.prefix_c, layout.prefix_w, c.mode);
    EXPECT_EQ(read.kind, c.by_weight ? LabelCode::Weighed : LabelCode::Counted);
    QString idout = QString::fromUtf8(c.idout);
    // Leading zeros do not survive the round trip, so "0007" comes back as "7". A lone "0" is
    // kept.
    while (idout.size() > 1 && idout.startsWith(QLatin1Char('0')))
        idout.remove(0, 1);
    EXPECT_EQ(read.item_code, idout);
    EXPECT_DOUBLE_EQ(read.quantity, c.decoded);
}

// In mode 0, "2200123015006" is 22, item 00123, 01500 g and a check digit. In mode 1,
// "2201230015002" is 22, item 0123, 001500 and a check digit. A mode 1 counted code here is the
// same as in mode 0. Mode 0 allows five item digits and under 100 kg, while mode 1 allows four
// digits and under 1000 kg. "0,1234" keeps 123 g, and "0.0004" rounds to nothing.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelCodeTable,
    ::testing::Values(
        LabelCase{"123", "1.5", true, 0, "2200123015006", 1.5}, LabelCase{"7", "3", false, 0, "2100007000039", 3},
        LabelCase{"123", "0,1234", true, 0, "2200123001238", 0.123},
        LabelCase{"123", "12,5", true, 0, "2200123125002", 12.5},
        // 1.001 kg is 1000.999... grams in binary: still 1001 grams
        LabelCase{"123", "1,001", true, 0, "2200123010018", 1.001},
        LabelCase{"1", "83.550", true, 0, "2200001835504", 83.55},
        LabelCase{"1", "183.550", true, 1, "2200011835501", 183.55},
        LabelCase{"123", "1.5", true, 1, "2201230015002", 1.5}, LabelCase{"0007", "3", false, 1, "2100007000039", 3},
        LabelCase{"99999", "99999", false, 0, "2199999999995", 99999},
        LabelCase{"12345", "99.999", true, 0, "2212345999996", 99.999},
        // what does not fit is refused
        LabelCase{"123456", "1", true, 0, "", 0}, LabelCase{"12345", "1", true, 1, "", 0},
        LabelCase{"1", "100", true, 0, "", 0}, LabelCase{"1", "1000", true, 1, "", 0},
        LabelCase{"1", "100000", false, 0, "", 0},
        // nothing to encode
        LabelCase{"1", "", true, 0, "", 0}, LabelCase{"1", "0", true, 0, "", 0}, LabelCase{"1", "-1", false, 0, "", 0},
        LabelCase{"1", "abc", true, 0, "", 0}, LabelCase{"1", "0.0004", true, 0, "", 0},
        LabelCase{"1", "2.5", false, 0, "", 0}, LabelCase{"", "1", true, 0, "", 0},
        LabelCase{"A12", "1", true, 0, "", 0}));

TEST(LabelCode, RefusalSaysWhatDoesNotFit)
{
    // The refusal names the item code that is too long, and for weight it names the 99.999 limit.
    EXPECT_TRUE(weight_label_barcode("123456", "1", true, {}).error.contains("123456"));
    EXPECT_TRUE(weight_label_barcode("1", "100", true, {}).error.contains("99.999"));
    LabelLayout odd;
    odd.prefix_w = "2";
    // A weight prefix of a single digit makes every code fail.
    EXPECT_FALSE(weight_label_barcode("1", "1", true, odd).ok());
}

} // namespace
