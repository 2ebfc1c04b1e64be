#pragma once

#include "EmulatedDevice.h"

// The emulated two-line customer display behind "DrvDspl.v1_2": Enable,
// ClearDispl, FRunStr(line, text) for a running string on line 1 or 2,
// EnterStr(text) writing 40 characters over both lines. What it shows is
// kept in "customer_display.txt" in the data folder.
class DisplayEmulator : public EmulatedDevice
{
public:
    static constexpr int kLineWidth = 20;
    enum Code { kOk = 0, kNotEnabled = 1, kBadArgument = 2 };

    DisplayEmulator(const QString& state_dir, const Clock& clock);

    QString line(int n) const { return n == 1 ? line1_ : line2_; }
    bool running() const { return running_; }
    QString display_file() const;

protected:
    int perform(const QString& method, const QVariantList& args) override;
    QString describe(int code) const override;
    QString description_property() const override { return QStringLiteral("ResultDescription"); }

private:
    void show();

    QString state_dir_;
    QString line1_, line2_;
    bool running_ = false;
};
