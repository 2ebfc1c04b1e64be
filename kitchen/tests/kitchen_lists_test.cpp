/*
 * Checks the kitchen's list reading, row colours, status moves, screen behaviour and division
 * choice against a seeded database, on each engine the fixture runs. Each test seeds orders and
 * lines through the fixture's add_ helpers. It then reads them back through KitchenLists, moves
 * them with KitchenAdvance or drives a KitchenScreen, and checks the rows, the stored coocked
 * status and the workstation settings. Questions to the user are answered ahead of time through
 * the scripted port, and what it showed is checked afterwards. The at(n) times are minutes after a
 * base that lies sixty minutes back, as the elapsed values bear out.
 */
#include "KitchenAdvance.h"
#include "KitchenDivisions.h"
#include "KitchenFixture.h"
#include "KitchenLists.h"
#include "KitchenScreen.h"
#include "AppContext.h"
#include "employee_codes.h"
#include "OrderStatusBoard.h"
#include "ScriptedPort.h"
#include "TDM_BASE.h"
#include "WorkstationSettings.h"
#include "sql_util.h"

namespace {

// Stands in for the order status board: it claims to be running so that a move reaches send_board,
// and it counts each send so a test can tell whether a move was announced.
class CountingBoard : public OrderStatusBoard
{
public:
    bool running() const override { return true; }
    void send_board() override { ++sent; }
    int sent = 0;
};

// Adds helpers that read through a fresh KitchenLists on the fixture's connection. They fail the
// test with the reader's error text when a read fails.
class KitchenListsTest : public KitchenDatabaseTest
{
protected:
    QList<KitchenOrderRow> orders(const KitchenFilter& filter)
    {
        QList<KitchenOrderRow> out;
        QString error;
        EXPECT_TRUE(KitchenLists(ctx(), db()).read_orders(filter, out, &error)) << error.toStdString();
        return out;
    }
    QList<KitchenDishRow> lines(const KitchenFilter& filter, int order_id)
    {
        QList<KitchenDishRow> out;
        QString error;
        EXPECT_TRUE(KitchenLists(ctx(), db()).read_lines(filter, order_id, out, &error)) << error.toStdString();
        return out;
    }
    static QStringList names(const QList<KitchenDishRow>& rows)
    {
        QStringList out;
        for (const auto& r : rows)
            out << r.name;
        return out;
    }
    // Reads a line's stored status straight from t_order, so the check does not depend on any list
    // filter.
    int coocked(int line_id)
    {
        return sql::scalar(db(), QStringLiteral("SELECT coocked FROM t_order WHERE id = ?"), {line_id}).toInt();
    }
};

// Seeds one order holding a late dish with a refusal, a dish nearly due, a combo with two parts
// and a line outside the kitchen, then checks the caption, row order, quantities, times and
// colours.
TEST_P(KitchenListsTest, RefusalComboAndTimesOfTheLines)
{
    const int order = add_order(21, at(0), 0, 5);
    const int borsch = add_line(order, 1, 2, 0, at(0));           // norm 15, 60 min ago: late
    // The refusal of -1 against 2 ordered leaves a quantity of 1, as checked below.
    add_refusal(order, borsch, -1, at(5));
    const int salad = add_line(order, 2, 1, 0, at(57));           // norm 5, 3 min ago: due soon
    const int lunch = add_line(order, 4, 1, 0, at(59));           // combo without norm
    add_line(order, 1, 1, 0, at(59), lunch);
    add_line(order, 2, 1, 0, at(59), lunch);
    add_line(order, 3, 1, 0, at(59), 0, 0);                      // no kitchen: not listed

    // Only the one seeded order is listed; its caption joins the order number, the employee and
    // the table.
    const auto list = orders({});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].caption, QStringLiteral("СЧЕТ № 21; Сотр: Анна; Стол: Стол 5"));

    const auto rows = lines({}, order);
    // Rows come newest first, the combo's two parts are folded into its own row's name, and the
    // line with no kitchen is left out.
    EXPECT_EQ(names(rows), QStringList({"Бизнес-ланч: (Борщ, Салат)", "Салат", "Борщ"}));
    ASSERT_EQ(rows.size(), 3);
    const KitchenDishRow& b = rows[2];
    EXPECT_EQ(b.line_id, borsch);
    EXPECT_EQ(kitchen_quantity_text(b.quantity), "1");
    EXPECT_EQ(kitchen_quantity_text(b.ordered), "2");
    EXPECT_EQ(kitchen_quantity_text(b.refused), "-1");
    EXPECT_EQ(b.elapsed_minutes, 60);
    // Remaining time is the norm minus the elapsed time: 15 - 60 = -45 for the borsch, and 5 - 3 =
    // 2 for the salad below.
    EXPECT_EQ(b.remaining_minutes, -45);
    EXPECT_EQ(rows[1].line_id, salad);
    EXPECT_FALSE(rows[1].has_refusals);
    EXPECT_EQ(rows[1].elapsed_minutes, 3);
    EXPECT_EQ(rows[1].remaining_minutes, 2);

    const QColor info(255, 255, 225);
    const KitchenFilter fresh;
    // Colours are background then foreground: the late line's name is red on white, and its
    // refusal cell is black on white.
    EXPECT_EQ(cell_colours(b, KitchenColumn::Name, fresh, false, info), (CellColours{Qt::red, Qt::white}));
    EXPECT_EQ(cell_colours(b, KitchenColumn::Refused, fresh, false, info), (CellColours{Qt::black, Qt::white}));
    // A line still within its norm gets the given info background with grey text, and the combo
    // with no norm gets a plain grey row.
    EXPECT_EQ(cell_colours(rows[1], KitchenColumn::Name, fresh, false, info), (CellColours{info, Qt::gray}));
    EXPECT_EQ(cell_colours(rows[0], KitchenColumn::Name, fresh, false, info),
              (CellColours{QColor(228, 228, 228), Qt::black}));
    KitchenFilter finished;
    finished.status = 2;
    // With the finished status filter and the flag set, even the late line loses its red and shows
    // plain grey.
    EXPECT_EQ(cell_colours(b, KitchenColumn::Name, finished, true, info),
              (CellColours{QColor(228, 228, 228), Qt::black}));
    // Whole quantities print with no decimals and fractional ones with three, so 1.25 gives 1.250.
    EXPECT_EQ(kitchen_quantity_text(1.25), "1.250");
}

TEST_P(KitchenListsTest, StatusDivisionAndClosedFilters)
{
    // Order 31 has a line at status 1 in division 1, order 32 has a new line in division 2, and
    // order 33 is closed.
    const int a = add_order(31, at(1));
    add_line(a, 1, 1, 1, at(1));
    const int b = add_order(32, at(2));
    add_line(b, 2, 1, 0, at(2));
    const int closed = add_order(33, at(3), 1);
    add_line(closed, 2, 1, 0, at(3));

    const auto captions = [&](const KitchenFilter& f) {
        QStringList out;
        for (const auto& o : orders(f))
            out << o.idout;
        return out;
    };
    KitchenFilter f;
    EXPECT_EQ(captions(f), QStringList({"32"}));       // default: new lines
    f.status = 1;
    EXPECT_EQ(captions(f), QStringList({"31"}));
    f.status = 0;
    f.divisions = {1};
    EXPECT_EQ(captions(f), QStringList());             // the new line is of division 2
    f.divisions = {1, 2};
    EXPECT_EQ(captions(f), QStringList({"32"}));
    f.kitchen_screen = false;                          // the ready-dishes screen shows every division
    f.divisions = {1};
    EXPECT_EQ(captions(f), QStringList({"32"}));
    // Setting closed_orders swaps the open orders out for the closed one rather than adding it.
    f.closed_orders = true;
    EXPECT_EQ(captions(f), QStringList({"33"}));
}

TEST_P(KitchenListsTest, GivenOutListsAreCut)
{
    // Given-out lists are capped: 152 orders, and 52 lines in one order, are read back as 150 and
    // 50.
    for (int i = 0; i < 152; ++i)
        add_line(add_order(100 + i, at(1)), 1, 1, 3, at(1));
    const int big = add_order(999, at(2));
    for (int i = 0; i < 52; ++i)
        add_line(big, 2, 1, 3, at(2));
    KitchenFilter given;
    given.status = 3;
    EXPECT_EQ(orders(given).size(), 150);
    EXPECT_EQ(lines(given, big).size(), 50);
}

TEST_P(KitchenListsTest, AdvancingOneStatusAtATimeAndStoppingAtTheLast)
{
    CountingBoard board;
    const int order = add_order(41, at(1));
    const int line = add_line(order, 1, 1, 2, at(1));
    KitchenFilter f;
    f.status = 2;
    auto rows = lines(f, order);
    ASSERT_EQ(rows.size(), 1);
    KitchenAdvance advance(ctx(), db(), &board);
    // The advance asks through the port, writes the next status and tells the board once for each
    // real move.
    port().answer_yes_no(true, QStringLiteral("Переместить \"Борщ\" в следующую стадию?"));
    EXPECT_EQ(advance.advance_line(rows[0], true), KitchenAdvance::Result::Advanced);
    EXPECT_EQ(coocked(line), 3);
    EXPECT_EQ(board.sent, 1);

    // The row is set to status 3 by hand because the copy read earlier still holds 2. A move from
    // the last status only warns and writes nothing.
    rows[0].status = 3;
    port().answer_yes_no(true);
    EXPECT_EQ(advance.advance_line(rows[0], true), KitchenAdvance::Result::LastStage);
    EXPECT_TRUE(port().shown().contains(QStringLiteral("Товар \"Борщ\" находится в последней стадии!")));
    EXPECT_EQ(coocked(line), 3);
    EXPECT_EQ(board.sent, 1);

    // Without status buttons a new line goes straight to "given out".
    const int soup = add_line(order, 1, 1, 0, at(2));
    // With the status-button flag false, the question changes and a new line jumps from 0 to 3 in
    // one move.
    port().answer_yes_no(true, QStringLiteral("Приготовить \"Борщ\"?"));
    EXPECT_EQ(advance.advance_line(lines({}, order).value(0), false), KitchenAdvance::Result::Advanced);
    EXPECT_EQ(coocked(soup), 3);
}

// Two cooks see the same line at status 1 on two workstations; only the first
// double-click counts, the second is told and moves nothing.
TEST_P(KitchenListsTest, TwoCooksOnTwoConnectionsCannotMoveALineTwice)
{
    const int order = add_order(51, at(1));
    const int line = add_line(order, 1, 1, 1, at(1));
    // A second connection plays the other workstation, and both read the line while it is still at
    // status 1.
    auto second = base().ConnectSync();
    ASSERT_TRUE(second && second->isOpen());
    KitchenFilter f;
    f.status = 1;
    const KitchenDishRow seen_first = lines(f, order).value(0);
    QList<KitchenDishRow> seen_second;
    QString error;
    ASSERT_TRUE(KitchenLists(ctx(), second->db()).read_lines(f, order, seen_second, &error)) << error.toStdString();
    ASSERT_EQ(seen_second.size(), 1);

    KitchenAdvance first_cook(ctx(), db(), nullptr);
    KitchenAdvance second_cook(ctx(), second->db(), nullptr);
    port().answer_yes_no(true);
    EXPECT_EQ(first_cook.advance_line(seen_first, true), KitchenAdvance::Result::Advanced);
    port().answer_yes_no(true);
    // The second cook's row still says status 1, but the stored status is already 2. The move is
    // therefore refused as Stale, and only the first cook's move stands.
    EXPECT_EQ(second_cook.advance_line(seen_second[0], true), KitchenAdvance::Result::Stale);
    EXPECT_EQ(coocked(line), 2);
    EXPECT_TRUE(port().shown().last().contains(QStringLiteral("уже перенесено")));

    // Straight to 3 from a stale "new" screen does not skip over a later status either.
    EXPECT_EQ(second_cook.compare_and_set(line, 0, 3, &error), 0);
    // The compare_and_set above writes only when the stored status equals the expected one. With 0
    // expected and 2 stored it changes nothing and returns 0.
    EXPECT_EQ(coocked(line), 2);
}

TEST_P(KitchenListsTest, TheScreenKeepsTheSelectedOrderAndAsksTheExitPassword)
{
    const int first = add_order(61, at(1));
    add_line(first, 1, 1, 0, at(1));
    KitchenScreen screen(ctx(), nullptr, true);
    screen.init_form_cook();
    // rebuild(-1) reads the lists again; the second call must keep order 61 selected even though
    // order 62 now joins the list.
    ASSERT_TRUE(screen.rebuild(-1));
    ASSERT_EQ(screen.orders.size(), 1);
    add_line(add_order(62, at(2)), 2, 1, 0, at(2));
    ASSERT_TRUE(screen.rebuild(-1));
    ASSERT_EQ(screen.orders.size(), 2);
    EXPECT_EQ(screen.orders.at(screen.selected_order).idout, "61") << "the order chosen before stays chosen";
    // Rebuilding also sets the updateListCook option to 1.
    EXPECT_EQ(base().get_option(QStringLiteral("updateListCook")), "1");

    // Stores the derived form of 0000. A wrong answer shows the error and keeps the screen, and
    // the right one lets it close.
    exec("UPDATE s_automated_point SET pwdexit = ?", {derive_point_password("0000", ctx().installation().code_salt_a)});
    port().answer_input(QString("1"));
    EXPECT_FALSE(screen.may_leave());
    EXPECT_TRUE(port().was_shown(QStringLiteral("Не верный пароль!")));
    port().answer_input(QString("0000"));
    EXPECT_TRUE(screen.may_leave());
}

// The lists are read again by the refresh timer while the cook is asked;
// the line the cook double-clicked is still the one that moves on.
TEST_P(KitchenListsTest, ARefreshDuringTheQuestionDoesNotChangeTheLineThatMoves)
{
    const int order = add_order(81, at(1));
    const int older = add_line(order, 1, 1, 0, at(1));
    KitchenScreen screen(ctx(), nullptr, true);
    base().set_option(QStringLiteral("statusInCook"), QStringLiteral("1"));
    screen.init_form_cook();
    ASSERT_TRUE(screen.rebuild(0));
    ASSERT_EQ(screen.lines.size(), 1);
    int newer = 0;
    // while_shown runs while the question is on screen: it adds a newer line and refreshes, yet
    // the move must still hit the line that was in row 0 at the click.
    port().while_shown = [&](const QString&) {
        newer = add_line(order, 2, 1, 0, at(2));  // a waiter adds a dish meanwhile
        screen.refresh();
    };
    port().answer_yes_no(true, QStringLiteral("Переместить \"Борщ\" в следующую стадию?"));
    screen.advance(0);
    port().while_shown = nullptr;
    EXPECT_EQ(coocked(older), 1);
    EXPECT_EQ(coocked(newer), 0);
    // Afterwards the new-lines list holds only the newer line, since the older one has left status
    // 0.
    ASSERT_EQ(screen.lines.size(), 1) << "the list was read again after the move";
    EXPECT_EQ(screen.lines[0].line_id, newer);
}

// The division check list: every division by name with the stored choice;
// a choice is stored at once, per workstation or, with personalDivs, per cook,
// and the kitchen screen shows only the chosen divisions' lines.
TEST_P(KitchenListsTest, DivisionCheckListStoresTheChoicePerWorkstationOrPerCook)
{
    // Division 3 has no dishes. The list helper below gives names sorted by name, each marked +
    // when chosen and - when not.
    exec("INSERT INTO s_subdivision (id, name) VALUES (3, 'Бар')");
    add_line(add_order(71, at(1)), 1, 1, 0, at(1));  // division 1
    add_line(add_order(72, at(2)), 2, 1, 0, at(2));  // division 2
    KitchenDivisions divisions(ctx());
    const auto list = [&] {
        QList<KitchenDivisionChoice> out;
        QString error;
        EXPECT_TRUE(divisions.showDivisions(out, &error)) << error.toStdString();
        QStringList shown;
        for (const auto& d : out)
            shown << d.name + (d.chosen ? "+" : "-");
        return shown;
    };
    EXPECT_EQ(list(), QStringList({"Бар-", "Горячий цех-", "Холодный цех-"}));

    KitchenScreen screen(ctx(), nullptr, true);
    screen.init_form_cook();
    const auto shown_orders = [&] {
        EXPECT_TRUE(screen.rebuild(-1));
        QStringList out;
        for (const auto& o : screen.orders)
            out << o.idout;
        return out;
    };
    EXPECT_EQ(shown_orders(), QStringList({"72", "71"})) << "nothing chosen: every division";

    // Choosing a division writes its setting at once, the id when chosen and 0 when not, and
    // narrows the screen on the next rebuild.
    screen.choose_division(2, true);
    EXPECT_EQ(ctx().settings().read(QStringLiteral("cook_division_2")), "2");
    EXPECT_EQ(list(), QStringList({"Бар-", "Горячий цех-", "Холодный цех+"}));
    EXPECT_EQ(shown_orders(), QStringList({"72"}));
    screen.choose_division(3, true);
    // filter.divisions follows name order, so the bar (3) comes before the cold kitchen (2).
    EXPECT_EQ(screen.filter.divisions, QList<int>({3, 2})) << "ordered by the divisions' names";
    EXPECT_EQ(shown_orders(), QStringList({"72"}));
    screen.choose_division(2, false);
    EXPECT_EQ(ctx().settings().read(QStringLiteral("cook_division_2")), "0");
    EXPECT_EQ(shown_orders(), QStringList()) << "only the bar is chosen and it has no lines";

    // A new screen reads the stored choice.
    KitchenScreen reopened(ctx(), nullptr, true);
    // A new screen picks up the stored choice of division 3 alone.
    reopened.init_form_cook();
    EXPECT_EQ(reopened.filter.divisions, QList<int>({3}));

    // Per cook: the workstation's values no longer count, each cook has their own.
    base().set_option(QStringLiteral("personalDivs"), QStringLiteral("1"));
    // With personalDivs on, the workstation's stored choice no longer shows.
    EXPECT_EQ(list(), QStringList({"Бар-", "Горячий цех-", "Холодный цех-"}));
    divisions.choose(1, true);
    // The cook's choice goes under a key that also carries the employee id, and the plain
    // workstation key stays unwritten.
    EXPECT_EQ(ctx().settings().read(QStringLiteral("cook_division_1_1")), "1");
    EXPECT_EQ(ctx().settings().read(QStringLiteral("cook_division_1"), QStringLiteral("unset")), "unset");
    // Switching employee_id shows a cook with no choice; switching back lets a new screen read
    // cook 1's division 1.
    ctx().run().employee_id = 2;
    EXPECT_EQ(list(), QStringList({"Бар-", "Горячий цех-", "Холодный цех-"})) << "another cook chose nothing";
    ctx().run().employee_id = 1;
    KitchenScreen personal(ctx(), nullptr, true);
    personal.init_form_cook();
    EXPECT_EQ(personal.filter.divisions, QList<int>({1}));
}

TEST_P(KitchenListsTest, TheWorkstationsDivisionsNeedTheSettingsPasswordACooksOwnDoNot)
{
    ctx().settings().write(QStringLiteral("settings_pwd"), QStringLiteral("4321"));
    KitchenScreen screen(ctx(), nullptr, true);
    port().answer_input(QString("1111"));
    // The workstation's division choice needs the settings password: a wrong answer shows an
    // error, and a cancelled prompt also refuses.
    EXPECT_FALSE(screen.may_choose_divisions());
    EXPECT_TRUE(port().was_shown(QStringLiteral("Неверный пароль!")));
    port().answer_input(std::nullopt);
    EXPECT_FALSE(screen.may_choose_divisions());
    port().answer_input(QString("4321"));
    EXPECT_TRUE(screen.may_choose_divisions());

    base().set_option(QStringLiteral("personalDivs"), QStringLiteral("1"));
    // With personalDivs on, the check passes without any prompt.
    EXPECT_TRUE(screen.may_choose_divisions()) << "no question: the port would fail on an unscripted one";
}

ZERIMO_ON_BOTH_ENGINES(KitchenListsTest);

} // namespace
