/*
 * Sets up and tears down each database test that runs once per engine. SetUp insists on a MariaDB
 * server for the MariaDB case and builds a fresh TestContext. It writes the connection settings
 * into the workstation settings, connects, checks the configuration table and opens the log
 * database, then clears what the port recorded. For MariaDB each test works in a database of its
 * own, which TearDown drops after the context is gone. MariaDbServer reads the socket and
 * credentials from environment variables and reaches the server over a separate admin connection.
 */
#include "DatabaseTest.h"

#include "SchemaStatements.h"
#include "sql_util.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// A per-process counter appended to database names; it is atomic, so calls from several threads
// still get distinct numbers.
QAtomicInt g_database_counter;
}

// The server counts as available only when ZERIMO_TEST_MYSQL is set and not empty.
bool MariaDbServer::available() { return !socket().isEmpty(); }
bool MariaDbServer::skip_requested() { return qEnvironmentVariable("ZERIMO_SKIP_MARIADB") == QLatin1String("1"); }
std::string MariaDbServer::missing_text()
{
    return "ZERIMO_TEST_MYSQL is not set: run ./zerimo.sh test (it starts a private MariaDB server), "
           "or set ZERIMO_SKIP_MARIADB=1 to leave the MariaDB cases out";
}
QString MariaDbServer::socket() { return qEnvironmentVariable("ZERIMO_TEST_MYSQL"); }
QString MariaDbServer::user() { return qEnvironmentVariable("ZERIMO_TEST_MYSQL_USER", QStringLiteral("root")); }
QString MariaDbServer::password() { return qEnvironmentVariable("ZERIMO_TEST_MYSQL_PASSWORD"); }

// The process id keeps test processes that share one server apart, for example process 4242's
// first two calls give zt_4242_0 and zt_4242_1.
QString MariaDbServer::unique_database_name()
{
    return QStringLiteral("zt_%1_%2").arg(QCoreApplication::applicationPid()).arg(g_database_counter.fetchAndAddRelaxed(1));
}

void MariaDbServer::drop_database(const QString& name)
{
    const QString connection = QStringLiteral("zerimo_test_admin");
    {
        // The QSqlDatabase lives in an inner scope so it is destroyed before removeDatabase, which
        // Qt expects when a connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        db.setHostName(QStringLiteral("localhost"));
        db.setUserName(user());
        db.setPassword(password());
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socket());
        // A failed open is ignored because the drop is best effort, and IF EXISTS keeps it
        // harmless when the database was never created.
        if (db.open())
            QSqlQuery(db).exec(QStringLiteral("DROP DATABASE IF EXISTS `") + name + '`');
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

std::string engine_name(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::SQLite ? "SQLite" : "MariaDB";
}

void DatabaseTest::SetUp()
{
    // The macro returns from SetUp on a skip or failure, before any context is built.
    if (mysql())
        ZERIMO_REQUIRE_MARIADB();
    // A new context per test, so settings and connections never carry over between tests.
    test_ = std::make_unique<TestContext>();
    if (mysql()) {
        // TearDown drops the database named here; for SQLite the name stays empty and nothing is
        // dropped.
        mysql_database = MariaDbServer::unique_database_name();
        WorkstationSettings& s = ctx().settings();
        s.write(QStringLiteral("base_type"), QStringLiteral("mysql"));
        s.write(QStringLiteral("base_user_name"), MariaDbServer::user());
        s.write(QStringLiteral("base_user_pass"), MariaDbServer::password());
        s.write(QStringLiteral("base_name"), mysql_database);
        s.write(QStringLiteral("server"), MariaDbServer::socket());
        // The test database does not exist yet: the workstation is asked to create it.
        port().answer_yes_no(true, QStringLiteral("не найдена! Хотите создать?"));
    } else {
        ctx().settings().write(QStringLiteral("base_type"), QStringLiteral("sqlite"));
    }
    // On failure the texts the port showed are printed, since they tell why connecting failed.
    ASSERT_TRUE(connect()) << port().shown().join(QLatin1Char('\n')).toStdString();
    base().checkConfigTable(mysql_database, base_type());
    ASSERT_TRUE(base().connectToLogsDb());
    // Clearing here means shown() and was_shown() in a test see only what happens after setup.
    port().clear();
}

bool DatabaseTest::connect()
{
    // Reads back the parameters SetUp wrote into the settings.
    const TDM_BASE::ConnectionParams p = base().stored_params();
    if (!mysql())
        base().fix_database_file_names();
    return base().connectToDB(p.base_type, p.user_name, p.port, p.server, p.db_name, p.password);
}

void DatabaseTest::TearDown()
{
    // The context goes first, closing its connections, and only then is the database they used
    // dropped.
    test_.reset();
    if (!mysql_database.isEmpty())
        MariaDbServer::drop_database(mysql_database);
}

void DatabaseTest::load_schema()
{
    QString error;
    const auto statements = load_schema_statements(schema_dir() + QStringLiteral("/structure.txt"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_FALSE(statements.isEmpty());
    for (const SchemaStatement& s : statements) {
        // Each statement is turned into the engine's dialect, and a failure reports its schema
        // version along with the statement as run.
        const QString statement = schema_to_dialect(s.statement, base_type());
        ASSERT_TRUE(sql::exec(db(), statement, {}, &error))
            << "version " << s.version << ": " << error.toStdString() << "\n" << statement.toStdString();
    }
    ASSERT_TRUE(base().check_workplace_table(db()));
}
