#pragma once

#include "GuiPort.h"
#include "TDM_BASE.h"

#include <QDialog>
#include <functional>

class InstallationSettings;
class WorkstationSettings;
class QButtonGroup;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QHBoxLayout;

// The connection form, shown when the stored connection failed at start:
// the database kind and the server values, "Подключиться" and "Выход". It
// tries the given connection step with the typed values and, once that
// connects, stores them in the workstation settings store and closes.
class TFM_CONNECT : public QDialog
{
    Q_OBJECT
public:
    using ConnectStep = std::function<bool(const TDM_BASE::ConnectionParams&)>;

    TFM_CONNECT(WorkstationSettings& settings, const InstallationSettings& installation, ConnectStep connect_step,
                QWidget* parent = nullptr);

    // True once "Подключиться" connected.
    bool connected() const { return connected_; }

    // The values as the form holds them now.
    TDM_BASE::ConnectionParams form_values() const;

    // One more button between "Выход" and "Подключиться" (the settings of the
    // workstation's devices, when the form opens from the login pad).
    void add_button(const QString& text, const QString& object_name, std::function<void()> action);
    // A further button of the workstation settings (opened from a running
    // program, not at start), in the title's row.
    QPushButton* add_action(const QString& object_name, const QString& text, const std::function<void()>& action);

private:
    void build();
    QLayout* make_base_type_choice();
    QLineEdit* make_field(const char* object_name, const QString& value);
    void add_row(QGridLayout* grid, const QString& label, QWidget* field);
    void add_row(QGridLayout* grid, const QString& label, QLayout* fields);
    QString base_type() const;
    void base_type_changed();
    void try_connect();

    WorkstationSettings& settings_;
    ConnectStep connect_step_;
    TDM_BASE::ConnectionParams start_values_;
    GuiPort messages_;
    bool connected_ = false;

    QButtonGroup* base_types_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* database_ = nullptr;
    QLineEdit* server_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLabel* server_hint_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QHBoxLayout* title_row_ = nullptr;
};
