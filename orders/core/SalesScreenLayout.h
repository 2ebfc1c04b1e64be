#pragma once

#include <QString>

struct WorkplaceSettings;

// What the sales screen shows for the interface and the order on it.
struct SalesScreenLayout
{
    bool tabs = false;           // the deferred-bill tab strip
    bool btn_back = false;       // "Назад"
    bool btn_print = false;      // "Печать счета"
    bool btn_pay = false;        // "Оплата"
    bool btn_request = false;    // "Заявка"
    bool btn_order_status = false; // "Статус заказов"
    bool employee = false;       // the order's employee (salon)
    bool btn_order_note = true;  // "Примечание к счету"
    bool btn_journal = false;    // "Журнал"
    bool btn_materials = false;  // "Матер."
    bool btn_gift = false;
    bool search_panel = false;   // search and its "Тип поиска"
    bool btn_change_price = false; // "Изм. цену"
    bool btn_chat = false;       // "Чат"
    bool barcode = true, guests = true, table = true, service = true, discount = true;
    bool sum_discount = false;   // the sum discount field and its button
    bool manual_discount_enabled = true;
    QString barcode_caption = QStringLiteral("Штрих-код товара");
};

// What the set-up depends on besides the workplace settings.
struct SalesScreenFacts
{
    int interface_code = 0;
    bool printed = false, closed = false;
    bool request_order = false;  // opened from a request
    bool board_running = false;  // the order status board started
    // Workstation options read as text.
    QString doc_request, master_print_order, search_client_by_bc;
};

// The screen's set-up per interface (see the table in the source).
SalesScreenLayout show_btns(const WorkplaceSettings& w, const SalesScreenFacts& facts);
