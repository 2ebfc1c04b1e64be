/*
 * Holds the state and rules of the payment dialog, so that a form or a test script can drive it.
 * The constructor loads the offered payment types and any enabled card-terminal items, sets which
 * buttons show for the mode, and selects the first type. Typing, keypad presses and pasted text
 * all end in set_entry, which stores the text and recomputes the change. Choosing a type first
 * resets the buttons to the mode's defaults, then narrows them for cards, terminals and the
 * deposit. Each button handler checks that its button is visible and validates the entry. When the
 * dialog may close, the handler stores a pay_result code in result, plus the lines in pt for
 * prepayments and mixed payments, and returns true.
 */
#include "PayFormLogic.h"

#include "AppContext.h"
#include "CardTerminals.h"
#include "ClientDeposits.h"
#include "DividePayLogic.h"
#include "UserPort.h"
#include "pay_entry.h"
#include "texts.h"

#include <cmath>

PayFormLogic::PayFormLogic(AppContext& ctx, PaymentDialogs& dialogs, const QString& pay_mode, double due_amount,
                           int discount_id, ClientDeposits* deposits, int client_id)
    : due(due_amount), mode(pay_mode), ctx_(ctx), dialogs_(dialogs), special_(SpecialPaymentTypes::of_point(ctx)),
      discount_id_(discount_id), deposits_(deposits), client_id_(client_id)
{
    // The deposit type is asked for only when a deposit service exists and reports itself
    // available.
    types = offered_payment_types(ctx, special_, deposits_ && deposits_->available());
    // The card terminals switched on for this workstation follow the types.
    if (ctx.settings().read(QStringLiteral("sposterminal_plg")) == QLatin1String("1"))
        types.append({special_.card, CardTerminals::kSmartPos, CardTerminals::kSmartPos});
    // Terminal items carry the card type's id, so selected_type_id reports the card for them; only
    // the terminal field tells them apart.
    if (ctx.settings().read(QStringLiteral("senim_plg")) == QLatin1String("1"))
        types.append({special_.card, CardTerminals::kSenim, CardTerminals::kSenim});
    const bool pay = mode == QLatin1String("pay");
    pay_visible = no_change_visible = pay;
    divide_visible = pay && ctx.workplace().allowdividepaytype == 1;
    // A prepayment is taken in mode "prePay" only: in mode "pay" the order is
    // paid in full, and the sales interface never takes prepayments.
    prepay_visible = !pay && ctx.run().interface_code != 4;
    prepay_marked = !pay;
    // With an empty list, selected stays 0, but selected_type_id and selected_terminal still
    // return 0 and an empty string, because the index is out of range.
    if (!types.isEmpty())
        choose_type(0);
}

QString PayFormLogic::due_text() const { return pay_entry::due_text(due); }

int PayFormLogic::selected_type_id() const { return selected >= 0 && selected < types.size() ? types.at(selected).id : 0; }

bool PayFormLogic::selected_is_cash_or_card() const
{
    const int id = selected_type_id();
    return id == special_.cash || id == special_.card;
}

// The deposit > 0 test stops a point with no deposit type configured (0) from matching the 0
// returned when nothing is selected.
bool PayFormLogic::selected_is_deposit() const { return special_.deposit > 0 && selected_type_id() == special_.deposit; }

QString PayFormLogic::selected_terminal() const
{
    return selected >= 0 && selected < types.size() ? types.at(selected).terminal : QString();
}

double PayFormLogic::entered() const { return pay_entry::amount(ctx_, entry); }

void PayFormLogic::refresh_change()
{
    bool too_long = false;
    // change_text also reports, through too_long, an entry too big to use; the text is still
    // stored, and a message is shown.
    change = pay_entry::change_text(ctx_, entry, due, &too_long);
    if (too_long)
        ctx_.port().show_message(QStringLiteral("Введена слишком большая сумма!"));
}

bool PayFormLogic::key_typed(QChar key)
{
    if (!keypad_enabled || !pay_entry::accept_key(entry, key, false))
        return false;
    // Key 8 removes the last character, and any other accepted key is appended. Both paths go
    // through set_entry, so the change follows.
    set_entry(key == QChar(8) ? entry.left(entry.size() - 1) : entry + key);
    return true;
}

void PayFormLogic::keypad(int tag)
{
    if (keypad_enabled)
        set_entry(pay_entry::keypad(entry, tag));
}

void PayFormLogic::set_entry(const QString& text)
{
    entry = text;
    refresh_change();
}

void PayFormLogic::choose_type(int index)
{
    if (index < 0 || index >= types.size())
        return;
    selected = index;
    // The caption and the flags are reset to the mode's defaults first, so leaving a card,
    // terminal or deposit item restores whatever that item switched off.
    change_caption = QStringLiteral("Сдача:");
    const bool pay = mode == QLatin1String("pay");
    keypad_enabled = true;
    pay_visible = no_change_visible = pay;
    divide_visible = pay && ctx_.workplace().allowdividepaytype == 1;
    prepay_visible = !pay && ctx_.run().interface_code != 4;
    // Card payments are exact: no amount to type, no change.
    if (types.at(index).id == special_.card) {
        pay_visible = false;
        keypad_enabled = false;
        set_entry({});
    }
    // A terminal takes exactly the due: only "Без сдачи" pays with it.
    if (!selected_terminal().isEmpty()) {
        pay_visible = divide_visible = prepay_visible = false;
        keypad_enabled = false;
        set_entry({});
    }
    // A refused deposit falls back to the first item. When the deposit is itself item 0, the
    // recursion stops there, and the deposit stays selected with an empty entry and change "0".
    if (selected_is_deposit() && !choose_deposit() && index != 0)
        choose_type(0);
}

bool PayFormLogic::choose_deposit()
{
    // Cleared directly rather than through set_entry, so no change text is computed before the
    // deposit's own values replace it.
    entry.clear();
    change = QStringLiteral("0");
    const auto refuse = [this](const QString& text) {
        ctx_.port().show_message(text, MessageOptions::closing_after(3000));
        return false;
    };
    if (!deposits_ || !deposit_allowed_for_card(ctx_, discount_id_))
        return refuse(QStringLiteral("Клиент не учавствует в депозитной системе..."));
    change_caption = QStringLiteral("Остаток на депозите:");
    const ClientDeposits::Balance balance = deposits_->balance(client_id_);
    if (!balance.message.isEmpty()) {
        change_caption = QStringLiteral("Сдача:");
        return refuse(balance.message);
    }
    // The deposit pays whole units; what it holds beyond the due stays on
    // it. "Оплата" then takes it only when it covers the due.
    entry = QString::number(std::trunc(balance.amount), 'f', 0);
    change = pay_entry::due_text(std::trunc(balance.amount) - due);
    keypad_enabled = false;
    no_change_visible = false;
    return true;
}

bool PayFormLogic::btn_payClick()
{
    if (!pay_visible)
        return false;
    bool ok = true;
    // An empty entry is validated as "0", so pressing the button with nothing typed reaches the
    // amount check rather than the format message.
    texts::parse_decimal(entry.isEmpty() ? QStringLiteral("0") : entry, &ok);
    if (!ok) {
        ctx_.port().show_message(QStringLiteral("Проверьте введенную сумму!"));
        return false;
    }
    if (pay_entry::cents(due) > pay_entry::cents(entered())) {
        ctx_.port().show_message(QStringLiteral("Сумма от клиента меньше итоговой суммы!"));
        return false;
    }
    result = pay_result::kPay;
    return true;
}

bool PayFormLogic::btn_pay_without_cashClick()
{
    if (!no_change_visible)
        return false;
    result = pay_result::kNoChange;
    return true;
}

bool PayFormLogic::btn_prepayClick()
{
    if (!prepay_visible)
        return false;
    bool ok = true;
    texts::parse_decimal(entry, &ok);
    const double amount = pay_entry::cents(entered());
    // A prepayment of nothing would mark the order prepaid with no money.
    if (!ok || amount <= 0) {
        ctx_.port().show_message(QStringLiteral("Проверьте введенную сумму!"));
        return false;
    }
    // A sum that covers the due is refused, so the order gets paid in full instead. With a due of
    // 0 or less, any positive amount passes.
    if (due > 0 && amount >= due) {
        ctx_.port().show_message(QStringLiteral("Введенной суммой можно оплатить счет!"));
        return false;
    }
    // The prepayment is a single line of the selected type with a zero third field.
    pt = {pay_type_sum{selected_type_id(), amount, 0}};
    result = pay_result::kPrepay;
    return true;
}

bool PayFormLogic::btn_divideClick()
{
    if (!divide_visible)
        return false;
    // With which_fr_use 1, the split dialog is never opened, and the payment stays on one type.
    if (ctx_.workplace().which_fr_use == 1) {
        ctx_.port().show_message(QStringLiteral("Нельзя оплачивать несколькими видами оплаты на ФР ПОРТ 300"));
        return false;
    }
    // The split dialog gets the same due, card and deposit context. Only a confirmed run copies
    // its lines into pt and its entered total into mixed_total.
    DividePayLogic divide(ctx_, due, discount_id_, deposits_, client_id_);
    if (!dialogs_.exec_divide_pay(divide))
        return false;
    pt = divide.lines;
    mixed_total = divide.entered();
    result = pay_result::kMixed;
    return true;
}

bool PayFormLogic::btn_exitClick()
{
    // Always closes the dialog, whichever buttons are visible.
    result = pay_result::kCancel;
    return true;
}
