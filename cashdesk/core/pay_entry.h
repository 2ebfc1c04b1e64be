#pragma once

#include <QChar>
#include <QString>

class AppContext;

// The rules of the payment dialog's amount entry, without widgets. Amounts
// are in the venue's currency.
namespace pay_entry {

constexpr int kMaxLength = 11; // typed keys stop here; 12 characters are refused

// Whether a typed key is taken into `text`. Backspace is always taken; with
// the deposit type chosen no key is (the amount is the deposit's).
bool accept_key(const QString& text, QChar key, bool deposit_chosen);
// A keypad button: 0-9 append the digit, 12 the separator (once), -1 deletes
// the last character, 13 and -2 clear.
QString keypad(const QString& text, int tag);
// The entry read as an amount: "," counts as "."; an unreadable text is
// logged and counts as 0.
double amount(AppContext& ctx, const QString& text);
// Rounds to cents, half to even.
double cents(double value);
// What the "Сдача:" field shows for the entry; a text of 12 characters or
// more is shortened by one and `too_long` set (the caller shows the refusal).
QString change_text(AppContext& ctx, QString& text, double due, bool* too_long);
// The due as "К оплате:" shows it: a whole amount without decimals, else two.
QString due_text(double due);

} // namespace pay_entry
