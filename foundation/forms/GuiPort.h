#pragma once

#include "UserPort.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <QWidget>

class InterfaceDictionary;

// The user port of the program with a screen: each question opens its modal
// dialog (TFM_MESSAGE, TFM_KEY_BOARD, TFM_SELECT_EMPLOYEE) over the current
// screen and waits for the answer. A worker thread never opens a dialog:
// what it would show goes to `worker_log` and every question is answered no.
class GuiPort : public UserPort
{
public:
    explicit GuiPort(const InterfaceDictionary* dictionary = nullptr, QWidget* parent = nullptr);

    // The screen the dialogs open over; without one, the active window.
    void set_parent(QWidget* parent) { parent_ = parent; }

    bool show_message(const QString& text, const MessageOptions& options = {}) override;
    std::optional<QString> input_value(const InputRequest& request) override;
    std::optional<EmployeeChoice> select_employee(const QList<EmployeeChoice>& choices) override;
    ListChoiceAnswer choose_from_list(const ListChoiceRequest& request) override;
    std::optional<QString> edit_text(const TextRequest& request) override;

    std::function<void(const QString&)> worker_log;
    // Runs the keyboard shortcuts of the dialogs that have them (the employee picker).
    std::function<bool(const QString& form, int key_code, const QHash<QString, std::function<void()>>& handlers)> key_dispatch;

private:
    bool on_worker_thread(const QString& text) const;
    QWidget* dialog_parent() const;

    const InterfaceDictionary* dictionary_;
    QPointer<QWidget> parent_;
};
