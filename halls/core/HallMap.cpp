/*
 * Builds and edits the hall map: placed objects in t_object_design, order links in
 * t_object_design_link, running time-billed sessions in t_order_object_tarif_link and bookings in
 * s_journal. show_restaruant_map reads these four sources one after another and merges them per
 * object into caption lines and a state. The editing methods wrap multi-statement changes in a
 * transaction through ctx_.base(), roll back on the first failed statement and report through
 * fail. Every statement runs on the connection returned by db().
 */
#include "HallMap.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "hall_geometry.h"
#include "sql_util.h"
#include "texts.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>

// Any text other than the three known words, including an empty one, falls back to MapMode::Of.
MapMode map_mode_of(const QString& text)
{
    if (text == QLatin1String("create"))
        return MapMode::Create;
    if (text == QLatin1String("use"))
        return MapMode::Use;
    if (text == QLatin1String("game"))
        return MapMode::Game;
    return MapMode::Of;
}

// Any state other than busy, finishing or booked, kFree included, gets the free caption.
QString state_caption(int state)
{
    switch (state) {
    case kBusy:
        return QStringLiteral("Занят");
    case kFinishing:
        return QStringLiteral("Завершается");
    case kBooked:
        return QStringLiteral("Бронь");
    default:
        return QStringLiteral("Свободен");
    }
}

// The name and each line end with CRLF, so a name with two lines gives three CRLF-terminated
// lines, the last CRLF kept.
QString map_object::caption() const
{
    QString text = name + QStringLiteral("\r\n");
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

HallMap::HallMap(AppContext& ctx) : ctx_(ctx) {}

QSqlDatabase HallMap::db() const
{
    return ctx_.base().dbConnect();
}

// The error always goes to the diagnostic log under the operation name; the message box appears
// only when a message is given, with the error text appended to it.
void HallMap::fail(const QString& operation, const QString& message, const QString& error)
{
    ctx_.diag(QStringLiteral("Ошибка в ") + operation + QStringLiteral(". ") + error);
    if (!message.isEmpty())
        ctx_.port().show_message(message + error);
}

// Lists the halls shared by all points (pointid 0) plus those of this workstation's point; a
// failed query is reported and gives an empty list.
QList<hall_struct> HallMap::halls()
{
    QList<hall_struct> result;
    QSqlQuery q(db());
    QString error;
    if (!sql::exec(q, QStringLiteral("SELECT id, name FROM s_location WHERE pointid = 0 OR pointid = ? ORDER BY name"),
                   {ctx_.run().idap.get()}, &error)) {
        fail(QStringLiteral("show_obj_design_form"), QStringLiteral("Ошибка при создании окна. "), error);
        return result;
    }
    while (q.next())
        result.append({q.value(0).toInt(), q.value(1).toString()});
    return result;
}

namespace {

// One running session with its order, client and employee. unpaid_this_shift is true when the
// order is not closed and belongs to the current shift.
struct SessionOnObject
{
    int order_id = 0;
    QDateTime stop;
    QString idout, note, client_name, employee_name;
    int client_id = 0, employee_id = 0;
    bool unpaid_this_shift = false;
};

// Whole minutes from now to the planned end (negative once it passed).
qint64 minutes_left(const QDateTime& now, const QDateTime& stop)
{
    // Integer division truncates toward zero: 119 seconds gives 1, and -90 seconds gives -1, so a
    // session up to 59 seconds past its end still reads 0.
    return now.secsTo(stop) / 60;
}

} // namespace

// Reads objects, links, sessions and bookings, then sets each object's lines and state in one
// pass. *ok is cleared first, so any failed read returns an empty list with *ok false.
QList<map_object> HallMap::show_restaruant_map(int location_id, MapMode mode, bool* ok)
{
    if (ok)
        *ok = false;
    QList<map_object> objects;
    const QSqlDatabase conn = db();
    const QDateTime now = ctx_.clock().now();
    // The shift is read once per redraw; rows of other shifts still make an object busy but add no
    // text.
    const int shift = ctx_.base().get_change_id(conn);
    const int me = ctx_.run().employee_id;
    const int cash_client = ctx_.workplace().cash_client_id;
    QString error;
    // Every failed step reports with the captured error and returns the same empty list.
    const auto failed = [&] {
        fail(QStringLiteral("show_restaruant_map"), QStringLiteral("Ошибка при отображении карты ресторана... "), error);
        return QList<map_object>{};
    };

    // 1. The placed objects. The map is redrawn often while other
    // connections write: the rows are read through the engine's own interface
    // where it has one, each statement finished once read.
    sql::RowReader q(conn);
    const QString columns = QStringLiteral("SELECT d.objectid, d.name, d.x, d.y, d.object_w, d.object_h, d.object_shape, "
                                           "o.locationid FROM t_object_design d LEFT JOIN s_objects o ON o.id = d.objectid ");
    // A location_id of 0 or less shows every placed object of every hall.
    const bool by_hall = location_id > 0;
    if (!q.exec(columns + (by_hall ? QStringLiteral("WHERE o.locationid = ? ORDER BY d.name") : QStringLiteral("ORDER BY d.name")),
                by_hall ? QVariantList{location_id} : QVariantList{}, &error))
        return failed();
    QHash<int, int> index_of;
    while (q.next()) {
        map_object o;
        o.object_id = q.integer(0);
        o.name = q.text(1);
        o.x = q.integer(2);
        o.y = q.integer(3);
        o.w = q.integer(4);
        o.h = q.integer(5);
        o.shape = q.integer(6);
        o.location_id = q.integer(7);
        // index_of lets the later steps skip links and sessions of objects that are not on this
        // map.
        index_of.insert(o.object_id, objects.size());
        objects.append(o);
    }
    // The statement is released before the same reader runs the next one.
    q.finish();

    // 2. Order links, in order-number order.
    QSet<int> linked;
    // object -> employee -> (name, numbers) of unpaid orders of this shift
    QHash<int, QMap<int, QPair<QString, QStringList>>> link_lines;
    // With the LEFT JOIN, a link whose order row is gone still marks its object as linked; its
    // null changeid never equals the shift, so it adds no line.
    if (!q.exec(QStringLiteral("SELECT l.objectid, d.idout, d.employeeid, e.name, d.changeid, IFNULL(d.closed, 0) "
                               "FROM t_object_design_link l LEFT JOIN d_order d ON d.id = l.orderid "
                               "LEFT JOIN s_employee e ON e.id = d.employeeid ORDER BY d.idout"),
                {}, &error))
        return failed();
    while (q.next()) {
        const int object = q.integer(0);
        if (!index_of.contains(object))
            continue;
        linked.insert(object);
        // Links of other shifts or of closed orders keep the object busy but add no caption.
        if (q.integer(4) != shift || q.integer(5) == 1)
            continue;
        // The QMap is keyed by employee id, so lines come out in employee-id order, while each
        // employee's numbers keep the query's idout order.
        auto& entry = link_lines[object][q.integer(2)];
        entry.first = q.text(3);
        entry.second.append(q.text(1));
    }
    q.finish();

    // 3. Running sessions.
    QHash<int, SessionOnObject> sessions;
    if (!q.exec(QStringLiteral("SELECT s.object_id, s.order_id, s.dt_stop, d.idout, d.note, d.clientid, c.name, "
                               "d.employeeid, e.name, IFNULL(d.closed, 0), d.changeid FROM t_order_object_tarif_link s "
                               "LEFT JOIN d_order d ON d.id = s.order_id LEFT JOIN s_clients c ON c.id = d.clientid "
                               "LEFT JOIN s_employee e ON e.id = d.employeeid ORDER BY s.id"),
                {}, &error))
        return failed();
    while (q.next()) {
        const int object = q.integer(0);
        // Rows come in s.id order and only the first per object is kept, so with several sessions
        // on one object the lowest id wins.
        if (!index_of.contains(object) || sessions.contains(object))
            continue;
        SessionOnObject s;
        s.order_id = q.integer(1);
        // A null dt_stop gives an invalid QDateTime: an open-ended session shows no time left and
        // never reads as finishing.
        s.stop = q.is_null(2) ? QDateTime() : sql::to_datetime(q.value(2));
        s.idout = q.text(3);
        s.note = q.text(4);
        s.client_id = q.integer(5);
        s.client_name = q.text(6);
        s.employee_id = q.integer(7);
        s.employee_name = q.text(8);
        // A null closed counts as 0 through IFNULL, so only closed = 1 counts as paid.
        s.unpaid_this_shift = q.integer(9) != 1 && q.integer(10) == shift;
        sessions.insert(object, s);
    }
    q.finish();

    // 4. Bookings that cover now.
    QSet<int> booked;
    // A booking counts when now lies within [dtstart, dtend], both ends inclusive, and only for
    // this workstation's idap; both bounds take the same timestamp.
    if (!q.exec(QStringLiteral("SELECT DISTINCT objectid FROM s_journal WHERE idap = ? AND dtstart <= ? AND dtend >= ?"),
                {ctx_.run().idap.get(), texts::db_datetime(now), texts::db_datetime(now)}, &error))
        return failed();
    while (q.next())
        booked.insert(q.integer(0));
    q.finish();

    const bool game = mode == MapMode::Game;
    for (map_object& o : objects) {
        const auto session = sessions.constFind(o.object_id);
        const bool has_session = session != sessions.constEnd();
        // Session lines appear only in Game mode and only for unpaid orders of this shift; any
        // other session still makes the object busy below.
        if (game && has_session && session->unpaid_this_shift) {
            const SessionOnObject& s = *session;
            // The logged-in employee sees the order number, client or note and time left; a
            // session of another employee shows only that employee's name.
            if (s.employee_id == me) {
                QString line = QStringLiteral("(СЧЕТ: №") + s.idout;
                // For the cash client the quoted note is added only when non-empty; any other
                // client shows its name, or "НЕ ВЫБРАНО" when the name is empty.
                if (s.client_id == cash_client && !s.note.isEmpty())
                    line += QStringLiteral(" : \"") + s.note + '"';
                else if (s.client_id != cash_client)
                    line += QStringLiteral(" : ") + (s.client_name.isEmpty() ? QStringLiteral("НЕ ВЫБРАНО") : s.client_name);
                line += ')';
                if (s.stop.isValid()) {
                    // Clamped at 0, so an overdue session reads "Ост: 0ч. : 0м."; 135 minutes left
                    // gives "Ост: 2ч. : 15м.".
                    const qint64 left = std::max<qint64>(0, minutes_left(now, s.stop));
                    line += QStringLiteral(" Ост: ") + QString::number(left / 60) + QStringLiteral("ч. : ")
                            + QString::number(left % 60) + QStringLiteral("м.");
                }
                o.lines.append(line);
            } else {
                o.lines.append('(' + s.employee_name + ')');
            }
        }
        // For each employee with unpaid links of this shift: the logged-in employee sees the
        // comma-joined order numbers, anyone else only their name.
        for (auto it = link_lines.value(o.object_id).cbegin(), end = link_lines.value(o.object_id).cend(); it != end; ++it) {
            if (it.key() == me)
                o.lines.append(QStringLiteral("(№ ") + it.value().second.join(',') + ')');
            else
                o.lines.append('(' + it.value().first + ')');
        }
        // Finishing means Game mode, a planned end and at most 5 whole minutes left, past ends
        // included; 5 minutes 59 seconds left truncates to 5 and counts.
        const bool finishing = game && has_session && session->stop.isValid() && minutes_left(now, session->stop) <= 5;
        // A link or a session wins over a booking, so a booked object with a link shows busy or
        // finishing.
        if (linked.contains(o.object_id) || has_session)
            o.state = finishing ? kFinishing : kBusy;
        else if (booked.contains(o.object_id))
            o.state = kBooked;
        else
            o.state = kFree;
    }
    // Set only after every read has succeeded.
    if (ok)
        *ok = true;
    return objects;
}

// Action 1 adds the order's link when missing, 0 removes that one link, -1 removes every link of
// the object. Any other action, or object 0, changes nothing and returns true.
bool HallMap::set_status_to_object(int object_id, int order_id, int action)
{
    if (object_id == 0)
        return true;
    QString error;
    bool done = true;
    const QSqlDatabase conn = db();
    if (action == 1) {
        bool ok = false;
        // The count check keeps a single link per order and object; when the count fails, ok stays
        // false and nothing is inserted.
        const bool exists = sql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM t_object_design_link WHERE orderid = ? AND objectid = ?"),
                                        {order_id, object_id}, &ok, &error)
                                .toInt()
                            > 0;
        done = ok && (exists || sql::exec(conn, QStringLiteral("INSERT INTO t_object_design_link (orderid, objectid) VALUES (?, ?)"),
                                          {order_id, object_id}, &error));
    } else if (action == 0) {
        done = sql::exec(conn, QStringLiteral("DELETE FROM t_object_design_link WHERE orderid = ? AND objectid = ?"),
                         {order_id, object_id}, &error);
    } else if (action == -1) {
        done = sql::exec(conn, QStringLiteral("DELETE FROM t_object_design_link WHERE objectid = ?"), {object_id}, &error);
    }
    if (!done)
        fail(QStringLiteral("set_status_to_object"), QStringLiteral("Ошибка установки статуса... "), error);
    return done;
}

// Brings the links in line with the order's objectid and closed flag. It returns the error text,
// or an empty string on success or when no such order exists.
QString HallMap::set_table_state(int order_id)
{
    const QSqlDatabase conn = db();
    QSqlQuery q(conn);
    QString error;
    if (!sql::exec(q, QStringLiteral("SELECT objectid, IFNULL(closed, 0) FROM d_order WHERE id = ?"), {order_id}, &error))
        return error;
    if (!q.next())
        return QString();
    const int object = q.value(0).toInt();
    // Paid means closed = 1; a null closed reads as 0.
    const bool paid = q.value(1).toInt() == 1;
    // Both values are read before the query is finished, because the statements below reuse the
    // connection.
    q.finish();
    // The order leaves every other table (it was moved, or paid).
    if (!sql::exec(conn, QStringLiteral("DELETE FROM t_object_design_link WHERE orderid = ? AND objectid <> ?"),
                   {order_id, paid ? -1 : object}, &error))
        return error;
    // A paid order also loses the link to its own object; an open one gets it ensured. An order
    // moved to another table thus ends up linked only there.
    if (paid) {
        if (!set_status_to_object(object, order_id, 0))
            return QStringLiteral("Ошибка установки статуса...");
    } else if (!set_status_to_object(object, order_id, 1)) {
        return QStringLiteral("Ошибка установки статуса...");
    }
    return QString();
}

// Any link counts, whatever its order's shift or closed state.
bool HallMap::object_busy(int object_id)
{
    return sql::scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_object_design_link WHERE objectid = ?"), {object_id}).toInt() > 0;
}

// Only orders of this employee on the object that are not closed, by number; a failed query is
// reported and gives an empty list.
QList<object_order> HallMap::employee_orders_on(int object_id, int employee_id)
{
    QList<object_order> orders;
    QSqlQuery q(db());
    QString error;
    if (!sql::exec(q,
                   QStringLiteral("SELECT d.id, d.idout, d.guestcount FROM t_object_design_link l "
                                  "JOIN d_order d ON d.id = l.orderid WHERE l.objectid = ? AND d.employeeid = ? "
                                  "AND IFNULL(d.closed, 0) <> 1 ORDER BY d.idout"),
                   {object_id, employee_id}, &error)) {
        fail(QStringLiteral("btn_click"), QStringLiteral("Ошибка при отображении карты ресторана... "), error);
        return orders;
    }
    while (q.next())
        orders.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt()});
    return orders;
}

// Returns false with no message when the query fails or the object is missing; the outputs are
// then left untouched. Both pointers are written on success, so they must not be null.
bool HallMap::object_choice(int object_id, QString* name, double* service_percent)
{
    QSqlQuery q(db());
    if (!sql::exec(q, QStringLiteral("SELECT name, servicepercent FROM s_objects WHERE id = ?"), {object_id}) || !q.next())
        return false;
    *name = q.value(0).toString();
    *service_percent = q.value(1).toDouble();
    return true;
}

bool HallMap::object_has_tariffs(int object_id)
{
    return sql::scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_object_tarif WHERE idobject = ?"), {object_id}).toInt() > 0;
}

// With a hall given, lists its objects. Otherwise it lists objects of shared halls, of this
// point's halls or with no matching hall row; the last field is true once the object is on the
// map.
QList<object_struct> HallMap::point_objects(int location_id)
{
    QList<object_struct> list;
    QSqlQuery q(db());
    QString error;
    const QString base = QStringLiteral(
        "SELECT o.id, o.name, o.locationid, o.servicepercent, o.pos_port, "
        "(SELECT COUNT(*) FROM t_object_design d WHERE d.objectid = o.id) FROM s_objects o ");
    // The hall-less branch binds idap, the hall branch binds location_id.
    const bool ok = location_id > 0
                        ? sql::exec(q, base + QStringLiteral("WHERE o.locationid = ? ORDER BY o.name"), {location_id}, &error)
                        : sql::exec(q,
                                    base + QStringLiteral("LEFT JOIN s_location l ON l.id = o.locationid "
                                                          "WHERE l.pointid = 0 OR l.pointid = ? OR l.id IS NULL ORDER BY o.name"),
                                    {ctx_.run().idap.get()}, &error);
    if (!ok) {
        fail(QStringLiteral("point_objects"), QStringLiteral("Ошибка при отображении карты ресторана... "), error);
        return list;
    }
    while (q.next())
        list.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toDouble(),
                     q.value(4).toInt(), q.value(5).toInt() > 0});
    return list;
}

// Refuses an object already on the map, with a message. The relay port comes in counting from 1
// and is stored from 0 in pos_port, so port 1 is stored as 0.
bool HallMap::add_to_map(const object_struct& object, int h, int w, int shape, int relay_port_from_1, int x, int y)
{
    QString error;
    const QSqlDatabase conn = db();
    if (sql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM t_object_design WHERE objectid = ?"), {object.id}).toInt() > 0) {
        ctx_.port().show_message(QStringLiteral("Стол \"") + object.name + QStringLiteral("\" уже в карте ресторана!"));
        return false;
    }
    // A failed transaction start returns false with no message.
    if (!ctx_.base().start_transaction())
        return false;
    // The design row and the relay port are written together or not at all.
    if (!sql::exec(conn,
                   QStringLiteral("INSERT INTO t_object_design (objectid, name, x, y, object_h, object_w, object_shape, status, "
                                  "locationid) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)"),
                   {object.id, object.name, x, y, h, w, shape, object.location_id}, &error)
        || !sql::exec(conn, QStringLiteral("UPDATE s_objects SET pos_port = ? WHERE id = ?"), {relay_port_from_1 - 1, object.id},
                      &error)
        || !ctx_.base().commit_transaction()) {
        ctx_.base().rollback_transaction();
        fail(QStringLiteral("add_to_map"), QStringLiteral("Ошибка при добавлении стола... "), error);
        return false;
    }
    return true;
}

// Same transaction pattern as add_to_map, but the position and the name are kept.
bool HallMap::update_on_map(int object_id, int h, int w, int shape, int relay_port_from_1)
{
    QString error;
    const QSqlDatabase conn = db();
    if (!ctx_.base().start_transaction())
        return false;
    if (!sql::exec(conn, QStringLiteral("UPDATE t_object_design SET object_h = ?, object_w = ?, object_shape = ? WHERE objectid = ?"),
                   {h, w, shape, object_id}, &error)
        || !sql::exec(conn, QStringLiteral("UPDATE s_objects SET pos_port = ? WHERE id = ?"), {relay_port_from_1 - 1, object_id},
                      &error)
        || !ctx_.base().commit_transaction()) {
        ctx_.base().rollback_transaction();
        fail(QStringLiteral("update_on_map"), QStringLiteral("Ошибка при изменении стола... "), error);
        return false;
    }
    return true;
}

// One statement, so no transaction is opened.
bool HallMap::save_position(int object_id, int x, int y)
{
    QString error;
    if (sql::exec(db(), QStringLiteral("UPDATE t_object_design SET x = ?, y = ? WHERE objectid = ?"), {x, y, object_id}, &error))
        return true;
    fail(QStringLiteral("save_position"), QStringLiteral("Ошибка при сохранении положения стола... "), error);
    return false;
}

// All sizes change in one transaction; the first failed update rolls back every earlier one. An
// empty list just commits.
bool HallMap::set_all_sizes(const QList<int>& object_ids, int h, int w)
{
    QString error;
    if (!ctx_.base().start_transaction())
        return false;
    for (int id : object_ids) {
        if (!sql::exec(db(), QStringLiteral("UPDATE t_object_design SET object_h = ?, object_w = ? WHERE objectid = ?"),
                       {h, w, id}, &error)) {
            ctx_.base().rollback_transaction();
            fail(QStringLiteral("set_all_sizes"), QStringLiteral("Ошибка при изменении размеров... "), error);
            return false;
        }
    }
    return ctx_.base().commit_transaction();
}

// Places every object of the hall, or of all halls when halls_on is false, that is not yet on the
// map. It returns the number placed, 0 when halls are on but none is given, and -1 on any error.
int HallMap::place_objects(int location_id, bool halls_on)
{
    const QSqlDatabase conn = db();
    QList<int> hall_ids;
    if (halls_on) {
        if (location_id <= 0) {
            ctx_.port().show_message(QStringLiteral("Помещения отсутствуют..."));
            return 0;
        }
        hall_ids.append(location_id);
    } else {
        // Hall 0 is a placeholder for one pass over all objects; the queries below then skip the
        // hall filter.
        hall_ids.append(0);
    }
    QString error;
    int placed = 0;
    if (!ctx_.base().start_transaction())
        return -1;
    bool any_object = false;
    for (int hall : hall_ids) {
        QSqlQuery q(conn);
        const QString missing = QStringLiteral(
            "SELECT o.id, o.name, o.locationid FROM s_objects o WHERE NOT EXISTS "
            "(SELECT 1 FROM t_object_design d WHERE d.objectid = o.id)");
        const bool ok = halls_on ? sql::exec(q, missing + QStringLiteral(" AND o.locationid = ? ORDER BY o.id"), {hall}, &error)
                                 : sql::exec(q, missing + QStringLiteral(" ORDER BY o.id"), {}, &error);
        // A failed select leaves its text in error and is rolled back after the loop.
        if (!ok)
            break;
        struct Row { int id; QString name; int location; };
        QList<Row> rows;
        while (q.next())
            rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt()});
        q.finish();
        // The count covers placed objects too; it only decides the "no objects" message after
        // commit.
        const int total_objects = halls_on ? sql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM s_objects WHERE locationid = ?"), {hall}).toInt()
                                           : sql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM s_objects")).toInt();
        any_object = any_object || total_objects > 0;
        // The largest y of the objects already placed in scope goes to auto_place; it is 0 when
        // none is placed.
        const QVariant largest = halls_on ? sql::scalar(conn, QStringLiteral("SELECT MAX(d.y) FROM t_object_design d "
                                                                             "JOIN s_objects o ON o.id = d.objectid WHERE o.locationid = ?"),
                                                        {hall})
                                          : sql::scalar(conn, QStringLiteral("SELECT MAX(y) FROM t_object_design"));
        const QList<QPoint> places = hall_geometry::auto_place(int(rows.size()), largest.isNull() ? 0 : largest.toInt());
        for (int i = 0; i < rows.size(); ++i) {
            // New objects are 100 by 100 with shape 0 and status 0.
            if (!sql::exec(conn,
                           QStringLiteral("INSERT INTO t_object_design (objectid, name, x, y, object_h, object_w, object_shape, "
                                          "status, locationid) VALUES (?, ?, ?, ?, 100, 100, 0, 0, ?)"),
                           {rows[i].id, rows[i].name, places[i].x(), places[i].y(), rows[i].location}, &error)) {
                ctx_.base().rollback_transaction();
                fail(QStringLiteral("place_objects"), QStringLiteral("Ошибка при размещении столов... "), error);
                return -1;
            }
            ++placed;
        }
    }
    // The error is non-empty here only after a failed select, since a failed insert returns at
    // once.
    if (!error.isEmpty()) {
        ctx_.base().rollback_transaction();
        fail(QStringLiteral("place_objects"), QStringLiteral("Ошибка при размещении столов... "), error);
        return -1;
    }
    if (!ctx_.base().commit_transaction())
        return -1;
    // Shown only when the scope has no objects at all, not when all are already placed.
    if (!any_object)
        ctx_.port().show_message(QStringLiteral("Объекты отсутствуют..."));
    return placed;
}

// Acts only on a map with no rows and at least one object. With halls on, each hall from halls()
// is placed in its own transaction.
void HallMap::place_all_if_empty(bool halls_on)
{
    const QSqlDatabase conn = db();
    if (sql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM t_object_design")).toInt() > 0
        || sql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM s_objects")).toInt() == 0)
        return;
    if (!halls_on) {
        place_objects(0, false);
        return;
    }
    for (const hall_struct& hall : halls())
        place_objects(hall.id, true);
}

// Every statement gets the same values list, so each must take exactly that many placeholders; the
// first failure stops the run.
bool HallMap::exec_all(const QStringList& statements, const QVariantList& values, QString* error)
{
    for (const QString& s : statements)
        if (!sql::exec(db(), s, values, error))
            return false;
    return true;
}

// The map row, the order links and the running sessions of the object go together; the sessions
// are deleted without billing.
bool HallMap::remove_object(int object_id)
{
    QString error;
    if (!ctx_.base().start_transaction())
        return false;
    if (!exec_all({QStringLiteral("DELETE FROM t_object_design WHERE objectid = ?"),
                   QStringLiteral("DELETE FROM t_object_design_link WHERE objectid = ?"),
                   QStringLiteral("DELETE FROM t_order_object_tarif_link WHERE object_id = ?")},
                  {object_id}, &error)
        || !ctx_.base().commit_transaction()) {
        ctx_.base().rollback_transaction();
        fail(QStringLiteral("remove_object"), QStringLiteral("Ошибка при удалении стола... "), error);
        return false;
    }
    return true;
}

// The object stays on the map with status 0, while its sessions and links are deleted without
// billing.
bool HallMap::free_object(int object_id)
{
    QString error;
    if (!ctx_.base().start_transaction())
        return false;
    if (!exec_all({QStringLiteral("UPDATE t_object_design SET status = 0 WHERE objectid = ?"),
                   QStringLiteral("DELETE FROM t_order_object_tarif_link WHERE object_id = ?"),
                   QStringLiteral("DELETE FROM t_object_design_link WHERE objectid = ?")},
                  {object_id}, &error)
        || !ctx_.base().commit_transaction()) {
        ctx_.base().rollback_transaction();
        fail(QStringLiteral("free_object"), QStringLiteral("Ошибка при попытке освободить стол... "), error);
        return false;
    }
    return true;
}

// With a hall, the subquery picks its objects by one bound value per statement. Otherwise it takes
// every placed object and binds no values.
bool HallMap::clear_hall(int location_id)
{
    QString error;
    const QString objects = location_id > 0 ? QStringLiteral("(SELECT id FROM s_objects WHERE locationid = ?)")
                                            : QStringLiteral("(SELECT objectid FROM t_object_design)");
    const QVariantList values = location_id > 0 ? QVariantList{location_id} : QVariantList{};
    if (!ctx_.base().start_transaction())
        return false;
    // Links and sessions first: they are found through the map rows when all go.
    if (!exec_all({QStringLiteral("DELETE FROM t_object_design_link WHERE objectid IN ") + objects,
                   QStringLiteral("DELETE FROM t_order_object_tarif_link WHERE object_id IN ") + objects,
                   location_id > 0 ? QStringLiteral("DELETE FROM t_object_design WHERE objectid IN ") + objects
                                   : QStringLiteral("DELETE FROM t_object_design")},
                  values, &error)
        || !ctx_.base().commit_transaction()) {
        ctx_.base().rollback_transaction();
        fail(QStringLiteral("clear_hall"), QStringLiteral("Ошибка при очистке помещения... "), error);
        return false;
    }
    return true;
}

// The shift counts as open when get_change_status returns 0.
bool HallMap::shift_open()
{
    return ctx_.base().get_change_status() == 0;
}
