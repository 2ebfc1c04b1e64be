#include "bench_util.h"
#include "raw_http.h"

#include "BackofficeServer.h"
#include "TDM_HTTP.h"
#include "TDM_SYNC.h"

// Downloading the large shop's items (50 000 and the demo's) from the
// development back office on loopback, against the same answer fetched with
// plain libcurl, parsed, and inserted through the engine's own interface in
// one transaction. Each side logs in once, before the rounds; its work is the
// rows the table holds afterwards.
namespace {

const char* const kData = "/front/php_local/getDataToLocal.php";

// The answer's lines without line ends, blank lines left out.
QList<QByteArray> lines_of(const QByteArray& answer)
{
    QList<QByteArray> lines;
    for (QByteArray line : answer.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

// Writes the rows of a download answer as the workstation stores them: empty
// values as NULL, the upper-cased search copy of the name beside them, the
// row marker of the last row kept. Answers false when nothing could be written.
bool raw_insert(RawDb& db, const QList<QByteArray>& lines)
{
    if (lines.size() < 2)
        return false;
    QList<QByteArray> columns = lines.first().split(';');
    columns.removeLast();
    QByteArray names, marks;
    for (const QByteArray& c : columns) {
        names += '`' + c + "`,";
        marks += "?,";
    }
    const QByteArray statement = "INSERT INTO `s_items` (" + names + "`search_item_name`) VALUES (" + marks + "?)";
    db.begin();
    const std::unique_ptr<RawStatement> insert = db.prepare(statement);
    if (!insert)
        return false;
    QByteArray marker;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        line.replace("<enter>", "\r\n");
        QList<QByteArray> fields = line.split(';');
        marker = fields.takeLast();
        if (fields.size() != columns.size())
            return false;
        for (int c = 0; c < fields.size(); ++c) {
            fields[c].replace("<.,>", ";");
            if (fields[c].isEmpty())
                insert->bind_null(c);
            else
                insert->bind_text(c, fields[c]);
        }
        insert->bind_text(int(fields.size()), QString::fromUtf8(fields.value(3)).toUpper().toUtf8());
        insert->execute();
    }
    const std::unique_ptr<RawStatement> mark = db.prepare("UPDATE c_base SET key_value = ? WHERE key_name = 's_items'");
    if (mark) {
        mark->bind_text(0, marker);
        mark->execute();
    }
    return db.commit();
}

void download_benchmark(BackofficeServer& server, bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QString name = QStringLiteral("download_50k_items_vs_raw_%1").arg(station.engine());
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
    const std::unique_ptr<RawDb> raw = RawDb::same_as(db);
    RawHttp raw_http(server.url());
    if (!raw || !raw_http.login()) {
        bench_fail(name, "no raw connection");
        return;
    }
    // What the back office holds, asked once outside the rounds.
    const qint64 expected = lines_of(raw_http.post(kData, "type=s_items&syncDt=0")).size() - 1;

    const auto clear = [&] {
        sql::exec(db, "DELETE FROM s_items");
        ctx.base().set_option("s_items", "0");
    };
    const auto rows = [&] { return count_of(db, "SELECT COUNT(*) FROM s_items"); };
    compare(name, expected, {clear, [&] { sync.download_tables(db, {"s_items"}); }, rows},
            {clear,
             [&] {
                 if (!raw_insert(*raw, lines_of(raw_http.post(kData, "type=s_items&syncDt=0"))))
                     raw->exec("ROLLBACK");
             },
             rows},
            3);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BackofficeServer server(QStringLiteral("large"));
    if (!server.running()) {
        bench_fail("download", "the development back office did not start");
        return bench_exit_code();
    }
    for (const bool mysql : bench_engines_mysql())
        download_benchmark(server, mysql);
    return bench_exit_code();
}
