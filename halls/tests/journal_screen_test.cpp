/*
 * Drives the booking journal's forms: the planner grid drawn by master or by object, the record
 * editor dialog, the password gate, and the salon register that takes receipt barcodes. Editors
 * opened from the grid go to an open_editor lambda that records (record id, proposal) instead of
 * showing a dialog. Answers to questions are queued on port() before the click that asks them.
 */
#include "JournalFixture.h"
#include "Screenshots.h"
#include "TFM_CREATE_JOURNAL_RECORD.h"
#include "TFM_JOURNAL.h"
#include "TFM_SALON_REGISTER.h"

#include "sql_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

class JournalScreenTest : public JournalDatabaseTest
{
protected:
    // Finds a named child widget; a missing one is recorded as a non-fatal failure and comes back
    // null.
    template <class W>
    W* child(QWidget& form, const char* name)
    {
        auto* w = form.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString engine_suffix() const { return mysql() ? QStringLiteral("mariadb") : QStringLiteral("sqlite"); }
};

TEST_P(JournalScreenTest, BookingsAreDrawnOverTheirSlotsAndOpenOnATap)
{
    // Interface 6 lays the journal out by masters, one column each.
    ctx().run().interface_code = 6;
    // A 90-minute booking of master 12 for client 21 with a note; clYellow gives the yellow
    // background checked below.
    const int booking = book("2026-12-14 12:00:00", "2026-12-14 13:30:00", 12, -1, 21, QStringLiteral("стрижка"));
    exec("UPDATE s_journal SET color = 'clYellow' WHERE id = ?", {booking});
    JournalPlanner planner(ctx(), QStringLiteral("bs"));
    TFM_JOURNAL form(ctx(), planner);
    QList<std::pair<int, JournalProposal>> opened;
    form.open_editor = [&opened](int id, const JournalProposal& p) {
        opened.append({id, p});
        return false;
    };
    form.resize(1024, 768);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTableWidget* grid = form.grid();
    ASSERT_EQ(grid->columnCount(), 3); // the times, then Жанна (booked) and Зоя
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Жанна"));
    // 09:00-23:00 by 30 minutes: 12:00 is row 6, and 90 minutes take three rows.
    EXPECT_EQ(grid->item(6, 0)->text(), QStringLiteral("12:00"));
    ASSERT_NE(grid->item(6, 1), nullptr);
    EXPECT_EQ(grid->item(6, 1)->text(), QStringLiteral("Иванова Мария\nПримечание:стрижка"));
    // A booking spans one row per 30-minute slot, so 12:00–13:30 covers rows 6 to 8.
    EXPECT_EQ(grid->rowSpan(6, 1), 3);
    EXPECT_EQ(grid->item(6, 1)->background().color(), QColor(255, 255, 0));
    save_screenshot(&form, QStringLiteral("journal_by_masters_") + engine_suffix());

    form.cell_tapped(7, 1); // inside the booking's span, on its first cell's item
    form.cell_tapped(6, 1);
    // Only one of the two taps opens the editor, with the booking's id.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).first, booking);

    // A range of Зоя's column from 14:00 to 15:00, then "Создать запись".
    grid->setRangeSelected(QTableWidgetSelectionRange(10, 2, 11, 2), true);
    child<QPushButton>(form, "btn_create_record")->click();
    ASSERT_EQ(opened.size(), 2);
    // A new record has id 0. Rows 10–11 give 14:00 until the start of row 12, 15:00, and column 2
    // is master 11.
    EXPECT_EQ(opened.at(1).first, 0);
    EXPECT_EQ(opened.at(1).second.employee_id, 11);
    EXPECT_EQ(opened.at(1).second.start, QTime(14, 0));
    EXPECT_EQ(opened.at(1).second.end, QTime(15, 0));

    // The next day has nobody booked: the masters by name.
    child<QPushButton>(form, "btn_next_day")->click();
    // With no bookings that day, the masters go by name and the column shows no item.
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Жанна"));
    EXPECT_EQ(grid->item(6, 1), nullptr);
}

TEST_P(JournalScreenTest, TheEditorSavesWhatIsTypedAndDeletesAfterTheQuestion)
{
    JournalRecordEditor editor(ctx(), QStringLiteral("bs"));
    // A new table booking: no master (-1), table 12, 19:00–21:00 today.
    editor.open_new(-1, 12, today(), QTime(19, 0), QTime(21, 0));
    {
        TFM_CREATE_JOURNAL_RECORD form(ctx(), editor);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(child<QLineEdit>(form, "edit_object")->text(), QStringLiteral("[Зал]-Стол 1"));
        // A record not yet stored has no delete button.
        EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("btn_delete")), nullptr);
        QLineEdit* client = child<QLineEdit>(form, "edit_client");
        // Typing fills the client list; "pet" matches one client by a name prefix, whatever the
        // case.
        QTest::keyClicks(client, QStringLiteral("pet"));
        auto* matches = child<QListWidget>(form, "list_clients");
        ASSERT_TRUE(matches->isVisible());
        ASSERT_EQ(matches->count(), 1);
        EXPECT_EQ(matches->item(0)->text(), QStringLiteral("Petrov Ivan"));
        save_screenshot(&form, QStringLiteral("journal_record_table_") + engine_suffix());
        client->setText(QStringLiteral("иванова мария")); // typed whole, not picked
        child<QPushButton>(form, "btn_save")->click();
        EXPECT_EQ(form.result(), QDialog::Accepted) << port().shown().join("; ").toStdString();
    }
    EXPECT_EQ(count("objectid = 12 AND clientid = 21 AND dtstart = '2026-12-14 19:00:00'"), 1);

    JournalRecordEditor stored(ctx(), QStringLiteral("bs"));
    ASSERT_TRUE(stored.open_existing(editor.record_id()));
    int opened_on_table = 0;
    // The third argument opens an order for the record's table and client and returns its id,
    // which the form stores on the record.
    TFM_CREATE_JOURNAL_RECORD form(ctx(), stored, [&](int table, int client) {
        opened_on_table = table;
        EXPECT_EQ(client, 21);
        return 77;
    });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(child<QLabel>(form, "lbl_phone")->text(), QStringLiteral("+7 900 111-22-33"));
    child<QPushButton>(form, "btn_open_order")->click();
    EXPECT_EQ(opened_on_table, 12);
    EXPECT_EQ(value("SELECT orderid FROM s_journal WHERE id = ?", {editor.record_id()}).toInt(), 77);
    // Deleting asks first; after yes the journal is empty.
    port().answer_yes_no(true, QStringLiteral("Хотите удалить запись?"));
    child<QPushButton>(form, "btn_delete")->click();
    EXPECT_EQ(count(), 0);
}

TEST_P(JournalScreenTest, AWrongPointPasswordKeepsTheJournalShut)
{
    // The point has a client password, so a different typed one keeps the journal closed and shows
    // a message.
    exec("UPDATE s_automated_point SET pwdclient = '4321' WHERE id = 1");
    JournalServices services{ctx(), {}, {}};
    port().answer_input(QStringLiteral("1111"));
    EXPECT_FALSE(show_journal_with_password(services, nullptr));
    EXPECT_EQ(port().shown().last(), QStringLiteral("Не верный пароль!"));
}

TEST_P(JournalScreenTest, TheRegisterTakesABarcodeAndShowsTheReceipt)
{
    // Master 11 takes 40% of services, so the receipt's single service line of 1000 gives 400.00.
    exec("UPDATE s_employee SET e_itemservicepercent = 40 WHERE id = 11");
    exec("INSERT INTO s_items (id, idout, name, parentid, isgroup, price, weight, i_useInMenu, mark_deleted, isservice) VALUES "
         "(30, 130, 'Стрижка', 20, 0, 1000, 0, 1, 0, 1)");
    // A closed, printed order numbered 501, carrying barcode 2000000005011.
    exec("INSERT INTO d_order (idout, changeid, employeeid, closed, printed, totalsum, barcode, idautomated_point, wpid) "
         "VALUES (501, ?, 0, 1, 1, 1000, '2000000005011', 1, 7)",
         {shift_id});
    const int order = value("SELECT MAX(id) FROM d_order").toInt();
    exec("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum) VALUES (?, 30, 0, 1, 1000, 1000, 1000)", {order});
    ctx().run().employee_id = 11;
    SalonRegister reg(ctx());
    TFM_SALON_REGISTER form(reg);
    form.resize(1024, 768);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(child<QLabel>(form, "lbl_service_percent")->text(), QStringLiteral("Процент с услуг: 40%"));
    QLineEdit* barcode = child<QLineEdit>(form, "edit_barcode");
    QTest::keyClicks(barcode, QStringLiteral("2000000005011"));
    QTest::keyClick(barcode, Qt::Key_Return);
    // Return registers the receipt and clears the field for the next scan.
    EXPECT_TRUE(barcode->text().isEmpty());
    ASSERT_EQ(form.receipts()->rowCount(), 1);
    EXPECT_EQ(form.receipts()->item(0, 0)->text(), QStringLiteral("501"));
    ASSERT_EQ(form.lines()->rowCount(), 1);
    EXPECT_EQ(form.lines()->item(0, 2)->text(), QStringLiteral("Услуга"));
    EXPECT_EQ(child<QLabel>(form, "lbl_services")->text(), QStringLiteral("Услуги: 400.00"));
    save_screenshot(&form, QStringLiteral("salon_register_") + engine_suffix());
    // The same barcode again is refused for this employee.
    QTest::keyClicks(barcode, QStringLiteral("2000000005011"));
    QTest::keyClick(barcode, Qt::Key_Return);
    EXPECT_EQ(port().shown().last(), QStringLiteral("Чек с таким штрихкодом уже зарегистрирован на данного сотрудника..."));
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(JournalScreenTest);
