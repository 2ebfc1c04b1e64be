/*
 * Checks the header, item-row, kitchen and refusal records that the build_* functions read from
 * orders written by add_order and plain SQL. Each test builds one order with known lines and calls
 * a builder with the fixture's connection. It then compares typed fields with values worked out by
 * hand, so a change to grouping, sums or name joining shows up as a count or field mismatch. A
 * builder signals a missing record with an empty optional or an empty list, and puts any reason in
 * the optional error string.
 */
#include "OrderDocumentData.h"
#include "PrintFixture.h"

// The records documents and fiscal receipts are filled from, read from
// orders written with plain SQL.
class OrderData : public PrintDatabaseTest
{
};
// Runs every TEST_P below once per database engine, so the SQL must yield the same records on
// each.
ZERIMO_ON_BOTH_ENGINES(OrderData);

TEST_P(OrderData, HeaderCarriesEveryColumnTyped)
{
    Order o;
    o.idout = 42;
    o.client = 1;
    o.table = 5;
    o.guests = 3;
    o.discount_percent = 10;
    o.sum_from_client = 5000;
    o.paymentid = 1;
    o.note = "без лука";
    o.barcode = "2200000000427";
    // The one line is 2 × 1500 = 3000 before adjustments; the totals below come from taking off
    // its 300 discount and adding its 150 service.
    const int id = add_order(o, {{.item = 10, .quantity = 2, .price = 1500, .discount = 300, .service = 150}});
    // The fiscal number is kept in its own table keyed by order id, and the header has to pick it
    // up from there.
    exec("INSERT INTO d_ofd_numbers (order_id, ofd_number) VALUES (?, 'OFD-77')", {id});

    QString error;
    const auto h = build_order_header_sql(id, connection(), &error);
    ASSERT_TRUE(h) << error.toStdString();
    EXPECT_EQ(h->id_out, 42);
    EXPECT_EQ(h->client_name, "Д'Артаньян");
    EXPECT_EQ(h->client_id, 1);
    EXPECT_EQ(h->adr, "ул. Абая, 1");
    EXPECT_EQ(h->tel, "+7 700 000 00 01");
    EXPECT_EQ(h->client_info, "VIP");
    EXPECT_EQ(h->table_name, "Стол 5");
    EXPECT_TRUE(h->has_table());
    EXPECT_EQ(h->guest_count, 3);
    EXPECT_EQ(h->employee_name, "Анна");
    EXPECT_EQ(h->dt_open, QDateTime(QDate(2026, 3, 14), QTime(12, 30, 5)));
    // The order is still open, so its close time reads back as an invalid QDateTime.
    EXPECT_FALSE(h->dt_close.isValid());
    EXPECT_EQ(h->note, "без лука");
    EXPECT_EQ(h->barcode, "2200000000427");
    EXPECT_EQ(h->ofd_number, "OFD-77");
    EXPECT_EQ(h->pay_name, "Наличные");
    EXPECT_EQ(h->type_pay, 0);
    EXPECT_EQ(h->rest_name, "Кафе \"У моря\"");
    EXPECT_EQ(h->info_string, "Спасибо, ждём вас снова!");
    // 3000 − 300 + 150 = 2850.
    EXPECT_DOUBLE_EQ(h->total_sum, 2850);
    EXPECT_DOUBLE_EQ(h->discount_sum, 300);
    EXPECT_DOUBLE_EQ(h->service_sum, 150);
    EXPECT_DOUBLE_EQ(h->discount_percent, 10);
    EXPECT_DOUBLE_EQ(h->clear_sum, 3000) << "before discount and service";
    EXPECT_DOUBLE_EQ(h->sum_from_client, 5000);
    // The change is what the client handed over minus the total: 5000 − 2850 = 2150.
    EXPECT_DOUBLE_EQ(h->cash, 2150) << "the change";

    // An unknown id gives an empty optional rather than a default-filled header.
    EXPECT_FALSE(build_order_header_sql(id + 1000, connection(), &error)) << "no such order";
}

TEST_P(OrderData, PaymentKindAndSplitPaymentText)
{
    // Each case maps the order's payment id to the expected kind code and display text; -1 is the
    // kind code for the last two cases.
    struct Case
    {
        int paymentid;
        int type_pay;
        const char* pay_name;
    } cases[] = {
        {1, 0, "Наличные"}, {2, 1, "Карта"}, {3, -1, "Бонусы"}, {0, -1, "Наличные(500), Карта(700.6)"},
    };
    for (const Case& c : cases) {
        Order o;
        o.paymentid = c.paymentid;
        const int id = add_order(o, {{.item = 12, .quantity = 1, .price = 1200.55}});
        // Payment id 0 is a split payment: its parts come from t_order_price_type, and the text
        // lists each part with its amount, with 700.55 shown as 700.6.
        if (c.paymentid == 0) {
            exec("INSERT INTO t_order_price_type (orderid, pricetypeid, sum) VALUES (?, 1, 500), (?, 2, 700.55)",
                 {id, id});
        }
        const auto h = build_order_header_sql(id, connection());
        ASSERT_TRUE(h);
        EXPECT_EQ(h->type_pay, c.type_pay) << c.paymentid;
        EXPECT_EQ(h->pay_name, QString::fromUtf8(c.pay_name)) << c.paymentid;
    }
}

TEST_P(OrderData, ItemRowsGroupLinesAndNameCombos)
{
    QList<int> ids;
    // parent holds the list index of the combo header, so 4 ties Салат and Компот to the item 20
    // line; ids receives the created line ids in list order.
    const int id = add_order({}, {{.item = 10, .quantity = 1, .price = 1500, .note = "острый"},
                                  {.item = 12, .quantity = 2, .price = 300, .subdivision = 2},
                                  {.item = 10, .quantity = 2, .price = 1500, .discount = 450},
                                  {.item = 10, .quantity = 1, .price = 1400},
                                  {.item = 20, .quantity = 1, .price = 2500},
                                  {.item = 13, .quantity = 1, .price = 0, .parent = 4},
                                  {.item = 14, .quantity = 1, .price = 0, .parent = 4},
                                  {.item = 11, .quantity = -1, .price = 2000}},
                        &ids);
    OrderQueryOptions options;
    QString error;
    auto rows = build_order_items_sql(id, {}, {}, connection(), options, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Five rows: the two 1500 Борщ lines merged, Чай, the 1400 Борщ, the combo with its parts
    // folded into its name, and the refused Плов.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].item_name, "Борщ");
    EXPECT_DOUBLE_EQ(rows[0].count, 3) << "the same item at the same price is one row";
    EXPECT_DOUBLE_EQ(rows[0].summa, 4500);
    // The second line's 450 discount applies to the merged row: 4500 − 450 = 4050, and 450 / 4500
    // = 10 percent.
    EXPECT_DOUBLE_EQ(rows[0].salesum_inf, 4050);
    EXPECT_DOUBLE_EQ(rows[0].d_inf, 450);
    EXPECT_DOUBLE_EQ(rows[0].disc_p, 10);
    EXPECT_EQ(rows[0].line_ids, (QList<int>{ids[0], ids[2]}));
    EXPECT_EQ(rows[0].dvs_name, "Горячий цех");
    EXPECT_EQ(rows[1].item_name, "Чай");
    EXPECT_EQ(rows[1].dvs_id, 2);
    EXPECT_DOUBLE_EQ(rows[2].price, 1400) << "another price is another row";
    EXPECT_EQ(rows[3].item_name, "Бизнес-ланч (Салат, Компот)");
    EXPECT_DOUBLE_EQ(rows[4].count, -1);

    // With combo parts hidden and notes printed, the noted Борщ splits from the discounted one and
    // the combo header keeps its bare name.
    options.not_print_combo_staff = true;
    options.print_note_in_order = true;
    rows = build_order_items_sql(id, {}, {}, connection(), options);
    ASSERT_EQ(rows.size(), 6) << "the note sets a line apart when it is printed";
    EXPECT_EQ(rows[0].item_name, "Борщ - острый");
    EXPECT_EQ(rows[1].item_name, "Чай");
    EXPECT_EQ(rows[2].item_name, "Борщ");
    EXPECT_EQ(rows[4].item_name, "Бизнес-ланч");

    options = {};
    rows = build_order_items_sql(id, "note", {}, connection(), options);
    EXPECT_EQ(rows.size(), 6) << "note grouping keeps the noted and the discounted Борщ apart";

    // The third argument selects a return receipt, which keeps only the negative-quantity group.
    rows = build_order_items_sql(id, {}, "return", connection(), options);
    ASSERT_EQ(rows.size(), 1) << "a return receipt lists negative groups only";
    EXPECT_EQ(rows[0].item_name, "Плов");

    // With this flag the negative Плов line drops out, and the other four rows remain.
    options.not_print_null_pos = true;
    rows = build_order_items_sql(id, {}, {}, connection(), options);
    EXPECT_EQ(rows.size(), 4) << "the refused Плов is left out";
}

TEST_P(OrderData, KitchenRecordsPerPrinterWithExactLineIds)
{
    QList<int> ids;
    Order o;
    o.client = 2;
    o.table = 5;
    o.guests = 2;
    o.employee = 2;
    const int id = add_order(o, {{.item = 10, .quantity = 1, .price = 1500, .printed = 1},
                                 {.item = 10, .quantity = 2, .price = 1500, .note = "острый"},
                                 {.item = 12, .quantity = 1, .price = 300, .subdivision = 2},
                                 {.item = 20, .quantity = 1, .price = 2500},
                                 {.item = 13, .quantity = 1, .subdivision = 3, .parent = 3},
                                 {.item = 14, .quantity = 1, .subdivision = 2, .parent = 3},
                                 {.item = 11, .quantity = -1, .price = 2000, .note = "долго"},
                                 {.item = 10, .quantity = 1, .price = 1500, .note = "острый"}},
                         &ids);

    QString error;
    const auto h = build_kitchen_header_sql(id, connection(), &error);
    ASSERT_TRUE(h) << error.toStdString();
    EXPECT_EQ(h->employee_name, "О'Брайен");
    EXPECT_EQ(h->client_name, "Мария");
    EXPECT_EQ(h->table_name, "Стол 5");
    EXPECT_EQ(h->guest_count, 2);
    EXPECT_EQ(h->item_dt, QDateTime(QDate(2026, 3, 14), QTime(12, 31, 5))) << "the earliest waiting line";

    const auto printers = kitchen_printers_of_order(id, connection(), &error);
    // Only printers with waiting lines are listed: Борщ and Салат reach printer 1, and Чай and
    // Компот reach printer 2.
    ASSERT_EQ(printers.size(), 2);
    EXPECT_EQ(printers[0].sysname, "kitchen");
    EXPECT_EQ(printers[1].sysname, "bar");

    auto kitchen = build_kitchen_lines_sql(id, 1, connection(), &error);
    ASSERT_EQ(kitchen.size(), 2);
    EXPECT_EQ(kitchen[0].item_name, "Борщ");
    // The two waiting Борщ lines with the same note merge, 2 + 1 = 3, and the note is printed in
    // brackets.
    EXPECT_DOUBLE_EQ(kitchen[0].count, 3);
    EXPECT_EQ(kitchen[0].note, " (острый)");
    EXPECT_EQ(kitchen[0].line_ids, (QList<int>{ids[1], ids[7]})) << "the printed line stays off";
    // A combo part carries its header's name in brackets and keeps its own workshop name.
    EXPECT_EQ(kitchen[1].item_name, "Салат (Бизнес-ланч)");
    EXPECT_EQ(kitchen[1].dvs_name, "Холодный цех");
    EXPECT_EQ(kitchen[1].line_ids, QList<int>{ids[4]});

    auto bar = build_kitchen_lines_sql(id, 2, connection(), &error);
    ASSERT_EQ(bar.size(), 2) << "the combo header never goes to a kitchen";
    EXPECT_EQ(bar[0].item_name, "Чай");
    EXPECT_EQ(bar[1].item_name, "Компот (Бизнес-ланч)");

    OrderQueryOptions options;
    options.print_note_in_order = true;
    // Refusal tickets list only that printer's negative lines; with notes printed, the note is
    // joined to the name with a dash.
    auto refusal = build_refusal_lines_sql(id, 1, connection(), options, &error);
    ASSERT_EQ(refusal.size(), 1);
    EXPECT_EQ(refusal[0].item_name, "Плов - долго");
    EXPECT_DOUBLE_EQ(refusal[0].count, -1);
    EXPECT_EQ(refusal[0].line_ids, QList<int>{ids[6]});
    EXPECT_TRUE(build_refusal_lines_sql(id, 2, connection(), options).isEmpty());

    // Once every line is marked printed, nothing waits, so the header comes back empty while error
    // stays empty; that is how nothing to do is told apart from a failure.
    exec("UPDATE t_order SET printed = 1 WHERE orderid = ?", {id});
    EXPECT_FALSE(build_kitchen_header_sql(id, connection(), &error)) << "nothing waits for the kitchen";
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(kitchen_printers_of_order(id, connection()).isEmpty());
}
