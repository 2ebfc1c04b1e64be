#pragma once

#include "EmulatedDevice.h"

#include <QDateTime>

// The emulated ATOL register behind "AddIn.FprnM45" (also the
// Elvis-Micro-F): enabled and disabled by DeviceEnabled, modes entered with
// SetMode and their passwords (1 registration, 2 X report, 3 Z report), a
// session (shift) that opens with the first document and lasts 24 hours,
// one open document paid with Delivery, the drawer's cash, and the
// register's own result codes.
class AtolEmulator : public EmulatedDevice
{
public:
    enum Code {
        kOk = 0,
        kNoConnection = -1,
        kNotInThisMode = -3800,
        kWrongPassword = -3809,
        kDocumentOpen = -3815,
        kNoDocument = -3816,
        kShiftOver24Hours = -3822,
        kNotEnoughCash = -3835,
    };

    // `registration_password` serves modes 1 and 3, `x_password` mode 2.
    AtolEmulator(const QString& state_dir, const Clock& clock, QString registration_password, QString x_password);

    // 24 hours past the session's start.
    void expire_session();
    void open_session();

    bool session_open() const { return session_open_; }
    bool document_open() const { return document_ != 0; }
    double cash_in_drawer() const { return cash_; }

protected:
    int perform(const QString& method, const QVariantList& args) override;
    QVariant computed_property(const QString& name) override;
    QString describe(int code) const override;
    QString description_property() const override { return QStringLiteral("ResultDescription"); }
    bool write_sets_result(const QString& name) const override { return name == QLatin1String("deviceenabled"); }
    void save_extra(QJsonObject& state) const override;
    void load_extra(const QJsonObject& state) override;

private:
    bool over_24_hours() const;
    int register_position(int kind);
    int delivery(bool pay_rest);
    int cancel_check();
    int cash_movement(bool income);
    int report();
    void close_document(double paid, double change, int type_close);

    QString registration_password_, x_password_;
    int mode_ = 0;
    bool session_open_ = false;
    QDateTime session_started_;
    int document_ = 0; // 0 none, 1 sale, 2 return
    double document_total_ = 0;
    double document_paid_ = 0;
    double cash_ = 0;
    double session_sales_ = 0, session_returns_ = 0;
};
