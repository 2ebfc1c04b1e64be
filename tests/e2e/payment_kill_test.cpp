// Payments killed (SIGKILL) at every step, then the workstation started
// again: every order ends paid once with one fiscal document, or unpaid with
// none. Prints "RELIABILITY payment_kill steps=N runs=R lost=L dup=D".
#include "BackofficeServer.h"
#include "DatabaseTest.h"
#include "TestWorkstation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Each test runs the till in its own temporary folder, as home, data folder and settings file.
// `database` and `sqlite_file` are filled in by prepare_demo_workstation and used to open the same
// database directly from the test.
class KilledPayment : public ::testing::TestWithParam<Engine>
{
protected:
    bool mysql() const { return GetParam() == Engine::MariaDB; }

    void SetUp() override
    {
        if (mysql())
            ZERIMO_REQUIRE_MARIADB();
        ASSERT_TRUE(dir.isValid());
        // HOME and the XDG folders point inside the temporary folder, so the settings and secrets
        // that the program and its child find by the program's names land there and not in the
        // user's own folders.
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_DATA_HOME", dir.filePath("xdg-data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("xdg-config"));
    }
    void TearDown() override
    {
        // Left empty when no MariaDB database was named, and then nothing is dropped.
        if (!database.isEmpty())
            MariaDbServer::drop_database(database);
    }

    // Runs `program` with the workstation's folders; its exit code, -9 when killed.
    int run(const QString& program, const QStringList& args, const QByteArray& input = {},
            const QByteArray& kill_at = {})
    {
        QProcess p;
        QProcessEnvironment e = env;
        // Only the killing run gets the variable; the reconcile and repeat-pay runs of the child
        // go to their end.
        if (!kill_at.isEmpty())
            e.insert("ZERIMO_PAYMENT_KILL_AT", QString::fromLatin1(kill_at));
        p.setProcessEnvironment(e);
        p.start(program, QStringList{"--data-dir", dir.filePath("data"), "--settings", dir.filePath("ws.ini")} + args);
        // Closing the write channel after the input lets a program that reads standard input see
        // its end instead of waiting.
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        last_output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        // A child that raised SIGKILL ends as a CrashExit, which maps to -9 so it cannot be
        // mistaken for the child's exit codes 0, 1 or 2.
        return p.exitStatus() == QProcess::CrashExit ? -9 : p.exitCode();
    }
    int zerimo(const QStringList& args, const QByteArray& input = {}) { return run(ZERIMO_BINARY, args, input); }
    int child(const QStringList& args, const QByteArray& kill_at = {})
    {
        return run(PAYMENT_KILL_CHILD, args, {}, kill_at);
    }

    // Documents the emulated register has made so far (its persistent counter).
    int register_documents()
    {
        // The emulated register keeps its document counter in this file. When the file is missing
        // yet, no document has been made and the count is 0.
        QFile state(dir.filePath("data/fiscal_state_shtrih.json"));
        if (!state.open(QIODevice::ReadOnly))
            return 0;
        return QJsonDocument::fromJson(state.readAll()).object().value("document_number").toInt();
    }

    int count(const QString& statement)
    {
        // Stays -1 when the statement fails or returns no row, so a failed count never matches an
        // expected value.
        int n = -1;
        {
            // The connection lives in this block so that no QSqlDatabase copy is left when
            // removeDatabase drops it.
            QSqlDatabase db = test_workstation::open("payment_kill_count", mysql(), database, sqlite_file);
            QSqlQuery q(db);
            if (q.exec(statement) && q.next())
                n = q.value(0).toInt();
            db.close();
        }
        QSqlDatabase::removeDatabase("payment_kill_count");
        return n;
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QString last_output;
    QString database;
    QString sqlite_file;
};

TEST_P(KilledPayment, EveryOrderIsPaidAndRegisteredExactlyOnce)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    ASSERT_EQ(test_workstation::prepare_demo_workstation(
                  server.url(), mysql(), [this](const QStringList& args, const QByteArray& input) { return zerimo(args, input); },
                  last_output, &database, &sqlite_file),
              "");

    // Each step is killed in three runs with an order of its own: 4 steps × 3 = 12 orders, ids 1
    // to 12.
    const QList<QByteArray> steps{"recorded", "fiscal_ok", "committed", "printing"};
    const int runs_per_step = 3;
    const int orders = int(steps.size()) * runs_per_step;
    {
        QSqlDatabase db = test_workstation::open("payment_kill_seed", mysql(), database, sqlite_file);
        QSqlQuery q(db);
        // An open shift, id 900, which every seeded order names as its changeid.
        ASSERT_TRUE(q.exec("INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed) "
                           "VALUES (900, '2026-12-15 09:00:00', 1, 1, 1, 0)"));
        ASSERT_TRUE(q.exec("SELECT MIN(id) FROM s_items WHERE isgroup = 0") && q.next());
        const int item = q.value(0).toInt();
        // Every order starts unpaid (closed 0) with one line: the lowest-id non-group item,
        // quantity 1 at 100, total 100.
        for (int id = 1; id <= orders; ++id) {
            ASSERT_TRUE(q.exec(QString("INSERT INTO d_order (id, idout, creationdt, changeid, employeeid, totalsum, "
                                       "closed, printed, idautomated_point, wpid) VALUES "
                                       "(%1, %1, '2026-12-15 10:00:00', 900, 1, 100, 0, 1, 1, 1)")
                                   .arg(id)));
            ASSERT_TRUE(q.exec(QString("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum) "
                                       "VALUES (%1, %2, 0, 1, 100, 100, 100)").arg(id).arg(item)));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("payment_kill_seed");

    // Taken before the runs, so `documents` counts only what these payments registered.
    const int documents_before = register_documents();
    int killed = 0;
    int id = 0;
    for (const QByteArray& step : steps)
        for (int r = 0; r < runs_per_step; ++r) {
            ++id;
            // The id grows across all steps: "recorded" pays orders 1–3, "fiscal_ok" 4–6, and so
            // on.
            const int code = child({"pay", QString::number(id)}, step);
            killed += code == -9;
            EXPECT_EQ(code, -9) << step.constData() << ": the payment was not killed\n" << last_output.toStdString();
            // The next start settles it; an order left unpaid is paid then, once.
            EXPECT_EQ(child({"reconcile"}), 0) << last_output.toStdString();
            // An order that the reconciliation left unpaid is paid again here without a kill.
            // After this it must be closed.
            if (count(QString("SELECT closed FROM d_order WHERE id = %1").arg(id)) != 1) {
                EXPECT_EQ(child({"pay", QString::number(id)}), 0) << last_output.toStdString();
            }
            // A second payment of a paid order never reaches the register.
            EXPECT_EQ(child({"pay", QString::number(id)}), 1);
        }

    const int documents = register_documents() - documents_before;
    const int paid = count("SELECT COUNT(*) FROM d_order WHERE closed = 1 AND id <= " + QString::number(orders));
    const int pending = count("SELECT COUNT(*) FROM c_pending_registration");
    // An order never paid, or a paid order without a document, counts as lost; a document beyond
    // the paid orders counts as a duplicate. With 12 orders, 12 paid and 13 documents: lost 0, dup
    // 1.
    const int lost = std::max(0, orders - paid) + std::max(0, paid - documents);
    const int dup = std::max(0, documents - paid);
    std::printf("RELIABILITY payment_kill steps=%d runs=%d lost=%d dup=%d\n", int(steps.size()), killed, lost, dup);
    std::fflush(stdout);
    EXPECT_EQ(killed, orders);
    EXPECT_EQ(paid, orders);
    EXPECT_EQ(documents, orders);
    // After the reconciliations no payment may stay in c_pending_registration.
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(dup, 0);
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(KilledPayment);
