#pragma once

#include "PaymentTypes.h"
#include "order_structs.h"

#include <QList>
#include <QString>

class AppContext;

// The mixed-payment dialog ("Смешанная оплата счета") without widgets: the
// point's cash and card types (and the deposit type when the client's card
// allows it), an amount per type, the overpayment corrected so that the
// parts never exceed the due. Amounts in the venue's currency.
class DividePayLogic
{
public:
    DividePayLogic(AppContext& ctx, double due, int discount_id);

    // --- actions ------------------------------------------------------------------
    void choose(int row);        // a type clicked: its amount field is cleared
    void edit_amount();          // the amount field clicked: the keypad "Введите сумму"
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

    AppContext& ctx_;
    SpecialPaymentTypes special_;
    double change_ = 0;
};

// The overpayment note of the mixed dialog.
inline const QString kMixedCorrectionNote = QStringLiteral(
    "* При смешанной оплате итоговая сумма должна быть без сдачи! Внесенная сумма была скорректирована.");
