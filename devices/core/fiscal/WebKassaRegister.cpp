/*
 * Drives the Web-Kassa service through its plug-in. Each public operation loads the library
 * afresh, checks that its entry exists, and calls it with call_args plus its own fields. A receipt
 * is built from the order's item rows and payment split and sent under an external number. The
 * first answer text of a success is stored in d_ofd_numbers, and the second is saved as an option.
 * When the send fails, the service is asked for the receipt by external number; if it cannot
 * answer, in_doubt_ keeps the document number read before the send.
 */
#include "WebKassaRegister.h"

#include "AppContext.h"
#include "Journals.h"
#include "TDM_BASE.h"
#include "sql_util.h"
#include "money.h"
#include "texts.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <cmath>

using namespace fiscal_status;

namespace {

// The library puts this as the first answer text to mark a refusal, with the reason as the second
// text.
const QString kError = QStringLiteral("Error");
const QString kMoneyCheck = QStringLiteral("WEB_Kassa_Internal_MoneyCheck_With_Parser");
const QString kMoneyOperation = QStringLiteral("WEB_Kassa_Internal_MoneyOperation_With_Parser");
const QString kLogin = QStringLiteral("WEB_Kassa_Internal_SetLoginData");
const QString kFindCheck = QStringLiteral("WEB_Kassa_Internal_FindCheck");
const QString kLastDocument = QStringLiteral("WEB_Kassa_Internal_LastDocument");
const QString kFindDocument = QStringLiteral("WEB_Kassa_Internal_FindDocument");
const QString kNotFiscal = QStringLiteral("Не фискальный способ оплаты!");

// The amount format rule with up to 2 decimals, as the service reads amounts.
QString amount(double value, const NumberFormatRules& rules)
{
    // The change to round_sale is made on a copy, so the caller's rules stay untouched. The value
    // is made positive and rounded half-even to 2 places first, e.g. -3.456 becomes 3.46.
    NumberFormatRules plain = rules;
    plain.round_sale = false;
    return format_number(true, 2, round_half_even(std::abs(value), 2), plain);
}

} // namespace

WebKassaRegister::WebKassaRegister(FiscalDevices& devices) : d_(devices)
{
    // The application folder is added only when a QCoreApplication exists, since
    // applicationDirPath needs an instance.
    folders_ = {devices.ctx().paths().data_dir};
    if (QCoreApplication::instance())
        folders_ << QCoreApplication::applicationDirPath();
}

std::unique_ptr<StringArrayPlugin> WebKassaRegister::load(QString* error)
{
    return StringArrayPlugin::load(kLibrary, folders_, error);
}

QJsonObject WebKassaRegister::call_args() const
{
    return {{"program_folder", d_.ctx().paths().data_dir},
            {"program_time", texts::db_datetime(d_.ctx().clock().now())},
            {"window", 0}};
}

QString WebKassaRegister::external_number(int id_out, const QDateTime& created)
{
    // The number is followed directly by the 19-character time stamp with no separator, so order
    // 57 gives "57" and then the time.
    return QString::number(id_out) + created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QJsonArray WebKassaRegister::positions(const FiscalOrder& order, const QString& external, bool sale, int tax_percent,
                                       const NumberFormatRules& rules)
{
    QJsonArray out;
    for (const OrderItemRow& row : order.items) {
        // Tax is taken as included in the line sum: sum / (100 + p) * p. For example, 112 at 12%
        // gives 112 / 112 * 12 = 12.
        const double tax = row.salesum_inf / (100.0 + tax_percent) * tax_percent;
        // OperationType is 2 for a sale and 3 for a return.
        out.append(QJsonObject{{"OperationType", sale ? 2 : 3},
                               {"ExternalCheckNumber", external},
                               {"CustomerEmail", ""},
                               {"Count", amount(row.count, rules)},
                               {"Price", amount(row.price, rules)},
                               {"Tax", amount(tax, rules)},
                               {"TaxType", "100"},
                               {"PositionName", row.item_name},
                               {"Discount", amount(row.d_inf, rules)},
                               {"Markup", amount(row.s_inf, rules)},
                               {"SectionCode", "1"},
                               {"IsStorno", false},
                               {"MarkupDeleted", false},
                               {"DiscountDeleted", false}});
    }
    return out;
}

std::optional<QJsonArray> WebKassaRegister::payments(const FiscalOrder& order)
{
    const OrderHeaderRecord& h = order.header;
    // Types 0 and 1 send the whole total as one part of that type. Otherwise each split row must
    // be cash ("0") or slip ("1"). Any other price type, or an empty split, gives nullopt.
    if (h.type_pay == 0 || h.type_pay == 1)
        return QJsonArray{QJsonObject{{"Sum", texts::general_number(std::abs(h.total_sum))},
                                      {"CheckPaymentType", QString::number(h.type_pay)}}};
    QJsonArray out;
    for (const FiscalSplitRow& row : order.split) {
        if (row.pricetypeid != order.cash_id && row.pricetypeid != order.slip_id)
            return std::nullopt;
        out.append(QJsonObject{{"Sum", texts::general_number(std::abs(row.sum))},
                               {"CheckPaymentType", row.pricetypeid == order.cash_id ? "0" : "1"}});
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

bool WebKassaRegister::store_fiscal_number(int order_id, const QStringList& answer)
{
    QString failure;
    TDM_BASE& base = d_.ctx().base();
    // On failure the error is logged and shown, and the last-time option is left unchanged.
    if (!sql::exec(base.dbConnect(),
                   QStringLiteral("INSERT INTO d_ofd_numbers (order_id, ofd_number, cash_type) VALUES (?, ?, ?)"),
                   {order_id, answer.value(0), kCashType}, &failure)) {
        d_.log(failure);
        d_.show(QStringLiteral("Ошибка при попытке сохранить номер ОФД в базе!\r\n") + failure);
        return false;
    }
    base.set_option(QStringLiteral("web_kassa_last_time"), answer.value(1));
    return true;
}

QString WebKassaRegister::printCheckWebKassa_dll(int order_id, const QString& operation)
{
    // Cleared first, so a doubt left by an earlier receipt is not reported for this one.
    in_doubt_ = -1;
    QString error;
    const std::unique_ptr<StringArrayPlugin> library = load(&error);
    if (!library)
        return error;
    auto order = load_fiscal_order(d_.ctx(), order_id, operation, &error);
    if (!order)
        return QStringLiteral("Не удалось прочитать счет для печати чека: ") + error;
    // Every operation other than "return" is sent as a sale.
    const bool sale = operation != QLatin1String("return");
    // Rows with their own notes, discounts and service charges stay apart.
    order->items = build_order_items_sql(order_id, QStringLiteral("note"), sale ? QString() : QStringLiteral("return"),
                                         d_.ctx().base().dbConnect().connectionName(),
                                         OrderQueryOptions::from(d_.ctx().workplace()), &error);
    if (!error.isEmpty())
        return QStringLiteral("Не удалось прочитать счет для печати чека: ") + error;
    const OrderHeaderRecord& h = order->header;
    const QString external = external_number(h.id_out, h.dt_open);

    // Payments are checked before the entry lookup, so a non-fiscal payment returns ok even when
    // the library lacks kMoneyCheck.
    const std::optional<QJsonArray> parts = payments(*order);
    if (!parts) {
        // A payment type the service does not take: the sale goes on
        // unregistered, and the audit trail and the manager keep a line of it.
        MessageOptions options;
        options.auto_close = true;
        options.auto_close_ms = 3000;
        d_.show(kNotFiscal, options);
        const QString line = QStringLiteral("Web-Kassa: счет № ") + QString::number(h.id_out) + QStringLiteral(" на сумму ")
            + texts::general_number(h.total_sum) + QStringLiteral(" оплачен не фискальным способом оплаты и не "
                                                                  "зарегистрирован в Web-Kassa");
        d_.ctx().journals().journal(line, 0);
        d_.ctx().journals().addNewManageMsg(line);
        d_.log(line);
        return ok;
    }
    if (!library->has(kMoneyCheck))
        return QStringLiteral("Не найдена функция ") + kMoneyCheck + QStringLiteral(" в библиотеке ") + kLibrary;

    QJsonObject args = call_args();
    args.insert("positions", positions(*order, external, sale, d_.ctx().workplace().tax_percent, d_.rules()));
    args.insert("payments", *parts);
    // Read before the send. It becomes in_doubt_ only if the outcome stays unknown, and it is -1
    // when it cannot be read.
    const int before = last_document_number();
    QStringList answer;
    // A failed call takes the same two-text shape as a refusal, so one path below handles both.
    if (!library->invoke_answer(kMoneyCheck, args, 2, &answer, &error)) {
        d_.log_exception(QStringLiteral("Web-Kassa: "), error);
        answer = QStringList{kError, error};
    }
    // Success requires a non-empty first text other than "Error". ok is returned even when storing
    // the number fails, because that failure has already been logged and shown.
    if (answer.value(0) != kError && !answer.value(0).isEmpty()) {
        store_fiscal_number(order_id, answer);
        return ok;
    }
    const QString refusal = answer.value(1);
    // The answer may have been lost after the service took the receipt: the
    // service is asked for it by its external number.
    if (library->has(kFindCheck)) {
        QJsonObject find = call_args();
        find.insert("ExternalCheckNumber", external);
        QStringList found;
        QString find_error;
        // A non-empty number means the service already holds the receipt under this external
        // number. An empty answer means it does not.
        if (library->invoke_answer(kFindCheck, find, 2, &found, &find_error) && found.value(0) != kError) {
            if (!found.value(0).isEmpty()) {
                d_.log(QStringLiteral("Web-Kassa: чек ") + external + QStringLiteral(" уже зарегистрирован: ") + found.value(0));
                store_fiscal_number(order_id, found);
                return ok;
            }
            return refusal; // the service does not hold it: the refusal stands
        }
    }
    // The service cannot say: the payment waits for it when its documents can be read.
    in_doubt_ = before;
    return refusal;
}

bool WebKassaRegister::moneyOperation_dll(const QString& direction, qint64 amount)
{
    QString error;
    const std::unique_ptr<StringArrayPlugin> library = load(&error);
    if (!library) {
        d_.show(error);
        return false;
    }
    if (!library->has(kMoneyOperation)) {
        d_.show(QStringLiteral("Не найдена функция ") + kMoneyOperation + QStringLiteral(" в библиотеке ") + kLibrary);
        return false;
    }
    QJsonObject args = call_args();
    // "in" maps to 0 and any other direction to 1. The amount is sent as integer text.
    args.insert("operation", direction == QLatin1String("in") ? 0 : 1);
    args.insert("amount", QString::number(amount));
    QStringList answer;
    if (!library->invoke_answer(kMoneyOperation, args, 2, &answer, &error)) {
        d_.show(error);
        return false;
    }
    if (answer.value(0) == kError) {
        d_.show(QStringLiteral("Web-Kassa: ") + answer.value(1));
        return false;
    }
    return true;
}

QString WebKassaRegister::getXZReport_dll(const QString& which)
{
    // The internet check runs only when a check function has been set.
    if (internet_ok && !internet_ok())
        return QStringLiteral("Проверьте интернет соединение!");
    QString error;
    const std::unique_ptr<StringArrayPlugin> library = load(&error);
    if (!library)
        return error;
    const bool z = which == QLatin1String("ZReport");
    // For example, a Z report on 58 mm paper calls "WEB_Kassa_IntZOperation58".
    const QString entry = QStringLiteral("WEB_Kassa_Int") + (z ? QStringLiteral("Z") : QStringLiteral("X"))
        + QStringLiteral("Operation") + (d_.ctx().workplace().paper_58 ? QStringLiteral("58") : QStringLiteral("80"));
    if (!library->has(entry))
        return QStringLiteral("Не найдена функция ") + entry + QStringLiteral(" в библиотеке ") + kLibrary;
    QStringList answer;
    if (!library->invoke_answer(entry, call_args(), 3, &answer, &error))
        return error;
    if (answer.value(0) == kError)
        return answer.value(1);
    // The three texts are font, size and report text. A size that is not a number parses as 0.
    // Without show_report, the report counts as failed.
    const QString failure = show_report ? show_report(answer.value(0), answer.value(1).toDouble(), answer.value(2))
                                        : QStringLiteral("нет окна просмотра отчета");
    if (!failure.isEmpty())
        return QStringLiteral("Ошибка при печати XZ отчета из Web-Kassa\r\n") + failure;
    return ok;
}

QString WebKassaRegister::register_cash_desk()
{
    QString error;
    const std::unique_ptr<StringArrayPlugin> library = load(&error);
    if (!library)
        return error;
    if (!library->has(kLogin))
        return QStringLiteral("Не найдена функция ") + kLogin + QStringLiteral(" в библиотеке ") + kLibrary;
    QJsonObject result;
    if (!library->invoke(kLogin, call_args(), &result, &error))
        return error;
    const QJsonObject info = result.value("info").toObject();
    // Options are written only after the library has answered a non-empty "info" object.
    if (info.isEmpty())
        return QStringLiteral("Регистрация кассы в Web-Kassa не выполнена");
    TDM_BASE& base = d_.ctx().base();
    // Login and password stay with the library.
    base.set_option(QStringLiteral("web_kassa_factory_number"), info.value("RegZNKnumber").toString());
    base.set_option(QStringLiteral("web_kassa_ink"), info.value("RegINKnumber").toString());
    base.set_option(QStringLiteral("web_kassa_rnk"), info.value("RegRNKnumber").toString());
    base.set_option(QStringLiteral("web_kassa_domen"), info.value("RegURL").toString());
    base.set_option(QStringLiteral("web_kassa_bin"), info.value("RegBINnumber").toString());
    // The domain is also applied to the workplace settings in memory, not only stored as an
    // option.
    d_.ctx().workplace().web_kassa_domen = info.value("RegURL").toString();
    return ok;
}

// Returns -1 on every failure: no library, no entry, a failed call, an "Error" answer, or text
// that is not an integer.
int WebKassaRegister::last_document_number()
{
    QString error;
    const std::unique_ptr<StringArrayPlugin> library = load(&error);
    if (!library || !library->has(kLastDocument))
        return -1;
    QStringList answer;
    if (!library->invoke_answer(kLastDocument, call_args(), 1, &answer, &error) || answer.value(0) == kError)
        return -1;
    bool number = false;
    const int n = answer.value(0).toInt(&number);
    return number ? n : -1;
}

std::optional<FiscalDocument> WebKassaRegister::find_document(int number)
{
    QString error;
    const std::unique_ptr<StringArrayPlugin> library = load(&error);
    if (!library || !library->has(kFindDocument))
        return std::nullopt;
    QJsonObject args = call_args();
    args.insert("Number", number);
    QStringList answer;
    // An empty first text also gives nullopt. The second text is parsed as a double, and 0 results
    // when it is not a number.
    if (!library->invoke_answer(kFindDocument, args, 2, &answer, &error) || answer.value(0) == kError
        || answer.value(0).isEmpty())
        return std::nullopt;
    return FiscalDocument{answer.value(0), answer.value(1).toDouble()};
}
