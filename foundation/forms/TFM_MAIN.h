#pragma once

#include "MainLogic.h"
#include "SyncStatusBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

class AppContext;

// The first and last screen of the program: the point and workplace names,
// the clock, the login pad (or the logged-in employee's interface buttons),
// the side menu and the diagnostic log. Every rule lives in MainLogic.
class TFM_MAIN : public QWidget
{
    Q_OBJECT
public:
    TFM_MAIN(AppContext& ctx, MainLogic& logic, QWidget* parent = nullptr);

    // Refreshes the captions that come from the workplace settings.
    void show_workplace();
    void set_sync_button_visible(bool visible);
    void set_disk_warning(const QString& text);
    // A warning about the workplace's devices (a register that is emulated or
    // missing); hidden when empty.
    void set_device_warning(const QString& text);
    // A button of the side menu for a service of a higher subsystem (the
    // print queue's parked documents): the menu closes and `action` runs.
    QPushButton* add_side_menu_button(const QString& text, const QString& object_name, std::function<void()> action);
    void set_version(const QString& text);
    // The synchronisation's step, progress, last result and the back-office
    // connection indicator, at the foot of the screen.
    SyncStatusBar& sync_status_bar() { return *sync_status; }

    // The login pad's text (for tests).
    QString typed_code() const { return edt_code->text(); }
    bool diag_log_visible() const { return memo_log->isVisible(); }

    // Set when the close was asked from the side menu or by typing "exit".
    bool close_requested = false;

signals:
    void sync_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* build_header();
    QWidget* build_login_pad();
    QWidget* build_side_menu();
    void construct_interface();
    void show_keypad();
    void btn_enterClick();
    void btn_interfaceClick(int value);
    void tmr_clockTimer();
    void toggle_side_menu();
    void append_diag_line(const QString& line);

    AppContext& ctx_;
    MainLogic& logic_;
    QString typed_keys_; // keys typed on the main form since the last Enter

    QLabel* lbl_point = nullptr;
    QLabel* lbl_workplace = nullptr;
    QLabel* lbl_time = nullptr;
    QLabel* lbl_date = nullptr;
    QLabel* lbl_version = nullptr;
    QLabel* lbl_disk = nullptr;
    QLabel* lbl_device_warning = nullptr;
    SyncStatusBar* sync_status = nullptr;
    QLineEdit* edt_code = nullptr;
    QStackedWidget* pages = nullptr;
    QWidget* page_interfaces = nullptr;
    QWidget* side_menu = nullptr;
    QVBoxLayout* side_menu_column = nullptr;
    QPushButton* btn_sync = nullptr;
    QPushButton* btn_support = nullptr;
    QPlainTextEdit* memo_log = nullptr;
    QTimer tmr_clock;
    QTimer tmr_side_menu;
};
