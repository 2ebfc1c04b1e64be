/*
 * Drives a Shtrih register through its automation driver by setting properties, calling commands
 * and reading ResultCode after each step. Public operations first run getFRstatus, which repairs
 * the modes it can and answers check_ok only for a ready register. Each one then connects, works
 * and disconnects, and drops the connection quietly when the driver raises DeviceError. A fiscal
 * receipt goes through printOnFRShtrih: header lines, positions (each item or one summary),
 * service and discount lines, payment sums, then CloseCheck. When the close fails or raises,
 * receipt_closed asks the register whether the receipt got registered anyway, and in_doubt_ keeps
 * the prior document number when it cannot tell. Non-fiscal orders, cash movements and X/Z reports
 * follow the same connect-work-disconnect pattern.
 */
#include "ShtrihRegister.h"

#include "AppContext.h"
#include "ReceiptText.h"
#include "money.h"
#include "texts.h"

#include <cmath>

using namespace fiscal_status;
namespace rt = receipt_text;

namespace {
const QString kDriverName = QStringLiteral("Штрих-Light-ФР-К");
const QString kLog = QStringLiteral("FR LIGHT SHTRIH: ");
} // namespace

// Callers treat a null result as failure and return or show the error text instead of using the
// object.
std::shared_ptr<AutomationObject> ShtrihRegister::device(QString* error)
{
    return d_.named_driver(driver_ids::shtrih, kDriverName, error);
}

QString ShtrihRegister::code_text(AutomationObject& fr, const QString& separator)
{
    return FiscalDevices::result_text(fr, separator, QStringLiteral("ResultCodeDescription"));
}

// The property keeps the printed text afterwards. Code that sets StringForPrinting for a command
// must therefore do so after any print_line call.
void ShtrihRegister::print_line(AutomationObject& fr, const QString& text)
{
    fr.set(QStringLiteral("StringForPrinting"), text);
    fr.call(QStringLiteral("PrintString"));
}

// After a failure the connection is dropped on the way out; a register that
// cannot even disconnect has nothing more to say.
void ShtrihRegister::disconnect_quietly(AutomationObject& fr)
{
    try {
        fr.call(QStringLiteral("Disconnect"));
    } catch (const DeviceError&) {
    }
}

// Cancels a receipt this operation opened and cannot finish; a register
// that refuses is repaired by the next status check (mode 8).
void ShtrihRegister::cancel_quietly(AutomationObject& fr)
{
    try {
        fr.call(QStringLiteral("CancelCheck"));
    } catch (const DeviceError&) {
    }
}

void ShtrihRegister::print_lines(AutomationObject& fr, const QStringList& lines)
{
    for (const QString& line : lines)
        print_line(fr, line);
}

// Only a clean Connect, a zero GetShortECRStatus and mode 2 or 4 with a test line printed
// successfully give check_ok. Modes 8, 12, 88 and 113 are repaired and answer repeat so that the
// caller tries again, and mode 3 answers over_24_hours.
QString ShtrihRegister::getFRstatus()
{
    QString error;
    auto fr = device(&error);
    if (!fr)
        return QStringLiteral("Ошибка при подключеннии FR ") + error;
    try {
        fr->call(QStringLiteral("Connect"));
    } catch (const DeviceError& e) {
        return QStringLiteral("Ошибка при подключеннии FR ") + e.text();
    }

    QString result;
    try {
        if (fr->get_int(QStringLiteral("ResultCode")) != 0) {
            result = code_text(*fr, QStringLiteral(" "));
        } else if (fr->call(QStringLiteral("GetShortECRStatus")) != 0) {
            result = code_text(*fr, QStringLiteral(" "));
        } else {
            const int mode = fr->get_int(QStringLiteral("ECRMode"));
            switch (mode) {
            case 2:
            case 4:
                // Printing an empty line tests the paper. If that leaves code 88, the print is
                // continued, but the result still carries the error text.
                print_line(*fr, QString());
                result = fr->get_int(QStringLiteral("ResultCode")) == 0 ? check_ok : code_text(*fr, QStringLiteral(" "));
                if (fr->get_int(QStringLiteral("ResultCode")) == 88)
                    fr->call(QStringLiteral("ContinuePrint"));
                break;
            case 3: result = over_24_hours; break;
            case 8:
                // When the cancel itself leaves printing interrupted, it is continued. The result
                // then follows the ResultCode of that continue.
                fr->call(QStringLiteral("CancelCheck"));
                if (fr->get_int(QStringLiteral("ResultCode")) == 88)
                    fr->call(QStringLiteral("ContinuePrint"));
                result = fr->get_int(QStringLiteral("ResultCode")) != 0 ? code_text(*fr, QStringLiteral(" ")) : repeat;
                break;
            case 12:
            case 88:
                fr->call(QStringLiteral("ContinuePrint"));
                result = fr->get_int(QStringLiteral("ResultCode")) != 0 ? code_text(*fr, QStringLiteral(" ")) : repeat;
                break;
            case 113:
                fr->call(QStringLiteral("CutCheck"));
                // The pending cut is done; the next attempt finds the register ready.
                result = fr->get_int(QStringLiteral("ResultCode")) != 0 ? code_text(*fr, QStringLiteral(" ")) : repeat;
                break;
            default:
                // A state this program does not know how to repair: never
                // let a payment go through on it.
                result = fr->get_int(QStringLiteral("ResultCode")) != 0
                    ? code_text(*fr, QStringLiteral(" "))
                    : QStringLiteral("ФР в неизвестном режиме %1. Проверьте ФР и повторите попытку.").arg(mode);
                break;
            }
        }
        // This disconnect runs only when nothing raised. The catch drops the connection quietly
        // instead.
        fr->call(QStringLiteral("Disconnect"));
    } catch (const DeviceError& e) {
        disconnect_quietly(*fr);
        result = QStringLiteral("Ошибка при проверке статуса FR") + e.text();
        d_.log_exception(QStringLiteral("Ошибка при проверке статуса FR"), e.text());
    }
    return result;
}

QString ShtrihRegister::printOnFRShtrih(int order_id, const QString& operation)
{
    // Resetting the value here means in_doubt_ only ever describes this call.
    in_doubt_ = -1;
    QString status = getFRstatus();
    // check_ok is mapped to ok so that a single comparison covers both the status and the print
    // result below.
    if (status == check_ok)
        status = ok;

    QString error;
    const auto order = load_fiscal_order(d_.ctx(), order_id, operation, &error);
    if (!order) {
        d_.log(kLog + error);
        return QStringLiteral("Не удалось прочитать счет для печати чека: ") + error;
    }

    // A non-fiscal order always returns ok, because the order is already saved. A failed status or
    // print only shows a message.
    if (order->kind == PaymentKind::Other) {
        if (status != ok) {
            d_.show(QStringLiteral("Счет был сохранен, но чек не распечатался!"));
            return ok;
        }
        const QString printed = print_non_fiscal(*order);
        if (printed != ok)
            d_.show(QStringLiteral("Счет был сохранен, но чек не распечатался!"));
        return ok;
    }
    if (status != ok)
        return status;

    auto fr = device(&error);
    if (!fr)
        return error;
    QString result = err;
    // number_before stays -1 if the driver raises before it is read. receipt_closed then answers
    // false for lack of a baseline.
    int number_before = -1;
    bool closing = false;
    try {
        fr->call(QStringLiteral("Connect"));
        number_before = FiscalDevices::document_number(*fr);
        const FiscalOrder& o = *order;
        print_lines(*fr, {rt::kFormedBy, rt::receipt_title(o.header), o.header.info_string});
        // The workplace setting chooses between registering each item and registering one summary
        // position with the items printed as text.
        if (d_.ctx().workplace().prnt_full_check) {
            const QString refused = register_items(*fr, o, operation);
            if (!refused.isEmpty()) {
                // A receipt without the refused item would register less than
                // was sold: nothing of it stands, and the payment fails.
                result = kLog + QStringLiteral("печать товара ") + refused;
                d_.log(result);
                cancel_quietly(*fr);
                disconnect_quietly(*fr);
                return result;
            }
        } else if (!register_summary(*fr, o, operation)) {
            // The position was refused: nothing is open to pay; say why.
            result = code_text(*fr, QStringLiteral(". "));
            d_.log(QStringLiteral("Ошибка печати на ККМ: ") + result);
            // Reconnecting and recovery can raise. They run with closing still false, so the catch
            // reports the error without asking about a close.
            reconnect(*fr);
            continue_or_cancel(*fr);
            fr->call(QStringLiteral("Disconnect"));
            return result;
        }

        const NumberFormatRules rules = d_.rules();
        if (o.header.service_percent > 0)
            d_.log(kLog + QStringLiteral("Обслуживание"));
        if (o.header.discount_percent > 0)
            d_.log(kLog + QStringLiteral("Скидка"));
        print_lines(*fr, rt::service_discount_lines(o.header, rules));

        register_payment(*fr, o, operation);
        d_.log(kLog + QStringLiteral("Попытка закрытия чека"));
        fr->set(QStringLiteral("StringForPrinting"), QString());
        // closing stays true until the register answers about the close. A DeviceError raised by
        // CloseCheck, by the reconnect or by receipt_closed in the failure branch is therefore
        // followed by the settling check in the catch.
        closing = true;
        fr->call(QStringLiteral("CloseCheck"));
        if (fr->get_int(QStringLiteral("ResultCode")) == 0) {
            closing = false;
            result = ok;
            d_.log(kLog + QStringLiteral("Чек закрыт"));
        } else {
            result = code_text(*fr, QStringLiteral(". "));
            d_.log(QStringLiteral("Ошибка печати на ККМ: ") + result);
            reconnect(*fr);
            // settle_open is false here. A receipt still in mode 8 answers false and is left to
            // continue_or_cancel.
            const bool closed = receipt_closed(*fr, number_before, result, false);
            closing = false; // the register told how the close ended
            if (closed)
                result = ok;
            else
                continue_or_cancel(*fr);
        }
        fr->call(QStringLiteral("Disconnect"));
    } catch (const DeviceError& e) {
        d_.log_exception(kLog.trimmed(), e.text());
        // The register is asked again with settle_open. For example, with number_before 41 and a
        // register that now reports 42 and no open document, the sale stands and the result
        // becomes ok. If that check raises too, the outcome is unknown and number_before goes to
        // in_doubt_.
        if (closing) {
            try {
                reconnect(*fr);
                if (receipt_closed(*fr, number_before, e.text(), true))
                    result = ok;
            } catch (const DeviceError&) {
                // The register stopped answering while it closed the receipt.
                in_doubt_ = number_before;
                d_.log(kLog + QStringLiteral("не удалось узнать, закрыт ли чек: ") + e.text());
            }
        }
        disconnect_quietly(*fr);
        // An ok confirmed by receipt_closed survives. Any other outcome reports the driver's
        // error.
        if (result != ok)
            result = kLog + e.text();
    }
    return result;
}

// After the close answered an error or the driver raised, the register may
// have closed the receipt all the same (the paper ran out while it printed,
// the answer was lost): its own state decides, no open document and a new
// document number. Paying again would then register the sale twice.
// After the driver raised (`settle_open`), a receipt still open may be one
// the register is closing even now: it is annulled here, and the register's
// memory says whether its last document is the annulment or the sale. A
// register that cannot say leaves the outcome unknown (DeviceError).
bool ShtrihRegister::receipt_closed(AutomationObject& fr, int number_before, const QString& error, bool settle_open)
{
    // For example, with number_before 41, a mode other than 8 and a document number of 42, the
    // receipt counts as closed. A number of 41 does not. In mode 8 with settle_open, the open
    // receipt is annulled and last_document_is_sale decides.
    if (number_before < 0)
        return false;
    if (fr.call(QStringLiteral("GetShortECRStatus")) != 0) {
        if (settle_open)
            throw DeviceError(QStringLiteral("ФР не сообщает свое состояние: ") + code_text(fr, QStringLiteral(". ")));
        return false;
    }
    if (fr.get_int(QStringLiteral("ECRMode")) == 8) {
        if (!settle_open)
            return false; // the recovery chain goes on with it
        if (fr.call(QStringLiteral("CancelCheck")) != 0)
            throw DeviceError(QStringLiteral("незакрытый чек не аннулирован: ") + code_text(fr, QStringLiteral(". ")));
        if (!FiscalDevices::last_document_is_sale(fr, number_before))
            return false;
    } else if (FiscalDevices::document_number(fr) <= number_before) {
        return false;
    }
    d_.log(kLog + QStringLiteral("ФР закрыл чек, несмотря на ошибку: ") + error);
    return true;
}

bool ShtrihRegister::register_summary(AutomationObject& fr, const FiscalOrder& o, const QString& operation)
{
    // The staff lines go first: printing them rewrites StringForPrinting,
    // which must still hold the position's name when it is registered.
    if (o.has_kitchen_header)
        print_lines(fr, rt::staff_lines(o.header));
    fr.set(QStringLiteral("StringForPrinting"), QStringLiteral("Чек"));
    fr.set(QStringLiteral("Quantity"), 1);
    // The single position's price is the absolute total less the absolute other-type amount,
    // rounded half-even to whole units. For example, 1250.40 − 200 = 1050.40 gives 1050. Tax1 is
    // set only for a sale.
    fr.set(QStringLiteral("Price"), round_half_even(std::abs(o.header.total_sum) - std::abs(o.other_amount), 0));
    fr.set(QStringLiteral("Department"), 1);
    d_.log(kLog + QStringLiteral("Продажа"));
    if (operation == QLatin1String("return")) {
        fr.call(QStringLiteral("ReturnSale"));
    } else if (operation == QLatin1String("buy")) {
        fr.call(QStringLiteral("Buy"));
    } else {
        fr.set(QStringLiteral("Tax1"), d_.option(QStringLiteral("tax_shtrih")) == QLatin1String("1") ? 1 : 0);
        fr.call(QStringLiteral("Sale"));
    }
    // Items are printed as text only after the position is accepted, so a refused position leaves
    // nothing printed for them.
    if (fr.get_int(QStringLiteral("ResultCode")) != 0)
        return false;
    print_lines(fr, rt::item_lines(o.items, d_.rules()));
    return true;
}

// The method returns empty when every row was registered. Otherwise it returns the text of the
// first refusal or driver error, and stops there.
QString ShtrihRegister::register_items(AutomationObject& fr, const FiscalOrder& o, const QString& operation)
{
    if (o.has_kitchen_header)
        print_lines(fr, rt::staff_lines(o.header));
    const NumberFormatRules rules = d_.rules();
    const int tax = d_.option(QStringLiteral("tax_shtrih")) == QLatin1String("1") ? 1 : 0;
    for (const OrderItemRow& row : o.items) {
        const double count = std::abs(row.count);
        if (count == 0)
            continue; // nothing to register, and no price per unit
        try {
            // Quantity and price go to the driver as formatted text. The price per unit is the
            // absolute line sum divided by the count, to four places. For example, a line of 10
            // for 3 units gives 3.3333.
            fr.set(QStringLiteral("Quantity"), format_number(true, 3, round_half_even(count, 3), rules));
            fr.set(QStringLiteral("Price"),
                   format_number(true, 4, round_half_even(std::abs(row.salesum_inf) / count, 4), rules));
            fr.set(QStringLiteral("StringForPrinting"), row.item_name);
            fr.set(QStringLiteral("Department"), 1);
            fr.set(QStringLiteral("Tax1"), tax);
            if (operation == QLatin1String("return"))
                fr.call(QStringLiteral("ReturnSale"));
            else if (operation == QLatin1String("buy"))
                fr.call(QStringLiteral("Buy"));
            else
                fr.call(QStringLiteral("Sale"));
            if (fr.get_int(QStringLiteral("ResultCode")) != 0)
                return code_text(fr, QStringLiteral(". "));
        } catch (const DeviceError& e) {
            return e.text();
        }
    }
    return {};
}

void ShtrihRegister::register_payment(AutomationObject& fr, const FiscalOrder& o, const QString& operation)
{
    const OrderHeaderRecord& h = o.header;
    switch (o.kind) {
    case PaymentKind::Cash:
        d_.log(kLog + QStringLiteral("Сумма 1"));
        // A cash sale sends what the client handed over so that the register works out the change.
        // A cash return sends the receipt total.
        fr.set(QStringLiteral("Summ1"),
               operation == QLatin1String("return") ? std::abs(h.total_sum) : std::abs(h.sum_from_client));
        fr.set(QStringLiteral("Summ2"), 0);
        break;
    case PaymentKind::Card:
        d_.log(kLog + QStringLiteral("Сумма 2"));
        fr.set(QStringLiteral("Summ2"), std::abs(h.total_sum));
        fr.set(QStringLiteral("Summ1"), 0);
        break;
    case PaymentKind::Mixed: {
        fr.set(QStringLiteral("Summ1"), 0);
        fr.set(QStringLiteral("Summ2"), 0);
        // Parts of one group add up: two cash parts are both paid in cash.
        double cash = 0, card = 0;
        // Rows with isgroup 0 add to Summ1 and rows with isgroup 1 add to Summ2. For example, cash
        // parts of 300 and 200 and a card part of 500 send Summ1 500 and Summ2 500. Rows with
        // other isgroup values send no sum.
        for (const FiscalSplitRow& row : o.split) {
            if (row.isgroup == 0) {
                cash += std::abs(row.sum);
                d_.log(kLog + QStringLiteral("Сумма 1"));
                fr.set(QStringLiteral("Summ1"), round_half_even(cash, 2));
            } else if (row.isgroup == 1) {
                card += std::abs(row.sum);
                d_.log(kLog + QStringLiteral("Сумма 2"));
                fr.set(QStringLiteral("Summ2"), round_half_even(card, 2));
            }
        }
        d_.log(kLog + QStringLiteral("Дополнительные параметры"));
        print_line(fr, QStringLiteral("Типы оплаты:"));
        // Other payment types are not sent as sums. They are only printed as text lines rounded to
        // whole units.
        for (const FiscalSplitRow& row : o.split)
            if (o.is_other_type(row))
                print_line(fr, row.type_name + '=' + texts::general_number(round_half_even(std::abs(row.sum), 0)));
        break;
    }
    // Other sets no sums. printOnFRShtrih returns before paying such orders.
    case PaymentKind::Other: break;
    }
}

// A DeviceError from either call reaches the caller.
void ShtrihRegister::reconnect(AutomationObject& fr)
{
    fr.call(QStringLiteral("Disconnect"));
    fr.call(QStringLiteral("Connect"));
}

// A receipt left open by a failure: continue the print, else cancel, else cut,
// so that the register is usable again.
void ShtrihRegister::continue_or_cancel(AutomationObject& fr)
{
    // Each step is tried only if the one before it left a nonzero ResultCode. The result of the
    // final cut is not checked.
    fr.call(QStringLiteral("ContinuePrint"));
    if (fr.get_int(QStringLiteral("ResultCode")) == 0)
        return;
    fr.call(QStringLiteral("CancelCheck"));
    if (fr.get_int(QStringLiteral("ResultCode")) == 0)
        return;
    fr.call(QStringLiteral("CutCheck"));
}

QString ShtrihRegister::print_non_fiscal(const FiscalOrder& order)
{
    QString error;
    auto fr = device(&error);
    if (!fr)
        return error;
    const NumberFormatRules rules = d_.rules();
    try {
        fr->call(QStringLiteral("Connect"));
        print_lines(*fr, rt::non_fiscal_lines(order, d_.ctx().clock().now(), rules));
        fr->set(QStringLiteral("StringForPrinting"), rt::total_line(order.header, rules));
        fr->call(QStringLiteral("PrintWideString"));
        fr->set(QStringLiteral("StringQuantity"), 6);
        fr->call(QStringLiteral("FeedDocument"));
        fr->set(QStringLiteral("CutType"), true);
        fr->call(QStringLiteral("CutCheck"));
        // The result follows the ResultCode left after CutCheck.
        const int code = fr->get_int(QStringLiteral("ResultCode"));
        const QString result = code == 0 ? ok : code_text(*fr, QStringLiteral(". "));
        // Opening the drawer is optional, and its failure neither changes the result nor stops the
        // disconnect.
        if (d_.option(QStringLiteral("open_money_box")) == QLatin1String("1")) {
            try {
                fr->call(QStringLiteral("OpenDrawer"));
            } catch (const DeviceError&) {
            }
        }
        fr->call(QStringLiteral("Disconnect"));
        return result;
    } catch (const DeviceError& e) {
        d_.log_exception(kLog.trimmed(), e.text());
        disconnect_quietly(*fr);
        return kLog + e.text();
    }
}

// The method returns 1 only when the cash command answered zero, and 0 otherwise. Any status but
// check_ok, including repeat, is shown and gives 0.
int ShtrihRegister::FR_money_action(const QString& direction, double amount)
{
    const bool income = direction == QLatin1String("in");
    const QString status = getFRstatus();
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
    // The amount is rounded half-even to whole units and passed as text to both Price and Summ1.
    // For example, 1500.5 becomes 1500.
    const QString sum = texts::general_number(round_half_even(amount, 0));
    int result = 0;
    d_.log(QStringLiteral("-----------"));
    try {
        d_.log(QStringLiteral("Подключение к ФР"));
        fr->call(QStringLiteral("Connect"));
        d_.log(income ? QStringLiteral("Команда: Внесение денег в ФР") : QStringLiteral("Команда: Изъятие денег из ФР"));
        print_lines(*fr, {rt::kFormedBy, income ? deposit_heading : withdrawal_heading});
        fr->set(QStringLiteral("StringForPrinting"), QStringLiteral("Чек"));
        fr->set(QStringLiteral("Quantity"), 1);
        fr->set(QStringLiteral("Price"), sum);
        fr->set(QStringLiteral("Department"), 1);
        fr->set(QStringLiteral("Summ1"), sum);
        fr->call(income ? QStringLiteral("CashInCome") : QStringLiteral("CashOutCome"));
        if (fr->get_int(QStringLiteral("ResultCode")) == 0) {
            result = 1;
            d_.log(QStringLiteral("Операция прошла успешно!"));
        } else {
            const QString text = failure_text + fr->get_text(QStringLiteral("ResultCodeDescription"));
            d_.log(text);
            d_.show(text);
        }
        fr->call(QStringLiteral("Disconnect"));
    } catch (const DeviceError& e) {
        d_.log_exception(failure_text, e.text());
        d_.show(failure_text + e.text());
        disconnect_quietly(*fr);
    }
    d_.log(QStringLiteral("-----------"));
    return result;
}

QString ShtrihRegister::x_report()
{
    const QString status = getFRstatus();
    if (status != check_ok)
        return status;
    QString error;
    auto fr = device(&error);
    if (!fr)
        return error;
    QString result = ok;
    try {
        fr->call(QStringLiteral("Connect"));
        // A refused report must not be hidden by the wait's own good answer.
        if (fr->call(QStringLiteral("PrintReportWithoutCleaning")) == 0)
            fr->call(QStringLiteral("WaitForPrinting"));
        if (fr->get_int(QStringLiteral("ResultCode")) != 0) {
            result = QStringLiteral("Ошибка X-report на ККМ: ") + code_text(*fr, QStringLiteral(". "));
            d_.log(result);
        }
        fr->call(QStringLiteral("Disconnect"));
    } catch (const DeviceError& e) {
        result = QStringLiteral("Ошибка X-report на ККМ: ") + e.text();
        d_.log_exception(QStringLiteral("Ошибка X-report на ККМ: "), e.text());
        disconnect_quietly(*fr);
    }
    return result;
}

QString ShtrihRegister::z_report()
{
    const QString status = getFRstatus();
    // A shift over 24 hours is exactly what the Z report closes.
    if (status != check_ok && !status.contains(QLatin1String("24")))
        return status;
    QString error;
    auto fr = device(&error);
    if (!fr)
        return error;
    QString result = ok;
    try {
        fr->call(QStringLiteral("Connect"));
        // The ResultCode after Connect is checked before any report is attempted.
        if (fr->get_int(QStringLiteral("ResultCode")) != 0) {
            result = QStringLiteral("Ошибка печати на ККМ: ") + code_text(*fr, QStringLiteral(" "));
        } else {
            fr->call(QStringLiteral("PrintReportWithCleaning"));
            if (fr->get_int(QStringLiteral("ResultCode")) == 0)
                fr->call(QStringLiteral("WaitForPrinting"));
            if (fr->get_int(QStringLiteral("ResultCode")) != 0) {
                const QString code = code_text(*fr, QStringLiteral(". "));
                // When the report fails, a register now in mode 4 already has its shift closed.
                // For example, a second Z report is only logged and the result stays ok.
                fr->call(QStringLiteral("GetShortECRStatus"));
                if (fr->get_int(QStringLiteral("ECRMode")) == 4) {
                    d_.log(QStringLiteral("Смена уже закрыта: ") + code);
                } else {
                    result = QStringLiteral("Ошибка печати на ККМ: ") + code;
                    d_.log(result);
                }
            }
        }
        fr->call(QStringLiteral("Disconnect"));
    } catch (const DeviceError& e) {
        result = QStringLiteral("Ошибка печати на ККМ: ") + e.text();
        d_.log_exception(QStringLiteral("Ошибка печати на ККМ: "), e.text());
        disconnect_quietly(*fr);
    }
    return result;
}
