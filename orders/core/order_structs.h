#pragma once

#include <QList>
#include <QString>

// The order being edited on the sales screen: one header and its lines.
// Doubles are amounts and quantities; percents are whole numbers.

// One position of the menu page shown (copied from the menu cache).
struct menu_struct
{
    int pos_id = 0;       // t_menu_items.id with a menu, the item id without; 0 for "В начало"
    int item_id = 0;
    int in_stop_list = 0;
    int parentid_g = 0;   // parent group's position id (0 = root)
    int item_group = 0;   // the item's catalogue group (s_items.parentid), with or without a menu
    QString name;
    double price = 0;     // the time price when one is in force, else the menu price
    int isgroup = 0;
    int division_id = 0;  // kitchen division / printer
    int weight = 0;       // 1 = sold by weight
    QString mainShtrih;
    int complex = 0;
    int certificate = 0, certificate_id = 0;
    double remain_count = 0;
    int isservice = 0;
    int isdish = 0;       // cook type; 3 keeps the item out of stock checks
    int has_specification = 0;
    int measure_id = 0;
};

// One content of a combo line.
struct complex_struct
{
    int pos_id = 0;
    int item_id = 0;
    int parent_id = 0;
    int division_id = 0;
    int printed = 0;
    QString item_name, prot_item_name;
    double count = 0, price = 0, sum = 0;
    int new_service = 0, service_percent = 0;
    double service_sum = 0;
    int new_discount = 0, discount_percent = 0;
    double discount_sum = 0;
    double sale_sum = 0;
    int status = 0;
    int weight = 0;
    QString note;
    int complex = 0;
    int group_id = 0;
    int measure_id = 0;
};

// One line of the order.
struct order_table_struct
{
    int pos_id = 0;        // t_order.id of a saved line; the menu position of a new one
    int item_id = 0;       // 0 marks a line whose item no longer exists
    int parentid_g = 0;    // the item's catalogue group (s_items.parentid)
    int parent_id = 0, parent_itemid_combo = 0;
    int division_id = 0;
    int printed = 0;
    QString item_name;     // shown name (with combo contents, unit or notes)
    QString prot_item_name; // the item's plain name
    double count = 0, price = 0, sum = 0;
    int new_service = 0, service_percent = 0;
    double service_sum = 0;
    int new_discount = 0, discount_percent = 0;
    double discount_sum = 0;
    int old_discount = 0, old_service = 0;
    double sale_sum = 0;
    int status = 0;        // 0 new (only in memory), 1 saved
    int temp = 0, temp_status = 0;
    int weight = 0;
    QString mainShtrih, note;
    int complex = 0;
    int certificate_id = 0;
    QList<complex_struct> complex_array;
    int source_return_table_pos_id = 0;
    int gift_level_id = 0;
    double remain_count = 0;
    int isservice = 0, isdish = 0;
    int tarif_id = 0, object_id = 0;
    int measure_id = 0;
    int coocked = 0;       // on a cancellation line: minus the cancelled line's t_order.id

    // A time-billed line: its note holds the hours and minutes ("ч." and
    // "м."), or it carries its tariff.
    bool is_time_billed() const
    {
        return tarif_id > 0 || (note.contains(QStringLiteral("ч.")) && note.contains(QStringLiteral("м.")));
    }
};

// One part of a split payment.
struct pay_type_sum
{
    int id_pay = 0;
    double sum_pay = 0;
    double cash_pay = 0;
};
using arr_pay_type = QList<pay_type_sum>;

struct order_header_struct
{
    int id = 0;            // d_order.id; 0 while never saved
    int parent_id = 0;
    int change_id = 0;
    int employee_id = 0;
    int payment_id = 0;
    int discount_id = 0;
    int type_price_id = 0, type_price_id_old = 0;
    int use_position_discount = 0;
    int use_sum_discount = 0;
    int use_Cumulative_Discount = 0;
    int sum_For_Cumulative_Discount = 0;
    double full_sum = 0;
    int dicount_itemid = 0, item_dicount_percent = 0, item_service_percent = 0;
    double sum_value = 0;
    int use_certificates = 0, certificate_id = 0;
    double certificate_sum = 0;
    int t_certificate_id = 0;
    int client_id = 0, object_id = 0, guest_count = 0;
    int printed = 0, closed = 0;
    int service_percent = 0, discount_percent = 0;
    int old_discount = 0, old_service = 0;
    double service_sum = 0, discount_sum = 0, total_sum = 0;
    double sum_from_client = 0;
    int idap = 0, wpid = 0;
    QString note;
    int gift_count = 0;
    arr_pay_type payTypes;
    // Shown with the order, not stored in d_order.
    QString idout, client_name, object_name, employee_name;
    bool local_sum_discount = false; // the workstation's own sum discount (written as -777)
};
