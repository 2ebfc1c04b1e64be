#include "bench_util.h"

#include "AppContext.h"
#include "ConsolePort.h"
#include "Journals.h"
#include "TDM_BASE.h"
#include "money.h"
#include "sql_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cmath>

// Foundation costs that every sale pays: the configuration store, the journal
// and the rounding helper, each against the plain operation it wraps.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchWorkstation station;
    if (!station.ok)
        return 1;
    AppContext& ctx = *station.ctx;
    TDM_BASE& base = ctx.base();
    const QSqlDatabase db = base.dbConnect();
    const int n = 2000;

    report("set_option_vs_raw_update",
           [&] {
               sql::exec(db, "BEGIN");
               for (int i = 0; i < n; ++i)
                   base.set_option("bench_key", QString::number(i));
               sql::exec(db, "COMMIT");
           },
           [&] {
               sql::exec(db, "BEGIN");
               QSqlQuery q(db);
               q.prepare("UPDATE c_base SET key_value = ? WHERE key_name = ?");
               for (int i = 0; i < n; ++i) {
                   q.addBindValue(QString::number(i));
                   q.addBindValue(QStringLiteral("bench_key"));
                   q.exec();
               }
               sql::exec(db, "COMMIT");
           });

    const QSqlDatabase logs = base.dbLogs();
    report("journal_vs_raw_insert",
           [&] {
               sql::exec(logs, "BEGIN");
               for (int i = 0; i < n; ++i)
                   ctx.journals().journal("Заказ \"1\" сохранен", 1);
               sql::exec(logs, "COMMIT");
           },
           [&] {
               sql::exec(logs, "BEGIN");
               QSqlQuery q(logs);
               q.prepare("INSERT INTO z_logs (dt, front_descr, userid, type) VALUES (NOW(), ?, ?, ?)");
               for (int i = 0; i < n; ++i) {
                   q.addBindValue(QStringLiteral("Заказ 1 сохранен"));
                   q.addBindValue(0);
                   q.addBindValue(1);
                   q.exec();
               }
               sql::exec(logs, "COMMIT");
           });

    double sink = 0;
    report("round_half_even_vs_nearbyint",
           [&] {
               for (int i = 0; i < 200000; ++i)
                   sink += round_half_even(i * 0.0137, 2);
               benchmark::DoNotOptimize(sink);
           },
           [&] {
               for (int i = 0; i < 200000; ++i)
                   sink += std::nearbyint(i * 0.0137 * 100) / 100;
               benchmark::DoNotOptimize(sink);
           });
    return 0;
}
