/*
 * Backs the order-split dialog. show reads a stored order, groups its dishes and fills the left
 * side with one line per dish group. The right side starts empty, with a copy of the header that
 * has no id, number or table. left_click and delete_right move quantities between the sides in
 * memory, matched by pos_id, the index into dishes_; each change ends in recalc so both headers'
 * totals follow. Nothing is stored until accept hands the right side's quantities to
 * OrderTransfer::split and keeps the new order's id.
 */
#include "DivOrderLogic.h"

#include "AppContext.h"
#include "MoveItemsLogic.h"
#include "OrderTransfer.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "UserPort.h"
#include "texts.h"

DivOrderLogic::DivOrderLogic(AppContext& ctx, TDM_WORK_BASE& work, OrderTransfer& transfer)
    : ctx_(ctx), work_(work), transfer_(transfer)
{
}

bool DivOrderLogic::show(int order_id)
{
    QString error;
    if (!read_stored_order(ctx_.base().dbConnect(), order_id, false, order_, &error)) {
        ctx_.port().show_message(QStringLiteral("Ошибка открытия счета! ") + error);
        return false;
    }
    dishes_ = order_.dishes();
    left_ = SplitSide{order_.header, {}};
    for (int i = 0; i < dishes_.size(); ++i) {
        const DishGroup& d = dishes_.at(i);
        order_table_struct line;
        // pos_id is the index in dishes_: moves between sides join on it, and accept maps
        // right-side lines back to dish keys through it.
        line.pos_id = i;
        line.item_id = d.key.item_id;
        line.parentid_g = d.group_id;
        line.division_id = d.division_id;
        line.item_name = d.name;
        line.prot_item_name = d.item_name;
        line.note = d.key.note;
        line.measure_id = d.key.measure_id;
        line.count = d.count;
        line.price = d.key.price;
        line.discount_percent = d.discount_percent;
        line.service_percent = d.service_percent;
        line.new_discount = line.new_service = 1;
        line.weight = d.weight;
        line.complex = d.complex;
        line.status = 1;
        left_.lines.append(line);
    }
    // The right header copies the left one, so discount and service carry over. Id, idout and
    // table are cleared because the new order gets its own.
    right_ = SplitSide{order_.header, {}};
    right_.header.id = 0;
    right_.header.idout.clear();
    right_.header.object_id = 0;
    right_.header.object_name.clear();
    // new_order_id() reports 0 until a split is accepted in this showing.
    new_order_id_ = 0;
    recalc();
    return true;
}

void DivOrderLogic::recalc()
{
    work_.recalc_order(left_.header, left_.lines);
    work_.recalc_order(right_.header, right_.lines);
}

QString DivOrderLogic::order_label(const SplitSide& side) const
{
    // The right side has id 0 until it is stored, so its label is just "Счет № ".
    return QStringLiteral("Счет № ") + (side.header.id > 0 ? QString::number(side.header.id) : QString());
}

QString DivOrderLogic::service_label(const SplitSide& side) const
{
    return QStringLiteral("Сервис: ") + QString::number(side.header.service_percent) + QLatin1Char('%');
}

QString DivOrderLogic::discount_label(const SplitSide& side) const
{
    return QStringLiteral("Скидка: ") + QString::number(side.header.discount_percent) + QLatin1Char('%');
}

QString DivOrderLogic::table_label(const SplitSide& side) const
{
    return QStringLiteral("Стол: ") + (side.header.object_name.isEmpty() ? QStringLiteral("-----") : side.header.object_name);
}

QString DivOrderLogic::total_label(const SplitSide& side) const
{
    return QStringLiteral("Всего: ") + work_.format_number(false, 2, side.header.total_sum);
}

void DivOrderLogic::table_click()
{
    if (!choose_table)
        return;
    const std::optional<SplitTable> chosen = choose_table(right_.header);
    // Cancelling the chooser, or a table without an id, leaves the right side unchanged.
    if (!chosen || chosen->object_id <= 0)
        return;
    right_.header.object_id = chosen->object_id;
    right_.header.object_name = chosen->name;
    // The table's service replaces the header's only when the table has one (-1 means none);
    // accept passes this percent to the split.
    if (chosen->service_percent >= 0)
        right_.header.service_percent = chosen->service_percent;
    recalc();
}

bool DivOrderLogic::left_click(int row)
{
    if (row < 0 || row >= left_.lines.size())
        return false;
    if (!ctx_.port().ask_yes_no(QStringLiteral("Хотите разбить позицию?")))
        return false;
    order_table_struct& from = left_.lines[row];
    // Combo lines (complex 1) always stay on the left.
    if (from.complex == 1) {
        ctx_.port().show_message(QStringLiteral("Нельзя перенести в правую часть комбо товар..."));
        return false;
    }
    const std::optional<double> quantity = ask_dish_quantity(ctx_, QStringLiteral("Переносимое кол-во"), from.weight == 1);
    if (!quantity || *quantity <= 0)
        return false;
    // The 1e-9 tolerance lets a full move pass despite floating-point error, for example 0.3 moved
    // from a 0.3 line. A line moved in full stays on the left with count 0.
    if (*quantity > from.count + 1e-9) {
        ctx_.port().show_message(QStringLiteral("Нельзя перенести в правую часть товара больше чем в левой части..."));
        return false;
    }
    from.count -= *quantity;
    bool joined = false;
    // A dish already on the right grows by the quantity instead of gaining a second line, so each
    // pos_id appears at most once on the right.
    for (order_table_struct& line : right_.lines)
        if (line.pos_id == from.pos_id) {
            line.count += *quantity;
            joined = true;
        }
    if (!joined) {
        order_table_struct line = from;
        line.count = *quantity;
        // The copy starts with zeroed sums, status 0 and printed -1; recalc then fills the sums.
        line.sum = line.service_sum = line.discount_sum = line.sale_sum = 0;
        line.status = 0;
        line.printed = -1;
        right_.lines.append(line);
    }
    recalc();
    return true;
}

bool DivOrderLogic::delete_right(int row)
{
    if (row < 0 || row >= right_.lines.size())
        return false;
    if (!ctx_.port().ask_yes_no(QStringLiteral("Хотите удалить позицию?")))
        return false;
    const order_table_struct line = right_.lines.takeAt(row);
    // The whole right-side quantity goes back to the left line with the same pos_id, restoring its
    // count exactly.
    for (order_table_struct& l : left_.lines)
        if (l.pos_id == line.pos_id)
            l.count += line.count;
    recalc();
    return true;
}

bool DivOrderLogic::cancel() { return ctx_.port().ask_yes_no(QStringLiteral("Хотите закрыть форму разбиения счета?")); }

bool DivOrderLogic::accept()
{
    if (right_.lines.isEmpty()) {
        ctx_.port().show_message(QStringLiteral("Разбейте счет..."));
        return false;
    }
    if (!ctx_.port().ask_yes_no(QStringLiteral("Хотите сохранить изменения?")))
        return false;
    QList<TransferPart> parts;
    for (const order_table_struct& line : right_.lines)
        parts.append({dishes_.at(line.pos_id).key, line.count});
    // A failure leaves both sides as they are, to try again or cancel.
    const TransferResult result =
        transfer_.split(order_.header.id, parts, right_.header.object_id, right_.header.service_percent);
    // On failure new_order_id_ stays as it was.
    if (!result.ok())
        return false;
    new_order_id_ = result.order_id;
    return true;
}
