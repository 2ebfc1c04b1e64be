#pragma once

#include "UserPort.h"

#include <QDialog>
#include <QList>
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
    explicit TFM_SELECT_EMPLOYEE(const QList<EmployeeChoice>& choices, QWidget* parent = nullptr);

    // The employee chosen with "Выбрать"; nothing after "Отмена".
    std::optional<EmployeeChoice> chosen() const { return chosen_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose();

    QList<EmployeeChoice> choices_;
    QListWidget* list_ = nullptr;
    QPushButton* select_ = nullptr;
    std::optional<EmployeeChoice> chosen_;
};
