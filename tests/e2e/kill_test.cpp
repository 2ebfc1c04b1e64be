#include "BackofficeServer.h"
#include "TestWorkstation.h"
#include "DatabaseTest.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// The kill moments come from a seed printed with the result, so a failing
// run can be repeated with ZERIMO_SEED=<seed>.
quint32 kill_seed()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("ZERIMO_SEED").toUInt(&ok);
    return ok ? seed : quint32(QDateTime::currentMSecsSinceEpoch());
}

class KilledSync : public ::testing::TestWithParam<Engine>
{
protected:
    bool mysql() const { return GetParam() == Engine::MariaDB; }

    void SetUp() override
    {
        if (mysql())
            ZERIMO_REQUIRE_MARIADB();
        ASSERT_TRUE(dir.isValid());
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_DATA_HOME", dir.filePath("xdg-data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("xdg-config"));
    }
    void TearDown() override
    {
        if (!database.isEmpty())
            MariaDbServer::drop_database(database);
    }

    // Runs the program to its end, or starts it in `keep` and returns at once.
    int zerimo(const QStringList& args, const QByteArray& input = {}, QProcess* keep = nullptr)
    {
        QProcess own;
        QProcess& p = keep ? *keep : own;
        p.setProcessEnvironment(env);
        p.start(ZERIMO_BINARY, QStringList{"--data-dir", dir.filePath("data"), "--settings", dir.filePath("ws.ini")} + args);
        p.write(input);
        p.closeWriteChannel();
        if (keep)
            return 0;
        p.waitForFinished(120000);
        last_output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    }

    // The test's own connection to the workstation's database.
    QSqlDatabase open(const QString& name)
    {
        QSqlDatabase db = test_workstation::open(name, mysql(), database, sqlite_file);
        EXPECT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
        return db;
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QString last_output;
    QString database;    // MariaDB
    QString sqlite_file; // SQLite
};

// Synchronisation runs killed at random moments (before a request, while the
// back office works on it, while the ids are written back): the next run
// finishes the job, the back office stores every document once, and a
// document is sent again only when the run that sent it was killed before it
// wrote the answer down.
TEST_P(KilledSync, EveryDocumentIsStoredOnceAndSentAgainOnlyAfterAKill)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    for (const auto& [args, input] : test_workstation::demo_login(server.url()))
        ASSERT_EQ(zerimo(args, input), 0) << last_output.toStdString();
    if (mysql()) {
        database = MariaDbServer::unique_database_name();
        for (const auto& [args, input] : test_workstation::use_test_mariadb(database))
            ASSERT_EQ(zerimo(args, input), 0) << last_output.toStdString();
    }
    EXPECT_EQ(zerimo({"sync"}), 0) << "a fresh workstation synchronises in one run\n" << last_output.toStdString();
    if (!mysql()) { // from now on the SQLite database takes the workplace's name
        ASSERT_EQ(zerimo({"db-check"}), 0) << last_output.toStdString();
        sqlite_file = last_output.section("database: ", 1).section('\n', 0, 0).trimmed();
        ASSERT_TRUE(QFile::exists(sqlite_file)) << last_output.toStdString();
    }

    const int orders = 60;
    {
        QSqlDatabase db = open("kill_test");
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed) "
                           "VALUES (1, '2026-12-15 09:00:00', 1, 1, 1, 0)"))
            << q.lastError().text().toStdString();
        for (int id = 1; id <= orders; ++id) {
            ASSERT_TRUE(q.exec(QString("INSERT INTO d_order (id, idout, creationdt, dtclose, changeid, employeeid, totalsum, "
                                       "sumfromclient, paymentid, closed, printed, idautomated_point, wpid) VALUES "
                                       "(%1, %1, '2026-12-15 10:00:00', '2026-12-15 10:30:00', 1, 1, 100, 100, 1, 1, 1, 1, 1)")
                                   .arg(id)))
                << q.lastError().text().toStdString();
            ASSERT_TRUE(q.exec(QString("INSERT INTO t_order (orderid, itemid, quantity, price, sum, salesum) "
                                       "VALUES (%1, 1, 1, 100, 100, 100)").arg(id)))
                << q.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("kill_test");

    const quint32 seed = kill_seed();
    std::printf("kill moments: ZERIMO_SEED=%u\n", seed);
    std::fflush(stdout);
    QRandomGenerator moments(seed);
    // Slow answers widen every window a kill can fall into.
    ASSERT_TRUE(server.fault("/front/php_local/recieveDoc.php", "delay", 40));
    int killed = 0;
    for (int round = 0; round < 8; ++round) {
        QProcess run;
        zerimo({"sync"}, {}, &run);
        run.waitForStarted(10000);
        QThread::msleep(200 + moments.bounded(1800));
        if (run.state() == QProcess::Running) {
            run.kill(); // SIGKILL: no clean-up of any kind
            ++killed;
        }
        run.waitForFinished(10000);
    }
    ASSERT_TRUE(server.clear_faults());
    EXPECT_EQ(zerimo({"sync"}), 0) << "the run after the kills finishes the job\n" << last_output.toStdString();

    // Every upload as it came, so a document sent twice shows.
    QHash<QString, int> arrivals_of;
    for (const QJsonValue& a : server.arrivals("d_order"))
        ++arrivals_of[a.toObject().value("local_id").toString()];
    int resent = 0;
    for (const int n : std::as_const(arrivals_of))
        resent += n - 1;
    int unmarked = -1;
    {
        QSqlDatabase db = open("kill_check");
        QSqlQuery q(db);
        if (q.exec("SELECT count(*) FROM d_order WHERE idlink IS NULL") && q.next())
            unmarked = q.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase("kill_check");
    const int documents = int(server.documents("d_order").size());
    std::printf("seed %u: killed runs: %d, orders: %d, documents at the back office: %d, orders that arrived: %d, "
                "sent again: %d, unmarked locally: %d\n",
                seed, killed, orders, documents, int(arrivals_of.size()), resent, unmarked);
    EXPECT_GT(killed, 0) << "no run was killed: the test proved nothing";
    EXPECT_EQ(documents, orders);
    EXPECT_EQ(arrivals_of.size(), orders);
    // A run has one order in flight: only a killed run leaves one sent but not written down.
    EXPECT_LE(resent, killed);
    EXPECT_EQ(unmarked, 0);
    EXPECT_EQ(server.documents("d_changes").size(), 1);
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(KilledSync);
