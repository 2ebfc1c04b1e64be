/*
 * Drives the whole program as the demo café's cashier. The test first sets up a fresh workstation
 * through separate runs of the binary. It then runs the GUI in this process while CashierRobot,
 * woken by a timer, reads the class name of the active modal dialog and presses what the current
 * phase needs. Its phase moves from OpenShift through Reports, LeaveDesk and CloseShift to Done as
 * the shift questions are answered and the desk is left and re-entered. Afterwards the test opens
 * the workstation's database and checks the single shift it left.
 */
#include "BackofficeServer.h"
#include "DatabaseTest.h"
#include "GuiRun.h"
#include "Screenshots.h"
#include "TestWorkstation.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The demo café's cashier at the whole program: the code 1111 opens the
// cashier desk, where the shift is opened; the cashier leaves, comes back
// and closes the shift, and the program returns to the login pad.

namespace {

// Holds no reference to the program: it sees only top-level and modal widgets, found by class name
// and object name, so renaming a widget in the program silently stalls the robot until its 30 s
// limit.
class CashierRobot : public QObject
{
public:
    CashierRobot()
    {
        connect(&tick_, &QTimer::timeout, this, [this] { step(); });
        tick_.start(50);
        since_progress_.start();
    }

    // Phases only move forward: OpenShift and CloseShift end when their shift question is answered
    // yes, Reports ends after two report buttons, and LeaveDesk ends as soon as exit is pressed.
    enum class Phase { OpenShift, Reports, LeaveDesk, CloseShift, Done };
    Phase phase = Phase::OpenShift;
    QStringList messages;
    QStringList problems;
    QStringList previews; // the captions of the report previews shown
    // Counts distinct desk dialogs, changing whenever the guarded pointer differs; a run that
    // opens and closes the shift should reach 2.
    int desks_seen = 0;

private:
    template <class W>
    static W* child(QWidget* top, const char* name)
    {
        return top->findChild<W*>(QLatin1String(name));
    }

    // Actions are posted: one that opens a modal dialog blocks in its loop.
    void click(QAbstractButton* button)
    {
        QPointer<QAbstractButton> guarded(button);
        // While a posted click is pending, step does nothing, so the same screen is not acted on
        // twice within the 150 ms delay.
        busy_ = true;
        QTimer::singleShot(150, this, [this, guarded] {
            busy_ = false;
            // The button may have been deleted, hidden or disabled while the click waited; the
            // click is then dropped and the next tick looks again.
            if (guarded && guarded->isVisible() && guarded->isEnabled())
                QTest::mouseClick(guarded, Qt::LeftButton);
        });
    }

    void step()
    {
        // Each handler that sees a new screen restarts this clock; 30 s without one ends the run
        // with a problem instead of hanging the test.
        if (since_progress_.elapsed() > 30000) {
            problems << QStringLiteral("no progress for 30 s");
            finish();
            return;
        }
        if (busy_)
            return;
        QWidget* modal = QApplication::activeModalWidget();
        // A modal dialog always wins over the login pad, since the pad stays visible underneath
        // the desk.
        if (modal && modal->isVisible()) {
            const QString kind = QString::fromLatin1(modal->metaObject()->className());
            if (kind == QLatin1String("TFM_MESSAGE"))
                answer_message(modal);
            else if (kind == QLatin1String("TFM_CASH"))
                at_desk(modal);
            else if (kind == QLatin1String("ReportPreviewDialog"))
                at_preview(modal);
            else if (kind == QLatin1String("TFM_SELECT_REPORT"))
                click(child<QPushButton>(modal, "btn_act"));
            else if (handled_ != modal) {
                handled_ = modal;
                problems << QStringLiteral("unexpected screen: ") + kind;
                finish();
            }
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TFM_MAIN") && w->isVisible())
                at_login_pad(w);
    }

    void answer_message(QWidget* dialog)
    {
        // A message dialog stays the active modal for several ticks until the posted click lands;
        // it is recorded and answered only the first time.
        if (handled_ == dialog)
            return;
        handled_ = dialog;
        auto* label = child<QLabel>(dialog, "message_text");
        const QString text = label ? label->text() : QString();
        messages << text;
        since_progress_.restart();
        // Both shift questions are answered yes, and the phase moves only from its matching state,
        // so a repeated question later changes nothing.
        if (text.contains(QStringLiteral("Хотите открыть смену?")) || text.contains(QStringLiteral("Хотите закрыть смену?"))) {
            if (phase == Phase::OpenShift)
                phase = Phase::Reports;
            else if (phase == Phase::CloseShift)
                phase = Phase::Done;
            click(child<QPushButton>(dialog, "btn_yes"));
            return;
        }
        // Messages with this error stem are also kept as problems, but are still dismissed so the
        // run goes on.
        if (text.contains(QStringLiteral("Ошибк")))
            problems << text;
        // Prefers btn_read, then btn_no; a message with neither button is accepted directly after
        // 100 ms, through a guarded pointer in case it closes first.
        if (auto* read = child<QPushButton>(dialog, "btn_read"))
            click(read);
        else if (auto* no = child<QPushButton>(dialog, "btn_no"))
            click(no);
        else
            QTimer::singleShot(100, dialog, [d = QPointer<QDialog>(static_cast<QDialog*>(dialog))] {
                if (d)
                    d->accept();
            });
    }

    void at_desk(QWidget* desk)
    {
        // The desk is a new dialog each time the cashier enters, so a changed pointer marks one
        // more visit and counts as progress.
        if (desk != last_desk_) {
            last_desk_ = desk;
            ++desks_seen;
            since_progress_.restart();
        }
        switch (phase) {
        case Phase::OpenShift: click(child<QPushButton>(desk, "btn_open_change")); break;
        case Phase::Reports:
            // The total report from its button, then the act from the chooser.
            if (reports_asked_ == 0)
                click(child<QPushButton>(desk, "btn_total_report"));
            else if (reports_asked_ == 1)
                click(child<QPushButton>(desk, "btn_other_reports"));
            else
                phase = Phase::LeaveDesk;
            // Counts the step that switches to LeaveDesk too: 0 asks for the total report, 1 for
            // the chooser, and 2 moves on; the chooser's dialog is answered in step through
            // btn_act.
            ++reports_asked_;
            break;
        case Phase::LeaveDesk:
            // Only the first visit in LeaveDesk saves a picture, even if the desk is seen again
            // before exit takes effect.
            if (!screenshot_taken_) {
                screenshot_taken_ = true;
                save_screenshot(desk, QStringLiteral("cashier_desk_demo"));
            }
            // The phase is set before the exit click, so the next desk visit, after 1111 is typed
            // again, closes the shift.
            phase = Phase::CloseShift;
            click(child<QPushButton>(desk, "btn_exit"));
            break;
        case Phase::CloseShift: click(child<QPushButton>(desk, "btn_close_change")); break;
        case Phase::Done: break;
        }
    }

    // A report preview: printed once, then closed.
    void at_preview(QWidget* preview)
    {
        since_progress_.restart();
        // First sight of a preview: its caption is recorded, so the test can compare the order of
        // reports, and print is pressed once.
        if (printed_ != preview) {
            printed_ = preview;
            previews << preview->windowTitle();
            save_screenshot(preview, QStringLiteral("report_preview_demo_%1").arg(previews.size()));
            click(child<QPushButton>(preview, "btn_print"));
            return;
        }
        // Later ticks wait until the print status label is filled; any text but the success one is
        // a problem, and the preview is then closed.
        if (auto* status = child<QLabel>(preview, "print_status"); status && !status->text().isEmpty()) {
            if (status->text() != QStringLiteral("Отчет отправлен на печать."))
                problems << status->text();
            click(child<QPushButton>(preview, "btn_close"));
        }
    }

    void at_login_pad(QWidget* main)
    {
        // Back at the login pad after the shift was closed is the end of the road.
        if (phase == Phase::Done) {
            finish();
            return;
        }
        auto* interfaces = child<QWidget>(main, "page_interfaces");
        if (interfaces && interfaces->isVisible()) {
            problems << QStringLiteral("the cashier was offered a choice of interfaces");
            finish();
            return;
        }
        // Digit keys are clicked at once, since they open no dialog; only enter, which opens the
        // desk, is posted.
        for (const QChar digit : QStringLiteral("1111"))
            click_now(child<QPushButton>(main, (QStringLiteral("btn_key_") + digit).toLatin1().constData()));
        click(child<QPushButton>(main, "btn_enter"));
    }

    void click_now(QAbstractButton* button)
    {
        if (button && button->isVisible())
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // Ends the run: whatever dialog is open is closed, then the program. The
    // program refuses to end while the synchronisation that a shift close
    // starts is still running, so the request is repeated until it ends.
    void finish()
    {
        // The tick stops first so no handler acts while the program is being closed.
        tick_.stop();
        // Each 200 ms tick rejects one open modal dialog, if any; only when none is left does it
        // ask the application to quit, and it repeats that request until the program ends.
        QObject::connect(&closer_, &QTimer::timeout, this, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->done(QDialog::Rejected);
                return;
            }
            QApplication::quit();
        });
        closer_.start(200);
    }

    QTimer tick_;
    QTimer closer_;
    QElapsedTimer since_progress_;
    // Guarded pointers become null when their dialog is deleted, so a stale pointer never matches
    // a new dialog.
    QPointer<QWidget> handled_;
    QPointer<QWidget> last_desk_;
    QPointer<QWidget> printed_;
    int reports_asked_ = 0;
    bool busy_ = false;
    bool screenshot_taken_ = false;
};

class CashierRoadTest : public ::testing::TestWithParam<Engine>
{
protected:
    bool mysql() const { return GetParam() == Engine::MariaDB; }

    void SetUp() override
    {
        // The MariaDB run depends on the test server; the SQLite run does not.
        if (mysql())
            ZERIMO_REQUIRE_MARIADB();
        ASSERT_TRUE(dir.isValid());
        data = dir.filePath("data");
        settings = dir.filePath("workstation.ini");
        // Set before any zerimo run: child processes inherit this environment, so the commands and
        // the in-process GUI share the same folders and the same password key.
        user_folders = std::make_unique<test_workstation::PrivateUserFolders>(dir.path());
    }

    void TearDown() override
    {
        // Restores the process environment before the temporary folder goes away; only the MariaDB
        // run names a database to drop.
        user_folders.reset();
        if (!database.isEmpty())
            MariaDbServer::drop_database(database);
    }

    int zerimo(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        // Merged channels put errors into last_output, which the assertions print.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(ZERIMO_BINARY, QStringList{"--data-dir", data, "--settings", settings} + args);
        p.write(input);
        p.closeWriteChannel();
        // The exit code is read whether or not the process finished within 180 s.
        p.waitForFinished(180000);
        last_output = QString::fromUtf8(p.readAll());
        return p.exitCode();
    }

    QTemporaryDir dir;
    QString data, settings, database, last_output;
    std::unique_ptr<test_workstation::PrivateUserFolders> user_folders;
};

TEST_P(CashierRoadTest, CashierOpensAndClosesTheShiftAtTheDesk)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    // The demo login goes first so that sync can reach the back office at the server's URL.
    for (const auto& [args, input] : test_workstation::demo_login(server.url()))
        ASSERT_EQ(zerimo(args, input), 0) << last_output.toStdString();
    ASSERT_EQ(zerimo({"config", "set", "windowed", "1"}), 0);
    // The demo café registers its sales: on the emulated register, as in the demo.
    ASSERT_EQ(zerimo({"config", "set", "device_backend", "emulator"}), 0);
    // Reports and the shift close's total report go to a PDF file, as in the demo.
    const QString final_printer = dir.filePath("prints/receipt.pdf");
    // Reports go to a PDF file under the temporary folder; its existence afterwards proves
    // printing reached the printer.
    ASSERT_EQ(zerimo({"config", "set", "default_printer_final", final_printer}), 0);
    if (mysql()) {
        database = MariaDbServer::unique_database_name();
        for (const auto& [args, input] : test_workstation::use_test_mariadb(database))
            ASSERT_EQ(zerimo(args, input), 0) << last_output.toStdString();
    } else {
        ASSERT_EQ(zerimo({"config", "set", "base_type", "sqlite"}), 0);
    }
    // One synchronisation fills the workstation before the GUI starts, so 1111 finds the cashier.
    ASSERT_EQ(zerimo({"sync"}), 0) << last_output.toStdString();

    // Created before run_gui so its timer starts ticking inside the GUI's event loop.
    CashierRobot robot;
    EXPECT_EQ(run_gui(*qApp, data, settings), 0);
    EXPECT_TRUE(robot.problems.isEmpty()) << robot.problems.join("\n").toStdString() << "\n"
                                          << robot.messages.join("\n---\n").toStdString();
    EXPECT_EQ(robot.phase, CashierRobot::Phase::Done) << robot.messages.join("\n---\n").toStdString();
    // The first visit opens the shift and the second, after leaving the desk, closes it.
    EXPECT_EQ(robot.desks_seen, 2) << "1111 opens the cashier desk, twice";
    // Order matters: the total report is asked for first, then the act from the chooser.
    EXPECT_EQ(robot.previews, QStringList({"Итоговый отчет", "Акт реализации"}));
    EXPECT_TRUE(QFile::exists(final_printer)) << "the reports and the shift close's total report were printed";
    EXPECT_FALSE(robot.messages.join('\n').contains(QStringLiteral("Не удалось распечатать")))
        << robot.messages.join("\n---\n").toStdString();

    QString sqlite_file;
    if (!mysql()) {
        // On SQLite the file is named after the workplace once synchronised, so db-check is asked
        // for the path it prints after "database: ".
        zerimo({"db-check"});
        sqlite_file = last_output.section("database: ", 1).section('\n', 0, 0).trimmed();
    }
    {
        QSqlDatabase db = test_workstation::open("cashier_road_check", mysql(), database, sqlite_file);
        ASSERT_TRUE(db.isOpen());
        QSqlQuery q(db);
        // One shift, closed, opened by employee 1: count, sum of the closed flags and the lowest
        // employee id each come out as 1.
        ASSERT_TRUE(q.exec("SELECT count(*), sum(closed), min(employeeid) FROM d_changes") && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1) << "one shift";
        EXPECT_EQ(q.value(1).toInt(), 1) << "closed";
        EXPECT_EQ(q.value(2).toInt(), 1) << "opened by the cashier";
        db.close();
    }
    QSqlDatabase::removeDatabase("cashier_road_check");
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(CashierRoadTest);
