// Payments killed (SIGKILL) at every step, for every kind of payment: cash,
// a card terminal, a client's deposit and cash with card. Each kill is
// followed by a start of the till that settles the interrupted payment and
// pays the order again when it was left unpaid. Then each order is counted
// against what reached the world outside the database: the register's tape
// (one sale receipt per paid order), the back office (the deposit written
// off once per paid deposit order and never for an unpaid one; the order
// uploaded once) and the card terminal's ledger (the card money charged
// once per paid order, and given back for one left unpaid). Every order has
// a total of its own, so each amount names its order.
// Returns of paid orders are killed at each of their steps too: each ends
// with one return stored, one return receipt and the card paid back once.
// Prints "RELIABILITY payment_kill steps=N runs=R lost=L dup=D partial=P charged_unpaid=C seed=S".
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
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The named steps of a payment, in their order.
const QList<QByteArray> kSteps{"recorded", "deposit_taken", "card_charged", "fiscal_ok", "before_commit", "committed", "printing"};
// The named steps of a return.
const QList<QByteArray> kReturnSteps{"recorded", "fiscal_ok", "before_commit", "committed", "refunded"};
const QStringList kKinds{"cash", "card", "deposit", "mixed"};
// The demo café's deposit client and the discount card that pays from the deposit.
constexpr int kDepositClient = 4;
constexpr int kDepositCard = 2;

struct Totals
{
    int runs = 0, lost = 0, dup = 0, partial = 0, charged_unpaid = 0;
    QSet<QByteArray> steps;
    QSet<QByteArray> return_steps;
};

Totals& totals()
{
    static Totals t;
    return t;
}

const quint32 kSeed = reliability::seed();

// Prints the part's one line once both engines have run.
class PaymentKillLine : public ::testing::Environment
{
public:
    void TearDown() override
    {
        const Totals& t = totals();
        reliability::print_line("payment_kill", t.runs, t.lost, t.dup, t.partial, kSeed,
                                {{"steps", int(t.steps.size() + t.return_steps.size())}, {"charged_unpaid", t.charged_unpaid}});
        // Some kind of payment passes each step: every one was killed.
        if (!t.steps.isEmpty()) {
            EXPECT_EQ(t.steps.size(), kSteps.size()) << "steps killed: " << steps_text(t).toStdString();
        }
        if (!t.return_steps.isEmpty()) {
            EXPECT_EQ(t.return_steps.size(), kReturnSteps.size());
        }
    }

private:
    static QString steps_text(const Totals& t)
    {
        QStringList names;
        for (const QByteArray& s : t.steps)
            names << QString::fromLatin1(s);
        names.sort();
        return names.join(", ");
    }
};
[[maybe_unused]] const auto* const kLine = ::testing::AddGlobalTestEnvironment(new PaymentKillLine);

qint64 cents(double amount) { return std::llround(amount * 100); }

// Money that moved for one order outside the database, net.
using Moves = QHash<qint64, double>; // by the amount (in cents) that names the order

// The card terminal's ledger: CHARGE adds, REVERSE takes away, per amount.
Moves terminal_moves(const QString& ledger_file, int* unreadable)
{
    Moves moves;
    QFile file(ledger_file);
    if (!file.open(QIODevice::ReadOnly))
        return moves;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() != 3) {
            *unreadable += !line.trimmed().isEmpty();
            continue;
        }
        const double amount = f[2].toDouble();
        if (f[0] == "CHARGE")
            moves[cents(amount)] += amount;
        else if (f[0] == "REVERSE")
            moves[cents(amount)] -= amount;
        else
            ++*unreadable;
    }
    return moves;
}

class KilledPayment : public ::testing::TestWithParam<Engine>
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
        env.insert("ZERIMO_TERMINAL_LOG", dir.filePath("terminal.log"));
    }
    void TearDown() override
    {
        if (!database.isEmpty() && !qEnvironmentVariableIsSet("ZERIMO_KEEP_TEST_DIR"))
            MariaDbServer::drop_database(database);
    }

    // Runs `program` with the workstation's folders; its exit code, -9 when killed.
    int run(const QString& program, const QStringList& args, const QByteArray& input = {}, const QByteArray& kill_at = {})
    {
        QProcess p;
        QProcessEnvironment e = env;
        if (!kill_at.isEmpty())
            e.insert("ZERIMO_PAYMENT_KILL_AT", QString::fromLatin1(kill_at));
        p.setProcessEnvironment(e);
        p.start(program, QStringList{"--data-dir", dir.filePath("data"), "--settings", dir.filePath("ws.ini")} + args);
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000))
            p.kill(), p.waitForFinished(5000);
        last_output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::CrashExit ? -9 : p.exitCode();
    }
    int zerimo(const QStringList& args, const QByteArray& input = {}) { return run(ZERIMO_BINARY, args, input); }
    int child(const QString& kind, const QString& command, int order, const QByteArray& kill_at = {})
    {
        return run(PAYMENT_KILL_CHILD, {"--kind", kind, command, QString::number(order)}, {}, kill_at);
    }

    QSqlDatabase open(const QString& name) { return test_workstation::open(name, mysql(), database, sqlite_file); }

    bool exec(const QString& statement, const QVariantList& values = {})
    {
        bool ok = false;
        {
            QSqlDatabase db = open("payment_kill_exec");
            QSqlQuery q(db);
            q.prepare(statement);
            for (const QVariant& v : values)
                q.addBindValue(v);
            ok = q.exec();
            if (!ok)
                ADD_FAILURE() << statement.toStdString() << ": " << q.lastError().text().toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase("payment_kill_exec");
        return ok;
    }

    // The demo workstation synchronised from `server`, its shift 900 open, and
    // the item its orders sell.
    void prepare_till(BackofficeServer& server)
    {
        ASSERT_EQ(test_workstation::prepare_demo_workstation(
                      server.url(), mysql(),
                      [this](const QStringList& args, const QByteArray& input) { return zerimo(args, input); }, last_output,
                      &database, &sqlite_file),
                  "");
        ASSERT_TRUE(exec("INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed) "
                         "VALUES (900, '2026-12-15 09:00:00', 1, 1, 1, 0)"));
        {
            QSqlDatabase db = open("payment_kill_item");
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("SELECT MIN(id) FROM s_items WHERE isgroup = 0") && q.next());
            item = q.value(0).toInt();
            db.close();
        }
        QSqlDatabase::removeDatabase("payment_kill_item");
    }

    // A printed order of one line, the deposit client's for a deposit payment.
    bool add_order(int id, double total, bool deposit)
    {
        return exec("INSERT INTO d_order (id, idout, creationdt, changeid, employeeid, totalsum, closed, printed, "
                    "idautomated_point, wpid, clientid, discountid) "
                    "VALUES (?, ?, '2026-12-15 10:00:00', 900, 1, ?, 0, 1, 1, 1, ?, ?)",
                    {id, id, total, deposit ? kDepositClient : 0, deposit ? kDepositCard : 0})
            && exec("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum) VALUES (?, ?, 0, 1, ?, ?, ?)",
                    {id, item, total, total, total});
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QString last_output;
    QString database;
    QString sqlite_file;
    int item = 0;
};

struct Order
{
    QString kind;
    double total = 0;
    QByteArray killed_at;
    bool deposit() const { return kind == QLatin1String("deposit"); }
    bool mixed() const { return kind == QLatin1String("mixed"); }
    // A payment from the deposit is no fiscal sale: the register prints nothing for it.
    int sale_receipts() const { return deposit() ? 0 : 1; }
    // What the card terminal or the deposit takes for it; 0 when neither.
    // The mixed dialog takes its card part by the card payment type, with
    // no terminal: the card was paid on a terminal of the bank's.
    double outside_part() const { return kind == QLatin1String("card") || deposit() ? total : 0; }
};

TEST_P(KilledPayment, EveryOrderIsPaidRegisteredAndChargedExactlyOnce)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    // Enough on the client's deposit for every deposit payment of the run.
    ASSERT_TRUE(server.set_value("d_balance_total", 1, "deposit", "10000000"));
    ASSERT_NO_FATAL_FAILURE(prepare_till(server));

    // Every kind is killed at every step, each pair a few times, in an order
    // drawn from the seed. ZERIMO_PAYMENT_KILL_REPS sets another number.
    const int reps = qEnvironmentVariableIsSet("ZERIMO_PAYMENT_KILL_REPS") ? qEnvironmentVariableIntValue("ZERIMO_PAYMENT_KILL_REPS") : 10;
    QList<std::pair<QString, QByteArray>> plan;
    for (int r = 0; r < reps; ++r)
        for (const QString& kind : kKinds)
            for (const QByteArray& step : kSteps)
                plan.append({kind, step});
    QRandomGenerator rng(kSeed + (mysql() ? 1 : 0));
    std::shuffle(plan.begin(), plan.end(), rng);

    QHash<int, Order> orders;
    QSet<QString> not_reached; // "kind step" pairs the payment never passes
    int killed = 0;
    for (const auto& [kind, step] : plan) {
        const QString pair = kind + ' ' + QString::fromLatin1(step);
        if (not_reached.contains(pair))
            continue;
        const int id = int(orders.size()) + 1;
        // A total of its own, so that each amount outside names its order.
        const Order order{kind, 100.0 + id, step};
        ASSERT_TRUE(add_order(id, order.total, order.deposit()));
        orders.insert(id, order);

        const int code = child(kind, "pay", id, step);
        if (code == -9) {
            ++killed;
            totals().steps.insert(step);
        } else if (code == 0) {
            not_reached.insert(pair); // paid without passing the step: not a run
        } else {
            ADD_FAILURE() << pair.toStdString() << ": the payment of order " << id << " failed\n" << last_output.toStdString();
        }
        // The next start settles it; an order left unpaid is paid then, once.
        EXPECT_EQ(child(kind, "settle", id), 0) << pair.toStdString() << ", order " << id << "\n" << last_output.toStdString();
    }
    std::printf("%s: %d kills over %d orders; not reached: %s\n", mysql() ? "mariadb" : "sqlite", killed, int(orders.size()),
                qPrintable(QStringList(not_reached.cbegin(), not_reached.cend()).join(", ")));
    // The paid orders go up to the back office.
    EXPECT_EQ(zerimo({"sync"}), 0) << last_output.toStdString();

    // --- what the database holds ---------------------------------------------------------
    struct Stored
    {
        bool paid = false, whole = false;
        double type_rows = 0; // the payment's rows per payment type
    };
    QHash<int, Stored> stored;
    int unsettled = 0;
    {
        QSqlDatabase db = open("payment_kill_orders");
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("SELECT d.id, IFNULL(d.closed, 0), CASE WHEN d.paymentid IS NULL OR d.dtclose IS NULL THEN 0 ELSE 1 END "
                           "FROM d_order d"));
        while (q.next())
            stored.insert(q.value(0).toInt(), {q.value(1).toInt() == 1, q.value(2).toInt() == 1, 0});
        EXPECT_TRUE(q.exec("SELECT orderid, SUM(sum) FROM t_order_price_type GROUP BY orderid"));
        while (q.next())
            if (stored.contains(q.value(0).toInt()))
                stored[q.value(0).toInt()].type_rows = q.value(1).toDouble();
        EXPECT_TRUE(q.exec("SELECT COUNT(*) FROM c_pending_registration") && q.next());
        unsettled = q.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase("payment_kill_orders");

    // --- what reached the outside ---------------------------------------------------------
    QHash<QString, QList<double>> sales; // receipts per order number
    for (const reliability::TapeSale& s : reliability::sales_on_tape(dir.filePath("data/fiscal_tape_shtrih.txt")))
        sales[s.idout].append(s.total);
    int partial = unsettled;
    Moves charged = terminal_moves(dir.filePath("terminal.log"), &partial);
    Moves debited;
    {
        // The back office's own record of the write-offs and refunds.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "payment_kill_backoffice");
        db.setDatabaseName(QDir(server.data_dir()).filePath("backoffice.sqlite"));
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("SELECT amount FROM bo_deposit_moves WHERE client_id = " + QString::number(kDepositClient)));
        while (q.next())
            debited[cents(std::fabs(q.value(0).toDouble()))] -= q.value(0).toDouble();
        db.close();
    }
    QSqlDatabase::removeDatabase("payment_kill_backoffice");
    QHash<QString, int> uploaded;
    for (const QJsonValue& d : server.documents("d_order"))
        ++uploaded[d.toObject().value("local_id").toString().section('@', 0, 0)]; // id@creation time

    // --- per order --------------------------------------------------------------------------
    int lost = 0, dup = 0, charged_unpaid = 0;
    QStringList faults;
    const auto fault = [&](int id, const Order& o, const QString& what) {
        faults << QStringLiteral("order %1 (%2 %3, killed at %4): %5")
                      .arg(id).arg(o.kind).arg(o.total).arg(QString::fromLatin1(o.killed_at)).arg(what);
    };
    for (auto it = orders.cbegin(); it != orders.cend(); ++it) {
        const int id = it.key();
        const Order& o = it.value();
        const Stored s = stored.value(id);
        const QList<double> receipts = sales.take(QString::number(id));
        if (!s.paid)
            ++lost, fault(id, o, QStringLiteral("left unpaid, %1 sale receipts").arg(receipts.size()));
        else if (receipts.size() < o.sale_receipts())
            ++lost, fault(id, o, QStringLiteral("paid without a sale receipt"));
        if (receipts.size() > o.sale_receipts())
            dup += int(receipts.size()) - o.sale_receipts(), fault(id, o, QStringLiteral("%1 sale receipts").arg(receipts.size()));
        for (const double total : receipts)
            if (cents(total) != cents(o.total))
                ++partial, fault(id, o, QStringLiteral("a sale receipt of %1").arg(total));
        if (s.paid && !s.whole)
            ++partial, fault(id, o, QStringLiteral("stored paid without its payment type or closing time"));
        if (s.paid && o.mixed() && cents(s.type_rows) != cents(o.total))
            ++partial, fault(id, o, QStringLiteral("its payment rows add up to %1").arg(s.type_rows));
        if (s.paid && uploaded.value(QString::number(id)) == 0)
            ++lost, fault(id, o, QStringLiteral("paid, not uploaded"));
        dup += std::max(0, uploaded.value(QString::number(id)) - 1);

        // The money outside: how many times the order's part was taken, net.
        if (o.outside_part() == 0)
            continue;
        Moves& moves = o.deposit() ? debited : charged;
        const double net = moves.take(cents(o.outside_part()));
        const double times = net / o.outside_part();
        const int whole_times = int(std::lround(times));
        const QString where = o.deposit() ? QStringLiteral("written off the deposit") : QStringLiteral("charged on the card");
        if (std::fabs(times - whole_times) > 1e-6)
            ++partial, fault(id, o, QStringLiteral("%1 %2").arg(where).arg(net));
        else if (!s.paid && whole_times > 0)
            charged_unpaid += whole_times, fault(id, o, QStringLiteral("unpaid, %1 %2 times").arg(where).arg(whole_times));
        else if (s.paid && whole_times == 0)
            ++lost, fault(id, o, QStringLiteral("paid, never %1").arg(where));
        else if (s.paid && whole_times > 1) {
            const int extra = whole_times - 1;
            if (o.deposit())
                dup += extra;
            else
                charged_unpaid += extra;
            fault(id, o, QStringLiteral("%1 %2 times").arg(where).arg(whole_times));
        }
    }
    // Receipts and money of no order of the run.
    for (auto it = sales.cbegin(); it != sales.cend(); ++it)
        dup += int(it.value().size()), faults << QStringLiteral("%1 sale receipts of no order (%2)").arg(it.value().size()).arg(it.key());
    for (const Moves* moves : {&charged, &debited})
        for (auto it = moves->cbegin(); it != moves->cend(); ++it)
            if (std::fabs(it.value()) > 0.005)
                ++partial, faults << QStringLiteral("%1 moved for no order (amount %2)").arg(it.value()).arg(it.key() / 100.0);
    if (unsettled)
        faults << QStringLiteral("%1 pending registrations left").arg(unsettled);

    std::printf("%s: %d orders, %d paid; lost=%d dup=%d partial=%d charged_unpaid=%d\n", mysql() ? "mariadb" : "sqlite",
                int(orders.size()), int(std::count_if(stored.cbegin(), stored.cend(), [](const Stored& s) { return s.paid; })),
                lost, dup, partial, charged_unpaid);
    for (const QString& f : faults)
        std::printf("  %s\n", qPrintable(f));
    std::fflush(stdout);
    totals().runs += killed;
    totals().lost += lost;
    totals().dup += dup;
    totals().partial += partial;
    totals().charged_unpaid += charged_unpaid;
    EXPECT_GT(killed, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(dup, 0);
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(charged_unpaid, 0);
}

// A return killed at each of its steps, of a cash and of a card sale: the
// next start settles it, and when nothing was stored the cashier returns it
// again. Each order then has exactly one return stored, one return receipt
// on the register's tape and, for the card, one refund in the terminal's
// ledger.
TEST_P(KilledPayment, EveryReturnIsRegisteredAndPaidBackExactlyOnce)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    ASSERT_NO_FATAL_FAILURE(prepare_till(server));

    int killed = 0, lost = 0, dup = 0;
    QStringList faults;
    QHash<int, Order> orders;
    for (const QString kind : {"cash", "card"}) {
        for (const QByteArray& step : kReturnSteps) {
            // Apart from the ids the returns take, each with a total of its own.
            const int id = 1000 + 100 * int(orders.size());
            const Order order{kind, 101.0 + orders.size(), "return_" + step};
            ASSERT_TRUE(add_order(id, order.total, false));
            orders.insert(id, order);
            ASSERT_EQ(child(kind, "pay", id), 0) << last_output.toStdString();
            const int code = child(kind, "return", id, order.killed_at);
            if (code == -9)
                ++killed, totals().return_steps.insert(step);
            else
                faults << QStringLiteral("order %1 (%2): the return was not killed at %3: %4")
                              .arg(id).arg(kind, QString::fromLatin1(step), last_output);
            EXPECT_EQ(child(kind, "reconcile", id), 0) << last_output.toStdString();
        }
    }
    const auto returns_of = [&](int id) {
        int n = -1;
        {
            QSqlDatabase db = open("payment_kill_returns");
            QSqlQuery q(db);
            if (q.exec("SELECT COUNT(*) FROM d_order WHERE closed = 1 AND parentid = " + QString::number(id)) && q.next())
                n = q.value(0).toInt();
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("payment_kill_returns");
        return n;
    };
    // A return the crash left unstored is done again, once.
    for (auto it = orders.cbegin(); it != orders.cend(); ++it)
        if (returns_of(it.key()) == 0)
            EXPECT_EQ(child(it.value().kind, "return", it.key()), 0) << last_output.toStdString();

    QHash<qint64, int> receipts; // return receipts by their total
    for (const reliability::TapeSale& r :
         reliability::sales_on_tape(dir.filePath("data/fiscal_tape_shtrih.txt"), QStringLiteral("ВОЗВРАТ ПРОДАЖИ")))
        ++receipts[cents(std::fabs(r.total))];
    QHash<qint64, int> refunds; // card refunds by their amount
    {
        QFile ledger(dir.filePath("terminal.log"));
        if (ledger.open(QIODevice::ReadOnly))
            for (const QByteArray& line : ledger.readAll().split('\n'))
                if (line.startsWith("REFUND "))
                    ++refunds[cents(line.trimmed().split(' ').value(2).toDouble())];
    }
    for (auto it = orders.cbegin(); it != orders.cend(); ++it) {
        const int id = it.key();
        const Order& o = it.value();
        const auto fault = [&](const QString& what) {
            faults << QStringLiteral("order %1 (%2 %3, killed at %4): %5")
                          .arg(id).arg(o.kind).arg(o.total).arg(QString::fromLatin1(o.killed_at)).arg(what);
        };
        const int stored = returns_of(id);
        const int on_tape = receipts.value(cents(o.total));
        const int paid_back = refunds.value(cents(o.total));
        const int card_refunds = o.kind == QLatin1String("card") ? 1 : 0;
        if (stored != 1)
            (stored < 1 ? ++lost : dup += stored - 1), fault(QStringLiteral("%1 returns stored").arg(stored));
        if (on_tape != 1)
            (on_tape < 1 ? ++lost : dup += on_tape - 1), fault(QStringLiteral("%1 return receipts").arg(on_tape));
        if (paid_back != card_refunds)
            (paid_back < card_refunds ? ++lost : dup += paid_back - card_refunds),
                fault(QStringLiteral("paid back on the card %1 times").arg(paid_back));
    }
    std::printf("%s: %d returns killed; lost=%d dup=%d\n", mysql() ? "mariadb" : "sqlite", killed, lost, dup);
    for (const QString& f : faults)
        std::printf("  %s\n", qPrintable(f));
    std::fflush(stdout);
    totals().runs += killed;
    totals().lost += lost;
    totals().dup += dup;
    EXPECT_EQ(killed, int(orders.size()));
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(dup, 0);
    EXPECT_TRUE(faults.isEmpty());
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(KilledPayment);
