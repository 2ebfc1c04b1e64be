#pragma once

#include "DeviceLinks.h"
#include "FiscalDevices.h"

// The two-line customer display ("DrvDspl.v1_2"), 20 characters a line.
class CustomerDisplayDriver : public CustomerDisplay
{
public:
    static constexpr int kLineWidth = 20;

    explicit CustomerDisplayDriver(FiscalDevices& devices) : d_(devices) {}

    // Mode 1 shows the lines as running strings; any other mode writes both
    // lines at once, each cut or padded to 20 characters.
    void show_on_display(int mode, const QString& first_line, const QString& second_line);

    // The sales screen's use: only when the workstation uses the display (displ_b 1).
    void show_on_display(const QString& top_line, const QString& bottom_line) override;

    // The 40 characters written for two lines.
    static QString both_lines(const QString& first_line, const QString& second_line);

private:
    FiscalDevices& d_;
};
