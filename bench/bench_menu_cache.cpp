#include "bench_menu_seed.h"
#include "bench_util.h"

#include "MenuCache.h"

// The menu cache of a large shop (50 000 items) and of a hypermarket
// (500 000) against the same rows read from the main database and written
// into a table like the cache's, with its indexes and its search index,
// through the engines' C interfaces. The fill must stay within 1.5 times the
// copy and under 5 s.
namespace {

constexpr double kMostRatio = 1.5;
constexpr double kMostMs = 5000;

void menu_cache_benchmark(bool mysql, int items)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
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
                         "CREATE INDEX raw_items_position ON raw_items (pos_id); "
                         "CREATE VIRTUAL TABLE raw_items_search USING fts5(search_name, articul, content='raw_items', "
                         "tokenize='trigram case_sensitive 1')")) {
        bench_fail(name, "no raw connection");
        return;
    }
    // The cache's own statement (no time price, no menu of the workplace).
    const QByteArray select =
        QByteArray("SELECT si.id, si.id, si.isgroup, si.parentid, si.i_printer, si.price, si.name, si.parentid, si.weight, "
                   "si.complex, COALESCE(c.certificates, 0), c.last_certificate, ")
        + (mysql ? "si.name" : "IFNULL(si.search_item_name, si.name)")
        + ", si.articul, si.plu, si.idout, si.mainShtrih, si.isservice, si.cook_type, COALESCE(sl.stops, 0), NULL "
          "FROM s_items si "
          "LEFT JOIN (SELECT itemid, count(*) AS certificates, max(id) AS last_certificate FROM s_certificates GROUP BY itemid) c ON c.itemid = si.id "
          "LEFT JOIN (SELECT menu_item_id, count(*) AS stops FROM d_stop_list GROUP BY menu_item_id) sl ON sl.menu_item_id = si.id "
          "WHERE si.i_useInMenu = 1 and si.mark_deleted=0";

    // Each cache column by name: where the baseline takes it from in `select`
    // and how (copied, a count made a flag, upper-cased as the cache's search copies).
    enum class Take { copy, flag, upper };
    struct Column
    {
        const char* name;
        int from;
        Take take;
    };
    const Column columns[] = {{"in_stop_list", 19, Take::flag}, {"pos_id", 0, Take::copy},        {"item_id", 1, Take::copy},
                              {"isgroup", 2, Take::copy},       {"item_name", 6, Take::copy},     {"parentid_g", 3, Take::copy},
                              {"price", 5, Take::copy},         {"division_id", 4, Take::copy},   {"weight", 8, Take::copy},
                              {"complex", 9, Take::copy},       {"certificate", 10, Take::flag},  {"certificate_id", 11, Take::copy},
                              {"search_name", 12, Take::upper}, {"articul", 13, Take::upper},     {"plu", 14, Take::copy},
                              {"idout", 15, Take::copy},        {"mainShtrih", 16, Take::copy},   {"isservice", 17, Take::copy},
                              {"isdish", 18, Take::copy},       {"item_group", 7, Take::copy}};
    QByteArrayList names, marks;
    for (const Column& c : columns) {
        names << c.name;
        marks << "?";
    }
    // A cache column the baseline does not know would make it do less work than ours.
    for (int i = 0; i < MenuCache::kColumnCount; ++i)
        if (!names.contains(MenuCache::kColumns[i])) {
            bench_fail(name, QStringLiteral("the baseline does not fill the cache column %1").arg(MenuCache::kColumns[i]));
            return;
        }
    const QByteArray insert_statement = "INSERT INTO raw_items (" + names.join(", ") + ") VALUES (" + marks.join(",") + ")";

    BenchResult result;
    const bool measured = compare(name, expected,
            {{},
             [&] {
                 if (!cache.FillMemoryMenu())
                     side_failed("the menu cache was not filled");
             },
             [&] { return count_of(menu, "SELECT COUNT(*) FROM local_items"); }},
            {{},
             [&] {
                 target->begin();
                 target->exec("DELETE FROM raw_items");
                 const std::unique_ptr<RawStatement> rows = source->prepare(select);
                 if (!rows || !rows->execute())
                     side_failed("the items were not read: " + source->error());
                 const std::unique_ptr<RawStatement> insert = target->prepare(insert_statement);
                 if (!insert)
                     side_failed("cannot prepare the insert: " + target->error());
                 while (rows->next()) {
                     for (int to = 0; to < int(std::size(columns)); ++to) {
                         const Column& c = columns[to];
                         const std::string_view v = rows->text(c.from);
                         if (c.take == Take::flag)
                             insert->bind_text(to, v == "0" ? "0" : "1");
                         else if (c.take == Take::upper)
                             insert->bind_text(to, QString::fromUtf8(v.data(), qsizetype(v.size())).toUpper().toUtf8());
                         else
                             insert->bind_text(to, rows->null(c.from) ? QByteArray("") : QByteArray(v.data(), qsizetype(v.size())));
                     }
                     if (!insert->execute())
                         side_failed("a row was not inserted: " + target->error());
                 }
                 if (!target->exec("INSERT INTO raw_items_search(raw_items_search) VALUES('rebuild')"))
                     side_failed("the search index was not built: " + target->error());
                 target->commit();
             },
             [&] { return target->number("SELECT COUNT(*) FROM raw_items"); }},
            3, &result);
    if (measured)
        bench_check_target(name, result, kMostRatio, kMostMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // One size when asked for (a quick check), else the shop and the hypermarket.
    const int asked = bench_size("ZERIMO_BENCH_ITEMS", 0);
    const std::vector<int> sizes = asked > 0 ? std::vector<int>{asked} : std::vector<int>{50000, 500000};
    for (const bool mysql : bench_engines_mysql())
        for (const int items : sizes)
            menu_cache_benchmark(mysql, items);
    return bench_exit_code();
}
