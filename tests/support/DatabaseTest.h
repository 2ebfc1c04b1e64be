#pragma once

#include "QtPrinters.h"
#include "TDM_BASE.h"
#include "TestContext.h"

#include <gtest/gtest.h>
#include <QString>
#include <memory>

// Which engine a database test runs on.
enum class Engine { SQLite, MariaDB };

// The private MariaDB server of the test run: its socket comes from
// ZERIMO_TEST_MYSQL (set by ./zerimo.sh test); user root without password
// unless ZERIMO_TEST_MYSQL_USER / ZERIMO_TEST_MYSQL_PASSWORD say otherwise.
struct MariaDbServer
{
    static bool available();
    // Whether the run was told to leave MariaDB out (ZERIMO_SKIP_MARIADB=1).
    static bool skip_requested();
    // What a MariaDB case says when there is no server and no request to skip.
    static std::string missing_text();
    static QString socket();
    static QString user();
    static QString password();
    // A database name no other test of this run uses.
    static QString unique_database_name();
    // Drops a database of the test server (best effort).
    static void drop_database(const QString& name);
};

// A test run once per engine, on a fresh workstation: a temporary data folder,
// a connected local database with its configuration store, the log database,
// and (when asked) the structure the back office delivers.
class DatabaseTest : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the back office's structure on the main connection.
    void load_schema();

    bool mysql() const { return GetParam() == Engine::MariaDB; }
    QString base_type() const { return mysql() ? QStringLiteral("mysql") : QStringLiteral("sqlite"); }
    // Connects as a workstation of this engine would (SQLite in the data folder).
    bool connect();

    TestContext& test() { return *test_; }
    AppContext& ctx() { return test_->ctx(); }
    TDM_BASE& base() { return ctx().base(); }
    ScriptedPort& port() { return test_->port(); }
    QSqlDatabase db() { return base().dbConnect(); }

    QString mysql_database;

private:
    std::unique_ptr<TestContext> test_;
};

std::string engine_name(const ::testing::TestParamInfo<Engine>& info);

// The first statement of a MariaDB case: without a server the case fails, so
// that a plain `ctest` cannot pass with half the suite unrun; it is skipped
// only when the run asks for that with ZERIMO_SKIP_MARIADB=1.
#define ZERIMO_REQUIRE_MARIADB()                                                                 \
    do {                                                                                         \
        if (!MariaDbServer::available()) {                                                       \
            if (MariaDbServer::skip_requested())                                                 \
                GTEST_SKIP() << "ZERIMO_SKIP_MARIADB=1: the MariaDB cases are left out";         \
            FAIL() << MariaDbServer::missing_text();                                             \
        }                                                                                        \
    } while (false)

#define ZERIMO_ON_BOTH_ENGINES(Suite) \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(Engine::SQLite, Engine::MariaDB), engine_name)
