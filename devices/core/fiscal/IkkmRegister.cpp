#include "IkkmRegister.h"

#include "AppContext.h"
#include "IkkmTexts.h"
#include "Journals.h"
#include "ReceiptText.h"
#include "SecretBox.h"
#include "TDM_BASE.h"
#include "WorkstationSettings.h"
#include "money.h"
#include "texts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

using namespace fiscal_status;

namespace {

const QString kReady = QStringLiteral("0");
constexpr int kTextWidth = 20;

// `left` (cut to 20 characters, less when the right part needs the room),
// spaces, `right` at the line's end: one line of 24 characters.
QString print_line(const QString& left, const QString& right = {})
{
    const int width = IkkmRegister::kLineWidth;
    const QString r = right.left(width);
    const int room = r.isEmpty() ? kTextWidth : std::min<int>(kTextWidth, width - int(r.size()) - 1);
    const QString l = left.left(std::max(room, 0));
    if (r.isEmpty())
        return l;
    return l + QString(width - l.size() - r.size(), QLatin1Char(' ')) + r;
}

QStringList wrapped(const QString& text)
{
    QStringList out;
    for (qsizetype i = 0; i < text.size(); i += IkkmRegister::kLineWidth)
        out << text.mid(i, IkkmRegister::kLineWidth);
    return out;
}

QString whole(double amount) { return QString::number(qint64(round_half_even(std::abs(amount), 0))); }

} // namespace

IkkmRegister::IkkmRegister(FiscalDevices& devices, IkkmTransport& transport, CardPaymentWait& wait)
    : d_(devices), transport_(&transport), wait_(&wait)
{
}

QString IkkmRegister::address() { return d_.ctx().base().get_option(kAddressOption, QStringLiteral("0")); }

QString IkkmRegister::api_key()
{
    AppContext& ctx = d_.ctx();
    const QString stored = ctx.settings().read(kKeyOption);
    if (SecretBox::is_sealed(stored)) {
        bool ok = false;
        const QString key = ctx.secrets().open(stored, &ok);
        return ok && !key.isEmpty() ? key : QStringLiteral("0");
    }
    // A key kept in the clear in the configuration store (or typed into the
    // settings file) is taken over sealed and wiped where it stood.
    QString plain = stored;
    if (plain.isEmpty())
        plain = ctx.base().get_option(kKeyOption, QStringLiteral("0"));
    if (plain.isEmpty() || plain == kReady)
        return QStringLiteral("0");
    if (store_api_key(plain))
        ctx.base().set_option(kKeyOption, QStringLiteral("empty"));
    return plain;
}

bool IkkmRegister::store_api_key(const QString& key)
{
    AppContext& ctx = d_.ctx();
    const QString sealed = ctx.secrets().seal(key);
    return !sealed.isEmpty() && ctx.settings().write(kKeyOption, sealed);
}

// The counts live in the settings store, outside the payment's transaction:
// a payment rolled back after the device took its receipt must not roll the
// key or the count back with it.
int IkkmRegister::documents() { return d_.ctx().settings().read(kDocumentsOption, QStringLiteral("0")).toInt(); }

void IkkmRegister::set_documents(int n) { d_.ctx().settings().write(kDocumentsOption, QString::number(n)); }

void IkkmRegister::remember_in_flight(const QString& kind, double sum)
{
    const QJsonObject sent{{"kind", kind}, {"sum", sum}, {"number", documents() + 1}};
    d_.ctx().settings().write(kInFlightOption, QString::fromUtf8(QJsonDocument(sent).toJson(QJsonDocument::Compact)));
}

void IkkmRegister::forget_in_flight() { d_.ctx().settings().write(kInFlightOption, QString()); }

void IkkmRegister::count_in_flight()
{
    d_.ctx().settings().write(kLastReceiptOption, d_.ctx().settings().read(kInFlightOption));
    set_documents(documents() + 1);
    forget_in_flight();
}

QString IkkmRegister::ikkm_check(const QString& address, const QString& key)
{
    // "0" is the address of a device never set up: nothing to ask.
    if (address.trimmed().isEmpty() || address.trimmed() == kReady)
        return {};
    return transport_->post(address, QStringLiteral("/apicheck"), {{QStringLiteral("key"), key}}, timeout_ms_).text;
}

QString IkkmRegister::test_and_store(const QString& address, const QString& key)
{
    if (address.trimmed().isEmpty() || address.trimmed() == kReady)
        return ikkm_texts::need_address;
    if (key.trimmed().isEmpty() || key.trimmed() == kReady)
        return ikkm_texts::need_key;
    const QString answer = ikkm_check(address.trimmed(), key.trimmed());
    if (answer != kReady) {
        const QString text = ikkm_error_text(answer);
        return text == ok ? QStringLiteral("iKKM: код ") + answer : text;
    }
    d_.ctx().base().set_option(kAddressOption, address.trimmed());
    if (!store_api_key(key.trimmed()))
        return QStringLiteral("Не удалось сохранить api-ключ iKKM: нет ключа шифрования настроек.");
    // A new key ends what the old one could tell about a receipt in flight:
    // it counts as a document of unknown content, which a person decides.
    if (!d_.ctx().settings().read(kInFlightOption).isEmpty()) {
        set_documents(documents() + 1);
        forget_in_flight();
    }
    return ikkm_texts::connected;
}

QStringList IkkmRegister::print_text(const FiscalOrder& order, const NumberFormatRules& rules)
{
    namespace rt = receipt_text;
    const OrderHeaderRecord& h = order.header;
    QStringList lines{QStringLiteral("ZERIMO")};
    lines << print_line(QStringLiteral("Чек №") + QString::number(h.id_out),
                        h.dt_open.toString(QStringLiteral("dd.MM.yy HH:mm")));
    if (!h.info_string.isEmpty())
        lines << wrapped(h.info_string);
    int n = 0;
    for (const OrderItemRow& row : order.items) {
        lines << print_line(QString::number(++n) + QStringLiteral(") ") + row.item_name);
        lines << print_line(format_number(true, 3, std::abs(row.count), rules) + QStringLiteral(" x ")
                                + rt::money(std::abs(row.price), rules),
                            rt::money(std::abs(row.summa), rules));
    }
    if (h.service_percent > 0) {
        lines << print_line(QStringLiteral("Обслуживание, ") + rt::percent_text(h.service_percent) + '%');
        lines << print_line(QStringLiteral("1 x ") + rt::money(std::abs(h.service_sum), rules),
                            rt::money(std::abs(h.service_sum), rules));
    }
    if (h.discount_percent > 0) {
        lines << print_line(QStringLiteral("Скидка, ") + rt::percent_text(h.discount_percent) + '%');
        lines << print_line(QStringLiteral("1 x ") + rt::money(std::abs(h.discount_sum), rules),
                            rt::money(std::abs(h.discount_sum), rules));
    }
    return lines;
}

QString IkkmRegister::ikkm_print_receipt(int order_id, const QString& operation)
{
    in_doubt_ = -1;
    const QString addr = address();
    const QString key = api_key();
    const QString check = ikkm_check(addr, key);
    if (check != kReady) {
        const QString text = ikkm_error_text(check);
        return text == ok ? QStringLiteral("iKKM: код ") + check : text;
    }
    QString error;
    const auto order = load_fiscal_order(d_.ctx(), order_id, operation, &error);
    if (!order)
        return QStringLiteral("Не удалось прочитать счет для печати чека: ") + error;
    const OrderHeaderRecord& h = order->header;

    bool card_paid = false;
    if (h.type_pay == 1) {
        if (!ikkm_card_payment(qint64(round_half_even(std::abs(h.total_sum), 0)))) {
            d_.log_exception(QStringLiteral("IKKM: "), ikkm_texts::card_failed);
            return ikkm_texts::card_failed;
        }
        card_paid = true;
    } else if (h.type_pay != 0) {
        return ikkm_texts::other_payment;
    }

    const QString result = post_receipt(*order, operation, key);
    if (card_paid && result != ok && in_doubt_ < 0) {
        // The bank took the money and the receipt failed: the payment is
        // rolled back, so the money must go back through the terminal.
        const QString text = QStringLiteral("iKKM: оплата картой счета № ") + QString::number(h.id_out)
            + QStringLiteral(" на сумму ") + whole(h.total_sum)
            + QStringLiteral(" прошла, но чек не пробит, оплата не сохранена. Верните деньги клиенту на терминале iKKM.");
        d_.ctx().journals().addNewManageMsg(text);
        d_.show(text);
    }
    return result;
}

QString IkkmRegister::post_receipt(const FiscalOrder& order, const QString& operation, const QString& key)
{
    const OrderHeaderRecord& h = order.header;
    const bool sale = operation != QLatin1String("return");
    const IkkmTransport::Fields fields{
        {sale ? QStringLiteral("sale") : QStringLiteral("saleReturn"), whole(h.total_sum)},
        {QStringLiteral("cash"), sale ? whole(h.sum_from_client) : whole(h.total_sum)},
        {QStringLiteral("print"), print_text(order, d_.rules()).join(QStringLiteral("\r\n"))},
        {QStringLiteral("key"), key}};
    const QString addr = address();
    remember_in_flight(sale ? QStringLiteral("sale") : QStringLiteral("return"), std::abs(h.total_sum));
    const IkkmAnswer answer = transport_->post(addr, QStringLiteral("/api"), fields, timeout_ms_);
    bool number = false;
    const qlonglong value = answer.text.toLongLong(&number);
    if (answer.delivered && number) {
        if (value <= 0) {
            forget_in_flight();
            const QString text = ikkm_error_text(answer.text);
            return text == ok ? QStringLiteral("iKKM: код ") + answer.text : text;
        }
        count_in_flight();
        if (!store_api_key(answer.text)) {
            d_.log(QStringLiteral("IKKM: новый ключ не сохранен"));
            d_.show(ikkm_texts::key_lost);
        }
        return ok;
    }
    // No answer, or one that is no key: whether the device took the receipt
    // shows in whether it still knows the key it was sent with.
    const QString check = ikkm_check(addr, key);
    if (check == kReady) {
        forget_in_flight();
        return ikkm_error_text(answer.text);
    }
    if (check == QLatin1String("-1")) {
        count_in_flight();
        d_.log(QStringLiteral("IKKM: чек принят, ответ с новым ключом потерян"));
        d_.show(ikkm_texts::key_lost);
        return ok;
    }
    in_doubt_ = documents();
    d_.log(QStringLiteral("IKKM: нет ответа на чек и на проверку; чек будет сверен"));
    return ikkm_texts::receipt_in_doubt;
}

bool IkkmRegister::ikkm_card_payment(qint64 amount)
{
    // The wait screen is modal and the payment one at a time: a second one
    // asked for from a timer while the first waits is refused.
    if (card_running_) {
        d_.log(QStringLiteral("IKKM: оплата картой уже выполняется, повторный запрос отклонен"));
        return false;
    }
    card_running_ = true;
    IkkmCardPayment payment(d_.ctx(), *transport_, *wait_);
    const bool paid = payment.run(address(), api_key(), amount, timeout_ms_);
    last_track_ = payment.last_track();
    card_running_ = false;
    return paid;
}

int IkkmRegister::last_document_number()
{
    const int counted = documents();
    if (d_.ctx().settings().read(kInFlightOption).isEmpty())
        return counted;
    const QString check = ikkm_check(address(), api_key());
    if (check == kReady) {
        forget_in_flight(); // the device still knows the key: it never took the receipt
        return counted;
    }
    if (check == QLatin1String("-1"))
        return counted + 1; // the key moved on with the receipt in flight
    return -1;
}

// What the device proved about a document: the receipt in flight once its
// key moved on (last_document_number counted it), or the last receipt the
// device answered with a new key.
std::optional<FiscalDocument> IkkmRegister::find_document(int number)
{
    const auto read = [this](const QString& option) {
        return QJsonDocument::fromJson(d_.ctx().settings().read(option).toUtf8()).object();
    };
    const QJsonObject sent = read(kInFlightOption);
    if (!sent.isEmpty() && sent.value("number").toInt() == number && number == documents() + 1)
        return FiscalDocument{sent.value("kind").toString(), sent.value("sum").toDouble()};
    const QJsonObject last = read(kLastReceiptOption);
    if (!last.isEmpty() && last.value("number").toInt() == number && number == documents())
        return FiscalDocument{last.value("kind").toString(), last.value("sum").toDouble()};
    return std::nullopt;
}
