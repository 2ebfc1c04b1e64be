/*
 * Sends each fiscal operation to the register object that matches the workplace's `which_fr_use`,
 * holding a `DeviceSession` for the call. Receipts honour a one-shot non-fiscal mark, and on
 * failure they record which document number the receipt leaves in doubt. Cash movements and
 * reports first require interrupted payments to be settled through the devices' `settle_pending`
 * hook. The status, last-number and document lookups serve the matching of a payment whose answer
 * was lost, and `annul_open_receipt` clears a receipt left open before that number is noted.
 */
#include "FiscalRegisters.h"

#include "AppContext.h"
#include "IkkmTexts.h"
#include "money.h"

using namespace fiscal_status;

namespace {
// Shown when settling fails; reports also return it as their result.
const QString kNotSettled =
    QStringLiteral("Не удалось сверить прерванную оплату с фискальным регистратором! Проверьте ФР и повторите.");
}

// The header declares `ikkm_transport_` and `card_wait_` before `ikkm_`, so both are built before
// `ikkm_` receives references to them.
FiscalRegisters::FiscalRegisters(FiscalDevices& devices)
    : d_(devices), shtrih_(devices), port_(devices), atol_(devices), print_driver_(devices),
      ikkm_transport_(devices.ctx()), ikkm_(devices, ikkm_transport_, card_wait_), web_kassa_(devices)
{
}

// Read on every call, so a kind changed in the settings applies to the next operation.
int FiscalRegisters::kind() const { return d_.ctx().workplace().which_fr_use; }
bool FiscalRegisters::use_fr() const { return d_.ctx().workplace().use_FR == 1; }

namespace {
const QString kNoOnlineBuy = QStringLiteral("Онлайн-касса не регистрирует чеки закупа.");
const QString kIkkmReports = QStringLiteral("Отчеты iKKM снимаются на самом устройстве iKKM.");
} // namespace

QString FiscalRegisters::print_fiscal_receipt(int order_id, const QString& kind_of_operation)
{
    DeviceSession session(d_);
    // Reset first, so a success or an early return reports -1.
    in_doubt_ = -1;
    // `std::exchange` clears the mark on every receipt that reaches it, so the mark serves one
    // receipt and a receipt of another order drops it; order 0 never matches. With use_FR off, the
    // exchange is not evaluated and the mark stays.
    if (!use_fr() || (std::exchange(non_fiscal_order_, 0) == order_id && order_id != 0))
        return ok;
    // An unknown operation is refused before any device is touched.
    if (kind_of_operation != QLatin1String("sale") && kind_of_operation != QLatin1String("return")
        && kind_of_operation != QLatin1String("buy")) {
        const QString result = QStringLiteral("Неизвестная операция ФР: ") + kind_of_operation;
        d_.show(QStringLiteral("Ошибка при печати на ФР: ") + result);
        return result;
    }

    QString result;
    switch (kind()) {
    case -1:
        d_.show(no_register);
        result = err;
        break;
    case 0:
        result = shtrih_.printOnFRShtrih(order_id, kind_of_operation);
        // The device is asked about a document in doubt only when its receipt failed.
        if (result != ok)
            in_doubt_ = shtrih_.receipt_in_doubt();
        break;
    case 1:
        result = port_.printOnFR_PORTShtrih(order_id, kind_of_operation);
        if (result != ok)
            in_doubt_ = port_.receipt_in_doubt();
        break;
    case 2:
    case 3:
        result = atol_.printOnFR_ATOL(order_id, kind_of_operation);
        if (result != ok)
            in_doubt_ = atol_.receipt_in_doubt();
        break;
    case 4:
    case 99:
        // Kinds 4 and 99 refuse purchase receipts; the refusal text is not ok, so it is shown
        // below.
        if (kind_of_operation == QLatin1String("buy")) {
            result = kNoOnlineBuy;
            break;
        }
        result = kind() == 4 ? ikkm_.ikkm_print_receipt(order_id, kind_of_operation)
                             : web_kassa_.printCheckWebKassa_dll(order_id, kind_of_operation);
        if (result != ok)
            in_doubt_ = kind() == 4 ? ikkm_.receipt_in_doubt() : web_kassa_.receipt_in_doubt();
        break;
    // Kind 100 sets no doubt number, so `in_doubt_` stays -1.
    case 100: result = print_driver_.print_receipt(order_id, kind_of_operation); break;
    default: result = QStringLiteral("Неизвестный тип ФР: ") + QString::number(kind()); break;
    }
    if (result != ok)
        d_.show(QStringLiteral("Ошибка при печати на ФР: ") + result);
    return result;
}

bool FiscalRegisters::settled_first()
{
    const auto& settle = d_.ctx().devices().settle_pending;
    // True when no register is used, when no settle hook is set, or when the hook succeeds.
    if (!use_fr() || !settle || settle())
        return true;
    d_.show(kNotSettled);
    return false;
}

int FiscalRegisters::FR_money(const QString& direction, double amount)
{
    // Settling happens before the session is opened, and on failure 0 is returned without one.
    if (!settled_first())
        return 0;
    DeviceSession session(d_);
    // 1 means done, here without any device.
    if (!use_fr())
        return 1;
    const QString what = direction == QLatin1String("in") ? QStringLiteral("Внесение") : QStringLiteral("Изъятие");
    switch (kind()) {
    case -1: d_.show(no_register); return 0;
    // Kinds 0, 1 and 99 receive the amount rounded by `round_half_even` with 0 decimals; kinds 2
    // and 3 receive it unrounded.
    case 0: return shtrih_.FR_money_action(direction, round_half_even(amount, 0));
    case 1: return port_.FR_money_port(direction, round_half_even(amount, 0));
    case 2:
    case 3: return atol_.FR_money_atoll(direction, amount);
    case 4:
    case 100:
        // These devices keep no cash account: nothing to register.
        d_.log(QStringLiteral("ФР: ") + what + QStringLiteral(" денег не регистрируется на устройстве этого типа (")
               + QString::number(kind()) + ')');
        return 1;
    case 99: return web_kassa_.moneyOperation_dll(direction, qint64(round_half_even(amount, 0))) ? 1 : 0;
    default: d_.show(QStringLiteral("ФР: Неизвестный тип ФР: ") + QString::number(kind())); return 0;
    }
}

QString FiscalRegisters::x_report()
{
    // The same text already shown to the user is returned as the report's result.
    if (!settled_first())
        return kNotSettled;
    DeviceSession session(d_);
    if (!use_fr())
        return ok;
    switch (kind()) {
    case -1: d_.show(no_register); return err;
    case 0: return shtrih_.x_report();
    case 1: return port_.x_report();
    case 2:
    case 3: return atol_.x_report();
    case 4: return kIkkmReports;
    // The X and Z reports differ only in the name passed to the service.
    case 99: return web_kassa_.getXZReport_dll(QStringLiteral("XReport"));
    case 100: return QStringLiteral("Драйвер печати чеков не печатает отчеты ФР.");
    default: return QStringLiteral("Неизвестный тип ФР: ") + QString::number(kind());
    }
}

QString FiscalRegisters::z_report()
{
    if (!settled_first())
        return kNotSettled;
    DeviceSession session(d_);
    if (!use_fr())
        return ok;
    switch (kind()) {
    case -1: d_.show(no_register); return err;
    case 0: return shtrih_.z_report();
    case 1: return port_.z_report();
    case 2:
    case 3: return atol_.z_report();
    case 4: return kIkkmReports;
    case 99: return web_kassa_.getXZReport_dll(QStringLiteral("ZReport"));
    case 100: return QStringLiteral("Драйвер печати чеков не печатает отчеты ФР.");
    default: return QStringLiteral("Неизвестный тип ФР: ") + QString::number(kind());
    }
}

// Unlike the operations above, this does not check use_FR, so the device is queried even when it
// is off.
QString FiscalRegisters::register_status()
{
    DeviceSession session(d_);
    switch (kind()) {
    case 0: return shtrih_.getFRstatus();
    case 1: return port_.getFR_PORTstatus();
    case 2:
    case 3: return atol_.getFR_ATOLstatus();
    case -1: return no_register;
    case 4: {
        const QString answer = ikkm_.ikkm_check(ikkm_.address(), ikkm_.api_key());
        // "0" is the device's ready answer.
        if (answer == QLatin1String("0"))
            return check_ok;
        const QString text = ikkm_error_text(answer);
        // When no text is known for the code, the raw code is shown, e.g. answer "57" gives "…код
        // 57".
        return text == ok ? QStringLiteral("iKKM: код ") + answer : text;
    }
    case 99: {
        const int n = web_kassa_.last_document_number();
        // Any non-negative last document number counts as the service answering.
        return n >= 0 ? check_ok : QStringLiteral("Web-Kassa не отвечает. Проверьте интернет соединение!");
    }
    case 100: return print_driver_.test_connection();
    default: return QStringLiteral("Неизвестный тип ФР: ") + QString::number(kind());
    }
}

int FiscalRegisters::last_document_number()
{
    DeviceSession session(d_);
    QString prog_id;
    // Kinds 0–3 are read through a driver object; kind 100, -1 and unknown kinds give -1.
    switch (kind()) {
    case 0: prog_id = driver_ids::shtrih; break;
    case 1: prog_id = driver_ids::port_register; break;
    case 2:
    case 3: prog_id = driver_ids::atol; break;
    case 4: return ikkm_.last_document_number();
    case 99: return web_kassa_.last_document_number();
    default: return -1;
    }
    QString error;
    auto fr = d_.driver(prog_id, &error);
    if (!fr)
        return -1;
    try {
        return FiscalDevices::document_number(*fr);
    } catch (const DeviceError&) {
        return -1;
    }
}

// A payment notes the number before its sale and, after a crash, takes a
// higher number for its sale registered. A receipt an interrupted payment
// left open would be annulled during the next sale and raise the number
// without any sale: it is annulled before the number is noted.
std::optional<FiscalDocument> FiscalRegisters::find_document(int number)
{
    DeviceSession session(d_);
    QString prog_id;
    // Kinds 1 and 100 fall to the default and never find a document.
    switch (kind()) {
    case 0: prog_id = driver_ids::shtrih; break;
    case 2:
    case 3: prog_id = driver_ids::atol; break;
    case 4: return ikkm_.find_document(number);
    case 99: return web_kassa_.find_document(number);
    default: return std::nullopt;
    }
    QString error;
    auto fr = d_.driver(prog_id, &error);
    if (!fr)
        return std::nullopt;
    try {
        fr->set(QStringLiteral("DocumentNumber"), number);
        // A non-zero result, or an empty DocumentKind below, both count as no document.
        if (fr->call(QStringLiteral("FindDocument")) != 0)
            return std::nullopt;
        const QString kind = fr->get_text(QStringLiteral("DocumentKind"));
        if (kind.isEmpty())
            return std::nullopt;
        return FiscalDocument{kind, fr->get(QStringLiteral("DocumentSum")).toDouble()};
    } catch (const DeviceError& e) {
        d_.log(QStringLiteral("Чтение документа ФР №") + QString::number(number) + QStringLiteral(": ") + e.text());
        return std::nullopt;
    }
}

void FiscalRegisters::annul_open_receipt()
{
    if (!use_fr())
        return;
    DeviceSession session(d_);
    // Kinds 2 and 3 annul through the status check; kinds other than these and 0 have nothing to
    // do here.
    if (kind() == 2 || kind() == 3) {
        // Its status check annuls a receipt left open.
        atol_.getFR_ATOLstatus();
        return;
    }
    if (kind() != 0)
        return;
    QString error;
    auto fr = d_.driver(driver_ids::shtrih, &error);
    if (!fr)
        return;
    try {
        fr->call(QStringLiteral("Connect"));
        fr->call(QStringLiteral("CancelCheck"));
        // A non-zero result after the first CancelCheck leads to ContinuePrint and a second
        // CancelCheck.
        if (fr->get_int(QStringLiteral("ResultCode")) != 0) {
            // Waiting for the paper: the print goes on first, then the receipt can be annulled.
            fr->call(QStringLiteral("ContinuePrint"));
            fr->call(QStringLiteral("CancelCheck"));
        }
        fr->call(QStringLiteral("Disconnect"));
    } catch (const DeviceError& e) {
        // An exception skips Disconnect and is only logged; the caller gets no result.
        d_.log(QStringLiteral("Аннулирование незакрытого чека: ") + e.text());
    }
}
