// A workstation that works until it is killed, for the crash part of the
// reliability stage:
//   reliability_crash_child --data-dir D --settings S --ledger L --seed N [--ops K]
// It starts as the program does (connects, settles interrupted payments),
// prints "ready", then saves orders, pays them on the emulated register and
// synchronises with the back office in an order drawn from the seed, for
// ever or K operations. After each operation has committed it appends a line
// to the ledger ("saved <id> <lines> <total>", "paid <id>"): what the ledger
// names must survive any kill. Exit code 0 when every operation succeeded.
#include "SyncOnce.h"
#include "AppContext.h"
#include "ConsolePort.h"
#include "FiscalDeviceFactory.h"
#include "OrderPayment.h"
#include "TDM_BASE.h"
#include "TDM_HTTP.h"
#include "TDM_SYNC.h"
#include "TDM_WORK_BASE.h"
#include "WorkstationChild.h"
#include "order_structs.h"
#include "sql_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <cstdio>

namespace {

class Ledger
{
public:
    explicit Ledger(const QString& path) : file_(path) { file_.open(QIODevice::Append | QIODevice::Unbuffered); }
    // Unbuffered: the line is in the kernel once write() returns, so a kill cannot lose it.
    void note(const QString& line) { file_.write((line + '\n').toUtf8()); }

private:
    QFile file_;
};

QList<int> menu_items(const QSqlDatabase& db)
{
    QList<int> items;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT id FROM s_items WHERE isgroup = 0 ORDER BY id LIMIT 6")))
        while (q.next())
            items.append(q.value(0).toInt());
    return items;
}

bool save_order(AppContext& ctx, TDM_WORK_BASE& work, const QList<int>& items, QRandomGenerator& rng, Ledger& ledger)
{
    order_header_struct h;
    h.change_id = ctx.base().get_change_id();
    h.employee_id = 1;
    h.guest_count = 1;
    h.idap = ctx.run().idap.get();
    h.wpid = ctx.run().wpid.get();
    QList<order_table_struct> lines;
    const int count = 1 + int(rng.bounded(4));
    for (int i = 0; i < count; ++i) {
        order_table_struct l;
        l.item_id = l.pos_id = items.at(int(rng.bounded(items.size())));
        l.count = 1 + int(rng.bounded(3));
        l.price = 50 + 10 * int(rng.bounded(20));
        l.sum = l.count * l.price;
        lines.append(l);
    }
    work.recalc_order(h, lines);
    if (!ctx.base().start_transaction())
        return false;
    // Saved with its pre-bill, as "Печать счета" does: only a printed order is paid.
    const int id = work.save_to_base(h, lines, false);
    if (id == 0 || !work.set_printed_order(id, ctx.base().dbConnect()) || !ctx.base().commit_transaction()) {
        ctx.base().rollback_transaction();
        return false;
    }
    ledger.note(QStringLiteral("saved %1 %2 %3").arg(id).arg(count).arg(h.total_sum, 0, 'f', 2));
    return true;
}

bool pay_oldest(AppContext& ctx, OrderPayment& payment, Ledger& ledger)
{
    const QVariant id = sql::scalar(ctx.base().dbConnect(),
                                    QStringLiteral("SELECT MIN(id) FROM d_order WHERE IFNULL(closed, 0) = 0 AND printed = 1"));
    if (id.isNull() || id.toInt() == 0)
        return true;
    if (!payment.pay_at_desk(id.toInt()))
        return false;
    ledger.note(QStringLiteral("paid %1").arg(id.toInt()));
    return true;
}

bool synchronise(AppContext& ctx) { return synchronise_once(ctx, QStringLiteral("crash")); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zerimo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zerimo"));
    const QStringList args = app.arguments();
    const auto arg = [&](const char* name) { return args.value(args.indexOf(QLatin1String(name)) + 1); };
    const int ops = args.contains(QStringLiteral("--ops")) ? arg("--ops").toInt() : -1;

    ConsolePort port(false);
    AppContext ctx(AppPaths::standard(arg("--data-dir"), arg("--settings")), port);
    if (!workstation_child::connect_as_the_program(ctx))
        return 2;
    TDM_BASE& base = ctx.base();
    base.get_IDAP_WPID();
    const auto devices = workstation_child::cashier_with_emulated_register(ctx);
    TDM_WORK_BASE work(ctx);
    workstation_child::ExactCash dialogs;
    OrderPayment payment(ctx, work, dialogs);
    if (!payment.reconcile()) {
        std::fprintf(stderr, "interrupted payments not settled\n");
        return 1;
    }
    const QList<int> items = menu_items(base.dbConnect());
    if (items.isEmpty()) {
        std::fprintf(stderr, "no menu items\n");
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    Ledger ledger(arg("--ledger"));
    QRandomGenerator rng(arg("--seed").toUInt());
    const bool trace = qEnvironmentVariableIsSet("ZERIMO_CRASH_TRACE");
    QElapsedTimer clock;
    clock.start();
    for (int done = 0; ops < 0 || done < ops; ++done) {
        const quint32 dice = rng.bounded(10);
        const bool ok = dice < 5 ? save_order(ctx, work, items, rng, ledger)
                        : dice < 8 ? pay_oldest(ctx, payment, ledger)
                                   : synchronise(ctx);
        if (trace)
            std::fprintf(stderr, "operation %u: %s after %lld ms\n", dice, ok ? "done" : "failed", clock.restart());
        if (!ok) {
            std::fprintf(stderr, "operation %u failed\n", dice);
            return 1;
        }
    }
    return 0;
}
