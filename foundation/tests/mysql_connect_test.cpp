/*
 * Tests against a live MariaDB server for TDM_BASE::connectToDB and createBase. A missing database
 * is created only after the user agrees. A wrong password and an unreachable server each produce
 * one explained message. A database name outside the allowed alphabet is refused by createBase.
 * The fixture picks a fresh database name per test and drops it in TearDown.
 */
#include "DatabaseTest.h"
#include "TestContext.h"
#include "sql_util.h"

#include <gtest/gtest.h>

// The MariaDB branches of connecting: a server that answers with an error.
class MariaDbConnect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZERIMO_REQUIRE_MARIADB();
        name = MariaDbServer::unique_database_name();
    }
    void TearDown() override
    {
        // An empty name means no database was chosen, so nothing is dropped.
        if (!name.isEmpty())
            MariaDbServer::drop_database(name);
    }
    QString name;
};

TEST_F(MariaDbConnect, UnknownDatabaseIsCreatedOnlyOnYes)
{
    TestContext t;
    TDM_BASE& base = t.ctx().base();
    t.port().answer_yes_no(false, "База " + name + " не найдена! Хотите создать?");
    // Declining the creation makes connectToDB fail after exactly one question.
    EXPECT_FALSE(base.connectToDB("mariaDB", MariaDbServer::user(), "", MariaDbServer::socket(), name, MariaDbServer::password()));
    EXPECT_EQ(t.port().shown().size(), 1);

    t.port().answer_yes_no(true, "не найдена!");
    ASSERT_TRUE(base.connectToDB("mariaDB", MariaDbServer::user(), "", MariaDbServer::socket(), name, MariaDbServer::password()));
    // "mariaDB" is accepted as the server type and reported as the "mysql" engine; the new
    // database uses utf8mb4.
    EXPECT_EQ(base.engine(), "mysql");
    EXPECT_EQ(sql::scalar(base.dbConnect(), "SELECT DATABASE()").toString(), name);
    EXPECT_EQ(sql::scalar(base.dbConnect(), "SELECT @@character_set_database").toString(), "utf8mb4");
}

TEST_F(MariaDbConnect, WrongPasswordAndUnreachableServerAreExplained)
{
    TestContext t;
    TDM_BASE& base = t.ctx().base();
    // A yes with no expected text accepts the creation question whatever its wording.
    t.port().answer_yes_no(true);
    ASSERT_TRUE(base.connectToDB("mysql", MariaDbServer::user(), "", MariaDbServer::socket(), name, MariaDbServer::password()));
    // A user with password "right" lets the next connect fail on login; it is dropped by hand at
    // the end of the test.
    ASSERT_TRUE(sql::exec(base.dbConnect(), "CREATE USER 'zt_" + name + "'@'localhost' IDENTIFIED BY 'right'"));
    base.disconnectDB();
    t.port().clear();

    EXPECT_FALSE(base.connectToDB("mysql", "zt_" + name, "", MariaDbServer::socket(), name, "wrong"));
    ASSERT_EQ(t.port().shown().size(), 1);
    // The refusal starts with "\n\r" breaks and names a wrong login or password; the diagnostic
    // log gets the connection error too.
    EXPECT_TRUE(t.port().shown()[0].startsWith("Нет подключения к БД: \n\r")) << t.port().shown()[0].toStdString();
    EXPECT_TRUE(t.port().shown()[0].contains(" Неверный логин или пароль для MySQL\n\r"));
    EXPECT_TRUE(t.ctx().diag_log().lines().last().contains("Ошибка при подключении к БД: "));

    t.port().clear();
    t.ctx().settings().write("server", "localhost");
    // A socket path with no server behind it gives the "server not answering" text and no
    // wrong-login line.
    EXPECT_FALSE(base.connectToDB("mysql", "root", "", t.path("no-server.sock"), name, ""));
    ASSERT_EQ(t.port().shown().size(), 1);
    EXPECT_TRUE(t.port().shown()[0].startsWith("Нет подключения к БД: \n\rСервер баз данных не отвечает\n\r "));
    EXPECT_FALSE(t.port().shown()[0].contains("Неверный логин"));

    // A separate named connection drops the test user. The handle is reset before removeDatabase,
    // since Qt warns when a connection is removed while still in use.
    QSqlDatabase admin = QSqlDatabase::addDatabase("QMYSQL", "zt_admin");
    admin.setConnectOptions("UNIX_SOCKET=" + MariaDbServer::socket());
    admin.setUserName(MariaDbServer::user());
    admin.setPassword(MariaDbServer::password());
    if (admin.open())
        sql::exec(admin, "DROP USER 'zt_" + name + "'@'localhost'");
    admin.close();
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase("zt_admin");
}

TEST_F(MariaDbConnect, OnlyPlainDatabaseNamesAreCreated)
{
    TestContext t;
    // The backtick, semicolon and spaces break the allowed-name rules, so createBase refuses with
    // a single message.
    EXPECT_FALSE(t.ctx().base().createBase("x`; DROP DATABASE mysql; --", "root", "", MariaDbServer::socket(), ""));
    ASSERT_EQ(t.port().shown().size(), 1);
    EXPECT_TRUE(t.port().shown()[0].startsWith("Ошибка при создании БД: недопустимое имя базы данных"));
}
