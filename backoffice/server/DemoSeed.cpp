/*
 * Fills an empty store with a complete demo installation in one transaction: the account and its
 * two workplaces, and then every reference table the workstations download. This includes the
 * point, staff and rights, catalogue and menu, combo lunch, happy-hour prices, halls and tariffs,
 * clients, discounts, certificates, stock, an account script and a welcome chat message. Rows are
 * written through ReferenceRows under a single marker. Ids are fixed numbers that the tables use
 * to point at each other, such as items, menu rows and objects, so changing one id means changing
 * every row that refers to it.
 */
#include "DemoSeed.h"

#include "Accounts.h"
#include "ClientMoneyEndpoints.h"
#include "InstallationSettings.h"
#include "ReferenceEndpoints.h"
#include "ReferenceRows.h"
#include "Store.h"
#include "employee_codes.h"

#include <QDate>

namespace {

// One demo staff member. The fixed id is reused in s_employee, in the interface links, in the
// workplace links and in the rights row.
struct Employee
{
    int id;
    const char* name;
    const char* code;
    QList<int> interfaces;
    int service_percent = 0; // a salon master's share of services and goods
    // Goes to e_itempercent beside service_percent. Staff who are not masters keep both at 0.
    int item_percent = 0;
};

// Interface numbers the login pad offers: cashier 2, waiter 3, sales 4, hall administrator 5, salon 6,
// receipt registration 7 (the salon's masters), cook 8, time billing 11.
const Employee kEmployees[] = {
    {1, "Ольга Кассирова", "1111", {2}},
    {2, "Иван Официантов", "2222", {3}},
    {3, "Мария Продавцова", "3333", {4}},
    {4, "Пётр Поваров", "4444", {8}},
    {5, "Анна Администратова", "5555", {5, 2, 3, 11}},
    {6, "Светлана Мастерова", "6666", {6, 7}, 40, 10},
    {7, "Елена Стилистова", "7777", {7}, 35, 10},
};

// Every right name that rights_of can grant. Each name becomes a column set to 1 in the employee's
// t_employee_front_rights row.
const char* const kRights[] = {
    "can_discount", "can_service", "can_change_note", "can_delete_row", "can_refuse_row", "can_stop_list",
    "can_unblock_order", "can_change_employee", "can_div_order", "can_move_items", "can_object_design",
    "can_print_label", "can_return", "can_add_money", "can_take_money", "can_add_client", "view_report_cash",
    "view_total_report", "view_x_report", "view_akt", "view_remainder_report", "view_return_report",
    "view_refuse_report", "view_material_report", "view_salon_report",
};

// Rights per employee: the administrator has all, the others what their work needs.
QStringList rights_of(int employee)
{
    // Only ids 1 to 4 have their own lists. The default branch gives the whole kRights list to
    // every other id, so employees 5, 6 and 7 all receive it. Employee 4 (the cook) gets an empty
    // list, and so a rights row with only its id columns.
    switch (employee) {
    case 1:
        return {QStringLiteral("can_return"), QStringLiteral("can_add_money"), QStringLiteral("can_take_money"),
                QStringLiteral("can_add_client"), QStringLiteral("view_report_cash"), QStringLiteral("view_x_report"),
                QStringLiteral("view_total_report"), QStringLiteral("can_change_note"), QStringLiteral("view_akt"),
                QStringLiteral("view_return_report"), QStringLiteral("view_refuse_report"),
                QStringLiteral("view_salon_report")};
    case 2:
        return {QStringLiteral("can_change_note"), QStringLiteral("can_move_items"), QStringLiteral("can_div_order")};
    case 3:
        return {QStringLiteral("can_change_note"), QStringLiteral("can_add_client"), QStringLiteral("can_print_label")};
    case 4:
        return {};
    default:
        QStringList all;
        for (const char* right : kRights)
            all << QLatin1String(right);
        return all;
    }
}

} // namespace

// Takes the store lock before opening the transaction, and holds both until the function returns.
// Any failure returns before commit, so neither the data nor the "seed" meta entry is committed.
bool DemoSeed::run(QString* error)
{
    auto guard = store_.lock();
    StoreTransaction transaction(store_.db());
    if (!add_account(error) || !add_reference_data(error))
        return false;
    // Set inside the same transaction, so the meta entry is committed only together with the data.
    store_.set_meta(QStringLiteral("seed"), QStringLiteral("demo"));
    if (!transaction.commit()) {
        *error = QStringLiteral("the demo data could not be committed");
        return false;
    }
    return true;
}

bool DemoSeed::add_account(QString* error)
{
    AccountRecord account;
    account.name = QLatin1String(demo::kAccount);
    account.display_name = QStringLiteral("Демо-кафе «Зерно»");
    account.partner_name = QStringLiteral("Сервисный партнёр «Демо»");
    account.partner_phone = QStringLiteral("+7 (700) 000-00-00");
    account.partner_email = QStringLiteral("partner@example.com");
    account.m_usediscount = account.m_usedeposit = account.m_usecertificate = account.m_usetarifs = true;
    account.m_usechats = true;
    // The café takes cards on both terminals (emulated beside the program).
    account.use_card_terminal = account.use_senim = true;
    // add_workplace needs the new account id, and 0 is treated below as a failed insert.
    const int account_id = accounts_.add_account(account);
    // Both workplaces share one password and the point id kIdap. The second one has the fixed id
    // 2, which matches wpid 2 in the t_employee_workplace links.
    WorkplaceRecord first{demo::kWpid, account_id, QLatin1String(demo::kWorkplaceLogin),
                          QLatin1String(demo::kWorkplacePassword), QStringLiteral("Касса 1"), demo::kIdap, 1, 2, 1};
    WorkplaceRecord second{2, account_id, QLatin1String(demo::kSecondWorkplaceLogin),
                           QLatin1String(demo::kWorkplacePassword), QStringLiteral("Касса 2 (бар)"), demo::kIdap, 1, 2, 1};
    // Short-circuit order: when account_id is 0, no workplace insert is attempted.
    if (account_id == 0 || !accounts_.add_workplace(first) || !accounts_.add_workplace(second)) {
        *error = QStringLiteral("the demo account could not be stored");
        return false;
    }
    return true;
}

// Builds the BeforeOrderSave script: for each order line it totals the quantity of all lines with
// the same itemid, and it sets REZ and a message when a total exceeds 20. The lines end in CR LF.
QString DemoSeed::house_rule_script()
{
    const QString house_rule = QString::fromUtf8(
        "// Не больше 20 штук одного товара в счете\r\n"
        "function Field(lines: TJSONArray; i: Integer; name: string): string;\r\n"
        "begin\r\n"
        "\tResult := JSONToObj(lines.Items[i]).Values[name].Value;\r\n"
        "end;\r\n"
        "var lines: TJSONArray; i, j: Integer; count: Double;\r\n"
        "begin\r\n"
        "\tlines := JSONToArr(json.Values['t_order']);\r\n"
        "\tfor i := 0 to lines.Count - 1 do begin\r\n"
        "\t\tcount := 0;\r\n"
        "\t\tfor j := 0 to lines.Count - 1 do\r\n"
        "\t\t\tif Field(lines, j, 'itemid') = Field(lines, i, 'itemid') then\r\n"
        "\t\t\t\tcount := count + StrToFloat(Field(lines, j, 'quantity'));\r\n"
        "\t\tif count > 20 then begin\r\n"
        "\t\t\tREZ := True;\r\n"
        "\t\t\tmess := 'Не больше 20 штук одного товара: ' + Field(lines, i, 'prot_item_name');\r\n"
        "\t\t\texit;\r\n"
        "\t\tend;\r\n"
        "\tend;\r\n"
        "end.");
    QString stored_rule = house_rule;
    // Each CR LF pair, quote, tab and semicolon becomes a marker sequence, so the stored text has
    // none of these characters. For example, "\t\tcount := 0;\r\n" becomes "#_9_#_9_count :=
    // 0#_59_#_13_#_10_". No replacement produces a character that a later replacement looks for,
    // so the order of the calls does not change the result.
    stored_rule.replace(QLatin1String("\r\n"), QLatin1String("#_13_#_10_"))
        .replace(QLatin1Char('\''), QLatin1String("#_39_"))
        .replace(QLatin1Char('\t'), QLatin1String("#_9_"))
        .replace(QLatin1Char(';'), QLatin1String("#_59_"));
    return stored_rule;
}

bool DemoSeed::add_reference_data(QString* error)
{
    // Inserts into reference tables and writes certificate numbers and stock, all inside the
    // transaction run opened. Every row shares one marker taken from the store.
    ReferenceRows rows(store_);
    const QString marker = store_.next_marker();
    const InstallationSettings installation(store_.data_dir());
    // The point's six protection passwords all get this one value, derived from the demo password
    // and the installation's first salt. The plain demo password is never written.
    const QString point_password = derive_point_password(QLatin1String(demo::kPointPassword), installation.code_salt_a);
    bool ok = true;
    // Once ok is false, each later add skips its insert. error therefore keeps the message from
    // the first failure, and the function returns false.
    const auto add = [&](const char* table, const Row& row) {
        ok = ok && rows.insert(QLatin1String(table), row, marker, error);
    };
    // Text literals are read as UTF-8 because most of them are Cyrillic. Numbers go straight into
    // QVariant as int or double.
    const auto s = [](const char* text) { return QVariant(QString::fromUtf8(text)); };

    // The point.
    add("s_automated_point",
        {{"id", demo::kIdap}, {"name", s("Кафе «Зерно»")}, {"menuid", 1}, {"menu_root_id", 0}, {"cashid", 1},
         {"slipid", 2}, {"useFR", 1}, {"cumulativeTypePay", 3}, {"allowdividepaytype", 1}, {"useCumulativeSystem", 1}, {"warehouseid", 1}, {"organisation", 1},
         {"nameForPrint", s("Кафе «Зерно»")}, {"infostring", s("Спасибо за визит! Ждём вас снова.")},
         {"servicepercent", 10.0}, {"useservicepercent", 0}, {"printsubord", 1}, {"printsubordinfastfood", 1},
         {"printorder", 1}, {"printorderpay", 1}, {"uselocation", 1}, {"useTableDesign", 1}, {"askguestcount", 1},
         {"waitercantakepayment", 0}, {"delete_orders", 1}, {"SearchInMenu", 1}, {"blockZeroSale", 1},
         {"rememberAboutDiscount", 1}, {"cash_can_change_order", 1}, {"jTimeStart", s("2024-01-01 09:00:00")},
         {"jTimeEnd", s("2024-01-01 23:00:00")}, {"pwdorderunlock", point_password}, {"pwdrefuse", point_password},
         {"pwdDiscount", point_password}, {"pwdreturn", point_password}, {"pwdReportRemains", point_password},
         {"pwdReportMaterial", point_password}});

    // Staff.
    const int interface_values[] = {2, 3, 4, 5, 6, 7, 8, 11};
    const char* interface_names[] = {"Кассир", "Официант", "Режим продаж", "Администратор зала", "Салон",
                                     "Регистрация чеков", "Повар", "Тарификаторы"};
    // The 8 matches the length of both arrays. Each interface row uses its login-pad number as
    // both id and value.
    for (int i = 0; i < 8; ++i)
        add("s_interfaces", {{"id", interface_values[i]}, {"name", s(interface_names[i])}, {"value", interface_values[i]}});
    // Link ids run on across all employees. Employee 1 gets 1, employees 2 to 4 get 2 to 4,
    // employee 5 gets 5 to 8, employee 6 gets 9 and 10, and employee 7 gets 11.
    int link = 1;
    for (const Employee& e : kEmployees) {
        add("s_employee", {{"id", e.id}, {"name", s(e.name)},
                           {"password", derive_employee_code(QLatin1String(e.code), installation.code_salt_a,
                                                             installation.code_salt_b)},
                           {"isuser", 1}, {"mark_deleted", 0}, {"e_itemservicepercent", e.service_percent},
                           {"e_itempercent", e.item_percent}});
        for (int value : e.interfaces)
            add("t_employee_interface", {{"id", link++}, {"employeeid", e.id}, {"rollid", value}});
        // Link ids are derived from the employee id so they never collide. Employee 6 gets 61, 62
        // and 63, for wpid 1, 2 and 3.
        add("t_employee_workplace", {{"id", e.id * 10 + 1}, {"employeeid", e.id}, {"wpid", 1}});
        add("t_employee_workplace", {{"id", e.id * 10 + 2}, {"employeeid", e.id}, {"wpid", 2}});
        add("t_employee_workplace", {{"id", e.id * 10 + 3}, {"employeeid", e.id}, {"wpid", 3}});
        // One rights row per employee, with id and empid both equal to the employee id, followed
        // by one column per granted right.
        Row rights{{"id", e.id}, {"empid", e.id}};
        for (const QString& right : rights_of(e.id))
            rights.append({right, 1});
        add("t_employee_front_rights", rights);
    }

    // Kitchen divisions and their printers.
    add("s_printers", {{"id", 1}, {"name", s("Кухня")}, {"sysname", s("kitchen")}});
    add("s_printers", {{"id", 2}, {"name", s("Бар")}, {"sysname", s("bar")}});
    add("s_subdivision", {{"id", 1}, {"name", s("Кухня")}, {"printerid", 1}});
    add("s_subdivision", {{"id", 2}, {"name", s("Бар")}, {"printerid", 2}});

    // Catalogue: groups, then items (id, group, name, price, division, unit, extras).
    add("s_units_of_measurement", {{"id", 1}, {"name", s("шт")}});
    add("s_units_of_measurement", {{"id", 2}, {"name", s("кг")}});
    add("s_units_of_measurement", {{"id", 3}, {"name", s("порц")}});
    struct Group { int id; const char* name; };
    const Group groups[] = {{1, "Горячие напитки"}, {2, "Холодные напитки"}, {3, "Кухня"},
                            {4, "Десерты"}, {5, "Развес"}, {6, "Услуги"}};
    for (const Group& g : groups)
        add("s_items", {{"id", g.id}, {"idout", g.id}, {"name", s(g.name)}, {"parentid", 0}, {"isgroup", 1},
                        {"i_useInMenu", 1}, {"mark_deleted", 0}});
    struct Item { int id; int group; const char* name; double price; int division; int unit; };
    const Item items[] = {
        {101, 1, "Эспрессо", 700, 2, 1},     {102, 1, "Капучино", 900, 2, 1},
        {103, 1, "Латте", 1000, 2, 1},       {104, 1, "Чай чёрный", 500, 2, 1},
        {201, 2, "Лимонад домашний", 800, 2, 1}, {202, 2, "Вода 0,5 л", 300, 2, 1},
        {301, 3, "Салат «Цезарь»", 2200, 1, 3}, {302, 3, "Борщ", 1500, 1, 3},
        {303, 3, "Паста карбонара", 2500, 1, 3}, {304, 3, "Бизнес-ланч", 3000, 1, 3},
        {401, 4, "Чизкейк", 1400, 1, 1},     {402, 4, "Мороженое", 900, 1, 1},
        {501, 5, "Конфеты весовые", 4000, 0, 2},
        {601, 6, "Бильярд (час)", 2000, 0, 1}, {602, 6, "Подарочный сертификат 5000", 5000, 0, 1},
    };
    int menu_row = 1;
    // Catalogue items are children of their group rows through parentid. Cook times follow the
    // nested choice below: 301 gets 10, 302 gets 15, 303 gets 20, and the desserts (group 4) get
    // 5. Every other item gets 0, so the column is not added for it.
    for (const Item& it : items) {
        Row row{{"id", it.id}, {"idout", it.id}, {"name", s(it.name)}, {"parentid", it.group}, {"isgroup", 0},
                {"price", it.price}, {"measurement", it.unit}, {"i_printer", it.division}, {"i_useInMenu", 1},
                {"mark_deleted", 0}, {"dtedit", s("2024-01-01 00:00:00")}};
        // Marks the business lunch as a complex item. Its parts come from s_combo_groups and
        // s_combo_items below.
        if (it.id == 304)
            row.append({"complex", 1});
        // Norm times of the kitchen dishes (minutes), for the kitchen screen's colours.
        if (const int norm = it.id == 301 ? 10 : it.id == 302 ? 15 : it.id == 303 ? 20 : it.group == 4 ? 5 : 0)
            row.append({"cook_time", norm});
        if (it.id == 501) // sold by weight, with its own barcode and scale PLU
            row << qMakePair(QStringLiteral("weight"), QVariant(1))
                << qMakePair(QStringLiteral("mainShtrih"), QVariant(QStringLiteral("2000000005016")))
                << qMakePair(QStringLiteral("plu"), QVariant(501));
        // Item 202 has a main barcode here, and a second barcode in s_shtrih at the same price of
        // 300.
        if (it.id == 202)
            row.append({"mainShtrih", s("4870000002021")});
        if (it.id == 601)
            row.append({"isservice", 1});
        add("s_items", row);
    }
    add("s_items_plu", {{"id", 501}, {"item_id", 501}, {"name", s("Конфеты весовые")}});
    // Item 501's PLU row uses the same id as the item and as the plu column set above.
    add("s_shtrih", {{"id", 1}, {"itemid", 202}, {"shtrih", s("4870000002038")}, {"measureid", 1}, {"price", 300.0}});

    // The point's menu: groups at the root, items below, with the kitchen division of each.
    add("s_menu", {{"id", 1}});
    // Records the menu row of each group so that item rows can point at it. The groups take menu
    // rows 1 to 6.
    QHash<int, int> menu_group;
    for (const Group& g : groups) {
        menu_group.insert(g.id, menu_row);
        add("t_menu_items", {{"id", menu_row++}, {"menuid", 1}, {"itemid", g.id}, {"parentid", 0}, {"isgroup", 1},
                             {"name", s(g.name)}});
    }
    // The items take rows 7 to 21 in array order, so item 102 sits in row 8 and item 103 in row 9.
    // The time-price rows below look these rows up.
    QHash<int, int> menu_item;
    for (const Item& it : items) {
        menu_item.insert(it.id, menu_row);
        add("t_menu_items", {{"id", menu_row++}, {"menuid", 1}, {"itemid", it.id}, {"parentid", menu_group.value(it.group)},
                             {"isgroup", 0}, {"name", s(it.name)}, {"price", it.price}, {"printer", it.division}});
    }

    // The business lunch: a first course, a main course and a drink, 3000 in
    // all (the groups' prices); a dessert instead of the drink costs 200 more.
    // A group's default names one of its choices (s_combo_items.id).
    add("s_combo_groups", {{"id", 1}, {"itemid", 304}, {"name", s("Первое")}, {"mincount", 1}, {"maxcount", 1},
                           {"defaultitem", 1}, {"price", 1000.0}});
    // The three group prices add up to 1000 + 1500 + 500 = 3000, which is item 304's catalogue
    // price.
    add("s_combo_groups", {{"id", 2}, {"itemid", 304}, {"name", s("Второе")}, {"mincount", 1}, {"maxcount", 1},
                           {"defaultitem", 3}, {"price", 1500.0}});
    add("s_combo_groups", {{"id", 3}, {"itemid", 304}, {"name", s("Напиток")}, {"mincount", 1}, {"maxcount", 1},
                           {"defaultitem", 4}, {"price", 500.0}});
    struct ComboItem { int id; int item; int group; double price; int division; };
    // Choice ids are what defaultitem refers to: group 1 defaults to 302, group 2 to 303, and
    // group 3 to 104. Choice 6 (item 201) is the only one with a surcharge, 200.
    const ComboItem combo[] = {{1, 302, 1, 0, 1}, {2, 301, 1, 0, 1}, {3, 303, 2, 0, 1},
                               {4, 104, 3, 0, 2}, {5, 101, 3, 0, 2}, {6, 201, 3, 200, 2}};
    for (const ComboItem& c : combo)
        add("s_combo_items", {{"id", c.id}, {"itemid", c.item}, {"idcombogroup", c.group}, {"price", c.price},
                              {"printer", c.division}});

    // Happy hours: coffee cheaper on weekdays from 15:00 to 17:00.
    add("s_time_price", {{"id", 1}, {"datebegin", s("2024-01-01 00:00:00")}, {"dateend", s("2035-12-31 23:59:59")},
                         {"timestart", s("15:00:00")}, {"timeend", s("17:00:00")}, {"one", 1}, {"two", 1},
                         {"three", 1}, {"four", 1}, {"five", 1}, {"six", 0}, {"seven", 0}});
    // Happy hours apply only at the points linked here, which is just the demo point.
    add("t_time_price_ap", {{"id", 1}, {"idautomatedpoint", demo::kIdap}, {"timepriceid", 1}});
    // Item 102 drops from 900 to 700 and item 103 from 1000 to 800. Each row names its menu row
    // and that row's group row, so the price lands on the entry in menu 1.
    add("t_time_price_items", {{"id", 1}, {"timepriceid", 1}, {"itemid", 102}, {"price", 700.0}, {"menuid", 1},
                               {"menu_item_id", menu_item.value(102)}, {"parentid", menu_group.value(1)}});
    add("t_time_price_items", {{"id", 2}, {"timepriceid", 1}, {"itemid", 103}, {"price", 800.0}, {"menuid", 1},
                               {"menu_item_id", menu_item.value(103)}, {"parentid", menu_group.value(1)}});

    // Price lists.
    add("s_prices_types", {{"id", 1}, {"name", s("Розничная")}});
    add("s_prices_types", {{"id", 2}, {"name", s("Корпоративная")}});
    // Under the corporate price type, the business lunch costs 2700 instead of 3000.
    add("r_prices_types", {{"id", 1}, {"itemid", 304}, {"pricetypeid", 2}, {"price", 2700.0},
                           {"dt", s("2024-01-01 00:00:00")}});

    // Ready-made notes: -1 refusal reasons, 0 any item, a group id for its items.
    add("s_note", {{"id", 1}, {"itemid", -1}, {"name", s("Гость передумал")}});
    add("s_note", {{"id", 2}, {"itemid", -1}, {"name", s("Долгое ожидание")}});
    add("s_note", {{"id", 3}, {"itemid", 0}, {"name", s("С собой")}});
    // Here itemid holds group ids: 1 is hot drinks and 3 is the kitchen group.
    add("s_note", {{"id", 4}, {"itemid", 1}, {"name", s("Без сахара")}});
    add("s_note", {{"id", 5}, {"itemid", 3}, {"name", s("Без лука")}});

    // Halls and tables: the main hall (18 tables), the veranda and the
    // billiard room, whose tables are billed by time and switched on the
    // power relay (channels 1 and 2).
    add("s_location", {{"id", 1}, {"name", s("Основной зал")}, {"pointid", demo::kIdap}});
    add("s_location", {{"id", 2}, {"name", s("Веранда")}, {"pointid", demo::kIdap}});
    add("s_location", {{"id", 3}, {"name", s("Бильярдная")}, {"pointid", demo::kIdap}});
    // The main hall gets ids 1 to 6, named 1 to 6, and ids 11 to 22, named 7 to 18, which makes
    // the 18 tables. Ids 7 to 9 are the veranda, which has a 5 % service charge of its own.
    for (int t = 1; t <= 6; ++t)
        add("s_objects", {{"id", t}, {"name", QStringLiteral("Стол %1").arg(t)}, {"locationid", 1}, {"pointid", demo::kIdap}});
    for (int t = 7; t <= 9; ++t)
        add("s_objects", {{"id", t}, {"name", QStringLiteral("Веранда %1").arg(t - 6)}, {"locationid", 2},
                          {"pointid", demo::kIdap}, {"servicepercent", 5.0}});
    add("s_objects", {{"id", 10}, {"name", s("Бильярдный стол")}, {"locationid", 3}, {"pointid", demo::kIdap},
                      {"pos_port", 1}});
    for (int t = 11; t <= 22; ++t)
        add("s_objects", {{"id", t}, {"name", QStringLiteral("Стол %1").arg(t - 4)}, {"locationid", 1}, {"pointid", demo::kIdap}});
    add("s_objects", {{"id", 23}, {"name", s("Пул")}, {"locationid", 3}, {"pointid", demo::kIdap}, {"pos_port", 2}});

    // Billiard tariff: cheaper by day, dearer from the evening to the next morning.
    add("s_tarifs", {{"id", 1}, {"name", s("Бильярд")}, {"itemid", 601}, {"interval_default", 60},
                     {"price_default", 2000.0}, {"dtstart", s("2024-01-01 00:00:00")}});
    // The evening band starts at 18:00 and ends at 10:00, so it runs past midnight. Each band
    // charges its price per 60-minute interval, 2000 by day and 3000 in the evening, on every
    // weekday.
    add("t_tarifs", {{"id", 1}, {"tarifid", 1}, {"interval", 60.0}, {"price", 2000.0}, {"timeStart_tar", s("10:00:00")},
                     {"timeEnd_tar", s("18:00:00")}, {"mon", 1}, {"tue", 1}, {"wed", 1}, {"thu", 1}, {"fri", 1},
                     {"sat", 1}, {"sun", 1}});
    add("t_tarifs", {{"id", 2}, {"tarifid", 1}, {"interval", 60.0}, {"price", 3000.0}, {"timeStart_tar", s("18:00:00")},
                     {"timeEnd_tar", s("10:00:00")}, {"mon", 1}, {"tue", 1}, {"wed", 1}, {"thu", 1}, {"fri", 1},
                     {"sat", 1}, {"sun", 1}});
    // The tariff is attached to objects 10 and 23, the two billiard-room objects with pos_port 1
    // and 2.
    add("t_object_tarif", {{"id", 1}, {"idobject", 10}, {"tarifid", 1}});
    add("t_object_tarif", {{"id", 2}, {"idobject", 23}, {"tarifid", 1}});

    // Payment, cash and organisation.
    add("s_types_of_payment", {{"id", 1}, {"name", s("Наличные")}});
    add("s_types_of_payment", {{"id", 2}, {"name", s("Банковская карта")}});
    add("s_types_of_payment", {{"id", 3}, {"name", s("Депозит")}});
    add("s_type_inout", {{"id", 1}, {"name", s("Размен")}});
    add("s_type_inout", {{"id", 2}, {"name", s("Инкассация")}});
    add("s_type_inout", {{"id", 3}, {"name", s("Закупка продуктов")}});
    add("s_organizations", {{"id", 1}, {"name", s("ТОО «Зерно»")}});
    add("s_warehouse", {{"id", 1}, {"name", s("Основной склад")}});
    add("s_request_status", {{"id", 1}, {"name", s("Новая")}});
    add("s_request_status", {{"id", 2}, {"name", s("В пути")}});
    add("s_request_status", {{"id", 3}, {"name", s("Доставлена")}});

    // Clients: a folder of regulars, two with a discount card, one with a deposit.
    add("s_clients", {{"id", 1}, {"idout", 1}, {"parentid", 0}, {"name", s("Постоянные гости")}, {"isgroup", 1}});
    add("s_clients", {{"id", 2}, {"idout", 2}, {"parentid", 1}, {"name", s("Иванов Иван")}, {"isgroup", 0},
                      {"shtrih", s("2000000000022")}, {"phone", s("+77011234567")}, {"address", s("ул. Абая, 1")},
                      {"birthday", s("1990-05-17 00:00:00")}});
    add("s_clients", {{"id", 3}, {"idout", 3}, {"parentid", 1}, {"name", s("Петрова Анна")}, {"isgroup", 0},
                      {"shtrih", s("2000000000039")}, {"phone", s("+77017654321")}, {"address", s("пр. Достык, 5")}});
    add("s_clients", {{"id", 4}, {"idout", 4}, {"parentid", 1}, {"name", s("Сидоров Пётр")}, {"isgroup", 0},
                      {"shtrih", s("2000000000046")}, {"phone", s("+77020000004")}});
    add("s_clients", {{"id", 5}, {"idout", 5}, {"parentid", 0}, {"name", s("ТОО «Ромашка»")}, {"isgroup", 0},
                      {"phone", s("+77272000005")}, {"address", s("ул. Толе би, 10")}});

    // Discount programmes: 10 % for regulars, a deposit programme.
    add("s_discount", {{"id", 1}, {"name", s("Постоянный гость 10%")}, {"percentvalue", 10.0}, {"usediscountsincafe", 1},
                       {"usediscountsinfastfood", 1}});
    add("s_discount", {{"id", 2}, {"name", s("Депозит")}, {"usebalanceincafe", 1}, {"usebalanceinfastfood", 1},
                       {"usediscountsincafe", 0}, {"useCumulativeSystemInCafe", 1}, {"useCumulativeSystemInFastFood", 1}});
    add("t_discount_ap", {{"id", 1}, {"discountid", 1}, {"apid", demo::kIdap}});
    add("t_discount_ap", {{"id", 2}, {"discountid", 2}, {"apid", demo::kIdap}});
    add("t_discount_clients", {{"id", 1}, {"discountid", 1}, {"clientid", 2}});
    add("t_discount_clients", {{"id", 2}, {"discountid", 1}, {"clientid", 3}});
    add("t_discount_clients", {{"id", 3}, {"discountid", 2}, {"clientid", 4}});
    add("t_discount_items", {{"id", 1}, {"discountid", 1}, {"itemid", 304}, {"discountpercent", 0.0}});
    // Clients 2 and 3 carry the 10 % programme. Client 4 carries the deposit programme with 10000,
    // and d_balance_total repeats that same 10000, so the two deposit figures agree.
    add("r_client_sum", {{"id", 1}, {"clientid", 2}, {"idap", demo::kIdap}, {"discountid", 1}});
    add("r_client_sum", {{"id", 2}, {"clientid", 3}, {"idap", demo::kIdap}, {"discountid", 1}});
    add("r_client_sum", {{"id", 3}, {"clientid", 4}, {"idap", demo::kIdap}, {"deposit", 10000.0}, {"discountid", 2}});
    add("d_balance_total", {{"id", 1}, {"clientid", 4}, {"deposit", 10000.0}, {"points", 0.0}});
    // Certificate kind 1 is sold as item 602, and its sum equals that item's price of 5000.
    add("s_certificates", {{"id", 1}, {"itemid", 602}, {"sum", 5000.0}});
    QStringList certificate_numbers;
    for (int n = 1; n <= 10; ++n)
        certificate_numbers << QStringLiteral("7770000%1").arg(n, 2, 10, QLatin1Char('0'));
    // Not inserted through add, but chained through ok in the same way, so it is skipped after an
    // earlier failure and skips later work if it fails itself.
    ok = ok && add_certificate_numbers(store_, 1, certificate_numbers, error);

    // Stock of the main warehouse: drinks and desserts in pieces, sweets in kilograms.
    const QList<QPair<int, double>> stock = {{201, 24}, {202, 48}, {401, 8}, {402, 15}, {501, 3.5}};
    // Item 501 gets a fractional quantity, 3.5, because it is the one item sold by weight.
    for (const auto& [item, quantity] : stock)
        ok = ok && set_remain(store_, item, 1, quantity, error);

    // The house rule, as an account script.
    add("s_scripts", {{"id", 1}, {"idout", 1}, {"name", s("BeforeOrderSave")}, {"script", house_rule_script()},
                      {"dtedit", s("2024-01-01 09:00:00")}});

    // The date is today's midnight at seeding time, so the welcome message appears as new whenever
    // the store is seeded.
    add("chat", {{"id", 1}, {"from_employee", -3}, {"to_ap", demo::kIdap},
                 {"msg", s("Добро пожаловать в демо-кафе! Коды сотрудников: 1111 кассир, 2222 официант.")},
                 {"dt", QDate::currentDate().startOfDay().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                 {"viewed", 0}});
    // The result is ok, so any failed step makes run return false without committing.
    return ok;
}
