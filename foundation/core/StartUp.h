#pragma once

#include "TDM_BASE.h"

#include <QString>
#include <functional>

class AppContext;
class DeviceFactory;
class MenuCache;
class WorkplaceSessions;

// The program's start, in its order: disk check, database file names, the
// connection (or the connection form), the back-office login, the clock
// check, the workplace settings and the menu cache, the timers and the key
// bindings. run() answers whether the program may go on to the login pad; a
// step that stops has shown why.
class StartUp
{
public:
    StartUp(AppContext& ctx, DeviceFactory& devices, MenuCache& menu, WorkplaceSessions& sessions);

    bool run();

    // Single steps, also used by the connection form and by tests.
    bool connection_step(const TDM_BASE::ConnectionParams& params);
    bool clock_check();
    // The free-space line of the diagnostic log; the warning for the main screen
    // when 3 GB or less are left (empty otherwise).
    QString disk_check();

    // Whether the "Синхронизация" button is offered on this workstation.
    bool sync_button_visible() const { return sync_button_visible_; }
    // The settings load's error text (empty when the settings loaded).
    QString settings_error() const { return settings_error_; }
    QString disk_warning() const { return disk_warning_; }

    // Hooks of later parts and of the GUI.
    std::function<bool()> show_connection_form;   // the connection form; true when it connected
    std::function<bool()> backoffice_login;       // true when the workplace is logged in
    std::function<int()> backoffice_account_id;   // the account id the back office reported (0: none)
    std::function<void()> start_sync_timer;       // first run 7000 ms after start
    std::function<void()> start_sync;             // a synchronisation now, unless one runs

private:
    AppContext& ctx_;
    DeviceFactory& devices_;
    MenuCache& menu_;
    WorkplaceSessions& sessions_;
    bool sync_button_visible_ = false;
    QString settings_error_;
    QString disk_warning_;
};
