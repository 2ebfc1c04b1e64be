// The menu side of the sales screen: pages, searches, taps and scans.
#include "SalesLogic.h"

#include "AppContext.h"
#include "UserPort.h"
#include "texts.h"

#include <cmath>
#include <stdexcept>

namespace {

// Clears a flag when the tap that set it ends, however it ends.
struct TapGuard
{
    // The flag is set on construction and cleared in the destructor, so every return and the
    // exception caught in menuClick leave it false.
    explicit TapGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TapGuard() { flag_ = false; }
    bool& flag_;
};

} // namespace

// The page is loaded into a local list, and menu_store is replaced only on success. A failed query
// therefore leaves the previous page and its indexes in place.
bool SalesLogic::show_page(int parent_id)
{
    QString error;
    QList<menu_struct> page;
    if (!pages_.menu_sql(page, parent_id, search_text, page_state, &error)) {
        ctx_.diag(error); // the previous page stays
        return false;
    }
    menu_store = page;
    notify();
    return true;
}

bool SalesLogic::page_down()
{
    // page stays within 1..pages: on the last page, page_down does nothing and returns false.
    if (page_state.page >= page_state.pages)
        return false;
    ++page_state.page;
    return show_page(page_state.parent_id);
}

bool SalesLogic::page_up()
{
    if (page_state.page <= 1)
        return false;
    --page_state.page;
    return show_page(page_state.parent_id);
}

// The trimmed text is kept for later paging and the page goes back to 1. A non-empty text searches
// from parent 0, while an empty one reloads the current parent; "  tea " searches "tea" from 0.
bool SalesLogic::search(const QString& text)
{
    search_text = text.trimmed();
    page_state.page = 1;
    return show_page(search_text.isEmpty() ? page_state.parent_id : 0);
}

// Ignores indexes outside menu_store and any tap that arrives while an earlier tap has not yet
// returned.
void SalesLogic::menuClick(int index)
{
    if (tap_in_progress_ || index < 0 || index >= menu_store.size())
        return;
    TapGuard guard(tap_in_progress_);
    // Working on a copy keeps entry intact when show_page replaces menu_store in the group branch.
    const menu_struct entry = menu_store.at(index);
    const WorkplaceSettings& w = ctx_.workplace();
    try {
        if (entry.in_stop_list == 1 && entry.isgroup == 0)
            return; // a stop-listed button does not react
        // With only_shtrih on, a non-weighed item that has a main barcode can only be scanned.
        // Weighed items and items without a barcode can still be tapped.
        if (w.only_shtrih && entry.isgroup == 0 && entry.weight != 1 && !entry.mainShtrih.isEmpty()) {
            ctx_.port().show_message(QStringLiteral("Данный товар можно продать только по штрихкоду"), MessageOptions::closing_after(5000));
            return;
        }
        if (entry.isgroup == 1) {
            search_text.clear();
            page_state.page = 1;
            show_page(entry.pos_id);
            return;
        }
        // Any certificate line blocks adding anything else. This is checked before the combo and
        // certificate branches; opening a group is still allowed.
        for (const order_table_struct& l : lines) {
            if (l.certificate_id > 0) {
                ctx_.port().show_message(QStringLiteral("В счете можно продать только один сертификат..."));
                return;
            }
        }
        if (entry.complex == 1) {
            // compose_combo and sell_certificate are callbacks that may be unset; an unset one
            // refuses its product with a message.
            if (!compose_combo) {
                ctx_.port().show_message(QStringLiteral("Комбо-блюда недоступны на этом рабочем месте!"));
                return;
            }
            const std::optional<ComboChoice> combo = compose_combo(entry);
            if (!combo)
                return;
            if (combo->count <= 0) {
                ctx_.port().show_message(QStringLiteral("Нельзя добавить нулевое количество товара!"));
                return;
            }
            add_to_order_table(entry, combo->contents, {}, 0, 0, combo->price, combo->count);
            return;
        }
        if (entry.certificate == 1) {
            // A certificate has to be the only line: the order must be empty and interface_code
            // must be 4 or 6.
            if (!lines.isEmpty()) {
                ctx_.port().show_message(QStringLiteral("Нельзя продать сертификат если в счете имеются другие позиции..."));
                return;
            }
            if (interface_code() != 4 && interface_code() != 6) {
                ctx_.port().show_message(QStringLiteral("Сертификат нельзя продать в текущем интерфейсе..."));
                return;
            }
            if (!sell_certificate) {
                ctx_.port().show_message(QStringLiteral("Продажа сертификатов недоступна на этом рабочем месте!"));
                return;
            }
            // It is added with quantity 1 and the id returned by sell_certificate. A nullopt
            // result adds nothing.
            if (const std::optional<int> certificate = sell_certificate(entry))
                add_to_order_table(entry, {}, {}, 0, *certificate, entry.price, 1);
            return;
        }

        // An ordinary item.
        double price = entry.price;
        QString unit_name;
        int unit_id = 0;
        // When the item has units, the chosen unit's price, id and name replace the entry's, and
        // menu_store[index] is marked as having a specification. Any result other than 1 adds
        // nothing.
        const QList<UnitPrice> units = pages_.get_item_specifications(entry.item_id);
        if (!units.isEmpty()) {
            menu_store[index].has_specification = 1;
            QList<QStringList> rows;
            for (const UnitPrice& s : units)
                rows.append({s.measure_name, texts::general_number(s.price)});
            const ListChoiceAnswer answer =
                choose_from_list(QStringLiteral("measure_name"), {QStringLiteral("Ед. Изм"), QStringLiteral("Цена")}, rows);
            if (answer.result != 1)
                return;
            price = units.at(answer.row).price;
            unit_id = units.at(answer.row).measure_id;
            unit_name = units.at(answer.row).measure_name;
        }
        double quantity = 1;
        // The quantity is asked when askCount is 1 or the item is weighed; otherwise it is 1.
        if (ctx_.workplace().askCount == 1 || entry.weight == 1) {
            const std::optional<double> asked = ask_quantity(QStringLiteral("Введите количество"), entry.weight == 1);
            if (!asked)
                return;
            quantity = *asked;
        }
        // Quantities above 1,000,000 are dropped without a message.
        if (quantity > 1000000)
            return;
        // Services and non-weighed goods go through forced_whole with different flags, while
        // weighed goods keep the typed fraction.
        if (entry.isservice == 1)
            quantity = forced_whole(quantity, true, false);
        else if (entry.weight != 1)
            quantity = forced_whole(quantity, false, false);
        // Stock is checked for the total the order would hold, so 2 already in the order plus 3
        // typed checks 5. Services and isdish 3 skip the check.
        if (w.warn_about_remains == 1 && entry.isservice != 1 && entry.isdish != 3
            && !stock_allows(entry.name, entry.item_id, entry.weight == 1, quantity_in_order(entry.item_id) + quantity, false))
            return;
        add_to_order_table(entry, {}, unit_name, unit_id, 0, price, quantity);
    } catch (const std::exception& e) {
        ctx_.diag(QStringLiteral("Ошибка добавления в счёт ") + QString::fromUtf8(e.what()));
        ctx_.port().show_message(QStringLiteral("Возникла проблема при добавлении в счёт!") + QString::fromUtf8(e.what()));
    }
}

// found must not be empty. A single match is taken without a dialog. Otherwise rows are built in
// found's order, so answer.row indexes found directly.
bool SalesLogic::choose_item(const QList<menu_struct>& found, menu_struct* chosen)
{
    if (found.size() == 1) {
        *chosen = found.first();
        return true;
    }
    QList<QStringList> rows;
    for (const menu_struct& m : found)
        rows.append({m.name, texts::general_number(m.price)});
    const ListChoiceAnswer answer = choose_from_list(QStringLiteral("name"), {QStringLiteral("Товар"), QStringLiteral("Цена")}, rows);
    if (answer.result != 1)
        return false;
    *chosen = found.at(answer.row);
    return true;
}

// Unlike a tapped button, a stop-listed scan shows a message. A weighed item takes its quantity
// from a weight label or from the prompt. Other items use a label's quantity, and a weight label
// on a non-weighed item passes through forced_whole.
void SalesLogic::add_found_item(const menu_struct& entry, const LabelCode& label)
{
    if (entry.in_stop_list == 1) {
        ctx_.port().show_message(QStringLiteral("Товар находится в стоп-листе!"));
        return;
    }
    double quantity = 1;
    if (entry.weight == 1) {
        if (label.kind == LabelCode::Weighed) {
            quantity = label.quantity;
        } else {
            const std::optional<double> asked = ask_quantity(QStringLiteral("Введите количество"), true);
            if (!asked)
                return;
            quantity = *asked;
        }
    } else if (label.kind != LabelCode::None) {
        quantity = label.quantity;
        if (label.kind == LabelCode::Weighed)
            quantity = forced_whole(quantity, entry.isservice == 1, false);
    }
    if (ctx_.workplace().warn_about_remains == 1 && entry.isservice != 1 && entry.isdish != 3
        && !stock_allows(entry.name, entry.item_id, entry.weight == 1, quantity_in_order(entry.item_id) + quantity, false))
        return;
    // The price-type choice, when on, is made by add_to_order_table.
    add_to_order_table(entry, {}, {}, 0, 0, entry.price, quantity);
}

// Returns false for an empty code, when buttons.menu is off, for a code containing any listed
// character, or when nothing is found or chosen. True means an item was chosen and handed to
// add_found_item, which may still refuse it.
bool SalesLogic::item_bar_code(const QString& raw_code, const QString& kind)
{
    const QString code = raw_code.trimmed();
    if (code.isEmpty() || !buttons.menu)
        return false;
    static const QString kForbidden = QStringLiteral("\\/!@#$%^&*");
    for (QChar c : code) {
        if (kForbidden.contains(c)) {
            ctx_.port().show_message(QStringLiteral("В штрихкоде \"") + code
                                     + QStringLiteral("\", присутствуют специальные символы! Проверьте правильность штрих-кода!"));
            return false;
        }
    }
    // Only kind "barcode" searches barcodes; any other kind searches idout.
    const bool scanned = kind == QLatin1String("barcode");
    menu_struct chosen;
    // The first lookup passes false as its last argument and adds with an empty label; the later
    // lookups repeat with true.
    QList<menu_struct> found = scanned ? pages_.find_by_barcode(code, false) : pages_.find_by_idout(code, false);
    if (!found.isEmpty()) {
        if (!choose_item(found, &chosen))
            return false;
        add_found_item(chosen, {});
        return true;
    }

    LabelCode label;
    // A decode exception is logged and label keeps its default value, whose kind then decides the
    // search below.
    try {
        label = decode_label(code, ctx_.workplace().prefix_c, ctx_.workplace().prefix_w, ctx_.workplace().prefixMode);
    } catch (const std::exception& e) {
        ctx_.diag(QStringLiteral("Ошибка при считывании штрих-кода для супермаркета ") + QString::fromUtf8(e.what()));
    }
    // A decoded label searches by its item_code: by PLU when search_by_plu is 1, otherwise by
    // idout.
    if (label.kind != LabelCode::None)
        found = ctx_.workplace().search_by_plu == 1 ? pages_.find_by_plu(label.item_code, true)
                                                    : pages_.find_by_idout(label.item_code, true);
    else
        found = scanned ? pages_.find_by_barcode(code, true) : pages_.find_by_idout(code, true);
    if (found.isEmpty()) {
        // The not-found message is skipped for the code "0" and whenever search_in_global is set.
        if (code != QLatin1String("0") && !ctx_.workplace().search_in_global)
            ctx_.port().show_message('"' + code + QStringLiteral("\" - товар НЕ найден или в стоп листе!"));
        return false;
    }
    if (!choose_item(found, &chosen))
        return false;
    add_found_item(chosen, label);
    return true;
}
