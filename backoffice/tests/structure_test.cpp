/*
 * Tests the structure and change-script answers against a small schema written to a temporary
 * directory. Its placeholders such as {MONEY}, {PK}, {DATETIME} and {TEXT} must come out in the
 * requested engine's dialect. Servers built from small_schema_options get no seed data, so
 * log_in_to_bare_account adds an account and workplace to open a session. Both answers list
 * "number;statement" lines newer than the posted version. The structure answer then ends with "x;"
 * and the highest script number. The last test takes the full SQLite structure and applies it to
 * an in-memory database.
 */
#include "TestServer.h"

#include "SchemaStatements.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

const std::string kStructure = "/front/php_local/actualBaseStruct.php";
const std::string kScripts = "/front/php_local/base_changes.php";

// A small schema of our own: three structure statements and two change scripts.
class SmallSchema
{
public:
    // Each line is "number;statement", and a "#" line is a comment. The backquoted `interval`
    // shows how identifier quoting changes: SQLite gets double quotes.
    SmallSchema()
    {
        write("structure.txt", "# comment\n"
                               "1;CREATE TABLE s_items (id int NOT NULL PRIMARY KEY, price {MONEY} DEFAULT 0, `interval` {MONEY})\n"
                               "2;CREATE TABLE d_order (id {PK}, dt {DATETIME} DEFAULT NULL, note {TEXT})\n"
                               "3;CREATE INDEX d_order_dt_idx ON d_order (dt)\n");
        write("scripts.txt", "1;ALTER TABLE d_order ADD total {MONEY} DEFAULT 0\n"
                             "2;CREATE INDEX d_order_total_idx ON d_order (total)\n");
    }
    QString path() const { return dir_.path(); }

private:
    void write(const char* name, const char* text)
    {
        QFile file(dir_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The files vanish with this object, so each test declares the schema before the server,
    // making it outlive the server that reads it.
    QTemporaryDir dir_;
};

// Sessions need an account: one is added without the demo data, and logged in.
void log_in_to_bare_account(TestServer& server)
{
    AccountRecord account;
    account.name = "cafe";
    const int account_id = server.server().accounts().add_account(account);
    // The login is the workplace login, a dot and the account name, hence "pos.cafe" below.
    ASSERT_TRUE(server.server().accounts().add_workplace({7, account_id, "pos", "pw", "Касса", 1}));
    ASSERT_TRUE(server.login("pos.cafe", "pw"));
}

TestServer::Options small_schema_options(const SmallSchema& schema)
{
    TestServer::Options options;
    options.schema_dir = schema.path();
    options.seed.clear(); // the demo data needs the full structure
    return options;
}

// The posted version and base_type, and the exact body expected back.
struct StructureCase
{
    const char* version;
    const char* base_type;
    const char* answer;
};

class StructureAnswer : public ::testing::TestWithParam<StructureCase>
{
};

TEST_P(StructureAnswer, ServesNewerStatementsInTheEnginesDialectThenTheContainedScriptVersion)
{
    SmallSchema schema;
    TestServer server(small_schema_options(schema));
    // The helper uses ASSERT, which only returns from the helper; this check stops the test there
    // too.
    ASSERT_NO_FATAL_FAILURE(log_in_to_bare_account(server));

    const StructureCase c = GetParam();
    EXPECT_EQ(body_of(server.post(kStructure, {{"version", c.version}, {"base_type", c.base_type}})).toStdString(),
              c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    VersionsAndEngines, StructureAnswer,
    ::testing::Values(
        StructureCase{"-1", "sqlite",
                      "1;CREATE TABLE s_items (id int NOT NULL PRIMARY KEY, price REAL DEFAULT 0, \"interval\" REAL)\n"
                      "2;CREATE TABLE d_order (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, dt TEXT DEFAULT NULL, "
                      "note TEXT)\n"
                      "3;CREATE INDEX d_order_dt_idx ON d_order (dt)\n"
                      "x;2"},
        StructureCase{"1", "mysql",
                      "2;CREATE TABLE d_order (id int NOT NULL AUTO_INCREMENT PRIMARY KEY, dt DATETIME DEFAULT NULL, "
                      "note LONGTEXT)\n"
                      "3;CREATE INDEX d_order_dt_idx ON d_order (dt)\n"
                      "x;2"},
        StructureCase{"2", "mariaDB", "3;CREATE INDEX d_order_dt_idx ON d_order (dt)\nx;2"},
        StructureCase{"3", "sqlite", "x;2"},
        StructureCase{"99", "mysql", "x;2"},
        StructureCase{"not a number", "sqlite",
                      "1;CREATE TABLE s_items (id int NOT NULL PRIMARY KEY, price REAL DEFAULT 0, \"interval\" REAL)\n"
                      "2;CREATE TABLE d_order (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, dt TEXT DEFAULT NULL, "
                      "note TEXT)\n"
                      "3;CREATE INDEX d_order_dt_idx ON d_order (dt)\n"
                      "x;2"}));

// Scripts newer than the version come without a trailer, and MySQL gets DOUBLE for {MONEY}. At
// version 2, the newest, the body is empty.
TEST(ScriptsAnswer, ServesScriptsNewerThanTheVersionOnly)
{
    SmallSchema schema;
    TestServer server(small_schema_options(schema));
    ASSERT_NO_FATAL_FAILURE(log_in_to_bare_account(server));

    EXPECT_EQ(body_of(server.post(kScripts, {{"version", "-1"}, {"base_type", "mysql"}})),
              "1;ALTER TABLE d_order ADD total DOUBLE DEFAULT 0\n2;CREATE INDEX d_order_total_idx ON d_order (total)");
    EXPECT_EQ(body_of(server.post(kScripts, {{"version", "1"}, {"base_type", "sqlite"}})),
              "2;CREATE INDEX d_order_total_idx ON d_order (total)");
    EXPECT_EQ(body_of(server.post(kScripts, {{"version", "2"}, {"base_type", "sqlite"}})), "");
}

// Without a login the structure answer is a 302, not a listing.
TEST(StructureAnswer, NeedsASession)
{
    TestServer server;
    const httplib::Result result = server.post(kStructure, {{"version", "-1"}, {"base_type", "sqlite"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 302);
}

// The full structure, delivered for SQLite, builds a database the way a
// fresh workstation applies it: every line but the last, statement after the first ";".
TEST(StructureAnswer, FullSqliteAnswerBuildsTheLocalDatabase)
{
    TestServer server;
    ASSERT_TRUE(server.login());
    const QStringList lines =
        body_of(server.post(kStructure, {{"version", "-1"}, {"base_type", "sqlite"}})).split('\n');
    ASSERT_GE(lines.size(), 2);
    // The trailer is not a statement, so the loop below stops one line short of it.
    EXPECT_TRUE(lines.last().startsWith("x;"));

    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "structure_answer_test");
    db.setDatabaseName(":memory:");
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        for (int i = 0; i + 1 < lines.size(); ++i) {
            // Takes only the text between the first and second ";", so a statement that itself
            // held ";" would arrive cut.
            const QString statement = lines[i].section(';', 1, 1);
            EXPECT_TRUE(q.exec(statement)) << lines[i].toStdString() << ": " << q.lastError().text().toStdString();
        }
        // These columns come only from the full schema, so a successful select shows every line
        // was applied.
        EXPECT_TRUE(q.exec("SELECT id, search_item_name FROM s_items"));
        EXPECT_TRUE(q.exec("SELECT idlink_online FROM d_order"));
    }
    db.close();
    // The handle must be released before removeDatabase, or Qt reports the connection as still in
    // use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("structure_answer_test");
}

} // namespace
