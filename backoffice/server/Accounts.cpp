/*
 * Keeps back office accounts, their workplaces and login sessions in the store, each public method
 * holding the store lock for its queries. A login has the form "workplace.account", and
 * authenticate checks the password against the stored hash. Session tokens come from random_hex,
 * are stored only as their SHA-256 and are looked up again on every request. authenticate and
 * session both finish in workplace.
 */
#include "Accounts.h"

#include "Secrets.h"
#include "Store.h"
#include "kept_statements.h"
#include "sql_util.h"

#include <QDateTime>
#include <QSqlQuery>

int Accounts::add_account(const AccountRecord& a)
{
    auto guard = store_.lock();
    const QSqlDatabase db = store_.db();
    // A failed insert returns 0, so callers can read 0 as no account; otherwise the new row id
    // comes back.
    if (!sql::exec(db,
                   QStringLiteral("INSERT INTO bo_accounts (name, display_name, partner_name, partner_phone, "
                                  "partner_email, use_online_fiscal, use_loyalty, use_card_terminal, card_service_token, "
                                  "use_senim, m_usediscount, m_usedeposit, m_usegifts, m_usecertificate, m_usetarifs, "
                                  "m_usechats, m_useurvr, m_useegais) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                  "?, ?, ?, ?)"),
                   {a.name, a.display_name, a.partner_name, a.partner_phone, a.partner_email, int(a.use_online_fiscal),
                    int(a.use_loyalty), int(a.use_card_terminal), a.card_service_token, int(a.use_senim),
                    int(a.m_usediscount), int(a.m_usedeposit), int(a.m_usegifts), int(a.m_usecertificate),
                    int(a.m_usetarifs), int(a.m_usechats), int(a.m_useurvr), int(a.m_useegais)}))
        return 0;
    return int(sql::last_insert_id(db));
}

bool Accounts::add_workplace(const WorkplaceRecord& w)
{
    auto guard = store_.lock();
    // The login is stored lower-cased and the password only as hash_password's output, which
    // matches the lower-cased lookup in authenticate.
    return sql::exec(store_.db(),
                     QStringLiteral("INSERT INTO bo_workplaces (id, account_id, login, password_hash, name, idap, "
                                    "cash_pay_type, bank_pay_type, cash_operation_type) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {w.wpid, w.account_id, w.login.toLower(), hash_password(w.password), w.name, w.idap,
                      w.cash_pay_type, w.bank_pay_type, w.cash_operation_type});
}

bool Accounts::has_accounts()
{
    auto guard = store_.lock();
    return sql::scalar(store_.db(), QStringLiteral("SELECT COUNT(*) FROM bo_accounts")).toInt() > 0;
}

std::optional<WorkplaceIdentity> Accounts::authenticate(const QString& login, const QString& password)
{
    const qsizetype dot = login.indexOf(QLatin1Char('.'));
    // The first dot needs text on both sides: "bar.cafe" splits into workplace login "bar" and
    // account "cafe", while ".cafe", "bar." and "bar" are refused before any query.
    if (dot <= 0 || dot == login.size() - 1)
        return std::nullopt;
    auto guard = store_.lock();
    QSqlQuery q(store_.db());
    if (!sql::exec(q,
                   QStringLiteral("SELECT w.id, w.password_hash FROM bo_workplaces w JOIN bo_accounts a "
                                  "ON a.id = w.account_id WHERE w.login = ? AND a.name = ?"),
                   {login.left(dot).toLower(), login.mid(dot + 1).toLower()})
        || !q.next() || !verify_password(password, q.value(1).toString()))
        return std::nullopt;
    return workplace(q.value(0).toInt());
}

QString Accounts::open_session(int wpid, bool remember)
{
    // Only the hash of the token is stored; the plain token is returned to the caller once and
    // cannot be read back from the store.
    const QString token = random_hex(32);
    const qint64 expires = QDateTime::currentSecsSinceEpoch() + (remember ? kRememberedSeconds : kSessionSeconds);
    auto guard = store_.lock();
    const QSqlDatabase db = store_.db();
    // Expired sessions are swept each time a new one opens, so old logins do not pile up in the
    // table.
    sql::exec(db, QStringLiteral("DELETE FROM bo_sessions WHERE expires_at < ?"), {QDateTime::currentSecsSinceEpoch()});
    if (!sql::exec(db, QStringLiteral("INSERT INTO bo_sessions (token_hash, workplace_id, expires_at) VALUES (?, ?, ?)"),
                   {sha256_hex(token), wpid, expires}))
        return {};
    return token;
}

std::optional<WorkplaceIdentity> Accounts::session(const QString& token)
{
    // An empty token is refused without a query.
    if (token.isEmpty())
        return std::nullopt;
    auto guard = store_.lock();
    // Every request of a session asks: kept prepared.
    const QVariant wpid = sql::scalar_kept(store_.db(),
                                           QStringLiteral("SELECT workplace_id FROM bo_sessions WHERE token_hash = ? "
                                                          "AND expires_at >= ?"),
                                           {sha256_hex(token), QDateTime::currentSecsSinceEpoch()});
    // Only a row with expires_at at or after now matches, so a session is still accepted in its
    // last second; no row gives an invalid value.
    if (!wpid.isValid())
        return std::nullopt;
    return workplace(wpid.toInt());
}

void Accounts::close_session(const QString& token)
{
    auto guard = store_.lock();
    // Closing an unknown or already expired token deletes nothing and reports nothing.
    sql::exec(store_.db(), QStringLiteral("DELETE FROM bo_sessions WHERE token_hash = ?"), {sha256_hex(token)});
}

std::optional<WorkplaceIdentity> Accounts::workplace(int wpid)
{
    // Takes no lock itself; authenticate and session call it while holding the store lock.
    sql::KeptQuery q(store_.db());
    if (!q.exec(QStringLiteral("SELECT w.id, w.idap, w.account_id, w.login, a.name FROM bo_workplaces w "
                               "JOIN bo_accounts a ON a.id = w.account_id WHERE w.id = ?"),
                {wpid})
        || !q.next())
        return std::nullopt;
    return WorkplaceIdentity{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toString(),
                             q.value(4).toString()};
}
