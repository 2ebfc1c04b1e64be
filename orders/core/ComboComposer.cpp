/*
 * Builds the contents of one combo item for an order. open reads the item's combo groups, fills in
 * each group's default choice unless the stop-list check refuses it, and selects the first group.
 * The caller then drives it through the click handlers. A group click reloads that group's
 * choices, and a choice click adds to or swaps contents within the group's maximum. The delete,
 * note, ok and count handlers edit or check what is chosen. Groups keep a running count, contents
 * carry prices that include the group surcharge, and result turns the contents and quantity into a
 * ComboChoice.
 */
#include "ComboComposer.h"

#include "AppContext.h"
#include "SalesLogic.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "money.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlQuery>

#include <cmath>

namespace {

// Prices inside a combo are whole numbers, half to even.
int whole_price(const QVariant& value) { return int(round_half_even(value.toDouble(), 0)); }

} // namespace

// is_stopped may be empty; every use checks it first, and then no item counts as stopped.
ComboComposer::ComboComposer(AppContext& ctx, std::function<bool(int)> is_stopped)
    : ctx_(ctx), is_stopped_(std::move(is_stopped))
{
}

bool ComboComposer::open(int item_id, const QString& item_name)
{
    // The contents are cleared here and the groups are reloaded below, so reopening starts again
    // from the defaults.
    contents.clear();
    caption = QStringLiteral("Выбор комбо элементов для товара: ") + item_name;
    // A query error and a combo with no groups both end here with the same message; only the error
    // text goes to diag.
    if (!select_combo_groups(item_id)) {
        ctx_.port().show_message(QStringLiteral("Данный комбо товар не настроен, настройте товары входящие в это комбо или снимите "
                                                "флаг \"комбо-товар\"."));
        return false;
    }
    auto_fill();
    get_store_sum_C(); // the defaults' total shows from the start
    // auto_fill leaves choices holding the last group's items, so the first group is selected to
    // load its own choices and give current_group a valid index for item clicks.
    grid_combo_groupClickCell(0);
    return true;
}

bool ComboComposer::select_combo_groups(int item_id)
{
    groups.clear();
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    // In the order they were made, the same on every engine.
    if (!sql::exec(q,
                   QStringLiteral("SELECT id, name, price, mincount, maxcount, defaultitem FROM s_combo_groups "
                                  "WHERE itemid = ? ORDER BY id"),
                   {item_id}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка чтения групп комбо: ") + error);
        return false;
    }
    while (q.next()) {
        Group g;
        g.group_id = q.value(0).toInt();
        g.group_name = q.value(1).toString();
        // Group and choice prices go through whole_price, so 12.5 gives 12 and 13.5 gives 14.
        g.price = whole_price(q.value(2));
        g.min_count = q.value(3).toInt();
        g.max_cont = q.value(4).toInt();
        g.default_item = q.value(5).toInt();
        groups.append(g);
    }
    return !groups.isEmpty();
}

void ComboComposer::select_combo_items(int group_id)
{
    choices.clear();
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    // The LEFT JOIN keeps a combo item whose s_items row is gone, and its id and name then read as
    // 0 and empty. On a query error, choices stays empty.
    if (!sql::exec(q,
                   QStringLiteral("SELECT ci.id, si.id, si.name, ci.price, ci.printer, ci.idcombogroup FROM s_combo_items ci "
                                  "LEFT JOIN s_items si ON si.id = ci.itemid WHERE ci.idcombogroup = ? ORDER BY ci.id"),
                   {group_id}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка чтения товаров комбо: ") + error);
        return;
    }
    while (q.next()) {
        Choice c;
        c.default_id = q.value(0).toInt();
        c.item_id = q.value(1).toInt();
        c.item_name = q.value(2).toString();
        c.price = whole_price(q.value(3));
        c.printer = q.value(4).toInt();
        c.group_id = q.value(5).toInt();
        choices.append(c);
    }
}

void ComboComposer::auto_fill()
{
    for (int g = 0; g < groups.size(); ++g) {
        select_combo_items(groups[g].group_id);
        for (const Choice& c : std::as_const(choices))
            // A stopped default is left for the cashier to replace: it must not
            // reach the order without a tap that the stop list would refuse.
            if (c.default_id == groups[g].default_item && !(is_stopped_ && is_stopped_(c.item_id))) {
                // Each default found adds one unit and raises its group's count by one.
                add_content(c, 1);
                groups[g].count += 1;
            }
    }
}

int ComboComposer::group_index(int group_id) const
{
    for (int g = 0; g < groups.size(); ++g)
        if (groups[g].group_id == group_id)
            return g;
    return -1;
}

void ComboComposer::add_content(const Choice& choice, int count)
{
    complex_struct c;
    c.item_id = choice.item_id;
    c.item_name = c.prot_item_name = choice.item_name;
    c.division_id = choice.printer;
    c.count = count;
    const int g = group_index(choice.group_id);
    // Price is the choice's price plus the group's surcharge: a 100 choice in a 20 group costs
    // 120, and 2 of them sum to 240. An unknown group adds nothing.
    c.price = choice.price + (g >= 0 ? groups[g].price : 0);
    c.sum = c.price * c.count;
    c.group_id = choice.group_id;
    c.complex = -1;
    contents.append(c);
}

QString ComboComposer::needed_text() const
{
    // With no current group the number is left off.
    return QStringLiteral("Необходимо: ") + (current_group >= 0 ? QString::number(groups[current_group].min_count) : QString());
}

QString ComboComposer::possible_text() const
{
    return QStringLiteral("Возможно: ") + (current_group >= 0 ? QString::number(groups[current_group].max_cont) : QString());
}

QString ComboComposer::chosen_text() const
{
    return QStringLiteral("Выбрано: ") + (current_group >= 0 ? QString::number(groups[current_group].count) : QString());
}

double ComboComposer::get_store_sum_C()
{
    // Refreshes every content's sum and marks the total as known, which switches total_text from
    // its bare caption to the figure.
    double total = 0;
    for (complex_struct& c : contents) {
        c.sum = c.price * c.count;
        total += c.sum;
    }
    total_known_ = true;
    return total;
}

QString ComboComposer::total_text() const
{
    if (!total_known_)
        return QStringLiteral("Итог:");
    double total = 0;
    for (const complex_struct& c : contents)
        total += c.price * c.count;
    return QStringLiteral("Итого: ") + texts::general_number(total);
}

void ComboComposer::grid_combo_groupClickCell(int group_index)
{
    if (group_index < 0 || group_index >= groups.size())
        return;
    current_group = group_index;
    select_combo_items(groups[group_index].group_id);
}

void ComboComposer::grid_combo_itemClickCell(int choice_index)
{
    // Needs a current group, so open or a group click must come first.
    if (current_group < 0 || choice_index < 0 || choice_index >= choices.size())
        return;
    const Choice choice = choices.at(choice_index);
    if (is_stopped_ && is_stopped_(choice.item_id)) {
        ctx_.port().show_message('"' + choice.item_name + QStringLiteral("\" находится в стоп-листе!"));
        return;
    }
    Group& group = groups[current_group];
    // While the group has room, the cashier types a whole count. Any fraction is cut, and zero,
    // negatives or text are ignored without a message. With max 3 and 2 already chosen, typing 2
    // would give 4 and is refused.
    if (group.count < group.max_cont) {
        InputRequest request;
        request.caption = QStringLiteral("Введите количество");
        request.initial = QStringLiteral("1");
        request.whole_numbers = true;
        const std::optional<QString> answer = ctx_.port().input_value(request);
        if (!answer)
            return;
        bool ok = false;
        const int n = int(std::trunc(texts::parse_decimal(*answer, &ok)));
        if (!ok || n <= 0)
            return;
        if (group.count + n > group.max_cont) {
            ctx_.port().show_message(QStringLiteral("Превышено установленое максимальное значение ") + QString::number(group.max_cont));
            return;
        }
        add_content(choice, n);
        group.count += n;
        get_store_sum_C();
        return;
    }
    // A full single-item group swaps its last content for the tapped item at the same row. The new
    // content is appended and then moved back to the freed index, and the count stays 1.
    if (group.max_cont == 1) {
        // A full group of one swaps its item for the one tapped.
        for (int i = int(contents.size()) - 1; i >= 0; --i)
            if (contents[i].group_id == group.group_id) {
                contents.removeAt(i);
                add_content(choice, 1);
                contents.move(contents.size() - 1, i);
                break;
            }
        get_store_sum_C();
        return;
    }
    // A group with max 0 also ends here, since a count of 0 is not below 0.
    ctx_.port().show_message(QStringLiteral("Нельзя выбрать товара больше чем доступное количество!"));
}

int ComboComposer::btn_deleteClick(int row)
{
    // Returns the row to select afterwards: deleting row 2 of 3 gives 1, and deleting the only row
    // gives -1. A row out of range is handed back unchanged.
    if (contents.isEmpty() || row < 0 || row >= contents.size())
        return row;
    const complex_struct removed = contents.at(row);
    const int g = group_index(removed.group_id);
    if (g >= 0) {
        // The group gets its count back and becomes current, which reloads its choices for the
        // next tap.
        groups[g].count -= int(std::trunc(removed.count));
        grid_combo_groupClickCell(g);
    }
    contents.removeAt(row);
    get_store_sum_C();
    return std::min(row, int(contents.size()) - 1);
}

void ComboComposer::AdvSmoothButton1Click(int row)
{
    if (contents.isEmpty() || row < 0 || row >= contents.size())
        return;
    complex_struct& content = contents[row];
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    // Notes come from those bound to the item, to ids 0 and -2, and to the item's parent, with
    // parent 0 when the item is missing. The newest note id comes first.
    if (!sql::exec(q,
                   QStringLiteral("SELECT id, name FROM s_note WHERE itemid IN (?, 0, -2, "
                                  "(SELECT COALESCE(MAX(parentid), 0) FROM s_items WHERE id = ?)) ORDER BY id DESC"),
                   {content.item_id, content.item_id}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка чтения примечаний: ") + error);
        return;
    }
    QList<QStringList> rows;
    while (q.next())
        rows.append({q.value(1).toString(), q.value(0).toString()});
    if (rows.isEmpty()) {
        ctx_.port().show_message(QStringLiteral("Нет примечаний!"));
        return;
    }
    int chosen = 0;
    // A single note is taken without asking. From several notes, only a confirmed answer (result
    // 1) with a row in range is used.
    if (rows.size() > 1) {
        ListChoiceRequest request;
        request.captions = {QStringLiteral("Примечание"), QStringLiteral("№")};
        request.rows = rows;
        request.second_column_width = 140;
        const ListChoiceAnswer answer = ctx_.port().choose_from_list(request);
        if (answer.result != 1 || answer.row < 0 || answer.row >= rows.size())
            return;
        chosen = answer.row;
    }
    content.note = rows.at(chosen).at(0);
    // The name is rebuilt from prot_item_name, so a second note replaces the first rather than
    // stacking.
    content.item_name = content.prot_item_name + '(' + content.note + ')';
}

bool ComboComposer::any_group_short() const
{
    // Used by the count button; btn_okClick repeats the check to build its message.
    for (const Group& g : groups)
        if (g.count < g.min_count)
            return true;
    return false;
}

bool ComboComposer::btn_okClick()
{
    // Lists each short group on its own line as its name with chosen and minimum counts. quantity
    // is set to 1 only when no group is short.
    QString shortage;
    for (const Group& g : groups)
        if (g.count < g.min_count)
            shortage += '"' + g.group_name + QStringLiteral("\" : ") + QString::number(g.count) + QStringLiteral(" из ")
                + QString::number(g.min_count) + QStringLiteral("\r\n");
    if (!shortage.isEmpty()) {
        ctx_.port().show_message(QStringLiteral("Не выбраны товары в группе(ах) на минимальное количество\r\n") + shortage);
        return false;
    }
    quantity = 1;
    return true;
}

bool ComboComposer::btn_combo_countClick()
{
    if (any_group_short()) {
        ctx_.port().show_message(QStringLiteral("В какой то из групп не выбрано товара на минимальное количество!"));
        return false;
    }
    InputRequest request;
    request.caption = QStringLiteral("Введите количество");
    request.initial = QStringLiteral("0");
    const std::optional<QString> answer = ctx_.port().input_value(request);
    if (!answer)
        return false;
    bool ok = false;
    const double typed = texts::parse_decimal(*answer, &ok);
    // A non-number, or a value not above 0, sets quantity to 0. Every content then takes quantity
    // as its count, replacing the per-item counts.
    quantity = ok && typed > 0 ? typed : 0;
    for (complex_struct& c : contents)
        c.count = quantity;
    get_store_sum_C();
    return true;
}

ComboChoice ComboComposer::result() const
{
    ComboChoice choice;
    double total = 0;
    // Works on copies, so the stored contents keep their names and fields.
    for (complex_struct c : contents) {
        // The order line takes each content's name without its first ";".
        const qsizetype semicolon = c.item_name.indexOf(QLatin1Char(';'));
        if (semicolon >= 0)
            c.item_name.remove(semicolon, 1);
        c.sum = c.price * c.count;
        c.pos_id = 0;
        c.status = 0;
        c.complex = -1;
        total += c.sum;
        choice.contents.append(c);
    }
    choice.count = quantity;
    // The price for one combo is the total divided by quantity: 300 at quantity 2 gives 150, and
    // quantity 0 gives 0 instead of dividing.
    choice.price = quantity != 0 ? total / quantity : 0;
    return choice;
}
