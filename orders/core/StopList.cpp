/*
 * Keeps items out of sale through rows of d_stop_list. Catalogue pages come from the workplace's
 * menu, or from the whole item table when no menu is set. Adding and removing a row writes a
 * journal line naming the employee, and a failed query is logged through diag. The methods share
 * only the database and the "d_stop_list" option. After the screen has made its changes,
 * stop_list_closed must run: it moves that option's time mark and makes the menu cache reload.
 */
#include "StopList.h"

#include "AppContext.h"
#include "Journals.h"
#include "MenuCache.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlQuery>

StopList::StopList(AppContext& ctx, MenuCache& cache) : ctx_(ctx), cache_(cache) {}

bool StopList::is_in_stop_list(int item_id)
{
    // Any number of matching rows above zero counts as stopped, so a duplicated row still reads as
    // one stop.
    return sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT COUNT(*) FROM d_stop_list WHERE menu_item_id = ?"),
                       {item_id})
               .toInt()
        > 0;
}

QList<StopListEntry> StopList::menu_sql_slist(int parent_id)
{
    // A menu_id of 0 means no menu is set: the page is then built from s_items rows marked
    // i_useInMenu, and pos_id and item_id both get the item's id.
    const int menu_id = ctx_.workplace().menu_id;
    // The two subqueries become columns 8 and 9: how many certificates use the item, and the
    // lowest of their ids.
    const QString certificate = QStringLiteral(
        "(SELECT COUNT(*) FROM s_certificates c WHERE c.itemid = si.id), "
        "(SELECT MIN(c.id) FROM s_certificates c WHERE c.itemid = si.id) ");
    QString statement;
    QVariantList values;
    if (menu_id != 0) {
        statement = QStringLiteral("SELECT mi.id, mi.itemid, si.isgroup, si.name, mi.price, si.i_printer, si.weight, si.complex, ")
            + certificate
            + QStringLiteral("FROM t_menu_items mi JOIN s_items si ON si.id = mi.itemid "
                             "WHERE mi.menuid = ? AND mi.parentid = ? AND si.mark_deleted = 0 "
                             "ORDER BY si.isgroup DESC, si.name");
        // Binding order follows the placeholders: the menu first, then the parent group.
        values = {menu_id, parent_id};
    } else {
        statement = QStringLiteral("SELECT si.id, si.id, si.isgroup, si.name, si.price, si.i_printer, si.weight, si.complex, ")
            + certificate
            + QStringLiteral("FROM s_items si WHERE si.i_useInMenu = 1 AND si.parentid = ? AND si.mark_deleted = 0 "
                             "ORDER BY si.isgroup DESC, si.name");
        values = {parent_id};
    }
    QList<StopListEntry> page;
    // Only pages below the top level get "Все". It is a group with both ids at 0, and it is put
    // before the queried rows, so it comes first.
    if (parent_id != 0) {
        StopListEntry all;
        all.isgroup = 1;
        all.name = QStringLiteral("Все");
        page.append(all);
    }
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    if (!sql::exec(q, statement, values, &error)) {
        ctx_.diag(QStringLiteral("Ошибка построения меню стоп-листа: ") + error);
        // On a failed query even "Все" is dropped: the caller gets an empty page, not a page
        // holding only "Все".
        return {};
    }
    while (q.next()) {
        StopListEntry e;
        e.pos_id = q.value(0).toInt();
        e.item_id = q.value(1).toInt();
        e.isgroup = q.value(2).toInt();
        e.name = q.value(3).toString();
        e.price = q.value(4).toDouble();
        e.division_id = q.value(5).toInt();
        e.weight = q.value(6).toInt();
        e.complex = q.value(7).toInt();
        // Any certificate count above zero becomes 1. For example, 3 linked certificates give
        // certificate 1, and certificate_id is their lowest id.
        e.certificate = q.value(8).toInt() > 0 ? 1 : 0;
        e.certificate_id = q.value(9).toInt();
        page.append(e);
    }
    return page;
}

bool StopList::add_to_stop_list(int item_id, const QString& name)
{
    // The check and the insert are two separate statements. The message is shown only when the row
    // already existed before this call.
    if (is_in_stop_list(item_id)) {
        ctx_.port().show_message(QStringLiteral("Товар уже в стоп листе..."));
        return false;
    }
    QString error;
    // A failing insert is only logged: the list below shows what is stopped.
    const bool added = sql::exec(ctx_.base().dbConnect(),
                                 QStringLiteral("INSERT INTO d_stop_list (employeeid, apid, menu_item_id) VALUES (?, ?, ?)"),
                                 {ctx_.run().employee_id, ctx_.run().idap.get(), item_id}, &error);
    // A journal line is written only after the insert succeeded. Its second argument, 2, is the
    // same one used when a row is removed.
    if (added)
        ctx_.journals().journal(QStringLiteral("Перенос товара \"") + name + QStringLiteral("\" в стоп лист ")
                                    + ctx_.run().employee_name,
                                2);
    else
        ctx_.diag(QStringLiteral("Ошибка добавления товара в стоп-лист: ") + error);
    return added;
}

QList<StoppedItem> StopList::show_stop_list()
{
    QList<StoppedItem> rows;
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    // LEFT JOIN keeps stopped rows whose item is gone from s_items. Such rows are listed with an
    // empty name, ordered by when they were stopped.
    if (!sql::exec(q,
                   QStringLiteral("SELECT sl.id, sl.menu_item_id, si.name FROM d_stop_list sl "
                                  "LEFT JOIN s_items si ON si.id = sl.menu_item_id ORDER BY sl.id"),
                   {}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка чтения стоп-листа: ") + error);
        return rows;
    }
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()});
    return rows;
}

bool StopList::remove_from_stop_list(const StoppedItem& row)
{
    QString error;
    // The delete is keyed by the stop-list row's own id, not by the item id, so only the chosen
    // row goes.
    if (!sql::exec(ctx_.base().dbConnect(), QStringLiteral("DELETE FROM d_stop_list WHERE id = ?"), {row.id}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка удаления товара из стоп-листа: ") + error);
        return false;
    }
    ctx_.journals().journal(QStringLiteral("Удаление товара \"") + row.name + QStringLiteral("\" из стоп листа ")
                                + ctx_.run().employee_name,
                            2);
    return true;
}

void StopList::stop_list_closed()
{
    // The mark has one-second resolution. It is compared with the stored value before being
    // overwritten, so the comparison sees the previous mark.
    const QString mark = texts::db_datetime(ctx_.clock().now());
    const bool same_second = ctx_.base().get_option(QStringLiteral("d_stop_list")) == mark;
    ctx_.base().set_option(QStringLiteral("d_stop_list"), mark);
    // Two changes within one second leave the mark where it was, and the
    // refresh would not see the second one: then the cache is rebuilt outright.
    if (same_second)
        cache_.FillMemoryMenu();
    else
        cache_.RefreshFillMemory();
}
