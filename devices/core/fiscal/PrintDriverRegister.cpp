/*
 * Prints a fiscal receipt through the printer driver library. print_receipt loads the order, loads
 * the library and checks that it exports the print operation. It then builds the receipt lines and
 * five settings, calls the operation, and stores the returned fiscal number in d_ofd_numbers under
 * kCashType. test_connection loads the library the same way and returns the answer of the settings
 * operation. Failures come back as texts; success returns ok.
 */
#include "PrintDriverRegister.h"

#include "AppContext.h"
#include "ReceiptText.h"
#include "TDM_BASE.h"
#include "sql_util.h"
#include "texts.h"

#include <cmath>

using namespace fiscal_status;
namespace rt = receipt_text;

namespace {
const QString kLoadError = QStringLiteral("Ошибка при загрузке библиотеки ");
const QString kPrintOperation = QStringLiteral("ExtPrintDriverOperation");
const QString kSettingOperation = QStringLiteral("ExtSettingPrintOperation");
} // namespace

// Separators are 28 dashes. Items are numbered from 1, and the price line is padded with spaces to
// the 32-character width of dotted. Count and summa print as absolute values, so return rows show
// positive numbers. The lines end with clear_sum, the service and discount summary, the total and
// info_string.
QStringList PrintDriverRegister::receipt_lines(const FiscalOrder& order, const NumberFormatRules& rules)
{
    const OrderHeaderRecord& h = order.header;
    const QString dashes(28, QLatin1Char('-'));
    QStringList lines{QStringLiteral(" "),
                      dashes,
                      QStringLiteral("Счет №: ") + QString::number(h.id_out),
                      dashes,
                      QStringLiteral("Дата: ") + texts::date_time_text(h.dt_open),
                      QStringLiteral("Сотрудник: ") + h.employee_name,
                      QStringLiteral("Клиент: ") + h.client_name,
                      dashes,
                      QStringLiteral("Товар"),
                      QStringLiteral("     Цена * Кол-во = Сумма"),
                      dashes};
    int n = 0;
    for (const OrderItemRow& row : order.items) {
        lines << QString::number(++n) + QStringLiteral(") ") + row.item_name;
        // Here the price comes before the count, while item_lines puts the count first.
        lines << rt::dotted(QStringLiteral("     ") + unit_price_text(false, row.price, row.count, row.summa, rules) + QStringLiteral(" x ")
                                + format_number(true, 3, std::abs(row.count), rules) + QStringLiteral(" = "),
                            rt::money(std::abs(row.summa), rules), QLatin1Char(' '));
    }
    lines << QString() << QStringLiteral("ВСЕГО: ") + rt::money(h.clear_sum, rules);
    lines << rt::service_discount_summary(h, rules);
    lines << rt::total_line(h, rules) << QString() << h.info_string << QString();
    return lines;
}

QString PrintDriverRegister::print_receipt(int order_id, const QString& operation)
{
    QString error;
    const auto order = load_fiscal_order(d_.ctx(), order_id, operation, &error);
    if (!order)
        return QStringLiteral("Не удалось прочитать счет для печати чека: ") + error;
    const OrderHeaderRecord& h = order->header;

    std::shared_ptr<ReceiptPrinterLibrary> library = d_.backend().load_library(driver_ids::print_driver, &error);
    // A library that did not load, or lacks the operation, gives the load error text followed by
    // CRLF and the reason.
    if (library && !library->has_operation(kPrintOperation))
        error = QStringLiteral("Не найдена функция ") + kPrintOperation;
    if (!library || !error.isEmpty())
        return kLoadError + driver_ids::print_driver + QStringLiteral("\r\n") + error;

    // The order of these five settings must match the library's settings array; any operation
    // other than "sale" sends "1".
    const QStringList settings{operation == QLatin1String("sale") ? QStringLiteral("0") : QStringLiteral("1"),
                               QString::number(h.type_pay), texts::general_number(h.total_sum),
                               texts::general_number(h.sum_from_client), h.info_string};
    QStringList answer;
    try {
        answer = library->ExtPrintDriverOperation(0, 0, receipt_lines(*order, d_.rules()), settings);
    } catch (const DeviceError& e) {
        d_.log_exception(QStringLiteral("PrintDriver: "), e.text());
        return kLoadError + driver_ids::print_driver + QStringLiteral("\r\n") + e.text();
    }
    library.reset(); // the library is unloaded after each call
    // Fewer than two elements would make answer[1] out of range.
    if (answer.size() < 2)
        return QStringLiteral("Библиотека ") + driver_ids::print_driver + QStringLiteral(" вернула неполный ответ");
    // The library's own error text is returned unchanged.
    if (answer[0] == QLatin1String("Error"))
        return answer[1];

    // A failed insert is logged and shown but does not change the result, because the receipt is
    // already printed.
    QString failure;
    if (!sql::exec(d_.ctx().base().dbConnect(),
                   QStringLiteral("INSERT INTO d_ofd_numbers (order_id, ofd_number, cash_type) VALUES (?, ?, ?)"),
                   {order_id, answer[1], kCashType}, &failure)) {
        d_.log(failure);
        d_.show(QStringLiteral("Ошибка при попытке сохранить номер ОФД в базе!\r\n") + failure);
    }
    return ok;
}

QString PrintDriverRegister::test_connection()
{
    QString error;
    std::shared_ptr<ReceiptPrinterLibrary> library = d_.backend().load_library(driver_ids::print_driver, &error);
    if (library && !library->has_operation(kSettingOperation))
        error = QStringLiteral("Не найдена функция ") + kSettingOperation;
    if (!library || !error.isEmpty())
        return kLoadError + driver_ids::print_driver + QStringLiteral("\r\n") + error;
    const QStringList answer = library->ExtSettingPrintOperation();
    // An answer that is too short gives only the bare error caption; on success the status text is
    // shown as it is.
    if (answer.size() < 2)
        return QStringLiteral("Ошибка!\r\n");
    return answer[0] == QLatin1String("Error") ? QStringLiteral("Ошибка!\r\n") + answer[1] : answer[1];
}
