#pragma once

#include "MenuPages.h"
#include "Rights.h"
#include "UserPort.h"
#include "client_records.h"
#include "order_structs.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class AppContext;
class MenuCache;
class TDM_WORK_BASE;

// What a combo composer hands back.
struct ComboChoice
{
    QList<complex_struct> contents;
    double price = 0;
    double count = 0;
};

// One row of the order grid, as the screen shows it.
struct OrderGridRow
{
    QString number, name, count, price, sum, discount_service;
    bool saved = false;
};

// Which editing buttons the screen offers for the order shown.
struct SalesButtons
{
    bool menu = true;          // the menu pages
    bool edit_lines = true;    // quantity, price, note
    bool delete_lines = true;  // delete / cancel, repeat
    bool header = true;        // client, table, guests, discount, service
    bool payment = true;
    bool save = true;
};

// The sales screen without its widgets: the order being edited, the menu
// pages, the taps and scans that add lines, the line actions under their
// rights, and the save sequence. The screen shows what this class holds and
// forwards every event to it.
class SalesLogic
{
public:
    SalesLogic(AppContext& ctx, MenuCache& cache, TDM_WORK_BASE& work);

    // --- the order -----------------------------------------------------------
    // A new order; ask_questions off starts it without the table chooser and
    // the guest question (a fresh deferred-bill tab).
    void init_form(bool from_hall_map = false, bool ask_questions = true);
    bool init_form_show(int order_id, int mode, bool deferred);

    // --- the menu --------------------------------------------------------------
    bool show_page(int parent_id);
    bool page_down();
    bool page_up();
    bool search(const QString& text);
    void menuClick(int index);
    bool item_bar_code(const QString& code, const QString& kind);
    bool add_to_order_table(const menu_struct& entry, const QList<complex_struct>& contents, const QString& unit_name,
                            int unit_id, int certificate_id, double price, double count);

    // --- line actions on a row (0-based) -----------------------------------------
    void change_count(int row);
    void change_price(int row);
    void repeat_row(int row);
    void note_row(int row);
    void delete_row(int row);
    int refuse(int row);
    // A line's own discount and service percent (0 makes the line free of it).
    void line_discount(int row);
    void line_service(int row);

    // --- the order's discount and service ----------------------------------------------
    void order_discount();
    void order_service();
    // The fixed discount amount, spread over the lines (saved with discount id -777).
    void discount_amount();
    // Chooses the client (by id, or by its card's barcode when `barcode` is
    // given) with its price type and discount, asking what must be chosen,
    // and puts it on the order. False (nothing changed) when there is no
    // such client or a question was cancelled.
    bool get_client(int client_id, const QString& barcode = {});
    // Puts a chosen client on the order: the programme's percents, sum
    // discount, certificate and cumulative discount, the client's price type
    // (asking first when it differs from the order's), the lines re-priced.
    // False (nothing changed) when the price type question was refused.
    bool set_client(const ClientSelection& chosen);
    // "Подарок(" + the client's points + ")" when the client's programme pays
    // with points here; empty otherwise.
    QString gift_caption;

    // --- saving --------------------------------------------------------------------
    bool save_order_of_btn(bool print);
    // Leaving the screen: saves what changed (no pre-bill).
    bool leave();

    // --- what the screen shows -------------------------------------------------------
    QList<OrderGridRow> grid_rows() const;
    QString total_text() const;
    QString page_text() const;
    double quantity_in_order(int item_id) const;
    bool tap_in_progress() const { return tap_in_progress_; }
    // When the customer display last showed a line (invalid when not since the reset).
    QDateTime display_shown_at;

    // The list picker with the rules of its columns (see the cpp).
    ListChoiceAnswer choose_from_list(const QString& first_column, const QStringList& captions,
                                      const QList<QStringList>& rows);

    // --- state -----------------------------------------------------------------------
    order_header_struct header;
    QList<order_table_struct> lines;
    QList<menu_struct> menu_store;
    MenuPageState page_state;
    QString search_text;
    bool was_modyfied_h = false, was_modyfied_t = false;
    QList<order_table_struct> before_refuse;
    bool deferred = false;
    // A deferred bill that the order being saved replaces: it is deleted in
    // the save's own transaction, so it can never come back once saved.
    int replaces_deferred_bill = 0;
    int selected_row = -1;
    SalesButtons buttons;

    // --- what other parts of the program plug in ------------------------------------------
    std::function<std::optional<ComboChoice>(const menu_struct&)> compose_combo; // the combo composer
    std::function<std::optional<int>(const menu_struct&)> sell_certificate;      // certificate sale: its id
    std::function<bool()> choose_table;                                          // the table chooser
    std::function<void(order_header_struct&)> apply_client;                       // the order's client and programme
    std::function<QString(int order_id)> set_table_state;                        // hall map; an error text
    std::function<void(int order_id)> mark_request_printed;                      // delivery request, after commit
    std::function<void(int order_id)> clear_time_billing_end;                    // time billing
    std::function<void()> changed;                                               // redraw

private:
    double price_in_type(int item_id, int price_type, double current) const;
    int interface_code() const;
    bool locked_interface() const; // cashier and hall administrator
    void recalc();
    // A whole percent (or amount) typed on the pad; -1 when it is no number.
    std::optional<int> ask_percent(const QString& caption, int preset);
    void clear_line_percents();
    bool line_percent_allowed(int row, const QString& right, const QString& password_column, const QString& title,
                              const QString& saved_refusal);
    void notify();
    bool valid_row(int row) const;
    std::optional<double> ask_quantity(const QString& caption, bool fractions);
    bool check_range(double value);
    double forced_whole(double quantity, bool service, bool weighed);
    bool stock_allows(const QString& name, int item_id, bool weighed, double wanted, bool short_refusal);
    void add_found_item(const menu_struct& entry, const LabelCode& label);
    bool choose_item(const QList<menu_struct>& found, menu_struct* chosen);
    std::optional<double> choose_price_type(int item_id, double menu_price);
    void apply_note(order_table_struct& line, const QString& note);
    QString manual_note_text(const QString& caption);
    bool load_order(int order_id, bool deferred);
    bool delete_replaced_deferred_bill();

    AppContext& ctx_;
    MenuCache& cache_;
    TDM_WORK_BASE& work_;
    MenuPages pages_;
    Rights rights_;
    bool tap_in_progress_ = false;
};
