#pragma once

#include "KeyBindings.h"

#include <QList>
#include <QString>

class AppContext;

// One row of the waiter's order list.
struct WaiterOrderRow
{
    int order_id = 0;
    int printed = 0;
    QString status, idout, table, total, client;
    QString goods; // extended mode: "2 x Чай<br>1 x Салат", with the kitchen's state when asked for
    QString notes; // extended mode: the note itself; else "Есть примечание" when there is one
};

// The waiter's order list ("Сотрудник: ...") without widgets: the logged-in
// waiter's open orders of the current shift, and the extended mode kept in
// the configuration store (of_full_mode).
class WaiterOrders
{
public:
    explicit WaiterOrders(AppContext& ctx);

    QString employee_caption() const;
    // "d.M.yyyy hh:mm" of the program's clock.
    QString clock_text() const;

    bool full_mode();
    void set_full_mode(bool on);
    // Whether each dish shows whether the kitchen has cooked it (workstation
    // setting more_data_in_of).
    bool kitchen_states() const;
    // "Новый счет" is not offered in the tariffers' interface.
    bool new_order_allowed() const;

    // A key pressed on the list, by the bindings of "waiter_form"; true when bound.
    bool key_binding(int key_code, const KeyBindings::Handlers& handlers);

    // The rows; false (with the error shown) when they could not be read.
    bool read(QList<WaiterOrderRow>& rows);

private:
    QString goods_of(int order_id, bool states);

    AppContext& ctx_;
};
