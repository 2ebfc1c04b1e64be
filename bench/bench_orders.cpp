/*
 * Measures the sales screen's menu pages, order saving and the workstation's memory, each against
 * baseline statements sent straight through the engine's own interface via RawDb. Each benchmark
 * builds a BenchWorkstation, loads the schema, seeds its data and hands compare a named expected
 * count and two sides, each given as a setup, a run and a row count. main runs the menu benchmarks
 * for both catalogue sizes and the save benchmarks once per engine from bench_engines_mysql. The
 * memory figure comes from a child process of the same program, started with kMemoryAfterOrders
 * and the engine label, so it counts only its own work.
 */
#include "bench_menu_seed.h"
#include "bench_util.h"

#include "MenuCache.h"
#include "MenuPages.h"
#include "TDM_WORK_BASE.h"

#include <QFile>
#include <QProcess>

namespace {

// The two catalogue sizes; kLargeShop also leaves the menu benchmark names without a size prefix.
constexpr int kLargeShop = 50000;
constexpr int kHypermarket = 500000;

// The menu of a large shop (50 000 items in groups of 50) and of a
// hypermarket (500 000) on the sales screen, against the same queries run
// through SQLite's own interface on the cache (and, for a scanned code, on
// the main database). Each side's work is the cache rows it delivered.
void menu_benchmarks(bool mysql, int items)
{
    // When the workstation cannot be set up the benchmark returns with no result; the other
    // benchmarks check station.ok the same way.
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    // The order matters: the schema before the seed, and the seed before FillMemoryMenu, so the
    // cache is filled from a catalogue that already exists.
    load_schema(db, mysql ? "mysql" : "sqlite");
    seed_large_menu(db, items);
    MenuCache cache(ctx, ctx.workplace());
    // The large shop's names as they always were; the hypermarket's say its size.
    const QString engine = (items == kLargeShop ? QString() : QStringLiteral("%1k_").arg(items / 1000)) + station.engine();
    if (!cache.FillMemoryMenu()) {
        bench_fail("menu_" + engine, "the menu cache was not filled");
        return;
    }
    MenuPages pages(ctx, cache);
    // Two raw connections: one under the menu cache's SQLite connection for the page, search and
    // barcode queries, and one like the main database, used only for the s_shtrih lookup.
    const std::unique_ptr<RawDb> menu = RawDb::sqlite_under(ctx.base().dbConnectionMenu());
    const std::unique_ptr<RawDb> main = RawDb::same_as(db);
    if (!menu || !main) {
        bench_fail("menu_" + engine, "no raw connection");
        return;
    }
    // Reads every column of every row of a query; whole numbers are bound as such, the rest as text.
    const auto raw = [](RawDb& on, const QByteArray& statement, const QVariantList& values) {
        const std::unique_ptr<RawStatement> q = on.prepare(statement);
        if (!q)
            return qint64(-1);
        for (int i = 0; i < values.size(); ++i) {
            if (values[i].typeId() == QMetaType::Int)
                q->bind_int(i, values[i].toInt());
            else
                q->bind_text(i, values[i].toString().toUtf8());
        }
        return q->read_all();
    };
    // The cache columns both page queries select; the page and search baselines add a COUNT(*)
    // column for the total.
    const QByteArray columns = "pos_id, item_id, in_stop_list, parentid_g, item_name, price, isgroup, division_id, weight, "
                               "mainShtrih, complex, certificate, certificate_id, isservice, isdish, item_group";
    const auto page_rows = [](const QList<menu_struct>& page) {
        qint64 rows = 0;
        for (const menu_struct& m : page)
            rows += m.name == QStringLiteral("В начало") ? 0 : 1; // "В начало" is the screen's own button
        return rows;
    };

    MenuPageState state;
    QList<menu_struct> page;
    // Shared by the baseline's run and its result lambda; the first statement of each case
    // overwrites it.
    qint64 raw_rows = 0;
    // The page of a group: the chain above it (the group itself), then 22 of its items.
    compare("menu_page_of_a_group_vs_raw_query_" + engine, 1 + 22,
            {{}, [&] { pages.menu_sql(page, 25000, {}, state); }, [&] { return page_rows(page); }},
            {{},
             [&] {
                 // 25000 is a group because 25000 % 50 == 0, and the seed gives items 25001 to
                 // 25049 the parentid (i / 50) * 50 = 25000. So the group has 49 items, a page of
                 // 22 is full, and the group's own row plus the page gives 1 + 22.
                 raw_rows = raw(*menu, "SELECT " + columns + " FROM local_items WHERE pos_id = ? LIMIT 1", {"25000"});
                 raw_rows += raw(*menu,
                                 "SELECT " + columns + ", (SELECT COUNT(*) FROM local_items WHERE parentid_g = ?) "
                                 "FROM local_items WHERE parentid_g = ? ORDER BY isgroup DESC, item_name LIMIT ? OFFSET ?",
                                 {"25000", "25000", 22, 0});
             },
             [&] { return raw_rows; }});
    // Our side searches lowercase "р 4" while the baseline searches uppercase "Р 4" in
    // search_name, which the seed fills with the upper-cased name. Every item whose number starts
    // with 4 matches "НОМЕР 4…", far more than 24, so LIMIT 24 yields a full page.
    compare("menu_search_3_letters_vs_raw_query_" + engine, 24,
            {{}, [&] { pages.menu_sql(page, 0, QStringLiteral("р 4"), state); }, [&] { return page_rows(page); }},
            {{},
             [&] {
                 const QByteArray condition = "(instr(search_name, ?) > 0 OR instr(articul, ?) > 0)";
                 const QString text = QStringLiteral("Р 4");
                 raw_rows = raw(*menu,
                                "SELECT " + columns + ", (SELECT COUNT(*) FROM local_items WHERE " + condition + ") FROM "
                                "local_items WHERE " + condition + " ORDER BY isgroup DESC, item_name LIMIT ? OFFSET ?",
                                {text, text, text, text, 24, 0});
             },
             [&] { return raw_rows; }});
    // "4600000031337" is "46" followed by 31337 padded to 11 digits, the seed's barcode for item
    // 31337. Since 31337 % 50 is 37, that item is not a group, so one row is expected.
    compare("menu_scan_barcode_vs_raw_query_" + engine, 1,
            {{},
             [&] { page = pages.find_by_barcode(QStringLiteral("4600000031337"), false); },
             [&] { return page_rows(page); }},
            {{},
             [&] {
                 // The s_shtrih lookup on the main database is part of the baseline's work, but
                 // its rows are not counted; raw_rows comes from the cache query alone.
                 raw(*main, "SELECT DISTINCT itemid FROM s_shtrih WHERE shtrih = ?", {"4600000031337"});
                 raw_rows = raw(*menu,
                                "SELECT " + columns + " FROM local_items WHERE isgroup = '0' AND (mainShtrih = ?) "
                                "AND in_stop_list = '0' ORDER BY isgroup DESC, item_name",
                                {"4600000031337"});
             },
             [&] { return raw_rows; }});
}

// Saving orders: our save against the same rows written through the
// engine's own interface with prepared statements in one transaction.
void save_benchmarks(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    TDM_BASE& base = ctx.base();
    const QSqlDatabase db = base.dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    // Run values and an open shift row are set up before any save. The baseline's header writes
    // changeid 1, idautomated_point 1 and wpid 1 as literals next to them.
    ctx.run().idap = 1;
    ctx.run().wpid = 1;
    ctx.run().employee_id = 1;
    ctx.run().interface_code = 3;
    sql::exec(db, "INSERT INTO d_changes (dtopen, idautomated_point, closed) VALUES (NOW(), 1, 0)");
    TDM_WORK_BASE work(ctx);
    const QString engine = station.engine();
    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    if (!raw) {
        bench_fail("save_order_" + engine, "no raw connection");
        return;
    }

    // Lines cycle over item ids 1 to 40, with counts 1 to 3 and prices from 100 up; for example i
    // = 41 gives item 2, count 3 and price 141.
    const auto make_lines = [](int count) {
        QList<order_table_struct> lines;
        for (int i = 0; i < count; ++i) {
            order_table_struct l;
            l.item_id = 1 + i % 40;
            l.item_name = l.prot_item_name = QStringLiteral("Позиция %1").arg(i);
            l.count = 1 + i % 3;
            l.price = 100 + i;
            l.division_id = 1;
            lines.append(l);
        }
        return lines;
    };
    // Called for each bound row, so every row gets the time at which it is written.
    const auto now = [] { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toUtf8(); };
    // Prepares the line insert once per call and executes it once per line. Its eleven
    // placeholders take bind positions 0 to 10 in order, and parentid, complex, printed,
    // measure_id and coocked are fixed at 0. The line's division_id goes into printerid.
    const auto raw_lines = [&](qint64 order_id, const QList<order_table_struct>& lines) {
        const std::unique_ptr<RawStatement> line =
            raw->prepare("INSERT INTO t_order (dt, orderid, itemid, parentid, note, printerid, complex, price, sum, quantity, "
                         "servicesum, discountsum, printed, measure_id, salesum, coocked) "
                         "VALUES (?, ?, ?, 0, ?, ?, 0, ?, ?, ?, ?, ?, 0, 0, ?, 0)");
        if (!line)
            side_failed("cannot prepare the line insert: " + raw->error());
        for (const order_table_struct& l : lines) {
            line->bind_text(0, now());
            line->bind_int(1, order_id);
            line->bind_int(2, l.item_id);
            line->bind_text(3, l.note.toUtf8());
            line->bind_int(4, l.division_id);
            line->bind_double(5, l.price);
            line->bind_double(6, l.sum);
            line->bind_double(7, l.count);
            line->bind_double(8, l.service_sum);
            line->bind_double(9, l.discount_sum);
            line->bind_double(10, l.sale_sum);
            line->execute();
        }
    };
    // Writes the header and its lines in one transaction. The header's new id comes from
    // last_insert_id and becomes the lines' orderid, so it is read before any other insert on this
    // connection.
    const auto raw_save = [&](const order_header_struct& h, const QList<order_table_struct>& lines) {
        raw->begin();
        const std::unique_ptr<RawStatement> header =
            raw->prepare("INSERT INTO d_order (idout, creationdt, changeid, employeeid, totalsum, idautomated_point, wpid) "
                         "VALUES (?, ?, 1, 1, ?, 1, 1)");
        if (!header)
            side_failed("cannot prepare the header insert: " + raw->error());
        header->bind_int(0, 1);
        header->bind_text(1, now());
        header->bind_double(2, h.total_sum);
        header->execute();
        raw_lines(raw->last_insert_id(), lines);
        raw->commit();
    };
    // Rows an order's save wrote: its header and its lines.
    qint64 rows_before = 0;
    // Counts headers plus lines across both tables, so one save of N lines raises the count by 1 +
    // N, the figure given to compare: 21 and 101 here.
    const auto rows = [&] { return count_of(db, "SELECT (SELECT COUNT(*) FROM d_order) + (SELECT COUNT(*) FROM t_order)"); };
    for (int size : {20, 100}) {
        // Lines are built and priced once per size outside the runs. Each run works on copies, so
        // every repetition saves the same order.
        QList<order_table_struct> prepared = make_lines(size);
        order_header_struct priced;
        work.recalc_order(priced, prepared);
        compare(QStringLiteral("save_order_%1_lines_vs_raw_inserts_%2").arg(size).arg(engine), 1 + size,
                {[&] { rows_before = rows(); },
                 [&] {
                     order_header_struct h;
                     h.employee_id = 1;
                     // A copy per run, so whatever save_to_base does to the list does not carry
                     // into the next repetition.
                     QList<order_table_struct> lines = prepared;
                     h.total_sum = priced.total_sum;
                     base.start_transaction();
                     // A zero id from save_to_base counts as a failed save; the save runs inside
                     // the base's own transaction.
                     if (work.save_to_base(h, lines, false) == 0)
                         side_failed("the order was not saved");
                     base.commit_transaction();
                 },
                 [&] { return rows() - rows_before; }},
                {[&] { rows_before = rows(); }, [&] { raw_save(priced, prepared); }, [&] { return rows() - rows_before; }},
                7);
    }

    // Adding lines to a saved order: ours re-sums the saved lines, updates the
    // header and inserts the new lines; the baseline reads the saved lines,
    // updates the header and inserts the same lines into an order of its own.
    order_header_struct h;
    h.employee_id = 1;
    QList<order_table_struct> lines = make_lines(20);
    work.recalc_order(h, lines);
    base.start_transaction();
    const int our_order = work.save_to_base(h, lines, false);
    base.commit_transaction();
    raw_save(h, lines);
    // raw_save has just inserted the newest header, so the highest d_order id is the baseline's
    // order, while our_order is the id save_to_base returned.
    const qint64 raw_order = count_of(db, "SELECT MAX(id) FROM d_order");
    QList<order_table_struct> all = lines;
    all.append(make_lines(5));
    // h is recalculated over all 25 lines, so its totals are those of the enlarged order, while
    // added keeps only the five new lines that both sides insert.
    work.recalc_order(h, all);
    const QList<order_table_struct> added = all.mid(lines.size());
    const auto lines_of = [&](qint64 order) { return count_of(db, "SELECT COUNT(*) FROM t_order WHERE orderid = ?", {order}); };
    // Each run adds the same five lines again, so each count is taken against the order's lines
    // just before that run, not since the first save.
    compare("update_order_add_5_lines_vs_raw_update_" + engine, added.size(),
            {[&] { rows_before = lines_of(our_order); },
             [&] {
                 QList<order_table_struct> fresh = added;
                 base.start_transaction();
                 // A zero result from update_to_base counts as a failure, as it does for
                 // save_to_base.
                 if (work.update_to_base(h, fresh, false, true) == 0)
                     side_failed("the order was not updated");
                 base.commit_transaction();
             },
             [&] { return lines_of(our_order) - rows_before; }},
            {[&] { rows_before = lines_of(raw_order); },
             [&] {
                 raw->begin();
                 // The baseline reads the saved top-level lines (parentid = 0) and their items'
                 // parentid, consumes them with read_all, then writes the header totals from h and
                 // inserts the added lines into its own order.
                 const std::unique_ptr<RawStatement> saved = raw->prepare(
                     "SELECT t.id, t.itemid, t.quantity, t.price, t.servicesum, t.discountsum, t.complex, i.parentid, "
                     "t.salesum FROM t_order t LEFT JOIN s_items i ON i.id = t.itemid WHERE t.orderid = ? AND "
                     "t.parentid = 0 ORDER BY t.id");
                 const std::unique_ptr<RawStatement> header =
                     raw->prepare("UPDATE d_order SET totalsum = ?, discountsum = ?, servicesum = ? WHERE id = ?");
                 if (!saved || !header)
                     side_failed("cannot prepare the update: " + raw->error());
                 saved->bind_int(0, raw_order);
                 saved->read_all();
                 header->bind_double(0, h.total_sum);
                 header->bind_double(1, h.discount_sum);
                 header->bind_double(2, h.service_sum);
                 header->bind_int(3, raw_order);
                 header->execute();
                 raw_lines(raw_order, added);
                 raw->commit();
             },
             [&] { return lines_of(raw_order) - rows_before; }},
            7);
}

// The argument that makes main run only memory_after_orders; main passes it to the child process
// it starts.
const char* const kMemoryAfterOrders = "--memory-after-orders";

// The resident memory of this process, in MB (0 when unknown).
double resident_mb()
{
    // VmRSS is given in kB. For example, in "VmRSS:   123456 kB", mid(6) drops the label, the
    // first space-separated field is 123456, and 123456 / 1024 is about 120.6 MB. Without /proc,
    // or without that line, the result is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The workstation's memory with the large menu cached after 200 orders were
// taken: each a page of the menu shown, a search, and 10 lines saved.
void memory_after_orders(bool mysql)
{
    const int orders = 200;
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    TDM_BASE& base = ctx.base();
    const QSqlDatabase db = base.dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    seed_large_menu(db, 50000);
    const QString name = QStringLiteral("rss_after_%1_orders_50k_items_%2").arg(orders).arg(station.engine());
    ctx.run().idap = 1;
    ctx.run().wpid = 1;
    ctx.run().employee_id = 1;
    ctx.run().interface_code = 3;
    sql::exec(db, "INSERT INTO d_changes (dtopen, idautomated_point, closed) VALUES (NOW(), 1, 0)");
    MenuCache cache(ctx, ctx.workplace());
    if (!cache.FillMemoryMenu()) {
        bench_fail(name, "the menu cache was not filled");
        return;
    }
    MenuPages pages(ctx, cache);
    TDM_WORK_BASE work(ctx);
    int saved = 0;
    // Each order shows the page of group (n % 900 + 1) * 50, which for n below 200 runs 50, 100, …
    // 10000, each a group in the seed. It then searches "номер n" and saves ten lines.
    for (int n = 0; n < orders; ++n) {
        MenuPageState state;
        QList<menu_struct> page;
        pages.menu_sql(page, (n % 900 + 1) * 50, {}, state);
        pages.menu_sql(page, 0, QStringLiteral("номер %1").arg(n), state);
        QList<order_table_struct> lines;
        for (int i = 0; i < 10; ++i) {
            order_table_struct l;
            // Item ids stay within 1 to 49999, all of them seeded; for example n = 5 and i = 3
            // give item 54.
            l.item_id = 1 + (n * 10 + i) % 49999;
            l.item_name = l.prot_item_name = QStringLiteral("Товар номер %1").arg(l.item_id);
            l.count = 1;
            l.price = 100;
            l.division_id = 1;
            lines.append(l);
        }
        order_header_struct h;
        h.employee_id = 1;
        work.recalc_order(h, lines);
        base.start_transaction();
        // Only saves that return a non-zero id are counted, and the figure is printed only if all
        // 200 saves count.
        saved += work.save_to_base(h, lines, false) != 0 ? 1 : 0;
        base.commit_transaction();
    }
    if (saved != orders) {
        bench_fail(name, QStringLiteral("%1 orders of %2 were saved").arg(saved).arg(orders));
        return;
    }
    // Written as a BENCH line and flushed at once, because the parent forwards this process's
    // output and the process ends right after.
    std::printf("BENCH %s mb=%.1f\n", qPrintable(name), resident_mb());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Child mode: argv[2] is engine_label(mysql) from the parent, and only "mariadb" selects the
    // MySQL side.
    if (argc == 3 && qstrcmp(argv[1], kMemoryAfterOrders) == 0) {
        memory_after_orders(qstrcmp(argv[2], "mariadb") == 0);
        return bench_exit_code();
    }
    for (const bool mysql : bench_engines_mysql()) {
        menu_benchmarks(mysql, kLargeShop);
        menu_benchmarks(mysql, kHypermarket);
        save_benchmarks(mysql);
    }
    // The memory figure in a process of its own, so nothing the benchmarks
    // above left behind counts in it.
    for (const bool mysql : bench_engines_mysql()) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The child's output goes to this process's channels, so its BENCH line appears with the
        // rest. It gets 600000 ms (ten minutes), and a timeout, a crash or a non-zero exit code is
        // reported as that engine's memory figure failing.
        child.start(QCoreApplication::applicationFilePath(), {kMemoryAfterOrders, engine_label(mysql)});
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            bench_fail(QStringLiteral("rss_after_orders_%1").arg(engine_label(mysql)), "the measuring process failed");
    }
    return bench_exit_code();
}
