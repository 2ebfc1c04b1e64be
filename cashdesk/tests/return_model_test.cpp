/*
 * Checks ReturnModel on its own: reading a back-office receipt from lists of strings, moving
 * quantities from the receipt's lines to the return's lines and back, and turning the result into
 * the stored form. Each test builds the fields with header() and line() and calls load with a
 * three-value discount triple (position-discount flag, sum-discount flag, sum value). Tests that
 * move quantities call start_return first. Two modes are compared: with percentage discounts the
 * return lines are negative from the start; with a fixed-sum discount they stay positive and
 * for_storage turns the sign.
 */
#include "ReturnModel.h"
#include "order_math.h"

#include <gtest/gtest.h>

namespace {

// The recalculation the model calls after each change is recalc_order_math itself, given a null
// pointer and an empty value for its last two arguments.
ReturnModel::Recalc plain_recalc()
{
    return [](order_header_struct& h, QList<order_table_struct>& lines) { recalc_order_math(h, lines, nullptr, {}); };
}

// A header line of the back office: id 900, number 17, the payment type,
// percents, discount sum, total, service sum and discount id as given.
QStringList header(int payment_id, int service_percent, int discount_percent, const QString& discount_sum,
                   const QString& total, const QString& service_sum, int discount_id = 3)
{
    // Twenty-four fields default to "0". The first test reads back this mapping: 0 id, 1 number, 4
    // change, 5 employee, 6 client, 7 object, 8 payment type, 9 service percent, 11 discount
    // percent, 12 discount sum, 16 note, 17 guests, 18 total, 20 service sum, 23 discount id.
    QStringList f(24, QStringLiteral("0"));
    f[0] = "900";
    f[1] = "17";
    f[3] = "0";
    f[4] = "41";
    f[5] = "5";
    f[6] = "12";
    f[7] = "8";
    f[8] = QString::number(payment_id);
    f[9] = QString::number(service_percent);
    f[11] = QString::number(discount_percent);
    f[12] = discount_sum;
    f[16] = "у окна";
    f[17] = "2";
    f[18] = total;
    f[19] = "1";
    f[20] = service_sum;
    f[21] = total;
    f[22] = "1";
    f[23] = QString::number(discount_id);
    return f;
}

QStringList line(int item, const QString& price, const QString& sum, const QString& count, const QString& service,
                 const QString& discount, const QString& sale, const QString& name, int weight = 0)
{
    // Nineteen fields default to "0". The mapping is 5 item, 6 price, 7 sum, 8 count, 14 service,
    // 15 discount, 16 sale sum, 17 name and 18 weight flag; field 11 comes back as division_id 2.
    QStringList f(19, QStringLiteral("0"));
    f[5] = QString::number(item);
    f[6] = price;
    f[7] = sum;
    f[8] = count;
    f[11] = "2";
    f[12] = "0";
    f[13] = "";
    f[14] = service;
    f[15] = discount;
    f[16] = sale;
    f[17] = name;
    f[18] = QString::number(weight);
    return f;
}

// A fixed-sum receipt whose shares do not divide evenly: 33.33 x 3 with 10.01
// off and 5.00 of service, 0.7 x 7 with 0.49 off and 0.25 of service.
struct FixedSumReceipt
{
    ReturnModel model{plain_recalc()};
    FixedSumReceipt()
    {
        // Each sale sum is sum minus discount plus service: 99.99 - 10.01 + 5 = 94.98 and 4.9 -
        // 0.49 + 0.25 = 4.66. Together they give the header's 99.64, 10.5 off and 5.25 of service.
        const QList<QStringList> lines = {line(101, "33.33", "99.99", "3", "5", "10.01", "94.98", "Стейк"),
                                          line(102, "0.7", "4.9", "7", "0.25", "0.49", "4.66", "Хлеб")};
        // The triple {0, 1, 10.5} selects a sum discount of 10.5, equal to the header's discount
        // sum. That makes this a fixed-sum receipt.
        EXPECT_TRUE(model.load(header(1, 5, 0, "10.5", "99.64", "5.25"), lines, {0, 1, 10.5}).isEmpty());
        model.start_return(50, 1, 1);
    }
};

} // namespace

TEST(ReturnModelTest, ReadsTheReceiptHeaderAndLines)
{
    ReturnModel model(plain_recalc());
    const QList<QStringList> lines = {line(101, "150.5", "301", "2", "30.1", "30.1", "301", "Салат цезарь"),
                                      line(501, "3000", "750", "0,25", "75", "0", "825", "Конфеты", 1)};
    // The triple {1, 0, 250.9} selects position discounts, and its sum value is kept as a whole
    // 250.
    ASSERT_TRUE(model.load(header(4, 10, 10, "30.1", "1126", "105.1"), lines, {1, 0, 250.9}).isEmpty());
    const order_header_struct& h = model.source;
    EXPECT_EQ(h.id, 900);
    EXPECT_EQ(h.idout, "17");
    EXPECT_EQ(h.change_id, 41);
    EXPECT_EQ(h.employee_id, 5);
    EXPECT_EQ(h.client_id, 12);
    EXPECT_EQ(h.object_id, 8);
    EXPECT_EQ(h.payment_id, 4);
    EXPECT_EQ(h.service_percent, 10);
    EXPECT_EQ(h.discount_percent, 10);
    EXPECT_DOUBLE_EQ(h.discount_sum, 30.1);
    EXPECT_EQ(h.note, "у окна");
    EXPECT_EQ(h.guest_count, 2);
    EXPECT_DOUBLE_EQ(h.total_sum, 1126);
    EXPECT_DOUBLE_EQ(h.service_sum, 105.1);
    EXPECT_EQ(h.discount_id, 3);
    EXPECT_EQ(h.use_position_discount, 1);
    EXPECT_EQ(h.use_sum_discount, 0);
    EXPECT_DOUBLE_EQ(h.sum_value, 250); // a whole number

    ASSERT_EQ(model.source_lines.size(), 2);
    const order_table_struct& a = model.source_lines[0];
    EXPECT_EQ(a.pos_id, 1);
    EXPECT_EQ(a.item_id, 101);
    EXPECT_DOUBLE_EQ(a.price, 150.5); // a fractional price kept
    EXPECT_DOUBLE_EQ(a.count, 2);
    EXPECT_EQ(a.division_id, 2);
    EXPECT_EQ(a.item_name, "Салат цезарь");
    EXPECT_EQ(a.prot_item_name, "Салат цезарь");
    // Under position discounts a line with a discount takes the header's 10 percent and
    // new_discount 1. The second line has no discount, so it gets 0 and 0.
    EXPECT_EQ(a.discount_percent, 10);
    EXPECT_EQ(a.new_discount, 1);
    const order_table_struct& b = model.source_lines[1];
    EXPECT_EQ(b.pos_id, 2);
    EXPECT_DOUBLE_EQ(b.count, 0.25); // "," read as "."
    EXPECT_EQ(b.weight, 1);
    EXPECT_EQ(b.discount_percent, 0);
    EXPECT_EQ(b.new_discount, 0);
    // source_total is the header total, 1126, which is the two sale sums 301 + 825.
    EXPECT_DOUBLE_EQ(model.source_total(), 1126);
}

TEST(ReturnModelTest, ReceiptPaidWithMixedTypesIsRefusedAndLocalAmountDiscountIsAFixedSum)
{
    ReturnModel model(plain_recalc());
    // Payment type 0 in the header is refused as a mixed payment before the lines are looked at.
    EXPECT_EQ(model.load(header(0, 0, 0, "0", "100", "0"), {}, {}), ReturnModel::kMixedPayment);

    // With discount id -777 and a zero triple the receipt is still treated as a fixed sum, and
    // sum_value is taken from the header's discount sum of 15.
    ASSERT_TRUE(model.load(header(1, 0, 0, "15", "85", "0", -777), {}, {0, 0, 0}).isEmpty());
    EXPECT_TRUE(model.fixed_sum());
    EXPECT_DOUBLE_EQ(model.source.sum_value, 15);
}

TEST(ReturnModelTest, WholeFixedSumReturnIsTheReceiptToTheCentWithTheSignTurnedForStorage)
{
    FixedSumReceipt r;
    ReturnModel& m = r.model;
    ASSERT_TRUE(m.fixed_sum());
    // The steak a piece at a time, the bread in two parts.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m.move_to_return(0, 1).isEmpty());
    // The bread's 7 is moved as 3 and then 4. Together with three single steaks this gives five
    // return lines: indexes 0–2 are steak and 3–4 are bread.
    ASSERT_TRUE(m.move_to_return(1, 3).isEmpty());
    ASSERT_TRUE(m.move_to_return(1, 4).isEmpty());

    for (const order_table_struct& l : m.source_lines) {
        EXPECT_DOUBLE_EQ(l.count, 0);
        EXPECT_DOUBLE_EQ(l.sale_sum, 0);
    }
    // Even though the shares do not divide evenly, the return's header sums equal the receipt's to
    // the cent, and the source total drops to 0.
    EXPECT_DOUBLE_EQ(m.source.total_sum, 0);
    EXPECT_DOUBLE_EQ(m.ret.total_sum, 99.64);
    EXPECT_DOUBLE_EQ(m.ret.discount_sum, 10.5);
    EXPECT_DOUBLE_EQ(m.ret.service_sum, 5.25);
    double lines_total = 0;
    for (const order_table_struct& l : m.return_lines) {
        EXPECT_EQ(l.printed, -1);
        EXPECT_GT(l.count, 0); // positive until stored
        lines_total += l.sale_sum;
    }
    EXPECT_NEAR(lines_total, 99.64, 1e-9);
    // source_return_table_pos_id links a return line to the pos_id of the line it came from: 1 for
    // the steak and 2 for the bread.
    EXPECT_EQ(m.return_lines[0].source_return_table_pos_id, 1);
    EXPECT_EQ(m.return_lines[3].source_return_table_pos_id, 2);

    order_header_struct stored;
    QList<order_table_struct> stored_lines;
    // for_storage fills a separate header and line list. There the fixed-sum return is made
    // negative and parent_id points to the source receipt 900.
    m.for_storage(stored, stored_lines);
    EXPECT_DOUBLE_EQ(stored.total_sum, -99.64);
    EXPECT_DOUBLE_EQ(stored.discount_sum, -10.5);
    EXPECT_EQ(stored.parent_id, 900);
    double stored_total = 0;
    for (const order_table_struct& l : stored_lines) {
        EXPECT_LT(l.count, 0);
        EXPECT_LE(l.sale_sum, 0);
        stored_total += l.sale_sum;
    }
    EXPECT_NEAR(stored_total, -99.64, 1e-9);
}

TEST(ReturnModelTest, QuantityMustBeAboveZeroAndAtMostTheLinesQuantity)
{
    struct Case
    {
        int row;
        double quantity;
        bool accepted;
    };
    // Row 0 holds 2 salads and row 1 holds a weighed 0.25. Anything above the quantity is refused,
    // however small the excess. So are zero, negative values and a fraction on the unweighed row,
    // while 0.1 is accepted on the weighed row.
    const QList<Case> cases = {{0, 2, true},      {0, 2.0000001, false}, {0, 3, false},     {0, 0, false},
                               {0, -1, false},    {0, 1.5, false},       {1, 0.25, true},   {1, 0.1, true},
                               {1, 0.26, false}};
    // Every case runs in both modes, each on a fresh model, so earlier moves never change the
    // quantity left.
    for (const bool fixed : {false, true}) {
        for (const Case& c : cases) {
            ReturnModel model(plain_recalc());
            const QList<QStringList> lines = {line(101, "150", "300", "2", "0", "0", "300", "Салат"),
                                              line(501, "3000", "750", "0.25", "0", "0", "750", "Конфеты", 1)};
            ASSERT_TRUE(model.load(header(1, 0, 0, "0", "1050", "0"), lines, {0, fixed ? 1 : 0, 0}).isEmpty());
            model.start_return(50, 1, 1);
            const QString answer = model.move_to_return(c.row, c.quantity);
            EXPECT_EQ(answer.isEmpty(), c.accepted) << "row " << c.row << " quantity " << c.quantity << " fixed " << fixed;
            if (!c.accepted)
                EXPECT_EQ(answer, ReturnModel::kBadQuantity);
        }
    }
    ReturnModel model(plain_recalc());
    // A line whose count is 0 cannot be moved, and move_back with no return lines reports that
    // nothing is selected.
    const QList<QStringList> empty_line = {line(101, "150", "0", "0", "0", "0", "0", "Салат")};
    ASSERT_TRUE(model.load(header(1, 0, 0, "0", "0", "0"), empty_line, {}).isEmpty());
    EXPECT_EQ(model.move_to_return(0, 1), ReturnModel::kNothingToReturn);
    EXPECT_EQ(model.move_back(0), ReturnModel::kNothingSelected);
}

TEST(ReturnModelTest, ForwardAndBackTwiceGivesTheStartingReceiptInBothModes)
{
    for (const bool fixed : {false, true}) {
        ReturnModel model(plain_recalc());
        const QList<QStringList> lines = {fixed ? line(101, "33.33", "99.99", "3", "5", "10.01", "94.98", "Стейк")
                                                : line(101, "200", "600", "3", "60", "60", "600", "Стейк")};
        ASSERT_TRUE((fixed ? model.load(header(1, 5, 0, "10.01", "94.98", "5"), lines, {0, 1, 10})
                           : model.load(header(1, 10, 10, "60", "600", "60"), lines, {}))
                        .isEmpty());
        model.start_return(50, 1, 1);
        const QList<order_table_struct> start_lines = model.source_lines;
        const order_header_struct start = model.source;
        for (int round = 0; round < 2; ++round) {
            // The first round moves 2 and the second moves 3, which is only possible because the
            // first move_back restored the full 3.
            ASSERT_TRUE(model.move_to_return(0, round == 0 ? 2 : 3).isEmpty());
            EXPECT_LT(model.source_lines[0].count, 3);
            ASSERT_TRUE(model.move_back(0).isEmpty());
        }
        EXPECT_TRUE(model.return_lines.isEmpty());
        EXPECT_DOUBLE_EQ(model.source_lines[0].count, start_lines[0].count) << fixed;
        EXPECT_DOUBLE_EQ(model.source_lines[0].sale_sum, start_lines[0].sale_sum) << fixed;
        EXPECT_DOUBLE_EQ(model.source.total_sum, start.total_sum) << fixed;
        // After each move is taken back, the return's totals are back to zero and the source's
        // count, sale sum and total are unchanged.
        EXPECT_DOUBLE_EQ(model.ret.total_sum, 0) << fixed;
        EXPECT_DOUBLE_EQ(model.ret.discount_sum, 0) << fixed;
    }
}

TEST(ReturnModelTest, PercentageReturnIsNegativeFromTheStart)
{
    ReturnModel model(plain_recalc());
    const QList<QStringList> lines = {line(101, "200", "600", "3", "60", "60", "600", "Стейк")};
    ASSERT_TRUE(model.load(header(1, 10, 10, "60", "600", "60"), lines, {}).isEmpty());
    model.start_return(50, 1, 1);
    ASSERT_TRUE(model.move_to_return(0, 2).isEmpty());
    // Moving 2 of the 3 steaks at 200 leaves 1 on the receipt worth 200. The return line holds -2
    // with a total of -400 and 10 percent of it, -40, off.
    EXPECT_DOUBLE_EQ(model.source_lines[0].count, 1);
    EXPECT_DOUBLE_EQ(model.source.total_sum, 200);
    ASSERT_EQ(model.return_lines.size(), 1);
    EXPECT_DOUBLE_EQ(model.return_lines[0].count, -2);
    EXPECT_DOUBLE_EQ(model.ret.total_sum, -400);
    EXPECT_DOUBLE_EQ(model.ret.discount_sum, -40);
    order_header_struct stored;
    QList<order_table_struct> stored_lines;
    model.for_storage(stored, stored_lines);
    EXPECT_DOUBLE_EQ(stored.total_sum, -400); // already negative: unchanged
}
