#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class AppContext;

// The four ways the hall map works (its mode texts).
enum class MapMode { Create, Use, Of, Game };
MapMode map_mode_of(const QString& text); // "create", "use", "of", "game"

// The display states of an object.
enum ObjectState { kFree = 0, kBusy = 1, kFinishing = 2, kBooked = 3 };
QString state_caption(int state); // "Свободен", "Занят", "Завершается", "Бронь"

struct hall_struct
{
    int id = 0;
    QString name;
};

// One object button of the map as drawn: position and size in map units.
struct map_object
{
    int object_id = 0;
    QString name;
    int x = 0, y = 0, w = 0, h = 0; // w, h 0: the default size
    int shape = 0;                  // corner rounding
    int location_id = 0;
    int state = kFree;
    QStringList lines; // the caption lines under the name
    QString caption() const; // name + "\r\n" + each line + "\r\n"
};

// An object of the point as the designer lists it.
struct object_struct
{
    int id = 0;
    QString name;
    int location_id = 0;
    double service_percent = 0;
    int pos_port = 0; // relay channel counted from 0
    bool placed = false;
};

// One open order sitting on an object.
struct object_order
{
    int order_id = 0;
    QString idout;
    int guest_count = 0;
};

// The hall map's data: halls, placed objects with their states, order links
// and the designer's changes. UI thread, main connection. Each operation
// reports its failure through the UI port and answers false / empty.
class HallMap
{
public:
    explicit HallMap(AppContext& ctx);

    // Halls of the point (pointid 0 or the point), by name.
    QList<hall_struct> halls();
    // The placed objects of a hall (all of them when `location_id` is 0) with
    // their states and captions, read in four queries whatever the number of
    // objects. `ok` false when a query failed (already shown).
    QList<map_object> show_restaruant_map(int location_id, MapMode mode, bool* ok = nullptr);

    // Order links: 1 links the order unless linked, 0 removes that link, -1
    // removes every link of the object. Object 0 does nothing.
    bool set_status_to_object(int object_id, int order_id, int action);
    // After a save or a payment: a paid order leaves every table, an open
    // one sits on its own table only. An error text, empty when fine.
    QString set_table_state(int order_id);

    bool object_busy(int object_id);
    // The logged-in employee's unpaid orders on an object.
    QList<object_order> employee_orders_on(int object_id, int employee_id);
    // The object as an order's table choice (name, id, service percent).
    bool object_choice(int object_id, QString* name, double* service_percent);
    bool object_has_tariffs(int object_id);

    // --- designer ---------------------------------------------------------
    QList<object_struct> point_objects(int location_id);
    bool add_to_map(const object_struct& object, int h, int w, int shape, int relay_port_from_1, int x, int y);
    bool update_on_map(int object_id, int h, int w, int shape, int relay_port_from_1);
    bool save_position(int object_id, int x, int y);
    bool set_all_sizes(const QList<int>& object_ids, int h, int w);
    // Places every object of the hall not on the map yet; the number placed,
    // -1 on failure. "Помещения отсутствуют..." / "Объекты отсутствуют..." shown here.
    int place_objects(int location_id, bool halls_on);
    // A workstation whose map is still empty gets every object of the point
    // placed in rows, hall by hall, so that the waiter's hall and the time
    // billing work from the first start. Nothing when any object is placed.
    void place_all_if_empty(bool halls_on);
    // Removes an object's map row, links and sessions.
    bool remove_object(int object_id);
    // Frees an object: status 0, its sessions and its order links go.
    bool free_object(int object_id);
    // Every map row, link and session of a hall (all with 0).
    bool clear_hall(int location_id);
    bool shift_open();

private:
    QSqlDatabase db() const;
    void fail(const QString& operation, const QString& message, const QString& error);
    bool exec_all(const QStringList& statements, const QVariantList& values, QString* error);

    AppContext& ctx_;
};
