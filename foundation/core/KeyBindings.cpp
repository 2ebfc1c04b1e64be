/*
 * Stores the form shortcuts in c_key_bindings and calls their handlers. The default set is a fixed
 * table written in one pass, which stops at the first failed statement. Dispatch reads every
 * action bound to a (form, key code) pair and calls each handler it finds by name. virtual_key
 * maps Qt key codes into the same numbering that the key_system column holds, so a form's key
 * press can be looked up directly.
 */
#include "KeyBindings.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QSqlQuery>
#include <Qt>
#include <stdexcept>

namespace {

// One row of the default set. key_name is UTF-8 display text, key_value is the key's label, and
// key_system is the numeric code that dispatch matches.
struct Binding
{
    const char* key_name;
    const char* key_value;
    int key_system;
    const char* form;
    const char* action;
};

// Several forms share a key code (ESC is 27 in six forms) because lookups use form and code
// together. Within one form, each code here appears once.
const Binding kDefaults[] = {
    {"Оплата счета", "ENTER", 13, "sales_form", "btn_payClick"},
    {"Выход", "ESC", 27, "sales_form", "btn_exitClick"},
    {"Повторить", "HOME", 36, "sales_form", "btn_repeatMouseUp"},
    {"Удалить", "DEL", 46, "sales_form", "btn_deleteMouseUp"},
    {"Примечание", "INS", 45, "sales_form", "btn_noteClick"},
    {"Выбор клиента по коду карты", "F6", 117, "sales_form", "edt_clientClick"},
    {"Выбор клиента вручную", "F2", 113, "sales_form", "btn_clientClick"},
    {"Поиск товара по названию", "F3", 114, "sales_form", "Image2Click"},
    {"Поиск товара по штрих-коду", "F4", 115, "sales_form", "btn_shtrihClick"},
    {"Сбросить поиск по названию", "F5", 116, "sales_form", "Image8Click"},
    {"Оплатить введенной суммой", "ENTER", 13, "pay_form", "btn_payClick"},
    {"Оплатить суммой без сдачи", "INS", 45, "pay_form", "btn_pay_without_cashClick"},
    {"Отмена оплаты", "ESC", 27, "pay_form", "btn_cancelClick"},
    {"Выход", "ESC", 27, "cash_form", "btn_exit1Click"},
    {"Оплата счета", "ENTER", 13, "cash_form", "btn_pay_orderClick"},
    {"Выход", "ESC", 27, "waiter_form", "btn_close_ofClick"},
    {"Выбор товара из меню (меню списком)", "SHIFT", 16, "sales_form", "gridListMenuDblClickCell"},
    {"Открыть смену", "INS", 45, "cash_form", "btn_open_changeClick"},
    {"Закрыть смену", "DEL", 46, "cash_form", "btn_close_changeClick"},
    {"Просмотр счета", "F2", 113, "cash_form", "btn_show_orderClick"},
    {"Закрыть форму", "ESC", 27, "client_form", "btn_cancel_selectClick"},
    {"Выбрать клиента", "ENTER", 13, "client_form", "btn_ok_select_clientClick"},
    {"Новый счет", "INS", 45, "waiter_form", "btn_new_order_doClick"},
    {"Просмотр счета", "F3", 114, "waiter_form", "btn_show_order_gameClick"},
    {"Выбор сотрудника", "ENTER", 13, "employee_form", "btn_select_employeeClick"},
    {"Выход", "ESC", 27, "employee_form", "btn_closeClick"},
};

} // namespace

KeyBindings::KeyBindings(AppContext& ctx) : ctx_(ctx) {}

void KeyBindings::fill_defaults_if_empty()
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    bool ok = false;
    // A failed count leaves ok false, so an unreadable table is never taken for an empty one and
    // refilled.
    const int rows = sql::scalar(db, QStringLiteral("SELECT count(*) FROM c_key_bindings"), {}, &ok).toInt();
    if (ok && rows == 0)
        apply_defaults();
}

bool KeyBindings::apply_defaults()
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    QString error;
    bool done = sql::exec(db, QStringLiteral("DELETE FROM c_key_bindings"), {}, &error);
    // Each statement runs only while every earlier one succeeded. The first failure ends the loop,
    // and its error text goes to the diagnostic line.
    for (const Binding& b : kDefaults) {
        if (!done)
            break;
        // key_name is converted from UTF-8 because the names are Cyrillic. The other texts are
        // ASCII and are taken as Latin-1.
        done = sql::exec(db,
                         QStringLiteral("INSERT INTO c_key_bindings (key_name, key_value, key_system, form, action) "
                                        "VALUES (?, ?, ?, ?, ?)"),
                         {QString::fromUtf8(b.key_name), QLatin1String(b.key_value), b.key_system, QLatin1String(b.form),
                          QLatin1String(b.action)},
                         &error);
    }
    if (!done)
        ctx_.diag(QStringLiteral("Ошибка при создании горячих клавиш... ") + error);
    return done;
}

bool KeyBindings::dispatch_key_binding(const QString& form, int key_code, const Handlers& handlers,
                                       int current_interface)
{
    // The actions are read to the end before any runs: a handler saves
    // orders, and a query still open on the connection would keep it from
    // writing.
    QStringList actions;
    {
        QSqlQuery q(ctx_.base().dbConnect());
        if (!sql::exec(q, QStringLiteral("SELECT action FROM c_key_bindings WHERE form = ? AND key_system = ? ORDER BY id"),
                       {form, key_code}))
            return false;
        while (q.next())
            actions << q.value(0).toString();
    }
    bool dispatched = false;
    for (const QString& action : actions) {
        if (form == QLatin1String("sales_form") && current_interface == 4 && action == QLatin1String("btn_backClick"))
            continue;
        const auto handler = handlers.find(action);
        if (handler == handlers.end())
            continue;
        // Bound actions run in order of id, and a throwing handler does not stop the rest. A
        // handler that throws still counts as dispatched, so the caller treats the key as handled.
        try {
            handler.value()();
        } catch (const std::exception& e) {
            ctx_.diag(QStringLiteral("Ошибка при вызове процедуры \"") + action + QStringLiteral("\" (внешний вызов)...")
                      + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
        }
        dispatched = true;
    }
    return dispatched;
}

int KeyBindings::virtual_key(int qt_key)
{
    switch (qt_key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        break;
    }
    // F1 to F12 are consecutive in both numberings, so F5 gives 112 + 4 = 116, matching the table.
    if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12)
        return 112 + (qt_key - Qt::Key_F1);
    if ((qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) || (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z))
        return qt_key; // same numbers as the virtual keys
    // Any other key returns 0, which no default binding uses.
    return 0;
}
