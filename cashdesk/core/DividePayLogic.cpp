/*
 * Holds the state of the mixed-payment dialog. The constructor loads the point's cash and card
 * types, plus the deposit type when the workplace uses deposits and the card allows them, with one
 * zeroed pay_type_sum per type in the same order. choose picks a row, and edit_amount fills the
 * amount field (for the deposit, capped by the client's back-office balance). btn_addClick adds
 * the amount to the row and trims any excess over the due, and btn_payClick accepts only when the
 * parts cover the due to the cent.
 */
#include "DividePayLogic.h"

#include "AppContext.h"
#include "ClientDeposits.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "pay_entry.h"
#include "sql_util.h"

#include <QSqlQuery>
#include <cmath>

namespace {
// Every amount the dialog shows has two fixed decimals.
QString two(double value) { return QString::number(value, 'f', 2); }
} // namespace

DividePayLogic::DividePayLogic(AppContext& ctx, double due_amount, int discount_id, ClientDeposits* deposits, int client_id)
    : due(due_amount), ctx_(ctx), special_(SpecialPaymentTypes::of_point(ctx)), deposits_(deposits), client_id_(client_id)
{
    const bool deposit = ctx.workplace().m_usedeposit && deposit_allowed_for_card(ctx, discount_id);
    QSqlQuery q(ctx.base().dbConnect());
    // Both statements bind the same three ids. With the deposit all three are selected; without it
    // the third id excludes the deposit type. ORDER BY id sets the row order.
    const QString statement = deposit
        ? QStringLiteral("SELECT id, name FROM s_types_of_payment WHERE id IN (?, ?, ?) ORDER BY id")
        : QStringLiteral("SELECT id, name FROM s_types_of_payment WHERE id IN (?, ?) AND id <> ? ORDER BY id");
    if (sql::exec(q, statement, {special_.cash, special_.card, special_.deposit}))
        while (q.next()) {
            types.append({q.value(0).toInt(), q.value(1).toString()});
            // lines stays index-aligned with types.
            lines.append({q.value(0).toInt(), 0, 0});
        }
}

bool DividePayLogic::is_deposit(int row) const { return row >= 0 && row < types.size() && types.at(row).id == special_.deposit; }

void DividePayLogic::choose(int row)
{
    if (row < 0 || row >= types.size())
        return;
    current = row;
    // The amount field belongs to one type: switching type drops whatever was typed.
    amount.clear();
}

void DividePayLogic::edit_amount()
{
    if (is_deposit(current)) {
        edit_deposit_amount();
        return;
    }
    InputRequest request;
    request.caption = QStringLiteral("Введите сумму");
    if (const std::optional<QString> value = ctx_.port().input_value(request))
        amount = *value;
}

void DividePayLogic::edit_deposit_amount()
{
    // Without the back-office session the balance cannot be read.
    const ClientDeposits::Balance balance = deposits_ ? deposits_->balance(client_id_)
                                                      : ClientDeposits::Balance{0, QStringLiteral("Отсутсвует интернет подключение... ")};
    if (!balance.message.isEmpty()) {
        ctx_.port().show_message(balance.message, MessageOptions::closing_after(3000));
        return;
    }
    // Whole units, less what this type already holds: the write-off never
    // asks for more than the client has.
    const double left = std::trunc(balance.amount - lines.at(current).sum_pay);
    if (left <= 0) {
        ctx_.port().show_message(QStringLiteral("У клиента нет денег на депозите! Сумма=") + QString::number(left, 'f', 0),
                                 MessageOptions::closing_after(3000));
        return;
    }
    InputRequest request;
    request.caption = QStringLiteral("Введите сумму, максимум ") + QString::number(left, 'f', 0);
    request.initial = QString::number(left, 'f', 0);
    const std::optional<QString> value = ctx_.port().input_value(request);
    if (!value)
        return;
    const double typed = pay_entry::amount(ctx_, *value);
    // An entry above the cap is replaced by the cap: typing 1000 with 950 left stores "950".
    amount = typed > left ? QString::number(left, 'f', 0) : *value;
}

void DividePayLogic::btn_addClick()
{
    if (current < 0 || current >= lines.size())
        return;
    // An empty field opens the keypad first; if it is still empty (cancelled), nothing is added.
    if (amount.isEmpty())
        edit_amount();
    if (amount.isEmpty())
        return;
    const double value = pay_entry::amount(ctx_, amount);
    if (value <= 0)
        return;
    pay_type_sum& line = lines[current];
    line.sum_pay += value;
    double total = entered();
    corrected = false;
    // Example: due 1000, with cash 400 already entered and card 700 added, gives a total of 1100.
    // The card row is trimmed by 100 to 600, and corrected is set.
    if (due - total < 0) {
        line.sum_pay -= total - due;
        corrected = true;
        total = entered();
    }
    // The change is kept as a non-positive value passed through pay_entry::cents and written to
    // the current row's cash_pay.
    change_ = pay_entry::cents(std::min(0.0, due - total));
    line.cash_pay = change_;
    amount.clear();
}

void DividePayLogic::btn_resetClick()
{
    if (current < 0 || current >= lines.size())
        return;
    lines[current].sum_pay = 0;
    lines[current].cash_pay = 0;
    change_ = 0;
    corrected = false;
}

bool DividePayLogic::btn_payClick()
{
    // Both sides go through pay_entry::cents, so floating-point residue cannot fail an exact
    // cover.
    if (pay_entry::cents(entered()) >= pay_entry::cents(due))
        return true;
    ctx_.port().show_message(QStringLiteral("Недостаточная сумма!"), MessageOptions::closing_after(3000));
    return false;
}

double DividePayLogic::entered() const
{
    double total = 0;
    for (const pay_type_sum& line : lines)
        total += line.sum_pay;
    return total;
}

QString DividePayLogic::total_text() const { return QStringLiteral("Всего: ") + two(due); }
QString DividePayLogic::remaining_text() const
{
    // The remainder is never negative: an overpaid state shows 0.00.
    return QStringLiteral("Осталось: ") + two(std::max(0.0, pay_entry::cents(due - entered())));
}
// change_ is non-positive, so fabs shows it as a positive amount.
QString DividePayLogic::change_text() const { return QStringLiteral("Сдача: ") + two(std::fabs(change_)); }
QString DividePayLogic::entered_text() const { return QStringLiteral("От клиента:") + two(entered()); }
QString DividePayLogic::row_text(int row) const
{
    if (row < 0 || row >= types.size())
        return {};
    return types.at(row).name + QStringLiteral(": ") + two(lines.at(row).sum_pay);
}
QString DividePayLogic::current_text() const { return row_text(current); }
