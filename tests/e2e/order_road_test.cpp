#include "BackofficeServer.h"
#include "DatabaseTest.h"
#include "GuiRun.h"
#include "Screenshots.h"
#include "TFM_OBJECT_DESIGN.h"
#include "TestWorkstation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The whole program as a person uses it: the development back office behind
// it, synchronisation every second on its own thread, the print queue
// serving the waiters' mobile devices, and a robot at the screen that logs in
// by code, opens the shift, takes orders on the sales screen and prints
// their pre-bills. Every order must reach the database whole, be marked
// printed, and arrive at the back office exactly once.

namespace {

// One order as the robot takes it: who logs in, which interface, and what
// is tapped (a menu caption) or scanned (digits).
struct PlannedOrder
{
    QString code;
    int interface_value = 0;
    QStringList taps;
    QStringList scans;
    bool keyboard_only = false; // code, guests and scans typed, "Выход" by its key (Escape)
    int lines() const { return int(taps.size() + scans.size()); }
};

// Watches the screen on a timer and does the next thing a person would do.
// It reacts to whatever is on top (a message, the input pad, the sales screen,
// the login pad), so modal dialogs and their nested event loops need no
// special handling.
class ScreenRobot : public QObject
{
public:
    ScreenRobot(QList<PlannedOrder> plan, std::function<bool()> all_arrived)
        : plan_(std::move(plan)), all_arrived_(std::move(all_arrived))
    {
        connect(&tick_, &QTimer::timeout, this, [this] { step(); });
        clock_.start();
        tick_.start(20);
        since_progress_.start();
    }

    QStringList messages;      // every message shown, in order
    QStringList problems;      // what went wrong, for the test's failure text
    int prebills_pressed = 0;
    int payments = 0;
    int orders_left_by_key = 0;
    bool shift_opened = false;
    QString screenshot_name;

private:
    template <class W>
    static W* child(QWidget* top, const char* name)
    {
        return top->findChild<W*>(QLatin1String(name));
    }

    // Every action is posted, never done inside the tick: an action that
    // opens a modal dialog blocks in its event loop, and Qt never fires a
    // timer again while its own handler is still running.
    // Actions come at a person's pace, one every `pace_ms`, so that the
    // synchronisation's writes fall between the taps of an order.
    void later(std::function<void()> action)
    {
        ++pending_;
        const qint64 now = clock_.elapsed();
        next_action_at_ = std::max(next_action_at_, now) + pace_ms;
        QTimer::singleShot(int(next_action_at_ - now), this, [this, action = std::move(action)] {
            --pending_;
            ++running_;
            action();
            --running_;
        });
    }

    // Keys typed into a screen, as a keyboard or a scanner does.
    void type(QWidget* widget, const QString& text, Qt::Key final_key)
    {
        QPointer<QWidget> guarded(widget);
        later([guarded, text, final_key] {
            if (qEnvironmentVariableIsSet("ZERIMO_ROBOT_TRACE"))
                std::printf("robot: types '%s' + key %x into %s\n", qPrintable(text), unsigned(final_key),
                            guarded ? guarded->metaObject()->className() : "(gone)");
            if (!guarded)
                return;
            if (!text.isEmpty())
                QTest::keyClicks(guarded, text);
            QTest::keyClick(guarded, final_key);
        });
    }

    void click(QAbstractButton* button)
    {
        if (qEnvironmentVariableIsSet("ZERIMO_ROBOT_TRACE"))
            std::printf("robot: %s\n", button ? qPrintable(button->objectName() + " " + button->text()) : "(no button)");
        QPointer<QAbstractButton> guarded(button);
        later([guarded] {
            if (guarded && guarded->isVisible() && guarded->isEnabled())
                QTest::mouseClick(guarded, Qt::LeftButton);
        });
    }

    void progress() { since_progress_.restart(); }

    void step()
    {
        // Once every order is taken, the wait is for the synchronisation's
        // upload turn (every fifth run), which a loaded machine stretches.
        const qint64 stall_ms = current_ >= plan_.size() ? 120000 : 30000;
        if (since_progress_.elapsed() > stall_ms) {
            QWidget* top = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
            QStringList shown;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    shown << QString::fromLatin1(w->metaObject()->className());
            problems << QStringLiteral("no progress for %1 s at order %2 on %3 (windows shown: %4)")
                            .arg(stall_ms / 1000)
                            .arg(current_)
                            .arg(top ? QString::fromLatin1(top->metaObject()->className()) : QStringLiteral("no window"))
                            .arg(shown.join(QStringLiteral(", ")));
            finish();
            return;
        }
        if (pending_ > 0)
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            const QString kind = QString::fromLatin1(modal->metaObject()->className());
            if (kind == QLatin1String("TFM_MESSAGE"))
                answer_message(modal);
            else if (kind == QLatin1String("TFM_KEY_BOARD"))
                answer_input_pad(modal);
            else if (kind == QLatin1String("TFM_SALES"))
                work_on_order(modal);
            else if (kind == QLatin1String("TFM_OBJECT_DESIGN"))
                work_on_map(static_cast<TFM_OBJECT_DESIGN*>(modal));
            else if (kind == QLatin1String("TFM_PAY_FORM"))
                pay_without_change(modal);
            else if (handled_dialog_ != modal) {
                handled_dialog_ = modal;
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
        auto* label = child<QLabel>(dialog, "message_text");
        const QString text = label ? label->text() : QString();
        if (handled_dialog_ == dialog)
            return;
        handled_dialog_ = dialog;
        messages << text;
        if (qEnvironmentVariableIsSet("ZERIMO_ROBOT_TRACE"))
            std::printf("robot: message %s\n", qPrintable(text));
        if (text.contains(QStringLiteral("Хотите открыть смену?"))) {
            shift_opened = true;
            progress();
            click(child<QPushButton>(dialog, "btn_yes"));
            return;
        }
        // The pre-bill's reminder of the demo café: the waiter has checked.
        if (text.contains(QStringLiteral("Вы установили скидку и количество гостей?"))) {
            progress();
            click(child<QPushButton>(dialog, "btn_yes"));
            return;
        }
        if (text.contains(QStringLiteral("Ошибк")) || text.contains(QLatin1String("locked"))
            || text.contains(QStringLiteral("Невозможно")))
            problems << text;
        if (auto* no = child<QPushButton>(dialog, "btn_no"))
            click(no);
        else if (auto* read = child<QPushButton>(dialog, "btn_read"))
            click(read);
        else
            later([d = QPointer<QDialog>(static_cast<QDialog*>(dialog))] {
                if (d)
                    d->accept();
            });
    }

    void answer_input_pad(QWidget* dialog)
    {
        if (handled_dialog_ == dialog)
            return;
        handled_dialog_ = dialog;
        auto* caption = child<QLabel>(dialog, "caption");
        if (caption && caption->text().contains(QStringLiteral("гостей"))) {
            if (current_ < plan_.size() && plan_.at(current_).keyboard_only) {
                type(dialog, QStringLiteral("1"), Qt::Key_Return);
                return;
            }
            for (QPushButton* key : dialog->findChildren<QPushButton*>(QStringLiteral("btn_digit")))
                if (key->text() == QLatin1String("1")) {
                    click(key);
                    break;
                }
            click(child<QPushButton>(dialog, "btn_ok"));
            return;
        }
        problems << QStringLiteral("unexpected question: ") + (caption ? caption->text() : QString());
        click(child<QPushButton>(dialog, "btn_cancel"));
    }

    // The sales counter's orders are paid: the exact due, in the first type (cash).
    void pay_without_change(QWidget* dialog)
    {
        if (handled_dialog_ == dialog)
            return;
        handled_dialog_ = dialog;
        ++payments;
        progress();
        click(child<QPushButton>(dialog, "btn_pay_without_cash"));
    }

    // The waiter's hall: a free table opens a new order; back from it, the
    // waiter leaves the hall. A hall without a free table: the next hall.
    void work_on_map(TFM_OBJECT_DESIGN* map)
    {
        if (map_order_taken_) {
            map_order_taken_ = false;
            progress();
            click(child<QPushButton>(map, "btn_close_map"));
            return;
        }
        const int table = map->first_free_object();
        if (table > 0) {
            halls_tried_ = 0;
            map_order_taken_ = true;
            progress();
            QPointer<TFM_OBJECT_DESIGN> guarded(map);
            later([guarded, table] {
                if (guarded)
                    guarded->click_object(table);
            });
            return;
        }
        QList<QPushButton*> halls;
        int shown = 0;
        for (QPushButton* hall : map->findChildren<QPushButton*>())
            if (hall->objectName().startsWith(QLatin1String("loc_"))) {
                if (hall->isChecked())
                    shown = int(halls.size());
                halls.append(hall);
            }
        if (!halls.isEmpty() && halls_tried_ < halls.size()) {
            ++halls_tried_;
            click(halls.at((shown + 1) % halls.size()));
            return;
        }
        problems << QStringLiteral("no free table on the hall map");
        finish();
    }

    void work_on_order(QWidget* sales)
    {
        if (qEnvironmentVariableIsSet("ZERIMO_ROBOT_TRACE")) {
            auto* g = child<QTableWidget>(sales, "grid_order");
            const QString state = QStringLiteral("%1/%2").arg(current_).arg(g ? g->rowCount() : -1);
            if (state != last_trace_) {
                last_trace_ = state;
                std::printf("robot: sales screen %p at order %s lines\n", static_cast<void*>(sales), qPrintable(state));
            }
        }
        // A paid order leaves a fresh one on the sales counter's screen: the seller leaves.
        // Until then nothing else is done on it: the payment may still be at work.
        if (leave_after_payment_) {
            auto* grid_now = child<QTableWidget>(sales, "grid_order");
            if (grid_now && grid_now->rowCount() == 0) {
                leave_after_payment_ = false;
                click(child<QPushButton>(sales, "btn_exit"));
            }
            return;
        }
        // A pre-bill or a leave closes the screen once its save and prints are
        // done. A timer of the robot may still come round in between (a
        // question just answered returns to the screen first): the robot
        // waits, as a person does, and only a screen that stays is a fault.
        auto* grid = child<QTableWidget>(sales, "grid_order");
        const int rows = grid ? grid->rowCount() : 0;
        if (left_screen_ == sales) {
            if (since_left_.elapsed() > kScreenCloseMs) {
                problems << QStringLiteral("order %1's screen stayed open with %2 lines %3 s after its pre-bill or leave")
                                .arg(current_)
                                .arg(rows)
                                .arg(kScreenCloseMs / 1000);
                finish();
            }
            return;
        }
        if (current_ >= plan_.size())
            return;
        const PlannedOrder& order = plan_.at(current_);
        // Each order starts on an empty screen: lines already there mean the
        // previous order's leave, pre-bill or payment did not take.
        if (!order_started_) {
            if (qEnvironmentVariableIsSet("ZERIMO_ROBOT_TRACE"))
                std::printf("robot: order %d starts on screen %p with %d lines\n", int(current_ + 1), static_cast<void*>(sales), rows);
            if (rows > 0 && sales == last_sales_) {
                problems << QStringLiteral("order %1 found %2 lines of the previous order on the screen")
                                .arg(current_ + 1)
                                .arg(rows);
                finish();
                return;
            }
            if (rows > 0) {
                // A table the map still showed free opened its existing
                // order: the waiter leaves it and takes another table.
                click(child<QPushButton>(sales, "btn_exit"));
                return;
            }
            order_started_ = true;
            last_sales_ = sales;
        }
        if (rows != last_rows_) { // a line was added: the screen works
            last_rows_ = rows;
            progress();
        }
        if (rows < int(order.taps.size())) {
            tap_menu(sales, order.taps.at(rows));
            return;
        }
        if (rows < order.lines()) {
            // A scanner is a keyboard: digits and Enter.
            type(sales, order.scans.at(rows - order.taps.size()), Qt::Key_Return);
            return;
        }
        if (!screenshot_name.isEmpty() && current_ == 1)
            save_screenshot(sales, screenshot_name);
        ++current_;
        order_started_ = false;
        progress();
        left_screen_ = sales;
        since_left_.start();
        if (order.keyboard_only) {
            ++orders_left_by_key;
            type(sales, QString(), Qt::Key_Escape);
            return;
        }
        auto* print = child<QPushButton>(sales, "btn_print");
        if (print && print->isVisible()) {
            ++prebills_pressed;
            click(print);
            return;
        }
        left_screen_ = nullptr; // a paid sales screen stays, with a fresh order
        leave_after_payment_ = true;
        click(child<QPushButton>(sales, "btn_pay"));
    }

    // Taps the item's button, going down from the root through its group.
    void tap_menu(QWidget* sales, const QString& caption)
    {
        QAbstractButton* item = nullptr;
        QAbstractButton* group = nullptr;
        QAbstractButton* home = nullptr;
        for (QAbstractButton* b : sales->findChildren<QAbstractButton*>()) {
            if (!b->isVisible())
                continue;
            if (b->text() == caption)
                item = b;
            else if (b->text() == QStringLiteral("Горячие напитки"))
                group = b;
            else if (b->text() == QStringLiteral("В начало"))
                home = b;
        }
        if (item)
            click(item);
        else if (group)
            click(group);
        else
            click(home);
    }

    void at_login_pad(QWidget* main)
    {
        // A login whose screen is still on its way (its action has not
        // returned) is not typed again.
        if (running_ > 0)
            return;
        if (!shift_opened) {
            log_in(main, QStringLiteral("5555"), 3); // the shift is opened by the administrator
            return;
        }
        if (current_ >= plan_.size()) {
            if (all_arrived_())
                finish();
            return;
        }
        const PlannedOrder& order = plan_.at(current_);
        if (order.keyboard_only) {
            auto* typed = child<QLineEdit>(main, "edt_code");
            if (typed && typed->isVisible())
                type(main, order.code, Qt::Key_Return);
            return;
        }
        log_in(main, order.code, order.interface_value);
    }

    void log_in(QWidget* main, const QString& code, int interface_value)
    {
        auto* interfaces = child<QWidget>(main, "page_interfaces");
        if (interfaces && interfaces->isVisible()) {
            click(child<QPushButton>(main, QStringLiteral("btn_interface_%1").arg(interface_value).toLatin1().constData()));
            return;
        }
        auto* typed = child<QLineEdit>(main, "edt_code");
        if (!typed || !typed->isVisible())
            return;
        if (!typed->text().isEmpty())
            click(child<QPushButton>(main, "btn_key_clear"));
        for (const QChar digit : code)
            click(child<QPushButton>(main, (QStringLiteral("btn_key_") + digit).toLatin1().constData()));
        click(child<QPushButton>(main, "btn_enter"));
    }

    // Ends the run: whatever dialog is open is closed, then the program. The
    // program refuses to end while a synchronisation run is at work ("Дождитесь
    // окончания синхронизации..."), so the request is repeated until it ends.
    void finish()
    {
        tick_.stop();
        if (closer_.isActive())
            return;
        QObject::connect(&closer_, &QTimer::timeout, this, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->done(QDialog::Rejected);
                return;
            }
            QApplication::quit();
        });
        closer_.start(50);
    }

    QList<PlannedOrder> plan_;
    std::function<bool()> all_arrived_;
    QTimer tick_;
    QTimer closer_;
    QElapsedTimer since_progress_;
    QPointer<QWidget> handled_dialog_;
    int current_ = 0;
    bool order_started_ = false;
    QPointer<QWidget> last_sales_; // the screen the last order was taken on
    QPointer<QWidget> left_screen_; // the screen a pre-bill or leave is closing
    QElapsedTimer since_left_;
    static constexpr qint64 kScreenCloseMs = 15000;
    QString last_trace_;
    bool map_order_taken_ = false;
    int halls_tried_ = 0;
    int last_rows_ = -1;
    bool leave_after_payment_ = false;
    int pending_ = 0;
    int running_ = 0; // actions still at work (a dialog they opened is on screen)
    static constexpr int pace_ms = 150;
    QElapsedTimer clock_;
    qint64 next_action_at_ = 0;
};

// The orders of the run: waiter and sales interfaces in turn, some by menu
// taps and some by scanned barcodes, and every fifth by a waiter with the
// keyboard alone, who leaves with Escape (saved, no pre-bill).
QList<PlannedOrder> thirty_orders()
{
    QList<PlannedOrder> plan;
    for (int i = 0; i < 30; ++i) {
        PlannedOrder o;
        if (i % 5 == 4) {
            o.code = QStringLiteral("2222");
            o.interface_value = 3;
            o.scans = {QStringLiteral("4870000002021"), QStringLiteral("4870000002038")};
            o.keyboard_only = true;
        } else if (i % 2 == 0) {
            o.code = QStringLiteral("2222");
            o.interface_value = 3;
            o.taps = {QStringLiteral("Капучино"), QStringLiteral("Капучино"), QStringLiteral("Эспрессо")};
        } else {
            o.code = QStringLiteral("3333");
            o.interface_value = 4;
            o.taps = {QStringLiteral("Латте")};
            o.scans = {QStringLiteral("4870000002021")};
        }
        plan << o;
    }
    return plan;
}

class OrderRoadTest : public ::testing::TestWithParam<Engine>
{
protected:
    bool mysql() const { return GetParam() == Engine::MariaDB; }

    void SetUp() override
    {
        if (mysql())
            ZERIMO_REQUIRE_MARIADB();
        ASSERT_TRUE(dir.isValid());
        if (qEnvironmentVariableIsSet("ZERIMO_KEEP_TEST_DIR")) { // to look at the program's files after a failure
            dir.setAutoRemove(false);
            std::printf("test folder: %s\n", qPrintable(dir.path()));
        }
        data = dir.filePath("data");
        settings = dir.filePath("workstation.ini");
        prints = dir.filePath("prints");
        QDir().mkpath(prints);
        // The program in this process and its headless commands share the
        // user's folders (the key that seals the stored password lives there).
        user_folders = std::make_unique<test_workstation::PrivateUserFolders>(dir.path());
    }

    void TearDown() override
    {
        user_folders.reset();
        if (!database.isEmpty())
            MariaDbServer::drop_database(database);
    }

    // The program's last diagnostic lines, to explain a failure.
    QString diagnostic_tail() const
    {
        QFile log(QDir(dir.path()).filePath("HOME/Documents/Zerimo_Sync.log"));
        if (!log.open(QIODevice::ReadOnly))
            return QStringLiteral("(no diagnostic log)");
        const QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
        return lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join('\n');
    }

    int zerimo(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(ZERIMO_BINARY, QStringList{"--data-dir", data, "--settings", settings} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(180000);
        last_output = QString::fromUtf8(p.readAll());
        return p.exitCode();
    }

    // The local database as the program left it, on a connection of the test.
    QSqlDatabase open_local(const QString& name)
    {
        QString sqlite_file;
        if (!mysql()) {
            zerimo({"db-check"});
            sqlite_file = last_output.section("database: ", 1).section('\n', 0, 0).trimmed();
        }
        return test_workstation::open(name, mysql(), database, sqlite_file);
    }

    QTemporaryDir dir;
    QString data, settings, prints, database, last_output;
    std::unique_ptr<test_workstation::PrivateUserFolders> user_folders;
};

int count(const QSqlDatabase& db, const QString& statement)
{
    QSqlQuery q(db);
    if (!q.exec(statement) || !q.next()) {
        ADD_FAILURE() << statement.toStdString() << ": " << q.lastError().text().toStdString();
        return -1;
    }
    return q.value(0).toInt();
}

TEST_P(OrderRoadTest, ThirtyOrdersPreBilledWhileSynchronisationRuns)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    for (const auto& [args, input] : test_workstation::demo_login(server.url()))
        ASSERT_EQ(zerimo(args, input), 0) << last_output.toStdString();
    ASSERT_EQ(zerimo({"config", "set", "windowed", "1"}), 0);
    // The demo café registers its sales: on the emulated register, as in the demo.
    ASSERT_EQ(zerimo({"config", "set", "device_backend", "emulator"}), 0);
    ASSERT_EQ(zerimo({"config", "set", "default_printer", prints + "/pre-bill.pdf"}), 0);
    ASSERT_EQ(zerimo({"config", "set", "default_printer_final", prints + "/receipt.pdf"}), 0);
    ASSERT_EQ(zerimo({"config", "set", "default_printer_sub", prints + "/kitchen.pdf"}), 0);
    // The print queue of the waiters' mobile devices runs beside the screens,
    // and synchronisation comes round every second instead of every minute.
    ASSERT_EQ(zerimo({"config", "set", "print_serv_android", "1"}), 0);
    ASSERT_EQ(zerimo({"config", "set", "sync_interval_ms", "1000"}), 0);
    ASSERT_EQ(zerimo({"config", "set", "save_log", "1"}), 0);
    if (mysql()) {
        database = MariaDbServer::unique_database_name();
        for (const auto& [args, input] : test_workstation::use_test_mariadb(database))
            ASSERT_EQ(zerimo(args, input), 0) << last_output.toStdString();
    } else {
        ASSERT_EQ(zerimo({"config", "set", "base_type", "sqlite"}), 0);
    }
    ASSERT_EQ(zerimo({"sync"}), 0) << last_output.toStdString();

    const QList<PlannedOrder> plan = thirty_orders();
    int planned_lines = 0;
    for (const PlannedOrder& o : plan)
        planned_lines += o.lines();
    // Open orders arrive as online documents, paid ones as receipts.
    const auto uploaded_orders = [&server] {
        QSet<QString> ids;
        for (const char* kind : {"d_order_online", "d_order"})
            for (const QJsonValue& d : server.documents(kind))
                ids.insert(d.toObject().value("local_id").toString());
        return ids.size();
    };
    // Asked at most twice a second; the robot gives up after 60 s without progress.
    QElapsedTimer last_look;
    ScreenRobot robot(plan, [&] {
        if (last_look.isValid() && last_look.elapsed() < 500)
            return false;
        last_look.start();
        return uploaded_orders() >= int(plan.size());
    });
    robot.screenshot_name = QStringLiteral("order_road_%1").arg(mysql() ? "mariadb" : "sqlite");
    // A manager edits the menu in the back office all the while, so every
    // synchronisation run writes to the local database during the orders.
    QTimer menu_edits;
    int edit = 0;
    QObject::connect(&menu_edits, &QTimer::timeout, [&] {
        server.set_value("s_items", 402, "name", QStringLiteral("Мороженое %1").arg(++edit));
    });
    menu_edits.start(700);

    const int exit_code = run_gui(*qApp, data, settings);
    EXPECT_EQ(exit_code, 0);
    EXPECT_TRUE(robot.problems.isEmpty()) << robot.problems.join("\n---\n").toStdString() << "\nmessages shown:\n"
                                          << robot.messages.join("\n---\n").toStdString() << "\n"
                                          << diagnostic_tail().toStdString();
    int by_key = 0;
    for (const PlannedOrder& o : plan)
        by_key += o.keyboard_only ? 1 : 0;
    EXPECT_EQ(robot.prebills_pressed + robot.payments + robot.orders_left_by_key, int(plan.size()))
        << robot.messages.join("\n---\n").toStdString();

    {
        QSqlDatabase db = open_local("order_road_check");
        ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
        EXPECT_EQ(count(db, "SELECT count(*) FROM d_order"), int(plan.size()));
        EXPECT_EQ(count(db, "SELECT count(*) FROM d_order WHERE printed = 1 OR closed = 1"), int(plan.size()) - by_key);
        EXPECT_EQ(count(db, "SELECT count(*) FROM d_order WHERE closed = 1"), robot.payments);
        EXPECT_EQ(count(db, "SELECT count(*) FROM t_order"), planned_lines);
        EXPECT_EQ(count(db, "SELECT count(*) FROM t_order WHERE orderid NOT IN (SELECT id FROM d_order)"), 0)
            << "no line without its order";
        EXPECT_EQ(count(db, "SELECT count(*) FROM d_order WHERE idlink_online IS NULL AND closed = 0"), 0)
            << "every open order uploaded";
        db.close();
    }
    QSqlDatabase::removeDatabase("order_road_check");

    QSet<QString> seen;
    for (const char* kind : {"d_order_online", "d_order"}) {
        QSet<QString> of_kind;
        int documents = 0;
        for (const QJsonValue& d : server.documents(kind)) {
            ++documents;
            of_kind.insert(d.toObject().value("local_id").toString());
        }
        EXPECT_EQ(documents, int(of_kind.size())) << kind << ": no order arrived twice";
        seen += of_kind;
    }
    EXPECT_EQ(seen.size(), int(plan.size()));
    EXPECT_TRUE(QFile::exists(prints + "/pre-bill.pdf")) << "the pre-bill was printed to its PDF file";
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(OrderRoadTest);
