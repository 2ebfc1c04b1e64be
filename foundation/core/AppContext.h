#pragma once

#include "Clock.h"
#include "DeviceLinks.h"
#include "DiagLog.h"
#include "ErrorLog.h"
#include "InstallationSettings.h"
#include "SecretBox.h"
#include "WorkplaceSettings.h"
#include "WorkstationSettings.h"

#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class UserPort;
class TDM_BASE;
class Journals;

// Where this run keeps its files.
struct AppPaths
{
    QString data_dir;        // the program folder: databases, reports, installation.ini, dic.csv
    QString documents_dir;   // Zerimo_Error.log, Zerimo_Sync.log, saved checks, pictures
    QString settings_file;   // the workstation settings store
    QString secret_key_file; // the per-user key sealing secrets in the settings store

    // The usual places for a user: XDG documents, config and data folders.
    static AppPaths standard(const QString& data_dir, const QString& settings_file);
};

// A value the synchronisation thread writes while the screens read it.
template <class T>
class SharedValue
{
public:
    SharedValue(T value = {}) : value_(value) {}
    SharedValue(const SharedValue& other) : value_(other.get()) {}
    SharedValue& operator=(const SharedValue& other)
    {
        value_.store(other.get());
        return *this;
    }
    SharedValue& operator=(T value)
    {
        value_.store(value);
        return *this;
    }
    T get() const { return value_.load(); }
    operator T() const { return get(); }

private:
    std::atomic<T> value_;
};

// Who is at work in this run: the ids that identify the workstation and the
// logged-in employee. Read by every Part; written by start-up and login.
// The workstation's ids are also written by the synchronisation thread (a
// login to the back office), hence shared values.
struct RunState
{
    SharedValue<int> idap = 0;          // automated point (sales point) of this workstation
    SharedValue<int> wpid = 0;          // workplace (this workstation)
    int employee_id = 0;                // logged-in employee, 0 on the login pad
    SharedValue<bool> base_created = false; // this run created the local database (audit action 11 after the next sync)
    QString employee_name = {};
    int interface_code = 0; // the interface open now (2 cashier, 3 waiter, 4 sales, 6 salon, 11 time billing, ...)

    // Back at the login pad: the employee's part is cleared, the workstation's
    // ids are left alone (another thread may be writing them).
    void log_out()
    {
        employee_id = 0;
        employee_name.clear();
        interface_code = 0;
    }
};

// The one object that reaches every service of the run. Created once by the
// program (or by a test on a temporary folder) and passed to whoever needs it.
class AppContext
{
public:
    AppContext(AppPaths paths, UserPort& port);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    const AppPaths& paths() const { return paths_; }
    Clock& clock() { return clock_; }
    ErrorLog& error_log() { return error_log_; }
    DiagLog& diag_log() { return diag_log_; }
    InstallationSettings& installation() { return installation_; }
    WorkstationSettings& settings() { return settings_; }
    SecretBox& secrets() { return secrets_; }
    // The workplace settings record (loaded at start and after each
    // synchronisation). The user-interface thread owns it and reads it here;
    // once other threads run, it changes it only through set_workplace or
    // update_workplace. Other threads (the print queue's) never read it field
    // by field: they take a whole consistent copy with workplace_snapshot().
    WorkplaceSettings& workplace() { return workplace_; }
    WorkplaceSettings workplace_snapshot() const;
    void set_workplace(const WorkplaceSettings& settings);
    void update_workplace(const std::function<void(WorkplaceSettings&)>& change);
    UserPort& port() { return port_; }
    TDM_BASE& base() { return *base_; }
    Journals& journals() { return *journals_; }
    RunState& run() { return run_; }
    // Printing, fiscal registration and the customer display of this run.
    DeviceLinks& devices() { return devices_; }

    void diag(const QString& text) { diag_log_.diag(text); }

    // How the program ends when a person gives up (the lost-connection
    // question). Tests replace it.
    std::function<void(int)> exit_program;
    // Ends the back-office session before such an exit; set by the HTTP client.
    std::function<void()> end_session;

private:
    AppPaths paths_;
    UserPort& port_;
    Clock clock_;
    ErrorLog error_log_;
    DiagLog diag_log_;
    InstallationSettings installation_;
    SecretBox secrets_;
    WorkstationSettings settings_;
    RunState run_;
    DeviceLinks devices_;
    WorkplaceSettings workplace_;
    mutable QMutex workplace_lock_; // held by writers and by workplace_snapshot()
    std::unique_ptr<TDM_BASE> base_;
    std::unique_ptr<Journals> journals_;
};
