/*
 * Runs the desk's extra order actions. Each action first passes Rights::check_front_right with its
 * right name and, for some, a point password. Unlock and employee change then check the selected
 * row and update d_order themselves. Split, move, table design, stop list, labels and return check
 * the row where they need it, then hand over to a CashDeskHooks callback. If the callback is
 * empty, the user gets the not-available text instead.
 */
#include "OrderOptions.h"

#include "AppContext.h"
#include "EmployeePicker.h"
#include "Journals.h"
#include "Rights.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"

OrderOptions::OrderOptions(AppContext& ctx, CashDeskHooks& hooks, bool cashier_mode)
    : ctx_(ctx), hooks_(hooks), cashier_mode_(cashier_mode)
{
}

bool OrderOptions::point_type_hides_entries() const
{
    // Only the exact strings "3" and "4" hide entries; an empty or absent setting shows them.
    const QString type = ctx_.settings().read(QStringLiteral("pointType"));
    return type == QLatin1String("3") || type == QLatin1String("4");
}

// `present` is the caller's test of whether the std::function holds a target, so an empty hook is
// never called.
void OrderOptions::hand_over(const std::function<void()>& hook, bool present)
{
    if (present)
        hook();
    else
        ctx_.port().show_message(not_available_text());
}

bool OrderOptions::unlock(const DeskOrderRow* order)
{
    // The right is checked before the row, so a user without it is refused even when no order is
    // selected.
    if (!Rights(ctx_).check_front_right(QStringLiteral("can_unblock_order"), QStringLiteral("pwdorderunlock"),
                                        QStringLiteral("\"Разблокировку\""), QStringLiteral("Неверный пароль!")))
        return false;
    if (!order) {
        ctx_.port().show_message(QStringLiteral("Выберите счет..."));
        return false;
    }
    if (order->closed == 1) {
        ctx_.port().show_message(QStringLiteral("Счет закрыт..."));
        return false;
    }
    if (order->printed == 0) {
        ctx_.port().show_message(QStringLiteral("Счет не заблокирован..."));
        return false;
    }
    TDM_BASE& base = ctx_.base();
    const QSqlDatabase db = base.dbConnect();
    QString error;
    // The steps short-circuit in order. The audit entry is written only after the UPDATE succeeds,
    // on the same connection inside the transaction, and the lambda always lets the chain continue
    // to the commit.
    const bool ok = base.start_transaction()
        && sql::exec(db, QStringLiteral("UPDATE d_order SET printed = 0 WHERE id = ?"), {order->order_id}, &error)
        && [&] {
               ctx_.journals().audit_action(1, order->order_id, 0, order->total_sum, db);
               return true;
           }()
        && base.commit_transaction();
    if (!ok) {
        // Any failed step, including the commit, ends in a rollback and a message with the SQL
        // error only in the diagnostic line.
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Не удалось разблокировать счет! ") + error);
        ctx_.port().show_message(QStringLiteral("Не удалось разблокировать счет!"));
        return false;
    }
    // The journal line and the message come only after a successful commit.
    ctx_.journals().journal(QStringLiteral("Счет под номером №") + order->visible_id + QStringLiteral(" был разблокирован... ")
                                + ctx_.run().employee_name,
                            6);
    ctx_.port().show_message(QStringLiteral("Счет под номером №") + order->visible_id + QStringLiteral(" был разблокирован!"));
    return true;
}

bool OrderOptions::change_employee(const DeskOrderRow* order)
{
    if (!Rights(ctx_).check_front_right(QStringLiteral("can_change_employee")))
        return false;
    if (!order) {
        ctx_.port().show_message(QStringLiteral("Счёт не выбран!"));
        return false;
    }
    // An order without an employee may always get one: that is how the
    // shift close's "orders without employees" is resolved.
    if (order->employee_id != 0 && (order->printed == 1 || order->closed == 1)) {
        ctx_.port().show_message(
            QStringLiteral("Сменить сотрудника можно только у незаблокированного или нераспечатанного счета!"));
        return false;
    }
    const std::optional<EmployeeChoice> chosen = select_employee(ctx_);
    if (!chosen)
        return false;
    QString error;
    if (!sql::exec(ctx_.base().dbConnect(), QStringLiteral("UPDATE d_order SET employeeid = ? WHERE id = ?"),
                   {chosen->id, order->order_id}, &error)) {
        ctx_.port().show_message(QStringLiteral("Не удалось сменить сотрудника у счета! ") + error);
        return false;
    }
    ctx_.port().show_message(QStringLiteral("Сотрудник у счета был успешно изменен!"));
    return true;
}

bool OrderOptions::still_editable(const DeskOrderRow& order)
{
    // Closed is tested first, so an order that is both closed and printed is reported as closed.
    if (order.closed == 1) {
        ctx_.port().show_message(QStringLiteral("Счет закрыт..."));
        return false;
    }
    if (order.printed == 1) {
        ctx_.port().show_message(QStringLiteral("Счет распечатан..."));
        return false;
    }
    return true;
}

bool OrderOptions::split(const DeskOrderRow* order)
{
    if (!Rights(ctx_).check_front_right(QStringLiteral("can_div_order"), QStringLiteral("pwdDivide"), QStringLiteral("\"Разбиение\"")))
        return false;
    if (!order) {
        ctx_.port().show_message(QStringLiteral("Выберите счет..."));
        return false;
    }
    if (!still_editable(*order))
        return false;
    // The lambda runs at once inside hand_over, so capturing `order` by reference is enough.
    hand_over([&] { hooks_.split_order(order->order_id); }, bool(hooks_.split_order));
    // The result reports that a hook existed and was called, not what the split screen did.
    return bool(hooks_.split_order);
}

bool OrderOptions::move_items(const DeskOrderRow* order)
{
    if (!Rights(ctx_).check_front_right(QStringLiteral("can_move_items")))
        return false;
    if (!order) {
        // With no row selected, the message says there are no orders to move from.
        ctx_.port().show_message(QStringLiteral("Нет доступных счетов для переноса столов..."));
        return false;
    }
    if (!still_editable(*order))
        return false;
    hand_over([&] { hooks_.move_items(order->order_id); }, bool(hooks_.move_items));
    return bool(hooks_.move_items);
}

void OrderOptions::table_designer()
{
    // A refused right does nothing further here.
    if (Rights(ctx_).check_front_right(QStringLiteral("can_object_design")))
        hand_over([&] { hooks_.table_designer(); }, bool(hooks_.table_designer));
}

void OrderOptions::stop_list()
{
    if (Rights(ctx_).check_front_right(QStringLiteral("can_stop_list"), QStringLiteral("pwdStopList"),
                                       QStringLiteral("\"Стоп-лист\"")))
        hand_over([&] { hooks_.stop_list(); }, bool(hooks_.stop_list));
}

void OrderOptions::print_labels()
{
    if (Rights(ctx_).check_front_right(QStringLiteral("can_print_label")))
        hand_over([&] { hooks_.print_labels(); }, bool(hooks_.print_labels));
}

void OrderOptions::return_order(const DeskOrderRow* order)
{
    if (!Rights(ctx_).check_front_right(QStringLiteral("can_return"), QStringLiteral("pwdreturn"), QStringLiteral("\"Возврат\""),
                                        QStringLiteral("Неверный пароль!")))
        return;
    // Returns need no selected row and no editable state: with none selected, the hook gets order
    // id 0.
    hand_over([&] { hooks_.return_order(order ? order->order_id : 0); }, bool(hooks_.return_order));
}
