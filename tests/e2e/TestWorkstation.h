#pragma once

#include "DatabaseTest.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <functional>
#include <utility>

// What whole-program tests tell a fresh workstation through its own
// `config set` commands, and how they look at its database afterwards.
namespace test_workstation {

// The user's folders (home, XDG) of a program run in this process, inside
// `root` for the lifetime of this object: the key that seals the stored
// password lives there, and the headless commands must find the same one.
class PrivateUserFolders
{
public:
    explicit PrivateUserFolders(const QString& root)
    {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = QDir(root).filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            saved_.append({name, qgetenv(name)});
            qputenv(name, path.toUtf8());
        }
        QDir().mkpath(QDir(root).filePath(QStringLiteral("HOME/Documents")));
    }
    ~PrivateUserFolders()
    {
        for (const auto& [name, value] : saved_)
            qputenv(name, value);
    }
    PrivateUserFolders(const PrivateUserFolders&) = delete;
    PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

private:
    QList<std::pair<const char*, QByteArray>> saved_;
};

// The environment of a child workstation process whose user's folders
// (home, XDG, Documents) lie inside `root`.
inline QProcessEnvironment private_user_environment(const QString& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const QString path = QDir(root).filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        env.insert(QString::fromLatin1(name), path);
    }
    QDir().mkpath(QDir(root).filePath(QStringLiteral("HOME/Documents")));
    return env;
}

// One command of the program: its arguments and what it reads on standard input.
using Command = std::pair<QStringList, QByteArray>;

// The demo workplace kassa1.democafe of the development back office at `url`.
inline QList<Command> demo_login(const QString& url)
{
    return {{{"config", "set", "develop_url", url}, {}},
            {{"config", "set", "login", "kassa1.democafe"}, {}},
            {{"config", "set", "saveLogin", "1"}, {}},
            {{"config", "set", "pass"}, "demo\n"}};
}

// The database `name` on the test's private MariaDB server, created by the
// program itself ("--yes" answers its question).
inline QList<Command> use_test_mariadb(const QString& name)
{
    return {{{"config", "set", "base_type", "mariaDB"}, {}},
            {{"config", "set", "server", MariaDbServer::socket()}, {}},
            {{"config", "set", "base_name", name}, {}},
            {{"config", "set", "base_user_name", MariaDbServer::user()}, {}},
            {{"config", "set", "base_user_pass"}, MariaDbServer::password().toUtf8() + "\n"},
            {{"--yes", "db-check"}, {}}};
}

// Makes a fresh workstation the demo workplace with emulated devices, on the
// MariaDB database `*mysql_name` (named here) or on SQLite (its file in
// `*sqlite_file`), synchronised once. `run` runs the program with arguments
// and input and answers its exit code; `output` is what its last run printed.
// Empty when all went well, otherwise the command that failed and its output.
inline QString prepare_demo_workstation(const QString& url, bool mysql,
                                        const std::function<int(const QStringList&, const QByteArray&)>& run,
                                        const QString& output, QString* mysql_name, QString* sqlite_file)
{
    QList<Command> commands = demo_login(url);
    commands.append({{"config", "set", "device_backend", "emulator"}, {}});
    if (mysql) {
        *mysql_name = MariaDbServer::unique_database_name();
        commands += use_test_mariadb(*mysql_name);
    }
    commands.append({{"sync"}, {}});
    if (!mysql)
        commands.append({{"db-check"}, {}});
    for (const auto& [args, input] : commands)
        if (run(args, input) != 0)
            return args.join(' ') + QStringLiteral(": ") + output;
    if (!mysql) // from now on the SQLite database takes the workplace's name
        *sqlite_file = output.section("database: ", 1).section('\n', 0, 0).trimmed();
    return {};
}

// The test's own connection to the workstation's database: `mysql_name` on
// the test server, or the SQLite file.
inline QSqlDatabase open(const QString& connection, bool mysql, const QString& mysql_name, const QString& sqlite_file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(mysql ? "QMYSQL" : "QSQLITE", connection);
    if (mysql) {
        db.setHostName("localhost");
        db.setConnectOptions("UNIX_SOCKET=" + MariaDbServer::socket());
        db.setUserName(MariaDbServer::user());
        db.setPassword(MariaDbServer::password());
        db.setDatabaseName(mysql_name);
    } else {
        db.setDatabaseName(sqlite_file);
    }
    db.open();
    return db;
}

} // namespace test_workstation
