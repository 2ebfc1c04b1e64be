#pragma once

#include "KitchenLists.h"

class AppContext;
class OrderStatusBoard;

// What the kitchen screens keep between rebuilds: the options read when a
// screen opens, the chosen status, the selected order and both lists.
class KitchenScreen
{
public:
    KitchenScreen(AppContext& ctx, OrderStatusBoard* board, bool kitchen_screen);

    // init_form_cook: reads the options and the chosen divisions.
    void init_form_cook();
    // Rebuilds both lists for `status` (-1: the default filter). The order
    // selected before stays selected. A failed rebuild keeps the old lists.
    bool rebuild(int status);
    // The same status again (the timer and "Обновить").
    bool refresh() { return rebuild(filter.status); }
    void select_order(int row);
    // Double-click on a line of the kitchen screen.
    void advance(int line_row);
    // "Выход": the exit password of the point.
    bool may_leave();

    // The divisions chosen on this workstation (per employee with personalDivs).
    QList<int> chosen_divisions();
    // Whether the division check list may be opened: a cook's own choice
    // (personalDivs) is free, the workstation's asks the settings password.
    bool may_choose_divisions();
    // Stores one division's choice and reads the chosen divisions again.
    void choose_division(int division_id, bool chosen);

    bool status_buttons = false;
    bool color_check = false;
    bool auto_refresh = true;
    KitchenFilter filter;
    QList<KitchenOrderRow> orders;
    QList<KitchenDishRow> lines;
    int selected_order = -1;

private:
    bool read_lines();

    AppContext& ctx_;
    OrderStatusBoard* board_;
    bool rebuilding_ = false;
    QString selected_caption_;
};
