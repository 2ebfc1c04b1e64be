#include "bench_util.h"

#include "BackofficeServer.h"
#include "TDM_HTTP.h"
#include "TDM_SYNC.h"
#include "sql_util.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>

#include <curl/curl.h>

#include <thread>

// Uploading 5 000 closed orders of 10 lines to the development back office
// on loopback, against the very same request bodies posted with raw libcurl
// on one kept-alive connection.
namespace {

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BackofficeServer server;
    BenchWorkstation station;
    if (!server.running() || !station.ok)
        return 1;
    AppContext& ctx = *station.ctx;
    ctx.settings().write("develop_url", server.url());
    TDM_HTTP http(ctx);
    http.resolve_base_address();
    const QSqlDatabase db = ctx.base().dbConnect();
    QString response;
    if (!http.tryLogin(db, "kassa1.democafe", false, true, "demo", response))
        return 1;
    TDM_SYNC sync(ctx, http);
    sync.baseStructure(db);

    const int orders = qEnvironmentVariableIntValue("ZERIMO_BENCH_ORDERS") > 0 ? qEnvironmentVariableIntValue("ZERIMO_BENCH_ORDERS") : 5000;
    sql::exec(db, "INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed, idlink) "
                  "VALUES (1, '2026-12-15 09:00:00', 1, 1, 1, 0, '1')");
    sql::exec(db, "BEGIN");
    QSqlQuery order(db), line(db);
    order.prepare("INSERT INTO d_order (id, idout, creationdt, dtclose, changeid, employeeid, totalsum, sumfromclient, "
                  "paymentid, closed, printed, idautomated_point, wpid) VALUES (?, ?, '2026-12-15 10:00:00', "
                  "'2026-12-15 10:30:00', 1, 1, 1000, 1000, 1, 1, 1, 1, 1)");
    line.prepare("INSERT INTO t_order (orderid, itemid, quantity, price, sum, salesum, dt, note) "
                 "VALUES (?, ?, 1, 100, 100, 100, '2026-12-15 10:01:00', 'без сахара')");
    for (int id = 1; id <= orders; ++id) {
        order.addBindValue(id);
        order.addBindValue(id);
        order.exec();
        for (int item = 1; item <= 10; ++item) {
            line.addBindValue(id);
            line.addBindValue(item);
            line.exec();
        }
    }
    sql::exec(db, "COMMIT");

    server.clear_requests();
    QElapsedTimer ours_timer;
    ours_timer.start();
    // As in the program: on a worker thread with its own connections.
    std::thread worker([&] {
        auto connection = ctx.base().ConnectSync();
        auto logs = ctx.base().ConnectSyncLogs();
        sync.reverseSync(connection->db(), logs->db());
    });
    worker.join();
    const double ours_ms = double(ours_timer.nsecsElapsed()) / 1e6;
    const int uploaded = sql::scalar(db, "SELECT count(*) FROM d_order WHERE idlink IS NOT NULL").toInt();

    // The same bodies, from the back office's log of what we sent.
    QList<QByteArray> bodies;
    for (const QJsonValue& r : server.requests()) {
        const QJsonArray fields = r.toObject().value("fields").toArray();
        if (fields.isEmpty() || fields.at(0).toArray().at(1).toString() != "d_order")
            continue;
        FormFields form;
        for (const QJsonValue& f : fields)
            form.append({f.toArray().at(0).toString(), f.toArray().at(1).toString()});
        bodies << HttpTransport::encode_form(form);
    }
    CURL* raw = curl_easy_init();
    curl_easy_setopt(raw, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(raw, CURLOPT_WRITEFUNCTION, discard);
    const QByteArray login_url = (server.url() + "/login_ajax.php").toUtf8();
    curl_easy_setopt(raw, CURLOPT_URL, login_url.constData());
    curl_easy_setopt(raw, CURLOPT_POSTFIELDS, "login=kassa1.democafe&password=demo&chk=0");
    curl_easy_perform(raw);
    const QByteArray upload_url = (server.url() + "/front/php_local/recieveDoc.php").toUtf8();
    curl_easy_setopt(raw, CURLOPT_URL, upload_url.constData());
    QElapsedTimer raw_timer;
    raw_timer.start();
    for (const QByteArray& body : bodies) {
        curl_easy_setopt(raw, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_setopt(raw, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_perform(raw);
    }
    const double raw_ms = double(raw_timer.nsecsElapsed()) / 1e6;
    curl_easy_cleanup(raw);

    std::printf("BENCH upload_5000_orders_vs_raw_curl ratio=%.3f ms=%.3f (uploaded=%d, %.0f orders/s, raw bodies=%lld)\n",
                raw_ms > 0 ? ours_ms / raw_ms : 0.0, ours_ms, uploaded, uploaded / (ours_ms / 1000.0),
                static_cast<long long>(bodies.size()));
    return 0;
}
