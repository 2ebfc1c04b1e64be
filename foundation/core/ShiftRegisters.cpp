/*
 * Records which workplaces' fiscal registers took documents in each shift, and whether each one
 * printed its Z report, so the closing till can list the registers still open. ShiftNotingFiscal
 * wraps the run's register. Receipts, cash in/out and X reports first call note_this_register,
 * which inserts one row per shift and workplace. note_z_report sets that row's flag, and without_z
 * reads the rows still unflagged. The table is made lazily. prepare creates it, while ready only
 * checks that it exists when a transaction is open. noted_shift_ caches the last shift noted, so
 * later documents of that shift skip the database.
 */
#include "ShiftRegisters.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "WorkplaceSettings.h"
#include "sql_util.h"

#include <QSqlQuery>

ShiftRegisters::ShiftRegisters(AppContext& ctx) : ctx_(ctx) {}

bool ShiftRegisters::prepare()
{
    // table_ready_ turns true only after a successful create or existence check, so a failure is
    // tried again on the next call.
    if (table_ready_)
        return true;
    const QSqlDatabase db = ctx_.base().dbConnect();
    // Column types follow the engine: an auto-increment int key and DATETIME on MySQL, SQLite's
    // INTEGER PRIMARY KEY AUTOINCREMENT and TEXT dates otherwise.
    const bool mysql = sql::engine(db) == QLatin1String("mysql");
    QString error;
    table_ready_ = sql::exec(db,
                             QStringLiteral("CREATE TABLE IF NOT EXISTS c_shift_register (id %1, changeid int NOT NULL, "
                                            "wpid int NOT NULL, wpname varchar(255), z_printed int DEFAULT 0, dt %2)")
                                 .arg(mysql ? QStringLiteral("int NOT NULL AUTO_INCREMENT PRIMARY KEY")
                                            : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"),
                                      mysql ? QStringLiteral("DATETIME") : QStringLiteral("TEXT")),
                             {}, &error);
    if (!table_ready_)
        ctx_.diag(QStringLiteral("Не удалось создать таблицу касс смены: ") + error);
    return table_ready_;
}

bool ShiftRegisters::ready()
{
    // Outside a transaction the table may be created; inside one only its presence is looked up,
    // so a payment's transaction is never ended by a table change.
    if (!table_ready_ && !ctx_.base().in_transaction())
        return prepare();
    if (!table_ready_)
        table_ready_ = sql::table_exists(ctx_.base().dbConnect(), QStringLiteral("c_shift_register"));
    return table_ready_;
}

void ShiftRegisters::note_this_register()
{
    // Only a workplace with a fiscal register in use (use_FR 1) and an open shift (status 0) is
    // noted; a closed shift (1) or a retry (-1) is skipped.
    if (ctx_.workplace().use_FR != 1 || ctx_.base().get_change_status() != 0)
        return;
    const int shift = ctx_.base().get_change_id();
    // A failed read or insert leaves noted_shift_ unchanged, so the next document tries again.
    if (shift == noted_shift_ || !ready())
        return;
    const QSqlDatabase db = ctx_.base().dbConnect();
    const int wpid = ctx_.run().wpid.get();
    bool ok = false;
    QString error;
    // A plain read, then a plain insert: nothing here locks what another
    // till's payment needs.
    const QVariant known = sql::scalar(db, QStringLiteral("SELECT id FROM c_shift_register WHERE changeid = ? AND wpid = ?"),
                                       {shift, wpid}, &ok, &error);
    // An existing row is not duplicated; after a restart noted_shift_ is 0, so the first document
    // finds the earlier row and inserts nothing.
    if (ok && !known.isValid())
        ok = sql::exec(db, QStringLiteral("INSERT INTO c_shift_register (changeid, wpid, wpname, z_printed, dt) VALUES (?, ?, ?, 0, NOW())"),
                       {shift, wpid, ctx_.workplace().workplace_name}, &error);
    if (ok)
        noted_shift_ = shift;
    else
        ctx_.diag(QStringLiteral("Не удалось отметить кассу в смене: ") + error);
}

// Only this workplace's row of `shift` is flagged; with no row the update changes nothing.
void ShiftRegisters::note_z_report(int shift)
{
    if (!prepare())
        return;
    QString error;
    if (!sql::exec(ctx_.base().dbConnect(),
                   QStringLiteral("UPDATE c_shift_register SET z_printed = 1 WHERE changeid = ? AND wpid = ?"),
                   {shift, ctx_.run().wpid.get()}, &error))
        ctx_.diag(QStringLiteral("Не удалось отметить Z-отчет кассы: ") + error);
}

QStringList ShiftRegisters::without_z(int shift)
{
    QStringList names;
    if (!prepare())
        return names;
    QSqlQuery q(ctx_.base().dbConnect());
    q.setForwardOnly(true);
    QString error;
    if (!sql::exec(q,
                   QStringLiteral("SELECT wpid, wpname FROM c_shift_register WHERE changeid = ? AND z_printed = 0 ORDER BY wpid"),
                   {shift}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при чтении касс смены! ") + error);
        return names;
    }
    while (q.next()) {
        const QString name = q.value(1).toString().trimmed();
        // A blank name falls back to the number, e.g. wpid 3 without a name gives "рабочее место
        // 3".
        names << (name.isEmpty() ? QStringLiteral("рабочее место %1").arg(q.value(0).toInt()) : name);
    }
    return names;
}

ShiftNotingFiscal::ShiftNotingFiscal(AppContext& ctx, FiscalRegistration& registers) : shift_(ctx), registers_(registers) {}

QString ShiftNotingFiscal::print_fiscal_receipt(int order_id, const QString& kind)
{
    shift_.note_this_register();
    return registers_.print_fiscal_receipt(order_id, kind);
}

int ShiftNotingFiscal::FR_money(const QString& direction, double amount)
{
    shift_.note_this_register();
    return registers_.FR_money(direction, amount);
}

QString ShiftNotingFiscal::x_report()
{
    shift_.note_this_register();
    return registers_.x_report();
}

// Only the Z report skips noting, so a Z printed alone does not add this register to the shift's
// list.
QString ShiftNotingFiscal::z_report() { return registers_.z_report(); }
