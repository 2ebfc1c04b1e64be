/*
 * Runs the real binary through its headless commands against a fresh temporary folder, checking
 * exit codes and printed text. Each Run captures the exit code and the standard output and error
 * separately, so tests can tell reports from refusals. Some tests damage files between runs,
 * through direct SQLite or MariaDB connections or raw byte writes, and then check how db-check,
 * sync or config react. The register tests add a point that uses a fiscal register and then read
 * db-check's warning for two device backends.
 */
#include "DatabaseTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

// The headless commands as an administrator runs them: the real program on a
// fresh data folder and settings file.
class Headless : public ::testing::Test
{
protected:
    struct Run
    {
        // Stays -1 only if the struct is built without a run; zerimo always fills it from the
        // process.
        int exit_code = -1;
        QString out, err;
    };

    Run zerimo(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path()); // documents and the secret key stay in the test folder
        env.insert("XDG_DATA_HOME", dir.filePath("xdg-data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("xdg-config"));
        p.setProcessEnvironment(env);
        p.start(ZERIMO_BINARY, QStringList{"--data-dir", data_dir(), "--settings", settings()} + args);
        p.write(input);
        p.closeWriteChannel();
        // A timeout is recorded as a failure, but the output read so far is still returned.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // Point 1 registers its sales, as a synchronisation leaves the workplace's settings.
    static void add_point_with_register(QSqlDatabase db)
    {
        // Used from static code with ASSERT, which only returns from this helper, so callers go on
        // after a failure.
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        // Assumes c_base already exists, which a previous db-check creates; s_automated_point is
        // created here with only the two columns read.
        for (const char* statement : {"CREATE TABLE s_automated_point (id int NOT NULL PRIMARY KEY, useFR int DEFAULT 0)",
                                      "INSERT INTO s_automated_point (id, useFR) VALUES (1, 1)",
                                      "INSERT INTO c_base (key_name, key_value) VALUES ('idap', '1')"})
            ASSERT_TRUE(QSqlQuery(db).exec(statement)) << statement;
        db.close();
    }

    // db-check tells such a workplace that no real device registers its sales.
    void expect_register_warnings()
    {
        struct Case
        {
            const char* backend;
            const char* said;
        };
        // With no backend set, db-check reports the register as not connected; with the emulator
        // it says it is emulated.
        for (const Case& c : {Case{"", "fiscal register: Внимание: фискальный регистратор не подключен"},
                              Case{"emulator", "fiscal register: Внимание: фискальный регистратор эмулируется"}}) {
            // The backend name labels failures; the empty one shows as an empty trace.
            SCOPED_TRACE(c.backend);
            ASSERT_EQ(zerimo({"config", "set", "device_backend", c.backend}).exit_code, 0);
            Run run = zerimo({"db-check"});
            ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
            EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.said))) << run.out.toStdString();
        }
    }

    QString data_dir() const { return dir.filePath("data"); }
    QString settings() const { return dir.filePath("workstation.ini"); }

    QTemporaryDir dir;
};

TEST_F(Headless, DbCheckOnSqliteReplacesADamagedLogDatabase)
{
    // A fresh folder gives a fresh SQLite database named zerimo_DB with base version -1.
    Run first = zerimo({"db-check"});
    ASSERT_EQ(first.exit_code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains("engine: sqlite"));
    EXPECT_TRUE(first.out.contains("database: " + QDir(data_dir()).filePath("zerimo_DB")));
    EXPECT_TRUE(first.out.contains("base_version: -1"));
    EXPECT_TRUE(first.out.contains("integrity: ok"));

    // Name the workstation, damage its log database: the next check sets it aside.
    ASSERT_EQ(zerimo({"config", "set", "sqlite_base_name", "cafe.kassa1"}).exit_code, 0);
    QFile log(QDir(data_dir()).filePath("kassa1log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // 3000 bytes of text that no SQLite header matches.
    log.write(QByteArray("broken").repeated(500));
    log.close();

    Run second = zerimo({"db-check"});
    ASSERT_EQ(second.exit_code, 0) << second.err.toStdString();
    EXPECT_TRUE(second.out.contains("database: " + QDir(data_dir()).filePath("kassa1"))) << second.out.toStdString();
    EXPECT_TRUE(second.out.contains("log integrity: ok"));
    // The damaged log is renamed aside with a suffix, not deleted, and exactly one such file
    // appears.
    EXPECT_EQ(QDir(data_dir()).entryList({"kassa1log.corrupted_*"}).size(), 1);
}

TEST_F(Headless, DbCheckSaysWhatRegistersTheSales)
{
    Run fresh = zerimo({"db-check"});
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err.toStdString();
    // Before any workplace is set, which device registers sales is unknown.
    EXPECT_TRUE(fresh.out.contains("fiscal register: unknown")) << fresh.out.toStdString();

    {
        // The connection is scoped so that its handle is gone before removeDatabase, which needs
        // no copies of it left alive.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "headless_point");
        db.setDatabaseName(QDir(data_dir()).filePath("zerimo_DB"));
        add_point_with_register(db);
    }
    QSqlDatabase::removeDatabase("headless_point");
    expect_register_warnings();
}

TEST_F(Headless, DbCheckAsksBeforeReplacingADamagedDatabase)
{
    QDir().mkpath(data_dir());
    QFile db(QDir(data_dir()).filePath("zerimo_DB"));
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    db.write(QByteArray("not sqlite").repeated(500));
    db.close();

    // Without --yes the damaged file is neither replaced nor backed up, and the check fails with
    // code 1.
    Run refused = zerimo({"db-check"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.err.contains("не может быть открыт")) << refused.err.toStdString();
    EXPECT_EQ(QDir(data_dir()).entryList({"zerimo_DB.bak*"}).size(), 0);

    // With --yes exactly one backup of the damaged file is kept beside the new database.
    Run agreed = zerimo({"--yes", "db-check"});
    EXPECT_EQ(agreed.exit_code, 0) << agreed.err.toStdString();
    EXPECT_EQ(QDir(data_dir()).entryList({"zerimo_DB.bak*"}).size(), 1);
}

// A database that opens but fails its integrity check fails the check: an
// administrator's script must not read "integrity: <errors>" as success.
TEST_F(Headless, DbCheckFailsOnADatabaseThatFailsItsIntegrityCheck)
{
    // Creates a valid database first, so only the page written below is damaged.
    ASSERT_EQ(zerimo({"db-check"}).exit_code, 0);
    const QString file = QDir(data_dir()).filePath("zerimo_DB");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "headless_damage");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE filler (a TEXT)"));
        // 300 rows of 200 characters put about 60000 bytes in the file, about 14 blocks of 4096,
        // so the size check below holds.
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(q.exec("INSERT INTO filler VALUES ('" + QString(200, 'x') + "')"));
        // Moves the write-ahead log into the main file, so the bytes overwritten below are the
        // ones the next run reads.
        ASSERT_TRUE(q.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        // Releases the query before close, so no statement is left open on the connection.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase("headless_damage");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), 8 * 4096);
    // Three blocks from the end lies inside the filler rows, away from the header at the start.
    f.seek(f.size() - 3 * 4096); // a page of the filler, far from the first one
    f.write(QByteArray(4096, '\x5a'));
    f.close();

    Run run = zerimo({"db-check"});
    EXPECT_EQ(run.exit_code, 1) << run.out.toStdString();
    // The integrity line may still print, but never as "integrity: ok".
    EXPECT_FALSE(run.out.split('\n').contains("integrity: ok")) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("Файл базы данных поврежден: " + file)) << run.err.toStdString();
}

// A settings file changed behind the program's back (here one hexadecimal
// digit of the database name) stops every command that starts the
// workstation, with the file named; `config` still reads it.
TEST_F(Headless, ADamagedSettingsFileStopsTheStartWithAClearMessage)
{
    ASSERT_EQ(zerimo({"config", "set", "sqlite_base_name", "cafe.kassa1"}).exit_code, 0);
    ASSERT_EQ(zerimo({"db-check"}).exit_code, 0);
    // A snapshot of the data files, compared afterwards to show that the damaged name made no new
    // database.
    const QStringList files = QDir(data_dir()).entryList(QDir::Files);
    QFile f(settings());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // 17 characters are the key and its equals sign; 3 more land on the value's fourth character.
    // If the key is missing, indexOf gives -1 and at is 19, which the next assert rejects.
    const qsizetype at = bytes.indexOf("sqlite_base_name=") + 17 + 3;
    ASSERT_GT(at, 20);
    // Swapping between '1' and '2' changes the byte whatever it held.
    bytes[at] = bytes[at] == '1' ? '2' : '1';
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();

    // Both commands that start the workstation must refuse with code 1 and name the settings file.
    for (const QStringList& command : {QStringList{"db-check"}, QStringList{"sync"}}) {
        Run refused = zerimo(command);
        EXPECT_EQ(refused.exit_code, 1) << command.join(' ').toStdString();
        EXPECT_TRUE(refused.err.contains("Файл настроек рабочего места поврежден: " + settings())) << refused.err.toStdString();
    }
    EXPECT_EQ(QDir(data_dir()).entryList(QDir::Files), files) << "no other database was made";
    // config still reads the file.
    EXPECT_EQ(zerimo({"config", "get", "base_type"}).exit_code, 0);
}

TEST_F(Headless, ConfigKeepsSecretsOffTheCommandLineAndOutOfTheFile)
{
    EXPECT_EQ(zerimo({"config", "set", "server", "db.cafe.local"}).exit_code, 0);
    EXPECT_EQ(zerimo({"config", "get", "server"}).out, "db.cafe.local\n");

    // A password given as an argument is refused with code 2; only standard input is accepted.
    EXPECT_EQ(zerimo({"config", "set", "base_user_pass", "visible"}).exit_code, 2);
    EXPECT_EQ(zerimo({"config", "set", "base_user_pass"}, "Pa55word\n").exit_code, 0);
    // config get never prints a secret, only that one is set.
    EXPECT_EQ(zerimo({"config", "get", "base_user_pass"}).out, "(secret set)\n");
    QFile f(settings());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray stored = f.readAll();
    // The server name is also kept out of the file as plain text.
    EXPECT_FALSE(stored.contains("Pa55word"));
    EXPECT_FALSE(stored.contains("db.cafe.local"));
}

TEST_F(Headless, DbCheckOnMariaDbCreatesTheDatabaseOnYes)
{
    ZERIMO_REQUIRE_MARIADB();
    const QString name = MariaDbServer::unique_database_name();
    ASSERT_EQ(zerimo({"config", "set", "base_type", "mariaDB"}).exit_code, 0);
    ASSERT_EQ(zerimo({"config", "set", "server", MariaDbServer::socket()}).exit_code, 0);
    ASSERT_EQ(zerimo({"config", "set", "base_name", name}).exit_code, 0);
    ASSERT_EQ(zerimo({"config", "set", "base_user_name", MariaDbServer::user()}).exit_code, 0);
    ASSERT_EQ(zerimo({"config", "set", "base_user_pass"}, MariaDbServer::password().toUtf8() + "\n").exit_code, 0);

    // Without --yes the missing database is only asked about and the command fails.
    Run refused = zerimo({"db-check"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.err.contains("База " + name + " не найдена! Хотите создать?"));

    Run created = zerimo({"--yes", "db-check"});
    EXPECT_EQ(created.exit_code, 0) << created.err.toStdString();
    EXPECT_TRUE(created.out.contains("engine: mariaDB"));
    EXPECT_TRUE(created.out.contains("base_version: -1"));
    EXPECT_TRUE(created.out.contains("integrity: ok"));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "headless_point");
        db.setConnectOptions("UNIX_SOCKET=" + MariaDbServer::socket());
        db.setUserName(MariaDbServer::user());
        db.setPassword(MariaDbServer::password());
        db.setDatabaseName(name);
        add_point_with_register(db);
    }
    QSqlDatabase::removeDatabase("headless_point");
    // The same register warnings hold on MariaDB once the point is added.
    expect_register_warnings();
    MariaDbServer::drop_database(name);
}

// `zerimo sync` against a back office that cannot be reached says why, after
// the login's own text, and fails.
TEST_F(Headless, SyncNamesTheCauseOfAFailedLogin)
{
    // No password is set, so the login cannot succeed even before the name lookup.
    for (const QStringList& args : {QStringList{"config", "set", "base_type", "sqlite"},
                                    QStringList{"config", "set", "develop_url", "http://no-such-host.invalid:8080"},
                                    QStringList{"config", "set", "login", "kassa1.democafe"}})
        ASSERT_EQ(zerimo(args).exit_code, 0) << args.join(' ').toStdString();
    // The .invalid domain never resolves, so the failure is always the DNS one named below.
    const Run run = zerimo({"sync"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("Вход в бэк-офис не удался (нужны сохраненные login и pass): "
                                 "имя сервера \"no-such-host.invalid\" не найдено (DNS)"))
        << run.err.toStdString();
}
