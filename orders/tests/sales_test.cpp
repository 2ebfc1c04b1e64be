#include "OrderFixture.h"

#include "MenuCache.h"
#include "SalesLogic.h"
#include "SalesScreen.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "employee_codes.h"
#include "sql_util.h"

#include <gtest/gtest.h>

namespace {

// Kitchen tickets and pre-bills as they would be printed, and failures on demand.
class RecordingPrinting : public OrderPrinting
{
public:
    QString print_order(int order_id, const QString&, bool) override
    {
        printed << QStringLiteral("pre:%1").arg(order_id);
        return fail_with;
    }
    QString print_sub_ord(int order_id, const QString&, const QString& kind) override
    {
        printed << QStringLiteral("%1:%2").arg(kind).arg(order_id);
        return fail_with;
    }
    QString print_ord_pay(int order_id, const QString&, const QString&, bool, const QString&) override
    {
        printed << QStringLiteral("pay:%1").arg(order_id);
        return fail_with;
    }
    QStringList printed;
    QString fail_with;
};

class SalesTest : public OrderDatabaseTest
{
protected:
    void SetUp() override
    {
        OrderDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A deeper menu for the navigation chain, and stock for item 4.
        exec("INSERT INTO s_items (id, idout, name, parentid, isgroup, price, i_useInMenu, mark_deleted, articul, plu, "
             "mainShtrih, isservice) VALUES "
             "(30, 30, 'Бар', 0, 1, 0, 1, 0, NULL, 0, NULL, 0), (31, 31, 'Вина', 30, 1, 0, 1, 0, NULL, 0, NULL, 0), "
             "(32, 32, 'Красные', 31, 1, 0, 1, 0, NULL, 0, NULL, 0), "
             "(33, 333, 'Мерло', 32, 0, 900, 1, 0, 'вн-100_5', 45, '4600000000333', 0), "
             "(34, 334, 'Стрижка', 0, 0, 500, 1, 0, NULL, 0, NULL, 1)");
        exec("UPDATE s_items SET search_item_name = UPPER(name)");
        exec("INSERT INTO s_shtrih (id, itemid, shtrih, measureid, price) VALUES (1, 2, '2900000000021', 0, 0)");
        ctx().workplace().prefix_c = QStringLiteral("21");
        ctx().workplace().prefix_w = QStringLiteral("22");
        ctx().devices().printing = &printing;
        cache = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        ASSERT_TRUE(cache->FillMemoryMenu());
        work = std::make_unique<TDM_WORK_BASE>(ctx());
        sales = std::make_unique<SalesLogic>(ctx(), *cache, *work);
        sales->init_form();
    }

    int entry(const QString& name) const
    {
        for (int i = 0; i < sales->menu_store.size(); ++i)
            if (sales->menu_store.at(i).name == name)
                return i;
        return -1;
    }
    void tap(const QString& name)
    {
        const int index = entry(name);
        ASSERT_GE(index, 0) << name.toStdString() << " is not on the page";
        sales->menuClick(index);
    }
    QStringList names() const
    {
        QStringList shown;
        for (const menu_struct& m : sales->menu_store)
            shown << m.name;
        return shown;
    }
    QVariant value(const QString& statement, const QVariantList& values = {})
    {
        return sql::scalar(db(), statement, values);
    }

    RecordingPrinting printing;
    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<TDM_WORK_BASE> work;
    std::unique_ptr<SalesLogic> sales;
};

TEST(LabelCodes, DecodeWeightAndCountLabels)
{
    struct Case
    {
        const char* code;
        int mode;
        LabelCode::Kind kind;
        const char* item;
        double quantity;
    };
    const Case cases[] = {
        {"2200001835507", 0, LabelCode::Weighed, "1", 83.550},
        {"2200011835507", 1, LabelCode::Weighed, "1", 183.550},
        {"2100003000027", 0, LabelCode::Counted, "3", 2},
        {"2100003000027", 1, LabelCode::Counted, "3", 2},
        {"4600000000333", 0, LabelCode::None, "", 0},
        {"22000018355", 0, LabelCode::None, "", 0},
    };
    for (const Case& c : cases) {
        const LabelCode label = decode_label(QString::fromLatin1(c.code), "21", "22", c.mode);
        EXPECT_EQ(label.kind, c.kind) << c.code;
        if (c.kind != LabelCode::None) {
            EXPECT_EQ(label.item_code, c.item) << c.code;
            EXPECT_DOUBLE_EQ(label.quantity, c.quantity) << c.code;
        }
    }
}

TEST_P(SalesTest, GroupsOpenWithTheirChainAndHome)
{
    EXPECT_EQ(names().mid(0, 4), QStringList({"Бар", "Кухня", "Напитки", "Стрижка"}));
    tap("Бар");
    tap("Вина");
    tap("Красные");
    EXPECT_EQ(names(), QStringList({"В начало", "Бар", "Вина", "Красные", "Мерло"}));
    tap("В начало");
    EXPECT_EQ(names().first(), "Бар");
}

TEST_P(SalesTest, PagesSplitTheGroupAndCountTheChain)
{
    sales->page_state.page_size = 3;
    tap("Напитки");
    EXPECT_EQ(names(), QStringList({"В начало", "Напитки", "Кофе"}));
    EXPECT_EQ(sales->page_text(), "1 из 2");
    ASSERT_TRUE(sales->page_down());
    EXPECT_EQ(names(), QStringList({"Сок", "Чай"}));
    EXPECT_FALSE(sales->page_down());
    ASSERT_TRUE(sales->page_up());
    EXPECT_EQ(names().first(), "В начало");
}

TEST_P(SalesTest, SearchFoldsCyrillicAndTakesWildcardsLiterally)
{
    ASSERT_TRUE(sales->search(QStringLiteral("ко")));
    EXPECT_EQ(names(), QStringList({"Кофе"}));
    sales->search(QStringLiteral("%"));
    EXPECT_TRUE(names().isEmpty());
    sales->search(QStringLiteral("ВН-100_"));
    EXPECT_EQ(names(), QStringList({"Мерло"}));

    struct Mode
    {
        const char* type;
        const char* text;
        const char* found;
    };
    const Mode modes[] = {{"Наименование", "мер", "Мерло"},
                          {"Штрих-код", "4600000000333", "Мерло"},
                          {"Штрих-код", "2900000000021", "Кофе"},
                          {"PLU-код", "45", "Мерло"},
                          {"Код товара", "333", "Мерло"},
                          {"Артикул", "вн-1", "Мерло"}};
    sales->page_state.layout = 1;
    for (const Mode& m : modes) {
        sales->page_state.search_type = QString::fromUtf8(m.type);
        sales->search(QString::fromUtf8(m.text));
        EXPECT_EQ(names(), QStringList({QString::fromUtf8(m.found)})) << m.type << " " << m.text;
    }
}

TEST_P(SalesTest, ASundayTimePriceHoldsOnlyOnSundays)
{
    exec("INSERT INTO s_time_price (id, datebegin, dateend, timestart, timeend, seven) VALUES "
         "(1, '2026-01-01 00:00:00', '2026-12-31 00:00:00', '00:00:00', '23:59:59', 1)");
    exec("INSERT INTO t_time_price_ap (id, idautomatedpoint, timepriceid) VALUES (1, 1, 1)");
    exec("INSERT INTO t_time_price_items (id, timepriceid, itemid, price) VALUES (1, 1, 2, 99)");
    const auto price_of_coffee = [&] {
        sales->search(QStringLiteral("кофе"));
        return sales->menu_store.value(0).price;
    };
    ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 13), QTime(12, 0))); // a Sunday
    EXPECT_EQ(price_of_coffee(), 99);
    EXPECT_EQ(work->format_number(false, 2, sales->menu_store.value(0).price), "99");
    ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 14), QTime(12, 0))); // Monday
    EXPECT_EQ(price_of_coffee(), 150);
}

TEST_P(SalesTest, TheSameItemTwiceIsTwoLinesAndOneAfterReopening)
{
    tap("Напитки");
    tap("Кофе");
    tap("Кофе");
    ASSERT_EQ(sales->lines.size(), 2);
    EXPECT_EQ(sales->total_text(), "300");
    ASSERT_TRUE(sales->save_order_of_btn(false));
    const int id = sales->header.id;
    ASSERT_GT(id, 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE orderid = ?", {id}).toInt(), 2);
    ASSERT_TRUE(sales->init_form_show(id, 0, false));
    ASSERT_EQ(sales->lines.size(), 1);
    EXPECT_DOUBLE_EQ(sales->lines[0].count, 2);
    EXPECT_EQ(sales->lines[0].status, 1);
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 300);
}

TEST_P(SalesTest, CancellingOneOfThreeCarriesAThirdOfDiscountAndService)
{
    ctx().workplace().printsubord = 1; // the kitchen gets a ticket for the order and one for the refusal
    sales->header.discount_percent = 10;
    sales->header.service_percent = 5;
    tap("Кухня");
    sales->page_state.page_size = 24;
    ctx().workplace().askCount = 1;
    port().answer_input(QStringLiteral("3"));
    tap("Салат");
    ASSERT_TRUE(sales->save_order_of_btn(false));
    const int id = sales->header.id;
    port().answer_yes_no(true, QStringLiteral("Вы уверены, что хотите сделать отказ?"));
    port().answer_input(QStringLiteral("1"));
    ASSERT_EQ(sales->refuse(0), 1);

    QSqlQuery q(db());
    ASSERT_TRUE(sql::exec(q, QStringLiteral("SELECT quantity, discountsum, servicesum, coocked, salesum FROM t_order "
                                            "WHERE orderid = ? ORDER BY id"),
                          {id}));
    ASSERT_TRUE(q.next());
    const int first_id = value("SELECT MIN(id) FROM t_order WHERE orderid = ?", {id}).toInt();
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 75);
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), -1);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), -25);
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), -12.5);
    EXPECT_EQ(q.value(3).toInt(), -first_id);
    EXPECT_TRUE(work->check_sum(id));
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = ?", {id}).toDouble(), 2 * 250 * 0.95);
    ASSERT_EQ(sales->lines.size(), 1); // the cancellation joins its line: 3 - 1
    EXPECT_DOUBLE_EQ(sales->lines[0].count, 2);
    EXPECT_EQ(printing.printed, QStringList({QStringLiteral("sub:%1").arg(id), QStringLiteral("unsub:%1").arg(id)}));
    EXPECT_EQ(sql::scalar(base().dbLogs(), QStringLiteral("SELECT COUNT(*) FROM z_logs WHERE type = 4")).toInt(), 1);
}

// With a refusal reason on record, the cancellation carries the reason as
// its note; it must still count against its line, so a second refusal can
// never take more than is left and no ticket goes out for dishes never ordered.
TEST_P(SalesTest, ARefusalWithAReasonStillCountsAgainstItsLine)
{
    exec("INSERT INTO s_note (id, itemid, name) VALUES (900, -1, 'Гость передумал')");
    ctx().workplace().printsubord = 1;
    tap("Кухня");
    sales->page_state.page_size = 24;
    ctx().workplace().askCount = 1;
    port().answer_input(QStringLiteral("3"));
    tap("Салат");
    ASSERT_TRUE(sales->save_order_of_btn(false));
    const int id = sales->header.id;

    port().answer_yes_no(true, QStringLiteral("Вы уверены, что хотите сделать отказ?"));
    port().answer_input(QStringLiteral("1"));
    ASSERT_EQ(sales->refuse(0), 1);
    EXPECT_EQ(value("SELECT note FROM t_order WHERE orderid = ? AND quantity < 0", {id}).toString(), "Гость передумал");
    ASSERT_EQ(sales->lines.size(), 1);
    EXPECT_DOUBLE_EQ(sales->lines[0].count, 2);

    // Three more cannot be refused: only two are left.
    port().answer_yes_no(true, QStringLiteral("Вы уверены, что хотите сделать отказ?"));
    port().answer_input(QStringLiteral("3"));
    EXPECT_EQ(sales->refuse(0), 0);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Нельзя отказать большее количество товара чем есть на самом деле!")));

    port().answer_yes_no(true, QStringLiteral("Вы уверены, что хотите сделать отказ?"));
    port().answer_input(QStringLiteral("2"));
    ASSERT_EQ(sales->refuse(0), 1);
    EXPECT_DOUBLE_EQ(value("SELECT SUM(quantity) FROM t_order WHERE orderid = ?", {id}).toDouble(), 0);
    EXPECT_EQ(printing.printed.count(QStringLiteral("unsub:%1").arg(id)), 2);
    port().answer_yes_no(true, QStringLiteral("Вы уверены, что хотите сделать отказ?"));
    EXPECT_EQ(sales->refuse(0), 0) << "nothing is left to refuse";
    EXPECT_TRUE(port().was_shown(QStringLiteral("Эту позицию невозможно отказать!")));
}

TEST_P(SalesTest, SavedComboAndTimeBilledLinesAreLocked)
{
    tap("Напитки");
    tap("Чай");
    ASSERT_TRUE(sales->save_order_of_btn(false));
    tap("Кофе");
    sales->lines[1].complex = 1;
    order_table_struct tariff = sales->lines[1];
    tariff.complex = 0;
    tariff.note = QStringLiteral("1 ч. 30 м.");
    sales->lines.append(tariff);

    sales->change_count(0);
    sales->change_price(0);
    sales->note_row(0);
    sales->change_count(1);
    sales->change_count(2);
    EXPECT_EQ(port().shown().mid(0, 5),
              QStringList({"Нельзя изменит количество у сохраненного товара!", "Нельзя изменить цену у сохраненного товара!",
                           "Позиция сохранена, установить примечание невозможно!",
                           "Нельзя изменять количество у комбо блюда! Количество выбирается при формировании кобмо-заказа с "
                           "помощью кнопки \"Количество\"",
                           "Нельзя изменять количество у тарифа!"}));
    sales->lines[2].status = 1;
    port().answer_yes_no(true);
    EXPECT_EQ(sales->refuse(2), 0);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Эту позицию невозможно отказать!")));

    // The cashier neither deletes, repeats nor annotates lines.
    ctx().run().interface_code = 2;
    port().clear();
    sales->delete_row(1);
    sales->repeat_row(1);
    sales->note_row(1);
    EXPECT_EQ(sales->lines.size(), 3);
    EXPECT_TRUE(port().shown().isEmpty()) << port().shown().join("|").toStdString();
}

TEST_P(SalesTest, AManualNoteIsTypedOnTheOnScreenKeyboard)
{
    tap("Напитки");
    tap("Чай");
    // No stored notes: the editor opens at once; with stored ones, "Прим. ручные" opens it.
    port().answer_text(QStringLiteral("без сахара "));
    sales->note_row(0);
    EXPECT_EQ(sales->lines[0].note, QStringLiteral("без сахара"));
    exec("INSERT INTO s_note (id, itemid, name) VALUES (901, 0, 'С собой')");
    port().answer_choice(2);
    port().answer_text(QStringLiteral("горячий"));
    sales->note_row(0);
    EXPECT_EQ(sales->lines[0].note, QStringLiteral("без сахара, горячий"));
}

TEST_P(SalesTest, GuardedActionsAskTheirPasswordOrRight)
{
    const QString salt = ctx().installation().code_salt_a;
    exec("UPDATE s_automated_point SET pwdChangePrice = ?, pwdDeleteFromOrder = ? WHERE id = 1",
         {derive_point_password("4321", salt), derive_point_password("9999", salt)});
    tap("Напитки");
    tap("Чай");
    tap("Кофе");

    // The price: a wrong password refuses, the right one lets the price be typed.
    port().answer_input(QStringLiteral("1111"));
    sales->change_price(0);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Введите пароль для \"Изменение цены\"")));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Не верный пароль!")));
    EXPECT_DOUBLE_EQ(sales->lines[0].price, 100);
    port().answer_input(QStringLiteral("4321"));
    port().answer_input(QStringLiteral("80,5"));
    sales->change_price(0);
    EXPECT_DOUBLE_EQ(sales->lines[0].price, 80.5);
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 80.5 + 150);
    // A point that forbids selling at zero refuses a zero price here too.
    ctx().workplace().block_zero_sale = 1;
    port().answer_input(QStringLiteral("4321"));
    port().answer_input(QStringLiteral("0"));
    sales->change_price(0);
    EXPECT_DOUBLE_EQ(sales->lines[0].price, 80.5);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Нельзя совершить продажу по цене НОЛЬ (0)!")));
    ctx().workplace().block_zero_sale = 0;

    // Deleting a new line: the point password when the employee has no rights row...
    port().clear();
    port().answer_input(QStringLiteral("0000"));
    sales->delete_row(1);
    EXPECT_EQ(port().shown(), QStringList({"Введите пароль для \"удаления из счета\"", "Неверный пароль!"}));
    EXPECT_EQ(sales->lines.size(), 2);
    port().answer_input(QStringLiteral("9999"));
    sales->delete_row(1);
    EXPECT_EQ(sales->lines.size(), 1);
    // ...and the right alone when there is one.
    exec("INSERT INTO t_employee_front_rights (id, empid, can_delete_row) VALUES (1, 1, 0)");
    port().clear();
    sales->delete_row(0);
    EXPECT_EQ(port().shown(), QStringList({"Нет прав!"}));
    EXPECT_EQ(sales->lines.size(), 1);
    exec("UPDATE t_employee_front_rights SET can_delete_row = 1");
    sales->delete_row(0);
    EXPECT_TRUE(sales->lines.isEmpty());
}

TEST_P(SalesTest, TapChecksRunInTheirOrder)
{
    // Stock 2 and 2 in the order: one more warns, or is refused.
    ctx().workplace().warn_about_remains = 1;
    ctx().workplace().warehouseid = 1;
    exec("INSERT INTO temp_remains (item_id, quantity, warehouseid) VALUES (1, 2, 1)");
    tap("Напитки");
    tap("Чай");
    tap("Чай");
    port().answer_yes_no(false, QStringLiteral("\"Чай\" выбрали (3) больше чем есть на складе (2) ... Хотите продолжить?"));
    tap("Чай");
    EXPECT_EQ(sales->lines.size(), 2);
    ctx().workplace().not_allow_negative_remains_sale = 1;
    tap("Чай");
    EXPECT_TRUE(port().was_shown(QStringLiteral("\"Чай\" нехватает на складе! Функцию запрета")));
    EXPECT_EQ(sales->lines.size(), 2);

    // A fraction of a piece becomes whole; a too large or too small number cancels.
    ctx().workplace().warn_about_remains = 0;
    ctx().workplace().askCount = 1;
    port().answer_input(QStringLiteral("1,5"));
    tap("Кофе");
    EXPECT_DOUBLE_EQ(sales->lines.last().count, 1);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Товар не является весовым...")));
    port().answer_input(QStringLiteral("10000000"));
    tap("Кофе");
    port().answer_input(QStringLiteral("0"));
    tap("Кофе");
    EXPECT_TRUE(port().was_shown(QStringLiteral("Слишком большое число!")));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Слишком маленькое число!")));
    EXPECT_EQ(sales->lines.size(), 3);

    // Only by barcode.
    ctx().workplace().only_shtrih = true;
    sales->search(QStringLiteral("мерло"));
    tap("Мерло");
    EXPECT_TRUE(port().was_shown(QStringLiteral("Данный товар можно продать только по штрихкоду")));
    EXPECT_EQ(sales->lines.size(), 3);
}

TEST_P(SalesTest, CertificatesStandAlone)
{
    exec("INSERT INTO s_certificates (id, itemid, sum) VALUES (5, 4, 1000)");
    ASSERT_TRUE(cache->FillMemoryMenu());
    ctx().run().interface_code = 4;
    sales->sell_certificate = [](const menu_struct& m) { return std::optional<int>(m.certificate_id); };
    sales->search(QStringLiteral("салат"));
    tap("Салат");
    ASSERT_EQ(sales->lines.size(), 1);
    EXPECT_EQ(sales->lines[0].certificate_id, 5);
    tap("Салат");
    EXPECT_TRUE(port().was_shown(QStringLiteral("В счете можно продать только один сертификат...")));
    sales->lines.clear();
    sales->search(QStringLiteral("чай"));
    tap("Чай");
    sales->search(QStringLiteral("салат"));
    tap("Салат");
    EXPECT_TRUE(port().was_shown(QStringLiteral("Нельзя продать сертификат если в счете имеются другие позиции...")));
    EXPECT_EQ(sales->lines.size(), 1);
}

TEST_P(SalesTest, ScansFindItemsAndLabels)
{
    sales->item_bar_code(QStringLiteral("12*4"), QStringLiteral("barcode"));
    EXPECT_TRUE(port().was_shown(QStringLiteral("В штрихкоде \"12*4\", присутствуют специальные символы!")));
    ASSERT_TRUE(sales->item_bar_code(QStringLiteral("2900000000021"), QStringLiteral("barcode")));
    EXPECT_EQ(sales->lines.last().prot_item_name, "Кофе");
    // A weighed label of item 105 (Сахар), 1.250 kg; a counted label of 2 x item 101 (Чай).
    ASSERT_TRUE(sales->item_bar_code(QStringLiteral("2200105012507"), QStringLiteral("barcode")));
    EXPECT_EQ(sales->lines.last().prot_item_name, "Сахар");
    EXPECT_DOUBLE_EQ(sales->lines.last().count, 1.25);
    ASSERT_TRUE(sales->item_bar_code(QStringLiteral("2100101000020"), QStringLiteral("barcode")));
    EXPECT_EQ(sales->lines.last().prot_item_name, "Чай");
    EXPECT_DOUBLE_EQ(sales->lines.last().count, 2);
    EXPECT_FALSE(sales->item_bar_code(QStringLiteral("4000000000000"), QStringLiteral("barcode")));
    EXPECT_TRUE(port().was_shown(QStringLiteral("\"4000000000000\" - товар НЕ найден или в стоп листе!")));
}

TEST_P(SalesTest, ARefusedSaveKeepsTheOrderAndLeavesNoTransactionOpen)
{
    tap("Напитки");
    tap("Чай");
    exec("UPDATE d_changes SET closed = 1");
    EXPECT_FALSE(sales->save_order_of_btn(false));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Нельзя сохранить счёт, если смена закрыта!")));
    EXPECT_FALSE(base().in_transaction());
    EXPECT_EQ(sales->lines.size(), 1);
    EXPECT_EQ(sales->lines[0].status, 0);
}

TEST_P(SalesTest, PreBillLocksTheOrderAndAMismatchRollsItBack)
{
    ctx().workplace().printsubord = 1;
    ctx().workplace().printorder = 1;
    tap("Напитки");
    tap("Чай");
    ASSERT_TRUE(sales->save_order_of_btn(false));
    const int id = sales->header.id;
    EXPECT_EQ(printing.printed, QStringList({QStringLiteral("sub:%1").arg(id)}));

    // Lines and header that disagree by 1.5: the pre-bill is refused and rolled back.
    exec("UPDATE d_order SET totalsum = 101.5 WHERE id = ?", {id});
    EXPECT_FALSE(sales->save_order_of_btn(true));
    EXPECT_EQ(value("SELECT printed FROM d_order WHERE id = ?", {id}).toInt(), 0);
    EXPECT_EQ(sales->header.printed, 0);

    // A printer failure after the commit keeps the order saved and printed.
    exec("UPDATE d_order SET totalsum = 100 WHERE id = ?", {id});
    printing.fail_with = QStringLiteral("нет бумаги");
    EXPECT_TRUE(sales->save_order_of_btn(true));
    EXPECT_EQ(value("SELECT printed FROM d_order WHERE id = ?", {id}).toInt(), 1);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Счет был сохранен, но произошла ошибка при печати счета! #%1").arg(id)));
}

// The first pre-bill of a new order fails after its header and lines were
// written (the database refuses to mark it printed): everything is rolled
// back, the order stays on screen as before, and the next press saves it
// whole instead of writing lines for a header that no longer exists.
TEST_P(SalesTest, AFailedFirstPreBillIsSavedWholeByTheNextPress)
{
    tap("Напитки");
    tap("Чай");
    tap("Кофе");
    const QList<order_table_struct> before = sales->lines;
    if (mysql())
        exec("CREATE TRIGGER refuse_printed BEFORE UPDATE ON d_order FOR EACH ROW "
             "BEGIN IF NEW.printed = 1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'disk full'; END IF; END");
    else
        exec("CREATE TRIGGER refuse_printed BEFORE UPDATE OF printed ON d_order WHEN NEW.printed = 1 "
             "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_FALSE(sales->save_order_of_btn(true));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Ошибка сохранения счета при печати! ")));
    EXPECT_FALSE(base().in_transaction());
    EXPECT_EQ(sales->header.id, 0) << "the rolled-back header is forgotten";
    ASSERT_EQ(sales->lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sales->lines[i].status, 0);
        EXPECT_EQ(sales->lines[i].pos_id, before[i].pos_id);
    }
    EXPECT_EQ(value("SELECT count(*) FROM d_order").toInt(), 0);
    EXPECT_EQ(value("SELECT count(*) FROM t_order").toInt(), 0);

    exec("DROP TRIGGER refuse_printed");
    ASSERT_TRUE(sales->save_order_of_btn(true)) << port().shown().join("|").toStdString();
    EXPECT_EQ(value("SELECT count(*) FROM d_order WHERE printed = 1").toInt(), 1);
    EXPECT_EQ(value("SELECT count(*) FROM t_order WHERE orderid = ?", {sales->header.id}).toInt(), 2);
    EXPECT_EQ(value("SELECT count(*) FROM t_order WHERE orderid NOT IN (SELECT id FROM d_order)").toInt(), 0);
}

// The pre-bill of a deferred bill marks and checks the deferred tables, never
// the real order that happens to have the same id, and prints no document
// of that other order.
TEST_P(SalesTest, PreBillOfADeferredBillTouchesOnlyTheDeferredTables)
{
    ctx().workplace().printsubord = 1;
    ctx().workplace().printorder = 1;
    tap("Напитки");
    tap("Кофе");
    ASSERT_TRUE(sales->save_order_of_btn(false)); // a real order, id 1
    const int real_id = sales->header.id;

    sales->init_form();
    sales->deferred = true;
    tap("Напитки");
    tap("Чай");
    printing.printed.clear();
    ASSERT_TRUE(sales->save_order_of_btn(true)) << port().shown().join("|").toStdString();
    const int deferred_id = sales->header.id;
    ASSERT_EQ(deferred_id, real_id) << "the fixture needs both ids equal to show the fault";
    EXPECT_EQ(value("SELECT printed FROM d_order_temp WHERE id = ?", {deferred_id}).toInt(), 1);
    EXPECT_EQ(value("SELECT printed FROM d_order WHERE id = ?", {real_id}).toInt(), 0);
    EXPECT_TRUE(printing.printed.isEmpty()) << printing.printed.join(",").toStdString();
}

// Removing a new line of an unlocked order enters the audit trail.
TEST_P(SalesTest, RemovedLineEntersTheAuditTrailOfAnUnlockedOrder)
{
    tap("Напитки");
    tap("Чай");
    tap("Кофе");
    ASSERT_TRUE(sales->save_order_of_btn(false));
    const int id = sales->header.id;
    exec("INSERT INTO z_strange_actions (descr, orderid, itemid, order_value, action) VALUES ('Разблокировка', ?, 0, 250, 1)",
         {id});
    tap("Сок");
    exec("INSERT INTO t_employee_front_rights (id, empid, can_delete_row) VALUES (1, 1, 1)");
    sales->delete_row(2);
    EXPECT_EQ(value("SELECT itemid FROM z_strange_actions WHERE orderid = ? AND action = 7", {id}).toInt(), 3);
    EXPECT_EQ(value("SELECT descr FROM z_strange_actions WHERE orderid = ? AND action = 7", {id}).toString(), "Удалена позиция");
}

// The order's discount and service percents: a whole number asked after the
// point password, above 100 reset to 0, every line following the order
// again; a line's own percent of 0 makes it free of the order's.
TEST_P(SalesTest, DiscountAndServicePercentsOfTheOrderAndItsLines)
{
    const QString salt = ctx().installation().code_salt_a;
    exec("UPDATE s_automated_point SET pwdDiscount = ? WHERE id = 1", {derive_point_password("4321", salt)});
    sales->header.service_percent = 0;
    tap("Напитки");
    tap("Чай");
    tap("Кофе");
    const auto discounts = [&] {
        double sum = 0;
        for (const order_table_struct& line : sales->lines)
            sum += line.discount_sum;
        return sum;
    };

    port().answer_input(QStringLiteral("1111"));
    sales->order_discount();
    EXPECT_TRUE(port().was_shown(QStringLiteral("Не верный пароль!")));
    EXPECT_EQ(sales->header.discount_percent, 0);

    port().answer_input(QStringLiteral("4321"));
    port().answer_input(QStringLiteral("150"));
    sales->order_discount();
    EXPECT_TRUE(port().was_shown(QStringLiteral("Неправильно ввели скидку...")));
    EXPECT_EQ(sales->header.discount_percent, 0) << "above 100 gives no discount";

    port().answer_input(QStringLiteral("4321"));
    port().answer_input(QStringLiteral("10,9"));
    sales->order_discount();
    EXPECT_EQ(sales->header.discount_percent, 10) << "truncated to a whole percent";
    EXPECT_DOUBLE_EQ(discounts(), 25);
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 225);

    // A refused entry keeps the discount the order has.
    port().answer_input(QStringLiteral("4321"));
    port().answer_input(QStringLiteral("150"));
    sales->order_discount();
    EXPECT_EQ(sales->header.discount_percent, 10) << "the refused 150 leaves the 10 in place";
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 225);
    port().answer_input(QStringLiteral("5"));
    sales->order_service();
    ASSERT_EQ(sales->header.service_percent, 5);
    port().answer_input(QStringLiteral("150"));
    sales->order_service();
    EXPECT_TRUE(port().was_shown(QStringLiteral("Неправильно ввели сервис...")));
    EXPECT_EQ(sales->header.service_percent, 5) << "a refused service keeps the one in place";
    port().answer_input(QStringLiteral("0"));
    sales->order_service();
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 225);

    // The tea is made free of the order's discount; the right spares the password.
    exec("INSERT INTO t_employee_front_rights (id, empid, can_discount, can_service) VALUES (1, 1, 1, 1)");
    port().clear();
    port().answer_input(QStringLiteral("0"));
    sales->line_discount(0);
    EXPECT_FALSE(port().was_shown(QStringLiteral("Введите пароль для \"Скидки\"")));
    EXPECT_DOUBLE_EQ(sales->lines[0].discount_sum, 0);
    EXPECT_DOUBLE_EQ(sales->lines[1].discount_sum, 15);
    EXPECT_EQ(sales->header.old_discount, -2);

    // A line's own service: 20 % on the coffee only.
    port().answer_input(QStringLiteral("20"));
    sales->line_service(1);
    EXPECT_DOUBLE_EQ(sales->lines[1].service_sum, 30);
    EXPECT_DOUBLE_EQ(sales->lines[0].service_sum, 0);
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 100 + 150 - 15 + 30);

    // A new order percent puts every line back under the order's; with the
    // right no password is asked.
    port().answer_input(QStringLiteral("20"));
    sales->order_discount();
    EXPECT_DOUBLE_EQ(discounts(), 50);
    EXPECT_DOUBLE_EQ(sales->lines[1].service_sum, 0);

    // Saved lines keep what they were saved with.
    ASSERT_TRUE(sales->save_order_of_btn(false)) << port().shown().join("|").toStdString();
    sales->line_discount(0);
    EXPECT_TRUE(port().was_shown(QStringLiteral("На сохраненную позицию нельзя установить скидку!")));
}

// The discount amount is spread over the lines and saved as this
// workstation's own discount; more than the order is worth makes it free.
TEST_P(SalesTest, TheDiscountAmountIsSpreadOverTheLinesAndSavedAsTheLocalDiscount)
{
    const QString salt = ctx().installation().code_salt_a;
    exec("UPDATE s_automated_point SET pwdDiscount = ? WHERE id = 1", {derive_point_password("4321", salt)});
    sales->header.service_percent = 0;
    tap("Напитки");
    tap("Чай");
    tap("Кофе");
    port().answer_input(QStringLiteral("4321"));
    port().answer_input(QStringLiteral("100,7"));
    sales->discount_amount();
    EXPECT_DOUBLE_EQ(sales->header.sum_value, 100);
    EXPECT_DOUBLE_EQ(sales->lines[0].discount_sum + sales->lines[1].discount_sum, 100);
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 150);
    ASSERT_TRUE(sales->save_order_of_btn(false)) << port().shown().join("|").toStdString();
    EXPECT_EQ(value("SELECT discountid FROM d_order WHERE id = ?", {sales->header.id}).toInt(), -777);
    EXPECT_DOUBLE_EQ(value("SELECT discountsum FROM d_order WHERE id = ?", {sales->header.id}).toDouble(), 100);

    sales->init_form();
    tap("Напитки");
    tap("Чай");
    port().answer_input(QStringLiteral("4321"));
    port().answer_input(QStringLiteral("500"));
    sales->discount_amount();
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 0) << "more than the order is worth";
}

// A client picked from the list brings the card's programme: 10 % in the
// cafe and no service; in the sales interface the programme gives nothing.
TEST_P(SalesTest, AChosenClientBringsTheDiscountOfTheCard)
{
    exec("INSERT INTO s_clients (id, name, isgroup, phone) VALUES (1, 'Постоянные', 1, ''), (2, 'Иванов', 0, '+7701'), "
         "(3, 'Петров', 0, '')");
    exec("INSERT INTO s_discount (id, name, percentvalue, servicepercent, usediscountsincafe, useserviceincafe, "
         "usediscountsinfastfood) VALUES (7, 'Постоянный гость', 10, 5, 1, 0, 0)");
    exec("INSERT INTO r_client_sum (id, clientid, idap, summa) VALUES (1, 2, 1, 5000)");
    exec("INSERT INTO t_discount_ap (id, discountid, apid) VALUES (1, 7, 1)");
    exec("INSERT INTO t_discount_clients (id, discountid, clientid) VALUES (1, 7, 2)");
    ctx().workplace().m_usediscount = true;
    ctx().workplace().service_percent = 10;
    tap("Напитки");
    tap("Чай");
    tap("Кофе");

    port().answer_choice(1, 0); // the list is by name: Иванов first, the folder left out
    SalesScreen screen(ctx(), *sales, *work, *cache);
    screen.btn_clientClick();
    EXPECT_EQ(sales->header.client_id, 2);
    EXPECT_EQ(sales->header.client_name, "Иванов");
    EXPECT_EQ(sales->header.discount_id, 7);
    EXPECT_EQ(sales->header.discount_percent, 10);
    EXPECT_EQ(sales->header.service_percent, 0) << "the programme gives no service in the cafe";
    EXPECT_DOUBLE_EQ(sales->header.full_sum, 5000);
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 225);

    // A client without a card: the point's service, no discount.
    ASSERT_TRUE(sales->get_client(3));
    EXPECT_EQ(sales->header.discount_id, 0);
    EXPECT_EQ(sales->header.discount_percent, 0);
    EXPECT_EQ(sales->header.service_percent, 10);
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 275);

    EXPECT_FALSE(sales->get_client(1)) << "a folder is no client";
    EXPECT_FALSE(sales->get_client(99));
    EXPECT_EQ(sales->header.client_id, 3);

    ctx().run().interface_code = 4;
    ASSERT_TRUE(sales->get_client(2));
    EXPECT_EQ(sales->header.discount_percent, 0) << "no discount in the sales interface";
    EXPECT_EQ(sales->header.gift_count, 0);

    // Gifts for purchases, with the gifts switched on for the point and the account.
    exec("UPDATE s_discount SET usegiftsinfastfood = 1 WHERE id = 7");
    ctx().workplace().with_gifts = 1;
    ctx().workplace().m_usegifts = true;
    ASSERT_TRUE(sales->get_client(2));
    EXPECT_EQ(sales->header.gift_count, 1);
}

// The programme's finer rules: a service of -1 keeps the point's, a
// certificate without a sum discount becomes a sum discount spread over the
// lines, and a client change clears the percents typed on lines.
TEST_P(SalesTest, TheProgrammeOfAClientAppliesItsServiceAndCertificate)
{
    exec("INSERT INTO s_clients (id, name, isgroup) VALUES (2, 'Иванов', 0), (3, 'Петров', 0)");
    exec("INSERT INTO s_discount (id, name, percentvalue, servicepercent, certificateid, usediscountsincafe, "
         "useserviceincafe, usecertificates, usesumdiscount) VALUES "
         "(7, 'Сервис точки', 0, -1, 0, 1, 1, 0, 0), (8, 'Сертификат', 0, 0, 3, 1, 0, 1, 0)");
    exec("INSERT INTO s_certificates (id, itemid, sum) VALUES (3, 0, 200)");
    exec("INSERT INTO t_discount_ap (id, discountid, apid) VALUES (1, 7, 1), (2, 8, 1)");
    exec("INSERT INTO t_discount_clients (id, discountid, clientid) VALUES (1, 7, 2), (2, 8, 3)");
    ctx().workplace().m_usediscount = true;
    ctx().workplace().m_usecertificate = true;
    exec("INSERT INTO t_employee_front_rights (id, empid, can_discount, can_service) VALUES (1, 1, 1, 1)");
    ctx().workplace().service_percent = 10;
    tap("Напитки");
    tap("Чай");
    tap("Кофе");
    port().answer_input(QStringLiteral("50"));
    sales->line_discount(1);
    ASSERT_DOUBLE_EQ(sales->lines[1].discount_sum, 75);

    ASSERT_TRUE(sales->get_client(2));
    EXPECT_EQ(sales->header.service_percent, 10) << "a programme service of -1 keeps the point's";
    EXPECT_DOUBLE_EQ(sales->lines[1].discount_sum, 0) << "the typed line percent is cleared";
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 275);

    ASSERT_TRUE(sales->get_client(3));
    EXPECT_EQ(sales->header.use_sum_discount, 1);
    EXPECT_DOUBLE_EQ(sales->header.sum_value, 200);
    EXPECT_DOUBLE_EQ(sales->lines[0].discount_sum + sales->lines[1].discount_sum, 200);
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 50);
}

// A client with a price type of its own: the order asks before taking it,
// and the new lines follow the client's prices (the item card's where the
// price list has none). "Нет" leaves the order as it was.
TEST_P(SalesTest, AClientsPriceTypeAsksAndRepricesTheLines)
{
    exec("INSERT INTO s_clients (id, name, isgroup) VALUES (2, 'Опт Торг', 0)");
    exec("INSERT INTO s_prices_types (id, name) VALUES (5, 'Оптовая')");
    exec("INSERT INTO s_prices_types_link (id, clientid, pricetypeid) VALUES (1, 2, 5)");
    exec("INSERT INTO r_prices_types (id, itemid, pricetypeid, price, mark_deleted) VALUES (1, 1, 5, 80, 0)");
    ctx().workplace().service_percent = 0;
    tap("Напитки");
    tap("Чай");
    tap("Кофе");
    ASSERT_DOUBLE_EQ(sales->header.total_sum, 250);

    port().answer_choice(1, 1); // "Оптовая" after "[Карточка товара]"
    port().answer_yes_no(false, QStringLiteral("Выбранный клиент имеет другой тип цен! Перезаполнить табличную часть?"));
    EXPECT_FALSE(sales->get_client(2));
    EXPECT_NE(sales->header.client_id, 2);
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 250);

    port().answer_choice(1, 1);
    port().answer_yes_no(true);
    ASSERT_TRUE(sales->get_client(2));
    EXPECT_EQ(sales->header.type_price_id, 5);
    EXPECT_DOUBLE_EQ(sales->lines[0].price, 80);
    EXPECT_DOUBLE_EQ(sales->lines[1].price, 150) << "no price in the list: the item card's";
    EXPECT_DOUBLE_EQ(sales->header.total_sum, 230);

    // The client's card read by the scanner finds the same client; the
    // card's own price ("[Карточка товара]") asks nothing and goes back.
    exec("UPDATE s_clients SET shtrih = '4455' WHERE id = 2");
    port().answer_choice(1, 0);
    ASSERT_TRUE(sales->get_client(0, QStringLiteral(";4455?")));
    EXPECT_EQ(sales->header.type_price_id, ctx().workplace().sell_price_id);
    EXPECT_DOUBLE_EQ(sales->lines[0].price, 100);
    EXPECT_FALSE(sales->get_client(0, QStringLiteral("0000")));
}

// In the sales interface a programme that pays with points shows the
// client's points on "Подарок".
TEST_P(SalesTest, APointsProgrammeShowsThePointsOnTheGiftButton)
{
    exec("INSERT INTO s_clients (id, name, isgroup) VALUES (2, 'Иванов', 0)");
    exec("INSERT INTO s_discount (id, name, usebalanceinfastfood, usegiftsinfastfood) VALUES (7, 'Баллы', 1, 1)");
    exec("INSERT INTO t_discount_ap (id, discountid, apid) VALUES (1, 7, 1)");
    exec("INSERT INTO t_discount_clients (id, discountid, clientid) VALUES (1, 7, 2)");
    exec("INSERT INTO d_balance_total (clientid, deposit, points) VALUES (2, 0, 35)");
    ctx().workplace().m_usediscount = true;
    ctx().workplace().with_gifts = 1;
    ctx().workplace().m_usegifts = true;
    ctx().run().interface_code = 4;
    ASSERT_TRUE(sales->get_client(2));
    EXPECT_EQ(sales->gift_caption, QStringLiteral("Подарок(35)"));
    EXPECT_EQ(sales->header.client_name, QStringLiteral("(35) Иванов"));
    EXPECT_EQ(sales->header.gift_count, 0) << "gifts for points, not for purchases";
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(SalesTest);
