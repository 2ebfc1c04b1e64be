/*
 * Builds the run's device objects over one back-end and links the fiscal chain and the display
 * into the application context. Each member is built from references to the members declared
 * before it, so the declaration order must stay as it is.
 */
#include "FiscalDeviceFactory.h"

#include "AppContext.h"
#include "EmulatedBackend.h"

FiscalDeviceFactory::FiscalDeviceFactory(AppContext& ctx) : FiscalDeviceFactory(ctx, make_device_backend(ctx)) {}

FiscalDeviceFactory::FiscalDeviceFactory(AppContext& ctx, std::unique_ptr<DeviceBackend> backend)
    : ctx_(ctx), backend_(std::move(backend)), devices_(ctx, *backend_), registers_(devices_), display_(devices_),
      text_printer_(devices_, registers_.atol()),
      settings_actions_(devices_, registers_), fiscal_(ctx, registers_)
{
}

FiscalDeviceFactory::~FiscalDeviceFactory()
{
    // Clears the context's links only when they still point at this factory's objects, so a
    // factory installed later is left hooked up.
    if (ctx_.devices().fiscal == &fiscal_)
        ctx_.devices().fiscal = nullptr;
    if (ctx_.devices().display == &display_)
        ctx_.devices().display = nullptr;
}

void FiscalDeviceFactory::install()
{
    ctx_.devices().fiscal = &fiscal_;
    ctx_.devices().display = &display_;
}

QString FiscalDeviceFactory::create_fiscal_register(int which_fr_use)
{
    QString error;
    switch (which_fr_use) {
    // Only the driver object is created here: 0 gives Shtrih, 1 the port register, and 2 or 3
    // Atol.
    case 0: devices_.driver(driver_ids::shtrih, &error); break;
    case 1:
        // The port register's state is read as soon as its driver exists.
        if (devices_.driver(driver_ids::port_register, &error)) {
            const QString status = registers_.port_register().getFR_PORTstatus();
            if (status != fiscal_status::check_ok)
                ctx_.diag(QStringLiteral("ФР: ") + status);
        }
        break;
    case 2:
    case 3: devices_.driver(driver_ids::atol, &error); break;
    default: break; // the others are reached per operation
    }
    // An error comes back prefixed with ", " so the caller can append it to its own message. No
    // error gives an empty string.
    return error.isEmpty() ? QString() : QStringLiteral(", ") + error;
}

QString FiscalDeviceFactory::create_fr_like_printer()
{
    QString error;
    devices_.driver(driver_ids::atol, &error);
    return error;
}
