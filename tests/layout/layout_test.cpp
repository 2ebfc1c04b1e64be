#include "LayoutCheck.h"
#include "MenuCache.h"
#include "ScreenCatalogue.h"
#include "Screenshots.h"
#include "SessionFixture.h"
#include "sql_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

// Every screen of the program, opened on a venue with long names and large
// sums, as a person at this run's screen (1024x768, 1280x800 or 1920x1080)
// would see it.

namespace {

// Screens whose faults are printed but do not fail the run yet.
const QSet<QString> kKnownFaults = {};

QSize screen_size() { return QGuiApplication::primaryScreen()->geometry().size(); }

class LayoutCheck : public SessionDatabaseTest
{
protected:
    void SetUp() override
    {
        SessionDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        seed_long_names_and_sums();
        menu = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        ASSERT_TRUE(menu->FillMemoryMenu());
    }

    void seed_long_names_and_sums()
    {
        const QString long_name = QStringLiteral("Анна Администраторова-Белозерская");
        exec("UPDATE s_employee SET name = ? WHERE id = 1", {long_name});
        ctx().run().employee_name = long_name;
        ctx().workplace().point_name = QStringLiteral("Демо-кафе «У моря»");
        ctx().workplace().workplace_name = QStringLiteral("Касса 1");
        ctx().workplace().configuration_missing = false;
        exec("UPDATE s_automated_point SET cashid = 1, slipid = 2, cumulativeTypePay = 3 WHERE id = 1");
        exec("INSERT INTO s_types_of_payment (id, name, mark_deleted) VALUES (1, 'Наличные', 0), (2, 'Банковская карта', 0), "
             "(3, 'Депозит', 0), (4, 'Бонусы', 0)");
        ctx().workplace().allowdividepaytype = 1;
        // A 40-character dish, a combo and two kitchen divisions.
        exec("INSERT INTO s_subdivision (id, name) VALUES (1, 'Горячий цех'), (2, 'Холодный цех')");
        exec("INSERT INTO s_items (id, idout, name, parentid, isgroup, price, weight, i_useInMenu, mark_deleted, i_printer) VALUES "
             "(7, 107, 'Паста карбонара с беконом и сыром пармезан', 20, 0, 125000, 0, 1, 0, 1), "
             "(8, 108, 'Стейк из мраморной говядины рибай 300 г', 20, 0, 98500, 0, 1, 0, 1)");
        exec("INSERT INTO s_items (id, idout, name, parentid, isgroup, price, weight, i_useInMenu, mark_deleted, complex) VALUES "
             "(40, 40, 'Бизнес-ланч', 20, 0, 0, 0, 1, 0, 1)");
        exec("INSERT INTO s_combo_groups (id, itemid, name, price, mincount, maxcount, defaultitem) VALUES "
             "(1, 40, 'Суп', 0, 1, 1, 11), (2, 40, 'Напиток', 0, 1, 1, 0)");
        exec("INSERT INTO s_combo_items (id, itemid, idcombogroup, price, printer) VALUES (11, 4, 1, 200, 1), (21, 7, 2, 50, 2)");
        // The kitchen screens with their status buttons and urgency colours, as the demo has them.
        base().set_option(QStringLiteral("statusInCook"), QStringLiteral("1"));
        base().set_option(QStringLiteral("colorCheck"), QStringLiteral("1"));
        // The tables stand on the map.
        exec("INSERT INTO t_object_design (objectid, name, x, y, object_w, object_h, object_shape, status, locationid) VALUES "
             "(10, 'Бильярд 1', 40, 40, 220, 120, 0, 0, 1), (11, 'Бильярд 2', 40, 220, 220, 120, 0, 0, 1), "
             "(12, 'Стол 1', 320, 60, 120, 120, 1, 0, 2)");
        // A large order on table 1: its lines are cooked, one is served.
        order_header_struct h = header();
        h.object_id = 12;
        QList<order_table_struct> lines{line(7, 2, 125000), line(8, 1, 98500), line(1, 3, 100)};
        for (auto& l : lines)
            l.division_id = 1;
        work->recalc_order(h, lines);
        ASSERT_TRUE(base().start_transaction());
        order_id = work->save_to_base(h, lines, false);
        ASSERT_GT(order_id, 0);
        ASSERT_TRUE(work->set_printed_order(order_id, db()));
        ASSERT_TRUE(base().commit_transaction());
        exec("UPDATE t_order SET coocked = 1, printerid = 1 WHERE orderid = ?", {order_id});
        map->set_status_to_object(12, order_id, 1);
        // The billiard table with a planned session of half an hour, running.
        game_order_id = new_order(10);
        ASSERT_TRUE(sessions->start_session(10, game_order_id, 30, 1));
        ctx().clock().advance_seconds(20 * 60);
        // A cash document with a long note.
        exec("INSERT INTO t_workplace (workplaceid, cashid) VALUES (7, 3)");
        exec("INSERT INTO s_type_inout (id, name, isgroup) VALUES (1, 'Размен', 0)");
        exec("INSERT INTO d_cash_outcome (id, dt, amount, cashid, employeeid, type_inout, conducted, note) "
             "VALUES (9, NOW(), 154300.5, 3, 1, 1, 1, 'Размен на вечернюю смену')");
    }

    std::unique_ptr<MenuCache> menu;
    int order_id = 0;
    int game_order_id = 0;
};

TEST_P(LayoutCheck, EveryScreenReadsWholeAndFitsTheScreen)
{
    const QSize screen = screen_size();
    const QString size_name = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
    QWidget main_window;
    main_window.setObjectName(QStringLiteral("main_window"));
    main_window.setGeometry(QRect(QPoint(0, 0), screen));
    main_window.show();
    LayoutVenue venue{ctx(), port(), *work, *menu, *map, *sessions, main_window, order_id, game_order_id, 10};
    QStringList failing, known;
    for (const ScreenEntry& entry : screen_catalogue()) {
        OpenedScreen opened = entry.open(venue);
        ASSERT_FALSE(opened.windows.isEmpty()) << entry.name.toStdString();
        for (int i = 0; i < opened.windows.size(); ++i) {
            QWidget* w = opened.windows[i];
            if (i == 0 && entry.full_screen)
                w->setGeometry(QRect(QPoint(0, 0), screen));
            w->show();
            QApplication::processEvents();
        }
        QApplication::processEvents();
        const QStringList faults = layout_faults(opened.windows, screen);
        for (QWidget* w : opened.windows)
            save_screenshot(w, QStringLiteral("layout_%1_%2_%3%4")
                                   .arg(entry.name, size_name, QString::fromLatin1(w->metaObject()->className()),
                                        mysql() ? QStringLiteral("_mariadb") : QString()));
        for (const QString& f : faults)
            (kKnownFaults.contains(entry.name) ? known : failing) << entry.name + QStringLiteral(": ") + f;
        for (QWidget* w : opened.windows)
            w->hide();
    }
    for (const QString& k : known)
        std::printf("known layout fault, not fixed yet: %s\n", qPrintable(k));
    EXPECT_TRUE(failing.isEmpty()) << failing.size() << " layout faults:\n" << failing.join('\n').toStdString();
}

ZERIMO_ON_BOTH_ENGINES(LayoutCheck);

// A framed button is a promise: pressing it does something. An indicator
// drawn as a button that nobody listens to is found; a disabled one, a check
// box whose state is read later and a connected button are not.
TEST(LayoutRules, AButtonThatDoesNothingWhenPressedIsFound)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* indicator = new QPushButton(QStringLiteral("HTTP"));
    indicator->setObjectName(QStringLiteral("indicator"));
    auto* pay = new QPushButton(QStringLiteral("Оплатить"));
    QObject::connect(pay, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* off = new QPushButton(QStringLiteral("Печать"));
    off->setEnabled(false);
    auto* option = new QCheckBox(QStringLiteral("С доставкой"));
    for (QWidget* w : {static_cast<QWidget*>(indicator), static_cast<QWidget*>(pay), static_cast<QWidget*>(off),
                       static_cast<QWidget*>(option)}) {
        w->setMinimumSize(200, 60);
        layout->addWidget(w);
    }
    dialog.show();
    const QStringList faults = layout_faults({&dialog}, QSize(1024, 768));
    QStringList pressing;
    for (const QString& f : faults)
        if (f.contains(QLatin1String("does nothing")))
            pressing << f;
    ASSERT_EQ(pressing.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(pressing.first().contains(QLatin1String("/indicator "))) << pressing.first().toStdString();
}

// The catalogue is the one list of the program's screens: a form class of
// the program that no entry opens is a screen nobody checks.
TEST(ScreenCatalogue, HoldsEveryFormOfTheProgram)
{
    QSet<QString> listed;
    for (const ScreenEntry& entry : screen_catalogue())
        for (const QString& form : entry.forms)
            listed.insert(form);
    const QRegularExpression form_class(
        QStringLiteral(R"(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+(QDialog|QWidget|QMainWindow)\b)"));
    QStringList forgotten;
    int forms = 0;
    QDirIterator files(QStringLiteral(ZERIMO_SOURCE_ROOT), {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!path.contains(QLatin1String("/forms/")) || path.contains(QLatin1String("/tests/"))
            || path.contains(QLatin1String("/build")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        auto matches = form_class.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext()) {
            const auto m = matches.next();
            const QString name = m.captured(1);
            // Widgets that live inside a screen (the status bar, the keyboard) are checked there.
            if (m.captured(2) != QLatin1String("QDialog") && !name.startsWith(QLatin1String("TFM_")))
                continue;
            ++forms;
            if (!listed.contains(name))
                forgotten << name + QStringLiteral(" (") + path + QLatin1Char(')');
        }
    }
    EXPECT_GT(forms, 20);
    EXPECT_TRUE(forgotten.isEmpty()) << "screens missing from the screen catalogue: " << forgotten.join(", ").toStdString();
}

} // namespace
