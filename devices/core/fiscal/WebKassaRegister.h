#pragma once

#include "DeviceLinks.h"
#include "FiscalDevices.h"
#include "FiscalOrder.h"
#include "StringArrayPlugin.h"

#include <QJsonArray>
#include <QStringList>
#include <functional>
#include <optional>

// The Web-Kassa online fiscal service (kind 99), reached through its client
// library "WEB_Kassa.dll" (a plug-in of the program folder). Every receipt
// carries the order's own external number, so a receipt sent again after a
// lost answer is registered once. The library may also answer what the
// service holds (a receipt by its external number, its documents by
// number): an interrupted payment is then settled from the service's answer.
class WebKassaRegister
{
public:
    static inline const QString kLibrary = QStringLiteral("WEB_Kassa.dll");
    static inline const QString kCashType = QStringLiteral("web_kassa");

    explicit WebKassaRegister(FiscalDevices& devices);

    // Folders the library is looked for in: the program folder, then beside the program.
    void set_library_folders(QStringList folders) { folders_ = std::move(folders); }
    // The internet check the X and Z reports make first.
    std::function<bool()> internet_ok;
    // Shows the report the service answered (font name, size and text):
    // empty when it was shown, else the error.
    std::function<QString(const QString& font, double size, const QString& text)> show_report;

    // "sale" or "return": "ok" or the error text.
    QString printCheckWebKassa_dll(int order_id, const QString& operation);
    // `direction` "in" or other; the whole amount.
    bool moneyOperation_dll(const QString& direction, qint64 amount);
    // "XReport" or "ZReport": "ok" or the error text.
    QString getXZReport_dll(const QString& which);
    // The settings' registration of the cash register: the library asks for
    // the login and answers the registration data, kept in the web_kassa_*
    // options. "ok" or the error text.
    QString register_cash_desk();

    // The order's external number: its own number and creation time.
    static QString external_number(int id_out, const QDateTime& created);
    // The positions and payment parts sent for `order`; an empty payments
    // array when the payment has a type the service does not take.
    static QJsonArray positions(const FiscalOrder& order, const QString& external, bool sale, int tax_percent,
                                const NumberFormatRules& rules);
    static std::optional<QJsonArray> payments(const FiscalOrder& order);

    int last_document_number();
    std::optional<FiscalDocument> find_document(int number);
    int receipt_in_doubt() const { return in_doubt_; }

private:
    std::unique_ptr<StringArrayPlugin> load(QString* error);
    QJsonObject call_args() const;
    bool store_fiscal_number(int order_id, const QStringList& answer);

    FiscalDevices& d_;
    QStringList folders_;
    int in_doubt_ = -1;
};
