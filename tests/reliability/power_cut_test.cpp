// Power cuts during the program's own work: orders saved as the sales screen
// saves them, payments taken at the cashier desk on a register, and
// downloads from the development back office, on SQLite files behind a layer
// that forgets whatever was not synced when the power goes. After each cut
// the files are put back as a disk would hold them, the workstation starts
// again on them (the core's start-up path, and now and then the real
// program's `db-check`), settles interrupted payments as it does at start,
// and is checked: every committed order and payment is there, nothing is
// half-written, nothing is registered or stored twice, both databases pass
// PRAGMA integrity_check, and after a download the cut caught, the next
// synchronisation brings every change the back office made.
//
// Orders and payments are committed on the main connection, which waits for
// the disk: not one of them may go. The synchronisation thread's connection
// does not wait (what it writes is fetched or sent again, the marker of a
// table with its rows), so a download that ended just before a cut may lose
// its last commits; that is no fault as long as the next run brings them
// back, and such runs are only reported on the side ("brought again").
//
// Uploads of the desk's paid orders are cut too: their marks are written
// without waiting for the disk, so a cut may make the desk send an order
// again, which is allowed until the mark is on the disk; the back office's
// arrivals show any order taken after that (dup), and in the end every paid
// order arrived and is marked sent (lost otherwise).
//
// Prints "RELIABILITY power_cut runs=N lost=0 dup=0 partial=0 seed=S ... cut_after=K":
// runs counts the cuts that caught an operation under way, cut_after (no
// fault) those that came once it had ended.
#include "ArrivalCount.h"
#include "BackofficeServer.h"
#include "CutWorkstation.h"
#include "MenuCache.h"
#include "OrderPayment.h"
#include "PayFormLogic.h"
#include "PowerCutVfs.h"
#include "ReliabilityLine.h"
#include "SalesLogic.h"
#include "SchemaStatements.h"
#include "StaffFixture.h"
#include "TDM_HTTP.h"
#include "TDM_SYNC.h"
#include "TDM_WORK_BASE.h"
#include "WorkstationChild.h"
#include "sql_util.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace {

using reliability::Workstation;

// A register outside the power cut: it keeps every sale it took, and its
// memory tells each sale's sum by its number.
class Register : public FiscalRegistration
{
public:
    QString print_fiscal_receipt(int order_id, const QString&) override
    {
        sales.append(order_id);
        sums.append(total_of ? total_of(order_id) : 0);
        return QStringLiteral("ok");
    }
    std::optional<FiscalDocument> find_document(int number) override
    {
        const int index = number - 101;
        if (index < 0 || index >= sums.size())
            return std::nullopt;
        return FiscalDocument{QStringLiteral("sale"), sums.at(index)};
    }
    int FR_money(const QString&, double) override { return 1; }
    QString x_report() override { return QStringLiteral("ok"); }
    QString z_report() override { return QStringLiteral("ok"); }
    int last_document_number() override { return int(sales.size()) + 100; }
    void set_non_fiscal_payment(int) override {}

    QList<int> sales;
    QList<double> sums;
    std::function<double(int order_id)> total_of;
};

// Paper that always prints.
class Paper : public OrderPrinting
{
public:
    QString print_order(int, const QString&, bool) override { return {}; }
    QString print_sub_ord(int, const QString&, const QString&) override { return {}; }
    QString print_ord_pay(int, const QString&, const QString&, bool, const QString&) override { return {}; }
};

struct Counters
{
    int runs = 0, lost = 0, dup = 0, partial = 0;
    int not_started = 0; // the program did not start on the files
    int cut_after = 0;   // cuts that came after the operation had ended
    int refetched = 0;   // downloads a cut took back that the next run brought again
};

// What a committed order must look like after any cut.
struct Order
{
    int lines = 0;
    double total = 0;
    bool printed = false;
    bool paid = false;
};

const char* const kItems[] = {"Чай", "Кофе", "Сок", "Салат"};

class PowerCut : public ::testing::Test
{
protected:
    void SetUp() override
    {
        power_cut::install();
        seed = reliability::seed();
        random.seed(seed);
        tearing.seed(seed ^ 0x5bd1e995u);
        std::fprintf(stderr, "power_cut: ZERIMO_SEED=%u\n", seed);
    }

    // ---- the desk: sales and payments ------------------------------------

    void set_up_desk()
    {
        ASSERT_TRUE(desk.start()) << desk.port.shown.join('\n').toStdString();
        QString error;
        const auto statements = load_schema_statements(schema_dir() + QStringLiteral("/structure.txt"), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        const QSqlDatabase db = desk.db();
        for (const SchemaStatement& s : statements)
            ASSERT_TRUE(sql::exec(db, schema_to_dialect(s.statement, QStringLiteral("sqlite")), {}, &error)) << error.toStdString();
        ASSERT_TRUE(desk.base().check_workplace_table(db));
        seed_staff(desk.ctx(), db);
        for (const char* statement :
             {"INSERT INTO s_items (id, idout, name, parentid, isgroup, price, weight, i_useInMenu, mark_deleted) VALUES "
              "(10, 10, 'Напитки', 0, 1, 0, 0, 1, 0), (20, 20, 'Кухня', 0, 1, 0, 0, 1, 0), "
              "(1, 101, 'Чай', 10, 0, 100, 0, 1, 0), (2, 102, 'Кофе', 10, 0, 150, 0, 1, 0), "
              "(3, 103, 'Сок', 10, 0, 30.5, 0, 1, 0), (4, 104, 'Салат', 20, 0, 250, 0, 1, 0)",
              "UPDATE s_items SET search_item_name = UPPER(name)",
              "INSERT INTO d_changes (dtopen, employeeid, idautomated_point, idworkplace, closed) VALUES (NOW(), 1, 1, 7, 0)",
              "UPDATE s_automated_point SET cashid = 1, slipid = 2, cumulativeTypePay = 3 WHERE id = 1",
              "INSERT INTO s_types_of_payment (id, name, mark_deleted) VALUES (1, 'Наличные', 0), (2, 'Банковская карта', 0)"})
            ASSERT_TRUE(sql::exec(db, QString::fromUtf8(statement), {}, &error)) << error.toStdString();
        RunState& run = desk.ctx().run();
        run.employee_id = 1;
        run.employee_name = QStringLiteral("Анна");
        run.interface_code = 2;
        WorkplaceSettings& workplace = desk.ctx().workplace();
        workplace.use_FR = 1;
        workplace.printsubord = 1;
        desk.ctx().devices().fiscal = &fiscal;
        fiscal.total_of = [this](int id) {
            return sql::scalar(desk.db(), QStringLiteral("SELECT totalsum FROM d_order WHERE id = ?"), {id}).toDouble();
        };
        desk.ctx().devices().printing = &paper;
        open_desk();
    }

    // The objects of the sales screen and the cashier desk over the open connections.
    void open_desk()
    {
        cache = std::make_unique<MenuCache>(desk.ctx(), desk.ctx().workplace());
        cache->FillMemoryMenu();
        work = std::make_unique<TDM_WORK_BASE>(desk.ctx());
        sales = std::make_unique<SalesLogic>(desk.ctx(), *cache, *work);
        payment = std::make_unique<OrderPayment>(desk.ctx(), *work, dialogs);
    }
    void close_desk()
    {
        payment.reset();
        sales.reset();
        work.reset();
        cache.reset();
        desk.stop();
    }

    // A new order of 1..4 lines saved (and printed, sometimes) by the save sequence.
    void save_order(bool print)
    {
        sales->init_form();
        const int n = 1 + int(random.bounded(4));
        for (int i = 0; i < n; ++i) {
            sales->search(QString::fromUtf8(kItems[random.bounded(4)]));
            if (!sales->menu_store.isEmpty())
                sales->menuClick(0);
        }
        if (sales->save_order_of_btn(print) && sales->header.id > 0)
            note_committed(sales->header.id);
    }
    // The order as the database holds it now that its commit returned.
    void note_committed(int id)
    {
        const QSqlDatabase db = desk.db();
        Order o;
        o.lines = sql::scalar(db, QStringLiteral("SELECT COUNT(*) FROM t_order WHERE orderid = ?"), {id}).toInt();
        o.total = sql::scalar(db, QStringLiteral("SELECT totalsum FROM d_order WHERE id = ?"), {id}).toDouble();
        o.printed = sql::scalar(db, QStringLiteral("SELECT printed FROM d_order WHERE id = ?"), {id}).toInt() == 1;
        o.paid = sql::scalar(db, QStringLiteral("SELECT closed FROM d_order WHERE id = ?"), {id}).toInt() == 1;
        orders[id] = o;
    }

    int unpaid_printed_order()
    {
        std::vector<int> ids;
        for (const auto& [id, o] : orders)
            if (o.printed && !o.paid)
                ids.push_back(id);
        return ids.empty() ? 0 : ids[random.bounded(int(ids.size()))];
    }

    void pay_order(int id)
    {
        if (payment->pay_at_desk(id))
            orders[id].paid = true;
    }

    // After a cut: every committed order whole, every payment stored once and
    // registered once, nothing half-written, nothing the program said failed.
    void check_desk(Counters& c)
    {
        const QSqlDatabase db = desk.db();
        std::map<int, Order> found;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT d.id, d.totalsum, d.printed, d.closed, d.paymentid, "
                                   "(SELECT COUNT(*) FROM t_order t WHERE t.orderid = d.id) FROM d_order d"))) {
            ++c.partial;
            std::fprintf(stderr, "power_cut: the orders cannot be read\n");
            return;
        }
        std::set<int> closed_without_payment;
        while (q.next()) {
            Order o;
            o.total = q.value(1).toDouble();
            o.printed = q.value(2).toInt() == 1;
            o.paid = q.value(3).toInt() == 1;
            o.lines = q.value(5).toInt();
            if (o.paid && q.value(4).toInt() <= 0)
                closed_without_payment.insert(q.value(0).toInt());
            found[q.value(0).toInt()] = o;
        }
        q.finish();
        std::vector<int> gone;
        for (const auto& [id, o] : orders) {
            const auto f = found.find(id);
            if (f == found.end()) {
                ++c.lost;
                std::fprintf(stderr, "power_cut: committed order %d is gone\n", id);
                gone.push_back(id); // counted once
                continue;
            }
            if (f->second.lines != o.lines || std::abs(f->second.total - o.total) > 0.001
                || (o.printed && !f->second.printed)) {
                ++c.partial;
                std::fprintf(stderr, "power_cut: order %d has %d lines, %.2f (committed: %d lines, %.2f)\n", id,
                             f->second.lines, f->second.total, o.lines, o.total);
            }
            if (o.paid && !f->second.paid) {
                ++c.lost;
                std::fprintf(stderr, "power_cut: the payment of order %d is gone\n", id);
            }
        }
        for (int id : gone)
            orders.erase(id);
        for (const auto& [id, f] : found)
            if (!orders.count(id)) {
                // The save said it failed, yet the order stayed: the cashier enters it again.
                ++c.dup;
                std::fprintf(stderr, "power_cut: order %d is there though its save failed\n", id);
            }
        if (sql::scalar(db, QStringLiteral("SELECT COUNT(*) FROM t_order WHERE orderid NOT IN (SELECT id FROM d_order)")).toInt()
            > 0) {
            ++c.partial;
            std::fprintf(stderr, "power_cut: order lines without their order\n");
        }
        // The register and the database agree: one sale per paid order.
        std::map<int, int> registered;
        for (int id : fiscal.sales)
            ++registered[id];
        for (const auto& [id, n] : registered) {
            if (n > 1) {
                c.dup += n - 1;
                std::fprintf(stderr, "power_cut: order %d registered %d times\n", id, n);
            }
            const auto f = found.find(id);
            if (f == found.end() || !f->second.paid) {
                ++c.lost;
                std::fprintf(stderr, "power_cut: order %d was registered but is not paid\n", id);
            }
        }
        for (const auto& [id, f] : found)
            if (f.paid && !registered.count(id)) {
                ++c.partial;
                std::fprintf(stderr, "power_cut: order %d is paid without its sale on the register\n", id);
            }
        if (!closed_without_payment.empty()) {
            c.partial += int(closed_without_payment.size());
            std::fprintf(stderr, "power_cut: paid orders without their payment type\n");
        }
        // What is there now is committed: a payment settled at the start counts from here on.
        for (auto& [id, o] : orders) {
            const auto f = found.find(id);
            if (f != found.end())
                o = f->second;
        }
    }

    // ---- the download workstation ---------------------------------------

    void set_up_download()
    {
        ASSERT_TRUE(server.running());
        ASSERT_TRUE(shop.start()) << shop.port.shown.join('\n').toStdString();
        QString response;
        http = demo_backoffice_session(shop.ctx(), shop.db(), server, &response);
        ASSERT_TRUE(http) << response.toStdString();
        sync = std::make_unique<TDM_SYNC>(shop.ctx(), *http);
        // The structure and every table, in two runs (the second brings the big tables).
        ASSERT_TRUE(download());
        ASSERT_TRUE(download());
        QSqlQuery q(shop.db());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT id FROM s_items WHERE isgroup = 0 ORDER BY id")));
        while (q.next())
            items.push_back(q.value(0).toInt());
        ASSERT_GT(items.size(), 10u);
    }

    // One synchronisation run on a connection of the synchronisation thread's kind.
    bool download()
    {
        auto connection = shop.base().ConnectSync();
        if (!connection->isOpen())
            return false;
        bool ok = true;
        for (const TDM_SYNC::StepResult& step : sync->sync(connection->db()))
            ok = ok && step.ok;
        return ok;
    }

    // ---- the upload: the desk's paid orders go to the back office ----------

    void set_up_upload()
    {
        QString response;
        desk_http = demo_backoffice_session(desk.ctx(), desk.db(), server, &response);
        ASSERT_TRUE(desk_http) << response.toStdString();
        desk_sync = std::make_unique<TDM_SYNC>(desk.ctx(), *desk_http);
        order_arrivals = std::make_unique<reliability::ArrivalCount>(server, QStringLiteral("d_order"));
    }

    // One upload run of the desk, on a connection of the synchronisation
    // thread's kind: its marks are written without waiting for the disk.
    bool upload()
    {
        auto connection = desk.base().ConnectSync();
        return connection->isOpen() && desk_sync->reverseSync(connection->db(), desk.base().dbLogs());
    }

    // The orders the desk holds marked sent, read after a restart (what the
    // disk kept): whatever of them arrives later was sent twice.
    void look_at_arrivals()
    {
        if (!order_arrivals)
            return;
        QSet<QString> marked;
        QSqlQuery q(desk.db());
        if (q.exec(QStringLiteral("SELECT id FROM d_order WHERE idlink IS NOT NULL")))
            while (q.next())
                marked.insert(q.value(0).toString());
        order_arrivals->look(marked);
    }

    // The back office changes a few items (names, a deletion now and then).
    void change_back_office()
    {
        const int n = 1 + int(random.bounded(3));
        for (int i = 0; i < n; ++i) {
            const int id = items[random.bounded(int(items.size()))];
            if (deleted.count(id))
                continue;
            if (random.bounded(8) == 0 && server.delete_row(QStringLiteral("s_items"), id)) {
                deleted.insert(id);
                names.erase(id);
            } else {
                const QString name = QStringLiteral("Позиция %1-%2").arg(id).arg(++renames);
                if (server.set_value(QStringLiteral("s_items"), id, QStringLiteral("name"), name))
                    names[id] = name;
            }
        }
    }

    // How many of the back office's changes the local items do not show.
    int stale_items()
    {
        int stale = 0;
        const QSqlDatabase db = shop.db();
        for (const auto& [id, name] : names)
            stale += sql::scalar(db, QStringLiteral("SELECT name FROM s_items WHERE id = ?"), {id}).toString() != name;
        for (int id : deleted)
            stale += sql::scalar(db, QStringLiteral("SELECT COUNT(*) FROM s_items WHERE id = ?"), {id}).toInt() != 0;
        return stale;
    }

    // ---- the cut -----------------------------------------------------------

    enum Kind { kSave, kPay, kDownload, kUpload };

    // Runs `operation` with the power cut at a random operation of its
    // files (or just after it, when it ends first); then the files are put
    // back and the workstation started again. False when that failed.
    bool cut_during(Kind kind, const std::function<void()>& operation, Counters& c)
    {
        const qint64 start = power_cut::operations();
        const qint64 span = std::max<qint64>(4, estimate[kind] + estimate[kind] / 5);
        power_cut::arm(start + 1 + random.bounded(int(span)));
        operation();
        last_cut_after = !power_cut::is_cut();
        if (last_cut_after) {
            ++c.cut_after;
            estimate[kind] = power_cut::operations() - start;
            power_cut::cut_now();
        } else {
            ++c.runs; // runs: the cuts that caught the operation under way
        }
        return restart(c);
    }

    // Both workstations stop (the machine is off), the disk is what the cut
    // left, and they start again on it.
    bool restart(Counters& c)
    {
        close_desk();
        shop.stop();
        QString why;
        if (!power_cut::restore(tearing, tearing.bounded(2) == 1, &why)) {
            ADD_FAILURE() << why.toStdString();
            return false;
        }
        const bool started = start_again(c);
        look_at_arrivals();
        return started;
    }

    bool start_again(Counters& c)
    {
        bool ok = true;
        for (Workstation* w : {&desk, &shop}) {
            if (!w->start()) {
                ++c.not_started;
                std::fprintf(stderr, "power_cut: the workstation does not start: %s\n",
                             qPrintable(w->port.shown.join(QStringLiteral(" | "))));
                ok = false;
                continue;
            }
            QString main, logs;
            const bool main_ok = w->base().checkIntegrity(w->db(), &main);
            const bool logs_ok = w->base().checkIntegrity(w->base().dbLogs(), &logs);
            if (!main_ok || !logs_ok) {
                ++c.partial;
                std::fprintf(stderr, "power_cut: integrity: %s / log: %s\n", qPrintable(main), qPrintable(logs));
            }
            w->port.shown.clear();
        }
        open_desk();
        // Interrupted payments are settled as at the program's start.
        payment->reconcile();
        return ok;
    }

    // The real program starts on the files of both workstations.
    void real_program_starts(Counters& c)
    {
        close_desk();
        shop.stop();
        for (Workstation* w : {&desk, &shop}) {
            QString output;
            const int code = w->db_check(&output);
            if (code != 0 || !output.split('\n').contains(QStringLiteral("integrity: ok"))
                || !output.split('\n').contains(QStringLiteral("log integrity: ok"))) {
                ++c.not_started;
                std::fprintf(stderr, "power_cut: db-check exited %d:\n%s\n", code, qPrintable(output));
            }
        }
        // The program wrote beside the layer; what it left counts as on the disk.
        power_cut::forget_unsynced();
        start_again(c);
    }

    quint32 seed = 0;
    QRandomGenerator random;  // what is done and where the cut comes
    QRandomGenerator tearing; // which sectors of a torn write made it: drawn apart, so
                              // that a replay with the same seed does the same work
    qint64 estimate[4] = {0, 0, 0, 0};
    bool last_cut_after = false; // the last cut came after its operation had ended

    Workstation desk;
    Register fiscal;
    Paper paper;
    workstation_child::ExactCash dialogs;
    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<TDM_WORK_BASE> work;
    std::unique_ptr<SalesLogic> sales;
    std::unique_ptr<OrderPayment> payment;
    std::map<int, Order> orders;

    BackofficeServer server;
    Workstation shop;
    std::unique_ptr<TDM_HTTP> http;
    std::unique_ptr<TDM_SYNC> sync;
    std::unique_ptr<TDM_HTTP> desk_http;
    std::unique_ptr<TDM_SYNC> desk_sync;
    std::unique_ptr<reliability::ArrivalCount> order_arrivals;
    std::vector<int> items;
    std::map<int, QString> names;
    std::set<int> deleted;
    int renames = 0;
};

TEST_F(PowerCut, CommittedWorkSurvivesEveryCut)
{
    ASSERT_NO_FATAL_FAILURE(set_up_desk());
    ASSERT_NO_FATAL_FAILURE(set_up_download());
    ASSERT_NO_FATAL_FAILURE(set_up_upload());

    // One run of each kind without a cut tells how many file operations it takes.
    for (Kind kind : {kSave, kPay, kDownload, kUpload}) {
        const qint64 before = power_cut::operations();
        if (kind == kSave)
            save_order(true);
        else if (kind == kPay)
            pay_order(unpaid_printed_order());
        else if (kind == kDownload)
            ASSERT_TRUE(download());
        else
            ASSERT_TRUE(upload()) << desk.ctx().diag_log().lines().join('\n').right(2000).toStdString();
        estimate[kind] = power_cut::operations() - before;
    }
    Counters c;
    check_desk(c);
    ASSERT_EQ(c.lost + c.dup + c.partial, 0) << "the workstation is wrong before any cut";

    const int rounds = qEnvironmentVariableIntValue("ZERIMO_POWER_CUTS") > 0 ? qEnvironmentVariableIntValue("ZERIMO_POWER_CUTS")
                                                                            : 400;
    int saves = 0, payments = 0, downloads = 0, uploads = 0;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round) {
        const int draw = int(random.bounded(11));
        bool started = true;
        if (draw < 4) {
            ++saves;
            const bool print = random.bounded(3) != 0;
            started = cut_during(kSave, [&] { save_order(print); }, c);
        } else if (draw < 8) {
            ++payments;
            // Most cut saves leave nothing to pay: the order is taken without a cut then.
            if (unpaid_printed_order() == 0)
                save_order(true);
            const int to_pay = unpaid_printed_order();
            started = cut_during(kPay, [&] { pay_order(to_pay); }, c);
        } else if (draw == 9) {
            ++uploads;
            // A paid order to send, most of the time.
            if (random.bounded(4) != 0) {
                if (unpaid_printed_order() == 0)
                    save_order(true);
                pay_order(unpaid_printed_order());
            }
            started = cut_during(kUpload, [&] { upload(); }, c);
            // The next run sends what the cut kept back (or made it forget it sent).
            if (started && !upload()) {
                ++c.partial;
                std::fprintf(stderr, "power_cut: the upload after the cut failed\n");
            }
        } else {
            ++downloads;
            change_back_office();
            bool finished = false;
            started = cut_during(kDownload, [&] { finished = download(); }, c);
            // A run that ended before the cut may still lose its last
            // commits: the synchronisation connection does not wait for the
            // disk, and the next run brings them again.
            const bool was_there = !(finished && last_cut_after) || stale_items() == 0;
            if (!download()) {
                ++c.partial;
                std::fprintf(stderr, "power_cut: the synchronisation after the cut failed\n");
            }
            const int stale = stale_items();
            if (stale > 0) {
                c.partial += stale;
                std::fprintf(stderr, "power_cut: %d changes of the back office missing after the next run\n", stale);
            } else if (!was_there) {
                ++c.refetched;
            }
        }
        if (!started)
            break;
        check_desk(c);
        if (round % 20 == 19)
            real_program_starts(c);
    }

    int printed = 0, paid = 0;
    for (const auto& [id, o] : orders) {
        printed += o.printed;
        paid += o.paid;
    }
    // Every paid order at the back office once, counted from what arrived.
    // A mark the last cut took back is sent again by one more run, which
    // the arrivals allow.
    const auto unsent = [&] {
        return sql::scalar(desk.db(), QStringLiteral("SELECT COUNT(*) FROM d_order WHERE closed = 1 AND idlink IS NULL")).toInt();
    };
    for (int run = 0; run < 2 && (run == 0 || unsent() > 0); ++run) {
        if (!upload()) {
            ++c.partial;
            std::fprintf(stderr, "power_cut: the last upload failed\n");
        }
        ASSERT_TRUE(restart(c)); // what the disk kept of the marks
    }
    for (const QString& doubled : order_arrivals->duplicates()) {
        ++c.dup;
        std::fprintf(stderr, "power_cut: dup: %s\n", qPrintable(doubled));
    }
    const int paid_there = sql::scalar(desk.db(), QStringLiteral("SELECT COUNT(*) FROM d_order WHERE closed = 1")).toInt();
    if (paid_there != order_arrivals->documents() || unsent() != 0) {
        // A paid order that never arrived is not marked sent either: counted once.
        c.lost += std::max({paid_there - order_arrivals->documents(), unsent(), 0});
        c.dup += std::max(0, order_arrivals->documents() - paid_there);
        std::fprintf(stderr, "power_cut: %d paid orders, %d arrived at the back office, %d not marked sent\n", paid_there,
                     order_arrivals->documents(), unsent());
    }
    std::fprintf(stderr, "power_cut: %d saves, %d payments, %d downloads, %d uploads cut in %lld ms; %d cuts after the end; "
                 "%d downloads brought again; %d orders committed, %d printed, %d paid, %d sales registered, "
                 "%d orders sent again before their mark\n",
                 saves, payments, downloads, uploads, static_cast<long long>(timer.elapsed()), c.cut_after, c.refetched,
                 int(orders.size()), printed, paid, int(fiscal.sales.size()), order_arrivals->resends());
    // cut_after is no fault: the cuts that came once the operation had ended, apart from the runs.
    reliability::print_line("power_cut", c.runs, c.lost, c.dup, c.partial, seed,
                            {{"not_started", c.not_started}, {"cut_after", c.cut_after}});
    EXPECT_EQ(c.lost, 0);
    EXPECT_EQ(c.dup, 0);
    EXPECT_EQ(c.partial, 0);
    EXPECT_EQ(c.not_started, 0);
}

} // namespace
