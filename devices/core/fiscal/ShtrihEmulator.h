#pragma once

#include "EmulatedDevice.h"

#include <QDateTime>

// The emulated Shtrih-M register behind "AddIn.DrvFR": a shift that opens
// with the first sale and lasts 24 hours, one open document at a time,
// payments Summ1 (cash) to Summ4, the cash in the drawer, interrupted
// printing that waits for ContinuePrint, a pending cut, and the register's
// own result codes and descriptions.
class ShtrihEmulator : public EmulatedDevice
{
public:
    enum Code {
        kOk = 0,
        kNoConnection = -1,
        kPaymentsBelowTotal = 69,
        kNotEnoughCash = 70,
        kDocumentOpen = 74,
        kShiftOver24Hours = 78,
        kWaitingContinuePrint = 88,
        kNoPaper = 107,
        kNotInThisMode = 115,
    };

    ShtrihEmulator(const QString& state_dir, const Clock& clock);

    // Puts the register into the state that reads as `mode`: 2 shift open,
    // 3 shift over 24 hours, 4 shift closed, 8 document open, 12 printing
    // interrupted, 113 cut pending; any other value is reported as is until
    // another mode is forced.
    void force_mode(int mode);

    bool shift_open() const { return shift_open_; }
    bool document_open() const { return document_open_; }
    double cash_in_drawer() const { return cash_; }
    int drawer_openings() const { return drawer_openings_; }

protected:
    int perform(const QString& method, const QVariantList& args) override;
    QVariant computed_property(const QString& name) override;
    QString describe(int code) const override;
    QString description_property() const override { return QStringLiteral("ResultCodeDescription"); }
    void save_extra(QJsonObject& state) const override;
    void load_extra(const QJsonObject& state) override;

private:
    int mode() const;
    bool over_24_hours() const;
    int register_position(const QString& kind);
    int close_check();
    int cancel_check();
    int cash_movement(bool income);
    int report(bool cleaning);

    bool connected_ = false;
    bool shift_open_ = false;
    QDateTime shift_started_;
    bool document_open_ = false;
    QString document_kind_; // "sale", "return", "buy"
    double document_total_ = 0;
    bool print_interrupted_ = false;
    bool cut_pending_ = false;
    int stuck_mode_ = -1;
    double cash_ = 0;
    double shift_sales_ = 0, shift_returns_ = 0;
    int sale_receipts_ = 0; // every sale receipt the register has closed, never reset
    int drawer_openings_ = 0;
};
