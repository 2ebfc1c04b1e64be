// Moving dishes between open orders and splitting an order: every quantity
// ends up exactly once, sums agree, refusals store nothing.
#include "DivOrderLogic.h"
#include "MoveItemsLogic.h"
#include "OrderFixture.h"
#include "OrderReload.h"
#include "OrderTransfer.h"
#include "TDM_WORK_BASE.h"
#include "WaiterOrders.h"
#include "sql_util.h"

#include <QMutex>
#include <QThread>
#include <latch>
#include <memory>

namespace {

// One line to put on an order: item, quantity and unit price.
struct Sold
{
    int item;
    double count;
    double price;
};

// Fixture for OrderTransfer and the screens over it. It adds table 30 with 5 % service and table
// 31 with none, which the split and move tests use as destinations.
class TransferTest : public OrderDatabaseTest
{
protected:
    void SetUp() override
    {
        OrderDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        work = std::make_unique<TDM_WORK_BASE>(ctx());
        transfer = std::make_unique<OrderTransfer>(ctx(), *work);
        exec("INSERT INTO s_objects (id, name, servicepercent) VALUES (30, 'Стол 3', 5), (31, 'Стол 4', 0)");
    }

    // An open order of the current shift; `discount` percent on every line.
    int order(const QList<Sold>& sold, int discount = 0, int object_id = 0)
    {
        order_header_struct h = header();
        h.discount_percent = discount;
        h.object_id = object_id;
        QList<order_table_struct> lines;
        for (const Sold& s : sold) {
            order_table_struct l = line(s.item, s.count, s.price);
            // Item 4 gets kitchen division 2 and item 5 is marked as weighed. Every line is saved
            // as already printed, so moved lines can be told apart by their printed value.
            l.division_id = s.item == 4 ? 2 : 0; // the salad goes to a kitchen
            l.weight = s.item == 5 ? 1 : 0;
            l.printed = 1;
            lines << l;
        }
        work->recalc_order(h, lines);
        const int id = work->save_to_base(h, lines, false);
        // EXPECT rather than ASSERT lets the helper still return the id, with the shown messages
        // explaining a failed save.
        EXPECT_GT(id, 0) << port().shown().join(" | ").toStdString();
        return id;
    }

    QVariant value(const QString& statement, const QVariantList& values = {}) { return sql::scalar(db(), statement, values); }
    double quantity_of(int order_id, int item)
    {
        // parentid = 0 counts only top-level lines, leaving child lines out of every quantity
        // check.
        return value("SELECT COALESCE(SUM(quantity), 0) FROM t_order WHERE orderid = ? AND itemid = ? AND parentid = 0",
                     {order_id, item})
            .toDouble();
    }
    // Σ quantity × price over the orders: what the guests were served.
    double served(const QList<int>& orders)
    {
        // Quantity × price, without discounts or service. A move or split only redistributes
        // lines, so this total over all orders involved must not change.
        double total = 0;
        for (int id : orders)
            total += value("SELECT COALESCE(SUM(quantity * price), 0) FROM t_order WHERE orderid = ? AND parentid = 0", {id})
                         .toDouble();
        return total;
    }
    int rows() { return value("SELECT COUNT(*) FROM t_order").toInt(); }
    // A dish is matched by item and price, with the other fields empty or zero. The combo case
    // below sets the last field to a row id instead.
    DishKey key(int item, double price) { return DishKey{item, price, {}, 0, 0}; }
    void expect_balanced(int order_id)
    {
        // The header's totalsum must equal the sum of its top-level lines' salesum, within 1e-6.
        EXPECT_NEAR(value("SELECT totalsum FROM d_order WHERE id = ?", {order_id}).toDouble(),
                    value("SELECT COALESCE(SUM(salesum), 0) FROM t_order WHERE orderid = ? AND parentid = 0", {order_id}).toDouble(),
                    1e-6);
    }

    std::unique_ptr<TDM_WORK_BASE> work;
    std::unique_ptr<OrderTransfer> transfer;
};

TEST_P(TransferTest, MovingDishesKeepsEveryQuantityOnceAndTheSums)
{
    // Order a has 3×100 and 2×150.55 at 10 % discount; b has 1×30.5.
    const int a = order({{1, 3, 100}, {2, 2, 150.55}}, 10);
    const int b = order({{3, 1, 30.5}});
    // Both orders are marked as already sent, so the move's clearing of idlink_online can be seen.
    exec("UPDATE d_order SET idlink_online = 'sent'");
    const double before = served({a, b});

    const TransferResult moved = transfer->move_items(a, b, {{key(1, 100), 2}, {key(2, 150.55), 1}});
    ASSERT_TRUE(moved.ok()) << moved.error.toStdString();
    EXPECT_EQ(moved.order_id, b);
    EXPECT_DOUBLE_EQ(quantity_of(a, 1), 1);
    EXPECT_DOUBLE_EQ(quantity_of(b, 1), 2);
    EXPECT_DOUBLE_EQ(quantity_of(a, 2), 1);
    EXPECT_DOUBLE_EQ(quantity_of(b, 2), 1);
    EXPECT_NEAR(served({a, b}), before, 1e-6);
    // A fractional price stays what it was on both orders.
    EXPECT_DOUBLE_EQ(value("SELECT price FROM t_order WHERE orderid = ? AND itemid = 2 AND quantity > 0", {b}).toDouble(), 150.55);
    // The dish keeps its discount on the order it moved to.
    EXPECT_NEAR(value("SELECT discountsum FROM t_order WHERE orderid = ? AND itemid = 1", {b}).toDouble(), 20, 1e-6);
    // a keeps 100 + 150.55 = 250.55; at 10 % off that is 225.495.
    EXPECT_NEAR(value("SELECT totalsum FROM d_order WHERE id = ?", {a}).toDouble(), (100 + 150.55) * 0.9, 1e-6);
    // b: 30.5 + (200 + 150.55)×0.9 = 30.5 + 315.495 = 345.995.
    EXPECT_NEAR(value("SELECT totalsum FROM d_order WHERE id = ?", {b}).toDouble(), 30.5 + (200 + 150.55) * 0.9, 1e-6);
    expect_balanced(a);
    expect_balanced(b);
    // No saved line changed: the giving order got lines of minus the
    // quantity, each linked to the row it takes from.
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE orderid = ? AND quantity < 0 AND printed = -1 AND coocked < 0", {a}).toInt(), 2);
    // b's own line plus the two moved lines, each saved as printed.
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE orderid = ? AND quantity > 0 AND printed = 1", {b}).toInt(), 3);
    // Both go to the back office again; the new lines once each.
    EXPECT_TRUE(value("SELECT idlink_online FROM d_order WHERE id = ?", {a}).isNull());
    EXPECT_TRUE(value("SELECT idlink_online FROM d_order WHERE id = ?", {b}).isNull());
    EXPECT_EQ(value("SELECT parentid FROM d_order WHERE id = ?", {b}).toInt(), 0);

    // Forth and back gives the starting quantities.
    ASSERT_TRUE(transfer->move_items(b, a, {{key(1, 100), 2}, {key(2, 150.55), 1}}).ok());
    EXPECT_DOUBLE_EQ(quantity_of(a, 1), 3);
    EXPECT_DOUBLE_EQ(quantity_of(b, 1), 0);
    EXPECT_NEAR(value("SELECT totalsum FROM d_order WHERE id = ?", {b}).toDouble(), 30.5, 1e-6);
    EXPECT_NEAR(served({a, b}), before, 1e-6);
}

TEST_P(TransferTest, RefusedMovesStoreNothing)
{
    const int a = order({{1, 2, 100}, {4, 1, 250}});
    const int b = order({{3, 1, 30.5}});
    // Each of these orders is made unmovable by changing exactly one column: closed, printed, a
    // prepayment, an older shift id, or a combo flag on its line.
    const int closed = order({{3, 1, 30.5}});
    exec("UPDATE d_order SET closed = 1 WHERE id = ?", {closed});
    const int printed = order({{3, 1, 30.5}});
    exec("UPDATE d_order SET printed = 1 WHERE id = ?", {printed});
    const int prepaid = order({{1, 1, 100}});
    exec("UPDATE d_order SET sumfromclient = 50 WHERE id = ?", {prepaid});
    const int old_shift = order({{1, 1, 100}});
    exec("UPDATE d_order SET changeid = ? WHERE id = ?", {shift_id - 1, old_shift});
    const int combo = order({{1, 1, 100}});
    exec("UPDATE t_order SET complex = 1 WHERE orderid = ?", {combo});
    // Another till records its payment of this order before it pays.
    const int paid_elsewhere = order({{1, 1, 100}});
    // The pending-registration table is created only when absent, with each engine's own syntax.
    // The row from workstation 8 marks paid_elsewhere as being paid on another till.
    exec(mysql() ? "CREATE TABLE IF NOT EXISTS c_pending_registration (id int NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                   "orderid int NOT NULL, wpid int DEFAULT 0, doc_number int DEFAULT -1, payload LONGTEXT, dt DATETIME)"
                 : "CREATE TABLE IF NOT EXISTS c_pending_registration (id INTEGER PRIMARY KEY AUTOINCREMENT, orderid int NOT NULL, "
                   "wpid int DEFAULT 0, doc_number int DEFAULT -1, payload TEXT, dt TEXT)");
    exec("INSERT INTO c_pending_registration (orderid, wpid, payload) VALUES (?, 8, '{}')", {paid_elsewhere});

    // Refusals about a specific order quote its idout, so the expected texts are built from it.
    const auto idout = [&](int id) { return value("SELECT idout FROM d_order WHERE id = ?", {id}).toString(); };
    struct Case
    {
        const char* what;
        int from, to;
        DishKey dish;
        double quantity;
        QString shown;
    };
    const QList<Case> cases = {
        {"more than the order holds", a, b, key(1, 100), 2.5, "Переносимое количество не может быть больше количества самого блюда..."},
        {"nothing", a, b, key(1, 100), 0, "Переносимое количество должно быть больше нуля..."},
        {"a dish the order does not hold", a, b, key(2, 150), 1, "Переносимое количество не может быть больше количества самого блюда..."},
        {"to the same order", a, a, key(1, 100), 1, "Вы выбрали тот же счет..."},
        {"to a closed order", a, closed, key(1, 100), 1, "Счет № " + idout(closed) + ": Счет закрыт..."},
        {"to a printed order", a, printed, key(1, 100), 1, "Счет № " + idout(printed) + ": Счет распечатан..."},
        {"from a printed order", printed, a, key(3, 30.5), 1, "Счет № " + idout(printed) + ": Счет распечатан..."},
        {"from a prepaid order", prepaid, a, key(1, 100), 1, "Счет № " + idout(prepaid) + ": Счет предоплачен! Сумма предоплаты \"50\""},
        {"from another shift", old_shift, a, key(1, 100), 1, "Счет № " + idout(old_shift) + ": Счет относится к другой смене!"},
        {"a combo", combo, a, DishKey{1, 100, {}, 0, value("SELECT id FROM t_order WHERE orderid = ?", {combo}).toInt()}, 1,
         "Нельзя перенести комбо блюдо на другой стол..."},
        {"from an order paid on another till", paid_elsewhere, a, key(1, 100), 1,
         "Счет № " + idout(paid_elsewhere) + ": Счет оплачивается на другой кассе!"},
        {"to an order paid on another till", a, paid_elsewhere, key(1, 100), 1,
         "Счет № " + idout(paid_elsewhere) + ": Счет оплачивается на другой кассе!"},
    };
    const int rows_before = rows();
    // Every refusal must return and show the same text, add no rows, and leave no transaction open
    // on the shared base.
    for (const Case& c : cases) {
        port().clear();
        const TransferResult result = transfer->move_items(c.from, c.to, {{c.dish, c.quantity}});
        EXPECT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error, c.shown) << c.what;
        EXPECT_TRUE(port().was_shown(c.shown)) << c.what << ": " << port().shown().join(" | ").toStdString();
        EXPECT_EQ(rows(), rows_before) << c.what;
        EXPECT_FALSE(base().in_transaction()) << c.what;
    }
}

// The kitchen's stage goes with the dish, and what was cancelled cannot move.
TEST_P(TransferTest, KitchenStagesAndCancellationsGoWithTheDish)
{
    const int a = order({{4, 3, 250}});
    const int b = order({{3, 1, 30.5}});
    const int salad = value("SELECT id FROM t_order WHERE orderid = ? AND itemid = 4", {a}).toInt();
    // The salad row is set to kitchen stage 2, and the move must keep that stage.
    exec("UPDATE t_order SET coocked = 2 WHERE id = ?", {salad});
    // One salad cancelled (linked to its row, as the sales screen cancels).
    exec("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum, printerid, printed, coocked, note) "
         "VALUES (?, 4, 0, -1, 250, -250, -250, 2, 0, ?, 'отказ')",
         {a, -salad});
    exec("UPDATE d_order SET totalsum = 500 WHERE id = ?", {a});

    EXPECT_FALSE(transfer->move_items(a, b, {{key(4, 250), 3}}).ok()) << "one of the three was cancelled";
    ASSERT_TRUE(transfer->move_items(a, b, {{key(4, 250), 2}}).ok());
    EXPECT_DOUBLE_EQ(quantity_of(a, 4), 0);
    EXPECT_DOUBLE_EQ(quantity_of(b, 4), 2);
    EXPECT_EQ(value("SELECT coocked FROM t_order WHERE orderid = ? AND itemid = 4", {b}).toInt(), 2)
        << "cooking, not to be cooked again";
    EXPECT_EQ(value("SELECT printerid FROM t_order WHERE orderid = ? AND itemid = 4", {b}).toInt(), 2);
    // Two lines now point back at the salad row: the cancellation and the move's minus line. That
    // leaves a at zero.
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE orderid = ? AND coocked = ?", {a, -salad}).toInt(), 2);
    EXPECT_NEAR(value("SELECT totalsum FROM d_order WHERE id = ?", {a}).toDouble(), 0, 1e-6);
    expect_balanced(a);
    expect_balanced(b);
    EXPECT_FALSE(transfer->move_items(a, b, {{key(4, 250), 1}}).ok()) << "nothing left to move";
}

// A failure on the receiving side leaves the giving side as it was too.
TEST_P(TransferTest, AFailedSecondSideStoresNeither)
{
    const int a = order({{1, 2, 100}});
    const int b = order({{3, 1, 30.5}});
    const int rows_before = rows();
    // The hook runs at named steps of the move. After the giving side is written, the receiving
    // order is deleted on the test's connection.
    transfer->at_step = [&](const char* step) {
        if (QByteArray(step) == "transfer_first_side")
            exec("DELETE FROM d_order WHERE id = ?", {b}); // the receiving order vanishes mid-way
    };
    EXPECT_FALSE(transfer->move_items(a, b, {{key(1, 100), 1}}).ok());
    EXPECT_FALSE(base().in_transaction());
    EXPECT_EQ(rows(), rows_before);
    EXPECT_DOUBLE_EQ(quantity_of(a, 1), 2);
    // b still exists afterwards, so the delete was undone together with the giving side's lines:
    // the whole move is one transaction.
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order WHERE id = ?", {b}).toInt(), 1);
    expect_balanced(a);
}

TEST_P(TransferTest, SplittingEveryLineLeavesTheOldOrderAtZero)
{
    // 3×100 + 0.75×12.5 = 309.375 at 10 % discount. The split also gives table 30 with 5 %
    // service.
    const int a = order({{1, 3, 100}, {5, 0.75, 12.5}}, 10);
    const double before = served({a});
    const TransferResult split = transfer->split(a, {{key(1, 100), 3}, {key(5, 12.5), 0.75}}, 30, 5);
    ASSERT_TRUE(split.ok()) << split.error.toStdString();
    const int n = split.order_id;
    EXPECT_NEAR(value("SELECT totalsum FROM d_order WHERE id = ?", {a}).toDouble(), 0, 1e-6);
    EXPECT_DOUBLE_EQ(quantity_of(a, 1), 0);
    EXPECT_DOUBLE_EQ(quantity_of(a, 5), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE orderid = ? AND quantity < 0 AND printed = -1", {a}).toInt(), 2);
    EXPECT_DOUBLE_EQ(quantity_of(n, 1), 3);
    EXPECT_DOUBLE_EQ(quantity_of(n, 5), 0.75);
    // The new order's lines carry printed = -1 like the minus lines, marking them as moved rather
    // than newly printed.
    EXPECT_EQ(value("SELECT COUNT(*) FROM t_order WHERE orderid = ? AND printed = -1", {n}).toInt(), 2);
    EXPECT_NEAR(served({a, n}), before, 1e-6);
    // The new order is no return, sits at its table with the table's service.
    EXPECT_EQ(value("SELECT parentid FROM d_order WHERE id = ?", {n}).toInt(), 0);
    EXPECT_EQ(value("SELECT objectid FROM d_order WHERE id = ?", {n}).toInt(), 30);
    EXPECT_DOUBLE_EQ(value("SELECT servicepercent FROM d_order WHERE id = ?", {n}).toDouble(), 5);
    // The discount percent goes with the split, and the service comes from the chosen table.
    EXPECT_DOUBLE_EQ(value("SELECT discountpercent FROM d_order WHERE id = ?", {n}).toDouble(), 10);
    // 309.375 × (1 − 0.10 + 0.05) = 293.90625. The weighed 0.75 line brings in fractions, hence
    // the 1e-4 tolerance.
    EXPECT_NEAR(value("SELECT totalsum FROM d_order WHERE id = ?", {n}).toDouble(), (300 + 9.375) * (1 - 0.10 + 0.05), 1e-4);
    expect_balanced(a);
    expect_balanced(n);
}

TEST_P(TransferTest, SplittingPartOfALineAndItsBounds)
{
    const int a = order({{1, 3, 100}, {2, 1, 150}});
    const int rows_before = rows();
    // Asking for 4 of a line of 3, and splitting nothing, are both refused before anything is
    // written.
    EXPECT_FALSE(transfer->split(a, {{key(1, 100), 4}}).ok());
    EXPECT_TRUE(port().was_shown("Нельзя перенести в правую часть товара больше чем в левой части..."));
    EXPECT_FALSE(transfer->split(a, {}).ok());
    EXPECT_TRUE(port().was_shown("Разбейте счет..."));
    EXPECT_EQ(rows(), rows_before);

    const TransferResult split = transfer->split(a, {{key(1, 100), 1}});
    ASSERT_TRUE(split.ok());
    EXPECT_DOUBLE_EQ(quantity_of(a, 1), 2);
    EXPECT_DOUBLE_EQ(quantity_of(split.order_id, 1), 1);
    // a keeps 2×100 + 150 = 350 and the new order gets 100. No table was given, so its objectid is
    // 0.
    EXPECT_NEAR(value("SELECT totalsum FROM d_order WHERE id = ?", {a}).toDouble(), 350, 1e-6);
    EXPECT_NEAR(value("SELECT totalsum FROM d_order WHERE id = ?", {split.order_id}).toDouble(), 100, 1e-6);
    EXPECT_EQ(value("SELECT objectid FROM d_order WHERE id = ?", {split.order_id}).toInt(), 0);
}

// The split dialog: quantities go right and back in memory; "Принять" stores.
TEST_P(TransferTest, SplitDialogMovesInMemoryUntilAccepted)
{
    const int a = order({{1, 3, 100}, {2, 1, 150}}, 0, 31);
    DivOrderLogic dialog(ctx(), *work, *transfer);
    ASSERT_TRUE(dialog.show(a));
    EXPECT_EQ(dialog.table_label(dialog.left()), "Стол: Стол 4");
    EXPECT_EQ(dialog.table_label(dialog.right()), "Стол: -----");
    EXPECT_EQ(dialog.total_label(dialog.right()), "Всего: 0");
    port().answer_yes_no(true, "Хотите разбить позицию?");
    // "4" exceeds the 3 on the line and is refused. The later "2" leaves 1 on the left, so the
    // totals are 2×100 = 200 on the right and 100 + 150 = 250 on the left.
    port().answer_input("4");
    EXPECT_FALSE(dialog.left_click(0));
    EXPECT_TRUE(port().was_shown("Нельзя перенести в правую часть товара больше чем в левой части..."));
    port().answer_yes_no(true, "Хотите разбить позицию?");
    port().answer_input("2");
    ASSERT_TRUE(dialog.left_click(0));
    EXPECT_DOUBLE_EQ(dialog.left().lines.at(0).count, 1);
    ASSERT_EQ(dialog.right().lines.size(), 1);
    EXPECT_EQ(dialog.total_label(dialog.right()), "Всего: 200");
    EXPECT_EQ(dialog.total_label(dialog.left()), "Всего: 250");
    port().answer_yes_no(true, "Хотите удалить позицию?");
    // Deleting the right-hand line puts its quantity back on the left line (3 again). An empty
    // right side cannot be accepted.
    ASSERT_TRUE(dialog.delete_right(0));
    EXPECT_DOUBLE_EQ(dialog.left().lines.at(0).count, 3);
    EXPECT_TRUE(dialog.right().lines.isEmpty());
    EXPECT_FALSE(dialog.accept());
    EXPECT_TRUE(port().was_shown("Разбейте счет..."));

    // Stubbed table picker: table 30 with 5 % service, which the right side's service label then
    // shows.
    dialog.choose_table = [](const order_header_struct&) { return std::optional<SplitTable>(SplitTable{30, "Стол 3", 5}); };
    dialog.table_click();
    EXPECT_EQ(dialog.service_label(dialog.right()), "Сервис: 5%");
    port().answer_yes_no(true, "Хотите разбить позицию?");
    port().answer_input("1");
    ASSERT_TRUE(dialog.left_click(1));
    port().answer_yes_no(true, "Хотите сохранить изменения?");
    ASSERT_TRUE(dialog.accept()) << port().shown().join(" | ").toStdString();
    EXPECT_DOUBLE_EQ(quantity_of(a, 2), 0);
    EXPECT_DOUBLE_EQ(quantity_of(dialog.new_order_id(), 2), 1);
    // Only the 150 line moved; with 5 % service it stores 150 × 1.05 = 157.5.
    EXPECT_NEAR(value("SELECT totalsum FROM d_order WHERE id = ?", {dialog.new_order_id()}).toDouble(), 157.5, 1e-6);
}

TEST_P(TransferTest, MoveScreenOffersOnlyOpenOrdersOfTheShift)
{
    const int a = order({{1, 2, 100}});
    const int b = order({{3, 1, 30.5}}, 0, 30);
    const int printed = order({{3, 1, 30.5}});
    exec("UPDATE d_order SET printed = 1 WHERE id = ?", {printed});
    const int closed = order({{3, 1, 30.5}});
    exec("UPDATE d_order SET closed = 1 WHERE id = ?", {closed});
    const int old_shift = order({{3, 1, 30.5}});
    exec("UPDATE d_order SET changeid = ? WHERE id = ?", {shift_id - 1, old_shift});
    const int c = order({{3, 2, 30.5}});

    MoveItemsLogic screen(ctx(), *work, *transfer, a);
    // The order itself and the printed, closed and previous-shift orders are left out, leaving c
    // and b.
    const QList<MoveCandidate> offered = screen.candidates();
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered.at(0).order_id, c) << "newest first";
    EXPECT_EQ(offered.at(0).table, "Не выбран");
    // c holds 2×30.5 = 61; the sum is shown without decimals.
    EXPECT_EQ(offered.at(0).sum, "61");
    EXPECT_EQ(offered.at(1).order_id, b);
    EXPECT_EQ(offered.at(1).table, "Стол 3");
    EXPECT_EQ(offered.at(1).employee, "Анна");

    EXPECT_FALSE(screen.next(a));
    EXPECT_TRUE(port().was_shown("Вы выбрали тот же счет..."));
    EXPECT_FALSE(screen.next(0));
    EXPECT_TRUE(port().was_shown("Выберите счет..."));
    ASSERT_TRUE(screen.next(b));
    EXPECT_EQ(screen.caption(screen.receiving()), "Счет № " + screen.receiving().header.idout + ";\r\n Стол: Стол 3;\r\n Сумма: 30.50");
    port().answer_yes_no(true, "Вы уверены что хотите перенести данное блюдо на другой счет?");
    // A quantity of 0 is refused by the same check as in move_items. Moving 1 leaves 1 on a and
    // adds a second row to b.
    port().answer_input("0");
    EXPECT_FALSE(screen.move_right(0));
    EXPECT_TRUE(port().was_shown("Переносимое количество должно быть больше нуля..."));
    port().answer_yes_no(true, "Вы уверены что хотите перенести данное блюдо на другой счет?");
    port().answer_input("1");
    ASSERT_TRUE(screen.move_right(0));
    ASSERT_EQ(screen.giving_dishes().size(), 1);
    EXPECT_DOUBLE_EQ(screen.giving_dishes().at(0).count, 1);
    ASSERT_EQ(screen.receiving_dishes().size(), 2);
    EXPECT_DOUBLE_EQ(screen.receiving_dishes().at(1).count, 1);
}

TEST_P(TransferTest, TwoTillsMovingTheSameDishMoveItOnce)
{
    // Two tills need one shared database, which only the server engine gives across connections.
    if (!mysql())
        GTEST_SKIP() << "tills share a database on the server engine";
    const int a = order({{1, 3, 100}});
    const int b = order({{3, 1, 30.5}});
    const int c = order({{3, 1, 30.5}});
    constexpr int kTills = 2;
    std::latch ready(kTills);
    QAtomicInt winners = 0;
    QStringList refusals;
    QMutex lock;
    // Each thread is a separate till: its own TestContext, settings and connection, acting as
    // workstation 7. It tries to move all 3 of item 1 from a to its own target order.
    const auto till = [&](int to) {
        TestContext station;
        WorkstationSettings& s = station.ctx().settings();
        s.write(QStringLiteral("base_type"), QStringLiteral("mysql"));
        s.write(QStringLiteral("base_user_name"), MariaDbServer::user());
        s.write(QStringLiteral("base_user_pass"), MariaDbServer::password());
        s.write(QStringLiteral("base_name"), mysql_database);
        s.write(QStringLiteral("server"), MariaDbServer::socket());
        TDM_BASE& b = station.ctx().base();
        const TDM_BASE::ConnectionParams p = b.stored_params();
        const bool connected = b.connectToDB(p.base_type, p.user_name, p.port, p.server, p.db_name, p.password) && b.connectToLogsDb();
        station.ctx().run().idap = 1;
        station.ctx().run().wpid = 7;
        station.ctx().run().employee_id = 1;
        TDM_WORK_BASE station_work(station.ctx());
        OrderTransfer station_transfer(station.ctx(), station_work);
        // The latch starts both moves together. A till that failed to connect still arrives before
        // returning, so the other till is not left waiting.
        ready.arrive_and_wait();
        if (!connected)
            return;
        const TransferResult r = station_transfer.move_items(a, to, {{DishKey{1, 100, {}, 0, 0}, 3}});
        if (r.ok())
            winners.fetchAndAddRelaxed(1);
        // refusals is shared between threads, so it is filled under the mutex. The winner's error
        // is appended too.
        QMutexLocker hold(&lock);
        refusals << r.error;
    };
    QThread* first = QThread::create(till, b);
    QThread* second = QThread::create(till, c);
    first->start();
    second->start();
    first->wait();
    second->wait();
    delete first;
    delete second;
    EXPECT_EQ(winners.loadRelaxed(), 1) << refusals.join(" | ").toStdString();
    // The loser is refused as if asking for more than the order holds, since the winner already
    // took all 3.
    EXPECT_TRUE(refusals.contains("Переносимое количество не может быть больше количества самого блюда..."))
        << refusals.join(" | ").toStdString();
    EXPECT_DOUBLE_EQ(quantity_of(a, 1), 0);
    // Every one of the 3 went to exactly one of b and c.
    EXPECT_DOUBLE_EQ(quantity_of(b, 1) + quantity_of(c, 1), 3);
    expect_balanced(a);
    expect_balanced(b);
    expect_balanced(c);
}

TEST_P(TransferTest, WaiterListShowsOwnOpenOrdersWithKitchenStates)
{
    const int a = order({{1, 2, 100}, {4, 1, 250}}, 0, 30);
    exec("UPDATE d_order SET note = 'у окна' WHERE id = ?", {a});
    const int b = order({{3, 1, 30.5}});
    exec("UPDATE d_order SET printed = 1 WHERE id = ?", {b});
    const int other_waiter = order({{3, 1, 30.5}});
    exec("UPDATE d_order SET employeeid = 2 WHERE id = ?", {other_waiter});
    const int closed = order({{3, 1, 30.5}});
    exec("UPDATE d_order SET closed = 1 WHERE id = ?", {closed});

    WaiterOrders list(ctx());
    EXPECT_EQ(list.employee_caption(), "Сотрудник: Анна");
    QList<WaiterOrderRow> rows;
    ASSERT_TRUE(list.read(rows));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).order_id, a);
    EXPECT_EQ(rows.at(0).status, "Открыт");
    EXPECT_EQ(rows.at(0).table, "Стол 3");
    // 2×100 + 250 = 450. A note shows only as "Есть примечание" until full mode with
    // more_data_in_of is set.
    EXPECT_EQ(rows.at(0).total, "450");
    EXPECT_EQ(rows.at(0).notes, "Есть примечание");
    EXPECT_EQ(rows.at(1).status, "Распечатан");

    list.set_full_mode(true);
    ctx().settings().write(QStringLiteral("more_data_in_of"), QStringLiteral("1"));
    ASSERT_TRUE(list.read(rows));
    EXPECT_EQ(rows.at(0).goods, "2 x Чай<br>1 x Салат <font color=\"red\">Не готово</font>");
    EXPECT_EQ(rows.at(0).notes, "у окна");
    // Setting coocked to 1 on the salad turns its state from the red "Не готово" to the green
    // "Готово".
    exec("UPDATE t_order SET coocked = 1 WHERE orderid = ? AND itemid = 4", {a});
    ASSERT_TRUE(list.read(rows));
    EXPECT_EQ(rows.at(0).goods, "2 x Чай<br>1 x Салат <font color=\"green\">Готово</font>");
}

TEST_P(TransferTest, ReloadMarksEveryOrderOfTheNumberClosedThatDay)
{
    const int here = order({{1, 1, 100}});
    const int there = order({{1, 1, 100}});
    const int other_day = order({{1, 1, 100}});
    // here and there share idout 41 and close on the same day on different workstations. other_day
    // has the same number but closes in the first second of the next day.
    exec("UPDATE d_order SET idout = 41, closed = 1, idlink = 'x', dtclose = '2026-12-17 23:59:59' WHERE id IN (?, ?)", {here, there});
    exec("UPDATE d_order SET wpid = 8 WHERE id = ?", {there});
    exec("UPDATE d_order SET idout = 41, closed = 1, idlink = 'x', dtclose = '2026-12-18 00:00:00' WHERE id = ?", {other_day});
    OrderReload reload(ctx());
    // No order numbered 42 was closed that day, so nothing is reloaded. Reloading 41 clears idlink
    // on both of that day's orders and leaves the next day's alone.
    EXPECT_FALSE(reload.reload("42", QDate(2026, 12, 17)));
    EXPECT_TRUE(port().was_shown("Счет не найден!"));
    ASSERT_TRUE(reload.reload("41", QDate(2026, 12, 17)));
    EXPECT_TRUE(port().was_shown("Счет был успешно перезагружен!"));
    EXPECT_TRUE(value("SELECT idlink FROM d_order WHERE id = ?", {here}).isNull());
    EXPECT_TRUE(value("SELECT idlink FROM d_order WHERE id = ?", {there}).isNull());
    EXPECT_EQ(value("SELECT idlink FROM d_order WHERE id = ?", {other_day}).toString(), "x");
}

ZERIMO_ON_BOTH_ENGINES(TransferTest);

} // namespace
