#pragma once

#include "Rights.h"
#include "WorkplaceSessions.h"

#include <QList>
#include <QString>
#include <functional>

class AppContext;

// One interface an employee may work in (s_interfaces.value and its name).
struct InterfaceRow
{
    int value = 0;
    QString name;
};

// Opens the screen of an interface and returns when the screen is closed.
// The GUI shows the real screens; tests record what was opened.
class InterfaceScreens
{
public:
    virtual ~InterfaceScreens() = default;
    virtual void open_interface_screen(const InterfaceRow& row) = 0;
};

// The rules of the main screen without its widgets: the login pad's
// checkPassword, the interfaces an employee may open, opening one for the
// duration of its screen, the settings prompt and the exit rules.
class MainLogic
{
public:
    MainLogic(AppContext& ctx, InterfaceScreens& screens);

    // The login pad's Enter. True when the employee reached their interfaces:
    // one was opened (and has closed again), or several wait as buttons in
    // interface_rows().
    bool checkPassword(const QString& code);

    // The interface buttons of the employee who just logged in.
    const QList<InterfaceRow>& interface_rows() const { return interface_rows_; }
    // Back to the keypad without opening anything (Escape on the buttons).
    void cancel_interface_choice();

    bool open_Interface(int value);

    // May the program close now? `by_request` is the side menu's "Закрыть" or
    // the typed "exit"; `work_form_open` whether an interface screen is open.
    bool AppTerminate(bool by_request, bool work_form_open);

    // "Настройки": asks the settings password and opens the settings.
    void settings_prompt();

    // Whether an interface value needs an open shift.
    static bool needs_open_shift(int value);
    static QString interface_name(int value);

    Rights& rights() { return rights_; }
    WorkplaceSessions& sessions() { return sessions_; }

    // Logged-in state, cleared when an interface closes.
    int employee_id = 0;
    QString employee_name;
    int current_interface = 0;

    // Hooks set by the parts that own them.
    std::function<bool()> sync_running;          // a full synchronisation is in progress
    std::function<void()> run_sync_now;          // the synchronisation timer's step
    std::function<void()> stop_sync_timer;
    std::function<void()> toggle_diag_log;       // first service code
    std::function<void()> open_workstation_settings;

private:
    bool open_change();
    void record_interface_statistics(const InterfaceRow& row);

    AppContext& ctx_;
    InterfaceScreens& screens_;
    Rights rights_;
    WorkplaceSessions sessions_;
    QList<InterfaceRow> interface_rows_;
};
