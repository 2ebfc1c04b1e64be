#pragma once

#include "EmulatedDevice.h"

#include <QDateTime>

// The emulated register on a serial port ("ПОРТ ФР-300"). Its driver's
// operations are our own binding:
//   OpenPort (PortNumber, BaudRate), ClosePort, GetStatus,
//   SetOperatorPassword (Password), OpenReceipt (ReceiptType 0 sale, 1 return),
//   PrintText (Text), RegisterPosition (Quantity, Price),
//   Payment (PaymentType "P" cash / "D" card, Amount), CloseReceipt,
//   CancelReceipt, Cut, XReport, ZReport, CashIn / CashOut (Amount);
//   results in ResultCode and ResultDescription.
class PortRegisterEmulator : public EmulatedDevice
{
public:
    enum Code {
        kOk = 0,
        kPortClosed = 1,
        kWrongPassword = 2,
        kNotInThisMode = 3,
        kReceiptOpen = 4,
        kPaymentsBelowTotal = 5,
        kShiftOver24Hours = 6,
        kNotEnoughCash = 7,
        kNoPaper = 8,
    };

    PortRegisterEmulator(const QString& state_dir, const Clock& clock, QString operator_password);

    void expire_shift();
    bool receipt_open() const { return receipt_ >= 0; }

protected:
    int perform(const QString& method, const QVariantList& args) override;
    QString describe(int code) const override;
    QString description_property() const override { return QStringLiteral("ResultDescription"); }
    void save_extra(QJsonObject& state) const override;
    void load_extra(const QJsonObject& state) override;

private:
    bool over_24_hours() const;
    void open_shift_if_needed();

    QString operator_password_;
    bool port_open_ = false;
    bool logged_in_ = false;
    bool shift_open_ = false;
    QDateTime shift_started_;
    int receipt_ = -1; // -1 none, 0 sale, 1 return
    double receipt_total_ = 0;
    double receipt_paid_ = 0;
    double receipt_cash_ = 0;
    double cash_ = 0;
    double shift_sales_ = 0, shift_returns_ = 0;
};
