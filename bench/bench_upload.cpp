#include "bench_util.h"
#include "raw_http.h"

#include "BackofficeServer.h"
#include "HttpTransport.h"
#include "TDM_HTTP.h"
#include "TDM_SYNC.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <thread>

// Uploading 5 000 closed orders of 10 lines to the development back office
// on loopback, against the very same request bodies posted with plain
// libcurl on one kept-alive connection, each answer's id written back
// through the engine's own interface. Each round the orders get a new
// creation time, so the back office takes them as new documents for either
// side; a side's work is the documents of its round that arrived, each once,
// with every order marked as sent.
namespace {

const char* const kReceive = "/front/php_local/recieveDoc.php";

// Rounds are counted over both engines: one back office takes them all.
int g_round = 0;

QString creation_time(int round) { return QDate(2026, 1, 1).addDays(round).toString("yyyy-MM-dd") + " 10:00:00"; }

void upload_benchmark(BackofficeServer& server, bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const int orders = bench_size("ZERIMO_BENCH_ORDERS", 5000);
    const QString first_time = creation_time(++g_round);
    const QString name = QStringLiteral("upload_%1_orders_vs_raw_curl_%2").arg(orders).arg(station.engine());
    ctx.settings().write("develop_url", server.url());
    TDM_HTTP http(ctx);
    http.resolve_base_address();
    const QSqlDatabase db = ctx.base().dbConnect();
    QString response;
    if (!http.tryLogin(db, "kassa1.democafe", false, true, "demo", response)) {
        bench_fail(name, "the workstation did not log in");
        return;
    }
    TDM_SYNC sync(ctx, http);
    sync.baseStructure(db);

    sql::exec(db, "INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed, idlink) "
                  "VALUES (1, '2026-12-15 09:00:00', 1, 1, 1, 0, '1')");
    sql::exec(db, mysql ? "START TRANSACTION" : "BEGIN");
    QSqlQuery order(db), line(db);
    order.prepare("INSERT INTO d_order (id, idout, creationdt, dtclose, changeid, employeeid, totalsum, sumfromclient, "
                  "paymentid, closed, printed, idautomated_point, wpid) VALUES (?, ?, ?, "
                  "'2026-12-15 10:30:00', 1, 1, 1000, 1000, 1, 1, 1, 1, 1)");
    line.prepare("INSERT INTO t_order (orderid, itemid, quantity, price, sum, salesum, dt, note) "
                 "VALUES (?, ?, 1, 100, 100, 100, '2026-12-15 10:01:00', 'без сахара')");
    for (int id = 1; id <= orders; ++id) {
        order.addBindValue(id);
        order.addBindValue(id);
        order.addBindValue(first_time);
        order.exec();
        for (int item = 1; item <= 10; ++item) {
            line.addBindValue(id);
            line.addBindValue(item);
            line.exec();
        }
    }
    sql::exec(db, "COMMIT");

    // As in the program: on a worker thread with its own connections.
    const auto upload = [&] {
        std::thread worker([&] {
            auto connection = ctx.base().ConnectSync();
            auto logs = ctx.base().ConnectSyncLogs();
            sync.reverseSync(connection->db(), logs->db());
        });
        worker.join();
    };

    // The bodies the program sends, from the back office's log of a first upload.
    server.clear_requests();
    upload();
    QList<std::pair<qint64, FormFields>> sent; // local id, form
    for (const QJsonValue& r : server.requests()) {
        FormFields form;
        for (const QJsonValue& f : r.toObject().value("fields").toArray())
            form.append({f.toArray().at(0).toString(), f.toArray().at(1).toString()});
        if (form.value(0).second != QLatin1String("d_order"))
            continue;
        const qint64 id = QJsonDocument::fromJson(form.value(1).second.toUtf8()).object().value("id").toVariant().toLongLong();
        sent.append({id, form});
    }
    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    if (raw && !mysql)
        raw->exec("PRAGMA synchronous=NORMAL"); // as the program's worker connections write
    RawHttp raw_http(server.url());
    if (sent.size() != orders || !raw || !raw_http.login()) {
        bench_fail(name, QStringLiteral("%1 bodies captured of %2, or no raw connection").arg(sent.size()).arg(orders));
        return;
    }

    qint64 last_arrival = server.arrivals("d_order").last().toObject().value("id").toInteger();
    QList<std::pair<qint64, QByteArray>> bodies;
    // Every order unsent again, with the round's creation time.
    const auto fresh_round = [&] {
        ++g_round;
        sql::exec(db, "UPDATE d_order SET idlink = NULL, creationdt = ?", {creation_time(g_round)});
        server.clear_requests();
    };
    // The documents of this round that arrived, each once, when every order is marked as sent.
    const auto arrived = [&]() -> qint64 {
        const QJsonArray arrivals = server.arrivals("d_order", last_arrival);
        if (!arrivals.isEmpty())
            last_arrival = arrivals.last().toObject().value("id").toInteger();
        QSet<QString> documents;
        for (const QJsonValue& a : arrivals)
            if (a.toObject().value("local_id").toString().endsWith('@' + creation_time(g_round)))
                documents.insert(a.toObject().value("local_id").toString());
        const qint64 unmarked = count_of(db, "SELECT COUNT(*) FROM d_order WHERE idlink IS NULL");
        if (documents.size() != arrivals.size() || unmarked != 0)
            return -arrivals.size();
        return documents.size();
    };
    compare(name, orders, {fresh_round, upload, arrived},
            {[&] {
                 fresh_round();
                 bodies.clear();
                 for (const auto& [id, form] : sent) {
                     FormFields moved = form;
                     for (auto& field : moved)
                         field.second.replace(first_time, creation_time(g_round));
                     bodies.append({id, HttpTransport::encode_form(moved)});
                 }
             },
             [&] {
                 const std::unique_ptr<RawStatement> mark = raw->prepare("UPDATE d_order SET idlink = ? WHERE id = ?");
                 for (const auto& [id, body] : bodies) {
                     const QByteArray answer = raw_http.post(kReceive, body);
                     bool ok = false;
                     const qint64 office_id = answer.left(answer.indexOf(';')).trimmed().toLongLong(&ok);
                     if (!ok || !mark)
                         continue;
                     mark->bind_text(0, QByteArray::number(office_id));
                     mark->bind_int(1, id);
                     mark->execute();
                 }
             },
             arrived},
            3);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BackofficeServer server;
    if (!server.running()) {
        bench_fail("upload", "the development back office did not start");
        return bench_exit_code();
    }
    for (const bool mysql : bench_engines_mysql())
        upload_benchmark(server, mysql);
    return bench_exit_code();
}
