// The sales screen as a whole, without widgets: the stop list, the order
// status lists, the notes, the header actions, leaving and the deferred bills.
#include "OrderFixture.h"

#include "MenuCache.h"
#include "OrderNotes.h"
#include "OrderStatusBoard.h"
#include "OrderStatusList.h"
#include "SalesLogic.h"
#include "SalesScreen.h"
#include "StopList.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "sql_util.h"

#include <gtest/gtest.h>

namespace {

// An order status board that always reports itself running and counts each send_board call in
// sent, so a test can see how often the status list pushed an update.
class CountingBoard : public OrderStatusBoard
{
public:
    bool running() const override { return true; }
    void send_board() override { ++sent; }
    // Starts at zero; OrderStatusClassification expects 2 after one mark_ready and one
    // mark_issued, one push per successful mark.
    int sent = 0;
};

// Builds the sales stack in dependency order: the menu cache, then the work base, then SalesLogic
// over both, then SalesScreen over all three. The tests drive this logic directly, with no
// widgets.
class SalesScreenLogicTest : public OrderDatabaseTest
{
protected:
    void SetUp() override
    {
        OrderDatabaseTest::SetUp();
        // When the base SetUp skipped the test or failed fatally there is no usable database, so
        // nothing below is built.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Gives item 2 a barcode and a search name before the cache is filled, so the filled menu
        // already holds them for the barcode and search checks in the stop-list test.
        exec("UPDATE s_items SET mainShtrih = '4600000000024', search_item_name = UPPER(name) WHERE id = 2");
        cache = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        ASSERT_TRUE(cache->FillMemoryMenu());
        work = std::make_unique<TDM_WORK_BASE>(ctx());
        sales = std::make_unique<SalesLogic>(ctx(), *cache, *work);
        screen = std::make_unique<SalesScreen>(ctx(), *sales, *work, *cache);
    }

    // Sets the interface code in the run settings before opening, because the interface in force
    // decides which buttons and exit rules apply (see ButtonsPerInterface); 3 and 4 are the codes
    // used here.
    void open(int interface_code, const SalesScreenRequest& request = {})
    {
        ctx().run().interface_code = interface_code;
        ASSERT_TRUE(screen->open(request));
    }
    // Finds the first menu_store entry with that caption on the current page and clicks it by
    // index, as a tap on its button would; a missing caption fails the test instead of silently
    // doing nothing.
    void tap(const QString& name)
    {
        for (int i = 0; i < sales->menu_store.size(); ++i)
            if (sales->menu_store.at(i).name == name) {
                sales->menuClick(i);
                return;
            }
        FAIL() << name.toStdString() << " is not on the page";
    }
    // Goes to page 0 first so the group is reachable from any page, then opens the group and taps
    // the item; each call adds one line unless the item is refused.
    void add(const QString& group, const QString& item)
    {
        sales->show_page(0);
        tap(group);
        tap(item);
    }
    // Runs a single-value query and reads it as an int; a null result reads as 0 through toInt.
    int count(const QString& statement) { return sql::scalar(db(), statement).toInt(); }

    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<TDM_WORK_BASE> work;
    std::unique_ptr<SalesLogic> sales;
    std::unique_ptr<SalesScreen> screen;
};

TEST_P(SalesScreenLogicTest, StoppedItemIsRefusedTwiceAndWhereverItIsChosen)
{
    StopList stop_list(ctx(), *cache);
    // The first add succeeds; the second for the same id is refused with a message and writes no
    // second row, so d_stop_list holds exactly one row.
    EXPECT_TRUE(stop_list.add_to_stop_list(2, QStringLiteral("Кофе")));
    EXPECT_FALSE(stop_list.add_to_stop_list(2, QStringLiteral("Кофе")));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Товар уже в стоп листе...")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_stop_list"), 1);
    // Only the successful add writes a journal entry of type 2 in the logs database, so the count
    // is 1, not 2.
    EXPECT_EQ(sql::scalar(base().dbLogs(), QStringLiteral("SELECT COUNT(*) FROM z_logs WHERE type = 2 AND front_descr = ?"),
                          {QStringLiteral("Перенос товара Кофе в стоп лист Анна")}) // the journal drops quotes
                  .toInt(),
              1);
    EXPECT_TRUE(stop_list.is_in_stop_list(2));
    stop_list.stop_list_closed(); // the menu cache sees it now

    open(3);
    add(QStringLiteral("Напитки"), QStringLiteral("Кофе")); // a tap on the grey button does nothing
    // The search results page offers the stopped item as well; tapping it there is refused too.
    sales->search(QStringLiteral("коф"));
    tap(QStringLiteral("Кофе"));
    EXPECT_TRUE(sales->lines.isEmpty());
    // The barcode set in SetUp is refused with a message, so all three routes, group page, search
    // and scan, leave the order empty.
    sales->item_bar_code(QStringLiteral("4600000000024"), QStringLiteral("barcode"));
    EXPECT_TRUE(port().was_shown(QStringLiteral("Товар находится в стоп-листе!")));
    EXPECT_TRUE(sales->lines.isEmpty());

    // Removed again, the item sells after the screen closed.
    const QList<StoppedItem> stopped = stop_list.show_stop_list();
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped.first().name, QStringLiteral("Кофе"));
    // The removal alone is not enough for the sales side: stop_list_closed is called again so the
    // cache drops the item from its stopped set.
    EXPECT_TRUE(stop_list.remove_from_stop_list(stopped.first()));
    stop_list.stop_list_closed();
    // Clears the search term set above before going back through the group pages.
    sales->search(QString());
    add(QStringLiteral("Напитки"), QStringLiteral("Кофе"));
    EXPECT_EQ(sales->lines.size(), 1);
}

TEST_P(SalesScreenLogicTest, StopListCatalogueStartsGroupPagesWithAll)
{
    StopList stop_list(ctx(), *cache);
    // Parent 0 is the top level, which has no "all" entry in front; group 10's page starts with
    // it, at pos_id 0, followed by three items (4 entries in all).
    const QList<StopListEntry> top = stop_list.menu_sql_slist(0);
    ASSERT_FALSE(top.isEmpty());
    EXPECT_NE(top.first().name, QStringLiteral("Все"));
    const QList<StopListEntry> drinks = stop_list.menu_sql_slist(10);
    ASSERT_EQ(drinks.size(), 4);
    EXPECT_EQ(drinks.first().name, QStringLiteral("Все"));
    EXPECT_EQ(drinks.first().pos_id, 0);
}

// Orders of the open shift by the kitchen status of their lines. A
// cancellation line (negative quantity, coocked = minus the cancelled line)
// never holds the order back and keeps its link when the order is marked.
TEST_P(SalesScreenLogicTest, OrderStatusClassification)
{
    // Each case becomes one order; its lines get the listed kitchen statuses in line id order.
    struct Case
    {
        const char* name;
        QList<int> statuses; // kitchen status of each ordered line
        bool with_cancellation;
        const char* list; // "new", "ready" or "none"
    };
    // Expected outcomes: all lines at 2 are ready, a line at 1 or 0 keeps the order new, all lines
    // at 3 put it in neither list, and a cancellation line leaves the outcome as it would be
    // without it.
    const Case cases[] = {
        {"all ready", {2, 2}, false, "ready"},
        {"one cooking", {2, 1}, false, "new"},
        {"all issued", {3, 3}, false, "none"},
        {"ready with a cancellation", {2, 2}, true, "ready"},
        {"untouched with a cancellation", {0}, true, "new"},
    };
    // Maps each saved order id to its case so a failed check below can print the case name.
    QHash<int, const Case*> order_case;
    for (const Case& c : cases) {
        order_header_struct h = header();
        QList<order_table_struct> lines;
        for (int i = 0; i < c.statuses.size(); ++i) {
            lines << line(1, 1, 100);
            lines.last().division_id = 1;  // a kitchen's line
        }
        // The false flag saves to t_order; with true, as in DeletingADeferredBillIsOneTransaction,
        // the order goes to the deferred tables.
        ASSERT_TRUE(base().start_transaction());
        ASSERT_GT(work->save_to_base(h, lines, false), 0);
        ASSERT_TRUE(base().commit_transaction());
        // Reads the line ids in id order so statuses[i] goes to the i-th saved line.
        const QList<QVariant> ids = [&] {
            QList<QVariant> v;
            QSqlQuery q(db());
            sql::exec(q, QStringLiteral("SELECT id FROM t_order WHERE orderid = ? ORDER BY id"), {h.id});
            while (q.next())
                v << q.value(0);
            return v;
        }();
        // Statuses are written after saving, straight in SQL; for {2, 1} the first line gets 2 and
        // the second 1.
        for (int i = 0; i < ids.size(); ++i)
            exec("UPDATE t_order SET coocked = ? WHERE id = ?", {c.statuses.at(i), ids.at(i)});
        // The cancellation line has quantity -1, sum -100, and coocked set to minus the first
        // line's id; with a first line id of 7 it would hold -7.
        if (c.with_cancellation)
            exec("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum, coocked) "
                 "VALUES (?, 1, 0, -1, 100, -100, -100, ?)",
                 {h.id, -ids.first().toInt()});
        // The pointer into cases stays valid because cases lives until the end of the test.
        order_case.insert(h.id, &c);
    }
    CountingBoard board;
    OrderStatusList list(ctx(), &board);
    ASSERT_TRUE(list.read());
    for (auto it = order_case.cbegin(); it != order_case.cend(); ++it) {
        // Tells whether the order under check appears in the given list.
        const auto in = [&](const QList<OrderStatusRow>& rows) {
            return std::any_of(rows.begin(), rows.end(), [&](const OrderStatusRow& r) { return r.order_id == it.key(); });
        };
        const QString expected = QLatin1String(it.value()->list);
        EXPECT_EQ(in(list.new_orders), expected == "new") << it.value()->name;
        EXPECT_EQ(in(list.ready_orders), expected == "ready") << it.value()->name;
    }

    // Marking the order with a cancellation: ready, then issued; the
    // cancellation keeps its link all the way.
    const int with_cancellation = order_case.key(&cases[4]);
    // Queues a yes for the confirmation that mark_ready asks before changing the status.
    port().answer_yes_no(true, QStringLiteral("Проставить заказу статус - ГОТОВО?"));
    // Its only real line was at 0, yet after the mark the order is in ready_orders.
    ASSERT_TRUE(list.mark_ready({with_cancellation, {}}));
    EXPECT_TRUE(std::any_of(list.ready_orders.begin(), list.ready_orders.end(),
                            [&](const OrderStatusRow& r) { return r.order_id == with_cancellation; }));
    port().answer_yes_no(true, QStringLiteral("Проставить заказу статус - ВЫДАН?"));
    ASSERT_TRUE(list.mark_issued({with_cancellation, {}}));
    EXPECT_EQ(board.sent, 2);
    // After both marks the cancellation line's coocked still equals minus the smallest line id of
    // the order, which is the first saved line.
    EXPECT_EQ(sql::scalar(db(), QStringLiteral("SELECT coocked FROM t_order WHERE orderid = ? AND quantity < 0"),
                          {with_cancellation})
                  .toInt(),
              -sql::scalar(db(), QStringLiteral("SELECT MIN(id) FROM t_order WHERE orderid = ?"), {with_cancellation}).toInt());
    // The one positive line ended at 3, the issued status.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM t_order WHERE orderid = %1 AND quantity > 0 AND coocked = 3")
                        .arg(with_cancellation)),
              1);
}

TEST_P(SalesScreenLogicTest, OrderCommentAndTextKeyboard)
{
    // Each \n becomes \r\n and a final \r\n is appended: "A\nB" gives "A\r\nB\r\n". An empty note
    // stays empty, with no line end added.
    EXPECT_EQ(note_with_line_ends(QStringLiteral("Без лука\nК 19:00")), QStringLiteral("Без лука\r\nК 19:00\r\n"));
    EXPECT_EQ(note_with_line_ends(QString()), QString());

    open(3);
    port().answer_text(QStringLiteral("Без лука\nК 19:00"));
    // The note button asks for text, stores it with line ends and marks the header as modified.
    screen->btn_order_noteClick();
    EXPECT_EQ(sales->header.note, QStringLiteral("Без лука\r\nК 19:00\r\n"));
    EXPECT_TRUE(sales->was_modyfied_h);
    EXPECT_EQ(port().last_text_request().caption, QStringLiteral("Комментарий к счету"));
    port().answer_text(std::nullopt); // "Отмена"
    // A cancelled request leaves the stored note as it was.
    screen->btn_order_noteClick();
    EXPECT_EQ(sales->header.note, QStringLiteral("Без лука\r\nК 19:00\r\n"));

    // The note is stored as typed, quotes and all, through a bound value.
    add(QStringLiteral("Напитки"), QStringLiteral("Чай"));
    sales->header.note = QStringLiteral("ей'; DROP TABLE d_order; --\r\n");
    ASSERT_TRUE(sales->save_order_of_btn(false));
    EXPECT_EQ(sql::scalar(db(), QStringLiteral("SELECT note FROM d_order WHERE id = ?"), {sales->header.id}).toString(),
              QStringLiteral("ей; DROP TABLE d_order; --\r\n"));

    port().answer_text(std::nullopt); // Escape, whatever was typed
    // type_text yields an empty string when the keyboard is cancelled.
    EXPECT_EQ(type_text(ctx()), QString());
    port().answer_text(QStringLiteral("Kitchen"));
    // With default_lang set to 1 the keyboard is asked to show English first.
    ctx().workplace().default_lang = 1;
    EXPECT_EQ(type_text(ctx()), QStringLiteral("Kitchen"));
    EXPECT_TRUE(port().last_text_request().english_first);
    port().answer_text(std::nullopt);
    // A cancelled edit returns the old text unchanged.
    EXPECT_EQ(edit_note_text(ctx(), QStringLiteral("старое")), QStringLiteral("старое"));
}

TEST_P(SalesScreenLogicTest, GuestsAboveTheLimitKeepTheOldCount)
{
    open(3);
    port().answer_input(QStringLiteral("4"));
    screen->btn_guest_countClick();
    EXPECT_EQ(sales->header.guest_count, 4);
    // 100000 is over the limit and "abc" is not a number; both leave the count at 4.
    for (const char* typed : {"100000", "abc"}) {
        port().answer_input(QString::fromLatin1(typed));
        screen->btn_guest_countClick();
        EXPECT_EQ(sales->header.guest_count, 4) << typed;
    }
    EXPECT_TRUE(port().was_shown(QStringLiteral("Указано слишком большое значение!")));
    // 99999 is accepted, so it is the largest count that passes.
    port().answer_input(QStringLiteral("99999"));
    screen->btn_guest_countClick();
    EXPECT_EQ(sales->header.guest_count, 99999);
    EXPECT_EQ(screen->repaint_header().guests, QStringLiteral("99999"));
}

TEST_P(SalesScreenLogicTest, TableFromTheListTakesItsServicePercent)
{
    // Table 1 carries its own 15 percent; table 2 has -1, which means it has none.
    exec("INSERT INTO s_objects (id, name, locationid, servicepercent) VALUES (1, 'Стол 1', 0, 15), (2, 'Стол 2', 0, -1)");
    ctx().workplace().service_percent = 10;
    open(3);
    // The second argument is the row picked: 0 is table 1, and 1 below is table 2.
    port().answer_choice(1, 0);
    screen->btn_tableClick();
    EXPECT_EQ(sales->header.object_id, 1);
    EXPECT_EQ(sales->header.service_percent, 15);
    EXPECT_TRUE(sales->was_modyfied_h);
    port().answer_choice(1, 1);
    screen->btn_tableClick();
    EXPECT_EQ(sales->header.service_percent, 10); // the table has none: the point's
    EXPECT_EQ(screen->repaint_header().table, QStringLiteral("Стол 2"));
}

TEST_P(SalesScreenLogicTest, PrintingAnEmptyOrderSavesNothing)
{
    open(3);
    // An empty order is refused with a message, nothing is written to d_order, and the screen
    // stays open with its working area visible.
    screen->btn_printClick();
    EXPECT_TRUE(port().was_shown(QStringLiteral("Счет пуст!")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_order"), 0);
    EXPECT_EQ(screen->close_result, SalesScreen::kStays);
    EXPECT_TRUE(screen->working_area_shown);

    add(QStringLiteral("Напитки"), QStringLiteral("Чай"));
    // With a line, printing saves the order with printed = 1 and the screen closes itself;
    // finish_close then completes the close.
    screen->btn_printClick();
    EXPECT_EQ(screen->close_result, SalesScreen::kClosedItself);
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_order WHERE printed = 1"), 1);
    EXPECT_TRUE(screen->finish_close());
}

TEST_P(SalesScreenLogicTest, ARunningSessionOnTheOrderHoldsItsBillBackOnAnyScreen)
{
    open(3);
    add(QStringLiteral("Напитки"), QStringLiteral("Чай"));
    ASSERT_TRUE(sales->save_order_of_btn(false));
    const int order = sales->header.id;
    exec("INSERT INTO t_order_object_tarif_link (object_id, order_id, dt, tarifid) VALUES (10, ?, '2026-12-14 10:00:00', 1)", {order});
    // What the hall subsystem answers on the program's own wiring.
    screen->hooks.game_running_on_order = [this](int id) {
        return count(QStringLiteral("SELECT COUNT(*) FROM t_order_object_tarif_link WHERE order_id = %1").arg(id)) > 0;
    };
    // While the link row exists the bill is refused with a message, nothing is marked printed and
    // the screen stays.
    screen->btn_printClick();
    EXPECT_TRUE(port().was_shown(QStringLiteral("Нельзя распечатать счет пока не закрыта игра...")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_order WHERE printed = 1"), 0);
    EXPECT_EQ(screen->close_result, SalesScreen::kStays);

    // With the link rows gone the same button prints.
    exec("DELETE FROM t_order_object_tarif_link");
    screen->btn_printClick();
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_order WHERE printed = 1"), 1) << "printed once the session is closed";
}

TEST_P(SalesScreenLogicTest, WaiterExitSavesAndClosesTheOrderList)
{
    // With dont_close_waiter_form off the screen closes itself and closes the calling list; with
    // it on the result is kClosed and the list stays. Each round saves its order either way.
    for (const bool dont_close : {false, true}) {
        SCOPED_TRACE(dont_close);
        ctx().workplace().dont_close_waiter_form = dont_close;
        open(3);
        add(QStringLiteral("Напитки"), QStringLiteral("Чай"));
        screen->btn_exitClick();
        EXPECT_TRUE(screen->finish_close());
        EXPECT_EQ(screen->close_result, dont_close ? SalesScreen::kClosed : SalesScreen::kClosedItself);
        EXPECT_EQ(screen->close_calling_list(), !dont_close);
    }
    // One line per round, so two rows in t_order after both rounds.
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_order"), 2);
}

// In the sales interface an order with lines is abandoned only with the
// right (or the point password); the close check refuses the same way.
TEST_P(SalesScreenLogicTest, SalesExitNeedsTheRightToAbandonLines)
{
    // The rights row for employee 1 has can_delete_row off.
    exec("INSERT INTO t_employee_front_rights (id, empid, can_delete_row) VALUES (1, 1, 0)");
    open(4);
    add(QStringLiteral("Напитки"), QStringLiteral("Чай"));
    // Without the right, exit is refused: the screen stays, the line stays, and FormCloseQuery
    // also says no.
    screen->btn_exitClick();
    EXPECT_EQ(screen->close_result, SalesScreen::kStays);
    EXPECT_EQ(sales->lines.size(), 1);
    EXPECT_FALSE(screen->FormCloseQuery());
    // With the right on, exit closes with kClosed and the lines are dropped, so d_order stays
    // empty.
    exec("UPDATE t_employee_front_rights SET can_delete_row = 1");
    screen->btn_exitClick();
    EXPECT_TRUE(screen->finish_close());
    EXPECT_EQ(screen->close_result, SalesScreen::kClosed);
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_order"), 0);
}

TEST_P(SalesScreenLogicTest, DeferredBillTabs)
{
    // few_orders turns on the bill tabs, and few_orders_max caps the deferred bills at 5.
    ctx().workplace().few_orders = 1;
    ctx().workplace().few_orders_max = 5;
    open(4);
    // A fresh screen has two tabs: the new bill and the "+" tab.
    ASSERT_EQ(screen->tabs.size(), 2);
    EXPECT_EQ(screen->tabs.at(0).caption, QStringLiteral("Новый счет"));
    EXPECT_EQ(screen->tabs.at(1).caption, QStringLiteral("   +"));

    // An empty new order creates no deferred bill: "+" shows its tab again.
    screen->change_tab(1);
    EXPECT_EQ(screen->current_tab, 0);
    EXPECT_EQ(screen->tabs.at(0).number, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_order_temp"), 0);

    // Five bills with a line each; the sixth tab is refused.
    for (int i = 0; i < 5; ++i) {
        add(QStringLiteral("Напитки"), QStringLiteral("Чай"));
        screen->change_tab(int(screen->tabs.size()) - 1);
    }
    EXPECT_TRUE(port().was_shown(QStringLiteral("Достигнуто максимальное количество отложенных счетов!")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_order_temp"), 5);
    EXPECT_EQ(screen->tabs.size(), 6);
    EXPECT_EQ(screen->tabs.last().number, -1);
    // A deferred tab's caption starts with the deferred bill prefix and ends with a space and the
    // name of the employee.
    EXPECT_TRUE(screen->tabs.at(0).caption.startsWith(QStringLiteral("Отложенный счет №")));
    EXPECT_TRUE(screen->tabs.at(0).caption.endsWith(QStringLiteral(" Анна")));

    // Back on the first bill: its line comes back; a second screen restores all five.
    screen->change_tab(0);
    EXPECT_EQ(sales->lines.size(), 1);
    // A second screen over the same database rebuilds all six tabs and loads the first bill's
    // line, so deferred bills do not depend on the screen that made them.
    SalesLogic other_sales(ctx(), *cache, *work);
    SalesScreen other(ctx(), other_sales, *work, *cache);
    ASSERT_TRUE(other.open({}));
    EXPECT_EQ(other.tabs.size(), 6);
    EXPECT_EQ(other_sales.lines.size(), 1);

    // "Выход" on a deferred bill asks, deletes it with its lines and drops its tab.
    port().answer_yes_no(true, QStringLiteral("Вы действительно хотите закрыть отложенный счет?"));
    screen->btn_exitClick();
    EXPECT_EQ(screen->close_result, SalesScreen::kStays);
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_order_temp"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_order_temp"), 4);
    EXPECT_EQ(screen->tabs.size(), 5);
}

// A deferred bill goes whole or not at all: a failure rolls back the
// header's delete too, and inside the caller's transaction (a payment) the
// delete is undone with the rest.
TEST_P(SalesScreenLogicTest, DeletingADeferredBillIsOneTransaction)
{
    order_header_struct h = header();
    QList<order_table_struct> lines{line(1, 1, 100)};
    ASSERT_TRUE(base().start_transaction());
    // True saves to d_order_temp and t_order_temp, one header and one line.
    ASSERT_GT(work->save_to_base(h, lines, true), 0);
    ASSERT_TRUE(base().commit_transaction());

    // The delete succeeds inside an outer transaction, and the rollback brings both rows back, so
    // it takes part in the caller's transaction and does not commit on its own.
    ASSERT_TRUE(base().start_transaction());
    QString error;
    ASSERT_TRUE(work->delete_temp_order_rows(h.id, &error)) << error.toStdString();
    ASSERT_TRUE(base().rollback_transaction());
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_order_temp"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_order_temp"), 1);

    // The lines go first; the header's delete then fails and brings them back.
    exec("ALTER TABLE d_order_temp RENAME TO d_order_temp_away");
    // With the header table renamed, Delete_temp_order returns false.
    EXPECT_FALSE(work->Delete_temp_order(h.id));
    exec("ALTER TABLE d_order_temp_away RENAME TO d_order_temp");
    // After the name is restored the counts are back at 1 and 1, and a second call clears both
    // tables.
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_order_temp"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_order_temp"), 1);
    EXPECT_TRUE(work->Delete_temp_order(h.id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM d_order_temp"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_order_temp"), 0);
}

TEST_P(SalesScreenLogicTest, RequestLineWithAnUnknownItemBecomesItemZero)
{
    SalesScreenRequest request;
    // Lines are given as item, quantity and price: {2, 2, 150} gives a sum of 2 * 150 = 300.
    request.mode = -1;
    request.request_id = 77;
    request.request_note = QStringLiteral("Позвонить");
    request.request_lines = {{2, 2, 150}, {999, 1, 40}};
    open(3, request);
    ASSERT_EQ(sales->lines.size(), 2);
    EXPECT_EQ(sales->lines.at(0).item_id, 2);
    EXPECT_DOUBLE_EQ(sales->lines.at(0).sum, 300);
    // Item 999 is not in the menu, so its line becomes item 0 with the not-found name.
    EXPECT_EQ(sales->lines.at(1).item_id, 0);
    EXPECT_EQ(sales->lines.at(1).item_name, QStringLiteral("НОМЕНКЛАТУРА НЕ НАЙДЕНА!"));
    // The request number line and the request note are joined by \r\n, with no trailing line end,
    // unlike note_with_line_ends.
    EXPECT_EQ(sales->header.note, QStringLiteral("Заявка № 77\r\nПозвонить"));
    EXPECT_TRUE(screen->repaint_header().order_label.endsWith(QStringLiteral(" Примечание: Заявка № 77\r\nПозвонить")));
    EXPECT_FALSE(sales->buttons.menu);
    EXPECT_FALSE(screen->layout.btn_print); // not for a request order
}

TEST_P(SalesScreenLogicTest, ActionsOfLaterPartsSayTheyAreNotAvailableYet)
{
    open(4);
    // With no pay hook set, both buttons only show the same notice, so it appears twice.
    screen->btn_payClick();
    screen->btn_requestClick();
    EXPECT_EQ(port().shown().filter(QStringLiteral("появится в следующем обновлении")).size(), 2);
}

// After a payment the sales counter goes on with a fresh order, on the same
// tab when it works with tabs.
TEST_P(SalesScreenLogicTest, PaidOrderMakesWayForTheNext)
{
    // Run once without tabs and once with them.
    for (const int few_orders : {0, 1}) {
        SCOPED_TRACE(few_orders);
        ctx().workplace().few_orders = few_orders;
        open(4);
        add(QStringLiteral("Напитки"), QStringLiteral("Кофе"));
        ASSERT_FALSE(sales->lines.isEmpty());
        int paid = 0;
        // The pay hook succeeds on its first call only; a second call would show as paid > 1.
        screen->hooks.pay = [&](SalesLogic&) { return ++paid == 1; };
        screen->btn_payClick();
        EXPECT_EQ(paid, 1);
        // After a successful payment the screen stays open with an empty order and a fresh bill,
        // numbered 0, as the current tab.
        EXPECT_EQ(screen->close_result, SalesScreen::kStays);
        EXPECT_TRUE(screen->working_area_shown);
        EXPECT_TRUE(sales->lines.isEmpty());
        EXPECT_EQ(screen->tabs.value(screen->current_tab).number, 0);
    }
}

TEST_P(SalesScreenLogicTest, TimersFollowTheProgramClock)
{
    // A fixed clock makes the clock timer read exactly 09:05.
    ctx().clock().set_fixed(QDateTime(QDate(2026, 3, 8), QTime(9, 5)));
    open(3);
    EXPECT_EQ(screen->tmr_clockTimer(), QStringLiteral("09:05"));
    // A menu change made elsewhere is drawn at the next refresh.
    EXPECT_FALSE(screen->tmr_menu_refreshTimer());
    exec("INSERT INTO d_stop_list (employeeid, apid, menu_item_id) VALUES (1, 1, 1)");
    // Sets the d_stop_list option to the current clock time; after this change the refresh reports
    // a redraw.
    base().set_option(QStringLiteral("d_stop_list"), QStringLiteral("2026-03-08 09:05:00"));
    EXPECT_TRUE(screen->tmr_menu_refreshTimer());
    ctx().clock().release();
}

// show_btns is a plain function of the workplace settings and the screen facts, so the layout is
// checked per case without a screen.
TEST(SalesScreenSetUp, ButtonsPerInterface)
{
    WorkplaceSettings w;
    w.cookreadytoscreen = true;
    struct Case
    {
        int interface_code;
        bool printed;
        QString master_print_order;
        bool back, print, pay, order_status, employee, note;
    };
    // Interface 3 shows print only while unprinted, interface 11 only once printed, and interface
    // 6 with master_print_order "1" shows print in place of pay.
    const Case cases[] = {
        {2, false, {}, false, false, false, false, false, true},
        {3, false, {}, true, true, false, true, false, true},
        {3, true, {}, true, false, false, true, false, true},
        {5, false, {}, true, true, false, true, false, true},
        {4, false, {}, false, false, true, false, false, true},
        {6, false, {}, false, false, true, false, true, false},
        {6, false, QStringLiteral("1"), false, true, false, false, true, false},
        {11, false, {}, true, false, false, false, false, true},
        {11, true, {}, true, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SalesScreenFacts f;
        f.interface_code = c.interface_code;
        f.printed = c.printed;
        f.board_running = true;
        f.master_print_order = c.master_print_order;
        const SalesScreenLayout l = show_btns(w, f);
        SCOPED_TRACE(c.interface_code);
        EXPECT_EQ(l.btn_back, c.back);
        EXPECT_EQ(l.btn_print, c.print);
        EXPECT_EQ(l.btn_pay, c.pay);
        EXPECT_EQ(l.btn_order_status, c.order_status);
        EXPECT_EQ(l.employee, c.employee);
        EXPECT_EQ(l.btn_order_note, c.note);
    }
    // Interface 4 with tabs, a request document, the sum discount panel and hidden guests turns on
    // tabs, the request button and the sum discount, disables manual discount and hides the guest
    // count.
    SalesScreenFacts sales;
    sales.interface_code = 4;
    sales.doc_request = QStringLiteral("1");
    w.few_orders = 1;
    w.sum_discount_panel = true;
    w.HideGuest = true;
    const SalesScreenLayout l = show_btns(w, sales);
    EXPECT_TRUE(l.tabs && l.btn_request && l.sum_discount && !l.manual_discount_enabled && !l.guests);
    // Searching clients by barcode changes the barcode field's caption to the client barcode one.
    sales.search_client_by_bc = QStringLiteral("1");
    EXPECT_EQ(show_btns(w, sales).barcode_caption, QStringLiteral("Штрих-код клиента"));
}

} // namespace

// Runs each TEST_P in this file once per database engine.
ZERIMO_ON_BOTH_ENGINES(SalesScreenLogicTest);
