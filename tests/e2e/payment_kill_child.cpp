// A workstation that pays one order and nothing else, for the crash test:
//   payment_kill_child --data-dir D --settings S pay ORDER_ID
//   payment_kill_child --data-dir D --settings S reconcile
// It settles interrupted payments first, as the program does at start-up,
// pays the order in cash without change on the emulated register, and is
// killed for real at the step ZERIMO_PAYMENT_KILL_AT names. Exit code 0 when
// the order was paid (or reconciled), 1 otherwise.
#include "AppContext.h"
#include "ConsolePort.h"
#include "FiscalDeviceFactory.h"
#include "OrderPayment.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "WorkstationChild.h"
#include "sql_util.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The program's names: its settings and secrets are found by them.
    QCoreApplication::setApplicationName(QStringLiteral("Zerimo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zerimo"));
    const QStringList args = app.arguments();
    const QString data_dir = args.value(args.indexOf("--data-dir") + 1);
    const QString settings = args.value(args.indexOf("--settings") + 1);
    const bool pay = args.contains("pay");
    const int order_id = args.value(args.indexOf("pay") + 1).toInt();

    ConsolePort port(false);
    AppContext ctx(AppPaths::standard(data_dir, settings), port);
    if (!workstation_child::connect_as_the_program(ctx))
        return 2;
    TDM_BASE& base = ctx.base();
    std::fprintf(stderr, "database: %s\n", qPrintable(base.dbConnect().databaseName()));
    ctx.run().idap = 1;
    ctx.run().wpid = 1;
    const auto devices = workstation_child::cashier_with_emulated_register(ctx);

    TDM_WORK_BASE work(ctx);
    workstation_child::ExactCash dialogs;
    OrderPayment payment(ctx, work, dialogs);
    const QByteArray kill_at = qgetenv("ZERIMO_PAYMENT_KILL_AT");
    payment.at_step = [kill_at](const char* step) {
        if (kill_at == step)
            ::raise(SIGKILL);
    };
    if (!payment.reconcile())
        return 1;
    if (!pay)
        return 0;
    return payment.pay_at_desk(order_id) ? 0 : 1;
}
