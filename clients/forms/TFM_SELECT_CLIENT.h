#pragma once

#include "ClientDialogLogic.h"

#include <QDialog>
#include <optional>

class AppContext;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "Выбор клиента": the search (name, card, phone) with its keypad, the
// folders, the client list and the information panel of the current row.
// "Выбрать" on a client resolves its price type and discount; the dialog is
// accepted with the selection.
class TFM_SELECT_CLIENT : public QDialog
{
    Q_OBJECT
public:
    // `resolve_discounts` off: the client alone is chosen (see ClientDialogLogic).
    explicit TFM_SELECT_CLIENT(AppContext& ctx, QWidget* parent = nullptr, bool resolve_discounts = true);

    const std::optional<ClientSelection>& selection() const { return logic_.selection(); }
    ClientDialogLogic& logic() { return logic_; }

    // Selects the client with a scanned card: exactly one closes the dialog
    // with it; several are listed to choose from. False when none was chosen.
    bool select_client_by_code(const QString& code);

private:
    void set_mode(ClientSearch::Mode mode);
    void show_rows();
    void show_panel();
    void choose();

    AppContext& ctx_;
    ClientDialogLogic logic_;
    QPushButton* mode_buttons_[3] = {};
    QLineEdit* search_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLabel* panel_ = nullptr;
    QLabel* photo_ = nullptr;
    QPushButton* select_ = nullptr;
};
