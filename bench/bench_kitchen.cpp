/*
 * Times the kitchen side in two pairs, both starting from the shift that seed_kitchen_shift
 * writes. The first pair times KitchenScreen's refresh against the same reads through prepared
 * statements. The second times a cook's status change that OrderBoardServer broadcasts to
 * WebSocket boards, against the same update, read and frames written to plain TCP sockets. The
 * broadcast needs the Qt event loop, which spin_until drives in short slices until every client
 * has what it should or two seconds pass. Each pair runs once for each engine, and its work is the
 * rows or the complete clients delivered.
 */
#include "bench_menu_seed.h"
#include "bench_util.h"

#include "KitchenAdvance.h"
#include "KitchenScreen.h"
#include "OrderBoardServer.h"
#include "WorkstationSettings.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

namespace {

// Each division is both a printerid on the lines and a cook_division_ setting on the workstation.
constexpr int kDivisions = 8;
constexpr int kOrders = 50;
constexpr int kLinesPerOrder = 10;  // 500 open lines in the shift

// A shift of `kOrders` open orders with `kLinesPerOrder` new kitchen lines
// each, spread over `kDivisions` divisions, every division chosen on the
// workstation. Every fifth line has a refusal, every order a combo line with
// two components. Answers false when the rows are not all there.
bool seed_kitchen_shift(AppContext& ctx, const QSqlDatabase& db)
{
    ctx.run().idap = 1;
    ctx.run().employee_id = 1;
    const QDateTime open(QDate(2026, 12, 14), QTime(10, 0));
    // The clock is fixed one hour after the shift opens.
    ctx.clock().set_fixed(open.addSecs(3600));
    ctx.base().start_transaction();
    sql::exec(db, "INSERT INTO d_changes (id, dtopen, idautomated_point, closed) VALUES (1, ?, 1, 0)", {open});
    sql::exec(db, "INSERT INTO s_employee (id, name, isuser) VALUES (1, 'Официант', 1)");
    sql::exec(db, "INSERT INTO s_objects (id, name) VALUES (1, 'Стол 1')");
    for (int d = 1; d <= kDivisions; ++d) {
        sql::exec(db, "INSERT INTO s_subdivision (id, name) VALUES (?, ?)", {d, QStringLiteral("Цех %1").arg(d)});
        // Choosing every division in the settings is what the screen's filter is checked against
        // in kitchen_refresh_benchmark.
        ctx.settings().write(QStringLiteral("cook_division_%1").arg(d), QString::number(d));
    }
    // Seeds 24 items, three per division. Items 8, 16 and 24 are combos (i % 8 == 0), cook time is
    // 5 + i % 20 and i_printer is 1 + i % 8.
    for (int i = 1; i <= kDivisions * 3; ++i)
        sql::exec(db, "INSERT INTO s_items (id, idout, name, parentid, isgroup, price, complex, cook_time, i_printer) "
                      "VALUES (?, ?, ?, 0, 0, 100, ?, ?, ?)",
                  {i, i, QStringLiteral("Блюдо %1").arg(i), i % kDivisions == 0 ? 1 : 0, 5 + i % 20, 1 + i % kDivisions});
    QSqlQuery line(db);
    line.prepare("INSERT INTO t_order (id, orderid, itemid, parentid, quantity, price, sum, printerid, coocked, dt) "
                 "VALUES (?, ?, ?, ?, ?, 100, 100, ?, ?, ?)");
    int next_line = 1;
    // Binds the values in column order and returns the new line's id. The ids count up from 1
    // across all inserts, so a refusal can refer to the line it refuses.
    const auto add_line = [&](int order, int item, int parent, double quantity, int division, QVariant coocked, int minute) {
        line.addBindValue(next_line);
        line.addBindValue(order);
        line.addBindValue(item);
        line.addBindValue(parent);
        line.addBindValue(quantity);
        line.addBindValue(division);
        line.addBindValue(coocked);
        line.addBindValue(open.addSecs(minute * 60));
        line.exec();
        return next_line++;
    };
    for (int o = 1; o <= kOrders; ++o) {
        sql::exec(db, "INSERT INTO d_order (id, idout, creationdt, changeid, employeeid, objectid, closed) "
                      "VALUES (?, ?, ?, 1, 1, 1, 0)",
                  {o, 100 + o, open.addSecs(o * 60)});
        for (int l = 0; l < kLinesPerOrder; ++l) {
            const int item = 1 + (o * kLinesPerOrder + l) % (kDivisions * 3);
            const int division = 1 + item % kDivisions;
            const int id = add_line(o, item, 0, 2, division, QVariant(0), o + l);
            if (l % 5 == 0)
                add_line(o, item, 0, -1, division, QVariant(id), o + l + 1);
            if (item % kDivisions == 0) {  // a combo: its components are not lines of their own on the screen
                // The components carry the combo's id as parentid, so both the count below and the
                // screen's line filter leave them out.
                add_line(o, 1, id, 1, division, QVariant(0), o + l);
                add_line(o, 2, id, 1, division, QVariant(0), o + l);
            }
        }
    }
    ctx.base().commit_transaction();
    // The seed holds when there are 500 top-level lines with positive quantity and exactly 8
    // distinct printerids. Refusals (negative quantity) and components (parentid set) fall outside
    // the first count.
    return count_of(db, "SELECT COUNT(*) FROM t_order WHERE parentid = 0 AND quantity > 0") == kOrders * kLinesPerOrder &&
           count_of(db, "SELECT COUNT(DISTINCT printerid) FROM t_order") == kDivisions;
}

// Reads every row of a statement through the engine's interface, whole
// numbers bound as such; the rows read.
qint64 raw_rows(RawDb& raw, const QByteArray& statement, const QList<qint64>& values)
{
    // Returns -1 when prepare fails; the values bind by position from 0.
    const std::unique_ptr<RawStatement> q = raw.prepare(statement);
    if (!q)
        return -1;
    for (int i = 0; i < values.size(); ++i)
        q->bind_int(i, values[i]);
    return q->read_all();
}

// The kitchen screen's refresh (the timer's tick: order list and the selected
// order's lines, with refusals and combo components) on a shift of 500 open
// lines over 8 chosen divisions, against the same reads through the
// engine's interface. Each side's work is the orders and lines it delivered.
void kitchen_refresh_benchmark(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    const QString name = QStringLiteral("kitchen_refresh_500_lines_8_divisions_vs_raw_queries_") + station.engine();
    if (!seed_kitchen_shift(ctx, db)) {
        bench_fail(name, QStringLiteral("the shift was not seeded"));
        return;
    }
    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    if (!raw) {
        bench_fail(name, QStringLiteral("no raw connection"));
        return;
    }
    KitchenScreen screen(ctx, nullptr, true);
    screen.init_form_cook();
    // After init_form_cook the filter must hold all eight divisions written to the settings, or
    // the two sides would not read the same lines.
    if (screen.filter.divisions.size() != kDivisions) {
        bench_fail(name, QStringLiteral("the screen chose %1 divisions").arg(screen.filter.divisions.size()));
        return;
    }
    // Sets up the order list and a selection for refresh to keep; the selected order's id then
    // feeds the baseline's per-order reads.
    screen.rebuild(-1);
    screen.select_order(int(screen.orders.size()) - 1);  // the oldest order stays selected
    const qint64 selected = screen.orders.value(screen.selected_order).order_id;

    // Inlines the eight division ids into the line filter: top-level lines with positive quantity
    // on a chosen division that are not yet cooked.
    const QByteArray divisions = "1,2,3,4,5,6,7,8";
    const QByteArray line_filter = "t.printerid <> 0 AND t.quantity > 0 AND t.parentid = 0 AND (t.coocked IS NULL OR "
                                   "t.coocked = 0) AND t.printerid IN (" + divisions + ") ";
    qint64 raw_work = 0;
    BenchResult result;
    if (!compare(name, kOrders + kLinesPerOrder,
                 {{}, [&] { screen.refresh(); }, [&] { return qint64(screen.orders.size() + screen.lines.size()); }},
                 {{},
                  [&] {
                      // The latest shift of point 1, which the order list is filtered by.
                      const qint64 shift = raw->number("SELECT id FROM d_changes WHERE idautomated_point = 1 ORDER BY id DESC LIMIT 1");
                      // Reads the 50 orders that have at least one such line, newest first; these
                      // rows count as work.
                      raw_work = raw_rows(*raw,
                                          "SELECT d.id, d.idout, e.name, o.name FROM d_order d "
                                          "LEFT JOIN s_employee e ON e.id = d.employeeid "
                                          "LEFT JOIN s_objects o ON o.id = d.objectid "
                                          "WHERE d.changeid = ? AND d.closed = 0 AND EXISTS (SELECT 1 FROM t_order t "
                                          "WHERE t.orderid = d.id AND " + line_filter + ") ORDER BY d.id DESC",
                                          {shift});
                      // The selected order's refusals and combo components are read but not
                      // counted as work.
                      raw_rows(*raw, "SELECT coocked, quantity FROM t_order WHERE orderid = ? AND quantity < 0", {selected});
                      raw_rows(*raw,
                               "SELECT t.parentid, i.name FROM t_order t LEFT JOIN s_items i ON i.id = t.itemid "
                               "WHERE t.orderid = ? AND t.parentid <> 0 AND t.quantity > 0 ORDER BY t.id",
                               {selected});
                      // Adds the selected order's 10 open lines, for an expected total of 50 + 10
                      // = 60.
                      raw_work += raw_rows(*raw,
                                           "SELECT t.id, COALESCE(t.coocked, 0), i.name, i.complex, t.quantity, "
                                           "COALESCE(i.cook_time, 0), t.dt, t.note, t.printerid FROM t_order t "
                                           "LEFT JOIN s_items i ON i.id = t.itemid WHERE t.orderid = ? AND " +
                                               line_filter + "ORDER BY t.id DESC",
                                           {selected});
                  },
                  [&] { return raw_work; }},
                 7, &result))
        return;
    // The target is at most twice the baseline and 30 ms.
    bench_check_target(name, result, 2.0, 30.0);
}

// Spins the event loop until `done` holds or two seconds pass.
bool spin_until(const std::function<bool()>& done)
{
    // elapsed is in milliseconds, so the budget is 2000 ms.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 2000)
            return false;
        // Each pass lets queued socket and timer events run for up to 1 ms before the condition is
        // tested again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A cook's status change reaching 20 board clients connected over WebSocket
// on loopback: the line's update, then "clear" and the open orders' statuses
// on every board. The baseline does the same update and read through the
// engine's interface and writes the same frames to 20 plain TCP connections.
// Each side's work is the clients that received the whole new picture.
void board_broadcast_benchmark(bool mysql)
{
    constexpr int kClients = 20;
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    const QString name = QStringLiteral("board_status_change_to_20_clients_vs_raw_sockets_") + station.engine();
    if (!seed_kitchen_shift(ctx, db)) {
        bench_fail(name, QStringLiteral("the shift was not seeded"));
        return;
    }
    // Sets each line's printerid to its item's i_printer before the board server reads anything.
    sql::exec(db, "UPDATE t_order SET printerid = (SELECT i_printer FROM s_items WHERE s_items.id = t_order.itemid)");
    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    OrderBoardServer server(ctx);
    // Port 0 lets the system pick a free port, which is read back later through server.port().
    if (!raw || !server.start(0, OrderBoardServer::Handshake::Rfc)) {
        bench_fail(name, QStringLiteral("no raw connection or no board server"));
        return;
    }
    // The board's current messages; each board must receive this many, 51, in every run to count
    // as complete.
    const QStringList picture = server.board_messages();
    if (picture.size() != kOrders + 1) {
        bench_fail(name, QStringLiteral("the board has %1 messages").arg(picture.size()));
        return;
    }

    // Our side: 20 boards on the board server.
    std::vector<std::unique_ptr<QWebSocket>> boards;
    std::vector<int> received(kClients, 0);
    for (int i = 0; i < kClients; ++i) {
        boards.push_back(std::make_unique<QWebSocket>());
        // Each board counts text messages; i is captured by value, so every lambda updates its own
        // slot.
        QObject::connect(boards.back().get(), &QWebSocket::textMessageReceived,
                         [&received, i](const QString&) { ++received[size_t(i)]; });
        boards.back()->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.port())));
    }
    // A run can be measured only once all 20 boards are registered with the server.
    if (!spin_until([&] { return server.client_count() == kClients; })) {
        bench_fail(name, QStringLiteral("only %1 boards connected").arg(server.client_count()));
        return;
    }

    // The baseline: 20 plain TCP connections on loopback.
    QTcpServer plain;
    // Listens on a free loopback port; the baseline writes to the server-side sockets it accepts.
    plain.listen(QHostAddress::LocalHost, 0);
    std::vector<std::unique_ptr<QTcpSocket>> plain_clients;
    std::vector<QTcpSocket*> plain_accepted;
    for (int i = 0; i < kClients; ++i) {
        plain_clients.push_back(std::make_unique<QTcpSocket>());
        plain_clients.back()->connectToHost(QHostAddress::LocalHost, plain.serverPort());
    }
    // Each pass drains every pending connection until all 20 are accepted.
    spin_until([&] {
        while (QTcpSocket* s = plain.nextPendingConnection())
            plain_accepted.push_back(s);
        return int(plain_accepted.size()) == kClients;
    });
    std::vector<qint64> plain_received(kClients, 0);
    for (int i = 0; i < kClients; ++i)
        QObject::connect(plain_clients[size_t(i)].get(), &QTcpSocket::readyRead, [&plain_received, &plain_clients, i] {
            plain_received[size_t(i)] += plain_clients[size_t(i)]->readAll().size();
        });

    // The first top-level line with positive quantity, whose status the cook changes on both
    // sides.
    const int line_id = int(count_of(db, "SELECT MIN(id) FROM t_order WHERE parentid = 0 AND quantity > 0"));
    KitchenAdvance advance(ctx, db, &server);
    // Counts the clients whose received total reached each: messages for boards, bytes for plain
    // sockets.
    const auto complete = [&](const auto& counts, qint64 each) {
        qint64 n = 0;
        for (const auto c : counts)
            n += c >= each ? 1 : 0;
        return n;
    };
    qint64 frame_bytes = 0;
    // Puts the line back to status 0 before every run. Both sides change it only from 0 to 1, so
    // without the reset a second run would change nothing.
    const auto reset = [&] {
        sql::exec(db, "UPDATE t_order SET coocked = 0 WHERE id = ?", {line_id});
        std::fill(received.begin(), received.end(), 0);
        std::fill(plain_received.begin(), plain_received.end(), 0);
    };
    BenchResult result;
    if (!compare(name, kClients,
                 {reset,
                  [&] {
                      QString error;
                      // The board is sent only when compare_and_set reports one changed line; the
                      // wait ends when all 20 boards hold 51 messages, or after two seconds.
                      if (advance.compare_and_set(line_id, 0, 1, &error) == 1)
                          server.send_board();
                      spin_until([&] { return complete(received, qint64(picture.size())) == kClients; });
                  },
                  [&] { return complete(received, qint64(picture.size())); }},
                 {reset,
                  [&] {
                      // The update changes the line only while its quantity is positive and its
                      // status is still 0.
                      const std::unique_ptr<RawStatement> update =
                          raw->prepare("UPDATE t_order SET coocked = ? WHERE id = ? AND quantity > 0 AND COALESCE(coocked, 0) = ?");
                      update->bind_int(0, 1);
                      update->bind_int(1, line_id);
                      update->bind_int(2, 0);
                      update->execute();
                      // Reads the orders of the open shift created since it opened, each with its
                      // lowest line status, keeping those below 3 in creation order.
                      const std::unique_ptr<RawStatement> read = raw->prepare(
                          "SELECT d.idout, MIN(COALESCE(t.coocked, 0)) AS status FROM d_order d "
                          "JOIN d_changes c ON c.id = d.changeid AND c.closed = 0 "
                          "JOIN t_order t ON t.orderid = d.id AND t.quantity > 0 AND t.printerid <> 0 AND t.parentid = 0 "
                          "WHERE d.creationdt >= c.dtopen GROUP BY d.id, d.idout, d.creationdt "
                          "HAVING MIN(COALESCE(t.coocked, 0)) < 3 ORDER BY d.creationdt, d.id");
                      // Each text is preceded by the byte 0x81 and a single byte holding its
                      // length, starting with clear.
                      QByteArray frames = "\x81\x05" "clear";
                      if (read->execute())
                          while (read->next()) {
                              // Each order becomes idout-status: order 1 gives 101-0, because its
                              // other lines are still at 0 after its first line moves to 1.
                              const QByteArray text = QByteArray(read->text(0).data(), qsizetype(read->text(0).size())) + '-' +
                                                      QByteArray(read->text(1).data(), qsizetype(read->text(1).size()));
                              frames += char(0x81);
                              frames += char(text.size());
                              frames += text;
                          }
                      // Each plain client must receive this many bytes to count as complete.
                      frame_bytes = frames.size();
                      for (QTcpSocket* s : plain_accepted)
                          s->write(frames);
                      spin_until([&] { return complete(plain_received, frame_bytes) == kClients; });
                  },
                  [&] { return complete(plain_received, frame_bytes); }},
                 7, &result))
        return;
    // The ratio against bare sockets shows what WebSocket and our layers cost;
    // the target is the time.
    bench_check_target(name, result, 1e9, 50.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both kitchen benchmarks run for each engine, each on its own station and freshly seeded
    // shift.
    for (const bool mysql : bench_engines_mysql()) {
        kitchen_refresh_benchmark(mysql);
        board_broadcast_benchmark(mysql);
    }
    return bench_exit_code();
}
