#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct WorkplaceSettings;

// The records every paper document of an order is filled from, read from the
// local database. Amounts and quantities come back as raw doubles: a document
// formats them for paper with format_number, a fiscal register takes them as
// they are. Each function reads through the named connection of the calling
// thread and sets `error` (when given) on a database failure.

// Workstation options that shape the item rows.
struct OrderQueryOptions
{
    bool print_note_in_order = false;   // the line's note follows the item name
    bool not_print_combo_staff = false; // no component list after a combo's name
    bool not_print_null_pos = false;    // leave out groups whose quantity sums to 0 or less

    static OrderQueryOptions from(const WorkplaceSettings& settings);
};

// One order's header as its documents show it.
struct OrderHeaderRecord
{
    int order_id = 0;
    QString barcode;
    QString client_name;
    int client_id = 0;
    QString adr, tel, client_info;
    int id_out = 0;
    int printed = 0, closed = 0;
    double discount_percent = 0, service_percent = 0;
    double service_sum = 0;
    int guest_count = 0;
    int object_id = 0; // the table (hall object); 0 for an order without a table
    QString table_name;
    double total_sum = 0;
    QString employee_name;     // the order's employee (the waiter)
    QString pay_employee_name; // who took the payment; empty while unpaid
    QDateTime dt_open;
    QDateTime dt_close, dt_close2; // null while the order is open
    QString note;
    QString ofd_number;
    // The payment type's name; for a split payment each part's type with its
    // sum, e.g. "Наличные(500), Карта(700.5)".
    QString pay_name;
    int paymentid = 0;
    int type_pay = -1; // 0 the point's cash type, 1 its card type, -1 another or a split
    QString rest_name;
    double sum_from_client = 0;
    double discount_sum = 0;
    double clear_sum = 0; // before discount and service: total + discount - service
    double cash = 0;      // the change: sum_from_client - total_sum
    QString info_string;
    int idautomated_point = 0;

    bool has_table() const { return object_id != 0; }
};

// One printed row of an order: the top-level lines of one item, component
// set and price (and note, when asked) added up.
struct OrderItemRow
{
    QString item_name;
    int item_id = 0;
    double price = 0;
    double count = 0;
    double summa = 0;
    double salesum_inf = 0;
    QString dvs_name;
    int dvs_id = 0;
    double d_inf = 0, s_inf = 0;
    double disc_p = 0, serv_p = 0; // whole percents of the row's sum
    QString note;
    QList<int> line_ids;
};

// The header of a kitchen ticket: the order with the time its waiting lines were added.
struct KitchenHeaderRecord
{
    int order_id = 0;
    QString client_name;
    int client_id = 0;
    int id_out = 0;
    int guest_count = 0;
    int object_id = 0;
    QString table_name;
    QString employee_name;
    QDateTime item_dt; // the earliest of the unprinted lines

    bool has_table() const { return object_id != 0; }
};

// A kitchen printer reached through the subdivisions of an order's lines.
struct KitchenPrinter
{
    int id = 0;
    QString name;
    QString sysname; // the system's name of the printer (a queue name, an address, a path)
};

// One row of a kitchen or refusal ticket, with the ids of the lines it stands for.
struct KitchenLineRow
{
    QString item_name;
    int item_id = 0;
    int parent_id = 0;
    double price = 0;
    double count = 0;
    QString dvs_name;
    int dvs_id = 0;
    QDateTime dt;
    QString note; // " (" + note + ")", empty without a note
    int printed = 0;
    QList<int> line_ids;
};

// The header row of `order_id`; nothing when the order does not exist or
// the database failed (then `error` says why).
std::optional<OrderHeaderRecord> build_order_header_sql(int order_id, const QString& connection,
                                                        QString* error = nullptr);

// The printed rows of `order_id`. A non-empty `note_grouping` also keeps
// lines apart by note, discount sum and service sum; `return_marker`
// "return" keeps only the groups that sum to a negative quantity.
QList<OrderItemRow> build_order_items_sql(int order_id, const QString& note_grouping, const QString& return_marker,
                                          const QString& connection, const OrderQueryOptions& options,
                                          QString* error = nullptr);

// The kitchen header of `order_id`; nothing when no line waits for the kitchen.
std::optional<KitchenHeaderRecord> build_kitchen_header_sql(int order_id, const QString& connection,
                                                            QString* error = nullptr);

// The printers the order's waiting lines go to (combo headers left out), by id.
QList<KitchenPrinter> kitchen_printers_of_order(int order_id, const QString& connection, QString* error = nullptr);

// The waiting lines of `order_id` for kitchen printer `printer_id`: positive
// quantities (a sub-order) or negative ones (a refusal).
QList<KitchenLineRow> build_kitchen_lines_sql(int order_id, int printer_id, const QString& connection,
                                              QString* error = nullptr);
QList<KitchenLineRow> build_refusal_lines_sql(int order_id, int printer_id, const QString& connection,
                                              const OrderQueryOptions& options, QString* error = nullptr);
