#pragma once

#include "KeyBindings.h"
#include "UserPort.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

class QListWidget;
class QPushButton;

// The employee picker: one big row per choice ("БЕЗ СОТРУДНИКА" first, as
// the logic passes it), "Выбрать" (Enter, or a double tap on a row) and
// "Отмена" (Escape).
class TFM_SELECT_EMPLOYEE : public QDialog
{
    Q_OBJECT
public:
    // What a key bound to "employee_form" runs; without it Enter chooses and Escape cancels.
    using KeyDispatch = std::function<bool(const QString& form, int key_code, const KeyBindings::Handlers& handlers)>;

    explicit TFM_SELECT_EMPLOYEE(const QList<EmployeeChoice>& choices, QWidget* parent = nullptr,
                                 KeyDispatch key_dispatch = {});

    // The employee chosen with "Выбрать"; nothing after "Отмена".
    std::optional<EmployeeChoice> chosen() const { return chosen_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose();

    QList<EmployeeChoice> choices_;
    KeyDispatch key_dispatch_;
    QListWidget* list_ = nullptr;
    QPushButton* select_ = nullptr;
    std::optional<EmployeeChoice> chosen_;
};
