#include "BackofficeServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

// Synchronisation runs killed at random moments (before a request, while the
// back office works on it, while the ids are written back): the next run
// finishes the job, every document reaches the back office exactly once and
// every local row carries its id.
TEST(KilledSync, EveryDocumentArrivesExactlyOnce)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    QTemporaryDir dir;
    const QString data = dir.filePath("data");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_DATA_HOME", dir.filePath("xdg-data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("xdg-config"));
    const auto zerimo = [&](const QStringList& args, const QByteArray& input = {}, QProcess* keep = nullptr) {
        QProcess own;
        QProcess& p = keep ? *keep : own;
        p.setProcessEnvironment(env);
        p.start(ZERIMO_BINARY, QStringList{"--data-dir", data, "--settings", dir.filePath("ws.ini")} + args);
        p.write(input);
        p.closeWriteChannel();
        if (keep)
            return 0;
        p.waitForFinished(120000);
        return p.exitCode();
    };
    ASSERT_EQ(zerimo({"config", "set", "develop_url", server.url()}), 0);
    ASSERT_EQ(zerimo({"config", "set", "login", "kassa1.democafe"}), 0);
    ASSERT_EQ(zerimo({"config", "set", "saveLogin", "1"}), 0);
    ASSERT_EQ(zerimo({"config", "set", "pass"}, "demo\n"), 0);
    EXPECT_EQ(zerimo({"sync"}), 0) << "a fresh workstation synchronises in one run"; // from now on the database takes the workplace's name
    QProcess check;
    check.setProcessEnvironment(env);
    check.start(ZERIMO_BINARY, {"--data-dir", data, "--settings", dir.filePath("ws.ini"), "db-check"});
    check.waitForFinished(60000);
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    const QString file = out.section("database: ", 1).section('\n', 0, 0).trimmed();
    ASSERT_TRUE(QFile::exists(file)) << out.toStdString();

    const int orders = 60;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "kill_test");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed) "
                           "VALUES (1, '2026-12-15 09:00:00', 1, 1, 1, 0)"));
        for (int id = 1; id <= orders; ++id) {
            ASSERT_TRUE(q.exec(QString("INSERT INTO d_order (id, idout, creationdt, dtclose, changeid, employeeid, totalsum, "
                                       "sumfromclient, paymentid, closed, printed, idautomated_point, wpid) VALUES "
                                       "(%1, %1, '2026-12-15 10:00:00', '2026-12-15 10:30:00', 1, 1, 100, 100, 1, 1, 1, 1, 1)")
                                   .arg(id)));
            ASSERT_TRUE(q.exec(QString("INSERT INTO t_order (orderid, itemid, quantity, price, sum, salesum) "
                                       "VALUES (%1, 1, 1, 100, 100, 100)").arg(id)));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("kill_test");

    // Slow answers widen every window a kill can fall into.
    ASSERT_TRUE(server.fault("/front/php_local/recieveDoc.php", "delay", 40));
    int killed = 0;
    for (int round = 0; round < 8; ++round) {
        QProcess run;
        zerimo({"sync"}, {}, &run);
        run.waitForStarted(10000);
        QThread::msleep(200 + QRandomGenerator::global()->bounded(1800));
        if (run.state() == QProcess::Running) {
            run.kill(); // SIGKILL: no clean-up of any kind
            ++killed;
        }
        run.waitForFinished(10000);
    }
    ASSERT_TRUE(server.clear_faults());
    EXPECT_EQ(zerimo({"sync"}), 0) << "the run after the kills finishes the job";

    int documents = 0, duplicates = 0;
    QSet<QString> seen;
    for (const QJsonValue& d : server.documents("d_order")) {
        ++documents;
        const QString origin = d.toObject().value("local_id").toString();
        if (seen.contains(origin))
            ++duplicates;
        seen.insert(origin);
    }
    int unmarked = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "kill_check");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT count(*) FROM d_order WHERE idlink IS NULL"));
        q.next();
        unmarked = q.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase("kill_check");
    std::printf("killed runs: %d, orders: %d, documents at the back office: %d, duplicates: %d, unmarked locally: %d\n",
                killed, orders, documents, duplicates, unmarked);
    EXPECT_EQ(documents, orders);
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(unmarked, 0);
    EXPECT_EQ(server.documents("d_changes").size(), 1);
}
