#pragma once

#include "GameSessions.h"

#include <QStringList>
#include <functional>

class AppContext;

// What the session tab shows for the selected object.
struct session_tab
{
    bool has_session = false;
    bool planned = false;
    QStringList lines; // "Время начала: ...", "Сумма: ..." in the order shown
};

// The time-billing screen's actions without widgets: start, extend, close
// now or at the planned time, the tab's texts and the timer rounds.
class GameScreenLogic
{
public:
    GameScreenLogic(AppContext& ctx, GameSessions& sessions);

    // Opens the sales screen (mode 0 new order on the object, else the saved
    // order as a waiter); answers the order id on it when it closed, 0 when none.
    std::function<int(int mode, int order_id, int object_id)> open_sales;
    // Prints the session barcode of an order; empty answer when printed.
    std::function<QString(int order_id)> print_barcode;
    // The prepayment of the selected session's order.
    std::function<bool(int order_id)> prepay;

    // The one way the time-billing screens open the sales screen: while it is
    // open the automatic close and the time-is-up notice wait, so that a close
    // never adds a line under an order the screen holds with its old total.
    int open_sales_screen(int mode, int order_id, int object_id);

    // "Начать сессию" on `object_id` (0: none selected).
    bool start(int object_id, bool timed, int hours, int minutes);
    // "Продлить".
    bool extend(int object_id, bool timed, int hours, int minutes);
    // "Закрыть сессию" and "Закрыть сессию плановым временем".
    bool close_now(int object_id);
    bool close_planned(int object_id);
    // "Распечатать штрихКод".
    void print_session_barcode(int object_id);

    session_tab tab(int object_id);
    // "Сумма: " of the duration being typed, at the object's session tariff.
    QString preview(int object_id, int hours, int minutes);

    // The 30-second round of the automatic close.
    void tmr_auto_close_gamesTimer();

    QString message_line; // the strip under the map
    bool sales_open = false; // set by open_sales_screen while a sales screen is open

private:
    static QString duration_text(qint64 minutes);
    AppContext& ctx_;
    GameSessions& sessions_;
};
