/*
 * Drives the ATOL register through the generic automation interface, writing properties and
 * calling methods in the order the driver expects. Every operation first runs the status check,
 * which cancels a document left open, then enters mode 1, 2 or 3 with the stored passwords and
 * acts, disabling the device on the way out. The fiscal receipt registers the whole order as one
 * position and pays it with Delivery. It remembers the document number beforehand so that a failed
 * or interrupted close can be checked against the register's own state. When that check cannot
 * reach the register either, the number is kept in in_doubt_ until the next receipt.
 */
#include "AtolRegister.h"

#include "AppContext.h"
#include "ReceiptText.h"
#include "money.h"
#include "texts.h"

#include <cmath>

using namespace fiscal_status;
namespace rt = receipt_text;

namespace {
// Prefix of this file's log lines and error results; trimmed, it also heads the exception logs.
const QString kLog = QStringLiteral("FR_ATOL: ");

// Two decimals, a half rounding up (away from zero), decided on the
// value's decimal text so that 0.125 stored as 0.12499.. still rounds up.
double round_half_up_2(double value)
{
    const double scaled = std::abs(value) * 100;
    // Example: 2.345 scales to about 234.49999; adding 0.5 and 1e-9 passes 235, so the floor gives
    // 2.35. The sign is taken off first, so -2.345 becomes -2.35 rather than -2.34.
    const double rounded = std::floor(scaled + 0.5 + 1e-9) / 100;
    return value < 0 ? -rounded : rounded;
}
} // namespace

std::shared_ptr<AutomationObject> AtolRegister::device(QString* error)
{
    return d_.named_driver(driver_ids::atol, QStringLiteral("АТОЛ"), error);
}

QString AtolRegister::code_text(AutomationObject& fr, const QString& separator)
{
    return FiscalDevices::result_text(fr, separator, QStringLiteral("ResultDescription"));
}

void AtolRegister::print_line(AutomationObject& fr, const QString& text)
{
    fr.set(QStringLiteral("Caption"), text);
    fr.call(QStringLiteral("PrintString"));
}

void AtolRegister::print_lines(AutomationObject& fr, const QStringList& lines)
{
    for (const QString& line : lines)
        print_line(fr, line);
}

// Errors from switching off are swallowed, so this can run inside catch blocks and after failures
// without replacing the first error.
void AtolRegister::disable(AutomationObject& fr)
{
    try {
        fr.set(QStringLiteral("DeviceEnabled"), false);
    } catch (const DeviceError&) {
    }
}

double AtolRegister::register_amount(double value)
{
    // With round_sale 1 the amount goes to whole units, otherwise to two decimals; elvis_div_sum 1
    // then divides by 100, so 150.00 becomes 1.5.
    double amount = d_.ctx().workplace().round_sale == 1 ? round_half_even(value, 0) : round_half_up_2(value);
    if (d_.option(QStringLiteral("elvis_div_sum")) == QLatin1String("1"))
        amount = amount / 100;
    return amount;
}

QString AtolRegister::getFR_ATOLstatus()
{
    QString error;
    auto fr = device(&error);
    if (!fr)
        return QStringLiteral("Ошибка при подключеннии FR ") + error;
    try {
        fr->set(QStringLiteral("DeviceEnabled"), true);
        // A nonzero code right after enabling means the device did not come up; its description is
        // appended to the connection message.
        if (fr->get_int(QStringLiteral("ResultCode")) != 0)
            return QStringLiteral("Ошибка при подключеннии FR ") + fr->get_text(QStringLiteral("ResultDescription"));
        if (fr->call(QStringLiteral("GetStatus")) != 0)
            return code_text(*fr, QStringLiteral(" "));
        // A nonzero CheckState is a document left open by an earlier failure; it is cancelled in
        // mode 1 so that the next receipt starts clean.
        if (fr->get_int(QStringLiteral("CheckState")) != 0) {
            fr->set(QStringLiteral("Password"), RegisterPasswords::load(d_.ctx()).atol_registration);
            fr->set(QStringLiteral("Mode"), 1);
            fr->call(QStringLiteral("SetMode"));
            // If SetMode fails, CancelCheck is skipped and the check below reads SetMode's own
            // code.
            if (fr->get_int(QStringLiteral("ResultCode")) == 0)
                fr->call(QStringLiteral("CancelCheck"));
            if (fr->get_int(QStringLiteral("ResultCode")) != 0) {
                const QString result = code_text(*fr, QStringLiteral(" "));
                disable(*fr);
                return result;
            }
        }
        // On success the device stays enabled; the operations below enable it again before their
        // own sequences.
        return check_ok;
    } catch (const DeviceError& e) {
        d_.log_exception(QStringLiteral("Ошибка при проверке статуса FR_ATOL "), e.text());
        return QStringLiteral("Ошибка при проверке статуса FR_ATOL ") + e.text();
    }
}

QString AtolRegister::printOnFR_ATOL(int order_id, const QString& operation)
{
    // Cleared first, so a doubt from an earlier receipt does not outlive the next attempt.
    in_doubt_ = -1;
    const QString status = getFR_ATOLstatus();
    if (status != check_ok)
        return status;

    QString error;
    const auto order = load_fiscal_order(d_.ctx(), order_id, operation, &error);
    if (!order) {
        d_.log(kLog + error);
        return QStringLiteral("Не удалось прочитать счет для печати чека: ") + error;
    }
    const FiscalOrder& o = *order;
    const OrderHeaderRecord& h = o.header;
    // Mixed payment is refused before the device is touched, since Delivery takes a single
    // TypeClose per receipt.
    if (o.kind == PaymentKind::Mixed)
        return QStringLiteral("Нельзя оплатить чек смешанным типом оплаты используя ФР АТОЛЛ");
    auto fr = device(&error);
    if (!fr)
        return error;

    const NumberFormatRules rules = d_.rules();
    QString result = err;
    int number_before = -1;
    bool closing = false;
    try {
        if (o.kind == PaymentKind::Other) {
            // A type the register does not take: the text receipt only, as on Shtrih.
            fr->set(QStringLiteral("DeviceEnabled"), true);
            print_lines(*fr, rt::non_fiscal_lines(o, d_.ctx().clock().now(), rules));
            print_lines(*fr, {rt::total_line(h, rules), QString(), QString(), QString(), QString()});
            fr->call(QStringLiteral("FullCut"));
            disable(*fr);
            return ok;
        }

        fr->set(QStringLiteral("DeviceEnabled"), true);
        fr->set(QStringLiteral("Password"), RegisterPasswords::load(d_.ctx()).atol_registration);
        fr->set(QStringLiteral("Mode"), 1);
        fr->call(QStringLiteral("SetMode"));
        if (fr->get_int(QStringLiteral("ResultCode")) != 0) {
            result = code_text(*fr, QStringLiteral(". "));
            disable(*fr);
            return result;
        }

        // Read in mode 1 before anything is printed; receipt_closed compares against it, and -1
        // means no comparison is possible.
        number_before = FiscalDevices::document_number(*fr);
        print_lines(*fr, {rt::kFormedBy, rt::receipt_title(h), h.info_string});
        if (o.has_kitchen_header)
            print_lines(*fr, rt::staff_lines(h));

        // The whole order is one position named "Чек" at its total with quantity 1; the items are
        // printed as text after it, and only when micro_F is 0.
        fr->set(QStringLiteral("Name"), QStringLiteral("Чек"));
        fr->set(QStringLiteral("Price"), register_amount(std::abs(h.total_sum)));
        fr->set(QStringLiteral("Quantity"), 1);
        fr->set(QStringLiteral("Department"), 1);
        // The tax index is written only when enbl_atol_nds is 1; edt_indx_nds counts as 0 when
        // unset.
        if (d_.option(QStringLiteral("enbl_atol_nds")) == QLatin1String("1"))
            fr->set(QStringLiteral("TaxTypeNumber"), d_.option(QStringLiteral("edt_indx_nds"), QStringLiteral("0")).toInt());
        const bool is_return = operation == QLatin1String("return");
        fr->call(is_return ? QStringLiteral("Return") : QStringLiteral("Registration"));
        int code = fr->get_int(QStringLiteral("ResultCode"));

        if (code == 0 && d_.ctx().workplace().micro_F == 0) {
            print_lines(*fr, rt::item_lines(o.items, rules));
            print_lines(*fr, rt::service_discount_lines(h, rules));
        }

        if (code == 0) {
            // A return pays the customer back the whole amount; a sale takes what the customer gave.
            fr->set(QStringLiteral("Price"),
                    register_amount(is_return ? std::abs(h.total_sum) : std::abs(h.sum_from_client)));
            print_line(*fr, QString());
            // TypeClose 1 is card, 0 cash. closing is set before Delivery so that a raise during
            // it is handled in the catch below as a close of unknown outcome.
            fr->set(QStringLiteral("TypeClose"), o.kind == PaymentKind::Card ? 1 : 0);
            closing = true;
            fr->call(QStringLiteral("Delivery"));
            code = fr->get_int(QStringLiteral("ResultCode"));
        }
        // A failed Delivery may still have closed the receipt; with settle_open false
        // receipt_closed only reports, and a receipt still open is cancelled below.
        if (code != 0) {
            result = code_text(*fr, QStringLiteral(". "));
            d_.log(QStringLiteral("Ошибка печати на FR_ATOL: ") + result);
            if (closing && receipt_closed(*fr, number_before, result, false))
                result = ok;
        } else if (fr->get_int(QStringLiteral("CheckState")) != 0) {
            // Paid less than the receipt's total: the register keeps it open.
            result = QStringLiteral("Чек не закрыт: оплата меньше суммы чека");
            d_.log(QStringLiteral("Ошибка печати на FR_ATOL: ") + result);
        } else {
            result = ok;
        }
        // Any failure cancels the open document and cuts what was printed, so the register is not
        // left in the middle of a receipt.
        if (result != ok) {
            fr->set(QStringLiteral("DeviceEnabled"), true);
            fr->call(QStringLiteral("CancelCheck"));
            fr->call(QStringLiteral("PartialCut"));
            disable(*fr);
            return result;
        }

        // The receipt is already closed here: this tail text and the cut follow the fiscal part,
        // and a raise from them leaves result ok.
        print_lines(*fr, rt::non_fiscal_lines(o, d_.ctx().clock().now(), rules));
        print_lines(*fr, {rt::kRule,
                          QStringLiteral("Получено от клиента: ") + rt::money(h.sum_from_client, rules),
                          QStringLiteral("Сдача: ") + rt::money(h.sum_from_client - h.total_sum, rules),
                          rt::total_line(h, rules), QString(), QString(), QString(), QString()});
        fr->call(QStringLiteral("FullCut"));
        disable(*fr);
    } catch (const DeviceError& e) {
        d_.log_exception(kLog.trimmed(), e.text());
        // Only a raise between setting closing and a confirmed close is settled; earlier raises
        // cannot have closed a receipt, and later ones come after result became ok.
        if (closing && result != ok) {
            try {
                fr->set(QStringLiteral("DeviceEnabled"), true);
                // settle_open true annuls a receipt still open and asks the register's memory,
                // since the raise gave no result code to go by.
                if (receipt_closed(*fr, number_before, e.text(), true))
                    result = ok;
            } catch (const DeviceError&) {
                // The register stopped answering while it closed the receipt.
                in_doubt_ = number_before;
                // e is the raise from the payment, not the one from this check.
                d_.log(kLog + QStringLiteral("не удалось узнать, закрыт ли чек: ") + e.text());
            }
        }
        disable(*fr);
        if (result != ok)
            result = kLog + e.text();
    }
    return result;
}

// After the payment answered an error or the driver raised, the register may
// have closed the receipt all the same: its own state decides, no open
// document and a new document number. Paying again would then register the
// sale twice.
bool AtolRegister::receipt_closed(AutomationObject& fr, int number_before, const QString& error, bool settle_open)
{
    // Without a number from before the receipt nothing can be compared, so the receipt is not
    // treated as closed.
    if (number_before < 0)
        return false;
    if (fr.get_int(QStringLiteral("CheckState")) != 0) {
        if (!settle_open)
            return false; // the caller cancels it
        // After the driver raised: annulled, so that it cannot be closed
        // after the payment was given up; the register's memory then says
        // whether its last document is the annulment or the sale.
        fr.set(QStringLiteral("Password"), RegisterPasswords::load(d_.ctx()).atol_registration);
        fr.set(QStringLiteral("Mode"), 1);
        fr.call(QStringLiteral("SetMode"));
        // A failed annulment throws, so the caller's inner catch records the receipt as in doubt
        // instead of guessing.
        if (fr.call(QStringLiteral("CancelCheck")) != 0)
            throw DeviceError(QStringLiteral("незакрытый чек не аннулирован: ") + code_text(fr, QStringLiteral(" ")));
        if (!FiscalDevices::last_document_is_sale(fr, number_before))
            return false;
    } else if (FiscalDevices::document_number(fr) <= number_before) {
        return false;
    }
    d_.log(kLog + QStringLiteral("ФР закрыл чек, несмотря на ошибку: ") + error);
    return true;
}

int AtolRegister::FR_money_atoll(const QString& direction, double amount)
{
    // Any direction other than "in" is a withdrawal. Returns 1 on success and 0 otherwise, with
    // the reason shown to the user.
    const bool income = direction == QLatin1String("in");
    const QString status = getFR_ATOLstatus();
    if (status != check_ok) {
        d_.show(QStringLiteral("ФР: ") + status);
        return 0;
    }
    QString error;
    auto fr = device(&error);
    if (!fr)
        return 0;
    const QString failure_text = income ? QStringLiteral("Ошибка при внесении денег... ")
                                        : QStringLiteral("Ошибка при изъятии денег... ");
    int result = 0;
    try {
        fr->set(QStringLiteral("DeviceEnabled"), true);
        fr->set(QStringLiteral("Password"), RegisterPasswords::load(d_.ctx()).atol_registration);
        fr->set(QStringLiteral("Mode"), 1);
        fr->call(QStringLiteral("SetMode"));
        // SetMode's result is not read here; only the code after CashInCome or CashOutCome decides
        // the outcome.
        fr->call(QStringLiteral("Connect"));
        print_lines(*fr, {rt::kFormedBy, income ? deposit_heading : withdrawal_heading});
        // The amount is written as given, without register_amount.
        fr->set(QStringLiteral("Summ"), amount);
        fr->call(income ? QStringLiteral("CashInCome") : QStringLiteral("CashOutCome"));
        if (fr->get_int(QStringLiteral("ResultCode")) == 0) {
            result = 1;
        } else {
            const QString text = failure_text + fr->get_text(QStringLiteral("ResultDescription"));
            d_.log(text);
            d_.show(text);
        }
        disable(*fr);
    } catch (const DeviceError& e) {
        d_.log_exception(QStringLiteral("FR ATOL:"), e.text());
        d_.show(failure_text + e.text());
        disable(*fr);
    }
    return result;
}

QString AtolRegister::x_report() { return report(false); }
QString AtolRegister::z_report() { return report(true); }

QString AtolRegister::report(bool z)
{
    const QString status = getFR_ATOLstatus();
    if (status != check_ok)
        return status;
    QString error;
    auto fr = device(&error);
    if (!fr)
        return error;
    QString result = ok;
    try {
        fr->set(QStringLiteral("DeviceEnabled"), true);
        // With no open session no report is printed and the result stays ok; only a log line
        // records it.
        if (fr->get_bool(QStringLiteral("SessionOpened"))) {
            const RegisterPasswords passwords = RegisterPasswords::load(d_.ctx());
            // Z uses mode 3 with the registration password and ReportType 1; X uses mode 2 with
            // the X password and ReportType 2.
            fr->set(QStringLiteral("Password"), z ? passwords.atol_registration : passwords.atol_x);
            fr->set(QStringLiteral("Mode"), z ? 3 : 2);
            fr->call(QStringLiteral("SetMode"));
            // A failed SetMode skips the report, and its code is the one reported below.
            if (fr->get_int(QStringLiteral("ResultCode")) == 0) {
                fr->set(QStringLiteral("ReportType"), z ? 1 : 2);
                fr->call(QStringLiteral("Report"));
            }
            if (fr->get_int(QStringLiteral("ResultCode")) != 0) {
                result = QStringLiteral("Ошибка печати на FR_ATOL: ") + code_text(*fr, QStringLiteral(". "));
                d_.log(result);
            }
        } else {
            d_.log(QStringLiteral("Открыта сессия..."));
        }
        disable(*fr);
    } catch (const DeviceError& e) {
        result = QStringLiteral("Ошибка печати на FR_ATOL: ") + e.text();
        d_.log_exception(kLog.trimmed(), e.text());
        disable(*fr);
    }
    return result;
}

bool AtolRegister::micro_F(const QString& name, double quantity, int payment_kind, double sum)
{
    QString error;
    auto fr = device(&error);
    if (!fr) {
        d_.log(QStringLiteral("Ошибка Печать на микро-Ф ") + error);
        return false;
    }
    try {
        fr->set(QStringLiteral("DeviceEnabled"), true);
        fr->set(QStringLiteral("Mode"), 1);
        fr->set(QStringLiteral("Password"), RegisterPasswords::load(d_.ctx()).atol_registration);
        fr->call(QStringLiteral("SetMode"));
        // The price written is sum divided by 100, e.g. 15000 gives 150.
        fr->set(QStringLiteral("Price"), sum / 100);
        fr->set(QStringLiteral("Quantity"), quantity);
        fr->set(QStringLiteral("Department"), 1);
        fr->set(QStringLiteral("Name"), name);
        fr->call(QStringLiteral("Registration"));
        fr->set(QStringLiteral("TypeClose"), payment_kind);
        fr->call(QStringLiteral("CloseCheck"));
        // Only the code after CloseCheck decides the result; the code from Registration is not
        // read on its own.
        return fr->get_int(QStringLiteral("ResultCode")) == 0;
    } catch (const DeviceError& e) {
        d_.log_exception(QStringLiteral("Ошибка Печать на микро-Ф "), e.text());
        return false;
    }
}

QString AtolRegister::print_text(const QStringList& lines)
{
    QString error;
    auto fr = device(&error);
    if (!fr)
        return error;
    try {
        fr->set(QStringLiteral("DeviceEnabled"), true);
        // Stops at the first line the register refuses, without a cut; the lines before it stay
        // printed.
        for (const QString& line : lines) {
            print_line(*fr, line);
            if (fr->get_int(QStringLiteral("ResultCode")) != 0) {
                const QString result = code_text(*fr, QStringLiteral(". "));
                disable(*fr);
                return result;
            }
        }
        fr->call(QStringLiteral("FullCut"));
        disable(*fr);
        return ok;
    } catch (const DeviceError& e) {
        d_.log_exception(kLog.trimmed(), e.text());
        disable(*fr);
        return kLog + e.text();
    }
}
