// Saving the order of the sales screen, and the cancellation of saved lines.
#include "SalesLogic.h"

#include "AppContext.h"
#include "Journals.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlQuery>
#include <cmath>

namespace {

QString num(double value) { return texts::general_number(value); }

} // namespace

// Refuses part or all of a line by adding a negative copy of it to the stored order in its own
// transaction, then reloads the order and puts the screen's unsaved lines back after it. Returns 1
// when the refusal was committed, 0 on a cancel, a refused input or any failure.
int SalesLogic::refuse(int row)
{
    if (!valid_row(row))
        return 0;
    if (!ctx_.port().ask_yes_no(QStringLiteral("Вы уверены, что хотите сделать отказ?")))
        return 0;
    // A copy, since load_order replaces lines further on while this line is still read for the
    // journal.
    const order_table_struct line = lines.at(row);
    // Time-billed lines and lines with a count of zero or below, such as earlier cancellations,
    // are refused; a count above 0 also keeps the divisions below from dividing by zero.
    if (line.is_time_billed() || line.count <= 0) {
        ctx_.port().show_message(QStringLiteral("Эту позицию невозможно отказать!"));
        return 0;
    }
    // A line of count 1 is refused whole without asking for a quantity.
    double quantity = 1;
    if (line.count != 1) {
        InputRequest request;
        request.caption = QStringLiteral("Введите кол-во отказываемых позиций");
        // Fractional input is offered only when weight is 1.
        request.whole_numbers = line.weight != 1;
        const std::optional<QString> answer = ctx_.port().input_value(request);
        if (!answer)
            return 0;
        quantity = texts::parse_decimal(*answer);
        // The 1e-9 slack lets the whole of a fractional count pass despite rounding: for count
        // 2.5, typing 2.5 is accepted and 2.6 is not.
        if (quantity > line.count + 1e-9) {
            ctx_.port().show_message(QStringLiteral("Нельзя отказать большее количество товара чем есть на самом деле!"));
            return 0;
        }
        // Zero or a negative quantity cancels without a message.
        if (quantity <= 0)
            return 0;
    }

    // The cancellation mirrors the line with a negative count and sums, so adding it to the order
    // subtracts the refused part.
    order_table_struct cancel;
    cancel.item_id = line.item_id;
    cancel.parentid_g = line.parentid_g;
    cancel.division_id = line.division_id;
    cancel.item_name = line.item_name;
    cancel.prot_item_name = line.prot_item_name;
    cancel.measure_id = line.measure_id;
    cancel.note = line.note;
    cancel.weight = line.weight;
    cancel.isservice = line.isservice;
    cancel.isdish = line.isdish;
    cancel.complex = line.complex;
    cancel.count = -quantity;
    cancel.price = line.price;
    // Sums are prorated by the refused share: with price 100, count 3, service_sum 30,
    // discount_sum 15 and quantity 2, sum is -200, service_sum -20 and discount_sum -10.
    cancel.sum = cancel.count * cancel.price;
    cancel.service_sum = -line.service_sum / line.count * quantity;
    cancel.discount_sum = -line.discount_sum / line.count * quantity;
    cancel.new_discount = cancel.new_service = 1;
    cancel.discount_percent = -line.discount_percent;
    cancel.service_percent = -line.service_percent;
    // status 0 makes it a new line to write; coocked holds the refused line's pos_id negated,
    // which ties the cancellation to that line.
    cancel.status = 0;
    cancel.coocked = -line.pos_id;
    // A complex's contents are read, in saved order, from the table its order lives in (the temp
    // one for a deferred bill) and scaled the same way: content of 4 in a complex of count 2,
    // refused by 1, gives -2.
    if (line.complex == 1) {
        QSqlQuery c(ctx_.base().dbConnect());
        if (sql::exec(c, QStringLiteral("SELECT itemid, quantity, price, printerid, measure_id FROM %1 WHERE parentid = ? ORDER BY id")
                             .arg(deferred ? QStringLiteral("t_order_temp") : QStringLiteral("t_order")),
                      {line.pos_id})) {
            while (c.next()) {
                complex_struct content;
                content.item_id = c.value(0).toInt();
                content.count = -c.value(1).toDouble() * quantity / line.count;
                content.price = c.value(2).toDouble();
                content.division_id = c.value(3).toInt();
                content.measure_id = c.value(4).toInt();
                cancel.complex_array.append(content);
            }
        }
    }

    // The reason: one of the refusal reasons, or typed by hand.
    QList<QStringList> reasons;
    QSqlQuery r(ctx_.base().dbConnect());
    // Reasons are s_note rows with itemid -1, newest first; with none, the cancellation keeps the
    // line's own note.
    if (sql::exec(r, QStringLiteral("SELECT name FROM s_note WHERE itemid = -1 ORDER BY id DESC")))
        while (r.next())
            reasons.append({r.value(0).toString()});
    if (!reasons.isEmpty()) {
        const ListChoiceAnswer answer = choose_from_list(QStringLiteral("name_note"), {QStringLiteral("Примечание")}, reasons);
        // Result 1 takes the chosen reason and 2 asks for typed text; any other answer keeps the
        // line's note.
        if (answer.result == 1)
            cancel.note = reasons.at(answer.row).value(0);
        else if (answer.result == 2)
            cancel.note = manual_note_text(QStringLiteral("Причина отказа"));
    }

    // The order as stored: its saved lines and the cancellation. Lines not
    // saved yet stay on the screen and are saved with the next save.
    QList<order_table_struct> stored;
    QList<order_table_struct> unsaved;
    // Lines with status 1 are the saved ones; all others are kept aside and go back on screen
    // after the reload.
    for (const order_table_struct& l : lines)
        (l.status == 1 ? stored : unsaved).append(l);
    stored.append(cancel);
    // Totals are recalculated on copies, so the header and lines on screen are untouched if the
    // save fails.
    order_header_struct to_save = header;
    work_.recalc_order(to_save, stored);
    // Only the cancellation is written as a new line; the saved lines are already in the base.
    QList<order_table_struct> new_lines{stored.last()};

    if (!ctx_.base().start_transaction())
        return 0;
    if (work_.update_to_base(to_save, new_lines, deferred, true) == 0) {
        ctx_.base().rollback_transaction(); // quiet when the failing step rolled back already
        return 0;
    }
    if (!ctx_.base().commit_transaction())
        return 0;
    const int order_id = header.id;
    // Kitchen printing comes after the commit: a print failure does not undo the refusal, it is
    // logged and shown.
    if (ctx_.workplace().printsubord == 1) {
        QString error = ctx_.devices().printing ? ctx_.devices().printing->print_sub_ord(order_id, ctx_.base().dbConnect().connectionName(),
                                                                                         QStringLiteral("unsub"))
                                                : QStringLiteral("печать не подключена");
        if (!error.isEmpty()) {
            const QString text = QStringLiteral("Отказ произошел, но не распечатался чек, предупредите повара! ") + error;
            ctx_.diag(text);
            ctx_.port().show_message(text);
        }
    }
    // Audit action 2 and the journal entry are written only once the refusal is committed.
    ctx_.journals().audit_action(2, order_id, line.item_id, to_save.total_sum);
    ctx_.journals().journal(QStringLiteral("Отказ от позиции ") + line.prot_item_name + QStringLiteral(", в количестве ")
                                + num(quantity) + QStringLiteral(", в счете №") + QString::number(order_id)
                                + QStringLiteral(" - ") + ctx_.run().employee_name,
                            4);

    // Show the order as stored, with the unsaved lines after it.
    const bool keep_deferred = deferred;
    // Buttons and the deferred flag are put back to their values before load_order; if loading
    // fails, the lines on screen are left as they were.
    const SalesButtons keep_buttons = buttons;
    if (load_order(order_id, keep_deferred)) {
        lines.append(unsaved);
        buttons = keep_buttons;
        deferred = keep_deferred;
    }
    recalc();
    // before_refuse keeps the lines carried over unsaved.
    before_refuse = unsaved;
    notify();
    return 1;
}

// Writes the screen's order, and with print marks it printed and prints it, within one
// transaction. An existing order gets its header and its unsaved (status 0) lines, a new order is
// saved whole. Returns false when the user stops at a missing item, a transaction cannot start or
// a step fails; true otherwise, also when there was nothing to save.
bool SalesLogic::save_order_of_btn(bool print)
{
    // Each line without an item asks on its own; a No stops before anything is written.
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).item_id == 0
            && !ctx_.port().ask_yes_no(QStringLiteral("НЕСУЩЕСТВУЮЩАЯ НОМЕНКЛАТУРНАЯ ПОЗИЦИЯ. НОМЕР СТРОКИ ")
                                       + QString::number(i + 1) + QStringLiteral(". ПРОДОЛЖИТЬ?")))
            return false;
    }
    TDM_BASE& base = ctx_.base();
    const bool time_billing = interface_code() == 11;
    // A new time-billed order with a table is saved even without lines, by marking its header
    // changed.
    if (time_billing && header.id == 0 && header.object_id != 0)
        was_modyfied_h = true;

    // A failed save leaves the order on screen exactly as it was before the
    // attempt: a rolled-back first save must not keep the id of a header
    // that no longer exists, or the next save would write lines without it.
    const order_header_struct header_before = header;
    const QList<order_table_struct> lines_before = lines;
    const auto fail = [&] {
        base.rollback_transaction(); // quiet when the failing step rolled back already
        header = header_before;
        lines = lines_before;
        notify();
        return false;
    };

    bool started = false;
    bool saved = false;
    if (header.id != 0) {
        QList<order_table_struct> new_lines;
        for (const order_table_struct& l : lines)
            if (l.status == 0)
                new_lines.append(l);
        // Without header or line changes and without new lines, no transaction is started here.
        if (was_modyfied_t || was_modyfied_h || !new_lines.isEmpty()) {
            if (!base.start_transaction())
                return false;
            started = true;
            recalc();
            if (work_.update_to_base(header, new_lines, deferred, was_modyfied_t || !new_lines.isEmpty()) == 0)
                return fail();
            // The saved lines take the ids the database gave them.
            int next = 0;
            for (order_table_struct& l : lines)
                if (l.status == 0 && next < new_lines.size())
                    l.pos_id = new_lines.at(next++).pos_id;
            saved = true;
        }
    } else if (!lines.isEmpty() || time_billing) {
        if (!base.start_transaction())
            return false;
        started = true;
        recalc();
        if (work_.save_to_base(header, lines, deferred) == 0) // a refused save (closed shift, no employee) too
            return fail();
        saved = true;
    }

    const int order_id = header.id;
    const QString connection = base.dbConnect().connectionName();
    OrderPrinting* printing = ctx_.devices().printing;
    // The printed documents and the hall map read the real order tables; a
    // deferred bill's id may belong to another, real order there.
    const auto print_kitchen = [&](const QString& failure_prefix) {
        // Kitchen tickets are never printed for a deferred bill or when printsubord is not 1.
        if (deferred || ctx_.workplace().printsubord != 1)
            return;
        const QString error = printing ? printing->print_sub_ord(order_id, connection, QStringLiteral("sub"))
                                       : QStringLiteral("печать не подключена");
        if (!error.isEmpty())
            ctx_.port().show_message(failure_prefix + error);
    };
    // Once committed, every line counts as saved and both change flags are cleared.
    const auto mark_saved = [this] {
        for (order_table_struct& l : lines)
            l.status = 1;
        was_modyfied_h = was_modyfied_t = false;
    };

    // Marking printed, the sum check and removing a replaced deferred bill share the save's
    // transaction, opened here when nothing was saved, so any failure undoes the save too.
    if (print && order_id != 0) {
        if (!started) {
            if (!base.start_transaction())
                return false;
            started = true;
        }
        if (!work_.set_printed_order(order_id, base.dbConnect(), deferred)) {
            // fail() rolls back and restores the screen before the message is shown.
            fail();
            ctx_.port().show_message(QStringLiteral("Ошибка сохранения счета при печати! "));
            return false;
        }
        if (!work_.check_sum(order_id, deferred))
            return fail();
        if (!delete_replaced_deferred_bill())
            return fail();
        if (!base.commit_transaction())
            return fail();
        // Reset only after the commit that removed that bill's temp rows.
        replaces_deferred_bill = 0;
        header.printed = 1;
        mark_saved();
        if (clear_time_billing_end)
            clear_time_billing_end(order_id);
        // The network and the printers come after the commit: a slow back
        // office or a jammed printer never holds the order's rows locked.
        if (mark_request_printed && !deferred)
            mark_request_printed(order_id);
        print_kitchen(QStringLiteral("Счет был сохранен, но произошла ошибка при печати подзаказника! "));
        if (ctx_.workplace().printorder == 1 && !deferred) {
            const QString error = printing ? printing->print_order(order_id, connection, ctx_.workplace().print_note_in_order)
                                           : QStringLiteral("печать не подключена");
            if (!error.isEmpty())
                ctx_.port().show_message(QStringLiteral("Счет был сохранен, но произошла ошибка при печати счета! #")
                                         + QString::number(order_id) + ' ' + error);
        }
    } else if (saved) {
        if (!delete_replaced_deferred_bill())
            return fail();
        if (!base.commit_transaction())
            return fail();
        replaces_deferred_bill = 0;
        mark_saved();
        print_kitchen(QStringLiteral("Счет был сохранен, но произошла ошибка при печати подзаказника! #")
                      + QString::number(order_id) + ' ');
    }

    // The table's state is set only for a real order with lines, on a hall map with the hook set;
    // a failure there is only shown.
    if (ctx_.workplace().useTableDesign == 1 && !time_billing && !deferred && !lines.isEmpty() && order_id != 0
        && set_table_state) {
        const QString error = set_table_state(order_id);
        if (!error.isEmpty())
            ctx_.port().show_message(QStringLiteral("Ошибка при установке статуса для стола! ") + error);
    }
    notify();
    return true;
}

// Deletes the temp rows of the deferred bill this order replaces, if any; a failure is logged and
// shown, and false makes the caller roll back.
bool SalesLogic::delete_replaced_deferred_bill()
{
    if (replaces_deferred_bill <= 0)
        return true;
    QString error;
    if (work_.delete_temp_order_rows(replaces_deferred_bill, &error))
        return true;
    const QString text = QStringLiteral("Произошла ошибка при удалении отложенного счета... ") + error;
    ctx_.diag(text);
    ctx_.port().show_message(text);
    return false;
}

// A deferred bill is never saved on leaving; with changes, the user first confirms losing them.
// Any other order is saved without printing.
bool SalesLogic::leave()
{
    if (deferred && (was_modyfied_h || was_modyfied_t)
        && !ctx_.port().ask_yes_no(QStringLiteral("Вы действительно хотите закрыть отложенный счет? Данные будут потеряны!")))
        return false;
    if (deferred)
        return true;
    return save_order_of_btn(false);
}
