// Crashes: a workstation that saves orders, pays them on the emulated
// register and synchronises with the development back office is killed
// (SIGKILL) hundreds of times at random moments, started again each time,
// and finally synchronised once more by the real program. Then nothing the
// workstation had committed is missing, nothing is doubled or half-written,
// every paid order has one fiscal document, and the back office holds every
// order once, as the workstation has it.
#include "ArrivalCount.h"
#include "BackofficeServer.h"
#include "DatabaseTest.h"
#include "FiscalTape.h"
#include "ReliabilityLine.h"
#include "TestWorkstation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

struct Totals
{
    int runs = 0, lost = 0, dup = 0, partial = 0, unsettled = 0, unuploaded = 0, failed_starts = 0, money_mismatch = 0;
};

Totals& totals()
{
    static Totals t;
    return t;
}

const quint32 kSeed = reliability::seed();

// Prints the part's one line once both engines have run.
class CrashLine : public ::testing::Environment
{
public:
    void TearDown() override
    {
        const Totals& t = totals();
        reliability::print_line("crash", t.runs, t.lost, t.dup, t.partial, kSeed,
                                {{"unsettled", t.unsettled}, {"unuploaded", t.unuploaded}, {"failed_starts", t.failed_starts},
                                 {"money_mismatch", t.money_mismatch}});
    }
};
[[maybe_unused]] const auto* const kLine = ::testing::AddGlobalTestEnvironment(new CrashLine);

class Crash : public ::testing::TestWithParam<Engine>
{
protected:
    bool mysql() const { return GetParam() == Engine::MariaDB; }

    void SetUp() override
    {
        if (mysql())
            ZERIMO_REQUIRE_MARIADB();
        ASSERT_TRUE(dir.isValid());
        dir.setAutoRemove(!qEnvironmentVariableIsSet("ZERIMO_KEEP_TEST_DIR"));
        env = test_workstation::private_user_environment(dir.path());
    }
    void TearDown() override
    {
        if (!database.isEmpty() && !qEnvironmentVariableIsSet("ZERIMO_KEEP_TEST_DIR"))
            MariaDbServer::drop_database(database);
    }

    QStringList folders() const { return {"--data-dir", dir.filePath("data"), "--settings", dir.filePath("ws.ini")}; }

    int zerimo(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ZERIMO_BINARY, folders() + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(180000);
        last_output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::CrashExit ? -9 : p.exitCode();
    }

    QStringList child_args(quint32 seed) const
    {
        return folders() + QStringList{"--ledger", dir.filePath("ledger.txt"), "--seed", QString::number(seed)};
    }

    // One life of the workstation: started, and killed at a random moment
    // (sometimes while it is still starting and settling the last kill).
    // False when it ended on its own, which it never should.
    bool run_and_kill(QRandomGenerator& rng)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(CRASH_CHILD, child_args(rng.generate()));
        if (!p.waitForStarted(10000))
            return false;
        if (rng.bounded(5) == 0) {
            QThread::msleep(rng.bounded(80));
        } else {
            // Past the start: the kill falls into a save, a payment or a synchronisation.
            while (p.state() == QProcess::Running && !p.canReadLine())
                p.waitForReadyRead(100);
            QThread::msleep(rng.bounded(150));
        }
        const bool alive = p.state() == QProcess::Running;
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(10000);
        if (!alive)
            last_output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return alive;
    }

    int count(const QString& statement, const QVariantList& values = {}) { return int(count_sum(statement, values)); }
    double count_sum(const QString& statement, const QVariantList& values = {})
    {
        double n = -1;
        {
            QSqlDatabase db = test_workstation::open("crash_count", mysql(), database, sqlite_file);
            QSqlQuery q(db);
            q.prepare(statement);
            for (const QVariant& v : values)
                q.addBindValue(v);
            if (q.exec() && q.next())
                n = q.value(0).toDouble();
            db.close();
        }
        QSqlDatabase::removeDatabase("crash_count");
        return n;
    }

    // Every row a statement gives, its columns joined by a space.
    QStringList rows(const QString& statement)
    {
        QStringList values;
        {
            QSqlDatabase db = test_workstation::open("crash_column", mysql(), database, sqlite_file);
            QSqlQuery q(db);
            if (q.exec(statement))
                while (q.next()) {
                    QStringList row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row << q.value(i).toString();
                    values.append(row.join(' '));
                }
            db.close();
        }
        QSqlDatabase::removeDatabase("crash_column");
        return values;
    }

    // What the workstation has marked sent, as the back office's arrival
    // counts need it after every life.
    void look_at_arrivals()
    {
        const QStringList orders = rows("SELECT id FROM d_order WHERE idlink IS NOT NULL");
        const QStringList shifts = rows("SELECT id FROM d_changes WHERE idlink IS NOT NULL");
        order_arrivals->look({orders.cbegin(), orders.cend()});
        shift_arrivals->look({shifts.cbegin(), shifts.cend()});
    }

    // Sale receipts the emulated register holds in its fiscal memory.
    int sale_receipts() { return register_state().value("sale_receipts").toInt(); }

    QJsonObject register_state()
    {
        QFile state(dir.filePath("data/fiscal_state_shtrih.json"));
        return state.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(state.readAll()).object() : QJsonObject{};
    }

    // The takings of the register's shift.
    double register_sales() { return register_state().value("shift_sales").toDouble(); }

    std::unique_ptr<reliability::ArrivalCount> order_arrivals, shift_arrivals;

    QTemporaryDir dir;
    QProcessEnvironment env;
    QString last_output;
    QString database;
    QString sqlite_file;
};

TEST_P(Crash, NothingCommittedIsLostDoubledOrHalfWritten)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    order_arrivals = std::make_unique<reliability::ArrivalCount>(server, "d_order");
    shift_arrivals = std::make_unique<reliability::ArrivalCount>(server, "d_changes");
    ASSERT_EQ(test_workstation::prepare_demo_workstation(
                  server.url(), mysql(), [this](const QStringList& args, const QByteArray& input) { return zerimo(args, input); },
                  last_output, &database, &sqlite_file),
              "");
    {
        QSqlDatabase db = test_workstation::open("crash_seed", mysql(), database, sqlite_file);
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed) "
                           "VALUES (900, '2026-12-15 09:00:00', 1, 1, 1, 0)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("crash_seed");

    // SQLite restarts faster: it takes the larger share of the kills.
    // ZERIMO_CRASH_KILLS sets another number (a quick look while working on it).
    const int kills = qEnvironmentVariableIsSet("ZERIMO_CRASH_KILLS") ? qEnvironmentVariableIntValue("ZERIMO_CRASH_KILLS")
                      : mysql()                                       ? 360
                                                                      : 560;
    QRandomGenerator rng(kSeed + (mysql() ? 1 : 0));
    int killed = 0;
    for (int i = 0; i < kills; ++i) {
        if (run_and_kill(rng))
            ++killed;
        else
            ADD_FAILURE() << "the workstation ended on its own:\n" << last_output.toStdString();
        look_at_arrivals();
    }
    totals().runs += killed;
    totals().failed_starts += kills - killed;

    // The last start settles what the last kill interrupted; then the real
    // program synchronises once more.
    QProcess last;
    last.setProcessEnvironment(env);
    last.start(CRASH_CHILD, child_args(rng.generate()) + QStringList{"--ops", "0"});
    ASSERT_TRUE(last.waitForFinished(120000));
    EXPECT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();
    EXPECT_EQ(zerimo({"sync"}), 0) << last_output.toStdString();

    // What the ledger names was committed: it must all be there.
    struct Stored
    {
        int lines = 0;
        bool closed = false;
    };
    QHash<int, Stored> stored_orders;
    {
        QSqlDatabase db = test_workstation::open("crash_orders", mysql(), database, sqlite_file);
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("SELECT d.id, IFNULL(d.closed, 0), (SELECT COUNT(*) FROM t_order t WHERE t.orderid = d.id) "
                           "FROM d_order d"));
        while (q.next())
            stored_orders.insert(q.value(0).toInt(), {q.value(2).toInt(), q.value(1).toInt() == 1});
        db.close();
    }
    QSqlDatabase::removeDatabase("crash_orders");
    QFile ledger(dir.filePath("ledger.txt"));
    ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
    int lost = 0, partial = 0, saved = 0, paid_noted = 0;
    for (const QByteArray& raw : ledger.readAll().split('\n')) {
        const QList<QByteArray> f = raw.split(' ');
        const auto order = stored_orders.constFind(f.value(1).toInt());
        if (f.value(0) == "saved" && f.size() == 4) {
            ++saved;
            if (order == stored_orders.constEnd())
                ++lost;
            else if (order->lines != f[2].toInt())
                ++partial;
        } else if (f.value(0) == "paid" && f.size() == 2) {
            ++paid_noted;
            lost += order == stored_orders.constEnd() || !order->closed;
        }
    }
    // Orders the ledger does not know (killed between commit and note) must be whole as well.
    partial += count("SELECT COUNT(*) FROM d_order d WHERE NOT EXISTS (SELECT 1 FROM t_order t WHERE t.orderid = d.id)");
    partial += count("SELECT COUNT(*) FROM d_order d WHERE ABS(d.totalsum - (SELECT SUM(t.sum) FROM t_order t "
                     "WHERE t.orderid = d.id)) > 0.001");
    // A paid order has its payment written, and one fiscal document.
    partial += count("SELECT COUNT(*) FROM d_order WHERE closed = 1 AND (paymentid IS NULL OR dtclose IS NULL)");
    const int orders = count("SELECT COUNT(*) FROM d_order");
    const int paid = count("SELECT COUNT(*) FROM d_order WHERE closed = 1");
    const int documents = sale_receipts();
    const double paid_sum = count_sum("SELECT SUM(totalsum) FROM d_order WHERE closed = 1");
    const int unsettled = count("SELECT COUNT(*) FROM c_pending_registration");
    int dup = 0;
    // Each paid order has one sale at the register, for its sum, and the
    // register has no sale of an order not paid. The tape names the order of
    // each receipt; the register writes its fiscal memory before the paper,
    // so a kill between the two leaves a sale in the memory whose receipt
    // never printed: it stands for one paid order of its sum that the tape lacks.
    QHash<QString, QList<double>> sales; // receipt number -> the sums registered
    QSet<int> printed;
    for (const reliability::TapeSale& s : reliability::sales_on_tape(dir.filePath("data/fiscal_tape_shtrih.txt"))) {
        sales[s.idout].append(s.total);
        printed.insert(s.number);
    }
    QList<double> unprinted; // sales in the fiscal memory whose paper is missing
    for (const QJsonValue& v : register_state().value("documents").toArray()) {
        const QJsonArray d = v.toArray();
        if (d.at(1).toString() == QLatin1String("sale") && !printed.contains(d.at(0).toInt()))
            unprinted.append(d.at(2).toDouble());
    }
    // The register took the money of the paid orders, no more and no less.
    int money_mismatch = std::abs(register_sales() - paid_sum) > 0.005;
    QStringList fiscal_faults;
    int unprinted_paid = 0;
    for (const QString& row : rows("SELECT idout, totalsum FROM d_order WHERE closed = 1")) {
        const QString idout = row.section(' ', 0, 0);
        const double total = row.section(' ', 1).toDouble();
        QList<double> sums = sales.take(idout);
        if (sums.isEmpty()) {
            const auto unprinted_sale =
                std::find_if(unprinted.begin(), unprinted.end(), [&](double sum) { return std::abs(sum - total) < 0.005; });
            if (unprinted_sale != unprinted.end()) {
                unprinted.erase(unprinted_sale);
                ++unprinted_paid;
                continue;
            }
            ++lost, fiscal_faults << "paid order №" + idout + " has no sale at the register";
        } else if (sums.size() > 1) {
            dup += int(sums.size()) - 1;
            fiscal_faults << "paid order №" + idout + " is registered " + QString::number(sums.size()) + " times";
        }
        if (!sums.isEmpty() && std::abs(sums.first() - total) > 0.005)
            ++money_mismatch, fiscal_faults << "paid order №" + idout + " of " + row.section(' ', 1) + " registered for "
                                                  + QString::number(sums.first());
    }
    for (auto it = sales.cbegin(); it != sales.cend(); ++it)
        dup += int(it.value().size()), fiscal_faults << "a sale of order №" + it.key() + " that is not paid";
    for (const double sum : std::as_const(unprinted))
        ++dup, fiscal_faults << "a sale of " + QString::number(sum) + " in the fiscal memory of no paid order";

    // The back office took each order and the shift once: counted from what
    // arrived, as the documents it keeps replace a resend.
    look_at_arrivals();
    const QStringList doubled = order_arrivals->duplicates() + shift_arrivals->duplicates();
    dup += int(doubled.size());
    QHash<QString, int> stored;
    int unuploaded = 0;
    for (const QJsonValue& d : server.documents("d_order"))
        ++stored[d.toObject().value("local_id").toString().section('@', 0, 0)]; // id@creation time
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        dup += it.value() - 1;
    // Paid orders go up; an open one waits for its payment.
    unuploaded += count("SELECT COUNT(*) FROM d_order WHERE closed = 1 AND idlink IS NULL");
    for (const QString& id : rows("SELECT id FROM d_order WHERE closed = 1"))
        unuploaded += stored.value(id) == 0;
    EXPECT_EQ(server.documents("d_changes").size(), 1);
    dup += std::max(0, int(server.documents("d_changes").size()) - 1);

    std::printf("%s: %d kills, %d orders (%d noted saved), %d paid (%d noted), %d fiscal documents, %d at the back office "
                "(%d sent again before their mark), %d sales whose receipt the kill kept from printing\n",
                mysql() ? "mariadb" : "sqlite", killed, orders, saved, paid, paid_noted, documents, int(stored.size()),
                order_arrivals->resends(), unprinted_paid);
    for (const QString& fault : fiscal_faults + doubled)
        std::printf("  %s\n", qPrintable(fault));
    std::fflush(stdout);
    totals().lost += lost;
    totals().dup += dup;
    totals().partial += partial;
    totals().unsettled += unsettled;
    totals().unuploaded += unuploaded;
    totals().money_mismatch += money_mismatch;
    EXPECT_GT(saved, 0);
    EXPECT_GT(paid_noted, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(dup, 0);
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(unsettled, 0);
    EXPECT_EQ(unuploaded, 0);
    EXPECT_EQ(money_mismatch, 0) << "the register took " << register_sales() << ", the paid orders total " << paid_sum;
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(Crash);
