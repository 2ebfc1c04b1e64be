#pragma once

#include "CashDeskHooks.h"
#include "CashDeskList.h"

class AppContext;

// The order options of the desk ("Дополнительные опции") for the selected
// order: each entry checks its right or point password, then acts or hands
// over to the part that does the work.
class OrderOptions
{
public:
    OrderOptions(AppContext& ctx, CashDeskHooks& hooks, bool cashier_mode);

    // Entries hidden on points of type 3 and 4.
    bool point_type_hides_entries() const;
    bool shows_return() const { return cashier_mode_; }

    // "Разблокировать счет": the printed lock is lifted with its audit entry
    // and journal line in one transaction. True when unlocked.
    bool unlock(const DeskOrderRow* order);
    // "Сменить сотрудника". True when the order got another employee.
    bool change_employee(const DeskOrderRow* order);
    // "Разбить счет" and "Перенос блюд": true when their screen was opened
    // (the desk then shows the orders as they are now).
    bool split(const DeskOrderRow* order);
    bool move_items(const DeskOrderRow* order);
    void table_designer();
    void stop_list();
    void print_labels();
    void return_order(const DeskOrderRow* order);

private:
    // Neither paid nor printed; otherwise says which.
    bool still_editable(const DeskOrderRow& order);
    // Hands over to `hook`, or says the function is not available yet.
    void hand_over(const std::function<void()>& hook, bool present);

    AppContext& ctx_;
    CashDeskHooks& hooks_;
    bool cashier_mode_;
};
