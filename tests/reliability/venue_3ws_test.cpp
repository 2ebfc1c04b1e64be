// A venue of three workstations on one MariaDB database: three processes of
// tests/reliability/venue_driver.cpp, each with its own emulated register and
// card terminals, work one shift at the same time (the first is the venue's
// synchronisation workplace and uploads to the development back office),
// while this process kills a random one now and then and starts it again.
// Then the day is closed and what arrived is counted:
//   - every order number is unique within the shift;
//   - every paid order is registered once, on its own workstation's register,
//     for its sum, and the registers hold no other sale;
//   - every paid order, with its lines and payment, and every cash document
//     arrived at the back office exactly once (its arrivals, not what it keeps);
//   - the shift's total report adds up to the orders and to the registers;
//   - kitchen statuses only moved forward, one step at a time;
//   - no deadlock or lock-wait error, nor any other error, reached a user;
//   - one shift, opened once and closed once, with no unpaid order.
// Prints "RELIABILITY venue_3ws orders=N kills=K lost=0 dup=0 partial=0 ... seed=S".
// ZERIMO_VENUE_ORDERS sets the orders per workstation (a quick look while working on it).
#include "ArrivalCount.h"
#include "BackofficeServer.h"
#include "DatabaseTest.h"
#include "FiscalTape.h"
#include "ReliabilityLine.h"
#include "TestWorkstation.h"
#include "VenueRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>

namespace {

struct Counters
{
    int orders = 0, kills = 0, lost = 0, dup = 0, partial = 0, lock_errors = 0, errors = 0, backward = 0,
        report_mismatch = 0, shift_faults = 0;
};

class Venue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZERIMO_REQUIRE_MARIADB();
        seed = reliability::seed();
        std::fprintf(stderr, "venue_3ws: ZERIMO_SEED=%u\n", seed);
    }

    // Texts a user may see in a day of normal work.
    static bool expected_message(const QString& text)
    {
        return text.startsWith(QStringLiteral("Смена не открыта!")) || text.startsWith(QStringLiteral("Смена уже открыта!"))
            || text.startsWith(QStringLiteral("Оплата картой одобрена"))
            // a payment a kill interrupted before the register took it, settled at the next start
            || text.contains(QStringLiteral("не была зарегистрирована на ФР и отменена. Счет остался неоплаченным."))
            || text.contains(QStringLiteral("сессия уже была начата на данном столе"));
    }

    void fault(const QString& text)
    {
        if (faults.size() < 60)
            faults << text;
    }

    // What the workstations have marked sent, as the arrival counts need it.
    void look_at_arrivals(venue::Venue& v)
    {
        const auto marked = [&v](const QString& statement) {
            const QStringList rows = v.rows(statement);
            return QSet<QString>(rows.cbegin(), rows.cend());
        };
        orders->look(marked("SELECT id FROM d_order WHERE idlink IS NOT NULL"));
        cash_in->look(marked("SELECT idout FROM d_cash_income WHERE idlink IS NOT NULL"));
        cash_out->look(marked("SELECT idout FROM d_cash_outcome WHERE idlink IS NOT NULL"));
    }

    void check_numbers(venue::Venue& v, Counters& c)
    {
        for (const QString& row : v.rows("SELECT changeid, idout, COUNT(*) FROM d_order GROUP BY changeid, idout "
                                         "HAVING COUNT(*) > 1")) {
            c.dup += row.section(' ', 2).toInt() - 1;
            fault("order number " + row.section(' ', 1, 1) + " taken " + row.section(' ', 2) + " times in the shift");
        }
    }

    void check_shift(venue::Venue& v, Counters& c)
    {
        const QStringList shifts_now = v.rows("SELECT id, closed FROM d_changes");
        if (shifts_now.size() != 1 || shifts_now.first().section(' ', 1) != "1") {
            ++c.shift_faults;
            fault("the shifts: " + shifts_now.join(", "));
        }
        const int unpaid = v.rows("SELECT id FROM d_order WHERE closed = 0").size();
        if (unpaid) {
            c.shift_faults += unpaid;
            fault(QString::number(unpaid) + " orders left unpaid");
        }
    }

    // Each paid order once on its own register, for its sum; no other sale.
    double check_registers(venue::Venue& v, Counters& c)
    {
        double registered = 0;
        for (int w = 1; w <= v.workstations(); ++w) {
            QHash<QString, QList<double>> sales;
            QSet<int> printed;
            for (const reliability::TapeSale& s : reliability::sales_on_tape(v.tape(w))) {
                sales[s.idout].append(s.total);
                printed.insert(s.number);
                registered += s.total;
            }
            // A kill between the fiscal memory and the paper leaves a sale whose receipt never printed.
            QList<double> unprinted;
            for (const QJsonValue& d : v.register_documents(w)) {
                const QJsonArray a = d.toArray();
                if (a.at(1).toString() == QLatin1String("sale") && !printed.contains(a.at(0).toInt()))
                    unprinted.append(a.at(2).toDouble()), registered += a.at(2).toDouble();
            }
            for (const QString& row :
                 v.rows(QStringLiteral("SELECT idout, totalsum FROM d_order WHERE closed = 1 AND wpid = %1").arg(w))) {
                const QString idout = row.section(' ', 0, 0);
                const double total = row.section(' ', 1).toDouble();
                const QList<double> sums = sales.take(idout);
                if (sums.isEmpty()) {
                    const auto it = std::find_if(unprinted.begin(), unprinted.end(),
                                                 [&](double sum) { return std::abs(sum - total) < 0.005; });
                    if (it != unprinted.end()) {
                        unprinted.erase(it);
                        continue;
                    }
                    ++c.lost, fault(QStringLiteral("paid order №%1 of workstation %2 has no sale at its register").arg(idout).arg(w));
                    continue;
                }
                if (sums.size() > 1)
                    c.dup += int(sums.size()) - 1,
                        fault(QStringLiteral("paid order №%1 registered %2 times").arg(idout).arg(sums.size()));
                if (std::abs(sums.first() - total) > 0.005)
                    ++c.partial, fault(QStringLiteral("paid order №%1 of %2 registered for %3").arg(idout).arg(total).arg(sums.first()));
            }
            for (auto it = sales.cbegin(); it != sales.cend(); ++it)
                c.dup += int(it.value().size()),
                    fault(QStringLiteral("register %1 sold order №%2, which is not its paid order").arg(w).arg(it.key()));
            for (const double sum : std::as_const(unprinted))
                ++c.dup, fault(QStringLiteral("register %1 holds a sale of %2 of no paid order").arg(w).arg(sum));
        }
        return registered;
    }

    // Every paid order and cash document at the back office once, as the workstation has it.
    void check_backoffice(venue::Venue& v, BackofficeServer& server, Counters& c)
    {
        look_at_arrivals(v);
        for (reliability::ArrivalCount* count : {orders.get(), cash_in.get(), cash_out.get()})
            for (const QString& doubled : count->duplicates())
                ++c.dup, fault(doubled);

        QHash<QString, QList<QJsonObject>> stored;
        for (const QJsonValue& d : server.documents("d_order"))
            stored[d.toObject().value("local_id").toString().section('@', 0, 0)].append(d.toObject().value("record").toObject());
        const auto text = [](const QJsonValue& value) { return value.toVariant().toString(); };
        const auto amount = [](const QJsonValue& value) { return QString::number(value.toVariant().toString().toDouble(), 'f', 2); };
        for (const QString& id : v.rows("SELECT id FROM d_order WHERE closed = 1")) {
            const QList<QJsonObject> docs = stored.value(id);
            if (docs.isEmpty()) {
                ++c.lost, fault("paid order #" + id + " never reached the back office");
                continue;
            }
            c.dup += int(docs.size()) - 1;
            const QJsonObject record = docs.first();
            // The lines: item, quantity and amount of each, as stored here.
            QStringList sent, here;
            for (const QJsonValue& item : record.value("items").toArray()) {
                const QJsonObject l = item.toObject();
                sent << text(l.value("id")) + ':' + text(l.value("item_id")) + 'x' + amount(l.value("count")) + '='
                            + amount(l.value("sum"));
            }
            for (const QString& row : v.rows("SELECT id, itemid, quantity, sum FROM t_order WHERE orderid = " + id))
                here << row.section(' ', 0, 0) + ':' + row.section(' ', 1, 1) + 'x'
                            + QString::number(row.section(' ', 2, 2).toDouble(), 'f', 2) + '='
                            + QString::number(row.section(' ', 3, 3).toDouble(), 'f', 2);
            sent.sort(), here.sort();
            // The payment: one type, or the parts of a mixed one.
            const QJsonObject value = record.value("value").toObject();
            QStringList paid_sent, paid_here;
            paid_sent << text(value.value("payment_id")) + ' ' + amount(value.value("total_sum"));
            for (const QJsonValue& part : record.value("price_types").toArray())
                paid_sent << text(part.toObject().value("pricetypeid")) + ' ' + amount(part.toObject().value("sum"));
            for (const QString& row : v.rows("SELECT paymentid, totalsum FROM d_order WHERE id = " + id))
                paid_here << row.section(' ', 0, 0) + ' ' + QString::number(row.section(' ', 1).toDouble(), 'f', 2);
            for (const QString& row : v.rows("SELECT pricetypeid, sum FROM t_order_price_type WHERE orderid = " + id
                                              + " ORDER BY id"))
                paid_here << row.section(' ', 0, 0) + ' ' + QString::number(row.section(' ', 1).toDouble(), 'f', 2);
            if (sent != here)
                ++c.partial, fault("order #" + id + " arrived with lines " + sent.join(',') + ", holds " + here.join(','));
            else if (paid_sent != paid_here)
                ++c.partial, fault("order #" + id + " arrived paid " + paid_sent.join(',') + ", holds " + paid_here.join(','));
        }
        for (const char* kind : {"in", "out"}) {
            const bool income = QLatin1String(kind) == QLatin1String("in");
            QHash<QString, int> at_office;
            for (const QJsonValue& d : server.documents(income ? "cash_add" : "cash_take"))
                ++at_office[d.toObject().value("record").toObject().value("amount").toVariant().toString() + '@'
                            + d.toObject().value("local_id").toString().section('@', 0, 0)];
            const QString table = income ? "d_cash_income" : "d_cash_outcome";
            for (const QString& row : v.rows("SELECT id, amount, conducted FROM " + table)) {
                if (row.section(' ', 2) == "-1")
                    continue; // never registered (a kill between the store and the register): still waiting
                const QString key = QString::number(row.section(' ', 1, 1).toDouble()) + '@' + row.section(' ', 0, 0);
                int n = 0;
                for (auto it = at_office.cbegin(); it != at_office.cend(); ++it)
                    if (QString::number(it.key().section('@', 0, 0).toDouble()) + '@' + it.key().section('@', 1) == key)
                        n += it.value();
                if (n == 0)
                    ++c.lost, fault("cash document " + table + " #" + row.section(' ', 0, 0) + " never reached the back office");
                c.dup += std::max(0, n - 1);
            }
        }
        // The shift goes up open and again once closed: two contents, each
        // accepted again only while its answer was lost.
        const QJsonArray shifts_there = server.documents("d_changes");
        if (shifts_there.size() != 1
            || shifts_there.first().toObject().value("record").toObject().value("closed").toVariant().toInt() != 1)
            ++c.shift_faults, fault(QStringLiteral("%1 shifts at the back office, the first one closed: %2")
                                        .arg(shifts_there.size())
                                        .arg(shifts_there.first().toObject().value("record").toObject().value("closed").toVariant().toString()));
        QSet<QString> shift_contents;
        for (const QJsonValue& a : server.arrivals("d_changes"))
            shift_contents.insert(a.toObject().value("record_hash").toString());
        if (shift_contents.size() > 2)
            ++c.dup, fault(QStringLiteral("the shift arrived with %1 different contents").arg(shift_contents.size()));
    }

    // Each line's noted moves: one step on, never the same step twice, never behind what it holds.
    void check_kitchen(venue::Venue& v, Counters& c)
    {
        QHash<int, QSet<int>> from;
        QHash<int, int> highest;
        for (int w = 1; w <= v.workstations(); ++w)
            for (const QStringList& f : v.ledger(w, "cooked")) {
                const int line = f.value(1).toInt(), a = f.value(2).toInt(), b = f.value(3).toInt();
                if (b != a + 1 || from[line].contains(a))
                    ++c.backward, fault(QStringLiteral("kitchen line #%1 moved %2 -> %3 twice or by more than one step").arg(line).arg(a).arg(b));
                from[line].insert(a);
                highest[line] = std::max(highest.value(line), b);
            }
        for (auto it = highest.cbegin(); it != highest.cend(); ++it) {
            const int now = v.rows(QStringLiteral("SELECT COALESCE(coocked, 0) FROM t_order WHERE id = %1").arg(it.key())).value(0).toInt();
            if (now < it.value())
                ++c.backward, fault(QStringLiteral("kitchen line #%1 is at %2 after it reached %3").arg(it.key()).arg(now).arg(it.value()));
        }
    }

    void check_messages(venue::Venue& v, Counters& c)
    {
        static const QRegularExpression lock(QStringLiteral("deadlock|lock wait|try restarting transaction|1213|1205"),
                                             QRegularExpression::CaseInsensitiveOption);
        for (int w = 1; w <= v.workstations(); ++w)
            for (const QString& text : v.shown(w)) {
                if (lock.match(text).hasMatch())
                    ++c.lock_errors, fault(QStringLiteral("workstation %1 showed: %2").arg(w).arg(text));
                else if (!expected_message(text))
                    ++c.errors, fault(QStringLiteral("workstation %1 showed: %2").arg(w).arg(text));
            }
    }

    quint32 seed = 0;
    QStringList faults;
    std::unique_ptr<reliability::ArrivalCount> orders, cash_in, cash_out;
};

TEST_F(Venue, ThreeWorkstationsShareADayWithoutLossDoublesOrLockErrors)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    orders = std::make_unique<reliability::ArrivalCount>(server, "d_order");
    cash_in = std::make_unique<reliability::ArrivalCount>(server, "cash_add");
    cash_out = std::make_unique<reliability::ArrivalCount>(server, "cash_take");
    const int per_workstation = qEnvironmentVariableIntValue("ZERIMO_VENUE_ORDERS") > 0
        ? qEnvironmentVariableIntValue("ZERIMO_VENUE_ORDERS")
        : 200;
    venue::Venue v(3, server.url());
    ASSERT_EQ(v.prepare(), "");

    QRandomGenerator rng(seed);
    Counters c;
    QElapsedTimer clock;
    clock.start();
    v.start_all(per_workstation, 25, rng);
    // The fourth process: a random workstation killed now and then and started again.
    QString failed;
    while (v.running() > 0) {
        const int wait_ms = 1500 + int(rng.bounded(4000));
        failed += v.wait(wait_ms);
        look_at_arrivals(v);
        if (v.running() > 0 && c.kills < 40 && rng.bounded(3) != 0) {
            if (v.kill_and_restart(rng))
                ++c.kills;
        }
        if (clock.elapsed() > 40 * 60 * 1000) {
            failed += "the workstations did not finish within 40 minutes\n";
            v.stop_all();
            break;
        }
    }
    if (!failed.isEmpty()) {
        ++c.errors;
        fault(failed.left(4000));
    }
    QString closing;
    EXPECT_EQ(v.close_day(&closing), 0) << closing.toStdString();
    look_at_arrivals(v);
    // Counted from a database that cannot be read, every check would say nonsense.
    if (v.rows("SELECT 1").isEmpty()) {
        ++c.errors;
        reliability::print_counters("venue_3ws", {{"orders", 0}, {"kills", c.kills}, {"lost", 0}, {"dup", 0}, {"partial", 0},
                                                  {"errors", c.errors}},
                                    seed);
        FAIL() << "the venue's database cannot be read after the day (the server stopped?)\n" << failed.toStdString();
    }

    check_numbers(v, c);
    check_shift(v, c);
    const double registered = check_registers(v, c);
    check_backoffice(v, server, c);
    check_kitchen(v, c);
    check_messages(v, c);
    // The total report: every order of the shift, the money the registers took.
    const QString report = closing.section(QStringLiteral("report "), 1).section('\n', 0, 0);
    const int bills = report.section(QStringLiteral("bills="), 1).section(' ', 0, 0).toInt();
    const double report_paid = report.section(QStringLiteral("paid="), 1).section(' ', 0, 0).toDouble();
    const double orders_paid = v.rows("SELECT SUM(totalsum) FROM d_order WHERE closed = 1").value(0).toDouble();
    c.orders = v.rows("SELECT id FROM d_order").size();
    if (report.isEmpty() || bills != c.orders || std::abs(report_paid - orders_paid) > 0.005
        || std::abs(registered - orders_paid) > 0.005) {
        ++c.report_mismatch;
        fault(QStringLiteral("the total report says %1 bills paid %2; the shift has %3 orders paid %4, the registers took %5")
                  .arg(bills).arg(report_paid).arg(c.orders).arg(orders_paid).arg(registered));
    }

    std::fprintf(stderr, "venue_3ws: %d orders, %d kills, %d sent again before their mark, %lld s\n", c.orders, c.kills,
                 orders->resends(), static_cast<long long>(clock.elapsed() / 1000));
    for (const QString& f : std::as_const(faults))
        std::fprintf(stderr, "  %s\n", qPrintable(f));
    if (c.lock_errors > 0) {
        // The server's account of its last deadlock: which statements of which tills met.
        const QString status = v.rows("SHOW ENGINE INNODB STATUS").join('\n');
        std::fprintf(stderr, "%s\n", qPrintable(status.section(QStringLiteral("LATEST DETECTED DEADLOCK"), 1)
                                                     .section(QStringLiteral("TRANSACTIONS\n------------"), 0, 0)));
    }
    reliability::print_counters("venue_3ws",
                                {{"orders", c.orders},
                                 {"kills", c.kills},
                                 {"lost", c.lost},
                                 {"dup", c.dup},
                                 {"partial", c.partial},
                                 {"lock_errors", c.lock_errors},
                                 {"errors", c.errors},
                                 {"backward", c.backward},
                                 {"report_mismatch", c.report_mismatch},
                                 {"shift_faults", c.shift_faults}},
                                seed);
    EXPECT_GE(c.orders, 3 * per_workstation);
    EXPECT_EQ(c.lost, 0);
    EXPECT_EQ(c.dup, 0);
    EXPECT_EQ(c.partial, 0);
    EXPECT_EQ(c.lock_errors, 0);
    EXPECT_EQ(c.errors, 0);
    EXPECT_EQ(c.backward, 0);
    EXPECT_EQ(c.report_mismatch, 0);
    EXPECT_EQ(c.shift_faults, 0);
}

} // namespace
