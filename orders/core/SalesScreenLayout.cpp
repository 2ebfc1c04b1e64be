#include "SalesScreenLayout.h"

#include "WorkplaceSettings.h"

namespace {

// When "Печать счета" is offered.
enum class PrintRule {
    Never,
    WhileOpen,        // neither printed nor closed, and not a request order
    SalonOption,      // only with master_print_order "1", while neither printed nor closed
    OnlyWhenPrinted,  // hidden while the order is not printed
};

// One interface's row of the set-up.
struct InterfaceSetup
{
    int interface_code;
    bool tabs;
    bool back_unless_request; // "Назад" unless "Заявка" is shown
    PrintRule print;
    bool pay;                 // "Оплата" (the salon hides it with master_print_order)
    bool request_option;      // "Заявка" with doc_request "1"
    bool order_status;        // "Статус заказов" while the board runs
    bool salon;               // employee field, "Журнал", "Матер.", no order comment
};

const InterfaceSetup kSetups[] = {
    {2, false, false, PrintRule::Never, false, false, false, false},            // cashier
    {3, false, true, PrintRule::WhileOpen, false, false, true, false},           // waiter
    {5, false, true, PrintRule::WhileOpen, false, false, true, false},           // hall administrator
    {4, true, false, PrintRule::Never, true, true, false, false},                // sales
    {6, true, false, PrintRule::SalonOption, true, false, false, true},          // salon
    {11, false, true, PrintRule::OnlyWhenPrinted, false, false, false, false},   // time billing
};

} // namespace

SalesScreenLayout show_btns(const WorkplaceSettings& w, const SalesScreenFacts& f)
{
    SalesScreenLayout l;
    l.btn_gift = false;
    InterfaceSetup setup{f.interface_code, false, false, PrintRule::Never, false, false, false, false};
    for (const InterfaceSetup& s : kSetups)
        if (s.interface_code == f.interface_code)
            setup = s;

    const bool open_order = !f.printed && !f.closed;
    const bool master_prints = f.master_print_order == QLatin1String("1");
    l.tabs = setup.tabs && w.few_orders == 1;
    l.btn_request = setup.request_option && f.doc_request == QLatin1String("1");
    l.btn_back = setup.back_unless_request && !l.btn_request;
    switch (setup.print) {
    case PrintRule::Never: l.btn_print = false; break;
    case PrintRule::WhileOpen: l.btn_print = open_order && !f.request_order; break;
    case PrintRule::SalonOption: l.btn_print = master_prints && open_order; break;
    case PrintRule::OnlyWhenPrinted: l.btn_print = f.printed; break;
    }
    l.btn_pay = setup.pay && !(setup.salon && master_prints);
    l.btn_order_status = setup.order_status && f.board_running && w.cookreadytoscreen;
    l.employee = setup.salon;
    l.btn_order_note = !setup.salon;
    l.btn_journal = l.btn_materials = setup.salon;

    l.search_panel = w.search_in_menu == 1;
    l.btn_change_price = w.useChangePrice == 1;
    l.btn_chat = w.chat;
    l.barcode_caption = f.search_client_by_bc == QLatin1String("1") ? QStringLiteral("Штрих-код клиента")
                                                                     : QStringLiteral("Штрих-код товара");
    l.barcode = !w.HideBarcode;
    l.guests = !w.HideGuest;
    l.table = !w.HideObject;
    l.service = !w.HideService;
    l.discount = !w.HideDiscount;
    l.sum_discount = w.sum_discount_panel;
    l.manual_discount_enabled = !w.sum_discount_panel;
    return l;
}
