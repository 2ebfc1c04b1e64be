/*
 * Carries out what a tap on a hall map object means in each mode. It asks the user through
 * ctx_.port() and changes tables through the HallMap, both held by reference. income_object_id_
 * and income_order_id_ describe the order that opened the map, and let choose detach that order
 * from its former table. open_for_waiter hands the actual opening to the open_sales callback,
 * which the form must set. The free functions read the objects available for booking and let the
 * user pick one from a list.
 */
#include "ObjectDesignLogic.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"

namespace {

// Shown both when a table is removed and when a hall is cleared while the shift is open.
const QString kShiftOpen = QStringLiteral("Нельзя убрать стол с карты ресторана\n\rпока открыта смена!");

} // namespace

ObjectDesignLogic::ObjectDesignLogic(AppContext& ctx, HallMap& map, MapMode mode, int income_object_id, int income_order_id)
    : ctx_(ctx), map_(map), mode_(mode), income_object_id_(income_object_id), income_order_id_(income_order_id)
{
}

std::optional<TableChoice> ObjectDesignLogic::choose(const map_object& object)
{
    // A table that is not free needs a yes; a no returns nothing and changes nothing.
    if (object.state != kFree
        && !ctx_.port().ask_yes_no(QStringLiteral("Этот стол занят, хотите добавить еще один счет к этому столу?")))
        return std::nullopt;
    // Only an incoming order from a different table is unlinked; choosing its own table leaves the
    // status alone.
    if (income_order_id_ > 0 && income_object_id_ != 0 && income_object_id_ != object.object_id)
        map_.set_status_to_object(income_object_id_, income_order_id_, 0);
    TableChoice choice;
    // object_choice fills the name and service percent; the percent is cut to an int, so 12.5
    // becomes 12.
    double service = -1;
    if (!map_.object_choice(object.object_id, &choice.name, &service)) {
        ctx_.port().show_message(QStringLiteral("Нет созданых столиков!"));
        return std::nullopt;
    }
    choice.id = object.object_id;
    choice.service_percent = int(service);
    return choice;
}

bool ObjectDesignLogic::open_for_waiter(const map_object& object)
{
    message_line.clear();
    // Without open_sales the screen cannot open, so the user is told and the form stays.
    if (!open_sales) {
        ctx_.port().show_message(QStringLiteral("Экран продаж недоступен"));
        return false;
    }
    // A free table opens a new order in mode 0.
    if (!map_.object_busy(object.object_id))
        return open_sales(0, 0, object.object_id);
    // Only the current employee's orders count. When there are none, the refusal goes to
    // message_line under the map rather than into a dialog.
    const QList<object_order> orders = map_.employee_orders_on(object.object_id, ctx_.run().employee_id);
    if (orders.isEmpty()) {
        message_line = QStringLiteral("Счет закреплен за другим сотрудником...");
        return false;
    }
    int chosen = 0;
    // A single order opens directly; with several, the user picks from a list of order number and
    // guest count.
    if (orders.size() == 1) {
        chosen = orders.first().order_id;
    } else {
        ListChoiceRequest request;
        request.captions = {QStringLiteral("Счет №"), QStringLiteral("Гостей")};
        for (const object_order& o : orders)
            request.rows.append({o.idout, QString::number(o.guest_count)});
        const ListChoiceAnswer answer = ctx_.port().choose_from_list(request);
        // Any result but 1, or a row outside the list, counts as cancelled.
        if (answer.result != 1 || answer.row < 0 || answer.row >= orders.size())
            return false;
        chosen = orders.at(answer.row).order_id;
    }
    // The chosen order opens in mode 3.
    return open_sales(3, chosen, object.object_id);
}

bool ObjectDesignLogic::remove_from_map(const map_object& object)
{
    // Checks run in this order: busy table, open shift, then the question.
    if (map_.object_busy(object.object_id)) {
        ctx_.port().show_message(QStringLiteral("Стол занят и не может быть удален..."));
        return false;
    }
    if (map_.shift_open()) {
        ctx_.port().show_message(kShiftOpen);
        return false;
    }
    if (!ctx_.port().ask_yes_no(QStringLiteral("Убрать выделенный стол из карты ресторана?")))
        return false;
    return map_.remove_object(object.object_id);
}

bool ObjectDesignLogic::free_object(const map_object& object)
{
    // Only a busy object can be freed, and only after a yes.
    if (object.state != kBusy || !ctx_.port().ask_yes_no(QStringLiteral("Освободить данный стол?")))
        return false;
    return map_.free_object(object.object_id);
}

bool ObjectDesignLogic::clear_hall(int location_id)
{
    // Clearing a hall has only the shift check, with no question to the user.
    if (map_.shift_open()) {
        ctx_.port().show_message(kShiftOpen);
        return false;
    }
    return map_.clear_hall(location_id);
}

std::optional<QList<TableChoice>> booking_objects(AppContext& ctx, QString* error)
{
    QSqlQuery q(ctx.base().dbConnect());
    // Lists objects whose pointid is 0 or the current idap, sorted by hall and then by object.
    if (!sql::exec(q,
                   QStringLiteral("SELECT o.id, l.name, o.name, o.servicepercent FROM s_objects o "
                                  "LEFT JOIN s_location l ON l.id = o.locationid "
                                  "WHERE o.pointid = 0 OR o.pointid = ? ORDER BY l.name, o.name"),
                   {ctx.run().idap.get()}, error))
        return std::nullopt;
    QList<TableChoice> objects;
    while (q.next()) {
        const QString name = QStringLiteral("[") + q.value(1).toString() + QStringLiteral("]-") + q.value(2).toString();
        // The service percent is cut to a whole number, as in choose.
        objects.append({q.value(0).toInt(), name, int(q.value(3).toDouble())});
    }
    return objects;
}

std::optional<TableChoice> select_object_for_booking(AppContext& ctx)
{
    QString error;
    const std::optional<QList<TableChoice>> objects = booking_objects(ctx, &error);
    // A failed read shows the error and returns nothing, the same as a cancelled pick.
    if (!objects) {
        ctx.port().show_message(QStringLiteral("Ошибка при выборе объекта... ") + error);
        return std::nullopt;
    }
    ListChoiceRequest request;
    request.captions = {QStringLiteral("Объект")};
    for (const TableChoice& o : *objects)
        request.rows.append({o.name});
    const ListChoiceAnswer answer = ctx.port().choose_from_list(request);
    // The answer's row indexes the same list the rows were built from.
    if (answer.result != 1 || answer.row < 0 || answer.row >= objects->size())
        return std::nullopt;
    return objects->at(answer.row);
}
