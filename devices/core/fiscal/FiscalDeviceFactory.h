#pragma once

#include "AtolRegister.h"
#include "AtolTextPrinter.h"
#include "CustomerDisplayDriver.h"
#include "DeviceFactory.h"
#include "FiscalDevices.h"
#include "FiscalRegisters.h"
#include "FiscalSettingsActions.h"
#include "ShiftRegisters.h"

#include <memory>

class AppContext;

// The devices of the run: the back-end the workstation names (the emulated
// devices by default), the fiscal registers and the customer display. Loading
// the workplace settings creates the register's driver through it; install()
// puts the registers and the display into the run's device links.
class FiscalDeviceFactory : public DeviceFactory
{
public:
    // The back-end named by the workstation option "device_backend".
    explicit FiscalDeviceFactory(AppContext& ctx);
    // A given back-end (tests).
    FiscalDeviceFactory(AppContext& ctx, std::unique_ptr<DeviceBackend> backend);
    ~FiscalDeviceFactory() override;

    QString create_fiscal_register(int which_fr_use) override;
    QString create_fr_like_printer() override;

    void install();

    DeviceBackend& backend() { return *backend_; }
    FiscalDevices& devices() { return devices_; }
    FiscalRegisters& registers() { return registers_; }
    CustomerDisplayDriver& display() { return display_; }
    // For TDM_PRINT::set_register_printer when useFRLikePrinter is on.
    RegisterTextPrinter& text_printer() { return text_printer_; }
    // The device actions of the settings screen.
    FiscalSettingsActions& settings_actions() { return settings_actions_; }

private:
    AppContext& ctx_;
    std::unique_ptr<DeviceBackend> backend_;
    FiscalDevices devices_;
    FiscalRegisters registers_;
    CustomerDisplayDriver display_;
    AtolTextPrinter text_printer_;
    FiscalSettingsActions settings_actions_;
    // What the run's documents reach: the registers, each document noted in
    // the shift's registers first.
    ShiftNotingFiscal fiscal_;
};
