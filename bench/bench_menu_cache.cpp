#include "bench_menu_seed.h"
#include "bench_util.h"

#include "AppContext.h"
#include "ConsolePort.h"
#include "MenuCache.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

// The menu cache of a large shop (50 000 items) against a plain copy of the
// same rows from the main database into the in-memory one.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchWorkstation station;
    if (!station.ok)
        return 1;
    AppContext& ctx = *station.ctx;
    TDM_BASE& base = ctx.base();
    const QSqlDatabase db = base.dbConnect();
    load_schema(db, "sqlite");

    seed_large_menu(db, 50000);

    MenuCache cache(ctx, ctx.workplace());
    const QSqlDatabase menu = base.dbConnectionMenu();
    sql::exec(menu, "CREATE TABLE raw_copy (a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s)");
    report("fill_memory_menu_50k_vs_raw_copy",
           [&] {
               if (!cache.FillMemoryMenu())
                   std::abort();
           },
           [&] {
               sql::exec(menu, "BEGIN");
               sql::exec(menu, "DELETE FROM raw_copy");
               QSqlQuery source(db);
               source.setForwardOnly(true);
               source.exec("SELECT 0, id, id, isgroup, name, parentid, price, i_printer, weight, complex, 0, NULL, "
                           "search_item_name, articul, plu, idout, mainShtrih, isservice, cook_type FROM s_items "
                           "WHERE i_useInMenu = 1 and mark_deleted = 0");
               QSqlQuery target(menu);
               target.prepare("INSERT INTO raw_copy VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
               while (source.next()) {
                   for (int c = 0; c < 19; ++c)
                       target.bindValue(c, source.value(c));
                   target.exec();
               }
               sql::exec(menu, "COMMIT");
           },
           3);
    return 0;
}
