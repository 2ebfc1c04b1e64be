#include "bench_util.h"

#include "BackofficeServer.h"
#include "TDM_HTTP.h"
#include "TDM_SYNC.h"
#include "sql_util.h"

#include <QCoreApplication>
#include <QSqlQuery>

// Downloading the large shop's 50 000 items from the development back office
// on loopback, against the same rows fetched with one raw request and
// inserted with a raw prepared statement in one transaction; on SQLite and,
// when a test server is there, on MariaDB.
namespace {

void run_engine(const char* engine, BackofficeServer& server, bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok) {
        std::printf("BENCH download_50k_%s skipped: no database\n", engine);
        return;
    }
    AppContext& ctx = *station.ctx;
    ctx.settings().write("develop_url", server.url());
    TDM_HTTP http(ctx);
    http.resolve_base_address();
    const QSqlDatabase db = ctx.base().dbConnect();
    QString response;
    if (!http.tryLogin(db, "kassa1.democafe", false, true, "demo", response))
        return;
    TDM_SYNC sync(ctx, http);
    sync.baseStructure(db);

    const auto clear = [&] {
        sql::exec(db, "DELETE FROM s_items");
        ctx.base().set_option("s_items", "0");
    };
    double first_ms = 0;
    report((std::string("download_50k_items_vs_raw_") + engine).c_str(),
           [&] {
               clear();
               QElapsedTimer t;
               t.start();
               sync.download_tables(db, {"s_items"});
               first_ms = double(t.nsecsElapsed()) / 1e6;
           },
           [&] {
               clear();
               HttpTransport raw;
               HttpRequest login;
               login.url = server.url() + "/login_ajax.php";
               login.post = true;
               login.body = HttpTransport::encode_form({{"login", "kassa1.democafe"}, {"password", "demo"}, {"chk", "0"}});
               raw.perform(login);
               HttpRequest request;
               request.url = server.url() + "/front/php_local/getDataToLocal.php";
               request.post = true;
               request.body = HttpTransport::encode_form({{"type", "s_items"}, {"syncDt", "0"}});
               request.timeout_ms = 60000;
               const QStringList lines = raw.perform(request).body.split('\n', Qt::SkipEmptyParts);
               QStringList columns = lines.first().split(';');
               columns.removeLast();
               sql::exec(db, mysql ? "START TRANSACTION" : "BEGIN");
               QSqlQuery insert(db);
               insert.prepare("INSERT INTO s_items (" + columns.join(',') + ") VALUES ("
                              + QStringList(columns.size(), "?").join(',') + ")");
               for (qsizetype i = 1; i < lines.size(); ++i) {
                   const QStringList values = lines[i].split(';');
                   for (int c = 0; c < columns.size(); ++c)
                       insert.bindValue(c, values.value(c).isEmpty() ? QVariant() : QVariant(values.value(c)));
                   insert.exec();
               }
               sql::exec(db, "COMMIT");
           },
           3);
    const int rows = sql::scalar(db, "SELECT count(*) FROM s_items").toInt();
    // Our last round left the table full and its marker current.
    clear();
    sync.download_tables(db, {"s_items"});
    QElapsedTimer again;
    again.start();
    sync.download_tables(db, {"s_items"});
    const double unchanged_ms = double(again.nsecsElapsed()) / 1e6;
    std::printf("BENCH download_unchanged_vs_first_%s ratio=%.3f ms=%.3f (rows=%d)\n", engine,
                first_ms > 0 ? unchanged_ms / first_ms : 0.0, unchanged_ms, rows);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BackofficeServer server(QStringLiteral("large"));
    if (!server.running())
        return 1;
    run_engine("sqlite", server, false);
    if (!qEnvironmentVariable("ZERIMO_TEST_MYSQL").isEmpty())
        run_engine("mariadb", server, true);
    return 0;
}
