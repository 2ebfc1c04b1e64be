#pragma once

#include "DeviceLinks.h"
#include "FiscalDevices.h"
#include "FiscalOrder.h"
#include "IkkmCardPayment.h"
#include "IkkmTransport.h"

#include <QStringList>
#include <optional>

// The iKKM device (kind 4): a fiscal register in the local network with an
// HTTP interface. Its web-api key changes with every receipt it takes; the key
// is kept sealed in the configuration store (option iKKMapiKey) and never
// written to a log.
//
// The device keeps no memory the program can read, but its key tells one
// thing: a key that stopped working right after a receipt was sent means the
// device took that receipt. The register counts the receipts the device
// confirmed (its "document number") and remembers the one receipt in flight,
// so an interrupted payment is settled from what the device can prove.
class IkkmRegister
{
public:
    static inline const QString kAddressOption = QStringLiteral("iKKMip");
    static inline const QString kKeyOption = QStringLiteral("iKKMapiKey");
    static inline const QString kDocumentsOption = QStringLiteral("iKKM_documents");
    static inline const QString kInFlightOption = QStringLiteral("iKKM_in_flight");
    static inline const QString kLastReceiptOption = QStringLiteral("iKKM_last_receipt");
    static constexpr int kTimeoutMs = 10000;
    static constexpr int kLineWidth = 24;

    IkkmRegister(FiscalDevices& devices, IkkmTransport& transport, CardPaymentWait& wait);

    // `operation` "sale" or "return": "ok" or the error text.
    QString ikkm_print_receipt(int order_id, const QString& operation);
    // The device's answer to "/apicheck" ("0": ready; empty: no answer).
    QString ikkm_check(const QString& address, const QString& key);
    bool ikkm_card_payment(qint64 amount);
    // The settings test: checks the device with the address and the key
    // typed in, stores both on success. The text to show.
    QString test_and_store(const QString& address, const QString& key);

    // The lines of the receipt's print text, 24 characters each.
    static QStringList print_text(const FiscalOrder& order, const NumberFormatRules& rules);

    QString address();
    QString api_key();
    bool store_api_key(const QString& key);

    int last_document_number();
    std::optional<FiscalDocument> find_document(int number);
    int receipt_in_doubt() const { return in_doubt_; }

    // Tests shorten the device's time-out; the program and tests give the
    // transport and the card payment's wait.
    void set_timeout_ms(int ms) { timeout_ms_ = ms; }
    void set_transport(IkkmTransport& transport) { transport_ = &transport; }
    void set_card_wait(CardPaymentWait& wait) { wait_ = &wait; }
    quint32 last_track() const { return last_track_; }

private:
    QString post_receipt(const FiscalOrder& order, const QString& operation, const QString& key);
    int documents();
    void set_documents(int n);
    void remember_in_flight(const QString& kind, double sum);
    void forget_in_flight();
    // The receipt in flight is now document number documents() + 1.
    void count_in_flight();

    FiscalDevices& d_;
    IkkmTransport* transport_;
    CardPaymentWait* wait_;
    bool card_running_ = false;
    quint32 last_track_ = 0;
    int timeout_ms_ = kTimeoutMs;
    int in_doubt_ = -1;
};
