/*
 * Checks how TDM_BASE names, moves and recovers the workstation's SQLite files inside a
 * TestContext's data folder. Each case writes the sqlite_base_name setting and seeds files. It
 * then calls fix_database_file_names or a connect method, and compares dbname(), the file paths
 * and the sorted folder listing. A damaged main database is replaced only after a Yes answered on
 * the test port, and the old file is kept as a .bak copy stamped with the test clock's date. A
 * damaged log database is set aside as .corrupted_ and replaced without any question. The helpers
 * in the anonymous namespace write, read and list files and build a corrupt database.
 */
#include "TDM_BASE.h"
#include "TestContext.h"
#include "sql_util.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Writes content over whatever the path held. Because ASSERT_TRUE returns from this void helper, a
// caller that must stop on failure wraps the call in ASSERT_NO_FATAL_FAILURE.
void write_file(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Returns the whole file, or an empty array when it cannot be opened, so a missing file and an
// emptied one compare the same.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists plain files only, sorted by name, so the result compares directly with the expected lists
// below.
QStringList files_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// A real SQLite database whose pages are then damaged.
void make_corrupt_database(TestContext& t, const QString& path)
{
    {
        // A connection named "maker" keeps this database apart from the ones TDM_BASE opens. The
        // inner scope destroys db and q before removeDatabase, which Qt needs in order to drop the
        // connection without warnings.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE t (a TEXT)"));
        // 200 rows of 100 characters make the file larger than 4096 bytes, which is checked below,
        // so the damage reaches table pages and not only the start of the file.
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(q.exec("INSERT INTO t VALUES ('" + QString(100, 'x') + "')"));
        db.close();
    }
    QSqlDatabase::removeDatabase("maker");
    QByteArray bytes = read_file(path);
    ASSERT_GT(bytes.size(), 4096);
    // Every seventh byte from offset 100 on is overwritten. The 100-byte SQLite header stays
    // intact, so the file still looks like a database while its pages are broken.
    for (qsizetype i = 100; i < bytes.size(); i += 7)
        bytes[i] = char(0xA5);
    write_file(path, bytes);
}

} // namespace

TEST(SqliteFiles, NameSourceAndLegacyFiles)
{
    // name_source goes into sqlite_base_name. files_before are created in the data folder, each
    // holding its own name as content. expected_dbname is what dbname() reports afterwards, and
    // files_after is the sorted listing.
    struct Case
    {
        const char* name_source;
        QStringList files_before;
        const char* expected_dbname;
        QStringList files_after;
    };
    // Worked rows: "cafe.kassa1" with an existing kassa1 keeps "kassa1", the part after the dot.
    // With no files at all the name is zerimo_DB even when a source is set. Legacy zerimo_DB and
    // zerimo_DBlog are renamed to kassa1 and kassa1log. A bare "log" becomes the log file of
    // whichever name ends up in use.
    const Case cases[] = {
        {"cafe.kassa1", {"kassa1"}, "kassa1", {"kassa1"}},
        {"kassa2", {"kassa2"}, "kassa2", {"kassa2"}},
        {"cafe.kassa1", {}, "zerimo_DB", {}},
        {"", {}, "zerimo_DB", {}},
        {"cafe.kassa1", {"zerimo_DB", "zerimo_DBlog"}, "kassa1", {"kassa1", "kassa1log"}},
        // The target exists: the legacy file cannot move and stays in use.
        {"cafe.kassa1", {"zerimo_DB", "kassa1"}, "zerimo_DB", {"kassa1", "zerimo_DB"}},
        {"cafe.kassa1", {"kassa1", "log"}, "kassa1", {"kassa1", "kassa1log"}},
        {"", {"log"}, "zerimo_DB", {"zerimo_DBlog"}},
        // Write-ahead files travel with their database.
        {"cafe.kassa1", {"zerimo_DB", "zerimo_DB-wal"}, "kassa1", {"kassa1", "kassa1-wal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name_source << " with " << c.files_before.join(",").toStdString());
        // A fresh TestContext per case gives each case its own empty data folder and settings.
        TestContext t;
        t.ctx().settings().write("sqlite_base_name", c.name_source);
        for (const QString& f : c.files_before)
            write_file(QDir(t.data_dir()).filePath(f), f.toUtf8());
        // The renaming happens here, so dbname() and the listing are read only after this call.
        t.ctx().base().fix_database_file_names();
        EXPECT_EQ(t.ctx().base().dbname(), c.expected_dbname);
        EXPECT_EQ(files_in(t.data_dir()), c.files_after);
    }
    // log_file_path follows the setting at each call, without fix_database_file_names:
    // "cafe.kassa1" gives "kassa1log", and an empty source gives plain "log".
    TestContext t;
    t.ctx().settings().write("sqlite_base_name", "cafe.kassa1");
    EXPECT_EQ(QDir(t.data_dir()).relativeFilePath(t.ctx().base().log_file_path()), "kassa1log");
    t.ctx().settings().write("sqlite_base_name", "");
    EXPECT_EQ(QDir(t.data_dir()).relativeFilePath(t.ctx().base().log_file_path()), "log");
}

TEST(SqliteFiles, DamagedDatabaseIsReplacedOnlyWhenThePersonAgrees)
{
    TestContext t;
    TDM_BASE& base = t.ctx().base();
    base.fix_database_file_names();
    // Stops the test here if the helper's own assertions failed, so no question is answered about
    // a file that was never made.
    ASSERT_NO_FATAL_FAILURE(make_corrupt_database(t, base.main_file_path()));
    const QByteArray damaged = read_file(base.main_file_path());

    // Answering No must make connectToDB fail, leave the bytes unchanged and add no .bak file.
    t.port().answer_yes_no(false, "Файл базы данных поврежден, хотите создать новый?");
    EXPECT_FALSE(base.connectToDB("sqlite"));
    EXPECT_EQ(read_file(base.main_file_path()), damaged) << "\"Нет\" leaves the file untouched";
    EXPECT_EQ(files_in(t.data_dir()), QStringList{"zerimo_DB"});

    t.port().answer_yes_no(true, "Файл базы данных поврежден");
    ASSERT_TRUE(base.connectToDB("sqlite"));
    // After the replacement, checkConfigTable builds a fresh config table. Its base_version of
    // "-1" shows that a new database was made and the damaged one was not reopened.
    base.checkConfigTable({}, "sqlite");
    EXPECT_EQ(base.get_option("base_version"), "-1");
    const QStringList aside = QDir(t.data_dir()).entryList({"zerimo_DB.bak*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(read_file(QDir(t.data_dir()).filePath(aside[0])), damaged);
    // The set-aside name begins with the date text of the test clock, so the same clock drives
    // both the name and the expectation.
    EXPECT_TRUE(aside[0].startsWith("zerimo_DB.bak" + texts::date_text(t.ctx().clock().now())));
}

// A database file cut to nothing (a disk that lost it) would open as a new,
// empty database: it is asked about like any damaged file and kept.
TEST(SqliteFiles, EmptiedDatabaseFileIsNotSilentlyStartedAnew)
{
    TestContext t;
    TDM_BASE& base = t.ctx().base();
    base.fix_database_file_names();
    // A zero-length main file: connectToDB must ask about it as damaged rather than open it as a
    // new database.
    write_file(base.main_file_path(), {});

    t.port().answer_yes_no(false, "Файл базы данных поврежден, хотите создать новый?");
    EXPECT_FALSE(base.connectToDB("sqlite"));
    EXPECT_EQ(files_in(t.data_dir()), QStringList{"zerimo_DB"});
    EXPECT_EQ(QFileInfo(base.main_file_path()).size(), 0) << "\"Нет\" leaves the file untouched";

    t.port().answer_yes_no(true, "Файл базы данных поврежден");
    ASSERT_TRUE(base.connectToDB("sqlite"));
    EXPECT_EQ(QDir(t.data_dir()).entryList({"zerimo_DB.bak*"}, QDir::Files).size(), 1);
    // After Yes the replacement database has content, so its size is above zero, and exactly one
    // .bak keeps the emptied file.
    EXPECT_GT(QFileInfo(base.main_file_path()).size(), 0);

    // A fresh workstation (no file yet) is not asked anything.
    TestContext fresh;
    // With no file yet, the connection creates one and shown() stays empty.
    fresh.ctx().base().fix_database_file_names();
    EXPECT_TRUE(fresh.ctx().base().connectToDB("sqlite"));
    EXPECT_TRUE(fresh.port().shown().isEmpty());
}

TEST(SqliteFiles, UnreadableOrEncryptedFileIsKeptUnlessThePersonAgrees)
{
    TestContext t;
    TDM_BASE& base = t.ctx().base();
    base.fix_database_file_names();
    // 32 bytes repeated 300 times give 9600 bytes with no SQLite header.
    const QByteArray foreign = QByteArray("not a database, maybe encrypted ").repeated(300);
    write_file(base.main_file_path(), foreign);

    // The two answers match different phrases of the same question: one about a file encrypted by
    // an earlier version of the program, the other about records not yet sent to the back office.
    t.port().answer_yes_no(false, "зашифрован прежней версией программы");
    EXPECT_FALSE(base.connectToDB("sqlite"));
    EXPECT_EQ(files_in(t.data_dir()), QStringList{"zerimo_DB"});
    EXPECT_EQ(read_file(base.main_file_path()), foreign);

    t.port().answer_yes_no(true, "не переданные в бэк-офис");
    ASSERT_TRUE(base.connectToDB("sqlite"));
    const QStringList aside = QDir(t.data_dir()).entryList({"zerimo_DB.bak*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(read_file(QDir(t.data_dir()).filePath(aside[0])), foreign);
}

TEST(SqliteFiles, DamagedLogDatabaseIsSetAsideAndReplaced)
{
    TestContext t;
    t.ctx().settings().write("sqlite_base_name", "cafe.kassa1");
    TDM_BASE& base = t.ctx().base();
    // Two rounds on one log path. The first writes 7000 bytes of "garbage" with no header. The
    // second, marked by the empty array, damages a real database through make_corrupt_database
    // instead.
    for (const QByteArray& damage : {QByteArray("garbage").repeated(1000), QByteArray()}) {
        if (damage.isEmpty())
            ASSERT_NO_FATAL_FAILURE(make_corrupt_database(t, base.log_file_path()));
        else
            write_file(base.log_file_path(), damage);
        // A damaged log database is replaced without any question, so shown() must stay empty and
        // z_logs must exist in the new file.
        ASSERT_TRUE(base.connectToLogsDb()) << t.port().shown().join("|").toStdString();
        EXPECT_TRUE(sql::table_exists(base.dbLogs(), "z_logs"));
        EXPECT_TRUE(t.port().shown().isEmpty()) << "replaced without asking";
        // Disconnecting lets the second round open the log database anew and meet its damage.
        base.disconnectDB();
    }
    // One set-aside copy per round, both named kassa1log.corrupted_ plus the date. A count of 2
    // shows the two names differ beyond the date.
    const QStringList aside = QDir(t.data_dir()).entryList({"kassa1log.corrupted_*"}, QDir::Files);
    EXPECT_EQ(aside.size(), 2);
    for (const QString& name : aside)
        EXPECT_TRUE(name.startsWith("kassa1log.corrupted_" + texts::date_text(t.ctx().clock().now()))) << name.toStdString();
}

// The name comes from the back-office login: whatever it holds, the
// databases are made inside the data folder.
TEST(SqliteFiles, NamesFromTheLoginStayInsideTheDataFolder)
{
    // Each source puts "..", a slash, a leading dot or a backslash after the login's first dot.
    // Comparing canonical paths resolves ".." and links, so both files must lie directly in the
    // data folder and not be hidden.
    for (const char* source : {"cafe.../../escaped", "cafe./tmp/abs", "cafe..hidden", "cafe.a\\b"}) {
        SCOPED_TRACE(source);
        TestContext t;
        t.ctx().settings().write("sqlite_base_name", source);
        TDM_BASE& base = t.ctx().base();
        base.fix_database_file_names();
        const QString data = QDir(t.data_dir()).canonicalPath();
        for (const QString& path : {base.main_file_path(), base.log_file_path()}) {
            const QFileInfo file(path);
            EXPECT_EQ(QDir(file.absolutePath()).canonicalPath(), data) << path.toStdString();
            EXPECT_FALSE(file.fileName().startsWith('.')) << path.toStdString();
        }
        // The log database must also be creatable at the sanitised path.
        ASSERT_TRUE(base.connectToLogsDb());
        EXPECT_TRUE(QFileInfo::exists(base.log_file_path()));
    }
}

TEST(SqliteFiles, LogDatabaseThatCannotBeMadeFailsOnce)
{
    TestContext t;
    // The data folder is a plain file: nothing can be opened, moved or created there.
    ASSERT_TRUE(QDir(t.data_dir()).removeRecursively());
    // The data folder's path now names a regular file, so every open, rename and create under it
    // fails.
    write_file(t.data_dir(), "not a folder");
    t.ctx().settings().write("sqlite_base_name", "cafe.kassa");
    EXPECT_FALSE(t.ctx().base().connectToLogsDb());
    // The failed connection and the failed re-creation are reported in a single message, one that
    // says connecting to the logs failed and that re-creating them failed too.
    ASSERT_EQ(t.port().shown().size(), 1);
    EXPECT_TRUE(t.port().shown()[0].startsWith("Ошибка при подключении к логам... Пересоздание логов не удалось...\r\n"));
}
