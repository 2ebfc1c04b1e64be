// "Выбор клиента" on screen: the modes and the search field reach the list,
// the panel follows the current row, folders open, "Выбрать" chooses, and
// the dialog fits a 1024x768 terminal.
#include "TFM_SELECT_CLIENT.h"

#include "AppContext.h"
#include "GuiDriver.h"
#include "Screenshots.h"
#include "StaffFixture.h"
#include "ClientSearch.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// One folder holding client 10, and client 11 at the top level. Client 10 also has a sum and a
// deposit row, so the info panel has figures to show.
class SelectClientScreenTest : public StaffDatabaseTest
{
protected:
    void SetUp() override
    {
        StaffDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("INSERT INTO s_clients (id, parentid, isgroup, name, phone, shtrih, address, birthday, mark_deleted) VALUES "
             "(1, 0, 1, 'Постоянные', NULL, NULL, NULL, NULL, 0), "
             "(10, 1, 0, 'Иванов Пётр', '+7 (701) 555-12-34', '123456', 'ул. Абая, 1', '1980-03-02 00:00:00', 0), "
             "(11, 0, 0, 'Смирнова Ольга', '8 701 000 99 88', '9900112', NULL, NULL, 0)");
        // Each name is stored in its search column through search_upper, so the name search on
        // screen can match these rows.
        exec("UPDATE s_clients SET search_client_name = ? WHERE id = 10", {ClientSearch::search_upper("Иванов Пётр")});
        exec("UPDATE s_clients SET search_client_name = ? WHERE id = 11", {ClientSearch::search_upper("Смирнова Ольга")});
        exec("UPDATE s_clients SET search_client_name = ? WHERE id = 1", {ClientSearch::search_upper("Постоянные")});
        exec("INSERT INTO r_client_sum (id, clientid, idap, summa) VALUES (1, 10, 1, 12500)");
        exec("INSERT INTO d_balance_total (clientid, deposit, points) VALUES (10, 3000, 0)");
    }
    // The engine's name goes into the screenshot file name, so each engine keeps its own picture.
    QString engine() const { return mysql() ? QStringLiteral("mariadb") : QStringLiteral("sqlite"); }
    // Reads column 0 of every grid row. Folders appear in square brackets, as the expected lists
    // show.
    QStringList names(TFM_SELECT_CLIENT& form)
    {
        auto* grid = form.findChild<QTableWidget*>("grid_clients");
        QStringList list;
        for (int r = 0; r < grid->rowCount(); ++r)
            list << grid->item(r, 0)->text();
        return list;
    }
};

// First the layout is checked: the dialog fits 1024x768 and no button is cut off. The initial list
// is the top level, with the folder before the client.
TEST_P(SelectClientScreenTest, SearchesBrowsesAndChooses)
{
    TFM_SELECT_CLIENT form(ctx());
    form.show();
    QApplication::processEvents();
    EXPECT_LE(form.width(), 1024);
    EXPECT_LE(form.height(), 768);
    EXPECT_TRUE(buttons_cut_off(&form).isEmpty()) << buttons_cut_off(&form).join(", ").toStdString();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Выбор клиента"));
    EXPECT_EQ(names(form), (QStringList{"[Постоянные]", "Смирнова Ольга"}));

    // A typed name searches the whole directory at once.
    form.findChild<QLineEdit*>("ed_search")->setText(QStringLiteral("пётр"));
    // Typing "пётр" leaves only client 10, and the panel follows that row. It shows the name
    // first, then the raw phone, the sum and the deposit with two decimals.
    EXPECT_EQ(names(form), QStringList{"Иванов Пётр"});
    const QString panel = form.findChild<QLabel*>("lbl_client_info")->text();
    EXPECT_TRUE(panel.startsWith(QStringLiteral("Иванов Пётр\n"))) << panel.toStdString();
    EXPECT_TRUE(panel.contains(QStringLiteral("Телефон: +7 (701) 555-12-34"))) << panel.toStdString();
    EXPECT_TRUE(panel.contains(QStringLiteral("Сумма клиента на всех точках: 12500.00")));
    EXPECT_TRUE(panel.contains(QStringLiteral("Депозит клиента: 3000.00")));
    save_screenshot(&form, QStringLiteral("select_client_") + engine());

    // The phone mode reads the digits of the same text field.
    QTest::mouseClick(form.findChild<QPushButton*>("btn_mode_tel"), Qt::LeftButton);
    form.findChild<QLineEdit*>("ed_search")->setText(QStringLiteral("(701) 000"));
    EXPECT_EQ(names(form), QStringList{"Смирнова Ольга"});

    // The folder opens with "Все" leading back.
    form.findChild<QLineEdit*>("ed_search")->clear();
    // With the field empty, "Выбрать" on the folder row opens the folder. The first row is then
    // "[Все]", which leads back.
    QTest::mouseClick(form.findChild<QPushButton*>("btn_select"), Qt::LeftButton);
    EXPECT_EQ(names(form), (QStringList{"[Все]", "Иванов Пётр"}));
    // Row 1 is client 10. "Выбрать" on a client closes the dialog as accepted and keeps that
    // client as the selection.
    form.findChild<QTableWidget*>("grid_clients")->setCurrentCell(1, 0);
    QTest::mouseClick(form.findChild<QPushButton*>("btn_select"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_TRUE(form.selection());
    EXPECT_EQ(form.selection()->client.id, 10);
}

TEST_P(SelectClientScreenTest, ScannedCardChoosesItsClient)
{
    TFM_SELECT_CLIENT form(ctx());
    // A card inside its sentinels that matches no client is refused. A Russian-layout read of
    // client 11's card selects it.
    EXPECT_FALSE(form.select_client_by_code(QStringLiteral(";000?")));
    EXPECT_TRUE(form.select_client_by_code(QStringLiteral("Ж9900112,")));
    EXPECT_EQ(form.selection()->client.id, 11);
}

// "Временный код клиента": a code given to the current client finds it again.
TEST_P(SelectClientScreenTest, ATemporaryCodeFindsItsClient)
{
    // Two answers are queued before each click: the menu choice, then the typed code. The current
    // row after the search is Смирнова Ольга, so the code is saved for her.
    TFM_SELECT_CLIENT form(ctx());
    form.findChild<QLineEdit*>("ed_search")->setText(QStringLiteral("Смирнова"));
    port().answer_choice(1, 1); // "Задать код"
    port().answer_text(QStringLiteral("KEY-15"));
    QTest::mouseClick(form.findChild<QPushButton*>("btn_temp_code"), Qt::LeftButton);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Код сохранен")));

    form.findChild<QLineEdit*>("ed_search")->clear();
    port().answer_choice(1, 0); // "Найти клиента"
    port().answer_text(QStringLiteral("KEY-15"));
    QTest::mouseClick(form.findChild<QPushButton*>("btn_temp_code"), Qt::LeftButton);
    EXPECT_EQ(names(form), QStringList{"Смирнова Ольга"});

    // A single space brings back the whole list with the folder as the current row. Asking to set
    // a code there is refused with a message.
    port().answer_choice(1, 1); // a folder row gets no code
    form.findChild<QLineEdit*>("ed_search")->setText(QStringLiteral(" ")); // the whole list again, the folder first
    QTest::mouseClick(form.findChild<QPushButton*>("btn_temp_code"), Qt::LeftButton);
    EXPECT_TRUE(port().was_shown(QStringLiteral("Выберите клиента, которому задается код!")));
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(SelectClientScreenTest);
