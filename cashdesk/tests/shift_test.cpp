// The shift record and its transitions, as the cashier desk drives them.

#include "AppContext.h"
#include "CashDesk.h"
#include "DeskFixture.h"
#include "ShiftBook.h"
#include "TDM_BASE.h"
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

ZERIMO_ON_BOTH_ENGINES(ShiftTest);

} // namespace
