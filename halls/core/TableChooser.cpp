/*
 * Reads what the plain table chooser offers, straight from the main connection on every call, with
 * nothing cached between calls. halls_on decides whether the hall step is shown at all. halls and
 * objects fill the two lists, and choose rereads one object when it is tapped, so a table removed
 * in the meantime is reported instead of opened. A failed query gives an empty list.
 */
#include "TableChooser.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"

#include <QSqlQuery>

TableChooser::TableChooser(AppContext& ctx) : ctx_(ctx) {}

bool TableChooser::halls_on() const
{
    // Only the exact value 1 switches halls on; any other workplace setting lists the objects
    // without halls.
    return ctx_.workplace().use_location == 1;
}

QList<hall_entry> TableChooser::halls()
{
    QList<hall_entry> list;
    QSqlQuery q(ctx_.base().dbConnect());
    // Halls stored with pointid 0 are shared by every point, so they are listed together with the
    // current point's own halls.
    if (sql::exec(q, QStringLiteral("SELECT id, name FROM s_location WHERE pointid = 0 OR pointid = ? ORDER BY name, id"),
                  {ctx_.run().idap.get()}))
        while (q.next())
            list.append({q.value(0).toInt(), q.value(1).toString()});
    return list;
}

QList<TableChoice> TableChooser::objects(int location_id)
{
    QList<TableChoice> list;
    QSqlQuery q(ctx_.base().dbConnect());
    const bool by_hall = location_id >= 0;
    if (sql::exec(q,
                  by_hall ? QStringLiteral("SELECT id, name, servicepercent FROM s_objects WHERE locationid = ? ORDER BY name, id")
                          : QStringLiteral("SELECT id, name, servicepercent FROM s_objects ORDER BY name, id"),
                  by_hall ? QVariantList{location_id} : QVariantList{}))
        while (q.next())
            list.append({q.value(0).toInt(), q.value(1).toString(), int(q.value(2).toDouble())});
    return list;
}

std::optional<TableChoice> TableChooser::choose(int object_id)
{
    QSqlQuery q(ctx_.base().dbConnect());
    // A failed query and a missing row both lead to the same message, which closes after 2500 ms.
    if (sql::exec(q, QStringLiteral("SELECT id, name, servicepercent FROM s_objects WHERE id = ?"), {object_id}) && q.next())
        return TableChoice{q.value(0).toInt(), q.value(1).toString(), int(q.value(2).toDouble())};
    ctx_.port().show_message(QStringLiteral("Нет созданых столиков!"), MessageOptions::closing_after(2500));
    return std::nullopt;
}
