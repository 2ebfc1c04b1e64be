#pragma once

#include "PaymentTypes.h"
#include "order_structs.h"

#include <QList>
#include <QString>

class AppContext;
class ClientDeposits;

// The mixed-payment dialog ("Смешанная оплата счета") without widgets: the
// point's cash and card types (and the deposit type when the client's card
// allows it), an amount per type, the overpayment corrected so that the
// parts never exceed the due. Amounts in the venue's currency.
class DividePayLogic
{
public:
    // `deposits` and `client_id` read the client's balance for the deposit part.
    DividePayLogic(AppContext& ctx, double due, int discount_id, ClientDeposits* deposits = nullptr, int client_id = 0);

    // --- actions ------------------------------------------------------------------
    void choose(int row);        // a type clicked: its amount field is cleared
    // The amount field clicked: the keypad "Введите сумму"; for the deposit
    // the client's balance first, then "Введите сумму, максимум " + what is
    // left of it, the entry clamped to that.
    void edit_amount();
    void btn_addClick();         // "Внести"
    void btn_resetClick();       // "Обнулить тип оплаты"
    bool btn_payClick();         // "Оплата": true when the parts cover the due

    // --- what the dialog shows -------------------------------------------------------------
    QString total_text() const;     // "Всего: "
    QString remaining_text() const; // "Осталось: "
    QString change_text() const;    // "Сдача: "
    QString entered_text() const;   // "От клиента:"
    QString current_text() const;   // the type under the cursor: name + ": " + its amount
    double entered() const;         // Σ of the parts
    QString row_text(int row) const;

    QList<PaymentTypeItem> types;
    arr_pay_type lines;  // one per type, in the order of `types`
    int current = 0;
    QString amount;      // the amount field
    bool corrected = false; // the overpayment note is shown
    double due = 0;

private:
    bool is_deposit(int row) const;
    void edit_deposit_amount();

    AppContext& ctx_;
    SpecialPaymentTypes special_;
    ClientDeposits* deposits_ = nullptr;
    int client_id_ = 0;
    double change_ = 0;
};

// The overpayment note of the mixed dialog.
inline const QString kMixedCorrectionNote = QStringLiteral(
    "* При смешанной оплате итоговая сумма должна быть без сдачи! Внесенная сумма была скорректирована.");
