#pragma once

#include "WorkplaceSettings.h"

#include <QString>
#include <functional>

class AppContext;
class DeviceFactory;

// Fills the workplace settings record from its three sources. Runs on the
// user-interface thread at start and after each synchronisation.
class WorkplaceSettingsLoader
{
public:
    WorkplaceSettingsLoader(AppContext& ctx, WorkplaceSettings& record, DeviceFactory& devices);

    // Fills the record; `error_text` is empty on success, "Данные отсутствуют."
    // when this point's row is missing (the record then says configuration_missing).
    void load_workplace_settings(QString& error_text);

    // Starts a synchronisation unless one runs (the sync scheduler sets it).
    std::function<void()> start_sync;
    // Applies the workstation's TLS method to the HTTP client (set by the HTTP client).
    std::function<void()> apply_tls_method;

    // The online fiscal service's public address, used until c_base names another.
    static const QString kWebKassaDefault;

private:
    bool read_point_row(QString& error_text);
    void read_modules();
    void read_options();
    void read_time_clock_point();

    AppContext& ctx_;
    WorkplaceSettings& r_;
    DeviceFactory& devices_;
};
