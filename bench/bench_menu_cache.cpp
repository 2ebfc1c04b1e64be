#include "bench_menu_seed.h"
#include "bench_util.h"

#include "MenuCache.h"

// The menu cache of a large shop (50 000 items) against the same rows read
// from the main database and written into a table like the cache's, with
// its indexes, through the engines' C interfaces.
namespace {

void menu_cache_benchmark(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    const int items = bench_size("ZERIMO_BENCH_ITEMS", 50000);
    seed_large_menu(db, items);
    const qint64 expected = count_of(db, "SELECT COUNT(*) FROM s_items WHERE i_useInMenu = 1 AND mark_deleted = 0");

    MenuCache cache(ctx, ctx.workplace());
    const QSqlDatabase menu = ctx.base().dbConnectionMenu();
    const QString name = QStringLiteral("fill_memory_menu_%1k_vs_raw_copy_%2").arg(items / 1000).arg(station.engine());
    // The first fill makes the cache's table; the baseline's is made like it.
    if (!cache.FillMemoryMenu()) {
        bench_fail(name, "the menu cache was not filled");
        return;
    }
    const std::unique_ptr<RawDb> source = RawDb::same_as(db);
    const std::unique_ptr<RawDb> target = RawDb::sqlite_under(menu);
    if (!source || !target
        || !target->exec("CREATE TABLE raw_items AS SELECT * FROM local_items WHERE 0; "
                         "CREATE INDEX raw_items_parent ON raw_items (parentid_g); "
                         "CREATE INDEX raw_items_item ON raw_items (item_id); "
                         "CREATE INDEX raw_items_barcode ON raw_items (mainShtrih); "
                         "CREATE INDEX raw_items_position ON raw_items (pos_id)")) {
        bench_fail(name, "no raw connection");
        return;
    }
    // The cache's own statement (no time price, no menu of the workplace).
    const QByteArray select =
        QByteArray("SELECT si.id, si.id, si.isgroup, si.parentid, si.i_printer, si.price, si.name, si.parentid, si.weight, "
                   "si.complex, (SELECT count(*) FROM s_certificates c WHERE c.itemid = si.id), "
                   "(SELECT max(c.id) FROM s_certificates c WHERE c.itemid = si.id), ")
        + (mysql ? "si.name" : "IFNULL(si.search_item_name, si.name)")
        + ", si.articul, si.plu, si.idout, si.mainShtrih, si.isservice, si.cook_type, "
          "(SELECT count(*) FROM d_stop_list sl WHERE sl.menu_item_id = si.id), NULL "
          "FROM s_items si WHERE si.i_useInMenu = 1 and si.mark_deleted=0";

    compare(name, expected,
            {{},
             [&] {
                 if (!cache.FillMemoryMenu())
                     std::abort();
             },
             [&] { return count_of(menu, "SELECT COUNT(*) FROM local_items"); }},
            {{},
             [&] {
                 target->begin();
                 target->exec("DELETE FROM raw_items");
                 const std::unique_ptr<RawStatement> rows = source->prepare(select);
                 const std::unique_ptr<RawStatement> insert =
                     target->prepare("INSERT INTO raw_items VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
                 if (!rows || !insert || !rows->execute())
                     std::abort();
                 const auto copy = [&](int to, int from) {
                     if (rows->null(from))
                         insert->bind_text(to, "");
                     else
                         insert->bind_text(to, QByteArray(rows->text(from).data(), qsizetype(rows->text(from).size())));
                 };
                 const auto upper = [&](int to, int from) {
                     const std::string_view v = rows->text(from);
                     insert->bind_text(to, QString::fromUtf8(v.data(), qsizetype(v.size())).toUpper().toUtf8());
                 };
                 // The cache's column order: stop list, position, item, group flag, name, parent, price, ...
                 while (rows->next()) {
                     insert->bind_text(0, rows->text(19) == "0" ? "0" : "1");
                     copy(1, 0);
                     copy(2, 1);
                     copy(3, 2);
                     copy(4, 6);
                     copy(5, 3);
                     copy(6, 5);
                     copy(7, 4);
                     copy(8, 8);
                     copy(9, 9);
                     insert->bind_text(10, rows->text(10) == "0" ? "0" : "1");
                     copy(11, 11);
                     upper(12, 12);
                     upper(13, 13);
                     copy(14, 14);
                     copy(15, 15);
                     copy(16, 16);
                     copy(17, 17);
                     copy(18, 18);
                     insert->execute();
                 }
                 target->commit();
             },
             [&] { return target->number("SELECT COUNT(*) FROM raw_items"); }},
            3);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const bool mysql : bench_engines_mysql())
        menu_cache_benchmark(mysql);
    return bench_exit_code();
}
