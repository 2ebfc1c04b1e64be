/*
 * Stores sales orders and their lines, either in d_order/t_order or, when deferred, in
 * d_order_temp/t_order_temp. A new order goes through save_to_base: insert_order_header numbers it
 * under the shift's lock, then insert_lines writes its lines and combo contents. A changed order
 * goes through update_to_base: it locks the order row, appends the new lines, runs reSum_table to
 * recompute every stored line with recalc_order, then updates the header. On failure the methods
 * call fail_and_show, which rolls back the base's open transaction. Callers start and commit that
 * transaction themselves; only Delete_temp_order runs its own. The object caches the current
 * discount's per-item percents, the server's id step and a random engine.
 */
#include "TDM_WORK_BASE.h"

#include "AppContext.h"
#include "Journals.h"
#include "UserPort.h"
#include "TDM_BASE.h"
#include "money.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

namespace {

// The only tables an order is stored in; names are never taken from outside.
QString header_table(bool deferred) { return deferred ? QStringLiteral("d_order_temp") : QStringLiteral("d_order"); }
QString lines_table(bool deferred) { return deferred ? QStringLiteral("t_order_temp") : QStringLiteral("t_order"); }
// Every method that builds SQL from a table name checks it here first, so only the two order
// header names are ever spliced in through arg().
bool is_order_table(const QString& table)
{
    return table == QLatin1String("d_order") || table == QLatin1String("d_order_temp");
}

QString num(double value) { return texts::general_number(value); }

// Rows per multi-row insert: well under both engines' limits on bound values.
constexpr int kRowsPerInsert = 200;
constexpr int kLineColumns = 16;

const char* const kLineInsert =
    "INSERT INTO %1 (dt, orderid, itemid, parentid, note, printerid, complex, price, sum, quantity, servicesum, "
    "discountsum, printed, measure_id, salesum, coocked) VALUES ";

} // namespace

// Both kinds of quote are stripped before a note is stored; for example O'Neil "VIP" becomes ONeil
// VIP. Headers, lines and combo contents all store their notes through this function.
QString note_for_storage(const QString& note)
{
    QString stored = note;
    stored.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    return stored;
}

// The digits at even positions count once and those at odd positions count three times. For
// example, 123456789012 gives 26 + 3*22 = 92, so the check digit is (10 - 2) % 10 = 8. The caller
// must pass at least 12 characters.
int ean13_check_digit(const QString& twelve_digits)
{
    int total = 0;
    for (int i = 0; i < 12; ++i) {
        const int digit = twelve_digits.at(i).digitValue();
        total += (i % 2 == 0) ? digit : 3 * digit;
    }
    return (10 - total % 10) % 10;
}

// The random engine is seeded once per object. Barcodes then come from this single engine.
TDM_WORK_BASE::TDM_WORK_BASE(AppContext& ctx) : ctx_(ctx), random_(std::random_device{}()) {}

// The connection is asked from the base on every call, not kept by this object.
QSqlDatabase TDM_WORK_BASE::db() const { return ctx_.base().dbConnect(); }
bool TDM_WORK_BASE::mysql() const { return ctx_.base().engine() == QLatin1String("mysql"); }

NumberFormatRules TDM_WORK_BASE::number_rules() const
{
    // The rules come from the workplace's round_sale and format_sale flags and from whether the
    // engine is MySQL.
    return NumberFormatRules{ctx_.workplace().round_sale == 1, ctx_.workplace().format_sale == 1, mysql()};
}

QString TDM_WORK_BASE::format_number(bool no_round, int digits, double value) const
{
    return ::format_number(no_round, digits, value, number_rules());
}

// --- arithmetic ---------------------------------------------------------------

std::optional<PositionPercents> TDM_WORK_BASE::position_percents(int discount_id, int item_id, int group_id)
{
    // Percents are reloaded only when the discount id changes. A failed query still marks the id
    // as loaded, so that discount then gives no per-item percents until the id changes or
    // recalc_order resets it.
    if (discount_id != position_discount_id_) {
        position_rows_.clear();
        QSqlQuery q(db());
        if (sql::exec(q, QStringLiteral("SELECT itemid, discountpercent, servicepercent FROM t_discount_items "
                                        "WHERE discountid = ? ORDER BY id"),
                      {discount_id})) {
            while (q.next()) {
                const int id = q.value(0).toInt();
                // Rows are read in id order and the first row for an item wins. Its percents are
                // truncated to whole numbers, so 10.7 becomes 10.
                if (!position_rows_.contains(id))
                    position_rows_.insert(id, {int(q.value(1).toDouble()), int(q.value(2).toDouble())});
            }
        }
        position_discount_id_ = discount_id;
    }
    // An entry for the item itself comes before an entry for its group. With neither, there is no
    // per-position percent.
    if (position_rows_.contains(item_id))
        return position_rows_.value(item_id);
    if (position_rows_.contains(group_id))
        return position_rows_.value(group_id);
    return std::nullopt;
}

void TDM_WORK_BASE::recalc_order(order_header_struct& header, QList<order_table_struct>& lines, bool)
{
    const int discount_id = header.discount_id;
    // The third parameter is ignored. The percents are always reloaded for each recalculation.
    position_discount_id_ = -1; // a sync may have brought new percents since the last change
    recalc_order_math(header, lines,
                      [this, discount_id](int item, int group) { return position_percents(discount_id, item, group); },
                      number_rules());
}

// --- numbers and barcodes --------------------------------------------------------

QString TDM_WORK_BASE::get_id_out(const QString& table)
{
    // Any other table name just gives "1".
    if (!is_order_table(table))
        return QStringLiteral("1");
    // Numbers are compared as integers, not as text. With idouts "9" and "10" in the shift, a text
    // MAX would give "9"; the cast gives 10, so the next number is 11.
    const QString cast = mysql() ? QStringLiteral("SIGNED") : QStringLiteral("INTEGER");
    const QVariant next = sql::scalar(
        db(), QStringLiteral("SELECT COALESCE(MAX(CAST(idout AS %1)), 0) + 1 FROM %2 WHERE changeid = ?").arg(cast, table),
        {ctx_.base().get_change_id()});
    return QString::number(next.isValid() ? next.toLongLong() : 1);
}

QString TDM_WORK_BASE::get_id_out_by_id(int order_id, const QString& table)
{
    // For a table that is not an order header, the result is an empty string.
    if (!is_order_table(table))
        return {};
    return sql::scalar(db(), QStringLiteral("SELECT idout FROM %1 WHERE id = ?").arg(table), {order_id}).toString();
}

QString TDM_WORK_BASE::new_order_barcode()
{
    // Each of the three four-digit groups starts with a digit from 1 to 8, and every other digit
    // is from 0 to 8. That makes 12 digits, then the EAN-13 check digit.
    std::uniform_int_distribution<int> first(1, 8), other(0, 8);
    for (int attempt = 0; attempt < 3; ++attempt) {
        QString code;
        for (int group = 0; group < 3; ++group) {
            code += QString::number(first(random_));
            for (int i = 0; i < 3; ++i)
                code += QString::number(other(random_));
        }
        code += QString::number(ean13_check_digit(code));
        const QVariant used = sql::scalar(db(), QStringLiteral("SELECT id FROM d_order WHERE barcode = ? LIMIT 1"), {code});
        // A code is kept only if no real order already has it. After three collisions the result
        // is empty, and save_to_base stores NULL for an empty barcode.
        if (!used.isValid())
            return code;
    }
    return {};
}

// --- storage ------------------------------------------------------------------

void TDM_WORK_BASE::fail_and_show(const QString& text, const QString& error)
{
    // The rollback comes first, so the message is shown after the base's open transaction is
    // already undone.
    ctx_.base().rollback_transaction();
    ctx_.diag(text + error);
    ctx_.port().show_message(text + error);
}

// Returns the new header id, or 0 with *error filled in when the table is not an order header, the
// shift cannot be read or is closed, or the insert fails.
int insert_order_header(const QSqlDatabase& conn, const order_header_struct& h, const QString& table,
                        const QString& barcode, int change_id, int idap, int wpid, QString* error)
{
    if (!is_order_table(table))
        return 0;
    const bool on_mysql = sql::engine(conn) == QLatin1String("mysql");
    // Two workstations of one shift must never take the same number: the
    // number is computed inside the insert, and on a shared server the
    // shift's row is locked first so concurrent saves take turns. Under that
    // lock (the write lock on SQLite) the shift is read again: another till
    // may have closed it since this one looked, and a closed shift takes no
    // new order.
    bool read = false;
    const QVariant closed = sql::scalar(conn, on_mysql ? QStringLiteral("SELECT closed FROM d_changes WHERE id = ? FOR UPDATE")
                                                       : QStringLiteral("SELECT closed FROM d_changes WHERE id = ?"),
                                        {change_id}, &read, error);
    if (!read)
        return 0;
    // A missing shift row counts as closed.
    if (!closed.isValid() || closed.toInt() != 0) {
        if (error)
            *error = QStringLiteral("смена закрыта");
        return 0;
    }
    // The number follows the shift's newest order: under the shift's lock
    // the numbers grow with the ids. On the server only that one row is read
    // under a lock; reading every order of the shift so would wait for each
    // order another till is paying or changing, and a till paying one of
    // them while it waits for this one is a deadlock.
    const QString numbered = on_mysql ? QStringLiteral("(SELECT idout FROM %1 WHERE changeid = ? ORDER BY id DESC LIMIT 1) newest")
                                      : QStringLiteral("%1 WHERE changeid = ?");
    const QString cast = on_mysql ? QStringLiteral("SIGNED") : QStringLiteral("INTEGER");
    // The select fills 17 placeholders, and the 18th is the changeid filter inside the FROM part.
    // That is why change_id appears twice in the values: once as the column, once last for the
    // filter.
    const QString statement =
        QStringLiteral("INSERT INTO %1 (idout, creationdt, t_certificate_id, parentid, changeid, employeeid, clientid, "
                       "objectid, discountid, servicepercent, discountpercent, discountsum, printed, closed, guestcount, "
                       "totalsum, idautomated_point, wpid, note, barcode, servicesum) "
                       "SELECT COALESCE(MAX(CAST(idout AS %2)), 0) + 1, NOW(), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, "
                       "?, ?, ?, ? FROM %3")
            .arg(table, cast, numbered.arg(table));
    const QVariantList values{h.t_certificate_id,
                              h.parent_id,
                              change_id,
                              h.employee_id,
                              h.client_id,
                              h.object_id,
                              h.local_sum_discount ? -777 : h.discount_id,
                              double(h.service_percent),
                              double(h.discount_percent),
                              h.discount_sum,
                              h.guest_count,
                              h.total_sum,
                              idap,
                              wpid,
                              note_for_storage(h.note),
                              barcode.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(barcode),
                              h.service_sum,
                              change_id};
    QSqlQuery q(conn);
    if (!sql::exec(q, statement, values, error))
        return 0;
    const int id = q.lastInsertId().toInt();
    // A non-positive id is returned as it is, together with an error text. save_to_base treats
    // only 0 as failure.
    if (id <= 0 && error)
        *error = QStringLiteral("no id for the new order");
    return id;
}

int TDM_WORK_BASE::save_to_base(order_header_struct& h, QList<order_table_struct>& lines, bool deferred)
{
    // Nothing is written while the shift is not open.
    if (ctx_.base().get_change_status() != 0) {
        ctx_.port().show_message(QStringLiteral("Нельзя сохранить счёт, если смена закрыта!"));
        return 0;
    }
    const int interface_code = ctx_.run().interface_code;
    // An employee is required on every interface except 6, the salon.
    if (h.employee_id == 0 && interface_code != 6) {
        ctx_.port().show_message(QStringLiteral("Не указан сотрудник при сохранении шапки счета!"));
        return 0;
    }
    const QString table = header_table(deferred);
    // Only real orders on interface 6 (salon) or 11 (time billing) get a barcode. Deferred bills
    // never get one.
    const QString barcode = (!deferred && (interface_code == 6 || interface_code == 11)) ? new_order_barcode() : QString();
    const int change_id = ctx_.base().get_change_id();

    QString error;
    // A new header is written with no upload mark (idlink_online NULL).
    const int id = insert_order_header(db(), h, table, barcode, change_id, ctx_.run().idap.get(), ctx_.run().wpid.get(), &error);
    if (id == 0) {
        fail_and_show(QStringLiteral("Ошибка выполнения запроса при сохранении шапки счета! "), error);
        return 0;
    }
    // The id, number and shift are written back into the caller's header, so it refers to the
    // stored row.
    h.id = id;
    h.idout = get_id_out_by_id(id, table);
    h.change_id = change_id;
    ctx_.journals().journal(QStringLiteral("Создание счета №") + h.idout + QStringLiteral("\r\nКлиент: ") + h.client_name
                                + QStringLiteral("\r\nСкидка: ") + QString::number(h.discount_percent) + QStringLiteral("%:")
                                + num(h.discount_sum) + QStringLiteral("\r\nОбслуживание: ")
                                + QString::number(h.service_percent) + QStringLiteral("%:") + num(h.service_sum)
                                + QStringLiteral("\r\nИтого: ") + num(h.total_sum),
                            1);
    if (!insert_lines(lines, id, deferred, &error, h.idout)) {
        fail_and_show(QStringLiteral("Ошибка выполнения запроса при сохранении табличной части счета! "), error);
        // The header insert was rolled back, so its id is cleared and the caller does not keep an
        // id that no longer exists.
        h.id = 0;
        return 0;
    }
    // Stock is reduced only when the workplace has warn_about_remains set to 1.
    if (ctx_.workplace().warn_about_remains == 1)
        conduct_order(lines);
    return id;
}

namespace {

QVariantList line_values(const order_table_struct& line, int order_id)
{
    // The 14 values fill kLineRow's placeholders in order. Three are adjusted: complex is stored
    // as 1 or 0, a measure below 1 is stored as 0, and coocked is kept only when negative, any
    // other value being stored as 0.
    return {order_id,
            line.item_id,
            note_for_storage(line.note),
            line.division_id,
            line.complex == 1 ? 1 : 0,
            line.price,
            line.sum,
            line.count,
            line.service_sum,
            line.discount_sum,
            line.printed,
            line.measure_id < 1 ? 0 : line.measure_id,
            line.sale_sum,
            line.coocked < 0 ? line.coocked : 0};
}

const char* const kLineRow = "(NOW(), ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

} // namespace

bool TDM_WORK_BASE::insert_lines(QList<order_table_struct>& lines, int order_id, bool deferred, QString* error,
                                 const QString& known_idout)
{
    const QSqlDatabase conn = db();
    const QString table = lines_table(deferred);
    if (!mysql()) {
        // SQLite runs in this process: one prepared row, stepped per line,
        // costs less than building and binding a long statement.
        sql::NativeStatement insert(conn, QString::fromLatin1(kLineInsert).arg(table) + QLatin1String(kLineRow));
        if (!insert.ok()) {
            if (error)
                *error = insert.error();
            return false;
        }
        for (order_table_struct& line : lines) {
            if (!insert.exec(line_values(line, order_id), error))
                return false;
            line.pos_id = int(insert.last_insert_id());
        }
    } else {
        // A server is a round trip away: the lines go as multi-row inserts.
        for (int start = 0; start < lines.size(); start += kRowsPerInsert) {
            // Lines go in batches of at most 200 rows. For example, 450 lines are sent as 200, 200
            // and 50.
            const int count = std::min(kRowsPerInsert, int(lines.size()) - start);
            QString statement = QString::fromLatin1(kLineInsert).arg(table);
            QVariantList values;
            values.reserve(count * kLineColumns);
            for (int i = 0; i < count; ++i) {
                statement += (i ? QStringLiteral(", ") : QString()) + QLatin1String(kLineRow);
                values << line_values(lines.at(start + i), order_id);
            }
            QSqlQuery q(conn);
            if (!sql::exec(q, statement, values, error))
                return false;
            // The rows of one insert get consecutive ids from the first, with
            // the server's id step.
            if (id_step_ == 0)
                id_step_ = std::max<qint64>(1, sql::scalar(conn, QStringLiteral("SELECT @@auto_increment_increment")).toLongLong());
            const qint64 first = q.lastInsertId().toLongLong();
            for (int i = 0; i < count; ++i)
                lines[start + i].pos_id = int(first + i * id_step_);
        }
    }
    // Combo contents are written only after every line has its pos_id, because each content row
    // stores that id as its parentid.
    for (order_table_struct& line : lines) {
        if (line.complex == 1 && !line.complex_array.isEmpty()
            && save_to_base_table_combo(line.complex_array, line.pos_id, deferred, order_id) == 0) {
            if (error)
                *error = QStringLiteral("combo contents of line ") + QString::number(line.pos_id);
            return false;
        }
    }
    // When no number is passed in, it is read from the matching header table.
    QString journal = QStringLiteral("Сохранение табличной части счета №")
        + (known_idout.isEmpty() ? get_id_out_by_id(order_id, header_table(deferred)) : known_idout)
        + QStringLiteral("\r\nСодержимое - \r\n");
    for (const order_table_struct& line : lines)
        journal += '"' + line.item_name + QStringLiteral("\" X ") + num(line.count) + QStringLiteral("\r\n");
    ctx_.journals().journal(journal, 1);
    return true;
}

bool TDM_WORK_BASE::lock_order_row(int order_id, const QString& table, QString* error)
{
    // The row lock is taken only on MySQL. A table name that is not an order header is let through
    // without any lock.
    if (!mysql() || !is_order_table(table))
        return true; // SQLite: the transaction holds the whole database
    bool read = false;
    sql::scalar(db(), QStringLiteral("SELECT id FROM %1 WHERE id = ? FOR UPDATE").arg(table), {order_id}, &read, error);
    return read;
}

// Appends lines to an order that already exists, after locking its row. Returns the order id, or 0
// after rolling back and showing the error.
int TDM_WORK_BASE::save_to_base_table(QList<order_table_struct>& lines, int order_id, bool deferred)
{
    QString error;
    if (!lock_order_row(order_id, header_table(deferred), &error)) {
        fail_and_show(QStringLiteral("Ошибка выполнения запроса при сохранении табличной части счета! "), error);
        return 0;
    }
    if (!insert_lines(lines, order_id, deferred, &error)) {
        fail_and_show(QStringLiteral("Ошибка выполнения запроса при сохранении табличной части счета! "), error);
        return 0;
    }
    // Only real orders carry the upload mark. It is cleared so that the back office takes the
    // order again.
    if (!deferred)
        sql::exec(db(), QStringLiteral("UPDATE d_order SET idlink_online = NULL WHERE id = ?"), {order_id});
    return order_id;
}

int TDM_WORK_BASE::save_to_base_table_combo(QList<complex_struct>& contents, int line_id, bool deferred, int order_id)
{
    // With no contents there is nothing to write, and the result is still treated as success.
    if (contents.isEmpty())
        return order_id;
    QString statement = QString::fromLatin1(kLineInsert).arg(lines_table(deferred));
    QVariantList values;
    for (int i = 0; i < contents.size(); ++i) {
        const complex_struct& c = contents.at(i);
        // Content rows take the line's pos_id as their parentid, with complex and coocked stored
        // as 0. All rows go in one statement, with no batching.
        statement += (i ? QStringLiteral(", ") : QString()) + QStringLiteral("(NOW(), ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
        values << order_id << c.item_id << line_id << note_for_storage(c.note) << c.division_id << c.price << c.sum
               << c.count << c.service_sum << c.discount_sum << c.printed << (c.measure_id < 1 ? 0 : c.measure_id)
               << c.sale_sum;
    }
    QString error;
    // A failure here is only logged, not shown or rolled back. The 0 it returns makes insert_lines
    // fail, and its caller then rolls back.
    if (!sql::exec(db(), statement, values, &error)) {
        ctx_.diag(QStringLiteral("Ошибка выполнения запроса при сохранении табличной части счета! ") + error);
        return 0;
    }
    return order_id;
}

bool TDM_WORK_BASE::update_header(const order_header_struct& h, const QString& table, QString* error)
{
    // A changed order goes to the back office again (idlink_online NULL).
    return sql::exec(db(),
                     QStringLiteral("UPDATE %1 SET clientid = ?, t_certificate_id = ?, objectid = ?, discountid = ?, "
                                    "servicepercent = ?, discountpercent = ?, discountsum = ?, guestcount = ?, totalsum = ?, "
                                    "servicesum = ?, employeeid = ?, note = ?%2 WHERE id = ?")
                         .arg(table, table == QLatin1String("d_order") ? QStringLiteral(", idlink_online = NULL") : QString()),
                     {h.client_id, h.t_certificate_id, h.object_id, h.local_sum_discount ? -777 : h.discount_id,
                      double(h.service_percent), double(h.discount_percent), h.discount_sum, h.guest_count, h.total_sum,
                      h.service_sum, h.employee_id, note_for_storage(h.note), h.id},
                     error);
}

// Returns the order id, or 0 after a rollback. With save_lines false or no new lines, only the
// re-sum and the header update run; skip_header leaves the header row as it is.
int TDM_WORK_BASE::update_to_base(order_header_struct& h, QList<order_table_struct>& new_lines, bool deferred,
                                  bool save_lines, bool skip_header)
{
    const QString table = header_table(deferred);
    QString error;
    // The order's row is locked before its lines: whoever else changes the
    // order (a payment, the upload marking it sent) takes the row first too,
    // and two that took the row and the lines in opposite orders would deadlock.
    if (!lock_order_row(h.id, table, &error)) {
        fail_and_show(QStringLiteral("Ошибка выполнения запроса при сохранении шапки счета! "), error);
        return 0;
    }
    // The number is looked up only when the header lacks it, so the journal lines can name the
    // order.
    if (h.idout.isEmpty())
        h.idout = get_id_out_by_id(h.id, table);
    // The new lines are written first, so that the re-sum spreads the
    // order's discount (a fixed amount above all) over every line once.
    if (save_lines && !new_lines.isEmpty() && !insert_lines(new_lines, h.id, deferred, &error, h.idout)) {
        fail_and_show(QStringLiteral("Ошибка выполнения запроса при сохранении табличной части счета! "), error);
        return 0;
    }
    // A re-sum failure is already logged by reSum_table. Here the transaction is rolled back and a
    // general message is shown.
    if (!reSum_table(h, deferred)) {
        ctx_.base().rollback_transaction();
        ctx_.port().show_message(QStringLiteral("Ошибка при пересчете табличной части счета..."));
        return 0;
    }
    if (!skip_header) {
        if (!update_header(h, table, &error)) {
            fail_and_show(QStringLiteral("Ошибка выполнения запроса при сохранении шапки счета! "), error);
            return 0;
        }
        // The "C" of "Cкидка" is a Latin letter in this journal line.
        ctx_.journals().journal(QStringLiteral("Изменение счета №") + h.idout + QStringLiteral("\r\nКлиент: ") + h.client_name
                                    + QStringLiteral("\r\nCкидка ") + QString::number(h.discount_percent)
                                    + QStringLiteral("%:") + num(h.discount_sum) + QStringLiteral("\r\nОбслуживание ")
                                    + QString::number(h.service_percent) + QStringLiteral("%:") + num(h.service_sum)
                                    + QStringLiteral("\r\nИтого: ") + num(h.total_sum),
                                1);
    }
    // update_header already clears the upload mark. When it is skipped, a real order's mark is
    // cleared here, so the changed lines are still uploaded.
    if (!deferred && skip_header)
        sql::exec(db(), QStringLiteral("UPDATE d_order SET idlink_online = NULL WHERE id = ?"), {h.id});
    return h.id;
}

// Reads every stored line, recalculates the amounts and writes back only those that changed. Each
// line's discount and service percents are rebuilt from the sums it already stores, and the
// amounts come from recalc_order. Returns false after logging on any query failure.
bool TDM_WORK_BASE::reSum_table(order_header_struct& header, bool deferred)
{
    const QSqlDatabase conn = db();
    const QString table = lines_table(deferred);
    QList<order_table_struct> saved;
    // What each row holds now: only rows whose amounts change are written.
    struct Amounts
    {
        double sale, service, discount;
    };
    QHash<int, Amounts> stored;
    QSqlQuery q(conn);
    QString error;
    // Only top-level lines are read here (parentid 0); combo contents are read below under their
    // own line.
    if (!sql::exec(q,
                   QStringLiteral("SELECT t.id, t.itemid, t.quantity, t.price, t.servicesum, t.discountsum, t.complex, "
                                  "i.parentid, t.salesum FROM %1 t LEFT JOIN s_items i ON i.id = t.itemid "
                                  "WHERE t.orderid = ? AND t.parentid = 0 ORDER BY t.id")
                       .arg(table),
                   {header.id}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при пересчете табличной части счета...") + error);
        return false;
    }
    while (q.next()) {
        order_table_struct line;
        line.pos_id = q.value(0).toInt();
        line.item_id = q.value(1).toInt();
        line.count = q.value(2).toDouble();
        line.price = q.value(3).toDouble();
        line.sum = line.count * line.price;
        line.complex = q.value(6).toInt();
        line.parentid_g = q.value(7).toInt();
        const double service = q.value(4).toDouble(), discount = q.value(5).toDouble();
        line.service_percent = saved_percent(service, line.sum);
        line.discount_percent = saved_percent(discount, line.sum);
        // A line whose stored percent is above zero is flagged so that recalc_order applies that
        // percent to it.
        line.new_service = line.service_percent > 0 ? 1 : 0;
        line.new_discount = line.discount_percent > 0 ? 1 : 0;
        line.status = 1;
        stored.insert(line.pos_id, {q.value(8).toDouble(), service, discount});
        saved.append(line);
    }
    for (order_table_struct& line : saved) {
        if (line.complex != 1)
            continue;
        QSqlQuery c(conn);
        if (!sql::exec(c,
                       QStringLiteral("SELECT id, itemid, quantity, price, servicesum, discountsum, salesum FROM %1 "
                                      "WHERE parentid = ? ORDER BY id")
                           .arg(table),
                       {line.pos_id}, &error)) {
            ctx_.diag(QStringLiteral("Ошибка при пересчете табличной части счета...") + error);
            return false;
        }
        while (c.next()) {
            complex_struct content;
            content.pos_id = c.value(0).toInt();
            content.item_id = c.value(1).toInt();
            content.count = c.value(2).toDouble();
            content.price = c.value(3).toDouble();
            const double sum = content.count * content.price;
            content.service_percent = saved_percent(c.value(4).toDouble(), sum);
            content.discount_percent = saved_percent(c.value(5).toDouble(), sum);
            stored.insert(content.pos_id, {c.value(6).toDouble(), c.value(4).toDouble(), c.value(5).toDouble()});
            line.complex_array.append(content);
        }
    }
    // The header is recalculated as a copy, so the caller's header amounts are left unchanged.
    order_header_struct copy = header;
    recalc_order(copy, saved);

    QSqlQuery update(conn);
    // One prepared update is used for every row, and it gets new bound values before each run.
    if (!update.prepare(QStringLiteral("UPDATE %1 SET salesum = ?, servicesum = ?, discountsum = ? WHERE id = ?").arg(table))) {
        ctx_.diag(QStringLiteral("Ошибка при пересчете табличной части счета...") + update.lastError().text());
        return false;
    }
    const auto write = [&](double sale, double service, double discount, int id) {
        const Amounts now = stored.value(id);
        // Amounts within 1e-9 of what is stored count as unchanged, and their row is not written.
        if (std::fabs(now.sale - sale) < 1e-9 && std::fabs(now.service - service) < 1e-9
            && std::fabs(now.discount - discount) < 1e-9)
            return true;
        update.addBindValue(sale);
        update.addBindValue(service);
        update.addBindValue(discount);
        update.addBindValue(id);
        if (update.exec())
            return true;
        ctx_.diag(QStringLiteral("Ошибка при пересчете табличной части счета...") + update.lastError().text());
        return false;
    };
    for (const order_table_struct& line : saved) {
        if (!write(line.sale_sum, line.service_sum, line.discount_sum, line.pos_id))
            return false;
        for (const complex_struct& c : line.complex_array)
            if (!write(c.sale_sum, c.service_sum, c.discount_sum, c.pos_id))
                return false;
    }
    return true;
}

// Compares the header's totalsum with the sum of the lines' salesum, leaving out combo content
// rows. A failed read shows an error and returns false.
bool TDM_WORK_BASE::check_sum(int order_id, bool deferred)
{
    const QSqlDatabase conn = db();
    bool ok1 = false, ok2 = false;
    QString error;
    const double header =
        sql::scalar(conn, QStringLiteral("SELECT COALESCE(totalsum, 0) FROM %1 WHERE id = ?").arg(header_table(deferred)),
                    {order_id}, &ok1, &error)
            .toDouble();
    const double lines = ok1 ? sql::scalar(conn,
                                           QStringLiteral("SELECT COALESCE(SUM(salesum), 0) FROM %1 "
                                                          "WHERE orderid = ? AND parentid = 0")
                                               .arg(lines_table(deferred)),
                                           {order_id}, &ok2, &error)
                                   .toDouble()
                             : 0;
    if (!ok1 || !ok2) {
        const QString text = QStringLiteral("Ошибка при сравнении суммы шапки и табличной части счета... ") + error;
        ctx_.diag(text);
        ctx_.port().show_message(text);
        return false;
    }
    // Up to one unit of difference is accepted. For example, a header of 100.00 passes with lines
    // of 100.80 but fails with lines of 101.50.
    if (std::fabs(header - lines) > 1) {
        ctx_.port().show_message(QStringLiteral("Сумма табличной части (") + num(round_half_even(lines, 4))
                                 + QStringLiteral(") и шапки (") + num(header) + QStringLiteral(") счета № ")
                                 + get_id_out_by_id(order_id, header_table(deferred)) + QStringLiteral(" не совпадает!"));
        return false;
    }
    return true;
}

// Uses the connection it is given, not db(). Marking a real order also clears its upload mark.
bool TDM_WORK_BASE::set_printed_order(int order_id, const QSqlDatabase& conn, bool deferred)
{
    QString error;
    // A deferred bill is marked in its own table: its id may also be the id
    // of an unrelated real order.
    const QString statement = deferred ? QStringLiteral("UPDATE d_order_temp SET printed = 1 WHERE id = ?")
                                       : QStringLiteral("UPDATE d_order SET printed = 1, idlink_online = NULL WHERE id = ?");
    if (!sql::exec(conn, statement, {order_id}, &error)) {
        const QString text = QStringLiteral("Произошла ошибка при установке флага \"Распечатан\" ") + error;
        ctx_.diag(text);
        ctx_.port().show_message(text);
        return false;
    }
    return true;
}

void TDM_WORK_BASE::conduct_order(const QList<order_table_struct>& lines)
{
    const QSqlDatabase conn = db();
    const int warehouse = ctx_.workplace().warehouseid;
    // Each line takes its whole count off the first stock row that still has a positive quantity.
    // For example, 2 left and 3 sold leaves that row at -1. Lines with no such row are skipped,
    // and update results are not checked.
    for (const order_table_struct& line : lines) {
        // The point's own warehouse when it has one: another warehouse's
        // stock is not what this till sold from.
        const QVariant row = sql::scalar(
            conn,
            warehouse > 0 ? QStringLiteral("SELECT id FROM temp_remains WHERE item_id = ? AND warehouseid = ? AND quantity > 0 "
                                           "ORDER BY id LIMIT 1")
                          : QStringLiteral("SELECT id FROM temp_remains WHERE item_id = ? AND quantity > 0 ORDER BY id LIMIT 1"),
            warehouse > 0 ? QVariantList{line.item_id, warehouse} : QVariantList{line.item_id});
        if (row.isValid())
            sql::exec(conn, QStringLiteral("UPDATE temp_remains SET quantity = quantity - ? WHERE id = ?"),
                      {line.count, row.toInt()});
    }
}

// The lines are deleted before the header. If the first delete fails, the header delete does not
// run.
bool TDM_WORK_BASE::delete_temp_order_rows(int deferred_id, QString* error)
{
    const QSqlDatabase conn = db();
    return sql::exec(conn, QStringLiteral("DELETE FROM t_order_temp WHERE orderid = ?"), {deferred_id}, error)
        && sql::exec(conn, QStringLiteral("DELETE FROM d_order_temp WHERE id = ?"), {deferred_id}, error);
}

// Deletes a deferred bill inside its own transaction. If the transaction cannot start, it returns
// false with no message; if the delete or the commit fails, it rolls back.
bool TDM_WORK_BASE::Delete_temp_order(int deferred_id)
{
    TDM_BASE& base = ctx_.base();
    if (!base.start_transaction())
        return false;
    QString error;
    if (!delete_temp_order_rows(deferred_id, &error)) {
        fail_and_show(QStringLiteral("Произошла ошибка при удалении отложенного счета... "), error);
        return false;
    }
    if (!base.commit_transaction()) {
        base.rollback_transaction();
        return false;
    }
    return true;
}
