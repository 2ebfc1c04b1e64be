#include "DatabaseTest.h"
#include "GuiDriver.h"
#include "Screenshots.h"
#include "ParkedPrintJobsDialog.h"
#include "TPrintThread.h"
#include "sql_util.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The print queue's screen on a fresh workstation: two queued documents,
// one given up after its attempts, one failed once.
class ParkedJobsScreen : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(load_schema());
        for (const char* statement :
             {"INSERT INTO r_print_order (id, orderid, status) VALUES (1, 41, 1), (2, 42, 3), (3, 43, 2)",
              "INSERT INTO r_print_order_retry (id, attempts, last_error) VALUES "
              "(1, 5, 'Бар: Принтер \"bar\" не отвечает'), (2, 1, 'Принтер \"Final\" не найден в системе!')"})
            ASSERT_TRUE(sql::exec(db(), statement));
    }
};
ZERIMO_ON_BOTH_ENGINES(ParkedJobsScreen);

TEST_P(ParkedJobsScreen, APersonSeesTheFailedDocumentsAndRetriesOne)
{
    ParkedPrintJobsDialog dialog(ctx());
    dialog.resize(1024, 768);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* list = dialog.findChild<QListWidget*>("lst_failed_jobs");
    auto* retry = dialog.findChild<QPushButton*>("btn_retry");
    ASSERT_TRUE(list && retry);
    EXPECT_TRUE(buttons_cut_off(&dialog).isEmpty());

    // The one the queue gave up on and the one it still tries; never the printed one.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Счет #41, подзаказник: попыток 5\nБар: Принтер \"bar\" не отвечает");
    EXPECT_EQ(list->item(1)->text(), "Счет #42, чек об оплате: попыток 1\nПринтер \"Final\" не найден в системе!");
    save_screenshot(&dialog, QStringLiteral("parked_print_jobs"));

    // "Повторить" on the first: its attempts are given back, so the next pass prints it.
    list->setCurrentRow(0);
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(sql::scalar(db(), "SELECT COUNT(*) FROM r_print_order_retry WHERE id = 1").toInt(), 0);
    EXPECT_EQ(sql::scalar(db(), "SELECT COUNT(*) FROM r_print_order WHERE id = 1").toInt(), 1);
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().startsWith("Счет #42"));

    // The last one: the screen says nothing is left, and "Повторить" has nothing to act on.
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(dialog.findChild<QLabel*>("lbl_no_failed_jobs")->isVisible());
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_TRUE(port().shown().isEmpty());
}

} // namespace
