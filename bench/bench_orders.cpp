#include "bench_menu_seed.h"
#include "bench_util.h"

#include "MenuCache.h"
#include "MenuPages.h"
#include "TDM_WORK_BASE.h"

#include <QSqlQuery>

namespace {

// The menu of a large shop: 50 000 items in groups of 50.
void menu_benchmarks()
{
    BenchWorkstation station;
    if (!station.ok)
        std::exit(1);
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, "sqlite");
    seed_large_menu(db, 50000);
    MenuCache cache(ctx, ctx.workplace());
    if (!cache.FillMemoryMenu())
        std::exit(1);
    MenuPages pages(ctx, cache);
    const QSqlDatabase menu = ctx.base().dbConnectionMenu();
    const auto raw = [&](const QString& statement, const QVariantList& values) {
        QSqlQuery q(menu);
        q.setForwardOnly(true);
        sql::exec(q, statement, values);
        int rows = 0;
        while (q.next())
            rows += q.value(0).toInt() >= 0 ? 1 : 0;
        return rows;
    };
    const QString columns = "pos_id, item_id, in_stop_list, parentid_g, item_name, price, isgroup, division_id, weight, "
                            "mainShtrih, complex, certificate, certificate_id, isservice, isdish";

    MenuPageState state;
    QList<menu_struct> page;
    // The page of a group also shows the group itself (the chain above "В начало").
    report("menu_page_of_a_group_vs_raw_query",
           [&] { pages.menu_sql(page, 25000, {}, state); },
           [&] {
               raw("SELECT " + columns + " FROM local_items WHERE pos_id = ?", {"25000"});
               raw("SELECT " + columns + " FROM local_items WHERE parentid_g = ? ORDER BY isgroup DESC, item_name LIMIT 22",
                   {"25000"});
           });
    report("menu_search_3_letters_vs_raw_query",
           [&] { pages.menu_sql(page, 0, QStringLiteral("р 4"), state); },
           [&] {
               raw("SELECT " + columns + " FROM local_items WHERE (search_name LIKE ? OR articul LIKE ?) "
                   "ORDER BY isgroup DESC, item_name LIMIT 24",
                   {"%Р 4%", "%Р 4%"});
           });
    report("menu_scan_barcode_vs_raw_query",
           [&] { pages.find_by_barcode(QStringLiteral("4600000031337"), false); },
           [&] {
               raw("SELECT " + columns + " FROM local_items WHERE isgroup = '0' AND mainShtrih = ? AND in_stop_list = '0'",
                   {"4600000031337"});
           });
}

// Saving orders: our save against the same rows inserted with raw prepared
// statements in one transaction.
void save_benchmarks(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    TDM_BASE& base = ctx.base();
    const QSqlDatabase db = base.dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    ctx.run().idap = 1;
    ctx.run().wpid = 1;
    ctx.run().employee_id = 1;
    ctx.run().interface_code = 3;
    sql::exec(db, "INSERT INTO d_changes (dtopen, idautomated_point, closed) VALUES (NOW(), 1, 0)");
    TDM_WORK_BASE work(ctx);
    const QString engine = mysql ? "mariadb" : "sqlite";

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
    const auto raw_save = [&](const QList<order_table_struct>& lines) {
        sql::exec(db, mysql ? "START TRANSACTION" : "BEGIN");
        QSqlQuery header(db);
        sql::exec(header,
                  "INSERT INTO d_order (idout, creationdt, changeid, employeeid, totalsum, idautomated_point, wpid) "
                  "VALUES (?, NOW(), 1, 1, ?, 1, 1)",
                  {1, 1000.0});
        const int id = header.lastInsertId().toInt();
        QSqlQuery line(db);
        line.prepare("INSERT INTO t_order (dt, orderid, itemid, parentid, note, printerid, complex, price, sum, quantity, "
                     "servicesum, discountsum, printed, measure_id, salesum, coocked) "
                     "VALUES (NOW(), ?, ?, 0, ?, ?, 0, ?, ?, ?, ?, ?, 0, 0, ?, 0)");
        for (const order_table_struct& l : lines) {
            for (const QVariant& v : QVariantList{id, l.item_id, l.note, l.division_id, l.price, l.sum, l.count,
                                                  l.service_sum, l.discount_sum, l.sale_sum})
                line.addBindValue(v);
            line.exec();
        }
        sql::exec(db, "COMMIT");
    };
    for (int size : {20, 100}) {
        QList<order_table_struct> prepared = make_lines(size);
        order_header_struct priced;
        work.recalc_order(priced, prepared);
        report(qPrintable(QStringLiteral("save_order_%1_lines_%2_vs_raw_inserts").arg(size).arg(engine)),
               [&] {
                   order_header_struct h;
                   h.employee_id = 1;
                   QList<order_table_struct> lines = prepared;
                   h.total_sum = priced.total_sum;
                   base.start_transaction();
                   if (work.save_to_base(h, lines, false) == 0)
                       std::abort();
                   base.commit_transaction();
               },
               [&] { raw_save(prepared); }, 7);
    }

    order_header_struct h;
    h.employee_id = 1;
    QList<order_table_struct> lines = make_lines(20);
    work.recalc_order(h, lines);
    base.start_transaction();
    work.save_to_base(h, lines, false);
    base.commit_transaction();
    QList<order_table_struct> all = lines;
    all.append(make_lines(5));
    work.recalc_order(h, all);
    const QList<order_table_struct> added = all.mid(lines.size());
    report(qPrintable(QStringLiteral("update_order_add_5_lines_%1_vs_raw_inserts").arg(engine)),
           [&] {
               QList<order_table_struct> fresh = added;
               base.start_transaction();
               if (work.update_to_base(h, fresh, false, true) == 0)
                   std::abort();
               base.commit_transaction();
           },
           [&] { raw_save(added); }, 7);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    menu_benchmarks();
    save_benchmarks(false);
    if (!qEnvironmentVariableIsEmpty("ZERIMO_TEST_MYSQL"))
        save_benchmarks(true);
    return 0;
}
