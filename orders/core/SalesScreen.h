#pragma once

#include "SalesScreenLayout.h"
#include "order_structs.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class AppContext;
class MenuCache;
class OrderStatusBoard;
class SalesLogic;
class TDM_WORK_BASE;

// One line of a delivery request turned into an order.
struct RequestLine
{
    int item_id = 0;
    double quantity = 0;
    double price = 0; // the request's own price, used when the item is gone
};

// What the sales screen is opened for (open_sales_screen).
struct SalesScreenRequest
{
    int mode = 0;      // 0 new order, -1 from a request, else a saved order in that mode
    int order_id = 0;
    int table_id = 0;
    int client_id = 0;
    int request_id = 0;
    QString request_note;
    QList<RequestLine> request_lines;
};

// One deferred-bill tab: the bill's d_order_temp id (above 0), 0 for a new
// order not deferred yet, -1 for the "+" tab.
struct DeferredTab
{
    int number = 0;
    QString caption;
};

// A table (hall object) chosen for the order.
struct TableChoice
{
    int id = 0;
    QString name;
    int service_percent = -1; // below 0: the table has none
};

// The header as the screen draws it (repaint_header).
struct HeaderTexts
{
    QString client, table, guests, discount, sum_discount, service, employee, total, price_type, order_label;
    bool price_type_shown = false;
};

// Actions other parts of the program provide. An action nobody has plugged
// in yet tells the person so ("not available yet"), never does nothing.
struct SalesScreenHooks
{
    std::function<void(SalesLogic&)> choose_client;   // the client card and its programme
    std::function<bool(SalesLogic&)> pay;             // payment; true when the order was paid
    std::function<std::optional<TableChoice>(const order_header_struct&)> hall_map; // the hall map, mode "use"
    std::function<std::optional<TableChoice>()> choose_table; // the plain table chooser without the hall map
    std::function<bool(int object_id)> game_running;  // a time-billed game still runs on the table
    std::function<bool(int order_id)> game_running_on_order; // a time-billed session still runs on the order
    std::function<QString(int order_id)> set_table_state;  // the hall map's links after a save; an error text
    std::function<void(int order_id)> clear_time_billing_end; // the pre-bill ends the time-is-up notice
    std::function<void(SalesLogic&)> make_request;    // "Заявка"
    std::function<void()> journal, materials, chat, gift;
    std::function<bool()> sync_running;               // a synchronisation thread runs now
};

// The sales screen as a whole, without widgets: opening it for a mode, the
// set-up per interface, the header and its actions, pre-bill, "Назад",
// "Выход" and the close check, the deferred-bill tabs and the timers. The
// order itself (menu, lines, saving) is SalesLogic's. UI thread.
class SalesScreen
{
public:
    // Close results of the screen.
    static constexpr int kStays = 0;
    static constexpr int kClosed = 8;       // the calling list stays
    static constexpr int kClosedItself = 13; // after printing or leaving: the calling list may close too

    SalesScreen(AppContext& ctx, SalesLogic& sales, TDM_WORK_BASE& work, MenuCache& cache);

    // --- opening ------------------------------------------------------------------
    bool open(const SalesScreenRequest& request);
    void show_btns();
    HeaderTexts repaint_header();
    // The close-the-list flag for the caller.
    bool close_calling_list() const;

    // --- header actions ------------------------------------------------------------------
    void btn_guest_countClick();
    void btn_tableClick();
    void btn_employeeClick();
    void btn_order_noteClick();
    void btn_clientClick();
    void btn_discountClick();
    void btn_serviceClick();
    void btn_sum_discountClick();

    // --- leaving ----------------------------------------------------------------------
    void btn_printClick();
    void btn_backClick();
    void btn_exitClick();
    void btn_payClick();
    void btn_requestClick();
    // The window is asked to close: false keeps it open.
    bool FormCloseQuery();
    // After an action set a close result: true when the screen may close
    // now; false (the close check refused) puts the screen back to work.
    bool finish_close();

    // --- deferred bills -------------------------------------------------------------------
    void restoreTempOrders();
    void add_new_tab(int deferred_id, bool start_new_order);
    void add_new_tab_plus();
    // Leaving the current tab; false keeps it (its order could not be stored).
    bool div_tabChanging();
    void div_tabChange(int index);
    int save_order_to_temp();
    // Asks to change to tab `index`: leaving, then entering.
    void change_tab(int index);

    // --- timers -----------------------------------------------------------------------------
    QString tmr_clockTimer() const;           // every 1000 ms: "hh:mm"
    void tmr_displayTimer();                  // the customer display back to its default texts
    bool tmr_menu_refreshTimer();             // every 15000 ms; true when the page was redrawn

    // Shows that an action belongs to a part of the program not built yet.
    void not_available(const QString& caption);

    // --- state --------------------------------------------------------------------------------
    int on_request = 0; // the opening mode
    int close_result = kStays;
    SalesScreenLayout layout;
    QList<DeferredTab> tabs;
    int current_tab = 0;
    bool working_area_shown = true; // the busy guard: hidden while a long action runs
    QString message_line;           // the screen's message strip
    QString request_label;          // " Примечание: " + the request's note
    SalesScreenHooks hooks;
    OrderStatusBoard* board = nullptr;
    std::function<void()> changed;   // redraw
    std::function<void()> tabs_changed;

private:
    int interface_code() const;
    bool sales_or_salon() const;
    bool lines_would_be_dropped() const;
    bool abandon_allowed();
    // Back, pre-bill and payment close without the close check (by_action).
    void close_with(int result, bool by_action);
    void open_from_request(const SalesScreenRequest& request);
    void show_tab(int index);
    int order_tab_count() const;
    QString deferred_caption(int deferred_id);
    void drop_current_tab();
    void notify();

    AppContext& ctx_;
    SalesLogic& sales_;
    TDM_WORK_BASE& work_;
    MenuCache& cache_;
    bool close_check_passed_ = false;
    bool closing_by_action_ = false;
    bool entering_tab_ = false;
};

// The plain table chooser "Выберите стол": the halls of the point (when
// halls are used), then their tables. Nothing when the person cancelled.
std::optional<TableChoice> choose_table_from_list(AppContext& ctx);

// The plain client chooser: the clients (not their folders) by name, with
// their phones. The chosen client's id; nothing when the person cancelled.
std::optional<int> choose_client_from_list(AppContext& ctx);
