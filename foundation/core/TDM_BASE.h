#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <atomic>
#include <memory>

class AppContext;

// The database as a whole: the connection parameters from the workstation
// settings store, the SQLite file names, the connections of the user-interface
// thread (main, sync, print, log database, menu cache) and those of worker
// threads, opening, creating, checking and re-creating the database, the
// configuration store c_base, the transactions and the connection watchdog.
//
// Created once per run. Everything except ConnectSync/ConnectSyncLogs and the
// operations that take a connection is for the user-interface thread only.
class TDM_BASE : public QObject
{
    Q_OBJECT
public:
    // The parameters a run connects with; the watchdog reconnects with them.
    struct ConnectionParams
    {
        QString base_type; // "sqlite", "mysql" or "mariaDB"
        QString user_name;
        QString port;
        QString server;    // host name, address, or the path of a Unix socket
        QString db_name;
        QString password;
    };

    // A connection of a worker thread: closed and removed when destroyed, on
    // the thread that made it.
    class ThreadConnection
    {
    public:
        explicit ThreadConnection(QString name) : name_(std::move(name)) {}
        ~ThreadConnection();
        QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
        bool isOpen() const { return db().isOpen(); }
        QString name() const { return name_; }

    private:
        QString name_;
    };

    explicit TDM_BASE(AppContext& ctx);
    ~TDM_BASE() override;

    // --- workstation settings store -------------------------------------
    // The run's parameters as the settings store holds them (with defaults).
    ConnectionParams stored_params();
    const ConnectionParams& params() const { return params_; }

    // --- SQLite files -----------------------------------------------------
    // Moves the files of older versions to this workstation's names and picks
    // the main file's name (dbname). Called at start, before any connection.
    void fix_database_file_names();
    QString dbname() const { return dbname_; }
    QString main_file_path() const;
    QString log_file_path() const;

    // --- connecting ---------------------------------------------------------
    bool connectToDB(const QString& base_type, const QString& user_name = {}, const QString& port = {},
                     const QString& server = {}, const QString& db_name = {}, const QString& password = {});
    bool connectToServer(const QString& user_name, const QString& password, const QString& port,
                         const QString& server);
    bool createBase(const QString& base_name, const QString& user_name, const QString& port,
                    const QString& server, const QString& password);
    bool connectToWrongSqlite();
    bool connectToLogsDb();
    // Connects as a start without screens does: to the database the settings
    // name (SQLite when they name none, its files first put under their
    // configured names), its configuration store, then the log database.
    bool connect_stored_workstation();
    bool can_reCreateBase();
    bool checkIntegrity(const QSqlDatabase& db, QString* result = nullptr);
    void checkConfigTable(const QString& schema, const QString& base_type);
    // The workplace table holding the offline credentials; made when missing.
    bool check_workplace_table(const QSqlDatabase& db);
    void disconnectDB();
    void DisconnectSync();

    QSqlDatabase dbConnect() const;
    QSqlDatabase dbConnect2();
    QSqlDatabase db_connect_print();
    QSqlDatabase dbLogs() const;
    QSqlDatabase dbConnectionMenu();
    // "sqlite" or "mysql" for the current connection definition.
    QString engine() const;

    // New connections for the calling worker thread; check isOpen().
    std::unique_ptr<ThreadConnection> ConnectSync();
    std::unique_ptr<ThreadConnection> ConnectSyncLogs();

    // --- configuration store ----------------------------------------------
    QString get_option(const QString& key_name, const QString& default_value = {}) { return get_option(key_name, default_value, dbConnect()); }
    QString get_option(const QString& key_name, const QString& default_value, const QSqlDatabase& db);
    void set_option(const QString& key_name, const QString& value) { set_option(key_name, value, dbConnect()); }
    void set_option(const QString& key_name, const QString& value, const QSqlDatabase& db);

    // The point id stored in c_base, read on `db` (the calling thread's connection).
    void get_IDAP_WPID() { get_IDAP_WPID(dbConnect()); }
    void get_IDAP_WPID(const QSqlDatabase& db);
    void write_IDAP_WPID(const QSqlDatabase& db, int idap, int wpid);

    // --- shifts, sums, sync workplace -----------------------------------------
    int get_change_id(const QSqlDatabase& db);
    int get_change_id() { return get_change_id(dbConnect()); }
    int get_change_idlink();
    int get_change_status();
    // "SELECT sum(id)" of a table of this database; "0" without a row, empty for an empty table.
    QString hash_sum(const QString& table, const QSqlDatabase& db);
    // Deletes the rows of a table of this database; all of them, or those whose
    // `column` equals `value`.
    bool free_table(const QString& table, const QString& column = {}, const QVariant& value = {});
    bool check_sync_workplace();
    void set_sync_workplace(int wpid);

    // --- transactions on dbConnect ----------------------------------------
    // Refused (false, a line in the diagnostic log) while a transaction is
    // open on the connection; the open one is left as it is.
    bool start_transaction();
    // Both belong to the code that started the transaction: called from an
    // event loop entered after it (a timer, a dialog, while that code waits),
    // they leave the transaction alone; the commit is then false.
    bool commit_transaction();
    // A rollback when no transaction is open (a callee rolled back already) is quietly true.
    bool rollback_transaction();
    bool in_transaction() const;
    // A worker that writes in many short transactions (a table download)
    // lets a user-interface save waiting for the lock go first, up to
    // `limit_ms`: SQLite's busy wait would otherwise keep missing the short
    // gaps between the worker's transactions.
    void let_waiting_writers_in(int limit_ms) const;

    // --- connection watchdog ----------------------------------------------
    void start_connection_watchdog();
    void tmr_check_connTimer();

private:
    struct Definition
    {
        QString driver; // "QSQLITE" or "QMYSQL"
        QString database, user, password, host, options;
        int port = 0;
        int busy_timeout_ms = 3000;
    };

    bool connect_sqlite(int depth);
    bool connect_mysql(const ConnectionParams& p, int depth);
    bool connectToLogsDb(int attempt);
    QSqlDatabase open_connection(const QString& name, const Definition& def, QString* error, int* native);
    QSqlDatabase open_on_first_use(const QString& which, const Definition& def, const QString& failure_text);
    void drop_connections(std::initializer_list<const char*> which);
    Definition definition() const;
    void set_definition(const Definition& def);
    QString connection_hint() const;
    QString aside_name(const QString& path, const QString& suffix) const;
    // Runs a statement on the main connection, trying again while another
    // connection holds the lock, within a bound.
    bool exec_retrying_busy(const QString& statement, QString* error);
    void report_transaction_failure(const QString& error, const char* journal_text, const char* diag_text,
                                    const char* message_text);
    static int event_loop_level();
    // True (after a diagnostic line) when `what` comes from an event loop
    // deeper than the one the open transaction was started in.
    bool from_nested_event_loop(const char* what) const;

    AppContext& ctx_;
    QString prefix_;
    QString dbname_;
    ConnectionParams params_;
    mutable QMutex definition_mutex_;
    Definition definition_;
    bool transaction_open_ = false;
    int transaction_loop_level_ = 0; // the event-loop level of the code that started it
    std::atomic<int> writers_waiting_ = 0; // user-interface saves waiting for the write lock
    bool watchdog_running_ = false;
    QTimer tmr_check_conn;
};
