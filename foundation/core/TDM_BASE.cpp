#include "TDM_BASE.h"

#include "AppContext.h"
#include "Journals.h"
#include "UserPort.h"
#include "database_name.h"
#include "kept_statements.h"
#include "sql_util.h"
#include "texts.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

namespace {

QAtomicInt g_instance_counter;
QAtomicInt g_thread_connection_counter;

const QString kLegacyDb = QStringLiteral("zerimo_DB");

// Moves a database file with the write-ahead log and shared-memory files
// beside it: a log left behind would be replayed into the wrong database. A
// move onto an existing file fails and leaves both.
bool move_database_file(const QString& from, const QString& to)
{
    if (!QFile::exists(from) || QFile::exists(to))
        return false;
    if (!QFile::rename(from, to))
        return false;
    for (const char* companion : {"-wal", "-shm"}) {
        const QString side = from + QLatin1String(companion);
        if (QFile::exists(side)) {
            QFile::remove(to + QLatin1String(companion));
            QFile::rename(side, to + QLatin1String(companion));
        }
    }
    return true;
}

// The part of the name source after its first "."; the whole when it has none.
// The source comes from the back-office login, so it is made a plain file
// name: no folder separators, and no leading dot that could make ".." or a
// hidden file. The database always stays in the data folder.
QString name_part(const QString& source)
{
    const qsizetype dot = source.indexOf(QLatin1Char('.'));
    QString name = dot < 0 ? source : source.mid(dot + 1);
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    if (name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return name;
}

} // namespace

TDM_BASE::ThreadConnection::~ThreadConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

TDM_BASE::TDM_BASE(AppContext& ctx) : ctx_(ctx)
{
    prefix_ = QStringLiteral("zerimo%1_").arg(g_instance_counter.fetchAndAddRelaxed(1));
    tmr_check_conn.setInterval(5000);
    connect(&tmr_check_conn, &QTimer::timeout, this, &TDM_BASE::tmr_check_connTimer);
}

TDM_BASE::~TDM_BASE()
{
    tmr_check_conn.stop();
    disconnectDB();
}

// ---------------------------------------------------------------------------
// Settings and files

TDM_BASE::ConnectionParams TDM_BASE::stored_params()
{
    WorkstationSettings& s = ctx_.settings();
    ConnectionParams p;
    p.base_type = s.read(QStringLiteral("base_type"));
    p.user_name = s.read(QStringLiteral("base_user_name"), QStringLiteral("root"));
    p.password = s.read(QStringLiteral("base_user_pass"), ctx_.installation().default_mysql_password);
    p.db_name = s.read(QStringLiteral("base_name"), QStringLiteral("zerimo"));
    p.server = s.read(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
    p.port = s.read(QStringLiteral("server_port"), QStringLiteral("3306"));
    return p;
}

void TDM_BASE::fix_database_file_names()
{
    const QDir folder(ctx_.paths().data_dir);
    const QString name = name_part(ctx_.settings().read(QStringLiteral("sqlite_base_name")));
    if (!name.isEmpty()) {
        move_database_file(folder.filePath(kLegacyDb), folder.filePath(name));
        move_database_file(folder.filePath(kLegacyDb + QStringLiteral("log")), folder.filePath(name + QStringLiteral("log")));
        if (QFile::exists(folder.filePath(kLegacyDb)) || !QFile::exists(folder.filePath(name)))
            dbname_ = kLegacyDb;
        else
            dbname_ = name;
    } else {
        dbname_ = kLegacyDb;
    }
    move_database_file(folder.filePath(QStringLiteral("log")), folder.filePath(dbname_ + QStringLiteral("log")));
}

QString TDM_BASE::main_file_path() const { return QDir(ctx_.paths().data_dir).filePath(dbname_); }

QString TDM_BASE::log_file_path() const
{
    const QString name = name_part(ctx_.settings().read(QStringLiteral("sqlite_base_name")));
    return QDir(ctx_.paths().data_dir).filePath(name + QStringLiteral("log"));
}

QString TDM_BASE::aside_name(const QString& path, const QString& suffix) const
{
    // A dated name with a random number; drawn again in the rare case it is taken.
    QString candidate;
    do {
        candidate = path + suffix + texts::date_text(ctx_.clock().now())
            + QString::number(QRandomGenerator::global()->bounded(100000));
    } while (QFile::exists(candidate));
    return candidate;
}

// ---------------------------------------------------------------------------
// Connections

TDM_BASE::Definition TDM_BASE::definition() const
{
    QMutexLocker lock(&definition_mutex_);
    return definition_;
}

void TDM_BASE::set_definition(const Definition& def)
{
    QMutexLocker lock(&definition_mutex_);
    definition_ = def;
}

QString TDM_BASE::engine() const
{
    return definition().driver == QLatin1String("QMYSQL") ? QStringLiteral("mysql") : QStringLiteral("sqlite");
}

QSqlDatabase TDM_BASE::open_connection(const QString& name, const Definition& def, QString* error, int* native)
{
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(def.driver, name);
    db.setDatabaseName(def.database);
    if (def.driver == QLatin1String("QMYSQL")) {
        db.setUserName(def.user);
        db.setPassword(def.password);
        db.setHostName(def.host);
        if (def.port > 0)
            db.setPort(def.port);
        db.setConnectOptions(def.options);
    } else {
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(def.busy_timeout_ms));
    }
    *native = 0;
    error->clear();
    if (!db.open()) {
        *error = db.lastError().text();
        *native = sql::native_error(db.lastError());
        return db;
    }
    if (def.driver == QLatin1String("QSQLITE")) {
        // Reading the file here makes a damaged or foreign file fail now, as
        // the engine would otherwise only notice on the first statement.
        QSqlQuery q(db);
        bool ok = true;
        if (def.database != QLatin1String(":memory:"))
            ok = q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // Every commit reaches the disk before it returns: a sale or payment
        // must survive a power cut. SQLite builds differ in their default;
        // the sync connections lower it for their own re-fetchable writes.
        ok = ok && q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        ok = ok && q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        if (!ok) {
            *error = q.lastError().text();
            *native = sql::native_error(q.lastError());
            q = QSqlQuery();
            db.close();
            return db;
        }
        q = QSqlQuery();
        if (!sql::register_sqlite_functions(db, &ctx_.clock())) {
            *error = QStringLiteral("NOW() could not be registered");
            db.close();
        }
    }
    return db;
}

QString TDM_BASE::connection_hint() const
{
    const QString server = ctx_.settings().read(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
    if (server == QLatin1String("127.0.0.1") || server.toUpper() == QLatin1String("LOCALHOST"))
        return QStringLiteral("Сервер баз данных не отвечает\n\r ");
    return QStringLiteral("Удаленный компьютер: ") + server + QStringLiteral(" не отвечает") + QStringLiteral("\n\r")
        + QStringLiteral("Проверьте подключение");
}

bool TDM_BASE::connectToDB(const QString& base_type, const QString& user_name, const QString& port,
                           const QString& server, const QString& db_name, const QString& password)
{
    ConnectionParams p{base_type,
                       user_name.isEmpty() ? QStringLiteral("root") : user_name,
                       port.isEmpty() ? QStringLiteral("3306") : port,
                       server.isEmpty() ? QStringLiteral("127.0.0.1") : server,
                       db_name.isEmpty() ? QStringLiteral("zerimo") : db_name,
                       password};
    bool connected = false;
    if (sql::is_mysql_type(base_type)) {
        connected = connect_mysql(p, 0);
    } else if (base_type == QLatin1String("sqlite")) {
        if (dbname_.isEmpty())
            fix_database_file_names();
        connected = connect_sqlite(0);
    } else {
        return false;
    }
    if (connected) {
        params_ = p;
        transaction_open_ = false; // a new connection has no transaction of the old one
    }
    return connected;
}

bool TDM_BASE::connect_sqlite(int depth)
{
    drop_connections({"main", "sync", "print"});
    Definition def;
    def.driver = QStringLiteral("QSQLITE");
    def.database = main_file_path();
    def.busy_timeout_ms = 3000;
    set_definition(def);

    // A database file without a single byte is not a new database: SQLite
    // would start an empty one on it without a word, yet a fresh workstation
    // has no file at all (its first statement writes the file's header), so
    // the disk lost what was there. It is treated as damaged.
    const QFileInfo file(main_file_path());
    const bool emptied = depth == 0 && file.exists() && file.size() == 0;

    QString error;
    int native = 0;
    QSqlDatabase db;
    if (!emptied) {
        db = open_connection(prefix_ + QStringLiteral("main"), def, &error, &native);
        if (db.isOpen())
            return true;
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(prefix_ + QStringLiteral("main"));
    }

    const int code = emptied ? SQLITE_CORRUPT : native & 0xff;
    if (code == SQLITE_NOTADB)
        return depth == 0 && connectToWrongSqlite();
    if (code == SQLITE_CORRUPT && depth == 0) {
        if (!ctx_.port().ask_yes_no(QStringLiteral(
                "Файл базы данных поврежден, хотите создать новый? Если нажмете нет, то будет предоставлен выбор "
                "для подключения к другому типу БД.")))
            return false;
        const QString aside = aside_name(main_file_path(), QStringLiteral(".bak"));
        if (!move_database_file(main_file_path(), aside)) {
            ctx_.port().show_message(QStringLiteral("Не удалось переместить файл базы данных ") + main_file_path());
            return false;
        }
        ctx_.diag(QStringLiteral("Поврежденный файл базы данных перемещен в ") + aside);
        return connect_sqlite(depth + 1);
    }
    ctx_.diag(QStringLiteral("Ошибка при подключении к БД: ") + error);
    ctx_.port().show_message(QStringLiteral("Нет подключения к БД: \n\r") + connection_hint() + QStringLiteral("\n\r") + error);
    return false;
}

bool TDM_BASE::connect_mysql(const ConnectionParams& p, int depth)
{
    drop_connections({"main", "sync", "print"});
    Definition def;
    def.driver = QStringLiteral("QMYSQL");
    def.database = p.db_name;
    def.user = p.user_name;
    def.password = p.password;
    def.options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5");
    if (p.server.startsWith(QLatin1Char('/'))) {
        def.host = QStringLiteral("localhost");
        def.options += QStringLiteral(";UNIX_SOCKET=") + p.server;
    } else {
        def.host = p.server;
        def.port = p.port.toInt();
    }
    set_definition(def);

    QString error;
    int native = 0;
    if (open_connection(prefix_ + QStringLiteral("main"), def, &error, &native).isOpen())
        return true;

    if (native == 1049 && depth == 0) { // unknown database
        if (ctx_.port().ask_yes_no(QStringLiteral("База ") + p.db_name + QStringLiteral(" не найдена! Хотите создать?"))
            && createBase(p.db_name, p.user_name, p.port, p.server, p.password))
            return connect_mysql(p, depth + 1);
        return false;
    }
    ctx_.diag(QStringLiteral("Ошибка при подключении к БД: ") + error);
    if (native == 1045) // access denied
        ctx_.port().show_message(QStringLiteral("Нет подключения к БД: \n\r") + connection_hint()
                                 + QStringLiteral(" Неверный логин или пароль для MySQL") + QStringLiteral("\n\r") + error);
    else
        ctx_.port().show_message(QStringLiteral("Нет подключения к БД: \n\r") + connection_hint() + QStringLiteral("\n\r") + error);
    return false;
}

bool TDM_BASE::connectToServer(const QString& user_name, const QString& password, const QString& port,
                               const QString& server)
{
    Definition def;
    def.driver = QStringLiteral("QMYSQL");
    def.user = user_name;
    def.password = password;
    def.options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5");
    if (server.startsWith(QLatin1Char('/'))) {
        def.host = QStringLiteral("localhost");
        def.options += QStringLiteral(";UNIX_SOCKET=") + server;
    } else {
        def.host = server;
        def.port = port.toInt();
    }
    QString error;
    int native = 0;
    const QSqlDatabase db = open_connection(prefix_ + QStringLiteral("server"), def, &error, &native);
    if (!db.isOpen()) {
        ctx_.port().show_message(QStringLiteral("Ошибка при подключении к БД: \n\r") + error);
        return false;
    }
    return true;
}

bool TDM_BASE::createBase(const QString& base_name, const QString& user_name, const QString& port,
                          const QString& server, const QString& password)
{
    // The name becomes part of the statement, so only the connection form's
    // narrow alphabet is accepted (no quote can close the back-quotes).
    if (!is_allowed_database_name(base_name)) {
        ctx_.port().show_message(QStringLiteral("Ошибка при создании БД: недопустимое имя базы данных \"") + base_name
                                 + QStringLiteral("\""));
        return false;
    }
    if (!connectToServer(user_name, password, port, server))
        return false;
    QString error;
    bool ok = false;
    {
        const QSqlDatabase server_db = QSqlDatabase::database(prefix_ + QStringLiteral("server"), false);
        ok = sql::exec(server_db, QStringLiteral("CREATE DATABASE `") + base_name
                           + QStringLiteral("` CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"), {}, &error);
        QSqlDatabase::database(prefix_ + QStringLiteral("server"), false).close();
    }
    QSqlDatabase::removeDatabase(prefix_ + QStringLiteral("server"));
    if (!ok)
        ctx_.port().show_message(QStringLiteral("Ошибка при создании БД: ") + error);
    return ok;
}

bool TDM_BASE::connectToWrongSqlite()
{
    // Files encrypted by older versions cannot be opened here. They may hold
    // orders that never reached the back office, so the file is only set
    // aside when a person agrees, and never overwritten.
    const QString path = main_file_path();
    const QString aside = aside_name(path, QStringLiteral(".bak"));
    ctx_.diag(QStringLiteral("Файл базы данных зашифрован или не является базой SQLite: ") + path);
    if (!ctx_.port().ask_yes_no(
            QStringLiteral("Файл базы данных ") + path
            + QStringLiteral(" зашифрован прежней версией программы или не является базой данных и не может быть "
                             "открыт. В нем могут быть заказы, еще не переданные в бэк-офис.\n\r"
                             "Отложить этот файл под именем ")
            + aside
            + QStringLiteral(" и создать новую пустую базу? Если нажмете нет, файл останется на месте.")))
        return false;
    if (!move_database_file(path, aside)) {
        ctx_.port().show_message(QStringLiteral("Не удалось переместить файл базы данных ") + path);
        return false;
    }
    ctx_.diag(QStringLiteral("Зашифрованный файл базы данных перемещен в ") + aside);
    return connect_sqlite(1);
}

bool TDM_BASE::can_reCreateBase()
{
    const QSqlDatabase db = dbConnect();
    const auto has_row = [&db](const QString& table, const QString& statement) {
        if (!sql::table_exists(db, table))
            return false;
        bool ok = false;
        const QVariant v = sql::scalar(db, statement, {}, &ok);
        return !ok || v.isValid(); // a failed look-up cannot prove that nothing is left
    };
    return !has_row(QStringLiteral("d_changes"), QStringLiteral("SELECT id FROM d_changes WHERE closed=0"))
        && !has_row(QStringLiteral("d_order"), QStringLiteral("SELECT id FROM d_order WHERE idlink IS NULL"));
}

bool TDM_BASE::checkIntegrity(const QSqlDatabase& db, QString* result)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("pragma integrity_check")) || !q.next()) {
        if (result)
            *result = q.lastError().text();
        return false;
    }
    const QString value = q.value(0).toString();
    if (result)
        *result = value;
    return value == QLatin1String("ok");
}

bool TDM_BASE::connectToLogsDb() { return connectToLogsDb(0); }

bool TDM_BASE::connectToLogsDb(int attempt)
{
    const QString name = prefix_ + QStringLiteral("logs");
    Definition def;
    def.driver = QStringLiteral("QSQLITE");
    def.database = log_file_path();
    def.busy_timeout_ms = 5000;
    QString error;
    int native = 0;
    bool healthy = false;
    {
        const QSqlDatabase db = open_connection(name, def, &error, &native);
        if (db.isOpen()) {
            QString result;
            healthy = checkIntegrity(db, &result);
            if (!healthy)
                error = result;
            else
                // Journal lines are a record of what happened, not money: a
                // program crash loses none of them, and a power cut may lose
                // the last few, so their commits need not wait for the disk.
                sql::exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"));
        }
    }
    if (!healthy) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
        // One fresh file is tried; a folder that cannot take it (read-only,
        // full disk) must not keep the start-up going round for ever.
        if (attempt == 0) {
            const QString aside = aside_name(log_file_path(), QStringLiteral(".corrupted_"));
            if (move_database_file(log_file_path(), aside)) {
                ctx_.diag(QStringLiteral("Поврежденная база логов перемещена в ") + aside);
                return connectToLogsDb(attempt + 1);
            }
        }
        ctx_.port().show_message(QStringLiteral("Ошибка при подключении к логам... Пересоздание логов не удалось...\r\n") + error);
        return false;
    }
    const QSqlDatabase db = dbLogs();
    if (!sql::table_exists(db, QStringLiteral("z_logs"))) {
        if (!sql::exec(db, QStringLiteral("CREATE TABLE z_logs (id integer PRIMARY KEY NOT NULL, idlink varchar(50), "
                                          "dt datetime, ip bigint, userid int, usertype varchar(50), type int DEFAULT 0, "
                                          "front_descr varchar(5000))"),
                       {}, &error))
            ctx_.diag(QStringLiteral("Ошибка при создании таблицы z_logs ") + error);
    }
    return true;
}

bool TDM_BASE::connect_stored_workstation()
{
    ConnectionParams p = stored_params();
    if (p.base_type.isEmpty())
        p.base_type = QStringLiteral("sqlite");
    if (!sql::is_mysql_type(p.base_type))
        fix_database_file_names();
    if (!connectToDB(p.base_type, p.user_name, p.port, p.server, p.db_name, p.password))
        return false;
    checkConfigTable(p.db_name, p.base_type);
    return connectToLogsDb();
}

void TDM_BASE::checkConfigTable(const QString& schema, const QString& base_type)
{
    const QSqlDatabase db = dbConnect();
    const bool mysql = sql::is_mysql_type(base_type);
    bool ok = false;
    QString error;
    const QVariant found = mysql
        ? sql::scalar(db, QStringLiteral("SELECT table_name FROM INFORMATION_SCHEMA.TABLES WHERE table_name like 'c_base' "
                                         "and table_schema = ?"),
                      {schema}, &ok, &error)
        : sql::scalar(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' and name='c_base' ORDER BY name"),
                      {}, &ok, &error);
    if (!ok) {
        ctx_.diag(QStringLiteral("Ошибка выполнения запроса на создание таблицы конфига базы! ") + error);
        return;
    }
    if (!found.isValid()) {
        // key_value holds up to 255 characters: addresses such as the online
        // fiscal service's domain do not fit in 50.
        const QString create = mysql
            ? QStringLiteral("CREATE TABLE c_base (  id int NOT NULL AUTO_INCREMENT ,  key_name   varchar(50) NOT NULL UNIQUE,  "
                             "key_value  varchar(255) NOT NULL,  PRIMARY KEY (`id`));")
            : QStringLiteral("CREATE TABLE c_base (  id         integer PRIMARY KEY AUTOINCREMENT NOT NULL,  key_name   "
                             "varchar(50) NOT NULL UNIQUE,  key_value  varchar(255) NOT NULL);");
        if (!sql::exec(db, create, {}, &error)) {
            ctx_.diag(QStringLiteral("Ошибка выполнения запроса на создание таблицы конфига базы! ") + error);
            return;
        }
        set_option(QStringLiteral("base_version"), QStringLiteral("-1"), db);
        ctx_.run().base_created = true;
        return;
    }
    if (!mysql && !sql::scalar(db, QStringLiteral("SELECT id FROM c_base WHERE key_name = 'base_version'")).isValid())
        set_option(QStringLiteral("base_version"), QStringLiteral("-1"), db);
}

bool TDM_BASE::check_workplace_table(const QSqlDatabase& db)
{
    if (sql::table_exists(db, QStringLiteral("t_workplace")))
        return true;
    const QString create = sql::engine(db) == QLatin1String("mysql")
        ? QStringLiteral("CREATE TABLE t_workplace (id int NOT NULL AUTO_INCREMENT, workplaceid int NOT NULL UNIQUE, "
                         "login varchar(255), password varchar(255), isonline int, lastaction int, cashid int, bankid int, "
                         "smartpay_token varchar(255), typeinoutid int, use_webkassa tinyint(1) NOT NULL DEFAULT 0, "
                         "PRIMARY KEY (id))")
        : QStringLiteral("CREATE TABLE t_workplace (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, workplaceid int NOT "
                         "NULL UNIQUE, login varchar(255), password varchar(255), isonline int, lastaction int, cashid int, "
                         "bankid int, smartpay_token varchar(255), typeinoutid int)");
    QString error;
    if (!sql::exec(db, create, {}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при создании таблицы t_workplace ") + error);
        return false;
    }
    return true;
}

void TDM_BASE::drop_connections(std::initializer_list<const char*> which)
{
    for (const char* one : which) {
        const QString name = prefix_ + QLatin1String(one);
        if (QSqlDatabase::contains(name)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
}

void TDM_BASE::disconnectDB()
{
    transaction_open_ = false;
    drop_connections({"main", "sync", "print", "logs", "menu"});
}

void TDM_BASE::DisconnectSync()
{
    const QString name = prefix_ + QStringLiteral("sync");
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
}

QSqlDatabase TDM_BASE::dbConnect() const { return QSqlDatabase::database(prefix_ + QStringLiteral("main"), false); }
QSqlDatabase TDM_BASE::dbLogs() const { return QSqlDatabase::database(prefix_ + QStringLiteral("logs"), false); }

QSqlDatabase TDM_BASE::open_on_first_use(const QString& which, const Definition& def, const QString& failure_text)
{
    const QString name = prefix_ + which;
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (db.isOpen())
        return db;
    QString error;
    int native = 0;
    db = open_connection(name, def, &error, &native);
    if (!db.isOpen())
        ctx_.diag(failure_text + error);
    return db;
}

QSqlDatabase TDM_BASE::dbConnect2()
{
    return open_on_first_use(QStringLiteral("sync"), definition(),
                             QStringLiteral("Ошибка при подключении к базе для синхронизции ThConnection "));
}

QSqlDatabase TDM_BASE::db_connect_print()
{
    return open_on_first_use(QStringLiteral("print"), definition(), QStringLiteral("Ошибка при подключении к базе для печати "));
}

QSqlDatabase TDM_BASE::dbConnectionMenu()
{
    Definition def;
    def.driver = QStringLiteral("QSQLITE");
    def.database = QStringLiteral(":memory:");
    def.busy_timeout_ms = 10000;
    return open_on_first_use(QStringLiteral("menu"), def, QStringLiteral("Ошибка при подключении к базе меню "));
}

std::unique_ptr<TDM_BASE::ThreadConnection> TDM_BASE::ConnectSync()
{
    auto handle = std::make_unique<ThreadConnection>(
        prefix_ + QStringLiteral("thread%1").arg(g_thread_connection_counter.fetchAndAddRelaxed(1)));
    QString error;
    int native = 0;
    open_connection(handle->name(), definition(), &error, &native);
    if (!handle->isOpen())
        ctx_.diag(QStringLiteral("Ошибка при подключении к базе для синхронизции ThConnection ") + error);
    else if (engine() == QLatin1String("sqlite"))
        // What a worker writes (downloaded rows, upload marks) is fetched or
        // sent again after a power cut, so its commits need not wait for the
        // disk; a crash of the program still loses nothing committed.
        sql::exec(handle->db(), QStringLiteral("PRAGMA synchronous=NORMAL"));
    return handle;
}

std::unique_ptr<TDM_BASE::ThreadConnection> TDM_BASE::ConnectSyncLogs()
{
    auto handle = std::make_unique<ThreadConnection>(
        prefix_ + QStringLiteral("threadlog%1").arg(g_thread_connection_counter.fetchAndAddRelaxed(1)));
    Definition def;
    def.driver = QStringLiteral("QSQLITE");
    def.database = log_file_path();
    def.busy_timeout_ms = 5000;
    QString error;
    int native = 0;
    open_connection(handle->name(), def, &error, &native);
    if (!handle->isOpen())
        ctx_.diag(QStringLiteral("Ошибка при подключении к логам для синхронизции ConnectSyncLogs ") + error);
    return handle;
}

// ---------------------------------------------------------------------------
// Configuration store

QString TDM_BASE::get_option(const QString& key_name, const QString& default_value, const QSqlDatabase& db)
{
    const QVariant v = sql::scalar_kept(db, QStringLiteral("SELECT key_value FROM c_base WHERE key_name = ?"), {key_name});
    if (!v.isValid())
        return default_value;
    const QString value = v.toString();
    return value == QLatin1String("empty") ? QString() : value;
}

void TDM_BASE::set_option(const QString& key_name, const QString& value, const QSqlDatabase& db)
{
    const QString stored = value == QLatin1String("empty") ? QString(QLatin1String("")) : value;
    // One statement inserts or updates: key_name is unique.
    const QString statement = sql::engine(db) == QLatin1String("mysql")
        ? QStringLiteral("INSERT INTO c_base (key_name, key_value) VALUES (?, ?) "
                         "ON DUPLICATE KEY UPDATE key_value = VALUES(key_value)")
        : QStringLiteral("INSERT INTO c_base (key_name, key_value) VALUES (?, ?) "
                         "ON CONFLICT(key_name) DO UPDATE SET key_value = excluded.key_value");
    QString error;
    if (!sql::exec_kept(db, statement, {key_name, stored}, &error))
        ctx_.diag(QStringLiteral("Ошибка при записи настройки ") + key_name + QStringLiteral(" в c_base: ") + error);
}

void TDM_BASE::get_IDAP_WPID(const QSqlDatabase& db)
{
    ctx_.run().idap = get_option(QStringLiteral("idap"), QStringLiteral("0"), db).toInt();
}

void TDM_BASE::write_IDAP_WPID(const QSqlDatabase& db, int idap, int wpid)
{
    set_option(QStringLiteral("idap"), QString::number(idap), db);
    ctx_.settings().write(QStringLiteral("workplace"), QString::number(wpid));
    QSqlQuery q(db);
    QString error;
    if (!sql::exec(q, QStringLiteral("SELECT login FROM t_workplace WHERE workplaceid = ?"), {wpid}, &error)) {
        ctx_.port().show_message(error);
        return;
    }
    // Without a row the name source stays as it is: an empty one would move
    // the next start to another database file.
    if (q.next())
        ctx_.settings().write(QStringLiteral("sqlite_base_name"), q.value(0).toString());
}

// ---------------------------------------------------------------------------
// Shifts, sums, sync workplace

int TDM_BASE::get_change_id(const QSqlDatabase& db)
{
    // Asked on every hall map redraw: read without the generic layer where the engine allows.
    sql::RowReader q(db);
    if (!q.exec(QStringLiteral("SELECT id FROM d_changes WHERE idautomated_point = ? ORDER BY id DESC LIMIT 1"),
                {ctx_.run().idap.get()})
        || !q.next())
        return 0;
    return q.integer(0);
}

int TDM_BASE::get_change_idlink()
{
    const QVariant v = sql::scalar(dbConnect(),
                                   QStringLiteral("SELECT idlink FROM d_changes WHERE idautomated_point = ? ORDER BY id DESC LIMIT 1"),
                                   {ctx_.run().idap.get()});
    bool ok = false;
    const int idlink = v.toString().toInt(&ok);
    return ok ? idlink : 0;
}

int TDM_BASE::get_change_status()
{
    const QVariant v = sql::scalar(dbConnect(),
                                   QStringLiteral("SELECT closed FROM d_changes WHERE idautomated_point = ? ORDER BY id DESC LIMIT 1"),
                                   {ctx_.run().idap.get()});
    return v.isValid() ? v.toInt() : 1;
}

QString TDM_BASE::hash_sum(const QString& table, const QSqlDatabase& db)
{
    // The table name is part of the statement: only a table of this database is accepted.
    if (!sql::is_identifier(table) || !sql::table_exists(db, table)) {
        ctx_.diag(QStringLiteral("hash_sum: нет таблицы ") + table);
        return QStringLiteral("0");
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT sum(id) as hash_sum FROM ") + sql::quote_identifier(db, table)) || !q.next())
        return QStringLiteral("0");
    const QVariant v = q.value(0);
    return v.isNull() ? QString() : QString::number(v.toLongLong());
}

bool TDM_BASE::free_table(const QString& table, const QString& column, const QVariant& value)
{
    const QSqlDatabase db = dbConnect();
    if (!sql::is_identifier(table) || !sql::table_exists(db, table) || (!column.isEmpty() && !sql::is_identifier(column))) {
        ctx_.diag(QStringLiteral("free_table: недопустимая таблица или колонка ") + table + ' ' + column);
        return false;
    }
    QString statement = QStringLiteral("DELETE FROM ") + sql::quote_identifier(db, table);
    QVariantList values;
    if (!column.isEmpty()) {
        statement += QStringLiteral(" WHERE ") + sql::quote_identifier(db, column) + QStringLiteral(" = ?");
        values << value;
    }
    QString error;
    if (!sql::exec(db, statement, values, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при очистке таблицы ") + table + ' ' + error);
        return false;
    }
    return true;
}

bool TDM_BASE::check_sync_workplace()
{
    const QString wpid = QString::number(ctx_.run().wpid.get());
    if (!sql::scalar(dbConnect(), QStringLiteral("SELECT id FROM c_base where key_name = 'who_sync'")).isValid()) {
        set_option(QStringLiteral("who_sync"), wpid);
        return true;
    }
    return get_option(QStringLiteral("who_sync"), QStringLiteral("0")) == wpid;
}

void TDM_BASE::set_sync_workplace(int wpid) { set_option(QStringLiteral("who_sync"), QString::number(wpid)); }

// ---------------------------------------------------------------------------
// Transactions

bool TDM_BASE::in_transaction() const { return transaction_open_; }

void TDM_BASE::let_waiting_writers_in(int limit_ms) const
{
    QElapsedTimer waited;
    waited.start();
    while (writers_waiting_.load() > 0 && waited.elapsed() < limit_ms)
        QThread::msleep(2);
}

namespace {

// How long a write transaction waits for another connection's (the
// synchronisation, the print queue, another workstation) to end, on top of
// the connection's busy timeout for each try.
constexpr int kBusyRetryMs = 10000;

} // namespace

bool TDM_BASE::exec_retrying_busy(const QString& statement, QString* error)
{
    const QSqlDatabase db = dbConnect();
    // Only SQLite's "busy" leaves the transaction as it was, ready for the
    // same statement again; a MySQL deadlock has already rolled it back, and
    // a repeated COMMIT would then report an empty transaction as saved.
    const bool may_retry = engine() == QLatin1String("sqlite");
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QSqlQuery q(db);
        if (q.exec(statement))
            return true;
        if (!may_retry || !sql::is_busy_error(db, q.lastError()) || waited.elapsed() > kBusyRetryMs) {
            *error = q.lastError().text();
            return false;
        }
        QThread::msleep(50);
    }
}

void TDM_BASE::report_transaction_failure(const QString& error, const char* journal_text, const char* diag_text,
                                          const char* message_text)
{
    ctx_.journals().journal(QString::fromUtf8(journal_text) + error, 0);
    ctx_.diag(QString::fromUtf8(diag_text) + error);
    ctx_.port().show_message(QString::fromUtf8(message_text) + error);
}

int TDM_BASE::event_loop_level()
{
    return QThread::currentThread()->loopLevel();
}

bool TDM_BASE::from_nested_event_loop(const char* what) const
{
    if (!transaction_open_ || event_loop_level() <= transaction_loop_level_)
        return false;
    // A timer or a dialog that runs while the owner of the transaction
    // waits must not end it: the owner goes on writing afterwards.
    ctx_.diag(QString::fromUtf8(what)
              + QStringLiteral(" отклонен: транзакцию открыл другой код, который ее еще не завершил"));
    return true;
}

bool TDM_BASE::start_transaction()
{
    if (transaction_open_) {
        // Another START would commit the open transaction's half-done work
        // on MariaDB (and fail on SQLite): it is refused, the open one stays.
        ctx_.diag(QStringLiteral("START TRANSACTION отклонен: на соединении уже открыта транзакция"));
        return false;
    }
    const bool sqlite = engine() == QLatin1String("sqlite");
    if (sqlite) {
        // A statement left unfinished holds an old snapshot, and no wait
        // would let this connection write; name it so it gets finished.
        const QStringList active = sql::active_statements(dbConnect());
        if (!active.isEmpty())
            ctx_.diag(QStringLiteral("Незавершенный запрос перед началом транзакции: ") + active.join(QStringLiteral("; ")));
    }
    // On SQLite the write lock is taken at the start: a transaction that
    // began as a reader could not become a writer once another connection
    // had written, and would fail at its first INSERT.
    QString error;
    ++writers_waiting_;
    const bool begun = exec_retrying_busy(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("START TRANSACTION"), &error);
    --writers_waiting_;
    if (begun) {
        transaction_open_ = true;
        transaction_loop_level_ = event_loop_level();
        return true;
    }
    report_transaction_failure(error, "ОШИБКА START ТРАНЗАКЦИИ ", "Ошибка выполнения запроса при START TRANSACTION! ",
                               "Невозможно выполнить START TRANSACTION! \n\r");
    return false;
}

bool TDM_BASE::commit_transaction()
{
    if (from_nested_event_loop("COMMIT"))
        return false;
    if (!transaction_open_) {
        // Committing after a callee rolled back must not look like a success.
        report_transaction_failure(QStringLiteral("нет открытой транзакции"), "ОШИБКА COMMIT ТРАНЗАКЦИИ ",
                                   "Ошибка выполнения запроса при Commit! ", "Невозможно сохранить изменения в БД! \n\r");
        return false;
    }
    QString error;
    if (exec_retrying_busy(QStringLiteral("COMMIT"), &error)) {
        transaction_open_ = false;
        return true;
    }
    // A commit that failed may leave the transaction open in the engine;
    // later writes of this connection would then vanish with it.
    QString ignored;
    exec_retrying_busy(QStringLiteral("ROLLBACK"), &ignored);
    transaction_open_ = false;
    report_transaction_failure(error, "ОШИБКА COMMIT ТРАНЗАКЦИИ ", "Ошибка выполнения запроса при Commit! ",
                               "Невозможно сохранить изменения в БД! \n\r");
    return false;
}

bool TDM_BASE::rollback_transaction()
{
    // Whoever runs in a nested event loop opened nothing: its START was refused.
    if (!transaction_open_ || from_nested_event_loop("ROLLBACK"))
        return true;
    transaction_open_ = false;
    QString error;
    if (exec_retrying_busy(QStringLiteral("ROLLBACK"), &error))
        return true;
    report_transaction_failure(error, "ОШИБКА ROLLBACK ТРАНЗАКЦИИ ", "Ошибка выполнения запроса при Rollback! ",
                               "Невозможно откатить изменения в БД!\n\r");
    return false;
}

// ---------------------------------------------------------------------------
// Connection watchdog

void TDM_BASE::start_connection_watchdog() { tmr_check_conn.start(); }

void TDM_BASE::tmr_check_connTimer()
{
    if (watchdog_running_) // the questions below are modal; a second tick must not ask again
        return;
    watchdog_running_ = true;
    tmr_check_conn.stop();
    bool give_up = false;
    for (;;) {
        QString error;
        bool ok = false;
        {
            QSqlQuery q(dbConnect());
            ok = sql::exec(q, QStringLiteral("SELECT key_name from c_base"), {}, &error);
        }
        if (ok)
            break;
        ctx_.port().show_message(QStringLiteral("Произошла ошибка досупа к данным!\n\r") + error);
        ctx_.diag(QStringLiteral("Произошла ошибка досупа к данным! ") + error);
        // The ping: a fresh statement on a reopened connection.
        QSqlDatabase db = dbConnect();
        if (db.isOpen() && sql::exec(db, QStringLiteral("SELECT 1")))
            break;
        if (!ctx_.port().ask_yes_no(QStringLiteral(
                "Отсутвует подключение к базе данных!\r\nПроверьте сетевое подключение к компьютеру, на котором "
                "установлена база данных.\r\n\"Да\" - установить подключение, \"Нет\" - закрыть программу."))) {
            give_up = true;
            break;
        }
        if (connectToDB(params_.base_type, params_.user_name, params_.port, params_.server, params_.db_name,
                        params_.password)) {
            ctx_.port().show_message(QStringLiteral("Подключение успешно восстановленно!"));
            break;
        }
    }
    watchdog_running_ = false;
    if (give_up) {
        if (ctx_.end_session) // log out of the back office, which marks the workplace offline
            ctx_.end_session();
        ctx_.exit_program(1);
        return;
    }
    tmr_check_conn.start();
}
