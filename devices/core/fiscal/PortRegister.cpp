/*
 * Drives a serial-port fiscal register through an automation driver object. Each operation first
 * checks the register's status, then opens the port from the FR_PORT_COM and FR_PORT_BaudRate
 * options, sets the operator password, runs its commands and reads ResultCode after them, closing
 * the port before it returns. Receipt printing takes a fiscal path or, for other payment kinds, a
 * non-fiscal one. When closing a receipt fails, it compares document numbers from before and after
 * to learn whether the register closed it anyway, and records in_doubt_ when it cannot tell.
 * Driver failures arrive as DeviceError and are turned into texts.
 */
#include "PortRegister.h"

#include "AppContext.h"
#include "ReceiptText.h"
#include "RegisterPasswords.h"
#include "money.h"
#include "texts.h"

#include <QRegularExpression>
#include <cmath>

using namespace fiscal_status;
namespace rt = receipt_text;

namespace {
const QString kLog = QStringLiteral("FR PORT: ");
} // namespace

std::shared_ptr<AutomationObject> PortRegister::device(QString* error)
{
    return d_.named_driver(driver_ids::port_register, QStringLiteral("ПОРТ ФР-300"), error);
}

QString PortRegister::code_text(AutomationObject& fr, const QString& separator)
{
    return FiscalDevices::result_text(fr, separator, QStringLiteral("ResultDescription"));
}

void PortRegister::print_lines(AutomationObject& fr, const QStringList& lines)
{
    for (const QString& line : lines) {
        fr.set(QStringLiteral("Text"), line);
        fr.call(QStringLiteral("PrintText"));
    }
}

QString PortRegister::open(AutomationObject& fr)
{
    // "COM3" and "3" both name port 3.
    const QString port = d_.option(QStringLiteral("FR_PORT_COM"), QStringLiteral("1"));
    // A port option with no digits leaves the capture empty, and toInt then gives 0, so PortNumber
    // becomes 0.
    const QString digits = QRegularExpression(QStringLiteral("(\\d+)")).match(port).captured(1);
    fr.set(QStringLiteral("PortNumber"), digits.toInt());
    fr.set(QStringLiteral("BaudRate"), d_.option(QStringLiteral("FR_PORT_BaudRate"), QStringLiteral("9600")).toInt());
    // A nonzero return from OpenPort is a failure and yields its description. Callers treat an
    // empty result as an opened port.
    if (fr.call(QStringLiteral("OpenPort")) != 0)
        return fr.get_text(QStringLiteral("ResultDescription"));
    return {};
}

void PortRegister::close(AutomationObject& fr)
{
    // ClosePort errors are swallowed, so close can run inside catch handlers and after failures
    // without raising a second exception.
    try {
        fr.call(QStringLiteral("ClosePort"));
    } catch (const DeviceError&) {
    }
}

QString PortRegister::getFR_PORTstatus()
{
    QString error;
    auto fr = device(&error);
    if (!fr)
        return QStringLiteral("Ошибка при подключеннии FR ") + error;
    try {
        const QString failure = open(*fr);
        if (!failure.isEmpty())
            return QStringLiteral("Ошибка при подключеннии FR ") + failure;
    } catch (const DeviceError& e) {
        return QStringLiteral("Ошибка при подключеннии FR ") + e.text();
    }
    // The success text here is check_ok, not ok. Callers compare with check_ok, and receipt
    // printing maps it to ok.
    QString result = check_ok;
    try {
        if (fr->call(QStringLiteral("GetStatus")) != 0)
            result = QStringLiteral("Ошибка при проверке статуса FR: ") + code_text(*fr, QStringLiteral(". "));
    } catch (const DeviceError& e) {
        d_.log_exception(QStringLiteral("Ошибка при проверке статуса FR"), e.text());
        result = QStringLiteral("Ошибка при проверке статуса FR: ") + e.text();
    }
    close(*fr);
    return result;
}

QString PortRegister::printOnFR_PORTShtrih(int order_id, const QString& operation)
{
    // The status is taken before the order is loaded because, for PaymentKind::Other, a register
    // that is not ready still lets the account be saved. The person is told the receipt did not
    // print, and ok is returned.
    QString status = getFR_PORTstatus();
    if (status == check_ok)
        status = ok;
    QString error;
    const auto order = load_fiscal_order(d_.ctx(), order_id, operation, &error);
    if (!order) {
        d_.log(kLog + error);
        return QStringLiteral("Не удалось прочитать счет для печати чека: ") + error;
    }
    const FiscalOrder& o = *order;
    const OrderHeaderRecord& h = o.header;
    if (o.kind == PaymentKind::Other && status != ok) {
        d_.show(QStringLiteral("Счет был сохранен, но чек не распечатался!"));
        return ok;
    }
    if (status != ok)
        return status;
    auto fr = device(&error);
    if (!fr)
        return error;

    const NumberFormatRules rules = d_.rules();
    const bool is_return = operation == QLatin1String("return");
    QString result = err;
    // in_doubt_ is reset on each call, so a value from an earlier receipt does not outlive it.
    // number_before stays -1 until the register reports a number.
    in_doubt_ = -1;
    int number_before = -1;
    bool closing = false;
    try {
        const QString failure = open(*fr);
        if (!failure.isEmpty())
            return QStringLiteral("Ошибка при подключеннии FR ") + failure;
        if (o.kind == PaymentKind::Other) {
            if (print_non_fiscal(*fr, o) != ok)
                d_.show(QStringLiteral("Счет был сохранен, но чек не распечатался!"));
            close(*fr);
            return ok;
        }
        fr->set(QStringLiteral("Password"), RegisterPasswords::load(d_.ctx()).port_operator);
        fr->call(QStringLiteral("SetOperatorPassword"));
        // The document number is read before the receipt opens, so that after a failed
        // CloseReceipt, closed_after_failure can tell whether the register closed it anyway.
        number_before = FiscalDevices::document_number(*fr);
        fr->set(QStringLiteral("ReceiptType"), is_return ? 1 : 0);
        fr->call(QStringLiteral("OpenReceipt"));
        // Each stage runs only while ResultCode is still 0. An error in OpenReceipt therefore
        // skips the position and the payments and goes straight to the error branch below.
        if (fr->get_int(QStringLiteral("ResultCode")) == 0) {
            print_lines(*fr, {rt::kFormedBy, rt::receipt_title(h), h.info_string});
            if (o.has_kitchen_header)
                print_lines(*fr, rt::staff_lines(h));
            print_lines(*fr, {QStringLiteral("Чек")});
            fr->set(QStringLiteral("Quantity"), 1);
            // The parts paid by other types are not registered (as on Shtrih).
            fr->set(QStringLiteral("Price"), round_half_even(std::abs(h.total_sum) - std::abs(o.other_amount), 2));
            fr->call(QStringLiteral("RegisterPosition"));
        }
        if (fr->get_int(QStringLiteral("ResultCode")) == 0) {
            print_lines(*fr, rt::item_lines(o.items, rules));
            print_lines(*fr, rt::service_discount_lines(h, rules));
            print_lines(*fr, {QString()});
            auto pay = [&](const QString& type, double amount) {
                fr->set(QStringLiteral("PaymentType"), type);
                fr->set(QStringLiteral("Amount"), round_half_even(amount, 2));
                fr->call(QStringLiteral("Payment"));
            };
            // Card orders pay the total as "D". Cash sales pay what the client handed over as "P",
            // for example 1000 on a total of 950, while cash returns pay the total. Split orders
            // pay rows with isgroup 0 as "P" and 1 as "D", and the other types are only printed as
            // text lines.
            if (o.kind == PaymentKind::Card) {
                pay(QStringLiteral("D"), std::abs(h.total_sum));
            } else if (o.kind == PaymentKind::Cash) {
                pay(QStringLiteral("P"), is_return ? std::abs(h.total_sum) : std::abs(h.sum_from_client));
            } else {
                for (const FiscalSplitRow& row : o.split)
                    if (row.isgroup == 0 || row.isgroup == 1)
                        pay(row.isgroup == 0 ? QStringLiteral("P") : QStringLiteral("D"), std::abs(row.sum));
                QStringList others{QStringLiteral("Типы оплаты:")};
                for (const FiscalSplitRow& row : o.split)
                    if (o.is_other_type(row))
                        others << row.type_name + '=' + texts::general_number(round_half_even(std::abs(row.sum), 0));
                print_lines(*fr, others);
            }
            // closing is set just before CloseReceipt, so only a failure from that call onward is
            // checked against the document number.
            closing = true;
            fr->call(QStringLiteral("CloseReceipt"));
        }
        if (fr->get_int(QStringLiteral("ResultCode")) == 0) {
            result = ok;
        } else {
            result = code_text(*fr, QStringLiteral(". "));
            d_.log(QStringLiteral("Ошибка печати на ККМ: ") + result);
            // If the document number grew past number_before, the receipt counts as printed and
            // the result becomes ok. Otherwise the receipt is cancelled and the paper cut.
            if (closing && closed_after_failure(*fr, number_before)) {
                result = ok;
            } else {
                fr->call(QStringLiteral("CancelReceipt"));
                fr->call(QStringLiteral("Cut"));
            }
        }
        closing = false;
        close(*fr);
    } catch (const DeviceError& e) {
        d_.log_exception(kLog.trimmed(), e.text());
        // A failure during or after CloseReceipt triggers a fresh query of the register. If that
        // query also throws, in_doubt_ keeps the number from before the receipt, so the payment
        // can be settled later.
        if (closing) {
            try {
                if (closed_after_failure(*fr, number_before))
                    result = ok;
            } catch (const DeviceError&) {
                // It stopped answering while it closed the receipt.
                in_doubt_ = number_before;
                d_.log(kLog + QStringLiteral("не удалось узнать, закрыт ли чек: ") + e.text());
            }
        }
        close(*fr);
        // A closure the register proved keeps ok. Any other outcome becomes the exception text
        // with the log prefix.
        if (result != ok)
            result = kLog + e.text();
    }
    return result;
}

// Returns true only when the document number rose past number_before; for example, 41 before and
// 42 now. With 41 and 41, it cancels the open receipt and returns false. It throws DeviceError
// when either number is negative or the cancel fails, so an unknown state is never taken as an
// unclosed receipt.
bool PortRegister::closed_after_failure(AutomationObject& fr, int number_before)
{
    const int now = FiscalDevices::document_number(fr);
    if (number_before < 0 || now < 0)
        throw DeviceError(QStringLiteral("ФР не сообщает номер документа"));
    if (now > number_before) {
        d_.log(kLog + QStringLiteral("ФР закрыл чек, несмотря на ошибку"));
        return true;
    }
    fr.call(QStringLiteral("CancelReceipt"));
    if (fr.get_int(QStringLiteral("ResultCode")) != 0)
        throw DeviceError(QStringLiteral("незакрытый чек не аннулирован: ") + code_text(fr, QStringLiteral(". ")));
    return false;
}

QString PortRegister::print_non_fiscal(AutomationObject& fr, const FiscalOrder& o)
{
    const NumberFormatRules rules = d_.rules();
    print_lines(fr, rt::non_fiscal_lines(o, d_.ctx().clock().now(), rules));
    print_lines(fr, {rt::total_line(o.header, rules), QString(), QString(), QString(), QString(), QString(), QString()});
    fr.call(QStringLiteral("Cut"));
    // Only the ResultCode after Cut decides the result; the printed lines' codes are not checked.
    return fr.get_int(QStringLiteral("ResultCode")) == 0 ? ok : code_text(fr, QStringLiteral(". "));
}

// Returns 1 on success and 0 on any failure. Failures are shown to the person here rather than
// returned as text, and the amount is passed on without rounding.
int PortRegister::FR_money_port(const QString& direction, double amount)
{
    const bool income = direction == QLatin1String("in");
    const QString status = getFR_PORTstatus();
    if (status != check_ok) {
        d_.show(QStringLiteral("ФР: ") + status);
        return 0;
    }
    QString error;
    auto fr = device(&error);
    // A missing driver returns 0 without any message.
    if (!fr)
        return 0;
    const QString failure_text = income ? QStringLiteral("Ошибка при внесении денег... ")
                                        : QStringLiteral("Ошибка при изъятии денег... ");
    int result = 0;
    try {
        const QString failure = open(*fr);
        if (!failure.isEmpty()) {
            d_.show(failure_text + failure);
            return 0;
        }
        fr->set(QStringLiteral("Password"), RegisterPasswords::load(d_.ctx()).port_operator);
        fr->call(QStringLiteral("SetOperatorPassword"));
        print_lines(*fr, {rt::kFormedBy, income ? deposit_heading : withdrawal_heading});
        fr->set(QStringLiteral("Amount"), amount);
        fr->call(income ? QStringLiteral("CashIn") : QStringLiteral("CashOut"));
        if (fr->get_int(QStringLiteral("ResultCode")) == 0) {
            result = 1;
            d_.log(QStringLiteral("Операция прошла успешно!"));
        } else {
            const QString text = failure_text + fr->get_text(QStringLiteral("ResultDescription"));
            d_.log(text);
            d_.show(text);
        }
        close(*fr);
    } catch (const DeviceError& e) {
        d_.log_exception(kLog.trimmed(), e.text());
        d_.show(failure_text + e.text());
        close(*fr);
    }
    return result;
}

QString PortRegister::x_report() { return report(false); }
QString PortRegister::z_report() { return report(true); }

// The report command runs only if SetOperatorPassword returns 0. The ResultCode read afterwards
// belongs to whichever call ran last, so a password failure is reported with the same prefix.
QString PortRegister::report(bool z)
{
    const QString prefix = z ? QStringLiteral("Ошибка печати на ККМ: ") : QStringLiteral("Ошибка X-report на ККМ: ");
    const QString status = getFR_PORTstatus();
    if (status != check_ok)
        return status;
    QString error;
    auto fr = device(&error);
    if (!fr)
        return error;
    QString result = ok;
    try {
        const QString failure = open(*fr);
        if (!failure.isEmpty())
            return prefix + failure;
        fr->set(QStringLiteral("Password"), RegisterPasswords::load(d_.ctx()).port_operator);
        if (fr->call(QStringLiteral("SetOperatorPassword")) == 0)
            fr->call(z ? QStringLiteral("ZReport") : QStringLiteral("XReport"));
        if (fr->get_int(QStringLiteral("ResultCode")) != 0) {
            result = prefix + code_text(*fr, QStringLiteral(". "));
            d_.log(result);
        }
        close(*fr);
    } catch (const DeviceError& e) {
        result = prefix + e.text();
        d_.log_exception(kLog.trimmed(), e.text());
        close(*fr);
    }
    return result;
}
