// The shift record and its transitions, as the cashier desk drives them.

#include "AppContext.h"
#include "CashDesk.h"
#include "DeskFixture.h"
#include "ShiftBook.h"
#include "ShiftRegisters.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "order_structs.h"
#include "sql_util.h"

#include <QThread>
#include <atomic>

namespace {

class ShiftTest : public DeskDatabaseTest
{
protected:
    CashDeskHooks hooks;
    QVariant value(const QString& statement, const QVariantList& values = {})
    {
        return sql::scalar(db(), statement, values);
    }
    // Another till of the point saves a new order of `shift` on its own
    // connection, in a transaction of its own: the order's id, 0 when the
    // save was refused.
    static int other_till_saves(const QSqlDatabase& conn, int shift)
    {
        const bool sqlite = sql::engine(conn) == QLatin1String("sqlite");
        if (!sql::exec(conn, sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("START TRANSACTION")))
            return 0;
        order_header_struct h;
        h.employee_id = 2;
        h.total_sum = 150;
        QString error;
        const int id = insert_order_header(conn, h, QStringLiteral("d_order"), QString(), shift, 1, 8, &error);
        if (id == 0 || !sql::exec(conn, QStringLiteral("COMMIT"))) {
            sql::exec(conn, QStringLiteral("ROLLBACK"));
            return 0;
        }
        return id;
    }
    // The fault the close must never leave: a closed shift holding an unpaid order.
    int closed_shifts_with_unpaid_orders()
    {
        return value("SELECT count(*) FROM d_order d JOIN d_changes c ON c.id = d.changeid WHERE c.closed = 1 AND d.closed = 0")
            .toInt();
    }
};

TEST_P(ShiftTest, OpenCloseStatesAndTheUnpaidOrderGuard)
{
    CashDesk desk(ctx(), hooks, true);
    // No shift at all: closed, no period, the open button's case.
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(desk.shifts().period_text(), "--.--.--");

    port().answer_yes_no(true, "Хотите открыть смену?");
    ASSERT_TRUE(desk.open_shift());
    EXPECT_EQ(status(), 0);
    EXPECT_TRUE(desk.shifts().period_text().startsWith("ОТ: "));
    EXPECT_TRUE(desk.shifts().period_text().endsWith(" ДО: --:--:--"));
    EXPECT_EQ(value("SELECT count(*) FROM z_manage_msg WHERE msg LIKE 'Открытие смены - Анна - %'").toInt(), 1);
    EXPECT_FALSE(desk.open_shift());
    EXPECT_TRUE(port().was_shown("Смена уже открыта!"));

    const int order = add_order(1, 0, 0, 1);
    EXPECT_FALSE(desk.close_shift());
    EXPECT_TRUE(port().was_shown("Нельзя закрыть смену, если есть неоплаченные счета! "));
    EXPECT_EQ(status(), 0);

    exec("UPDATE d_order SET closed = 1 WHERE id = ?", {order});
    exec("UPDATE d_changes SET idlink = '77'");
    port().answer_yes_no(true, "Хотите закрыть смену?");
    ASSERT_TRUE(desk.close_shift());
    EXPECT_EQ(status(), 1);
    // Closing sends the shift to the back office again.
    EXPECT_TRUE(value("SELECT idlink FROM d_changes").isNull());
    EXPECT_FALSE(desk.shifts().period_text().endsWith("--:--:--"));
    EXPECT_EQ(value("SELECT count(*) FROM z_manage_msg WHERE msg LIKE 'Закрытие смены - Анна - %'").toInt(), 1);

    // A closed shift is never reopened: the next opening is a new row.
    port().answer_yes_no(true);
    ASSERT_TRUE(desk.open_shift());
    EXPECT_EQ(value("SELECT count(*) FROM d_changes").toInt(), 2);
}

TEST_P(ShiftTest, OrdersWithoutEmployeeKeepTheShiftOpenBeforeAnyZReport)
{
    ctx().workplace().use_FR = 1;
    ctx().workplace().zreportonclose = 1;
    open_shift();
    add_order(3, 1, 1, 0);
    add_order(5, 1, 1, 2);
    add_order(7, 1, 1, 0);
    CashDesk desk(ctx(), hooks, true);
    EXPECT_FALSE(desk.close_shift());
    EXPECT_TRUE(port().was_shown("В смене есть счета без сотрудников!\r\nНомера счетов № 3, 7\r\nHELP:"));
    EXPECT_EQ(status(), 0);
    // The fiscal day was not closed for a shift that stays open.
    EXPECT_EQ(fiscal.z_calls, 0);

    // The unpaid-order guard runs before the Z report as well.
    exec("UPDATE d_order SET employeeid = 1");
    add_order(8, 0, 0, 1);
    EXPECT_FALSE(desk.close_shift());
    EXPECT_EQ(fiscal.z_calls, 0);
    EXPECT_FALSE(desk.web_z_report_and_close());
    EXPECT_EQ(status(), 0);
}

TEST_P(ShiftTest, ZReportOnCloseByTheSettings)
{
    struct Case
    {
        const char* name;
        int use_FR, zreportonclose;
        const char* answer;
        int z_calls;
        bool closed;
    };
    const Case cases[] = {
        {"no register", 0, 1, "ok", 0, true},
        {"register, no Z at close", 1, 0, "ok", 0, true},
        {"Z printed", 1, 1, "ok", 1, true},
        {"Z failed", 1, 1, "Нет бумаги", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("UPDATE d_changes SET closed = 1");
        open_shift();
        ctx().workplace().use_FR = c.use_FR;
        ctx().workplace().zreportonclose = c.zreportonclose;
        fiscal.z_calls = 0;
        fiscal.z_answer = QString::fromUtf8(c.answer);
        port().clear();
        CashDesk desk(ctx(), hooks, true);
        port().answer_yes_no(true, "Хотите закрыть смену?");
        EXPECT_EQ(desk.close_shift(), c.closed);
        EXPECT_EQ(fiscal.z_calls, c.z_calls);
        EXPECT_EQ(status(), c.closed ? 1 : 0);
        if (!c.closed) {
            EXPECT_TRUE(port().was_shown("Ошибка печати Z-Отчета! Нет бумаги"));
        }
    }
}

TEST_P(ShiftTest, OnlineServiceZReportButtonClosesOnlyAfterItsReport)
{
    ctx().workplace().use_FR = 1;
    open_shift();
    CashDesk desk(ctx(), hooks, true);
    fiscal.z_answer = QStringLiteral("нет связи с сервисом");
    port().answer_yes_no(true, "Хотите закрыть смену WEB-Kassa?");
    EXPECT_FALSE(desk.web_z_report_and_close());
    EXPECT_TRUE(port().was_shown("Ошибка печати Z-Отчета! нет связи с сервисом"));
    EXPECT_EQ(status(), 0);
    fiscal.z_answer = QStringLiteral("ok");
    port().answer_yes_no(true, "Хотите закрыть смену WEB-Kassa?");
    EXPECT_TRUE(desk.web_z_report_and_close());
    EXPECT_EQ(fiscal.z_calls, 2);
    EXPECT_EQ(status(), 1);
}

TEST_P(ShiftTest, TotalReportAtCloseOnlyWithoutItsPassword)
{
    struct Case
    {
        QVariant password;
        bool printed;
    };
    const Case cases[] = {{QVariant(QStringLiteral("Null")), true}, {QVariant(QString()), true}, {QVariant(QStringLiteral("81dc9bdb")), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toString().toStdString());
        exec("UPDATE s_automated_point SET pwdReportItogoviyReport = ?", {c.password});
        exec("UPDATE d_changes SET closed = 1");
        open_shift();
        QList<bool> asked;
        hooks.total_report = [&asked](bool at_close) {
            asked.append(at_close);
            return QString();
        };
        CashDesk desk(ctx(), hooks, true);
        port().answer_yes_no(true);
        ASSERT_TRUE(desk.close_shift());
        EXPECT_EQ(asked, c.printed ? QList<bool>{true} : QList<bool>{});
    }
    // A failed report leaves the shift closed and says so.
    exec("UPDATE s_automated_point SET pwdReportItogoviyReport = 'Null'");
    open_shift();
    hooks.total_report = [](bool) { return QStringLiteral("нет принтера"); };
    CashDesk desk(ctx(), hooks, true);
    port().answer_yes_no(true);
    EXPECT_TRUE(desk.close_shift());
    EXPECT_TRUE(port().was_shown("Не удалось распечатать \"Итоговый отчет\"!"));
    EXPECT_EQ(status(), 1);
}

TEST_P(ShiftTest, CloseClearsOnlyThisPointsTableLinks)
{
    exec("INSERT INTO s_objects (id, name, pointid) VALUES (1, 'Стол 1', 1), (2, 'Стол 2', 2)");
    exec("INSERT INTO t_object_design_link (orderid, objectid) VALUES (10, 1), (20, 2)");
    open_shift();
    ASSERT_TRUE(ShiftBook(ctx()).close_change());
    EXPECT_EQ(sql::scalar(db(), "SELECT objectid FROM t_object_design_link").toInt(), 2);
    EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM t_object_design_link").toInt(), 1);
}

TEST_P(ShiftTest, ShiftNoteKeptAndCancelChangesNothing)
{
    open_shift();
    CashDesk desk(ctx(), hooks, true);
    port().answer_text(QStringLiteral("Касса сдана \"Ане\""));
    desk.edit_shift_note();
    port().answer_text(std::nullopt);
    desk.edit_shift_note();
    EXPECT_EQ(port().last_text_request().caption, "Примечание к смене");
    EXPECT_EQ(port().last_text_request().text, "Касса сдана \"Ане\"");
    EXPECT_EQ(sql::scalar(db(), "SELECT note FROM d_changes").toString(), "Касса сдана \"Ане\"");
}

// Two workstations of one point press "Открыть смену" at the same moment,
// each on its own connection: one shift opens.
TEST_P(ShiftTest, TwoWorkstationsOpeningAtOnceLeaveOneOpenShift)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        exec("UPDATE d_changes SET closed = 1");
        std::atomic<int> ready = 0;
        std::atomic<int> inserted = 0;
        std::atomic<int> failed = 0;
        QList<QThread*> threads;
        for (int wpid : {7, 8}) {
            threads.append(QThread::create([&, wpid] {
                auto connection = base().ConnectSync();
                if (!connection->isOpen()) {
                    ++failed;
                    return;
                }
                ++ready;
                while (ready.load() < 2)
                    QThread::yieldCurrentThread();
                QString error;
                const ShiftInsert result = insert_open_shift(connection->db(), 1, 1, wpid, &error);
                if (result == ShiftInsert::Inserted)
                    ++inserted;
                else if (result == ShiftInsert::Failed)
                    ++failed;
            }));
        }
        for (QThread* t : threads)
            t->start();
        for (QThread* t : threads) {
            t->wait();
            delete t;
        }
        EXPECT_EQ(failed.load(), 0);
        EXPECT_EQ(inserted.load(), 1);
        EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM d_changes WHERE closed = 0").toInt(), 1);
    }
}

// "Да" to the close is answered with what was done: the shift closed, the
// reports printed (the Z with its number), and the registers of the shift
// whose fiscal day only their own Z can end.
TEST_P(ShiftTest, TheCashierIsToldWhatTheCloseDidAndWhichRegistersStillNeedAZ)
{
    ctx().workplace().use_FR = 1;
    ctx().workplace().zreportonclose = 1;
    ctx().workplace().workplace_name = QStringLiteral("Касса 1");
    exec("UPDATE s_automated_point SET pwdReportItogoviyReport = 'Null'");
    hooks.total_report = [](bool) { return QString(); };
    struct Case
    {
        const char* name;
        int z_number;
        bool other_till_sold;
        const char* told;
    };
    const Case cases[] = {
        {"one till", 1204, false, "Смена закрыта.\r\nНапечатано: Z-отчет № 1204, \"Итоговый отчет\"."},
        {"register without numbers", -1, false, "Смена закрыта.\r\nНапечатано: Z-отчет, \"Итоговый отчет\"."},
        {"two tills", 77, true,
         "Смена закрыта.\r\nНапечатано: Z-отчет № 77, \"Итоговый отчет\".\r\nZ-отчет не снят на кассах этой смены: Касса 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("UPDATE d_changes SET closed = 1");
        const int shift = open_shift();
        CashDesk desk(ctx(), hooks, true);
        // This till's register took a receipt, and so did another till's.
        ShiftNotingFiscal noting(ctx(), fiscal);
        ASSERT_EQ(noting.print_fiscal_receipt(1, "sale"), "ok");
        if (c.other_till_sold)
            exec("INSERT INTO c_shift_register (changeid, wpid, wpname, z_printed, dt) VALUES (?, 8, 'Касса 2', 0, NOW())", {shift});
        fiscal.document_number = c.z_number;
        port().clear();
        port().answer_yes_no(true, "Хотите закрыть смену?");
        ASSERT_TRUE(desk.close_shift());
        EXPECT_EQ(port().shown().last(), QString::fromUtf8(c.told));
    }
    // Without a Z at the close this till's own register is named too.
    ctx().workplace().zreportonclose = 0;
    exec("UPDATE d_changes SET closed = 1");
    open_shift();
    CashDesk desk(ctx(), hooks, true);
    ShiftNotingFiscal noting(ctx(), fiscal);
    ASSERT_EQ(noting.FR_money("in", 500), 1);
    port().clear();
    port().answer_yes_no(true, "Хотите закрыть смену?");
    ASSERT_TRUE(desk.close_shift());
    EXPECT_EQ(port().shown().last(),
              "Смена закрыта.\r\nНапечатано: \"Итоговый отчет\".\r\nZ-отчет не снят на кассах этой смены: Касса 1.");
}

// A waiter at another till saves an order while the cashier reads "Хотите
// закрыть смену?": the close finds it and refuses; a till that still took the
// shift for open cannot put an order into it once it is closed.
TEST_P(ShiftTest, AnOrderSavedDuringTheCloseKeepsTheShiftOpen)
{
    const int shift = open_shift();
    auto other_till = base().ConnectSync();
    ASSERT_TRUE(other_till->isOpen());
    int saved = 0;
    port().while_shown = [&](const QString& text) {
        if (text == QStringLiteral("Хотите закрыть смену?"))
            saved = other_till_saves(other_till->db(), shift);
    };
    CashDesk desk(ctx(), hooks, true);
    port().answer_yes_no(true, "Хотите закрыть смену?");
    EXPECT_FALSE(desk.close_shift());
    ASSERT_GT(saved, 0);
    EXPECT_TRUE(port().was_shown("Нельзя закрыть смену, если есть неоплаченные счета! "));
    EXPECT_EQ(status(), 0);
    port().while_shown = nullptr;

    exec("UPDATE d_order SET closed = 1");
    port().answer_yes_no(true, "Хотите закрыть смену?");
    ASSERT_TRUE(desk.close_shift());
    EXPECT_EQ(other_till_saves(other_till->db(), shift), 0);
    EXPECT_EQ(closed_shifts_with_unpaid_orders(), 0);
}

// The same race with real timing: one till saves orders as fast as it can
// while the other closes the shift.
TEST_P(ShiftTest, ClosingWhileAnotherTillSavesNeverLeavesAnUnpaidOrderBehind)
{
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        exec("UPDATE d_order SET closed = 1");
        exec("UPDATE d_changes SET closed = 1");
        const int shift = open_shift();
        std::atomic<bool> started = false;
        std::atomic<bool> stop = false;
        QThread* till = QThread::create([&] {
            auto connection = base().ConnectSync();
            for (int i = 0; i < 200 && !stop.load(); ++i) {
                other_till_saves(connection->db(), shift);
                started = true;
            }
        });
        till->start();
        while (!started.load())
            QThread::yieldCurrentThread();
        ShiftBook book(ctx());
        // Refused while orders keep coming; the till stops, the orders are
        // paid and the close goes through.
        const bool closed_at_once = book.close_change();
        stop = true;
        till->wait();
        delete till;
        EXPECT_EQ(closed_shifts_with_unpaid_orders(), 0);
        if (!closed_at_once) {
            exec("UPDATE d_order SET closed = 1");
            EXPECT_TRUE(book.close_change());
        }
        EXPECT_EQ(status(), 1);
    }
}

ZERIMO_ON_BOTH_ENGINES(ShiftTest);

} // namespace
