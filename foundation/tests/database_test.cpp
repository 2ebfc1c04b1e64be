/*
 * Checks the database layer against each engine the Database fixture is instantiated for,
 * branching on mysql() or sql::engine where SQLite and the MySQL-family server behave differently.
 * Tests reach the code under test through the fixture: base() for the configuration store,
 * transactions, extra connections and the watchdog; ctx() for run state, the program clock,
 * journals, settings and the diagnostic log; and port() for messages shown to the user and
 * scripted yes/no replies. Tests that use business tables call load_schema first, while the others
 * work only on the configuration store the fixture starts with. Worker threads use their own
 * connections from ConnectSync or ConnectSyncLogs rather than the main ones.
 */
#include "DatabaseTest.h"
#include "Journals.h"
#include "sql_util.h"

#include <QEventLoop>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

namespace {

// One entry per table: its name and any number of column names that the loaded schema must
// contain.
struct TableColumns
{
    const char* table;
    std::initializer_list<const char*> columns;
};

const TableColumns kNamedColumns[] = {
#include "schema_columns.inc"
};

// For a table that does not exist, QSqlDatabase::record returns an empty record, so an empty set
// here means the table is missing.
QSet<QString> columns_of(const QSqlDatabase& db, const QString& table)
{
    QSet<QString> names;
    const QSqlRecord record = db.record(table);
    for (int i = 0; i < record.count(); ++i)
        names.insert(record.fieldName(i));
    return names;
}

int count_rows(const QSqlDatabase& db, const QString& statement, const QVariantList& values = {})
{
    return sql::scalar(db, statement, values).toInt();
}

} // namespace

// An empty subclass gives the parameterised suite its own name, so that TEST_P can be instantiated
// with the shared fixture setup.
class Database : public DatabaseTest
{
};
ZERIMO_ON_BOTH_ENGINES(Database);

TEST_P(Database, StructureHasEveryNamedColumn)
{
    // load_schema asserts internally. Without this wrapper, a fatal failure inside it would return
    // only from load_schema, and the test would go on against a partial schema.
    ASSERT_NO_FATAL_FAILURE(load_schema());
    for (const TableColumns& t : kNamedColumns) {
        const QSet<QString> present = columns_of(db(), QString::fromLatin1(t.table));
        // A missing table is reported once here, and then each of its listed columns fails
        // separately below.
        EXPECT_FALSE(present.isEmpty()) << "missing table " << t.table;
        for (const char* column : t.columns)
            EXPECT_TRUE(present.contains(QString::fromLatin1(column))) << t.table << "." << column;
    }
}

TEST_P(Database, MoneyKeepsEightByteFloatsOnBothEngines)
{
    ASSERT_NO_FATAL_FAILURE(load_schema());
    // The double 0.1 + 0.2 is not exactly 0.3. It comes back equal under the exact EXPECT_EQ below
    // only if the column keeps all eight bytes of the double.
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO d_order (totalsum, creationdt) VALUES (?, NOW())", {0.1 + 0.2}));
    const double stored = sql::scalar(db(), "SELECT totalsum FROM d_order").toDouble();
    EXPECT_EQ(stored, 0.1 + 0.2); // no DECIMAL column rounds the stored value
}

TEST_P(Database, ConfigurationStore)
{
    // A freshly made store reports base_version -1 and sets base_created. The second check at the
    // end resets base_created and expects it to stay false.
    EXPECT_EQ(base().get_option("base_version"), "-1") << "a new store forces a full structure update";
    EXPECT_TRUE(ctx().run().base_created.get());
    EXPECT_EQ(base().get_option("missing", "dflt"), "dflt");

    base().set_option("idap", "12");
    base().set_option("idap", "13");
    EXPECT_EQ(base().get_option("idap"), "13");
    // A count of 1 after two writes of idap shows that set_option replaced the row rather than
    // inserting a duplicate.
    EXPECT_EQ(count_rows(db(), "SELECT count(*) FROM c_base WHERE key_name = 'idap'"), 1);

    // The word "empty" is special in both directions. Written, it is stored as an empty value.
    // Stored, it is read back as an empty string rather than as the default.
    base().set_option("web_kassa_domen", "empty");
    EXPECT_EQ(sql::scalar(db(), "SELECT key_value FROM c_base WHERE key_name = 'web_kassa_domen'").toString(), "");
    ASSERT_TRUE(sql::exec(db(), "UPDATE c_base SET key_value = 'empty' WHERE key_name = 'web_kassa_domen'"));
    EXPECT_EQ(base().get_option("web_kassa_domen", "dflt"), "");

    // The value is 8 + 120 + 16 = 144 characters and must come back whole.
    const QString long_address = "https://" + QString(120, 'x') + ".example.com/api";
    base().set_option("web_kassa_domen", long_address);
    EXPECT_EQ(base().get_option("web_kassa_domen"), long_address);

    // A key with both quote kinds round-trips only if it reaches the statement as a bound value
    // rather than as spliced text.
    const QString quote_key = "it's \"quoted\"";
    base().set_option(quote_key, "v");
    EXPECT_EQ(base().get_option(quote_key), "v");

    // A second check of an existing store changes nothing.
    ctx().run().base_created = false;
    // base_created was cleared just before this call, so a true value afterwards could only come
    // from this second check creating the table again.
    base().checkConfigTable(mysql_database, base_type());
    EXPECT_FALSE(ctx().run().base_created.get());
    EXPECT_EQ(base().get_option("idap"), "13");
}

// Settings and journal lines are written through statements kept prepared
// on the connection: they leave no statement running, and a connection closed
// and opened again (the watchdog's reconnect) prepares them afresh.
TEST_P(Database, KeptStatementsLeaveNothingActiveAndSurviveAReopenedConnection)
{
    base().set_option("kept", "1");
    ctx().journals().journal("до переподключения", 1);
    EXPECT_EQ(base().get_option("kept"), "1");
    // An empty list shows that the settings and journal writes left no statement running on the
    // main connection.
    EXPECT_TRUE(sql::active_statements(db()).isEmpty());

    // Both connections are reopened, because settings go through the main one and journal lines
    // through the logs one.
    for (const QSqlDatabase& connection : {db(), base().dbLogs()}) {
        // Copies of a QSqlDatabase share one connection, so closing and opening this copy closes
        // and reopens the very connection that base() keeps using.
        QSqlDatabase reopened = connection;
        reopened.close();
        ASSERT_TRUE(reopened.open());
        // NOW() on SQLite is a function registered on each connection, so a reopened connection
        // needs it again before any statement calls it.
        if (sql::engine(reopened) == "sqlite") // as the connection's own opening does
            ASSERT_TRUE(sql::register_sqlite_functions(reopened, &ctx().clock()));
    }
    base().set_option("kept", "2");
    ctx().journals().journal("после переподключения", 1);
    EXPECT_EQ(base().get_option("kept"), "2");
    // Two lines are expected: the one written before the reopen and the one written after it,
    // which share that ending.
    EXPECT_EQ(count_rows(base().dbLogs(), "SELECT count(*) FROM z_logs WHERE front_descr LIKE '%переподключения'"), 2);
    EXPECT_TRUE(sql::active_statements(db()).isEmpty());
    // An error line here would show that a write after the reopen failed; the whole log is printed
    // to help find it.
    EXPECT_TRUE(ctx().diag_log().lines().filter("Ошибка").isEmpty()) << ctx().diag_log().lines().join('\n').toStdString();
}

TEST_P(Database, LatestShiftOfThisPoint)
{
    ASSERT_NO_FATAL_FAILURE(load_schema());
    ctx().run().idap = 5;
    EXPECT_EQ(base().get_change_status(), 1) << "no shift counts as closed";
    EXPECT_EQ(base().get_change_id(), 0);
    EXPECT_EQ(base().get_change_idlink(), 0);

    // Point 5 gets a closed shift uploaded as 77 and then an open shift with no idlink; point 6
    // gets a later shift. The open shift of point 5 must win over both.
    const QString insert = "INSERT INTO d_changes (idautomated_point, closed, idlink, dtopen) VALUES (?, ?, ?, NOW())";
    ASSERT_TRUE(sql::exec(db(), insert, {5, 1, "77"}));
    ASSERT_TRUE(sql::exec(db(), insert, {5, 0, QVariant()}));
    ASSERT_TRUE(sql::exec(db(), insert, {6, 1, "99"})); // another point's shift
    // The highest id of point 5 is taken as its latest shift, which is the open row inserted
    // second.
    const int latest = sql::scalar(db(), "SELECT max(id) FROM d_changes WHERE idautomated_point = 5").toInt();
    EXPECT_EQ(base().get_change_id(), latest);
    EXPECT_EQ(base().get_change_status(), 0);
    EXPECT_EQ(base().get_change_idlink(), 0) << "not uploaded yet";
    // idlink is text. A value that is not a number reads as 0, the same as a shift not yet
    // uploaded.
    ASSERT_TRUE(sql::exec(db(), "UPDATE d_changes SET idlink = 'x1' WHERE id = ?", {latest}));
    EXPECT_EQ(base().get_change_idlink(), 0) << "not a number";
}

TEST_P(Database, RollbackUndoesAndRepeatsQuietly)
{
    ASSERT_TRUE(base().start_transaction());
    EXPECT_TRUE(base().in_transaction());
    base().set_option("in_tx", "1");
    ASSERT_TRUE(base().rollback_transaction());
    EXPECT_EQ(base().get_option("in_tx", "gone"), "gone");
    // A caller rolling back after its callee did must not alarm anybody.
    EXPECT_TRUE(base().rollback_transaction());
    // An empty list proves that the second rollback showed the user nothing.
    EXPECT_TRUE(port().shown().isEmpty()) << port().shown().join("|").toStdString();

    ASSERT_TRUE(base().start_transaction());
    base().set_option("in_tx", "2");
    ASSERT_TRUE(base().commit_transaction());
    EXPECT_EQ(base().get_option("in_tx"), "2");
}

// A second START on the connection would commit the open transaction's
// half-done work on MariaDB: it is refused, quietly, and the open one goes on.
TEST_P(Database, SecondStartIsRefusedAndTheOpenTransactionStaysWhole)
{
    ASSERT_TRUE(base().start_transaction());
    base().set_option("in_tx", "1");
    // The refused start returns false, but the transaction it met stays open, as the
    // in_transaction check below confirms.
    EXPECT_FALSE(base().start_transaction());
    const QStringList diag = ctx().diag_log().lines();
    // The emptiness check comes first, so an empty log fails the expectation instead of calling
    // last() on an empty list.
    EXPECT_TRUE(!diag.isEmpty() && diag.last().contains("START TRANSACTION отклонен"));
    EXPECT_TRUE(port().shown().isEmpty()) << port().shown().join("|").toStdString();
    ASSERT_TRUE(base().in_transaction());
    ASSERT_TRUE(base().rollback_transaction());
    EXPECT_EQ(base().get_option("in_tx", "gone"), "gone") << "the write was still the open transaction's";
}

// A timer that fires while the code owning the transaction waits in an
// event loop (a dialog, a request) cannot start, commit or roll back: the
// owner's transaction stays open and whole.
TEST_P(Database, ATimerInANestedEventLoopLeavesTheOpenTransactionAlone)
{
    ASSERT_TRUE(base().start_transaction());
    base().set_option("in_tx", "1");
    // Both flags start as true, so a callback that never ran fails the expectations as well.
    bool started = true, committed = true;
    // The nested loop lets the timer fire while this transaction is still open, as it would under
    // a modal dialog.
    QEventLoop loop;
    // A zero delay queues the callback for the first pass of loop.exec(). Using loop as the
    // context object drops the callback if the loop is destroyed first.
    QTimer::singleShot(0, &loop, [&] {
        started = base().start_transaction();
        committed = base().commit_transaction();
        base().rollback_transaction(); // what a handler does when its save failed
        loop.quit();
    });
    loop.exec();
    EXPECT_FALSE(started);
    EXPECT_FALSE(committed);
    ASSERT_TRUE(base().in_transaction());
    // The value written before the loop is still visible, so none of the nested calls ended the
    // transaction.
    EXPECT_EQ(base().get_option("in_tx", "gone"), "1");
    ASSERT_TRUE(base().rollback_transaction());
    EXPECT_EQ(base().get_option("in_tx", "gone"), "gone") << "nothing of it was committed";
}

TEST_P(Database, CommitWithoutTransactionIsReportedEverywhere)
{
    EXPECT_FALSE(base().commit_transaction());
    EXPECT_TRUE(port().was_shown("Невозможно сохранить изменения в БД! \n\r"));
    EXPECT_TRUE(ctx().diag_log().lines().last().contains("Ошибка выполнения запроса при Commit! "));
    // The failure also lands as a type 0 row on the logs connection, read there rather than on the
    // main connection.
    const QVariant journal = sql::scalar(base().dbLogs(), "SELECT front_descr FROM z_logs WHERE type = 0");
    EXPECT_TRUE(journal.toString().startsWith("ОШИБКА COMMIT ТРАНЗАКЦИИ ")) << journal.toString().toStdString();
}

// A transaction that reads before it writes, while another connection
// writes in between: on SQLite the write lock is taken at the start, so the
// other writer waits instead of making this transaction's insert fail.
TEST_P(Database, TransactionWritesAfterAnotherConnectionWrote)
{
    ASSERT_TRUE(base().start_transaction());
    EXPECT_EQ(base().get_option("k1", "none"), "none"); // a read inside the transaction
    QString other_error;
    // The second writer needs its own connection, because a Qt SQL connection may be used only
    // from the thread that created it.
    std::thread other([&] {
        auto conn = base().ConnectSync();
        if (!conn->isOpen()) {
            other_error = "no connection";
            return;
        }
        // Waits for the transaction above (its busy timeout), then writes.
        sql::exec(conn->db(), "INSERT INTO c_base (key_name, key_value) VALUES ('other', '1')", {}, &other_error);
    });
    // The 300 ms give the other thread time to reach its INSERT and begin waiting before this
    // transaction writes.
    QThread::msleep(300); // the other connection tries while the transaction is open
    base().set_option("k1", "mine");
    // No diagnostic line naming c_base means that set_option's write was not rejected for a lock.
    EXPECT_TRUE(ctx().diag_log().lines().filter("c_base").isEmpty()) << ctx().diag_log().lines().join("\n").toStdString();
    EXPECT_TRUE(base().commit_transaction()) << port().shown().join("|").toStdString();
    // The join comes after the commit: on SQLite the other insert waits for this transaction's
    // lock, so joining earlier could wait on it.
    other.join();
    EXPECT_TRUE(other_error.isEmpty()) << other_error.toStdString();
    EXPECT_EQ(base().get_option("k1"), "mine");
    EXPECT_EQ(base().get_option("other"), "1");
}

// Another connection keeps the write lock longer than the busy timeout (a
// long download): starting a transaction waits for it within its bound.
TEST_P(Database, TransactionWaitsForALongWriterWithinItsBound)
{
    // holding is atomic because the main thread polls it while the other thread sets it.
    std::atomic<bool> holding{false};
    QString other_error;
    std::thread other([&] {
        auto conn = base().ConnectSync();
        const QSqlDatabase db = conn->db();
        const bool on_mysql = sql::engine(db) == "mysql";
        // On MySQL the locks come from the UPDATE plus a SELECT ... FOR UPDATE over all of c_base.
        // On SQLite, BEGIN IMMEDIATE takes the database write lock at once.
        if (!sql::exec(db, on_mysql ? "START TRANSACTION" : "BEGIN IMMEDIATE", {}, &other_error)
            || !sql::exec(db, "UPDATE c_base SET key_value = 'held' WHERE key_name = 'base_version'", {}, &other_error)
            || (on_mysql && !sql::exec(db, "SELECT key_value FROM c_base FOR UPDATE", {}, &other_error)))
            return;
        holding = true;
        // The lock is held for 4000 ms; start_transaction must wait that long and still succeed.
        QThread::msleep(4000);
        sql::exec(db, "COMMIT", {}, &other_error);
    });
    // The loop ends once the lock is held, or as soon as the other thread has reported an error.
    while (!holding && other_error.isEmpty())
        QThread::msleep(10);
    ASSERT_TRUE(other_error.isEmpty()) << other_error.toStdString();
    // The start can succeed only after the other thread's COMMIT released the lock.
    EXPECT_TRUE(base().start_transaction()) << port().shown().join("|").toStdString();
    base().set_option("after_wait", "1");
    EXPECT_TRUE(base().commit_transaction());
    other.join();
    EXPECT_EQ(base().get_option("after_wait"), "1");
}

// A statement left unfinished on the main connection is named in the
// diagnostic log when a transaction starts, so it can be found and finished.
TEST_P(Database, UnfinishedStatementIsNamedBeforeATransaction)
{
    if (mysql())
        GTEST_SKIP() << "only SQLite keeps a snapshot for an unfinished statement";
    // Only lines naming this exact statement are counted, so other diagnostic lines do not move
    // the count.
    const auto named = [this] {
        return ctx().diag_log().lines().filter("Незавершенный запрос перед началом транзакции: SELECT key_name FROM c_base").size();
    };
    {
        QSqlQuery open_reader(db());
        ASSERT_TRUE(open_reader.exec("SELECT key_name FROM c_base"));
        // After next() the reader sits on a row, so its statement is still active when the
        // transaction starts.
        ASSERT_TRUE(open_reader.next());
        EXPECT_TRUE(base().start_transaction()); // no other writer: the old snapshot is still the newest
        base().rollback_transaction();
    }
    // The reader went out of scope at the closing brace, so its statement ended before the second
    // start below.
    EXPECT_EQ(named(), 1);
    ASSERT_TRUE(base().start_transaction());
    base().rollback_transaction();
    EXPECT_EQ(named(), 1) << "a finished statement is not named";
}

// A COMMIT the engine refuses leaves no transaction open behind it: later
// writes of the connection are kept, not swallowed by a stale transaction.
TEST_P(Database, RefusedCommitIsRolledBackAndCleared)
{
    if (mysql()) {
        // The server ends the connection between the insert and the commit.
        ASSERT_TRUE(base().start_transaction());
        base().set_option("lost", "1");
        // The session id lets a second connection kill exactly this session.
        const QVariant id = sql::scalar(db(), "SELECT CONNECTION_ID()");
        auto killer = base().ConnectSync();
        ASSERT_TRUE(sql::exec(killer->db(), "KILL CONNECTION " + QString::number(id.toLongLong())));
        EXPECT_FALSE(base().commit_transaction());
        EXPECT_FALSE(base().in_transaction());
        // An invalid value means no row was found: the insert inside the killed transaction never
        // reached the table.
        EXPECT_FALSE(sql::scalar(killer->db(), "SELECT key_value FROM c_base WHERE key_name = 'lost'").isValid());
        return;
    }
    // A deferred constraint fails only at COMMIT, and SQLite keeps the
    // transaction open after such a failure.
    ASSERT_TRUE(sql::exec(db(), "PRAGMA foreign_keys = ON"));
    ASSERT_TRUE(sql::exec(db(), "CREATE TABLE parent_rows (id INTEGER PRIMARY KEY)"));
    // A deferred reference is checked at COMMIT. The INSERT of parent 42, which has no parent row,
    // therefore succeeds, and only the commit fails.
    ASSERT_TRUE(sql::exec(db(), "CREATE TABLE child_rows (id INTEGER PRIMARY KEY, parent INTEGER REFERENCES parent_rows(id) "
                                "DEFERRABLE INITIALLY DEFERRED)"));
    ASSERT_TRUE(base().start_transaction());
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO child_rows (parent) VALUES (42)"));
    EXPECT_FALSE(base().commit_transaction());
    EXPECT_FALSE(base().in_transaction());
    EXPECT_TRUE(port().was_shown("Невозможно сохранить изменения в БД! \n\r"));
    // This write comes after the refused commit. If a stale transaction were still open, it would
    // swallow the write, and the other connection would not see it.
    base().set_option("after_refused_commit", "kept");
    auto other = base().ConnectSync();
    EXPECT_EQ(base().get_option("after_refused_commit", {}, other->db()), "kept");
    // Zero rows shows the refused transaction was rolled back rather than committed later.
    EXPECT_EQ(sql::scalar(other->db(), "SELECT count(*) FROM child_rows").toInt(), 0);
}

TEST_P(Database, HashSumAndFreeTableTakeOnlyTablesOfThisDatabase)
{
    ASSERT_NO_FATAL_FAILURE(load_schema());
    // An empty table gives an empty string, while an unknown table name gives "0".
    EXPECT_EQ(base().hash_sum("s_items", db()), "") << "an empty table";
    for (int id : {1, 2, 5}) {
        ASSERT_TRUE(sql::exec(db(), "INSERT INTO s_items (id, name, parentid) VALUES (?, ?, ?)", {id, "n", id == 5 ? 9 : 0}));
    }
    // The ids 1, 2 and 5 sum to 8. Deleting the row whose parentid is 9, which is id 5, later
    // leaves 1 + 2 = 3.
    EXPECT_EQ(base().hash_sum("s_items", db()), "8");
    EXPECT_EQ(base().hash_sum("no_such_table", db()), "0");
    // A name with a statement appended is treated as unknown, and c_base is still present at the
    // end of the test.
    EXPECT_EQ(base().hash_sum("s_items; DROP TABLE c_base", db()), "0");

    // A table name that carries a condition, or a condition field that is not a plain column, is
    // refused. Given a column and a value, free_table deletes only the matching rows.
    EXPECT_FALSE(base().free_table("c_base WHERE 1=1 OR key_name"));
    EXPECT_FALSE(base().free_table("s_items", "parentid = 0 OR 1"));
    EXPECT_TRUE(base().free_table("s_items", "parentid", 9));
    EXPECT_EQ(base().hash_sum("s_items", db()), "3");
    EXPECT_TRUE(base().free_table("s_items"));
    EXPECT_EQ(count_rows(db(), "SELECT count(*) FROM s_items"), 0);
    EXPECT_TRUE(sql::table_exists(db(), "c_base"));
}

TEST_P(Database, SyncWorkplaceIsClaimedOnce)
{
    ctx().run().wpid = 3;
    EXPECT_TRUE(base().check_sync_workplace());
    // The first workplace to check records itself in who_sync. Another workplace is refused until
    // set_sync_workplace hands the claim over.
    EXPECT_EQ(base().get_option("who_sync"), "3");
    ctx().run().wpid = 4;
    EXPECT_FALSE(base().check_sync_workplace());
    base().set_sync_workplace(4);
    EXPECT_TRUE(base().check_sync_workplace());
}

TEST_P(Database, DatabaseMayBeRecreatedOnlyWhenNothingIsLeft)
{
    // Recreation is allowed with no tables, with an empty schema, or with every order uploaded. An
    // order with a null idlink or a shift with closed 0 blocks it.
    EXPECT_TRUE(base().can_reCreateBase()) << "no tables at all";
    ASSERT_NO_FATAL_FAILURE(load_schema());
    EXPECT_TRUE(base().can_reCreateBase());
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO d_order (idlink, totalsum) VALUES (NULL, 10)"));
    EXPECT_FALSE(base().can_reCreateBase()) << "an order not uploaded";
    ASSERT_TRUE(sql::exec(db(), "UPDATE d_order SET idlink = '501'"));
    EXPECT_TRUE(base().can_reCreateBase());
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO d_changes (closed, idautomated_point) VALUES (0, 1)"));
    EXPECT_FALSE(base().can_reCreateBase()) << "an open shift";
}

TEST_P(Database, NowIsTheWorkstationsTime)
{
    ASSERT_NO_FATAL_FAILURE(load_schema());
    const QDateTime fixed(QDate(2026, 2, 28), QTime(23, 59, 58));
    // The SQLite NOW() reads the program clock, so fixing the clock fixes the stored time exactly.
    ctx().clock().set_fixed(fixed);
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO z_manage_msg (msg, dt) VALUES ('x', NOW())"));
    const QDateTime stored = sql::to_datetime(sql::scalar(db(), "SELECT dt FROM z_manage_msg"));
    ASSERT_TRUE(stored.isValid());
    if (!mysql())
        EXPECT_EQ(stored, fixed) << "SQLite takes NOW() from the program's clock";
    else
        EXPECT_LE(qAbs(stored.secsTo(QDateTime::currentDateTime())), 60) << "a server takes NOW() from its own clock";
    // Both engines know the functions the statements use, with the same results.
    EXPECT_DOUBLE_EQ(sql::scalar(db(), "SELECT IFNULL(NULL, ROUND(2.5, 0))").toDouble(), 3);
}

TEST_P(Database, WorkerThreadsUseTheirOwnConnections)
{
    QString worker_error;
    std::thread worker([&] {
        auto conn = base().ConnectSync();
        if (!conn->isOpen()) {
            worker_error = "sync connection not open";
            return;
        }
        // NOW() is used on the thread's own connection, so on SQLite the function has to be
        // available there too.
        if (!sql::exec(conn->db(), "INSERT INTO c_base (key_name, key_value) VALUES ('from_thread', NOW())", {}, &worker_error))
            return;
        auto logs = base().ConnectSyncLogs();
        // The journal line goes through the thread's logs connection. Its double quotes are
        // stripped, as the check after the join shows.
        ctx().journals().journal("from \"thread\"", 5, logs->db());
    });
    worker.join();
    EXPECT_TRUE(worker_error.isEmpty()) << worker_error.toStdString();
    EXPECT_FALSE(base().get_option("from_thread").isEmpty());
    EXPECT_EQ(sql::scalar(base().dbLogs(), "SELECT front_descr FROM z_logs WHERE type = 5").toString(), "from thread");
}

TEST_P(Database, WriteIdapWpidRemembersTheWorkplaceLogin)
{
    ASSERT_TRUE(base().check_workplace_table(db()));
    ctx().settings().write("sqlite_base_name", "cafe.old");
    base().write_IDAP_WPID(db(), 21, 8);
    EXPECT_EQ(base().get_option("idap"), "21");
    EXPECT_EQ(ctx().settings().read("workplace"), "8");
    // With no t_workplace row for workplace 8, sqlite_base_name keeps its old value. Once a row
    // with a login exists, the same call renames it to that login.
    EXPECT_EQ(ctx().settings().read("sqlite_base_name"), "cafe.old") << "no workplace row: the name source stays";

    ASSERT_TRUE(sql::exec(db(), "INSERT INTO t_workplace (workplaceid, login) VALUES (8, 'cafe.kassa1')"));
    base().write_IDAP_WPID(db(), 21, 8);
    EXPECT_EQ(ctx().settings().read("sqlite_base_name"), "cafe.kassa1");
    base().get_IDAP_WPID();
    // get_IDAP_WPID reads idap back from the store into run state.
    EXPECT_EQ(ctx().run().idap.get(), 21);
}

TEST_P(Database, AuditTrailOnlyAfterAnUnlock)
{
    ASSERT_NO_FATAL_FAILURE(load_schema());
    ctx().run().idap = 1;
    ctx().run().employee_id = 42;
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO d_changes (closed, idautomated_point) VALUES (0, 1)"));
    Journals& j = ctx().journals();
    const auto actions = [this](int order) {
        QList<int> list;
        QSqlQuery q(db());
        sql::exec(q, "SELECT action FROM z_strange_actions WHERE orderid = ? ORDER BY id", {order});
        while (q.next())
            list << q.value(0).toInt();
        return list;
    };

    // Action 3 before any action 1 is dropped. After action 1, both action 3 on order 7 and action
    // 11 on order 8 are recorded.
    j.audit_action(3, 7, 0, 100.5);
    EXPECT_TRUE(actions(7).isEmpty()) << "never unlocked: no entry";
    j.audit_action(1, 7, 0, 100.5);
    j.audit_action(3, 7, 15, 90.25);
    j.audit_action(11, 8, 0, 0);
    EXPECT_EQ(actions(7), (QList<int>{1, 3}));
    EXPECT_EQ(actions(8), (QList<int>{11}));

    QSqlQuery q(db());
    ASSERT_TRUE(sql::exec(q, "SELECT descr, itemid, order_value, change_id, empid, dt FROM z_strange_actions WHERE action = 3"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "Скидка");
    EXPECT_EQ(q.value(1).toInt(), 15);
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 90.25);
    // change_id is the point's current shift, which is the open row inserted above.
    EXPECT_EQ(q.value(3).toInt(), base().get_change_id());
    EXPECT_EQ(q.value(4).toInt(), 42);
    EXPECT_FALSE(q.value(5).isNull());
}

TEST_P(Database, JournalsManagerMessagesAndBugs)
{
    ASSERT_NO_FATAL_FAILURE(load_schema());
    ctx().run().employee_id = 9;
    ctx().run().wpid = 4;
    ctx().run().idap = 2;
    ctx().journals().journal("Счет \"№5\" открыт", 3);
    QSqlQuery q(base().dbLogs());
    ASSERT_TRUE(sql::exec(q, "SELECT front_descr, userid, type, dt FROM z_logs"));
    ASSERT_TRUE(q.next());
    // The double quotes around №5 are removed before the line is stored.
    EXPECT_EQ(q.value(0).toString(), "Счет №5 открыт");
    EXPECT_EQ(q.value(1).toInt(), 9);
    EXPECT_EQ(q.value(2).toInt(), 3);
    EXPECT_FALSE(q.value(3).isNull());

    // This message is written before s_automated_point has a row for idap 2, so its title falls
    // back to "<LOST>"; the next message takes the point's name.
    ctx().journals().addNewManageMsg("Смена открыта");
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO s_automated_point (id, name) VALUES (2, 'Кафе у моря')"));
    ctx().journals().addNewManageMsg("Смена закрыта");
    QSqlQuery m(db());
    ASSERT_TRUE(sql::exec(m, "SELECT title_msg, msg, workplace_id FROM z_manage_msg ORDER BY id"));
    ASSERT_TRUE(m.next());
    EXPECT_EQ(m.value(0).toString(), "<LOST>");
    ASSERT_TRUE(m.next());
    EXPECT_EQ(m.value(0).toString(), "Кафе у моря");
    EXPECT_EQ(m.value(1).toString(), "Смена закрыта");
    EXPECT_EQ(m.value(2).toInt(), 4);

    ctx().journals().add_bug("принтер не отвечает", 3);
    // The bug row carries the category passed in, with apid and wpid taken from run state.
    EXPECT_EQ(count_rows(db(), "SELECT count(*) FROM bugs WHERE category = 3 AND apid = 2 AND wpid = 4"), 1);
}

TEST_P(Database, JournalFailureBecomesADiagnosticLine)
{
    // With z_logs gone every journal insert fails. The failure goes only to the diagnostic log,
    // never to the user.
    ASSERT_TRUE(sql::exec(base().dbLogs(), "DROP TABLE z_logs"));
    ctx().journals().journal("text", 1);
    EXPECT_TRUE(ctx().diag_log().lines().last().contains("Ошибка при добавлении в журнал действий... "));
    EXPECT_TRUE(port().shown().isEmpty());
}
// The row reader gives the values QSqlQuery gives for the same statement,
// and whichever way its reading ends (rows ran out, finished early, left
// half read, no rows, failed) no statement stays active on the connection.
TEST_P(Database, RowReaderReadsAsQSqlQueryAndLeavesNothingActive)
{
    ASSERT_TRUE(sql::exec(db(), "CREATE TABLE reader_rows (id INTEGER, name VARCHAR(40), amount DOUBLE, note VARCHAR(40), "
                                "stamp DATETIME)"));
    // The rows cover NULL, empty text, zero, a negative number, non-Latin text and null dates. The
    // filter name <> 'x' drops row 4, leaving three rows.
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO reader_rows VALUES (1, 'Стол 1', 2.5, NULL, '2026-12-14 10:05:09'), "
                                "(2, '', 0, '7', NULL), (3, 'Б', -1.75, 'заметка', '2026-01-01 00:00:00'), (4, 'x', 1, '', NULL)"));
    const QString statement = "SELECT id, name, amount, note, stamp FROM reader_rows WHERE id >= ? AND name <> ? ORDER BY id";
    const QVariantList values{1, QStringLiteral("x")};
    QSqlQuery expected(db());
    ASSERT_TRUE(sql::exec(expected, statement, values));
    sql::RowReader reader(db());
    QString error;
    ASSERT_TRUE(reader.exec(statement, values, &error)) << error.toStdString();
    int rows = 0;
    while (reader.next()) {
        ASSERT_TRUE(expected.next());
        ++rows;
        for (int c = 0; c < 5; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << rows << " column " << c);
            EXPECT_EQ(reader.is_null(c), expected.value(c).isNull());
            EXPECT_EQ(reader.integer(c), expected.value(c).toInt());
            EXPECT_EQ(reader.text(c), expected.value(c).toString());
        }
        // The date column is compared through to_datetime, which accepts both QDateTime and text
        // values.
        EXPECT_EQ(sql::to_datetime(reader.value(4)), sql::to_datetime(expected.value(4)));
    }
    EXPECT_FALSE(expected.next());
    // finish() releases the reference query, so the active_statements check below sees only the
    // reader.
    expected.finish();
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(sql::active_statements(db()), QStringList()) << "rows ran out";

    ASSERT_TRUE(reader.exec(statement, values) && reader.next());
    reader.finish();
    EXPECT_FALSE(reader.next()) << "a finished reader has no more rows";
    EXPECT_EQ(sql::active_statements(db()), QStringList()) << "finished early";
    {
        // Destroying the reader in the middle of reading must release its statement.
        sql::RowReader half_read(db());
        ASSERT_TRUE(half_read.exec(statement, values) && half_read.next());
    }
    EXPECT_EQ(sql::active_statements(db()), QStringList()) << "left half read";
    // An id of 100 or more matches no row.
    ASSERT_TRUE(reader.exec(statement, {100, QString()}));
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(sql::active_statements(db()), QStringList()) << "no rows";
    EXPECT_FALSE(reader.exec("SELECT id FROM no_such_rows", {}, &error));
    EXPECT_TRUE(error.contains("no_such_rows")) << error.toStdString();
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(sql::active_statements(db()), QStringList()) << "failed";
}

TEST(SqlDateTime, TextsOfTheEnginesWorkstationAndBackOffice)
{
    // Dashed, dotted, day-first and T-separated forms all parse, and a date alone gives midnight.
    // 30 February, minute 65, a non-digit and empty text each give an invalid QDateTime.
    const QDateTime moment(QDate(2026, 12, 14), QTime(10, 5, 9));
    const struct
    {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"2026-12-14 10:05:09", moment},
        {"2026.12.14 10:05:09", moment},
        {"14.12.2026 10:05:09", moment},
        {"2026-12-14T10:05:09", moment},
        {"14.12.2026", QDateTime(QDate(2026, 12, 14), QTime(0, 0))},
        {"2026-02-30 10:05:09", QDateTime()},
        {"2026-12-14 10:65:09", QDateTime()},
        {"2026-12-14 1x:05:09", QDateTime()},
        {"", QDateTime()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sql::to_datetime(QString::fromLatin1(c.text)), c.expected);
    }
    // A value that already holds a QDateTime is returned unchanged, and an empty QVariant gives an
    // invalid one.
    EXPECT_EQ(sql::to_datetime(QVariant(moment)), moment);
    EXPECT_FALSE(sql::to_datetime(QVariant()).isValid());
}

TEST_P(Database, WatchdogReconnectsOrEndsTheProgram)
{
    // Closing the main connection makes the watchdog's next check find it lost.
    base().dbConnect().close(); // the connection is lost

    // Scripts a yes to the question about the missing connection, so the watchdog reconnects.
    port().answer_yes_no(true, "Отсутвует подключение к базе данных!");
    base().tmr_check_connTimer();
    EXPECT_TRUE(port().was_shown("Произошла ошибка досупа к данным!\n\r"));
    EXPECT_TRUE(port().was_shown("Подключение успешно восстановленно!"));
    // After a reconnect, exit_code stays -1 and the store answers again.
    EXPECT_EQ(test().exit_code, -1);
    EXPECT_EQ(base().get_option("base_version"), "-1");

    bool session_ended = false;
    // end_session is replaced by a flag setter so the test can see that it was called after the
    // "no" reply.
    ctx().end_session = [&] { session_ended = true; };
    base().dbConnect().close();
    port().answer_yes_no(false, "\"Нет\" - закрыть программу.");
    base().tmr_check_connTimer();
    EXPECT_EQ(test().exit_code, 1);
    EXPECT_TRUE(session_ended);
}
