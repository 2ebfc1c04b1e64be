/*
 * Emulates the serial-port register by dispatching each driver method name in perform to a small
 * state machine. Receipts, cash movements and reports are accepted only after the port is opened
 * and the operator is logged in with the configured password. A receipt is opened, collects
 * positions and payments, and is then closed or cancelled; cash movements and reports are refused
 * while one is open. Each change to the shift, a receipt or the cash is written by save_state, and
 * save_extra and load_extra carry those fields. The port and login flags are not saved, so after
 * the emulator is created again the port must be reopened.
 */
#include "PortRegisterEmulator.h"

#include "Clock.h"
#include "money.h"
#include "tape_layout.h"

using namespace tape_layout;

PortRegisterEmulator::PortRegisterEmulator(const QString& state_dir, const Clock& clock, QString operator_password)
    : EmulatedDevice(QStringLiteral("port"), state_dir, clock), operator_password_(std::move(operator_password))
{
    // Restores the shift, the cash and any receipt left open, so an unfinished receipt is still
    // open in a new emulator over the same state directory.
    load_state();
}

QString PortRegisterEmulator::describe(int code) const
{
    switch (code) {
    case kOk: return QStringLiteral("Ошибок нет");
    case kPortClosed: return QStringLiteral("Порт не открыт");
    case kWrongPassword: return QStringLiteral("Неверный пароль оператора");
    case kNotInThisMode: return QStringLiteral("Команда не разрешена в данном режиме");
    case kReceiptOpen: return QStringLiteral("Чек открыт - операция невозможна");
    case kPaymentsBelowTotal: return QStringLiteral("Оплата меньше суммы чека");
    case kShiftOver24Hours: return QStringLiteral("Смена превысила 24 часа");
    case kNotEnoughCash: return QStringLiteral("Недостаточно наличности в кассе");
    case kNoPaper: return QStringLiteral("Нет бумаги");
    default: return QStringLiteral("Неизвестная ошибка");
    }
}

// Moves the shift start 25 hours back, one hour past the limit in over_24_hours. The next
// GetStatus, OpenReceipt, CashIn or CashOut then answers kShiftOver24Hours, while a Z report still
// runs because it only needs an open shift.
void PortRegisterEmulator::expire_shift()
{
    shift_open_ = true;
    shift_started_ = clock_.now().addSecs(-25 * 3600);
    save_state();
}

// Exactly 24 hours still passes because the test is strictly greater. A closed shift never counts
// as expired, and an invalid start time gives secsTo 0, so it does not count either.
bool PortRegisterEmulator::over_24_hours() const
{
    return shift_open_ && shift_started_.secsTo(clock_.now()) > 24 * 3600;
}

// The shift starts at the first receipt or cash movement after a Z report. An open shift keeps its
// start time, so the 24-hour limit runs from that first operation.
void PortRegisterEmulator::open_shift_if_needed()
{
    if (!shift_open_) {
        shift_open_ = true;
        shift_started_ = clock_.now();
    }
}

// Checks run in order: OpenPort and ClosePort always run; then the port must be open; GetStatus,
// SetOperatorPassword, Cut and PrintText need only the open port; everything else needs the login.
// Arguments are ignored and values are read from properties.
int PortRegisterEmulator::perform(const QString& method, const QVariantList&)
{
    if (method == QLatin1String("openport")) {
        const int port = int_prop(QStringLiteral("PortNumber"));
        const int baud = int_prop(QStringLiteral("BaudRate"));
        // An unset or non-positive port or baud rate leaves the port closed.
        if (port <= 0 || baud <= 0)
            return kPortClosed;
        port_open_ = true;
        return kOk;
    }
    if (method == QLatin1String("closeport")) {
        port_open_ = false;
        // Closing also logs out, so each OpenPort must be followed by SetOperatorPassword again.
        logged_in_ = false;
        return kOk;
    }
    if (!port_open_)
        return kPortClosed;
    if (method == QLatin1String("getstatus"))
        return over_24_hours() ? kShiftOver24Hours : kOk;
    if (method == QLatin1String("setoperatorpassword")) {
        // A wrong password also logs out an operator who was already logged in.
        logged_in_ = text_prop(QStringLiteral("Password")) == operator_password_;
        return logged_in_ ? kOk : kWrongPassword;
    }
    if (method == QLatin1String("cut")) {
        print(cut_mark());
        return kOk;
    }
    if (method == QLatin1String("printtext")) {
        print(text_prop(QStringLiteral("Text")));
        return kOk;
    }
    if (!logged_in_)
        return kWrongPassword;

    if (method == QLatin1String("openreceipt")) {
        if (receipt_ >= 0)
            return kReceiptOpen;
        if (over_24_hours())
            return kShiftOver24Hours;
        open_shift_if_needed();
        // Any ReceiptType other than 1 opens a sale.
        receipt_ = int_prop(QStringLiteral("ReceiptType")) == 1 ? 1 : 0;
        receipt_total_ = receipt_paid_ = receipt_cash_ = 0;
        print(receipt_ == 0 ? QStringLiteral("ПРОДАЖА") : QStringLiteral("ВОЗВРАТ ПРОДАЖИ"));
        save_state();
        return kOk;
    }
    if (method == QLatin1String("registerposition")) {
        if (receipt_ < 0)
            return kNotInThisMode;
        const double quantity = number_prop(QStringLiteral("Quantity"));
        const double price = number_prop(QStringLiteral("Price"));
        // Each position's sum is rounded to 2 decimals before it is added, so the total is the sum
        // of the rounded position sums.
        const double sum = round_half_even(quantity * price, 2);
        receipt_total_ = round_half_even(receipt_total_ + sum, 2);
        print(columns(QString::number(quantity, 'g', 10) + QStringLiteral(" X ") + amount(price), '=' + amount(sum)));
        save_state();
        return kOk;
    }
    if (method == QLatin1String("payment")) {
        if (receipt_ < 0)
            return kNotInThisMode;
        const QString type = text_prop(QStringLiteral("PaymentType"));
        const double sum = round_half_even(number_prop(QStringLiteral("Amount")), 2);
        receipt_paid_ = round_half_even(receipt_paid_ + sum, 2);
        // Only "P" counts as cash; any other type prints as card and adds nothing to the cash
        // part.
        if (type == QLatin1String("P"))
            receipt_cash_ = round_half_even(receipt_cash_ + sum, 2);
        print(columns(type == QLatin1String("P") ? QStringLiteral("НАЛИЧНЫМИ") : QStringLiteral("КАРТОЙ"),
                      '=' + amount(sum)));
        save_state();
        return kOk;
    }
    if (method == QLatin1String("closereceipt")) {
        if (receipt_ < 0)
            return kNotInThisMode;
        // On either refusal the receipt stays open, so more payments can be added. Change may come
        // only from cash. For example, total 100 paid with card 80 and cash 50 gives change 30,
        // which is allowed; card 120 and cash 10 gives change 30 above 10 and is refused.
        if (receipt_paid_ < receipt_total_)
            return kPaymentsBelowTotal;
        const double change = round_half_even(receipt_paid_ - receipt_total_, 2);
        if (change > receipt_cash_)
            return kPaymentsBelowTotal;
        print(columns(QStringLiteral("ИТОГ"), '=' + amount(receipt_total_)));
        if (change > 0)
            print(columns(QStringLiteral("СДАЧА"), '=' + amount(change)));
        const int number = next_document_number(receipt_ == 0 ? QStringLiteral("sale") : QStringLiteral("return"), receipt_total_);
        print(columns(QStringLiteral("ДОК. №"), QString::number(number)));
        // The drawer gains the cash paid minus change on a sale and loses it on a return. For
        // example, total 100 with cash 150 gives change 50, so 100 is added.
        const double cash_part = receipt_cash_ - change;
        cash_ = round_half_even(cash_ + (receipt_ == 0 ? cash_part : -cash_part), 2);
        (receipt_ == 0 ? shift_sales_ : shift_returns_) += receipt_total_;
        receipt_ = -1;
        save_state();
        return kOk;
    }
    if (method == QLatin1String("cancelreceipt")) {
        // Cancelling with no receipt open succeeds and prints nothing.
        if (receipt_ < 0)
            return kOk;
        print(QStringLiteral("ЧЕК АННУЛИРОВАН"));
        // An annulled receipt still takes a document number, with no amount.
        const int number = next_document_number(QStringLiteral("annulled"));
        print(columns(QStringLiteral("ДОК. №"), QString::number(number)));
        receipt_ = -1;
        save_state();
        return kOk;
    }
    if (method == QLatin1String("cashin") || method == QLatin1String("cashout")) {
        const bool income = method == QLatin1String("cashin");
        if (receipt_ >= 0)
            return kReceiptOpen;
        if (over_24_hours())
            return kShiftOver24Hours;
        const double sum = round_half_even(number_prop(QStringLiteral("Amount")), 2);
        // Payout above the drawer is refused: with cash 100, 100.01 fails and 100 passes.
        if (!income && sum > cash_)
            return kNotEnoughCash;
        open_shift_if_needed();
        cash_ = round_half_even(cash_ + (income ? sum : -sum), 2);
        print(income ? QStringLiteral("ВНЕСЕНИЕ") : QStringLiteral("ВЫПЛАТА"));
        print(columns(QStringLiteral("СУММА"), '=' + amount(sum)));
        const int number = next_document_number(income ? QStringLiteral("cash_in") : QStringLiteral("cash_out"), sum);
        print(columns(QStringLiteral("ДОК. №"), QString::number(number)));
        print(cut_mark());
        save_state();
        return kOk;
    }
    // X needs no open shift, Z does, and neither checks the 24-hour limit, so a Z report closes an
    // expired shift. Z zeroes the shift totals but keeps cash_.
    if (method == QLatin1String("xreport") || method == QLatin1String("zreport")) {
        const bool z = method == QLatin1String("zreport");
        if (receipt_ >= 0)
            return kReceiptOpen;
        if (z && !shift_open_)
            return kNotInThisMode;
        print(z ? QStringLiteral("ОТЧЕТ С ГАШЕНИЕМ") : QStringLiteral("ОТЧЕТ БЕЗ ГАШЕНИЯ"));
        print(columns(QStringLiteral("ПРОДАЖИ"), '=' + amount(shift_sales_)));
        print(columns(QStringLiteral("ВОЗВРАТЫ"), '=' + amount(shift_returns_)));
        print(columns(QStringLiteral("НАЛИЧНОСТЬ"), '=' + amount(cash_)));
        const int number = next_document_number(z ? QStringLiteral("z_report") : QStringLiteral("x_report"));
        print(columns(QStringLiteral("ДОК. №"), QString::number(number)));
        print(cut_mark());
        if (z) {
            shift_open_ = false;
            shift_sales_ = shift_returns_ = 0;
        }
        save_state();
        return kOk;
    }
    // Unknown methods, and method names in other letter cases, are refused.
    return kNotInThisMode;
}

void PortRegisterEmulator::save_extra(QJsonObject& s) const
{
    s.insert(QStringLiteral("shift_open"), shift_open_);
    s.insert(QStringLiteral("shift_started"), shift_started_.toString(Qt::ISODate));
    s.insert(QStringLiteral("receipt"), receipt_);
    s.insert(QStringLiteral("receipt_total"), receipt_total_);
    s.insert(QStringLiteral("receipt_paid"), receipt_paid_);
    s.insert(QStringLiteral("receipt_cash"), receipt_cash_);
    s.insert(QStringLiteral("cash"), cash_);
    s.insert(QStringLiteral("shift_sales"), shift_sales_);
    s.insert(QStringLiteral("shift_returns"), shift_returns_);
}

// Missing keys give false or 0, except receipt, which defaults to -1 so that an old state does not
// look like an open sale. A missing start time gives an invalid QDateTime.
void PortRegisterEmulator::load_extra(const QJsonObject& s)
{
    shift_open_ = s.value(QStringLiteral("shift_open")).toBool();
    shift_started_ = QDateTime::fromString(s.value(QStringLiteral("shift_started")).toString(), Qt::ISODate);
    receipt_ = s.value(QStringLiteral("receipt")).toInt(-1);
    receipt_total_ = s.value(QStringLiteral("receipt_total")).toDouble();
    receipt_paid_ = s.value(QStringLiteral("receipt_paid")).toDouble();
    receipt_cash_ = s.value(QStringLiteral("receipt_cash")).toDouble();
    cash_ = s.value(QStringLiteral("cash")).toDouble();
    shift_sales_ = s.value(QStringLiteral("shift_sales")).toDouble();
    shift_returns_ = s.value(QStringLiteral("shift_returns")).toDouble();
}
