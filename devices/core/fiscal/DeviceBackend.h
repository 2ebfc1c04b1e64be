#pragma once

#include "AutomationObject.h"
#include "ReceiptPrinterLibrary.h"

#include <QString>
#include <memory>

class AppContext;

// Where the device driver objects come from. The program names a driver by
// its program identifier ("AddIn.DrvFR", "AddIn.FprnM45", "DrvDspl.v1_2",
// the port register's class) or a library by its file name
// ("PrintDriver.dll"); a back-end creates it or answers why it cannot.
class DeviceBackend
{
public:
    virtual ~DeviceBackend() = default;

    // Null with `error` set when the driver cannot be created.
    virtual std::shared_ptr<AutomationObject> create_object(const QString& prog_id, QString* error) = 0;
    // Null with `error` set when the library cannot be loaded.
    virtual std::shared_ptr<ReceiptPrinterLibrary> load_library(const QString& file_name, QString* error) = 0;
};

// Program identifiers of the drivers.
namespace driver_ids {
inline const QString shtrih = QStringLiteral("AddIn.DrvFR");
inline const QString atol = QStringLiteral("AddIn.FprnM45");
inline const QString port_register = QStringLiteral("{139BC989-9ACB-42A9-A969-FACBD9D37F3D}");
inline const QString display = QStringLiteral("DrvDspl.v1_2");
inline const QString print_driver = QStringLiteral("PrintDriver.dll");
} // namespace driver_ids

// The workstation option naming the device back-end. Without it there are no
// devices: the emulated ones (tapes in the data folder, for the demo and the
// tests) are used only when the option names them.
inline const QString kDeviceBackendOption = QStringLiteral("device_backend");
inline const QString kEmulatedBackend = QStringLiteral("emulator");

// What the main screen and db-check say to a workplace that registers its
// sales (use_FR) about the back-end named `backend_name`: empty when there is
// nothing to say. This build has no back-end of real devices, so a register
// is either emulated or missing.
QString fiscal_backend_warning(bool use_fr, const QString& backend_name);
