/*
 * Keeps one running program's claim on its workplace as a row in a shared server table, so that
 * only that program settles and registers the workplace's payments. hold creates the table once,
 * outside any transaction, and makes sure the workplace's row exists. It then reads the current
 * owner, that owner's connection and whether the claim has expired, and waits briefly for, or
 * ends, a session left by an earlier program. It takes the row with a conditional UPDATE and
 * checks that the row now names this program and connection. A timer then renews the expiry
 * outside transactions, and still_held re-reads the row under a lock inside each payment's
 * transaction. On any engine other than mysql, hold and still_held return true at once.
 */
#include "RegisterLease.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"

#include <QDeadlineTimer>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUuid>

namespace {

// This program's name in the claims: one for the life of the process.
const QString& program_id()
{
    // Made on first call and kept in a function-local static, so every claim, renewal and check in
    // this process compares against the same text, and a restarted program never mistakes the old
    // claim for its own.
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return id;
}

} // namespace

RegisterLease::RegisterLease(AppContext& ctx) : ctx_(ctx) {}

RegisterLease::~RegisterLease() = default;

bool RegisterLease::mysql() const { return ctx_.base().engine() == QLatin1String("mysql"); }

bool RegisterLease::ensure_table()
{
    if (table_ready_)
        return true;
    // Created outside any transaction: on MariaDB a CREATE would commit it.
    if (ctx_.base().in_transaction())
        return false;
    QString error;
    // table_ready_ stays true only after a successful CREATE; a failure is logged and tried again
    // on the next hold.
    table_ready_ = sql::exec(ctx_.base().dbConnect(),
                             QStringLiteral("CREATE TABLE IF NOT EXISTS c_register_lease (wpid int NOT NULL PRIMARY KEY, "
                                            "owner varchar(64) NOT NULL DEFAULT '', conn bigint NOT NULL DEFAULT 0, "
                                            "expires DATETIME NOT NULL)"),
                             {}, &error);
    if (!table_ready_)
        ctx_.diag(QStringLiteral("Не удалось создать таблицу владельцев рабочих мест: ") + error);
    return table_ready_;
}

// Polls the server's process list every 50 ms until no session has that id or the deadline passes.
// A failed count query counts as still present. With wait_ms 0 the deadline has already expired,
// so it checks exactly once.
bool RegisterLease::session_ends(qint64 connection, int wait_ms)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    const QDeadlineTimer deadline(wait_ms);
    for (;;) {
        const QVariant left = sql::scalar(
            db, QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?"), {connection});
        if (left.isValid() && left.toInt() == 0)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

// An "Unknown thread" error means the session was already gone, so it is logged like a success;
// either way the wait that follows, up to kEndWaitMs, decides the result.
bool RegisterLease::end_session(qint64 connection)
{
    QString error;
    // The id is the server's own number read from the claim, never outside text.
    if (!sql::exec(ctx_.base().dbConnect(), QStringLiteral("KILL CONNECTION ") + QString::number(connection), {}, &error)
        && !error.contains(QLatin1String("Unknown thread"), Qt::CaseInsensitive))
        ctx_.diag(QStringLiteral("Не удалось завершить сеанс прежней программы рабочего места: ") + error);
    else
        ctx_.diag(QStringLiteral("Завершен сеанс прежней программы рабочего места: ") + QString::number(connection));
    return session_ends(connection, kEndWaitMs);
}

bool RegisterLease::hold()
{
    if (!mysql())
        return true;
    if (!ensure_table())
        return false;
    const QSqlDatabase db = ctx_.base().dbConnect();
    const int wpid = ctx_.run().wpid.get();
    const QString me = program_id();
    QString error;
    const auto fail = [&](const QString& why) {
        ctx_.diag(QStringLiteral("Оплаты не сверены: ") + why);
        return false;
    };
    // A new workplace gets an empty, long-expired row, so the rest of hold always works on an
    // existing row and never races on creating it.
    if (!sql::exec(db,
                   QStringLiteral("INSERT IGNORE INTO c_register_lease (wpid, owner, conn, expires) "
                                  "VALUES (?, '', 0, '2000-01-01 00:00:00')"),
                   {wpid}, &error))
        return fail(error);

    QSqlQuery q(db);
    // One read gives the owner, its connection, whether the expiry passed, this session's own id
    // and whether the owner's session still appears in the process list.
    if (!sql::exec(q,
                   QStringLiteral("SELECT owner, conn, expires < NOW(), CONNECTION_ID(), "
                                  "(SELECT COUNT(*) FROM information_schema.PROCESSLIST p WHERE p.ID = l.conn) "
                                  "FROM c_register_lease l WHERE wpid = ?"),
                   {wpid}, &error)
        || !q.next())
        return fail(error.isEmpty() ? QStringLiteral("нет строки владельца рабочего места") : error);
    const QString owner = q.value(0).toString();
    const qint64 conn = q.value(1).toLongLong();
    const bool expired = q.value(2).toInt() == 1;
    const qint64 my_conn = q.value(3).toLongLong();
    // A connection equal to this program's own is never counted as alive, so hold can never end
    // its own session.
    const bool conn_alive = q.value(4).toInt() > 0 && conn != my_conn;
    q.finish();

    // Already the holder on this very connection: only the expiry moves. After a reconnect the
    // connection id differs, so the claim is taken again below as if from a program that is gone.
    if (owner == me && conn == my_conn) {
        renew();
        return true;
    }
    // A program killed a moment ago may leave its session finishing its last
    // commit: that is waited for, briefly. A live program stays.
    if (owner != me && !owner.isEmpty() && conn_alive && !expired && !session_ends(conn, kDyingWaitMs)) {
        const QString text = QStringLiteral("Оплаты не сверены: другая программа этого рабочего места уже работает с этой "
                                            "базой данных. Закройте ее и повторите.");
        ctx_.diag(text);
        ctx_.port().show_message(text);
        return false;
    }
    // The earlier holder is gone, or its claim ran out while the server still
    // keeps its session (a till that lost power): that session ends first.
    if (conn_alive && !session_ends(conn, 0) && !end_session(conn))
        return fail(QStringLiteral("сеанс прежней программы рабочего места не завершился"));

    QSqlQuery take(db);
    // The WHERE matches only the owner and connection read above, so if another program took the
    // row in between, nothing changes and the check that follows fails.
    if (!sql::exec(take,
                   QStringLiteral("UPDATE c_register_lease SET owner = ?, conn = CONNECTION_ID(), "
                                  "expires = NOW() + INTERVAL %1 SECOND WHERE wpid = ? AND owner = ? AND conn = ?")
                       .arg(kLeaseS),
                   {me, wpid, owner, conn}, &error))
        return fail(error);
    // Taken only when the row names this program and this session after the UPDATE.
    const bool taken =
        sql::scalar(db, QStringLiteral("SELECT COUNT(*) FROM c_register_lease WHERE wpid = ? AND owner = ? AND conn = CONNECTION_ID()"),
                    {wpid, me})
            .toInt()
        == 1;
    if (!taken)
        return fail(QStringLiteral("рабочее место занято другой программой"));
    if (!owner.isEmpty() && owner != me)
        ctx_.diag(QStringLiteral("Рабочее место принято у прежней программы (") + owner + ')');
    // The timer is made once, and only on a thread with an event loop; without one nothing renews
    // the claim, which then lasts kLeaseS seconds from the last hold.
    if (!renewal_ && QThread::currentThread()->eventDispatcher()) {
        renewal_ = std::make_unique<QTimer>();
        QObject::connect(renewal_.get(), &QTimer::timeout, [this] {
            // Never inside a transaction: the renewal would become part of it.
            if (!ctx_.base().in_transaction())
                renew();
        });
        renewal_->start(kRenewMs);
    }
    return true;
}

// The WHERE limits it to a claim still held by this program on this connection, so a renewal after
// a takeover changes nothing; failures are only logged.
void RegisterLease::renew()
{
    QString error;
    if (!sql::exec(ctx_.base().dbConnect(),
                   QStringLiteral("UPDATE c_register_lease SET expires = NOW() + INTERVAL %1 SECOND "
                                  "WHERE wpid = ? AND owner = ? AND conn = CONNECTION_ID()")
                       .arg(kLeaseS),
                   {ctx_.run().wpid.get(), program_id()}, &error))
        ctx_.diag(QStringLiteral("Не удалось продлить владение рабочим местом: ") + error);
}

// FOR UPDATE keeps the row locked for the rest of the caller's transaction, so a takeover's UPDATE
// waits until the payment commits or rolls back. A missing row, another owner, another connection
// or a failed query all count as not held.
bool RegisterLease::still_held()
{
    if (!mysql())
        return true;
    QString error;
    QSqlQuery q(ctx_.base().dbConnect());
    if (!sql::exec(q,
                   QStringLiteral("SELECT owner, conn = CONNECTION_ID() FROM c_register_lease WHERE wpid = ? FOR UPDATE"),
                   {ctx_.run().wpid.get()}, &error)) {
        ctx_.diag(QStringLiteral("Не удалось проверить владение рабочим местом: ") + error);
        return false;
    }
    const bool held = q.next() && q.value(0).toString() == program_id() && q.value(1).toInt() == 1;
    q.finish();
    return held;
}
