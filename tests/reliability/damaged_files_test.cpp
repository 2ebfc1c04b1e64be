// Damaged files at start: random bytes flipped, the file cut short, or a
// run of it zeroed, in the local database, the log database or the
// workstation settings file; then the real program starts on them (its
// headless `db-check`, in a child process so that a crash is counted).
//   - a damaged log database is set aside (kept) and a new one made: the
//     start goes on;
//   - a damaged main database is never silently emptied or replaced: either
//     the program works on it and every order is still there, or it stops
//     with a clear message and leaves the file as it was; agreeing to a new
//     database moves the old one aside, never deletes it;
//   - a damaged settings file either still says the same, or the program
//     stops with a clear message: it never starts on another database.
//
// lost, dup and partial: orders gone, added or changed by a start (measured
// against what the damaged file itself still held whole, or against the
// originals when only the log or the settings were damaged).
// Prints "RELIABILITY damaged_files runs=N lost=0 dup=0 partial=0 seed=S crashes=0 silent_loss=0 unclear=0".
#include "CutWorkstation.h"
#include "ReliabilityLine.h"
#include "SchemaStatements.h"
#include "sql_util.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace {

using reliability::Workstation;

const int kOrders = 150;

struct Counters
{
    int runs = 0, lost = 0, dup = 0, partial = 0, crashes = 0, silent_loss = 0, unclear = 0;
};

QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_all(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// What a database file still holds, read beside the program: orders and
// their sum, or -1 when it cannot be read; `integrity` says whether
// PRAGMA integrity_check is "ok"; `order` holds each order's header and
// lines as text, by id.
struct Contents
{
    int orders = -1;
    double total = 0;
    bool integrity = false;
    QHash<int, QString> order;
};

// Orders of `now` measured against `before`: missing, added (or with more
// lines), or changed.
struct OrderDifference
{
    int lost = 0, dup = 0, partial = 0;
    QStringList what;
};

OrderDifference compare_orders(const Contents& before, const Contents& now)
{
    OrderDifference d;
    const auto shown = [](QString text) { return text.replace('\n', QLatin1String(" | ")); };
    for (auto it = before.order.cbegin(); it != before.order.cend(); ++it) {
        const auto found = now.order.constFind(it.key());
        if (found == now.order.cend())
            ++d.lost, d.what << QStringLiteral("order #%1 is gone").arg(it.key());
        else if (found.value().count('\n') > it.value().count('\n'))
            ++d.dup, d.what << QStringLiteral("order #%1 has lines it did not have").arg(it.key());
        else if (found.value() != it.value())
            ++d.partial, d.what << QStringLiteral("order #%1 now holds %2, was %3").arg(it.key()).arg(shown(found.value()), shown(it.value()));
    }
    for (auto it = now.order.cbegin(); it != now.order.cend(); ++it)
        if (!before.order.contains(it.key()))
            ++d.dup, d.what << QStringLiteral("order #%1 was not there").arg(it.key());
    return d;
}

Contents read_contents(const QString& path)
{
    Contents c;
    const QString name = QStringLiteral("damaged_look");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*), TOTAL(totalsum) FROM d_order")) && q.next()) {
                c.orders = q.value(0).toInt();
                c.total = q.value(1).toDouble();
            }
            c.integrity = q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next() && q.value(0).toString() == "ok";
            if (q.exec(QStringLiteral("SELECT id, idout, totalsum, closed, printed FROM d_order")))
                while (q.next())
                    c.order[q.value(0).toInt()] = QStringLiteral("№%1 %2 closed=%3 printed=%4")
                                                      .arg(q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                                                           q.value(4).toString());
            if (q.exec(QStringLiteral("SELECT orderid, itemid, quantity, price, sum, salesum FROM t_order ORDER BY orderid, id")))
                while (q.next())
                    if (c.order.contains(q.value(0).toInt())) // the lines of an order that is gone do not bring it back
                        c.order[q.value(0).toInt()] += QStringLiteral("\n%1 x%2 %3 = %4 (%5)")
                                                           .arg(q.value(1).toString(), q.value(2).toString(),
                                                                q.value(3).toString(), q.value(4).toString(),
                                                                q.value(5).toString());
            q = QSqlQuery();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return c;
}

class DamagedFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        seed = reliability::seed();
        random.seed(seed);
        std::fprintf(stderr, "damaged_files: ZERIMO_SEED=%u\n", seed);
    }

    // A workstation with a named database of orders, a log with lines and a
    // settings file, closed cleanly: the originals every run starts from.
    void make_originals()
    {
        ws.ctx().settings().write(QStringLiteral("sqlite_base_name"), QStringLiteral("democafe.kassa1"));
        ws.ctx().settings().write(QStringLiteral("login"), QStringLiteral("kassa1.democafe"));
        ws.ctx().settings().write(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        ws.ctx().settings().write(QStringLiteral("workplace"), QStringLiteral("1"));
        ws.ctx().settings().write(QStringLiteral("pass"), QStringLiteral("kassa-password")); // sealed by the secret key
        // The first start makes the database; the next one gives it the workplace's name.
        ASSERT_TRUE(ws.start()) << ws.port.shown.join('\n').toStdString();
        ws.stop();
        ASSERT_TRUE(ws.start()) << ws.port.shown.join('\n').toStdString();
        QString error;
        const QSqlDatabase db = ws.db();
        const auto statements = load_schema_statements(schema_dir() + QStringLiteral("/structure.txt"), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(sql::exec(db, QStringLiteral("BEGIN")));
        for (const SchemaStatement& s : statements)
            ASSERT_TRUE(sql::exec(db, schema_to_dialect(s.statement, QStringLiteral("sqlite")), {}, &error)) << error.toStdString();
        for (int id = 1; id <= kOrders; ++id) {
            ASSERT_TRUE(sql::exec(db,
                                  QStringLiteral("INSERT INTO d_order (id, idout, creationdt, changeid, employeeid, totalsum, "
                                                 "closed, printed, idautomated_point, wpid) VALUES (?, ?, "
                                                 "'2026-12-15 10:00:00', 1, 1, ?, 1, 1, 1, 1)"),
                                  {id, id, 100 + id}, &error))
                << error.toStdString();
            ASSERT_TRUE(sql::exec(db, QStringLiteral("INSERT INTO t_order (orderid, itemid, quantity, price, sum, salesum) "
                                                     "VALUES (?, 1, 1, ?, ?, ?)"),
                                  {id, 100 + id, 100 + id, 100 + id}, &error))
                << error.toStdString();
        }
        ASSERT_TRUE(sql::exec(db, QStringLiteral("COMMIT")));
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(sql::exec(ws.base().dbLogs(),
                                  QStringLiteral("INSERT INTO z_logs (idlink, dt, userid, usertype, type, front_descr) "
                                                 "VALUES ('', '2026-12-15 10:00:00', 1, 'front', 1, ?)"),
                                  {QStringLiteral("Строка журнала %1").arg(i)}, &error))
                << error.toStdString();
        main_name = QFileInfo(ws.base().main_file_path()).fileName();
        log_name = QFileInfo(ws.base().log_file_path()).fileName();
        ws.stop();
        ASSERT_EQ(main_name, "kassa1");
        ASSERT_EQ(log_name, "kassa1log");
        ASSERT_FALSE(QFile::exists(ws.base().main_file_path() + "-wal")) << "the originals must be closed cleanly";
        original_main = read_all(ws.base().main_file_path());
        original_log = read_all(ws.base().log_file_path());
        original_settings = read_all(ws.settings_file());
        original_installation = read_all(QFileInfo(QStringLiteral(ZERIMO_BINARY)).dir().filePath("installation.ini"));
        original_key = read_all(ws.secret_key_file());
        ASSERT_FALSE(original_installation.isEmpty());
        ASSERT_EQ(original_key.size(), 32) << "the settings hold a sealed secret";
        ASSERT_GT(original_main.size(), 4096);
        ASSERT_GT(original_log.size(), 4096);
        ASSERT_FALSE(original_settings.isEmpty());
        original = read_contents(ws.base().main_file_path());
        ASSERT_EQ(original.orders, kOrders);
        ASSERT_EQ(original.order.size(), kOrders);
        ASSERT_DOUBLE_EQ(original.total, kOrders * 100 + kOrders * (kOrders + 1) / 2);

        QString output;
        ASSERT_EQ(ws.db_check(&output), 0) << output.toStdString();
        original_database_line = output.section(QStringLiteral("database: "), 1).section('\n', 0, 0);
        ASSERT_TRUE(original_database_line.endsWith("/kassa1")) << output.toStdString();
    }

    // Flips bits, cuts the file short or zeroes a run of it.
    QByteArray damage(QByteArray bytes, QString* how)
    {
        const int size = int(bytes.size());
        switch (random.bounded(3)) {
        case 0: {
            const int n = 1 + int(random.bounded(16));
            for (int i = 0; i < n; ++i) {
                // Half of the flips hit the first page, where the file says what it is.
                const int at = random.bounded(2) == 0 ? int(random.bounded(std::min(size, 4096))) : int(random.bounded(size));
                bytes[at] = char(bytes[at] ^ char(1 << random.bounded(8)));
            }
            *how = QStringLiteral("%1 bits flipped").arg(n);
            break;
        }
        case 1: {
            const int keep = random.bounded(5) == 0 ? 0 : int(random.bounded(size));
            bytes.truncate(keep);
            *how = QStringLiteral("cut to %1 of %2 bytes").arg(keep).arg(size);
            break;
        }
        default: {
            const int at = int(random.bounded(size));
            const int n = std::min(size - at, 1 + int(random.bounded(8192)));
            std::fill(bytes.begin() + at, bytes.begin() + at + n, '\0');
            *how = QStringLiteral("%1 bytes zeroed at %2").arg(n).arg(at);
            break;
        }
        }
        return bytes;
    }

    QString path(const QString& name) const { return QDir(ws.data_dir()).filePath(name); }
    // The installation's keys in the data folder, whose values win over the shipped ones.
    QString installation_file() const { return path(QStringLiteral("installation.ini")); }

    // The originals back in place, nothing else in the data folder.
    void put_back()
    {
        QDir data(ws.data_dir());
        for (const QString& f : data.entryList(QDir::Files))
            data.remove(f);
        write_all(path(main_name), original_main);
        write_all(path(log_name), original_log);
        write_all(ws.settings_file(), original_settings);
        write_all(installation_file(), original_installation);
        write_all(ws.secret_key_file(), original_key);
    }

    // Any file of the data folder whose bytes are `bytes`.
    bool kept_somewhere(const QByteArray& bytes)
    {
        for (const QString& f : QDir(ws.data_dir()).entryList(QDir::Files))
            if (read_all(path(f)) == bytes)
                return true;
        return false;
    }

    void report(const char* counter, const QString& what, const QString& how, const QString& output)
    {
        std::fprintf(stderr, "damaged_files: %s: %s (%s)\n%s\n", counter, qPrintable(what), qPrintable(how),
                     qPrintable(output.left(1500)));
    }

    // After a start: every order of `before` still there as it was, no other one.
    void check_orders(Counters& c, const Contents& before, const QString& what, const QString& how, const QString& output)
    {
        const OrderDifference d = compare_orders(before, read_contents(path(main_name)));
        c.lost += d.lost;
        c.dup += d.dup;
        c.partial += d.partial;
        if (!d.what.isEmpty())
            report("orders", what + ": " + d.what.mid(0, 5).join("; "), how, output);
    }

    // The main database damaged: the program works on it with every order,
    // or stops with a clear message and the file as it was.
    void main_database(Counters& c)
    {
        QString how;
        const QByteArray damaged = damage(original_main, &how);
        write_all(path(main_name), damaged);
        // What the damaged file still holds whole is what the start must keep;
        // a flipped bit inside a value is beyond any program to notice.
        const Contents before = read_contents(path(main_name));
        // As it was, should reading it have touched it, and no side file of the look left.
        write_all(path(main_name), damaged);
        QFile::remove(path(main_name) + "-wal");
        QFile::remove(path(main_name) + "-shm");
        QString output;
        const int code = ws.db_check(&output);
        if (code < 0) {
            ++c.crashes;
            return report("crash", "main database", how, output);
        }
        if (code == 0 && before.integrity)
            check_orders(c, before, "main database", how, output);
        if (code == 0) {
            const Contents now = read_contents(path(main_name));
            const bool says_ok = output.split('\n').contains(QStringLiteral("integrity: ok"));
            // A flipped bit inside a value is beyond any program to notice;
            // a database that lost its orders and says "ok" is not.
            if (says_ok && now.orders != kOrders) {
                ++c.silent_loss;
                return report("silent_loss", QStringLiteral("started on a database with %1 orders").arg(now.orders), how, output);
            }
            if (!says_ok) {
                ++c.unclear;
                return report("unclear", "the check failed but the program said it succeeded", how, output);
            }
            return;
        }
        // Refused at the connection ("Нет" to the question): the file as it
        // was. Connected but failing its check: still there, never shrunk.
        const QByteArray now = read_all(path(main_name));
        const bool refused = output.contains(QStringLiteral("not connected"));
        if ((refused && now != damaged) || (!refused && now.size() < damaged.size())) {
            ++c.silent_loss;
            return report("silent_loss", "the refused database was changed", how, output);
        }
        if (!output.contains(QStringLiteral("поврежден")) && !output.contains(QStringLiteral("не может быть открыт"))
            && !output.contains(QStringLiteral("Нет подключения к БД")) && !output.contains(QStringLiteral("integrity: "))) {
            ++c.unclear;
            return report("unclear", "refused without saying why", how, output);
        }
        // Agreeing to a new database keeps the old one aside.
        if (refused && random.bounded(2) == 0) {
            const int agreed = ws.db_check(&output, true);
            if (agreed < 0) {
                ++c.crashes;
                return report("crash", "main database, agreeing to a new one", how, output);
            }
            if (!kept_somewhere(damaged)) {
                ++c.silent_loss;
                return report("silent_loss", "the damaged database is gone after agreeing to a new one", how, output);
            }
        }
    }

    // The log database damaged: set aside when it fails, the start goes on.
    void log_database(Counters& c)
    {
        QString how;
        const QByteArray damaged = damage(original_log, &how);
        write_all(path(log_name), damaged);
        QString output;
        const int code = ws.db_check(&output);
        if (code < 0) {
            ++c.crashes;
            return report("crash", "log database", how, output);
        }
        if (code != 0 || !output.split('\n').contains(QStringLiteral("log integrity: ok"))) {
            ++c.unclear;
            return report("unclear", "a damaged log database stopped the start", how, output);
        }
        // Set aside means kept: a log the program replaced is found beside it, byte for byte.
        const bool replaced = !QDir(ws.data_dir()).entryList({log_name + QStringLiteral(".corrupted_*")}, QDir::Files).isEmpty();
        if (replaced && !kept_somewhere(damaged)) {
            ++c.silent_loss;
            return report("silent_loss", "the damaged log database was not kept", how, output);
        }
        if (!replaced && !QFile::exists(path(log_name))) {
            ++c.silent_loss;
            return report("silent_loss", "the log database is gone", how, output);
        }
        check_orders(c, original, "the main database after a damaged log", how, output);
    }

    // A file the start reads its settings from damaged (the settings, the
    // installation's keys, the key of the sealed secrets): the same
    // database, or a clear stop.
    void settings_file(Counters& c, const QString& file, const QByteArray& original_bytes, const QString& what)
    {
        QString how;
        const QByteArray damaged = damage(original_bytes, &how);
        write_all(file, damaged);
        how += QStringLiteral(" in ") + what;
        QString output;
        const int code = ws.db_check(&output);
        if (code < 0) {
            ++c.crashes;
            return report("crash", what, how, output);
        }
        const QString database = output.section(QStringLiteral("database: "), 1).section('\n', 0, 0);
        if (code == 0 && database != original_database_line) {
            ++c.silent_loss;
            return report("silent_loss", "started on another database: " + database, how, output);
        }
        if (code != 0 && !output.contains(QStringLiteral("настро"))) {
            ++c.unclear;
            return report("unclear", "stopped without naming the settings file", how, output);
        }
        check_orders(c, original, "the main database after damaged settings", how, output);
    }

    quint32 seed = 0;
    QRandomGenerator random;
    Workstation ws;
    QString main_name, log_name, original_database_line;
    QByteArray original_main, original_log, original_settings, original_installation, original_key;
    Contents original;
};

TEST_F(DamagedFiles, NoCrashNoSilentLossAndAClearMessage)
{
    ASSERT_NO_FATAL_FAILURE(make_originals());
    const int files = qEnvironmentVariableIntValue("ZERIMO_DAMAGED_FILES") > 0 ? qEnvironmentVariableIntValue("ZERIMO_DAMAGED_FILES")
                                                                              : 510;
    Counters c;
    int mains = 0, logs = 0, settings = 0, keys = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < files; ++i) {
        put_back();
        const int which = int(random.bounded(10));
        if (which < 4) {
            ++mains;
            main_database(c);
        } else if (which < 7) {
            ++logs;
            log_database(c);
        } else if (which < 9) {
            ++settings;
            settings_file(c, ws.settings_file(), original_settings, QStringLiteral("the settings file"));
        } else {
            ++keys;
            if (random.bounded(2) == 0)
                settings_file(c, installation_file(), original_installation, QStringLiteral("installation.ini"));
            else
                settings_file(c, ws.secret_key_file(), original_key, QStringLiteral("the secret key file"));
        }
        ++c.runs;
    }
    std::fprintf(stderr, "damaged_files: %d main databases, %d log databases, %d settings files, %d key files in %lld ms\n",
                 mains, logs, settings, keys, static_cast<long long>(timer.elapsed()));
    reliability::print_line("damaged_files", c.runs, c.lost, c.dup, c.partial, seed,
                            {{"crashes", c.crashes}, {"silent_loss", c.silent_loss}, {"unclear", c.unclear}});
    EXPECT_EQ(c.lost, 0);
    EXPECT_EQ(c.dup, 0);
    EXPECT_EQ(c.partial, 0);
    EXPECT_EQ(c.crashes, 0);
    EXPECT_EQ(c.silent_loss, 0);
    EXPECT_EQ(c.unclear, 0);
}

} // namespace
