#pragma once

#include "HallMap.h"
#include "SalesScreen.h"

#include <functional>
#include <optional>

class AppContext;

// What a tap on an object or the map's buttons does in each mode, without
// widgets. The form draws what this class answers and forwards taps to it.
class ObjectDesignLogic
{
public:
    ObjectDesignLogic(AppContext& ctx, HallMap& map, MapMode mode, int income_object_id = 0, int income_order_id = 0);

    MapMode mode() const { return mode_; }

    // Opens the sales screen: mode 0 with a table for a new order, or a
    // saved order in `mode`; answers whether the map's form should close.
    std::function<bool(int mode, int order_id, int table_id)> open_sales;

    // "use": the object chosen for the order (a busy one only after the
    // question); the order's link to its former table is removed.
    std::optional<TableChoice> choose(const map_object& object);
    // "of": opens a new order on a free object, or the employee's order on
    // a busy one (a list when several). True when the form should close.
    bool open_for_waiter(const map_object& object);
    // "create": removes an object from the map after the checks and the question.
    bool remove_from_map(const map_object& object);
    // "create", the status caption of a busy object: frees it after asking.
    bool free_object(const map_object& object);
    // "Очистить помещение".
    bool clear_hall(int location_id);

    // One line under the map ("Счет закреплен за другим сотрудником...").
    QString message_line;

private:
    AppContext& ctx_;
    HallMap& map_;
    MapMode mode_;
    int income_object_id_;
    int income_order_id_;
};

// The booking journal's object picker (TFM_SELECT_OBJECT): the point's
// objects named "[" + hall + "]-" + object; nothing when cancelled.
std::optional<TableChoice> select_object_for_booking(AppContext& ctx);
// The objects that picker lists; nothing when the read failed.
std::optional<QList<TableChoice>> booking_objects(AppContext& ctx, QString* error);
