#pragma once

#include <QList>
#include <QString>

class AppContext;

// One payment type offered to the person.
struct PaymentTypeItem
{
    int id = 0;
    QString name;
    QString terminal; // a card terminal's item ("Smart POS Terminal", "Senim"): it pays as the card type
};

// The point's special payment types (s_automated_point): cash, card
// ("slip"), the client deposit and the SmartPlaza type (-1 when none).
struct SpecialPaymentTypes
{
    int cash = 0, card = 0, deposit = 0, smartplaza = -1;

    static SpecialPaymentTypes of_point(AppContext& ctx);
};

// The payment types of the dialog's list, in the database's order. The
// deposit type is left out while the deposit module is off or no deposit
// service is available to this run; the SmartPlaza type always (its plug-in
// is not part of this program).
QList<PaymentTypeItem> offered_payment_types(AppContext& ctx, const SpecialPaymentTypes& special, bool deposit_available);

// Whether the client card `discount_id` lets its holder pay from the deposit
// in the interface open now (waiter: the cafe rule; sales mode and the
// cashier desk: the fast-food rule).
bool deposit_allowed_for_card(AppContext& ctx, int discount_id);
