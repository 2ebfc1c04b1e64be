// Two tills of one venue, two processes on one MariaDB database, each with
// its own emulated register: an order both start paying at the same moment
// is paid and registered once, on one register; a till killed in the middle
// of a payment leaves the order to itself (the other till refuses it) and,
// started again, settles it without waiting longer than its lease, while
// the other till goes on paying other orders.
#include "BackofficeServer.h"
#include "DatabaseTest.h"
#include "FiscalTape.h"
#include "TestWorkstation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

namespace {

bool copy_folder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// How long a till's hold on its payments outlives the till.
constexpr int kLeaseS = 30;

class TwoTills : public ::testing::Test
{
protected:
    struct Till
    {
        int wpid;
        QString data, settings;
    };

    void SetUp() override
    {
        ZERIMO_REQUIRE_MARIADB();
        ASSERT_TRUE(dir.isValid());
        dir.setAutoRemove(!qEnvironmentVariableIsSet("ZERIMO_KEEP_TEST_DIR"));
        env = test_workstation::private_user_environment(dir.path());
        env.remove("ZERIMO_PAYMENT_KILL_AT");
    }
    void TearDown() override
    {
        if (!database.isEmpty() && !qEnvironmentVariableIsSet("ZERIMO_KEEP_TEST_DIR"))
            MariaDbServer::drop_database(database);
    }

    int zerimo(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ZERIMO_BINARY, QStringList{"--data-dir", one.data, "--settings", one.settings} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        last_output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::CrashExit ? -9 : p.exitCode();
    }

    // A till's process paying `orders` (or settling one), started; killed at `kill_at`.
    std::unique_ptr<QProcess> start(const Till& till, const QStringList& command, const QByteArray& kill_at = {})
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = env;
        if (!kill_at.isEmpty())
            e.insert("ZERIMO_PAYMENT_KILL_AT", QString::fromLatin1(kill_at));
        p->setProcessEnvironment(e);
        p->start(PAYMENT_KILL_CHILD, QStringList{"--data-dir", till.data, "--settings", till.settings, "--wpid",
                                                 QString::number(till.wpid)}
                                         + command);
        return p;
    }
    // Waits for the process; its exit code, -9 when killed; its output in `output`.
    static int finish(QProcess& p, QString* output)
    {
        if (!p.waitForFinished(3 * kLeaseS * 1000))
            p.kill(), p.waitForFinished(5000);
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::CrashExit ? -9 : p.exitCode();
    }
    int pay(const Till& till, const QStringList& command, QString* output, const QByteArray& kill_at = {})
    {
        auto p = start(till, command, kill_at);
        return finish(*p, output);
    }

    // Runs a statement on the tills' database; the first value it answers.
    QVariant value(const QString& statement, const QVariantList& values = {})
    {
        QVariant v;
        {
            QSqlDatabase db = test_workstation::open("two_tills", true, database, {});
            QSqlQuery q(db);
            q.prepare(statement);
            for (const QVariant& b : values)
                q.addBindValue(b);
            if (!q.exec())
                ADD_FAILURE() << statement.toStdString() << ": " << q.lastError().text().toStdString();
            else if (q.isSelect() && q.next())
                v = q.value(0);
            db.close();
        }
        QSqlDatabase::removeDatabase("two_tills");
        return v;
    }

    void add_order(int id)
    {
        value("INSERT INTO d_order (id, idout, creationdt, changeid, employeeid, totalsum, closed, printed, "
              "idautomated_point, wpid) VALUES (?, ?, '2026-12-15 10:00:00', 900, 1, ?, 0, 1, 1, 1)",
              {id, id, 200 + id});
        value("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum) VALUES (?, ?, 0, 1, ?, ?, ?)",
              {id, item, 200 + id, 200 + id, 200 + id});
    }

    // Sale receipts of the order on both registers.
    int sales_of(int order) const
    {
        int n = 0;
        for (const Till* till : {&one, &two})
            for (const reliability::TapeSale& s : reliability::sales_on_tape(QDir(till->data).filePath("fiscal_tape_shtrih.txt")))
                n += s.idout == QString::number(order);
        return n;
    }
    bool paid(int order) { return value("SELECT closed FROM d_order WHERE id = ?", {order}).toInt() == 1; }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QString last_output;
    QString database;
    Till one{1, dir.filePath("data1"), dir.filePath("ws1.ini")};
    Till two{2, dir.filePath("data2"), dir.filePath("ws2.ini")};
    int item = 0;
};

TEST_F(TwoTills, AnOrderIsPaidOnceAndAKilledTillIsBackWithinItsLease)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    QString sqlite_file;
    ASSERT_EQ(test_workstation::prepare_demo_workstation(
                  server.url(), true, [this](const QStringList& args, const QByteArray& input) { return zerimo(args, input); },
                  last_output, &database, &sqlite_file),
              "");
    // The second till: the same database, its own settings, local files and
    // register (none yet: nothing was paid).
    ASSERT_TRUE(QFile::copy(one.settings, two.settings));
    ASSERT_TRUE(copy_folder(one.data, two.data));
    value("INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed) "
          "VALUES (900, '2026-12-15 09:00:00', 1, 1, 1, 0)");
    item = value("SELECT MIN(id) FROM s_items WHERE isgroup = 0").toInt();
    for (int id = 1; id <= 9; ++id)
        add_order(id);

    // Both tills press "Без сдачи" on order 1 at once: one pays it.
    {
        auto a = start(one, {"--wait-go", "pay", "1"});
        auto b = start(two, {"--wait-go", "pay", "1"});
        for (QProcess* p : {a.get(), b.get()}) {
            while (p->state() != QProcess::NotRunning && !p->canReadLine())
                p->waitForReadyRead(1000);
            ASSERT_EQ(p->readLine().trimmed(), "ready") << p->readAllStandardError().toStdString();
        }
        a->write("go\n");
        b->write("go\n");
        QString out_a, out_b;
        const int code_a = finish(*a, &out_a), code_b = finish(*b, &out_b);
        EXPECT_EQ((code_a == 0) + (code_b == 0), 1) << out_a.toStdString() << "\n---\n" << out_b.toStdString();
        EXPECT_TRUE((code_a == 0 ? out_b : out_a).contains("Счет оплачен!")
                    || (code_a == 0 ? out_b : out_a).contains("Счет оплачивается на другой кассе"))
            << (code_a == 0 ? out_b : out_a).toStdString();
        EXPECT_TRUE(paid(1));
        EXPECT_EQ(sales_of(1), 1);
    }

    // Till 1 is killed paying order 2 (noted, not registered), then order 3
    // (registered, not stored). Till 2 refuses the order meanwhile, and goes
    // on paying its own orders while till 1 starts again.
    const QList<std::pair<QByteArray, int>> kills{{"recorded", 2}, {"fiscal_ok", 3}};
    QList<int> others{4, 5, 6, 7, 8, 9};
    for (const auto& [step, order] : kills) {
        SCOPED_TRACE(step.constData());
        QString output;
        ASSERT_EQ(pay(one, {"pay", QString::number(order)}, &output, step), -9) << output.toStdString();
        EXPECT_EQ(pay(two, {"pay", QString::number(order)}, &output), 1) << output.toStdString();
        EXPECT_TRUE(output.contains("Счет оплачивается на другой кассе")) << output.toStdString();

        QElapsedTimer clock;
        clock.start();
        auto restarted = start(one, {"settle", QString::number(order)});
        auto other = start(two, {"pay", QString::number(others.takeFirst()), QString::number(others.takeFirst()),
                                 QString::number(others.takeFirst())});
        QString out_restarted, out_other;
        EXPECT_EQ(finish(*restarted, &out_restarted), 0) << out_restarted.toStdString();
        const qint64 restart_ms = clock.elapsed();
        EXPECT_EQ(finish(*other, &out_other), 0) << out_other.toStdString();
        const qint64 other_ms = clock.elapsed();
        std::printf("%s: the restarted till settled in %lld ms, the other paid three orders in %lld ms\n",
                    step.constData(), restart_ms, other_ms);
        std::fflush(stdout);
        EXPECT_LE(restart_ms, (kLeaseS + 10) * 1000);
        EXPECT_LE(other_ms, (kLeaseS + 10) * 1000);
        EXPECT_TRUE(paid(order));
    }

    for (int id = 1; id <= 9; ++id) {
        EXPECT_TRUE(paid(id)) << "order " << id;
        EXPECT_EQ(sales_of(id), 1) << "order " << id;
    }
    EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
}

// A move killed between its two sides, or just before its commit, leaves
// both orders as they were; the move done again moves every dish once.
TEST_F(TwoTills, AMoveKilledOnItsWayLeavesBothOrdersAsTheyWere)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    QString sqlite_file;
    ASSERT_EQ(test_workstation::prepare_demo_workstation(
                  server.url(), true, [this](const QStringList& args, const QByteArray& input) { return zerimo(args, input); },
                  last_output, &database, &sqlite_file),
              "");
    value("INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed) "
          "VALUES (900, '2026-12-15 09:00:00', 1, 1, 1, 0)");
    item = value("SELECT MIN(id) FROM s_items WHERE isgroup = 0").toInt();
    for (int id : {1, 2}) {
        value("INSERT INTO d_order (id, idout, creationdt, changeid, employeeid, totalsum, closed, printed, "
              "idautomated_point, wpid) VALUES (?, ?, '2026-12-15 10:00:00', 900, 1, ?, 0, 0, 1, 1)",
              {id, id, 3 * 100 * id});
        value("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum) VALUES (?, ?, 0, 3, ?, ?, ?)",
              {id, item, 100 * id, 300 * id, 300 * id});
    }
    const auto lines = [&](int order) { return value("SELECT COUNT(*) FROM t_order WHERE orderid = ?", {order}).toInt(); };
    const auto quantity = [&](int order, double price) {
        return value("SELECT COALESCE(SUM(quantity), 0) FROM t_order WHERE orderid = ? AND price = ?", {order, price}).toDouble();
    };
    for (const QByteArray step : {QByteArray("transfer_first_side"), QByteArray("transfer_before_commit")}) {
        SCOPED_TRACE(step.constData());
        QString output;
        ASSERT_EQ(pay(one, {"move", "1", "2"}, &output, step), -9) << output.toStdString();
        EXPECT_EQ(lines(1), 1);
        EXPECT_EQ(lines(2), 1);
        EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = 1").toDouble(), 300);
    }
    QString output;
    ASSERT_EQ(pay(one, {"move", "1", "2"}, &output), 0) << output.toStdString();
    EXPECT_DOUBLE_EQ(quantity(1, 100), 0);
    EXPECT_DOUBLE_EQ(quantity(2, 100), 3);
    EXPECT_DOUBLE_EQ(quantity(2, 200), 3);
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = 1").toDouble(), 0);
    EXPECT_DOUBLE_EQ(value("SELECT totalsum FROM d_order WHERE id = 2").toDouble(), 900);
    EXPECT_EQ(pay(one, {"move", "1", "2"}, &output), 1) << "nothing left to move: " << output.toStdString();
}

} // namespace

