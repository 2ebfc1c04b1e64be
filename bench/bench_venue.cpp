// A venue's tills on one MariaDB database: the workload of the reliability
// stage's venue part (tests/reliability/venue_driver.cpp: orders on tables,
// lines added, pre-bills, kitchen statuses, payments in cash, by card and
// mixed, billiard sessions, cash in and out, uploads), without pauses or
// kills, for a fixed number of orders per workstation:
//   venue_3ws_vs_1ws: three workstations at once against one alone, as
//   orders per second; the ratio is how many times more orders three tills
//   pay in the same time (three would be perfect, one fully serialised):
//     BENCH venue_3ws_vs_1ws ratio=<3ws orders per second / 1ws> ms=<median time of the three>
// It fails when the ratio stays under 2.5: the database would then
// serialise the tills needlessly. BENCH_VENUE_ORDERS sets the orders per
// workstation (a quick look on a Debug build).
#include "bench_util.h"

#include "BackofficeServer.h"
#include "VenueRun.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

namespace {

const QString kName = QStringLiteral("venue_3ws_vs_1ws");

// One venue of `workstations` tills, each working `orders` orders; the time
// from their start to the last one's end, in ms; negative after a failure (said in `why`).
double run_venue(BackofficeServer& server, int workstations, int orders, QString* why)
{
    venue::Venue v(workstations, server.url());
    if (const QString failed = v.prepare(); !failed.isEmpty()) {
        *why = QStringLiteral("the venue could not be prepared: ") + failed.left(300);
        return -1;
    }
    QRandomGenerator rng(quint32(workstations * 7919 + orders));
    QElapsedTimer clock;
    clock.start();
    v.start_all(orders, 0, rng);
    QString failures;
    while (v.running() > 0 && clock.elapsed() < 20 * 60 * 1000)
        failures += v.wait(200);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (v.running() > 0) {
        v.stop_all();
        *why = QStringLiteral("%1 workstations did not finish within 20 minutes").arg(workstations);
        return -1;
    }
    if (!failures.isEmpty()) {
        *why = failures.simplified().left(400);
        return -1;
    }
    // Each workstation paid its own orders, no fewer.
    for (int w = 1; w <= workstations; ++w) {
        const int paid = v.rows(QStringLiteral("SELECT COUNT(*) FROM d_order WHERE closed = 1 AND wpid = %1").arg(w)).value(0).toInt();
        if (paid < orders) {
            *why = QStringLiteral("workstation %1 of %2 paid %3 orders of %4").arg(w).arg(workstations).arg(paid).arg(orders);
            return -1;
        }
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_venue"));
    if (BenchMariaDb::socket().isEmpty()) {
        bench_fail(kName, QStringLiteral("ZERIMO_TEST_MYSQL is not set: run ./zerimo.sh bench (or scripts/test-mariadb.sh "
                                         "<bench>); the tills share a MariaDB database"));
        return bench_exit_code();
    }
    BackofficeServer server;
    if (!server.running()) {
        bench_fail(kName, QStringLiteral("the development back office did not start"));
        return bench_exit_code();
    }
    const int orders = bench_size("BENCH_VENUE_ORDERS", 60);
    std::vector<double> ratios, times;
    for (int round = 0; round < 3; ++round) {
        QString why;
        const double one = run_venue(server, 1, orders, &why);
        const double three = one > 0 ? run_venue(server, 3, orders, &why) : -1;
        if (one <= 0 || three <= 0) {
            bench_fail(kName, why);
            return bench_exit_code();
        }
        // Orders per second: 3 * orders / three against orders / one.
        ratios.push_back(3.0 * one / three);
        times.push_back(three);
        std::fprintf(stderr, "round %d: one workstation %.0f ms, three %.0f ms for %d orders each\n", round + 1, one, three,
                     orders);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double ratio = median(ratios);
    std::printf("BENCH %s ratio=%.3f ms=%.3f\n", qPrintable(kName), ratio, median(times));
    std::fflush(stdout);
    if (ratio < 2.5)
        bench_fail(kName, QStringLiteral("target missed: three workstations pay %1 times the orders of one (at least 2.5)")
                              .arg(ratio, 0, 'f', 3));
    return bench_exit_code();
}
