// The workstation's synchronisation against a back office that answers with
// random faults on random paths: broken and hostile answers, slow answers
// past the time-out, dropped connections, error statuses. After every faulty
// run the database must hold no half-applied table, the run must not claim
// success when it was given an answer it should not trust, and once the
// faults are gone the next runs must reach the database a clean run gives.
//
// Its line: runs = hostile answers served (both engines); lost and dup =
// shifts, cash documents and paid orders not stored, or linked wrongly, or
// taken twice by the back office (counted from what arrived: a resend is
// allowed only before the workstation marked the document sent, and only
// unchanged), once the faults are gone; partial = a table holding values no clean run gives, or
// missing rows below its stored change marker, right after a faulty run;
// wrong_report = a run that said it did all it should after an answer it
// could tell was broken; diverged = tables still differing from the clean
// ones after four fault-free runs. A crash ends the part without its line.
#include "ArrivalCount.h"
#include "BackofficeTest.h"
#include "ReliabilityLine.h"
#include "TDM_SYNC.h"
#include "sql_util.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSet>
#include <QSqlRecord>
#include <QThread>

#include <cstdio>
#include <map>
#include <vector>

namespace {

const QString kStatus = QStringLiteral("/front/php_local/inet_status.php");
const QString kCheck = QStringLiteral("/front/php_local/answerToCheckConnection.php");
const QString kStructure = QStringLiteral("/front/php_local/actualBaseStruct.php");
const QString kScripts = QStringLiteral("/front/php_local/base_changes.php");
const QString kList = QStringLiteral("/front/php_local/need_download.php");
const QString kTable = QStringLiteral("/front/php_local/getDataToLocal.php");
const QString kDelete = QStringLiteral("/front/php_local/delete_.php");
const QString kUpload = QStringLiteral("/front/php_local/recieveDoc.php");
const QString kCash = QStringLiteral("/company/ajax.php");

// Short time-outs, so that an answer past the time-out costs a second or
// two. The client notices silence at its next progress tick (about once a
// second), so a late answer is made well later than the time-out.
constexpr int kTimeoutMs = 500;
constexpr int kPastTimeoutMs = 2000;
// Hostile answers wanted per engine (about 100 s in a Debug build), and the
// longest one engine may take on a slow machine before the part gives up.
constexpr int kWantedPerEngine = 320;
constexpr qint64 kBudgetPerEngineMs = 300000;
// Rows the loop adds on its own (ids from here) for the deletion check.
constexpr int kStrayId = 900000;

struct Totals
{
    int hostile = 0, lost = 0, dup = 0, partial = 0, wrong_report = 0, diverged = 0;
};
Totals g_totals;
quint32 g_seed = reliability::seed();

// Prints the part's line once every engine has run.
class LineAtTheEnd : public ::testing::Environment
{
public:
    void TearDown() override
    {
        reliability::print_line("hostile_backoffice", g_totals.hostile, g_totals.lost, g_totals.dup, g_totals.partial,
                                g_seed, {{"wrong_report", g_totals.wrong_report}, {"diverged", g_totals.diverged}});
    }
};
const auto* g_line = ::testing::AddGlobalTestEnvironment(new LineAtTheEnd);

// Which kinds an answer of a path can be served with. The account check
// only gets faults of the line and the server (its values are the
// workstation's own data, not what this loop compares), and the structure
// answers no renamed tables (their statements are the back office's own SQL).
QStringList kinds_for(const QString& path)
{
    QStringList kinds{"refuse", "status500", "redirect302", "delay", "slow", "garbage", "truncate", "malformed_json"};
    if (path == kStatus || path == kCheck)
        return kinds;
    kinds << "wrong_types" << "huge_values" << "duplicate_markers" << "missing_markers";
    if (path != kStructure && path != kScripts)
        kinds << "unknown_names" << "sql_names";
    return kinds;
}

// Whether a run that was served this answer must say it failed. Answers a
// workstation cannot tell from good ones are left out: a cut at a line's
// end, duplicated rows (written twice, the same either way), a list or an
// id list that lost its last element, and every fault of the account
// check, which a run overcomes by logging in again, as it should.
bool must_fail(const QString& path, const QString& kind)
{
    static const QStringList transport{"refuse", "status500", "redirect302", "delay", "slow", "garbage", "malformed_json"};
    if (path == kCheck)
        return false;
    // "{\"" before the version line's "x" is read past, as it should be: the
    // version after the ";" is whole, and no statement came.
    if (path == kStructure && kind == QLatin1String("malformed_json"))
        return false;
    if (transport.contains(kind))
        return true;
    if (kind == QLatin1String("truncate") || kind == QLatin1String("duplicate_markers"))
        return false;
    if (kind == QLatin1String("missing_markers"))
        return path == kTable || path == kUpload || path == kCash;
    // wrong types, huge values, unknown and SQL-shaped names
    return true;
}

class HostileBackoffice : public BackofficeTest
{
protected:
    void SetUp() override
    {
        BackofficeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        http->longest_timeout_ms = kTimeoutMs;
        sync = std::make_unique<TDM_SYNC>(ctx(), *http);
        random.seed(g_seed + (mysql() ? 1 : 0));
        for (const Upload& u : uploads())
            arrivals.emplace(u.type, std::make_unique<reliability::ArrivalCount>(server, u.type));
    }
    void TearDown() override
    {
        arrivals.clear();
        sync.reset();
        BackofficeTest::TearDown();
    }

    // What a full run does after its internet check, upload included; true
    // when every step said it did all it should.
    bool run()
    {
        if (!http->check_internet_connection() || !http->auth(db()) || !http->tryLoginUseCookies(db(), true))
            return false;
        ctx().settings().write("sync_iteration_to_back", "4"); // this run uploads
        bool ok = true;
        for (const TDM_SYNC::StepResult& step : sync->full_run(db(), base().dbLogs(), "test", {}))
            ok = ok && step.ok;
        look_at_arrivals();
        return ok;
    }

    // The documents the loop makes to send: the table, the back office's
    // kind of them, and which rows are still to send.
    struct Upload
    {
        const char* table;
        const char* type;
        const char* unsent;
    };
    static std::vector<Upload> uploads()
    {
        return {{"d_changes", "d_changes", "idlink IS NULL"},
                {"d_cash_income", "cash_add", "conducted = 0 OR idlink IS NULL"},
                {"d_order", "d_order", "idlink IS NULL"}};
    }

    // What the workstation marked sent after a run, read before the arrivals
    // are: whatever arrives of them afterwards arrived twice.
    void look_at_arrivals()
    {
        for (const Upload& u : uploads()) {
            QSet<QString> marked;
            QSqlQuery q(db());
            q.exec(QStringLiteral("SELECT id FROM %1 WHERE NOT (%2)").arg(u.table, u.unsent));
            while (q.next())
                marked.insert(q.value(0).toString());
            arrivals.at(u.type)->look(marked);
        }
    }

    QString key_of(const QString& table) const
    {
        return table == QLatin1String("d_balance_total") ? QStringLiteral("clientid") : QStringLiteral("id");
    }

    QStringList tables()
    {
        QStringList list;
        for (const QString& t : TDM_SYNC::list_b())
            if (sql::table_exists(db(), t))
                list << t;
        return list;
    }

    // Every row of every synchronised table: table -> key -> the row's values.
    using Snapshot = QHash<QString, QHash<QString, QString>>;
    Snapshot snapshot()
    {
        Snapshot s;
        for (const QString& table : tables()) {
            QSqlQuery q(db());
            q.setForwardOnly(true);
            EXPECT_TRUE(q.exec("SELECT * FROM " + sql::quote_identifier(db(), table))) << table.toStdString();
            const int key = q.record().indexOf(key_of(table));
            // Scripts are downloaded and uploaded both: their back-office
            // number and link are the upload's marks, written when (and only
            // when) an upload's answer is taken, not values a download gives.
            const QStringList marks = table == QLatin1String("s_scripts") ? QStringList{"idlink", "idout"} : QStringList{};
            auto& rows = s[table];
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i) {
                    if (marks.contains(q.record().fieldName(i), Qt::CaseInsensitive))
                        continue;
                    values << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
                }
                rows.insert(q.value(key).toString(), values.join(QChar(0x1f)));
            }
        }
        return s;
    }

    // The back office's rows of every table with their change markers: key -> marker.
    QHash<QString, QHash<QString, QString>> server_markers()
    {
        QHash<QString, QHash<QString, QString>> markers;
        for (const QString& table : tables()) {
            const QString answer = http->postQuery(kTable, {{"type", table}, {"syncDt", "0"}});
            const QStringList lines = TDM_HTTP::answer_lines(answer);
            for (int i = 1; i < lines.size(); ++i) {
                const QString line = QString(lines[i]).replace("<enter>", "\r\n");
                markers[table].insert(line.section(';', 0, 0), line.section(';', -1));
            }
        }
        return markers;
    }

    // Runs without faults until the tables match the clean ones (at most four).
    bool recover(const Snapshot& clean, QString* difference)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const bool ok = run();
            *difference = compare(snapshot(), clean);
            if (ok && difference->isEmpty())
                return true;
        }
        return false;
    }

    static QString compare(const Snapshot& now, const Snapshot& clean)
    {
        QStringList differ;
        for (auto it = clean.cbegin(); it != clean.cend(); ++it)
            if (now.value(it.key()) != it.value())
                differ << it.key();
        return differ.join(',');
    }

    // No table half applied: each row that is there holds the clean values
    // (or is one of the loop's own stray rows), and every row up to the
    // table's stored marker is there.
    QString half_applied(const Snapshot& clean, const QHash<QString, QHash<QString, QString>>& markers)
    {
        QStringList problems;
        const Snapshot now = snapshot();
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            const QString& table = it.key();
            const auto& clean_rows = clean.value(table);
            for (auto row = it.value().cbegin(); row != it.value().cend(); ++row) {
                if (row.key().toLongLong() >= kStrayId && key_of(table) == QLatin1String("id"))
                    continue;
                if (!clean_rows.contains(row.key()) || clean_rows.value(row.key()) != row.value())
                    problems << table + '#' + row.key() + QStringLiteral(" holds values no clean run gives");
            }
            const QString marker = base().get_option(table, "0");
            const auto& server = markers.value(table);
            for (auto m = server.cbegin(); m != server.cend(); ++m)
                if (m.value() <= marker && !it.value().contains(m.key()))
                    problems << table + '#' + m.key() + QStringLiteral(" is missing below the marker ") + marker;
        }
        return problems.mid(0, 5).join("; ");
    }

    // Changes that make the next run download, delete and upload something.
    void stir(int iteration)
    {
        const QStringList list = tables();
        const auto any_table = [&] { return list[int(random.bounded(int(list.size())))]; };
        // "Полная синхронизация" of a few tables, so that every run downloads
        for (int i = 0, n = 2 + int(random.bounded(5)); i < n; ++i)
            base().set_option(any_table(), "0");
        if (random.bounded(100) < 30) { // rows lost locally, downloaded again
            const QString table = any_table();
            const QString key = sql::quote_identifier(db(), key_of(table));
            sql::exec(db(), "DELETE FROM " + sql::quote_identifier(db(), table) + " WHERE " + key + " IN (SELECT " + key
                                + " FROM (SELECT " + key + " FROM " + sql::quote_identifier(db(), table) + " ORDER BY " + key
                                + " LIMIT 2) AS chosen)");
            base().set_option(table, "0");
        }
        if (random.bounded(100) < 60) { // a row the back office does not have: the deletion check takes it
            const QString table = any_table();
            if (key_of(table) == QLatin1String("id")) {
                const QSqlRecord record = db().record(table);
                QStringList columns, values;
                for (int i = 0; i < record.count(); ++i) {
                    columns << sql::quote_identifier(db(), record.fieldName(i));
                    values << (record.fieldName(i) == QLatin1String("id") ? QString::number(kStrayId + iteration)
                                                                          : sql::quote_identifier(db(), record.fieldName(i)));
                }
                sql::exec(db(), "INSERT INTO " + sql::quote_identifier(db(), table) + " (" + columns.join(',') + ") SELECT "
                                    + values.join(',') + " FROM " + sql::quote_identifier(db(), table) + " ORDER BY "
                                    + sql::quote_identifier(db(), "id") + " LIMIT 1");
            }
        }
        if (random.bounded(100) < 60) // a cash document to send
            sql::exec(db(), "INSERT INTO d_cash_income (dt, amount, cashid, employeeid, type_inout, conducted, note) "
                            "VALUES ('2026-12-15 09:30:00', ?, 1, 1, 1, 0, 'размен')",
                      {100 + iteration});
        if (random.bounded(100) < 50) // a closed shift to send
            sql::exec(db(), "INSERT INTO d_changes (dtopen, dtclosed, employeeid, idautomated_point, idworkplace, closed) "
                            "VALUES ('2026-12-14 09:00:00', '2026-12-14 23:00:00', 1, 1, 1, 1)");
        if (random.bounded(100) < 60) { // a paid order to send, of one to three lines
            const int id = 1 + iteration;
            const int lines = 1 + int(random.bounded(3));
            sql::exec(db(), "INSERT INTO d_order (id, idout, creationdt, dtclose, changeid, employeeid, totalsum, sumfromclient, "
                            "paymentid, closed, printed, idautomated_point, wpid) VALUES (?, ?, '2026-12-15 10:00:00', "
                            "'2026-12-15 10:30:00', 800, 1, ?, ?, 1, 1, 1, 1, 1)",
                      {id, id, 100 * lines, 100 * lines});
            for (int line = 0; line < lines; ++line)
                sql::exec(db(), "INSERT INTO t_order (orderid, itemid, quantity, price, sum, salesum) VALUES (?, 1, 1, 100, 100, 100)",
                          {id});
        }
    }

    // Every shift, cash document and paid order sent exactly once (by what
    // arrived), each linked to the one the back office keeps.
    void check_uploads(Totals& totals)
    {
        for (const Upload& k : uploads()) {
            for (const QString& doubled : arrivals.at(k.type)->duplicates()) {
                ++totals.dup;
                std::fprintf(stderr, "dup: %s\n", qPrintable(doubled));
            }
            QHash<QString, QStringList> kept; // local id -> back-office ids
            for (const QJsonValue d : server.documents(k.type)) {
                const QJsonObject o = d.toObject();
                // A shift is kept by its local id and its opening time.
                kept[o["local_id"].toVariant().toString().section('@', 0, 0)] << o["id"].toVariant().toString();
            }
            QSqlQuery q(db());
            q.exec(QStringLiteral("SELECT id, idlink, CASE WHEN %1 THEN 1 ELSE 0 END FROM %2").arg(k.unsent, k.table));
            while (q.next()) {
                const QString id = q.value(0).toString();
                const QStringList ids = kept.value(id);
                if (q.value(2).toInt() == 1 || ids.isEmpty()) {
                    ++totals.lost;
                    std::fprintf(stderr, "lost: %s #%s not sent after the faults were cleared\n", k.table, qPrintable(id));
                } else if (ids.size() > 1 || ids.first() != q.value(1).toString()) {
                    ++totals.dup;
                    std::fprintf(stderr, "dup: %s #%s linked to %s, the back office keeps %s\n", k.table, qPrintable(id),
                                 qPrintable(q.value(1).toString()), qPrintable(ids.join(',')));
                }
            }
        }
    }

    QJsonArray served()
    {
        HttpTransport admin;
        HttpRequest r;
        r.url = server.url() + "/__admin/served";
        r.keep_alive = false;
        r.use_cookies = false;
        return QJsonDocument::fromJson(admin.perform(r).body.toUtf8()).array();
    }

    std::unique_ptr<TDM_SYNC> sync;
    std::map<QString, std::unique_ptr<reliability::ArrivalCount>> arrivals; // by upload kind
    QRandomGenerator random;
};
ZERIMO_ON_BOTH_ENGINES(HostileBackoffice);

TEST_P(HostileBackoffice, SyncSurvivesRandomFaultsAndRecoversToTheCleanDatabase)
{
    const char* engine = mysql() ? "MariaDB" : "SQLite";
    // A fresh workstation's clean synchronisation is what every recovery must reach.
    ASSERT_TRUE(run()) << ctx().diag_log().lines().join('\n').right(3000).toStdString();
    ASSERT_TRUE(run());
    ASSERT_TRUE(run());
    const Snapshot clean = snapshot();
    const auto markers = server_markers();
    ASSERT_GT(clean.value("s_items").size(), 0);
    // The shift the loop's paid orders belong to.
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed) "
                                "VALUES (800, '2026-12-15 08:00:00', 1, 1, 1, 0)"));

    // The table download is asked most often in a run, and weighs most.
    const QStringList paths{kStatus, kCheck, kStructure, kScripts, kList, kTable, kTable, kTable, kTable, kDelete, kUpload, kCash};
    Totals totals;
    QElapsedTimer spent;
    spent.start();
    int iterations = 0;
    for (int iteration = 0; totals.hostile < kWantedPerEngine && spent.elapsed() < kBudgetPerEngineMs; ++iteration) {
        iterations = iteration + 1;
        stir(iteration);
        QStringList set;
        for (int i = 0, n = 3 + int(random.bounded(4)); i < n; ++i) {
            const QString path = paths[int(random.bounded(int(paths.size())))];
            const QStringList kinds = kinds_for(path);
            const QString kind = kinds[int(random.bounded(int(kinds.size())))];
            // A late answer costs seconds: one a run.
            const bool late = kind == QLatin1String("delay") || kind == QLatin1String("slow");
            const int times = late ? 1 : 1 + int(random.bounded(5));
            if (kind == QLatin1String("truncate"))
                ASSERT_TRUE(server.truncate(path, int(random.bounded(400)), times));
            else if (kind == QLatin1String("slow"))
                ASSERT_TRUE(server.fault(path, kind, kPastTimeoutMs * 100, times)); // a pause past the time-out between pieces
            else
                ASSERT_TRUE(server.fault(path, kind, kind == QLatin1String("delay") ? kPastTimeoutMs : 0, times));
            set << path.section('/', -1) + ':' + kind + 'x' + QString::number(times);
        }
        const bool reported_ok = run();
        const QJsonArray hostile = served();
        ASSERT_TRUE(server.clear_faults());
        totals.hostile += int(hostile.size());
        // A delayed upload is taken by the back office only when its delay
        // is over, long after the workstation gave up on it: waited for
        // here, so that it does not pass for a resend after the next run's mark.
        for (const QJsonValue v : hostile) {
            const QString path = v.toObject()["path"].toString();
            if (v.toObject()["kind"].toString() == QLatin1String("delay") && (path == kUpload || path == kCash)) {
                QThread::msleep(kPastTimeoutMs + 300);
                break;
            }
        }

        QStringList untrusted;
        for (const QJsonValue v : hostile)
            if (must_fail(v.toObject()["path"].toString(), v.toObject()["kind"].toString()))
                untrusted << v.toObject()["path"].toString().section('/', -1) + ':' + v.toObject()["kind"].toString();
        if (reported_ok && !untrusted.isEmpty()) {
            ++totals.wrong_report;
            std::fprintf(stderr, "wrong report (%s, iteration %d): the run said ok after %s\n", engine, iteration,
                         qPrintable(untrusted.join(',')));
        }
        const QString half = half_applied(clean, markers);
        if (!half.isEmpty()) {
            ++totals.partial;
            std::fprintf(stderr, "partial (%s, iteration %d, faults %s): %s\n", engine, iteration, qPrintable(set.join(' ')),
                         qPrintable(half));
        }
        QString difference;
        if (!recover(clean, &difference)) {
            ++totals.diverged;
            std::fprintf(stderr, "diverged (%s, iteration %d, faults %s): tables %s\n", engine, iteration,
                         qPrintable(set.join(' ')), qPrintable(difference));
            std::fprintf(stderr, "%s\n", qPrintable(ctx().diag_log().lines().join('\n').right(1500)));
        }
    }
    check_uploads(totals);
    std::fprintf(stderr, "%s: %d hostile answers in %d runs, %lld ms; %d orders arrived, %d sent again before their mark\n",
                 engine, totals.hostile, iterations, static_cast<long long>(spent.elapsed()),
                 arrivals.at("d_order")->documents(), arrivals.at("d_order")->resends());

    EXPECT_GE(totals.hostile, kWantedPerEngine) << "the loop ran out of time";
    EXPECT_EQ(totals.lost + totals.dup + totals.partial + totals.wrong_report + totals.diverged, 0);
    g_totals.hostile += totals.hostile;
    g_totals.lost += totals.lost;
    g_totals.dup += totals.dup;
    g_totals.partial += totals.partial;
    g_totals.wrong_report += totals.wrong_report;
    g_totals.diverged += totals.diverged;
}

} // namespace
