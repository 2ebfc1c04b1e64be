/*
 * Writes the program's journals through the app context: suspicious order actions, the action log
 * on the logs connection, messages for the manager and bug reports. Database failures go to the
 * diagnostic log, or are shown to the user for bug reports, and are never thrown. escape_text puts
 * a given escape before control characters and quotes.
 */
#include "Journals.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "kept_statements.h"
#include "sql_util.h"

Journals::Journals(AppContext& ctx) : ctx_(ctx) {}

QString Journals::audit_description(int action)
{
    // Indexed directly by action code, so slot 0 is a placeholder and codes 1 to 11 map to their
    // descriptions.
    static const char* const descriptions[] = {
        "",
        "Разблокировка",      // 1
        "Отказ",              // 2
        "Скидка",             // 3
        "Обслуживание",       // 4
        "Смена клиента",      // 5
        "Добавлена позиция",  // 6
        "Удалена позиция",    // 7
        "Печать счета",       // 8
        "Оплата счета",       // 9
        "Возврат счета",      // 10
        "Смена БД",           // 11
    };
    if (action < 1 || action > 11)
        return {};
    return QString::fromUtf8(descriptions[action]);
}

void Journals::audit_action(int action, int order_id, int item_id, double order_value)
{
    audit_action(action, order_id, item_id, order_value, ctx_.base().dbConnect());
}

void Journals::audit_action(int action, int order_id, int item_id, double order_value, const QSqlDatabase& db)
{
    QString error;
    bool ok = true;
    // Actions 1 and 11 are always recorded; any other action is recorded only for an order that
    // already has an action-1 row, and is dropped silently otherwise.
    if (action != 1 && action != 11) {
        const QVariant unlocked = sql::scalar(
            db, QStringLiteral("SELECT id FROM z_strange_actions WHERE orderid = ? AND action = 1 LIMIT 1"), {order_id},
            &ok, &error);
        // When the lookup itself failed, ok stays false: the insert below is skipped, but the
        // error is logged.
        if (ok && !unlocked.isValid())
            return;
    }
    ok = ok
        && sql::exec(db,
                     QStringLiteral("INSERT INTO z_strange_actions (descr, orderid, itemid, dt, order_value, action, "
                                    "change_id, empid) VALUES (?, ?, ?, NOW(), ?, ?, ?, ?)"),
                     {audit_description(action), order_id, item_id, order_value, action,
                      ctx_.base().get_change_id(db), ctx_.run().employee_id},
                     &error);
    if (!ok)
        ctx_.diag(QStringLiteral("Ошибка при записи подозрительного действия ") + error);
}

void Journals::journal(const QString& text, int type) { journal(text, type, ctx_.base().dbLogs()); }

void Journals::journal(const QString& text, int type, const QSqlDatabase& log_db)
{
    QString descr = text;
    // Double quotes are removed from the text before it is stored.
    descr.remove(QLatin1Char('"'));
    const QString statement =
        QStringLiteral("INSERT INTO z_logs (dt, front_descr, userid, type) VALUES (NOW(), ?, ?, ?)");
    QString error;
    if (!sql::exec_kept(log_db, statement, {descr, ctx_.run().employee_id, type}, &error))
        ctx_.diag(QStringLiteral("Ошибка при добавлении в журнал действий... ") + error + ' ' + statement);
}

void Journals::addNewManageMsg(const QString& text)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    // The automated point's name titles the message; "<LOST>" when no row has that id.
    const QVariant name = sql::scalar(db, QStringLiteral("SELECT name FROM s_automated_point WHERE id = ?"), {ctx_.run().idap.get()});
    const QString title = name.isValid() ? name.toString() : QStringLiteral("<LOST>");
    QString error;
    if (!sql::exec(db,
                   QStringLiteral("INSERT INTO z_manage_msg (workplace_id, change_id, title_msg, msg, dt) "
                                  "VALUES (?, ?, ?, ?, NOW())"),
                   {ctx_.run().wpid.get(), ctx_.base().get_change_id(db), title, text}, &error))
        ctx_.diag(QStringLiteral("Ошибка при создании для управляющего ") + error);
}

void Journals::add_bug(const QString& description, int category)
{
    QString error;
    if (!sql::exec(ctx_.base().dbConnect(),
                   QStringLiteral("INSERT INTO bugs (description, category, apid, wpid) VALUES (?, ?, ?, ?)"),
                   {description, category, ctx_.run().idap.get(), ctx_.run().wpid.get()}, &error))
        ctx_.port().show_message(QStringLiteral("INTO bugs ") + error);
}

QString escape_text(const QString& text, const QString& escape_char)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Characters 1 to 31, '"' and '\'' get the escape before them unless the previous input
        // character is a backslash; for example, with escape "\\" a tab becomes a backslash
        // followed by the tab.
        const bool special = (c.unicode() >= 1 && c.unicode() <= 31) || c == QLatin1Char('"') || c == QLatin1Char('\'');
        const bool escaped = i > 0 && text[i - 1] == QLatin1Char('\\');
        if (special && !escaped)
            out += escape_char;
        out += c;
    }
    return out;
}
