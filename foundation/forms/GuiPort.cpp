/*
 * Shows the program's touch dialogs for logic that asks through GuiPort. Each method first checks
 * that it runs on the GUI thread, then builds the matching modal dialog, runs it and returns its
 * answer. A call from any other thread shows nothing: it passes its caption to worker_log when
 * that is set and returns a negative answer (false, nullopt or an empty ListChoiceAnswer).
 */
#include "GuiPort.h"

#include "TFM_KEY_BOARD.h"
#include "TFM_MESSAGE.h"
#include "TFM_MULTIPLE_CHOOSE_DISC_ITEM.h"
#include "TFM_ORDER_NOTE.h"
#include "TFM_SELECT_EMPLOYEE.h"
#include "TFM_VIRTUAL_BOARD.h"

#include <QApplication>
#include <QThread>

GuiPort::GuiPort(const InterfaceDictionary* dictionary, QWidget* parent) : dictionary_(dictionary), parent_(parent) {}

QWidget* GuiPort::dialog_parent() const
{
    // Without an explicit parent the dialog attaches to whichever window is active, and there may
    // be none.
    return parent_ ? parent_.data() : QApplication::activeWindow();
}

bool GuiPort::on_worker_thread(const QString& text) const
{
    // Widgets may be created only on the GUI thread, so this check runs before any dialog is
    // built.
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return false;
    if (worker_log)
        worker_log(text);
    return true;
}

bool GuiPort::show_message(const QString& text, const MessageOptions& options)
{
    if (on_worker_thread(text))
        return false;
    TFM_MESSAGE dialog(text, options, dictionary_, dialog_parent());
    dialog.exec();
    return dialog.answered_yes();
}

std::optional<QString> GuiPort::input_value(const InputRequest& request)
{
    if (on_worker_thread(request.caption))
        return std::nullopt;
    TFM_KEY_BOARD dialog(request, dialog_parent());
    dialog.exec();
    return dialog.value();
}

std::optional<EmployeeChoice> GuiPort::select_employee(const QList<EmployeeChoice>& choices)
{
    if (on_worker_thread(QStringLiteral("select_employee")))
        return std::nullopt;
    TFM_SELECT_EMPLOYEE dialog(choices, dialog_parent(), key_dispatch);
    dialog.exec();
    return dialog.chosen();
}

ListChoiceAnswer GuiPort::choose_from_list(const ListChoiceRequest& request)
{
    if (on_worker_thread(request.captions.join(QLatin1String(", "))))
        return {};
    TFM_MULTIPLE_CHOOSE_DISC_ITEM dialog(request, dialog_parent());
    dialog.exec();
    return dialog.answer();
}

std::optional<QString> GuiPort::edit_text(const TextRequest& request)
{
    if (on_worker_thread(request.caption))
        return std::nullopt;
    // The multi-line note returns its text however it was closed, while the single-line board
    // returns nothing when it is not accepted.
    if (request.multi_line) {
        TFM_ORDER_NOTE dialog(request.caption, request.text, dialog_parent());
        dialog.exec();
        return dialog.text();
    }
    TFM_VIRTUAL_BOARD dialog(request.text, request.english_first, dialog_parent());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.text();
}
