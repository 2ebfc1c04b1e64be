/*
 * Brings the local database in line with the back office. sync() first applies structure
 * statements and change scripts, then asks which reference tables differ. It removes rows the back
 * office no longer holds and downloads the changed tables. Each table's marker is kept as an
 * option through TDM_BASE, and the settings store keeps the turn counters between runs, so an
 * interrupted run resumes from the last stored marker. Stock remains and this point's uploaded
 * orders have their own entry points. Failures become false results and diagnostic lines, never
 * exceptions.
 */
#include "TDM_SYNC.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "JsonRecord.h"
#include "TDM_HTTP.h"
#include "sql_util.h"
#include "texts.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlQuery>
#include <QSqlField>
#include <QSqlRecord>

#include <cmath>
#include <memory>

namespace {

// Rows per multi-row INSERT, both for downloaded tables and for remains. On SQLite a statement of
// exactly this many rows is prepared once and reused.
constexpr int kBatch = 30;

// A downloaded table is written in transactions held at most this long, so
// an order saved meanwhile waits a fraction of its busy time-out instead of
// the whole table (50 000 items take seconds).
constexpr qint64 kMaxWriteHoldMs = 200;

// d_balance_total is keyed by clientid and every other table by id. insertToBase refuses an answer
// whose first column is not this key.
QString key_column(const QString& table)
{
    return table == QLatin1String("d_balance_total") ? QStringLiteral("clientid") : QStringLiteral("id");
}

// An empty received text is stored as SQL NULL, so an empty string can never reach a column
// through a download.
QVariant value_or_null(const QString& value) { return value.isEmpty() ? QVariant() : QVariant(value); }

// The MySQL engine takes START TRANSACTION. Every other engine gets BEGIN IMMEDIATE, which on
// SQLite takes the write lock at once instead of failing later when a read lock must be upgraded.
QString begin_statement(const QSqlDatabase& db)
{
    return sql::engine(db) == QLatin1String("mysql") ? QStringLiteral("START TRANSACTION") : QStringLiteral("BEGIN IMMEDIATE");
}

// The search copies a table keeps beside its columns: (search column, position of the source value).
QList<std::pair<QString, int>> search_columns(const QString& table)
{
    // Positions count fields of the received row, not columns of the local table. For s_clients,
    // field 11 is upper-cased into search_client_phone.
    if (table == QLatin1String("s_items"))
        return {{QStringLiteral("search_item_name"), 3}};
    if (table == QLatin1String("s_clients"))
        return {{QStringLiteral("search_client_name"), 3},
                {QStringLiteral("search_client_phone"), 11},
                {QStringLiteral("search_client_address"), 12}};
    return {};
}

// Surrounding spaces are allowed. "", "1.5", "12a" and values beyond the qlonglong range all fail.
bool is_integer(const QString& text)
{
    bool ok = false;
    text.trimmed().toLongLong(&ok);
    return ok;
}

// Statement lines are "version;statement": a line whose version is no number
// is no statement of the back office (a broken or foreign page), and such an
// answer is not executed at all.
bool statement_lines(const QStringList& lines)
{
    // "12;ALTER TABLE x ..." passes, while "<html>" or "v2;DROP ..." fails. An empty list passes,
    // because nothing in it fails.
    for (const QString& line : lines)
        if (!line.contains(QLatin1Char(';')) || !is_integer(line.section(QLatin1Char(';'), 0, 0)))
            return false;
    return true;
}

// Whether a received value fits the local column: numbers where the column
// holds numbers. MariaDB refuses a text in a number column by itself;
// SQLite would keep it, and the row would then differ from every other
// workstation's for good, its marker having moved past it.
bool fits_column(const QString& value, const QSqlField& column)
{
    if (value.isEmpty())
        return true; // NULL
    // Only integer and floating-point columns are checked. Text, date and any other column type
    // accept every value.
    switch (column.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return is_integer(value);
    case QMetaType::Double:
    case QMetaType::Float: {
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        return ok && std::isfinite(number);
    }
    default:
        return true;
    }
}

} // namespace

// Both references are stored, not copied, so the context and the HTTP client must outlive this
// object.
TDM_SYNC::TDM_SYNC(AppContext& ctx, TDM_HTTP& http) : ctx_(ctx), http_(http) {}

// The table names are built once. Their order matters: list_b takes the first 38 entries, through
// t_employee_front_rights, so an insert before that point changes list_b too.
const QStringList& TDM_SYNC::list_a()
{
    static const QStringList list{
        "s_automated_point", "s_employee", "t_employee_interface", "t_employee_workplace", "s_interfaces", "s_objects",
        "s_location", "s_printers", "s_subdivision", "s_types_of_payment", "s_menu", "s_note", "s_discount",
        "t_discount_ap", "t_discount_items", "s_combo_groups", "s_combo_items", "s_certificates", "r_prices_types",
        "s_prices_types", "s_prices_types_link", "s_time_price", "t_time_price_ap", "t_time_price_items", "s_shtrih",
        "s_type_inout", "s_items_plu", "s_warehouse", "s_giftlevels", "s_gifts", "s_pointurv", "s_tarifs", "t_tarifs",
        "t_object_tarif", "s_units_of_measurement", "s_request_status", "t_employee_item_service",
        "t_employee_front_rights", "s_organizations", "d_receipt", "t_receipt", "t_discount_time", "s_email_report",
        "df_request", "tf_request", "d_balance_total", "s_items", "t_discount_clients", "t_menu_items", "s_pictures",
        "s_scripts"};
    return list;
}

const QStringList& TDM_SYNC::list_b()
{
    // Built on the first call only. Beyond the shared prefix, list_b adds chat, s_clients and
    // r_client_sum, which list_a lacks.
    static const QStringList list = [] {
        QStringList l = list_a().mid(0, 38);
        l << "t_discount_time" << "s_email_report" << "df_request" << "tf_request" << "s_items" << "t_discount_clients"
          << "s_organizations" << "d_receipt" << "t_receipt" << "chat" << "s_clients" << "r_client_sum"
          << "t_menu_items" << "d_balance_total" << "s_pictures" << "s_scripts";
        return l;
    }();
    return list;
}

// The whitelist that decides which received table names may be put into SQL text or looked up as
// options.
bool TDM_SYNC::is_synchronised_table(const QString& table)
{
    return list_a().contains(table) || list_b().contains(table);
}

// The order is fixed: structure statements run before change scripts, and both run before the list
// request, so downloads meet the current columns. Each step appends its name and success for the
// caller.
QList<TDM_SYNC::StepResult> TDM_SYNC::sync(const QSqlDatabase& db)
{
    QList<StepResult> steps;
    ctx_.diag(QStringLiteral("Структура базы данных..."));
    steps.append({QStringLiteral("Структура базы данных"), baseStructure(db)});
    ctx_.diag(QStringLiteral("Изменение структуры базы данных..."));
    steps.append({QStringLiteral("Изменение структуры базы данных"), baseScripts(db)});

    WorkstationSettings& s = ctx_.settings();
    const int iteration = s.read(QStringLiteral("sync_iteration"), QStringLiteral("0")).toInt();
    // Only stored turn 0 uses need_sync0. After the first answered run the stored value runs 1, 2,
    // 1, 2…, and need_sync1 is used every time.
    const Lists lists = iteration == 0 ? need_sync0(db) : need_sync1(db);
    steps.append({QStringLiteral("Список изменений"), lists.answered});
    // The upload turn counts runs that reached the back office, not list
    // answers: a list request that keeps failing (or a back office that
    // answers it with nothing) must not keep the orders from being sent.
    const int upload = s.read(QStringLiteral("sync_iteration_to_back"), QStringLiteral("0")).toInt();
    // The upload turn runs 1 to 5 and wraps round. A stored 4 becomes 5, and a stored 5 becomes 1.
    // It is written before the list answer is judged.
    s.write(QStringLiteral("sync_iteration_to_back"), QString::number(upload >= 5 ? 1 : upload + 1));
    // An unanswered list leaves sync_iteration as it was, so the next run repeats the same list.
    // Deletions and downloads are skipped.
    if (!lists.answered)
        return steps;
    s.write(QStringLiteral("sync_iteration"), QString::number(iteration == 0 ? 1 : (iteration == 1 ? 2 : 1)));

    // Deletions run before downloads. Both use the lists from the same answer.
    steps.append({QStringLiteral("Удаление"), delete_check(db, lists.deletion)});
    steps.append({QStringLiteral("Загрузка справочников"), download_tables(db, lists.download)});
    return steps;
}

// ---------------------------------------------------------------------------
// Structure and scripts

void TDM_SYNC::ExecBaseScript(const QSqlDatabase& db, const QString& statement, const QString& version, const QString& key)
{
    TDM_BASE& base = ctx_.base();
    // A statement of "0" carries nothing to run and only advances the version under `key`.
    if (statement == QLatin1String("0")) {
        base.set_option(key, version, db);
        return;
    }
    if (!db.isOpen()) {
        // A worker thread shows nothing itself; the line tells support.
        ctx_.diag(QStringLiteral("Ошибка при подключние в потоке на выполнения скриптов базы... ") + db.lastError().text());
        return;
    }
    QString error;
    // Recording the version after each success is what makes the next request ask only for later
    // lines. A line that fails and does not count as applied leaves the version as it was.
    if (sql::exec(db, statement, {}, &error)) {
        base.set_option(key, version, db);
        return;
    }
    // Something that exists already counts as applied; so does an index
    // that exists ("Duplicate key name" on MariaDB), which re-runs would
    // otherwise request for ever.
    const bool creates = statement.contains(QLatin1String("CREATE"), Qt::CaseInsensitive);
    const bool exists = error.contains(QLatin1String("already exists"), Qt::CaseInsensitive);
    const bool duplicate = error.contains(QLatin1String("duplicate"), Qt::CaseInsensitive);
    // Traces: "CREATE INDEX …" failing with "Duplicate key name" is recorded. "ALTER TABLE … ADD
    // …" failing with "Duplicate column name" is recorded. "CREATE TABLE …" failing with "already
    // exists" is recorded. Any other error is only reported.
    if ((creates && (exists || duplicate)) || (duplicate && statement.contains(QLatin1String("ALTER"), Qt::CaseInsensitive)))
        base.set_option(key, version, db);
    else
        ctx_.diag(QStringLiteral("Ошибка выполнения скрипта базы версии ") + version + QStringLiteral(": ") + error);
}

bool TDM_SYNC::baseStructure(const QSqlDatabase& db)
{
    TDM_BASE& base = ctx_.base();
    // The request carries the current base_version, or "-1" on a database that has none yet, plus
    // the engine type from TDM_BASE's params.
    const QString answer = http_.postQuery(QStringLiteral("/front/php_local/actualBaseStruct.php"),
                                           {{QStringLiteral("version"), base.get_option(QStringLiteral("base_version"), QStringLiteral("-1"), db)},
                                            {QStringLiteral("base_type"), base.params().base_type}},
                                           {}, 9000);
    const QStringList lines = TDM_HTTP::answer_lines(answer);
    if (lines.isEmpty() || TDM_HTTP::is_failure_answer(lines.first()))
        return false;
    // The whole answer is checked before any statement runs. Every line but the last must be
    // "version;statement", and the last line's second field must be an integer. A one-line answer
    // has no statements and only carries that number.
    if (!statement_lines(lines.mid(0, lines.size() - 1)) || !is_integer(lines.last().section(QLatin1Char(';'), 1, 1))) {
        ctx_.diag(QStringLiteral("Ошибка при выполнении структуры базы данных... непонятный ответ, ничего не выполнено"));
        return false;
    }
    // Trace: "5;CREATE TABLE a…", "6;ALTER TABLE b…", "0;7" runs versions 5 and 6. The last line
    // is then read as script version 7.
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QString& line = lines[i];
        ExecBaseScript(db, line.section(QLatin1Char(';'), 1, 1), line.section(QLatin1Char(';'), 0, 0), QStringLiteral("base_version"));
    }
    bool ok = false;
    const int delivered = lines.last().section(QLatin1Char(';'), 1, 1).trimmed().toInt(&ok);
    const int stored = base.get_option(QStringLiteral("base_script_version"), QStringLiteral("-1"), db).toInt();
    // The script version is only ever raised: a stored 9 with a delivered 7 stays 9. baseScripts,
    // which runs next, asks from this value.
    if (ok && stored < delivered)
        base.set_option(QStringLiteral("base_script_version"), QString::number(delivered), db);
    return true;
}

bool TDM_SYNC::baseScripts(const QSqlDatabase& db)
{
    TDM_BASE& base = ctx_.base();
    // The request names base_script_version, which baseStructure may just have raised, so scripts
    // covered by the structure are not requested again.
    const QString answer = http_.postQuery(QStringLiteral("/front/php_local/base_changes.php"),
                                           {{QStringLiteral("version"), base.get_option(QStringLiteral("base_script_version"), QStringLiteral("-1"), db)},
                                            {QStringLiteral("base_type"), base.params().base_type}},
                                           {}, 9000);
    const QStringList lines = TDM_HTTP::answer_lines(answer);
    // An empty answer is "nothing newer"; a failed request answers "empty".
    if (answer.trimmed().isEmpty())
        return true;
    // Unlike the structure answer, every line here is a statement, and all are checked before the
    // first one runs.
    if (lines.isEmpty() || TDM_HTTP::is_failure_answer(lines.first()))
        return false;
    if (!statement_lines(lines)) {
        ctx_.diag(QStringLiteral("Ошибка при изменении структуры базы данных... непонятный ответ, ничего не выполнено"));
        return false;
    }
    for (const QString& line : lines)
        ExecBaseScript(db, line.section(QLatin1Char(';'), 1, 1), line.section(QLatin1Char(';'), 0, 0),
                       QStringLiteral("base_script_version"));
    return true;
}

// ---------------------------------------------------------------------------
// Reference data

QString TDM_SYNC::get_hash_sum(const QSqlDatabase& db, const QString& table)
{
    return ctx_.base().hash_sum(table, db);
}

TDM_SYNC::Lists TDM_SYNC::need_sync(const QSqlDatabase& db, const QStringList& tables)
{
    // Each table becomes one form field named after the table. Its value is a JSON text built from
    // the table's marker and the local hash sum.
    FormFields fields;
    TDM_BASE& base = ctx_.base();
    for (const QString& table : tables) {
        // A table never downloaded sends the marker "0".
        const QString marker = base.get_option(table, QStringLiteral("0"), db);
        // Two string members in this order and without spaces.
        fields.append({table, JsonRecord().add(QStringLiteral("dt_edit"), marker)
                                  .add(QStringLiteral("hash_sum"), get_hash_sum(db, table))
                                  .text()});
    }
    const QString answer = http_.postQuery(QStringLiteral("/front/php_local/need_download.php"), fields, {}, 9000);
    Lists lists;
    const QStringList lines = TDM_HTTP::answer_lines(answer);
    if (lines.isEmpty() || TDM_HTTP::is_failure_answer(lines.first()))
        return lists;
    lists.answered = true;
    // The answer is read as one text. Names before the first '*' are downloads, and the rest goes
    // unparsed to delete_check. Trace: "s_items;s_menu;*s_clients;d_receipt;" gives downloads
    // [s_items, s_menu] and deletion text "s_clients;d_receipt;".
    const QString joined = lines.join(QString());
    const qsizetype star = joined.indexOf(QLatin1Char('*'));
    const QString download = star < 0 ? joined : joined.left(star);
    for (const QString& name : download.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        lists.download << name.trimmed();
    if (star >= 0)
        lists.deletion = joined.mid(star + 1);
    return lists;
}

bool TDM_SYNC::download_tables(const QSqlDatabase& db, const QStringList& tables)
{
    // The table's marker goes with the request as syncDt, so only rows changed since then are
    // answered.
    bool all_ok = true;
    int misses = 0;
    for (const QString& table : tables) {
        // Only tables this workstation synchronises may become part of a statement.
        if (!is_synchronised_table(table)) {
            ctx_.diag(QStringLiteral("Ошибка в цикле синхронзации... неизвестная таблица ") + table);
            all_ok = false;
            continue;
        }
        // Missing connections are counted in a row. Misses 1 to 3 skip that table and move on, the
        // fourth stops the loop, and a table that gets through resets the count. Tables skipped
        // this way wait for the next run.
        if (!http_.check_internet_connection()) {
            ++misses;
            all_ok = false;
            ctx_.diag(QStringLiteral("Нет интернет подключения, попытка № ") + QString::number(misses));
            if (misses > 3)
                break;
            continue;
        }
        const QString answer = http_.postQuery(
            QStringLiteral("/front/php_local/getDataToLocal.php"),
            {{QStringLiteral("type"), table}, {QStringLiteral("syncDt"), ctx_.base().get_option(table, QStringLiteral("0"), db)}},
            {}, 9000);
        // A failed answer leaves the table's marker alone, so the next run asks from the same
        // point.
        if (TDM_HTTP::is_failure_answer(TDM_HTTP::first_line(answer))) {
            all_ok = false;
            continue;
        }
        ctx_.diag(table);
        if (!insertToBase(db, TDM_HTTP::answer_lines(answer), table)) {
            ctx_.diag(QStringLiteral("Ошибка при добавлении данных в справочник - ") + table);
            all_ok = false;
        }
        // dt_recieved is stamped after every answered table, whether or not its rows could be
        // written.
        ctx_.base().set_option(QStringLiteral("dt_recieved"), texts::date_time_text(ctx_.clock().now()), db);
        misses = 0;
    }
    return all_ok;
}

// The answer's first line is the header "col;col;…;". Each further line is "value;…;value;marker".
// Rows whose key is present locally are updated one by one, and new rows are inserted kBatch at a
// time. The table's marker advances to the last written row's marker only when the whole answer
// was written.
bool TDM_SYNC::insertToBase(const QSqlDatabase& db, const QStringList& lines, const QString& table)
{
    // A header alone, or nothing, has no rows to write and counts as success.
    if (lines.size() < 2)
        return true;
    if (!is_synchronised_table(table) || !sql::table_exists(db, table)) {
        ctx_.diag(QStringLiteral("Таблица не принимается: ") + table);
        return false;
    }
    // Columns named by the answer must be columns of the local table.
    const QSqlRecord local = db.record(table);
    QStringList columns = lines.first().split(QLatin1Char(';'));
    // The piece after the header's trailing ';' is dropped: "id;name;price;" gives [id, name,
    // price].
    columns.removeLast();
    // Only names that are identifiers and existing local columns may be placed into the statement
    // text.
    for (const QString& column : columns)
        if (!sql::is_identifier(column) || local.indexOf(column) < 0) {
            ctx_.diag(QStringLiteral("Колонка не принимается: ") + table + '.' + column);
            return false;
        }
    // Looked up once: every value of every row is checked against its column.
    QList<QSqlField> column_fields;
    for (const QString& column : columns)
        column_fields << local.field(column);
    const QString key = key_column(table);
    const int key_position = int(columns.indexOf(key));
    // The key must come first, and a missing key gives -1. The UPDATE and the duplicate check both
    // read the key from fields.first().
    if (key_position != 0) {
        ctx_.diag(QStringLiteral("Нет ключа ") + key + QStringLiteral(" в ответе для ") + table);
        return false;
    }
    const auto searches = search_columns(table);
    // Search columns the answer does not carry are appended. An s_items header of 3 columns
    // inserts 4, the fourth being the upper-cased name.
    QStringList insert_columns = columns;
    for (const auto& s : searches)
        if (!insert_columns.contains(s.first))
            insert_columns << s.first;
    QStringList quoted;
    for (const QString& c : insert_columns)
        quoted << sql::quote_identifier(db, c);
    const QString quoted_table = sql::quote_identifier(db, table);
    const QString row_marks = '(' + QStringList(insert_columns.size(), QStringLiteral("?")).join(',') + ')';

    QStringList assignments;
    for (const QString& c : insert_columns)
        assignments << sql::quote_identifier(db, c) + QStringLiteral(" = ?");
    // The UPDATE binds every insert column in order, then the key as the last placeholder, which
    // gives insert_columns.size() + 1 bindings.
    const QString update = QStringLiteral("UPDATE ") + quoted_table + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "))
        + QStringLiteral(" WHERE ") + sql::quote_identifier(db, key) + QStringLiteral(" = ?");

    // The keys present now, read once rather than looked up row by row.
    QSet<QString> present;
    {
        QSqlQuery keys(db);
        keys.setForwardOnly(true);
        // Keys are compared as text, so the local integer 7 matches the received "7".
        if (keys.exec(QStringLiteral("SELECT ") + sql::quote_identifier(db, key) + QStringLiteral(" FROM ") + quoted_table))
            while (keys.next())
                present.insert(keys.value(0).toString());
    }

    QString error, failed_statement, marker;
    QVariantList batch;
    int batch_rows = 0;
    QSqlQuery update_query(db);
    // A statement that cannot be prepared stops the loop before its first row. The error is still
    // reported below.
    const bool update_ready = update_query.prepare(update);
    const auto insert_statement = [&](int rows) {
        return QStringLiteral("INSERT INTO ") + quoted_table + QStringLiteral(" (") + quoted.join(',')
            + QStringLiteral(") VALUES ") + QStringList(rows, row_marks).join(',');
    };
    // On SQLite the full batch is prepared once and bound natively.
    std::unique_ptr<sql::NativeStatement> full_batch;
    if (sql::engine(db) == QLatin1String("sqlite"))
        full_batch = std::make_unique<sql::NativeStatement>(db, insert_statement(kBatch));
    // Full batches use the prepared SQLite statement. A shorter final batch builds its own text:
    // 65 new rows go in as 30, 30 and then 5 through sql::exec.
    const auto flush = [&]() {
        if (batch_rows == 0)
            return true;
        const QString statement = insert_statement(batch_rows);
        ctx_.diag(statement.left(300));
        const bool ok = batch_rows == kBatch && full_batch && full_batch->ok() ? full_batch->exec(batch, &error)
                                                                             : sql::exec(db, statement, batch, &error);
        if (!ok)
            failed_statement = statement;
        batch.clear();
        batch_rows = 0;
        return ok;
    };

    QElapsedTimer held;
    // The hold timer restarts with each transaction, so kMaxWriteHoldMs is measured from the
    // latest BEGIN.
    const auto begin = [&] {
        sql::exec(db, begin_statement(db));
        held.start();
    };
    // Rows written so far are kept either way: a failure keeps them too.
    const auto commit_if_held_long = [&] {
        // At most about every 200 ms, the work so far is committed. TDM_BASE's
        // let_waiting_writers_in(1000) runs before a new transaction begins.
        if (held.elapsed() < kMaxWriteHoldMs)
            return;
        sql::exec(db, QStringLiteral("COMMIT"));
        ctx_.base().let_waiting_writers_in(1000);
        begin();
    };
    begin();
    bool ok = update_ready;
    if (!ok) {
        error = update_query.lastError().text();
        failed_statement = update;
    }
    for (int i = 1; ok && i < lines.size(); ++i) {
        QString line = lines[i];
        // "<enter>" stands for a line break inside a value and is restored before the split.
        // "<.,>" stands for a ';' and is restored only after the split, so it cannot break a row
        // apart.
        line.replace(QLatin1String("<enter>"), QLatin1String("\r\n"));
        QStringList fields = line.split(QLatin1Char(';'));
        // The marker is the row's last field. With the header [id, name, price], the row
        // "5;Tea;120;m" gives the fields [5, Tea, 120] and the marker "m".
        const QString row_marker = fields.takeLast();
        if (fields.size() != columns.size()) {
            error = QStringLiteral("строка %1: %2 значений вместо %3").arg(i).arg(fields.size()).arg(columns.size());
            failed_statement = line.left(200);
            ok = false;
            break;
        }
        QVariantList values;
        for (QString& f : fields) {
            f.replace(QLatin1String("<.,>"), QLatin1String(";"));
            values << value_or_null(f);
        }
        QString misfit;
        for (int c = 0; c < columns.size() && misfit.isEmpty(); ++c)
            if (!fits_column(fields[c], column_fields[c]) || (c == key_position && !is_integer(fields[c])))
                misfit = columns[c];
        if (!misfit.isEmpty()) {
            error = QStringLiteral("строка %1: значение колонки %2 не того типа").arg(i).arg(misfit);
            failed_statement = line.left(200);
            ok = false;
            break;
        }
        // The search copies follow the row's text on updates too, so a
        // renamed item is found by its new name.
        for (const auto& s : searches) {
            // A source position beyond the row gives an empty text, and that becomes NULL. An
            // existing search column in the answer is overwritten with the upper-cased source.
            const QString source = s.second < fields.size() ? fields[s.second].toUpper() : QString();
            const qsizetype existing = columns.indexOf(s.first);
            if (existing >= 0)
                values[existing] = value_or_null(source);
            else
                values << value_or_null(source);
        }
        if (present.contains(fields.first())) {
            for (int v = 0; v < values.size(); ++v)
                update_query.bindValue(v, values[v]);
            update_query.bindValue(int(values.size()), fields.first());
            if (!update_query.exec()) {
                error = update_query.lastError().text();
                failed_statement = update;
                ok = false;
                break;
            }
        } else {
            batch << values;
            present.insert(fields.first());
            if (++batch_rows == kBatch && !flush()) {
                ok = false;
                break;
            }
        }
        // The marker follows only rows taken without error. A row that breaks the loop never sets
        // it.
        marker = row_marker;
        // The hold check runs only when no rows wait in the batch, which is after an update or
        // right after a full batch was flushed.
        if (batch_rows == 0)
            commit_if_held_long();
    }
    // Sends the last, shorter batch of new rows.
    if (ok && !flush())
        ok = false;
    // What was written before a failure stays, as the download promises.
    sql::exec(db, QStringLiteral("COMMIT"));
    // The marker is not stored on failure. The next run asks from the old marker, and rows already
    // written are then found in `present` and updated.
    if (!ok) {
        ctx_.diag(QStringLiteral("Ошибка при выполнении запроса\r\n") + failed_statement + QStringLiteral("\r\n")
                  + QStringLiteral(" на вставку в ") + table + QStringLiteral(", ") + error);
        return false;
    }
    if (!marker.isEmpty())
        ctx_.base().set_option(table, marker, db);
    return true;
}

bool TDM_SYNC::remains_update(const QSqlDatabase& db)
{
    // Without a connection nothing is requested and false is returned.
    if (!http_.check_internet_connection())
        return false;
    TDM_BASE& base = ctx_.base();
    // The request sends the workplace's warehouse and the stored temp_remains_dt and
    // temp_remains_id. The answer holds only changes since those.
    const QString answer = http_.postQuery(
        QStringLiteral("/front/php_local/get_remains_report_data.php"),
        {{QStringLiteral("warehouseid"), QString::number(ctx_.workplace_snapshot().warehouseid)},
         {QStringLiteral("date"), base.get_option(QStringLiteral("temp_remains_dt"), QStringLiteral("1900-06-22 08:43:31"), db)},
         {QStringLiteral("rid"), base.get_option(QStringLiteral("temp_remains_id"), QStringLiteral("0"), db)}},
        {}, 9000);
    const QStringList lines = TDM_HTTP::answer_lines(answer);
    const QString head = TDM_HTTP::first_line(answer);
    // No lines, or a first line of "empty", means nothing changed, and the stored markers stay as
    // they are.
    if (lines.isEmpty() || head == QLatin1String("empty"))
        return true; // nothing changed
    if (TDM_HTTP::is_failure_answer(head))
        return false;

    bool all_ok = true;
    QVariantList batch;
    int batch_rows = 0;
    const auto flush = [&](int line_index) {
        if (batch_rows == 0)
            return;
        QString error;
        const QString statement = QStringLiteral("INSERT INTO temp_remains (item_id, quantity, warehouseid, parentid) VALUES ")
            + QStringList(batch_rows, QStringLiteral("(?,?,?,?)")).join(',');
        ctx_.diag(statement.left(200));
        if (!sql::exec(db, statement, batch, &error)) {
            ctx_.diag(QStringLiteral("Ошибка выполнения запроса при записи остатков. Строка № ") + QString::number(line_index)
                      + QStringLiteral(". ") + error);
            all_ok = false;
        }
        batch.clear();
        batch_rows = 0;
    };
    QStringList last;
    for (int i = 0; i < lines.size(); ++i) {
        QStringList f = lines[i].split(QLatin1Char(';'));
        // Each line is "item;quantity;warehouse;parent;dt;rid;actual". Missing and blank fields
        // become "0": "15;2.5" becomes [15, 2.5, 0, 0, 0, 0, 0].
        while (f.size() < 7)
            f << QStringLiteral("0");
        for (QString& v : f)
            if (v.trimmed().isEmpty())
                v = QStringLiteral("0");
        // A first field containing "em" is read as item 0 and not reported as unparsable.
        if (f[0].contains(QLatin1String("em")))
            f[0] = QStringLiteral("0");
        bool item_ok = false, quantity_ok = false;
        const int item = f[0].toInt(&item_ok);
        const double quantity = f[1].toDouble(&quantity_ok);
        // A line whose item or quantity cannot be read is skipped and reported. The run still
        // counts as failed, so the markers do not move.
        if (!item_ok || !quantity_ok) {
            ctx_.diag(QStringLiteral("Ошибка выполнения разбора остатков. Строка № ") + QString::number(i) + QStringLiteral(". ") + lines[i]);
            all_ok = false;
            continue;
        }
        QString error;
        // Rows are matched on item and warehouse together. A match updates the quantity in place,
        // and anything else joins the insert batch.
        const QVariant existing = sql::scalar(db, QStringLiteral("SELECT id FROM temp_remains WHERE item_id = ? AND warehouseid = ?"),
                                              {item, f[2].toInt()});
        if (existing.isValid()) {
            if (!sql::exec(db, QStringLiteral("UPDATE temp_remains SET quantity = ? WHERE item_id = ? AND warehouseid = ? AND id > 0"),
                           {quantity, item, f[2].toInt()}, &error)) {
                ctx_.diag(QStringLiteral("Ошибка выполнения запроса при записи остатков. Строка № ") + QString::number(i)
                          + QStringLiteral(". ") + error);
                all_ok = false;
            }
        } else {
            batch << item << quantity << f[2].toInt() << f[3].toInt();
            if (++batch_rows == kBatch)
                flush(i);
        }
        last = f;
    }
    // Flushes the rows still waiting after the last line. Its index is used only in the error
    // text.
    flush(int(lines.size()) - 1);
    // The markers come from the last line that could be parsed and are stored only when every line
    // and batch succeeded. A failure makes the next request start from the old markers.
    if (all_ok && !last.isEmpty()) {
        base.set_option(QStringLiteral("temp_remains_dt"), last[4], db);
        base.set_option(QStringLiteral("temp_remains_id"), last[5], db);
        base.set_option(QStringLiteral("is_remains_actual"), last[6], db);
    }
    return all_ok;
}

// ---------------------------------------------------------------------------
// Deletions

bool TDM_SYNC::delete_check(const QSqlDatabase& db, const QString& deletion_list)
{
    // "s_clients;d_receipt;" splits into [s_clients, d_receipt, ""], and the last piece is
    // removed.
    QStringList names = deletion_list.split(QLatin1Char(';'));
    names.removeLast(); // the text after the last ";" is not a name
    bool all_ok = true;
    for (const QString& name : names)
        if (!name.trimmed().isEmpty())
            all_ok = delete_do(db, name.trimmed()) && all_ok;
    return all_ok;
}

// Sends every local id of the table and deletes the ids the back office answers as gone, given as
// a comma-separated list.
bool TDM_SYNC::delete_do(const QSqlDatabase& db, const QString& table)
{
    if (!is_synchronised_table(table) || !sql::table_exists(db, table)) {
        ctx_.diag(QStringLiteral("Ошибка при удалении записей из таблицы! ") + table + QStringLiteral(" неизвестная таблица"));
        return false;
    }
    // Every table is reconciled by its own row id, d_balance_total too: the
    // back office compares the list with its ids, and a client id sent in
    // their place would name balances that exist as gone.
    const QString key = sql::quote_identifier(db, QStringLiteral("id"));
    const QString quoted = sql::quote_identifier(db, table);
    QStringList ids;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        QString error;
        if (!sql::exec(q, QStringLiteral("SELECT ") + key + QStringLiteral(" FROM ") + quoted, {}, &error)) {
            ctx_.diag(QStringLiteral("Ошибка при удалении записей из таблицы! ") + table + ' ' + error);
            return false;
        }
        while (q.next())
            ids << q.value(0).toString();
    }
    // An empty table has nothing to check, so no request is sent.
    if (ids.isEmpty())
        return true;
    const QString answer = http_.postQuery(QStringLiteral("/front/php_local/delete_.php"),
                                           {{QStringLiteral("index_array"), ids.join(',')}, {QStringLiteral("table"), table}},
                                           {}, 9000);
    ctx_.diag(QStringLiteral("Проверка на удаление из ") + table);
    const QStringList lines = TDM_HTTP::answer_lines(answer);
    // An empty answer means nothing is to be deleted.
    if (lines.isEmpty())
        return true;
    if (TDM_HTTP::first_line(answer) == QLatin1String("error") || TDM_HTTP::is_failure_answer(lines.first()))
        return false;
    QVariantList doomed;
    QStringList unreadable;
    // Trace: the answer "3,7,x9" deletes 3 and 7, then reports "x9" and returns false.
    for (const QString& text : lines.join(QString()).split(QLatin1Char(','))) {
        bool ok = false;
        const int id = text.trimmed().toInt(&ok);
        if (ok)
            doomed << id;
        else if (!text.trimmed().isEmpty())
            unreadable << text.left(40);
    }
    // Deletes in chunks of up to 500 placeholders: 1200 ids go as 500, 500 and 200. No transaction
    // is open, so chunks already run stay deleted when a later one fails.
    for (qsizetype start = 0; start < doomed.size(); start += 500) {
        const QVariantList chunk = doomed.mid(start, 500);
        QString error;
        if (!sql::exec(db, QStringLiteral("DELETE FROM ") + quoted + QStringLiteral(" WHERE ") + key + QStringLiteral(" IN (")
                               + QStringList(chunk.size(), QStringLiteral("?")).join(',') + ')',
                       chunk, &error)) {
            ctx_.diag(QStringLiteral("Ошибка при удалении записей из таблицы! ") + table + ' ' + error);
            return false;
        }
    }
    if (!doomed.isEmpty())
        ctx_.diag(QStringLiteral("Удаление из ") + table);
    // Only ids are answered: anything else means the answer came broken,
    // and the check did not do all it should.
    if (!unreadable.isEmpty()) {
        ctx_.diag(QStringLiteral("Ошибка при удалении записей из таблицы! ") + table + QStringLiteral(" непонятный ответ: ")
                  + unreadable.join(','));
        return false;
    }
    return true;
}

bool TDM_SYNC::delete_orders(const QSqlDatabase& db, bool one_month_limit)
{
    const int idap = ctx_.run().idap.get();
    const QVariant point_switch = sql::scalar(db, QStringLiteral("SELECT delete_orders FROM s_automated_point WHERE id = ?"), {idap});
    // Both switches must be 1: the workplace's own setting and the point's row in
    // s_automated_point. Otherwise nothing is deleted, and that counts as success.
    if (ctx_.workplace_snapshot().delete_orders != 1 || point_switch.toInt() != 1)
        return true;
    // The shift of the latest change id is excluded even when it is closed.
    const int latest = ctx_.base().get_change_id(db);
    // Only this point's uploaded orders of its closed shifts: on a shared
    // database the other points' orders are theirs to clean.
    QString statement = QStringLiteral(
        "SELECT o.id, o.idlink FROM d_order o JOIN d_changes c ON c.id = o.changeid "
        "WHERE c.closed = 1 AND c.idautomated_point = ? AND o.changeid <> ? AND o.idlink IS NOT NULL AND o.idlink <> ''");
    QVariantList values{idap, latest};
    if (one_month_limit) {
        statement += QStringLiteral(" AND c.dtclosed < ?");
        // With the limit, only shifts closed before midnight one calendar month back qualify. At
        // 10:00 on the 15th, a shift must have closed before 00:00 on the 15th of the previous
        // month.
        values << texts::db_datetime(QDateTime(ctx_.clock().now().date().addMonths(-1), QTime(0, 0)));
    }
    statement += QStringLiteral(" ORDER BY o.id");
    QSqlQuery q(db);
    QString error;
    if (!sql::exec(q, statement, values, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при удалении синхронизированного счета... ") + error);
        return false;
    }
    QVariantList ids;
    bool first = true;
    while (q.next()) {
        // Only the first row's idlink is tested as a number. A non-numeric one stops everything
        // before any row is deleted.
        if (first) {
            bool numeric = false;
            q.value(1).toString().toLongLong(&numeric);
            if (!numeric) {
                ctx_.diag(QStringLiteral("Счет ID ") + q.value(0).toString() + QStringLiteral(" Не был удален"));
                return false;
            }
            first = false;
        }
        ids << q.value(0);
    }
    if (ids.isEmpty())
        return true;
    // Header, lines and payment split go together or not at all.
    bool ok = sql::exec(db, begin_statement(db), {}, &error);
    for (qsizetype start = 0; ok && start < ids.size(); start += 500) {
        const QVariantList chunk = ids.mid(start, 500);
        const QString in = QStringLiteral(" IN (") + QStringList(chunk.size(), QStringLiteral("?")).join(',') + ')';
        ok = sql::exec(db, QStringLiteral("DELETE FROM t_order WHERE orderid") + in, chunk, &error)
            && sql::exec(db, QStringLiteral("DELETE FROM t_order_price_type WHERE orderid") + in, chunk, &error)
            && sql::exec(db, QStringLiteral("DELETE FROM d_order WHERE id") + in, chunk, &error);
    }
    if (ok)
        ok = sql::exec(db, QStringLiteral("COMMIT"), {}, &error);
    // Any failed step, including BEGIN or COMMIT, rolls everything back, so no order is left half
    // deleted.
    if (!ok) {
        sql::exec(db, QStringLiteral("ROLLBACK"));
        ctx_.diag(QStringLiteral("Ошибка при удалении синхронизированного счета... ") + error);
    }
    return ok;
}
