#include "Store.h"

#include "sql_util.h"

#include <QDateTime>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {

std::atomic<int> g_next_instance{1};
std::atomic<int> g_next_thread{1};
thread_local int t_thread_serial = 0;

int thread_serial()
{
    // Native thread ids are reused; a connection must never pass to a new thread.
    if (t_thread_serial == 0)
        t_thread_serial = g_next_thread++;
    return t_thread_serial;
}

const char* const kOwnTables[] = {
    "CREATE TABLE IF NOT EXISTS bo_meta (key TEXT PRIMARY KEY, value TEXT)",
    // One account is one venue. The flags are what the account check reports.
    "CREATE TABLE IF NOT EXISTS bo_accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, display_name TEXT, "
    "partner_name TEXT, partner_phone TEXT, partner_email TEXT, use_online_fiscal INT DEFAULT 0, "
    "use_loyalty INT DEFAULT 0, use_card_terminal INT DEFAULT 0, card_service_token TEXT DEFAULT '', "
    "use_senim INT DEFAULT 0, m_usediscount INT DEFAULT 0, m_usedeposit INT DEFAULT 0, m_usegifts INT DEFAULT 0, "
    "m_usecertificate INT DEFAULT 0, m_usetarifs INT DEFAULT 0, m_usechats INT DEFAULT 0, m_useurvr INT DEFAULT 0, "
    "m_useegais INT DEFAULT 0)",
    // A workplace is one workstation of a point; its id is the wpid.
    "CREATE TABLE IF NOT EXISTS bo_workplaces (id INTEGER PRIMARY KEY, account_id INT NOT NULL, login TEXT NOT NULL, "
    "password_hash TEXT NOT NULL, name TEXT, idap INT NOT NULL, cash_pay_type INT DEFAULT 0, "
    "bank_pay_type INT DEFAULT 0, cash_operation_type INT DEFAULT 0, UNIQUE (account_id, login))",
    // Only a digest of each session id is kept: a copied store opens no session.
    "CREATE TABLE IF NOT EXISTS bo_sessions (token_hash TEXT PRIMARY KEY, workplace_id INT NOT NULL, "
    "expires_at INT NOT NULL)",
    // Tables a workplace lacks rows of: its next download of them starts from the beginning.
    "CREATE TABLE IF NOT EXISTS bo_resend (wpid INT NOT NULL, table_name TEXT NOT NULL, PRIMARY KEY (wpid, table_name))",
    // Stock remains per warehouse; changed_at and id order the changes for the remains download.
    "CREATE TABLE IF NOT EXISTS bo_remains (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INT NOT NULL, "
    "warehouseid INT NOT NULL, quantity REAL NOT NULL DEFAULT 0, changed_at TEXT NOT NULL, UNIQUE (item_id, warehouseid))",
    // Uploaded records, one per workplace, kind and local id (a resend replaces it and keeps the id).
    "CREATE TABLE IF NOT EXISTS bo_documents (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INT NOT NULL, "
    "wpid INT NOT NULL, type TEXT NOT NULL, local_id TEXT NOT NULL, record TEXT NOT NULL, idout TEXT, created_at TEXT, "
    "closed_at TEXT, number INT DEFAULT 0, received_at TEXT NOT NULL, UNIQUE (account_id, wpid, type, local_id))",
    "CREATE INDEX IF NOT EXISTS bo_documents_receipt ON bo_documents (account_id, type, idout)",
    // Every upload as it came, a resend too: bo_documents keeps one record per
    // document, so only here does a document sent twice show.
    // record_hash tells a resend of the same record from a changed one.
    "CREATE TABLE IF NOT EXISTS bo_arrivals (id INTEGER PRIMARY KEY AUTOINCREMENT, document_id INT NOT NULL, "
    "account_id INT NOT NULL, wpid INT NOT NULL, type TEXT NOT NULL, local_id TEXT NOT NULL, received_at TEXT NOT NULL, "
    "record_hash TEXT)",
    "CREATE INDEX IF NOT EXISTS bo_arrivals_type ON bo_arrivals (type, id)",
    // Each new document takes the next number of its kind: looked up by this index, not by a scan.
    "CREATE INDEX IF NOT EXISTS bo_documents_number ON bo_documents (account_id, type, number)",
    // Deposit movements; a write-off is keyed by the order it pays, so a retry takes nothing twice.
    "CREATE TABLE IF NOT EXISTS bo_deposit_moves (id INTEGER PRIMARY KEY AUTOINCREMENT, client_id INT NOT NULL, "
    "amount REAL NOT NULL, wpid INT, employee_id INT, order_link TEXT, at TEXT NOT NULL, UNIQUE (order_link))",
    // Gift certificates by number: state 0 not sold, 1 sold, 2 used.
    "CREATE TABLE IF NOT EXISTS bo_certificates (number TEXT PRIMARY KEY, certificate_id INT NOT NULL, "
    "state INT NOT NULL DEFAULT 0, sold_order TEXT, used_order TEXT)",
};

} // namespace

const QStringList& Store::reference_tables()
{
    static const QStringList tables = {
        QStringLiteral("s_automated_point"), QStringLiteral("s_employee"), QStringLiteral("t_employee_interface"),
        QStringLiteral("t_employee_workplace"), QStringLiteral("s_interfaces"), QStringLiteral("s_objects"),
        QStringLiteral("s_location"), QStringLiteral("s_printers"), QStringLiteral("s_subdivision"),
        QStringLiteral("s_types_of_payment"), QStringLiteral("s_menu"), QStringLiteral("s_note"),
        QStringLiteral("s_discount"), QStringLiteral("t_discount_ap"), QStringLiteral("t_discount_items"),
        QStringLiteral("s_combo_groups"), QStringLiteral("s_combo_items"), QStringLiteral("s_certificates"),
        QStringLiteral("r_prices_types"), QStringLiteral("s_prices_types"), QStringLiteral("s_prices_types_link"),
        QStringLiteral("s_time_price"), QStringLiteral("t_time_price_ap"), QStringLiteral("t_time_price_items"),
        QStringLiteral("s_shtrih"), QStringLiteral("s_type_inout"), QStringLiteral("s_items_plu"),
        QStringLiteral("s_warehouse"), QStringLiteral("s_giftlevels"), QStringLiteral("s_gifts"),
        QStringLiteral("s_pointurv"), QStringLiteral("s_tarifs"), QStringLiteral("t_tarifs"),
        QStringLiteral("t_object_tarif"), QStringLiteral("s_units_of_measurement"), QStringLiteral("s_request_status"),
        QStringLiteral("t_employee_item_service"), QStringLiteral("t_employee_front_rights"),
        QStringLiteral("s_organizations"), QStringLiteral("d_receipt"), QStringLiteral("t_receipt"),
        QStringLiteral("t_discount_time"), QStringLiteral("s_email_report"), QStringLiteral("df_request"),
        QStringLiteral("tf_request"), QStringLiteral("d_balance_total"), QStringLiteral("s_items"),
        QStringLiteral("t_discount_clients"), QStringLiteral("t_menu_items"), QStringLiteral("s_pictures"),
        QStringLiteral("s_scripts"), QStringLiteral("chat"), QStringLiteral("s_clients"),
        QStringLiteral("r_client_sum"),
    };
    return tables;
}

Store::Store(QString data_dir)
    : data_dir_(std::move(data_dir))
    , file_(QDir(data_dir_).filePath(QStringLiteral("backoffice.sqlite")))
    , instance_(g_next_instance++)
{
}

Store::~Store()
{
    std::lock_guard lock(names_mutex_);
    for (const QString& name : connection_names_)
        QSqlDatabase::removeDatabase(name);
}

QSqlDatabase Store::db()
{
    const QString name = QStringLiteral("backoffice_%1_%2").arg(instance_).arg(thread_serial());
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name, false);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (db.open()) {
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    std::lock_guard lock(names_mutex_);
    connection_names_.append(name);
    return db;
}

bool Store::open(const SchemaSource& schema, QString* error)
{
    if (!QDir().mkpath(data_dir_)) {
        *error = QStringLiteral("cannot create the data folder ") + data_dir_;
        return false;
    }
    auto guard = lock();
    QSqlDatabase connection = db();
    if (!connection.isOpen()) {
        *error = connection.lastError().text();
        return false;
    }
    if (!create_own_tables(error) || !apply_reference_structure(schema, error) || !ensure_markers(error))
        return false;
    read_columns();
    last_marker_ = meta(QStringLiteral("last_marker"));
    return true;
}

bool Store::create_own_tables(QString* error)
{
    for (const char* statement : kOwnTables)
        if (!sql::exec(db(), QString::fromLatin1(statement), {}, error))
            return false;
    // A store made before arrivals kept their record's hash.
    QSqlQuery columns(db());
    columns.exec(QStringLiteral("PRAGMA table_info(bo_arrivals)"));
    bool hashed = false;
    while (columns.next())
        hashed = hashed || columns.value(1).toString() == QLatin1String("record_hash");
    if (!hashed && !sql::exec(db(), QStringLiteral("ALTER TABLE bo_arrivals ADD COLUMN record_hash TEXT"), {}, error))
        return false;
    return true;
}

bool Store::apply_reference_structure(const SchemaSource& schema, QString* error)
{
    return apply_statements(schema.structure, QStringLiteral("structure_version"), error)
        && apply_statements(schema.scripts, QStringLiteral("script_version"), error);
}

bool Store::apply_statements(const QList<SchemaStatement>& statements, const QString& version_key, QString* error)
{
    // The store follows the same statements as the workstations, limited to
    // the reference tables; a store made by an older build catches up here.
    const int applied = meta(version_key, QStringLiteral("0")).toInt();
    int version = applied;
    for (const SchemaStatement& s : statements) {
        if (s.version <= applied)
            continue;
        version = s.version;
        if (s.statement == QLatin1String("0") || !reference_tables().contains(statement_table(s.statement)))
            continue;
        QString failure;
        if (!sql::exec(db(), schema_to_dialect(s.statement, QStringLiteral("sqlite")), {}, &failure)) {
            const bool already = failure.contains(QLatin1String("already exists"), Qt::CaseInsensitive)
                || failure.contains(QLatin1String("duplicate"), Qt::CaseInsensitive);
            if (!already) {
                *error = QStringLiteral("statement %1: %2").arg(s.version).arg(failure);
                return false;
            }
        }
    }
    return set_meta(version_key, QString::number(version));
}

bool Store::ensure_markers(QString* error)
{
    for (const QString& table : reference_tables()) {
        if (!sql::table_exists(db(), table))
            continue; // a structure without it (a test's small schema): nothing of it is served
        QSqlQuery columns(db());
        QStringList present;
        columns.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (columns.next())
            present << columns.value(1).toString();
        // bo_marker: when the row last changed; bo_created: when it was added.
        if (!present.contains(QLatin1String("bo_marker"))
            && (!sql::exec(db(), QStringLiteral("ALTER TABLE %1 ADD COLUMN bo_marker TEXT").arg(table), {}, error)
                || !sql::exec(db(), QStringLiteral("CREATE INDEX IF NOT EXISTS %1_bo_marker ON %1 (bo_marker)").arg(table),
                              {}, error)))
            return false;
        if (!present.contains(QLatin1String("bo_created"))
            && (!sql::exec(db(), QStringLiteral("ALTER TABLE %1 ADD COLUMN bo_created TEXT").arg(table), {}, error)
                || !sql::exec(db(), QStringLiteral("UPDATE %1 SET bo_created = bo_marker").arg(table), {}, error)))
            return false;
    }
    return true;
}

void Store::read_columns()
{
    for (const QString& table : reference_tables()) {
        if (!sql::table_exists(db(), table))
            continue;
        QSqlQuery columns(db());
        columns.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        QStringList served, all;
        while (columns.next()) {
            const QString name = columns.value(1).toString();
            if (name.startsWith(QLatin1String("bo_")))
                continue;
            all.append(name);
            if (!name.startsWith(QLatin1String("search_")))
                served.append(name);
        }
        served_columns_.insert(table, served);
        all_columns_.insert(table, all);
    }
}

bool Store::has_column(const QString& table, const QString& column) const
{
    return all_columns_.value(table).contains(column);
}

QString Store::next_marker()
{
    QDateTime now = QDateTime::currentDateTime();
    const QDateTime last = QDateTime::fromString(last_marker_, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (last.isValid() && now <= last)
        now = last.addMSecs(1);
    last_marker_ = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    set_meta(QStringLiteral("last_marker"), last_marker_);
    return last_marker_;
}

QString Store::meta(const QString& key, const QString& fallback)
{
    const QVariant value = sql::scalar(db(), QStringLiteral("SELECT value FROM bo_meta WHERE key = ?"), {key});
    return value.isValid() ? value.toString() : fallback;
}

bool Store::set_meta(const QString& key, const QString& value)
{
    return sql::exec(db(), QStringLiteral("INSERT INTO bo_meta (key, value) VALUES (?, ?) "
                                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                     {key, value});
}
