#pragma once

#include "PaymentTypes.h"
#include "order_structs.h"

#include <QList>
#include <QString>

class AppContext;
class ClientDeposits;
class DividePayLogic;

// Dialog results of the payment dialog.
namespace pay_result {
constexpr int kPay = 1;        // "Оплата": one type, with change
constexpr int kCancel = 2;     // "Выйти" or the window closed
constexpr int kMixed = 4;      // "Разн. виды опл." confirmed
constexpr int kNoChange = 6;   // "Без сдачи" (or a payment without the dialog)
constexpr int kPrepay = 12;    // "Предоплата"
} // namespace pay_result

class PayFormLogic;

// Shows the payment dialogs; the GUI runs the forms, tests a script.
class PaymentDialogs
{
public:
    virtual ~PaymentDialogs() = default;
    // Runs TFM_PAY_FORM over `form` modally; the dialog result.
    virtual int exec_pay_form(PayFormLogic& form) = 0;
    // Runs TFM_DIVIDE_PAY over `divide` modally; true when confirmed.
    virtual bool exec_divide_pay(DividePayLogic& divide) = 0;
};

// The payment dialog ("ОПЛАТА") without widgets: the payment-type list, the
// amount entry with its change, and the buttons with their rules. The form
// shows what this class holds and forwards every event; an action that ends
// the dialog answers true and leaves its code in `result`.
class PayFormLogic
{
public:
    // `mode` is "pay" or "prePay"; `due` is what is left to pay. The deposit
    // type is offered only with `deposits` (and the deposit module on); it
    // pays from the deposit of `client_id`.
    PayFormLogic(AppContext& ctx, PaymentDialogs& dialogs, const QString& mode, double due, int discount_id,
                 ClientDeposits* deposits = nullptr, int client_id = 0);

    // --- events -----------------------------------------------------------------------
    bool key_typed(QChar key);   // a typed key; true when it is taken
    void keypad(int tag);        // a keypad button (see pay_entry::keypad)
    void set_entry(const QString& text); // the entry's text changed (typed or pasted)
    void choose_type(int index); // a type picked from the list
    bool btn_payClick();
    bool btn_pay_without_cashClick();
    bool btn_prepayClick();
    bool btn_divideClick();
    bool btn_exitClick();

    // --- what the dialog shows ----------------------------------------------------------
    QString due_text() const;
    int selected_type_id() const;
    bool selected_is_cash_or_card() const;
    bool selected_is_deposit() const;
    // The card terminal of the chosen item, empty for a payment type.
    QString selected_terminal() const;

    QList<PaymentTypeItem> types;
    int selected = 0;
    QString entry;
    QString change = QStringLiteral("0");
    QString change_caption = QStringLiteral("Сдача:");
    bool pay_visible = true, no_change_visible = true, divide_visible = false, prepay_visible = false;
    bool keypad_enabled = true;
    bool prepay_marked = false;   // mode "prePay"

    // --- the outcome ------------------------------------------------------------------------
    int result = 0;
    arr_pay_type pt;              // the lines a mixed payment or prepayment produced
    double mixed_total = 0;       // what the mixed dialog took
    double due = 0;
    QString mode;

private:
    void refresh_change();
    double entered() const;
    // The deposit type chosen: its balance becomes the entry; false (after
    // saying why) when the client cannot pay from the deposit now.
    bool choose_deposit();

    AppContext& ctx_;
    PaymentDialogs& dialogs_;
    SpecialPaymentTypes special_;
    int discount_id_ = 0;
    ClientDeposits* deposits_ = nullptr;
    int client_id_ = 0;
};
