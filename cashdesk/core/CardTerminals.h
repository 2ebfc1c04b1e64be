#pragma once

#include <QString>
#include <functional>

class AppContext;

// The card terminals the payment dialog offers besides the payment types,
// each a plug-in library of the program folder loaded by name when a payment
// uses it (see card_terminal_plugin.h). A terminal that cannot be loaded, or
// that refuses, does not take the payment.
class CardTerminals
{
public:
    static const QString kSmartPos; // "Smart POS Terminal"
    static const QString kSenim;    // "Senim"

    // `folder`: where the plug-ins are; the program folder.
    CardTerminals(AppContext& ctx, QString folder);

    // Prints the QR code the Smart POS terminal answers, with the amount
    // (an error text, empty when printed).
    std::function<QString(const QString& payload, const QString& amount)> print_qrcode;

    // Pays `amount` on `terminal` ("Smart POS Terminal" or "Senim"); true
    // when the terminal took it, with `transaction` the payment's name at
    // the terminal. Says why when not.
    bool pay(const QString& terminal, double amount, int order_number, QString* transaction);
    // Gives back a payment the terminal took (its order was not stored).
    // True when the terminal gave it back; false (logged) when it refused or
    // cannot reverse at all: the caller then leaves a manager message.
    bool reverse(const QString& terminal, const QString& transaction, double amount, QString* why);

    // Pays `amount` back to the guest's card on `terminal` for a return;
    // true with `refund` the terminal's name of it. False (logged, with
    // `why`) when the terminal refused or cannot refund.
    bool refund(const QString& terminal, double amount, int order_number, QString* refund, QString* why);

private:
    struct Answer
    {
        QString first, second;
        bool refused() const { return first == QLatin1String("Error"); }
    };
    bool call(const QString& library, const char* function, const QString& a, const QString& b, const QString& c,
              Answer& answer);
    bool smart_pos(double amount, QString* transaction);
    bool senim(double amount, int order_number, QString* transaction);
    QString token();
    void refuse(const QString& terminal, const QString& why);

    AppContext& ctx_;
    QString folder_;
};
