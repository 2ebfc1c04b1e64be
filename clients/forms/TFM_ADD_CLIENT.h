#pragma once

#include "ClientCreation.h"

#include <QDialog>
#include <optional>

class AppContext;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;

// "Добавить клиента": the folder (fixed when the point has one), name, card,
// phone, address, extra information and birthday; "Добавить" creates the
// client at the back office and here.
class TFM_ADD_CLIENT : public QDialog
{
    Q_OBJECT
public:
    TFM_ADD_CLIENT(AppContext& ctx, ClientCreation& creation, int current_folder, QWidget* parent = nullptr);

    ClientCreation::Card card() const;
    std::optional<int> created() const { return created_; }
    std::optional<int> add();

private:
    AppContext& ctx_;
    ClientCreation& creation_;
    QComboBox* folder_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* card_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* info_ = nullptr;
    QCheckBox* has_birthday_ = nullptr;
    QDateEdit* birthday_ = nullptr;
    std::optional<int> created_;
};
