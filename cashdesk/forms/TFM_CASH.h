#pragma once

#include "CashDesk.h"

#include <QDialog>
#include <QHash>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

// The cashier desk: the orders of the current shift with the filter buttons
// above, the actions beside and the reports below. The cashier interface
// opens it in cashier mode, the hall administrator in viewing mode. Every
// rule lives in CashDesk; this screen lays out and forwards.
class TFM_CASH : public QDialog
{
    Q_OBJECT
public:
    TFM_CASH(AppContext& ctx, CashDeskHooks& hooks, bool cashier_mode, QWidget* parent = nullptr);

    CashDesk& desk() { return desk_; }
    // Rebuilds the list under the current filter, keeping the cursor's row.
    void refresh_list();
    // Shows the buttons by mode and shift state, the captions and the filter.
    void init_desk();
    QTableWidget* grid() const { return grid_; }
    QPushButton* button(const QString& name) const { return buttons_.value(name); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPushButton* add_button(const QString& name, const QString& caption, const std::function<void()>& action);
    void select_filter(DeskFilter filter);
    const DeskOrderRow* selected() const;
    void move_cursor(int to_row);
    void open_options();
    void open_cash_options();
    void close_shift_clicked();
    void web_z_clicked();
    void after_close(bool closed);

    AppContext& ctx_;
    CashDeskHooks& hooks_;
    CashDesk desk_;
    QHash<QString, QPushButton*> buttons_;
    QTableWidget* grid_ = nullptr;
    QLabel* employee_ = nullptr;
    QLabel* period_ = nullptr;
    QLabel* clock_ = nullptr;
    QTimer* list_timer_ = nullptr;
    QTimer* clock_timer_ = nullptr;
    bool filling_ = false; // the grid is being rebuilt from the desk's rows
};

// Shows the desk modally; true when it closed with the OK result.
bool show_cash_desk(AppContext& ctx, CashDeskHooks& hooks, bool cashier_mode, QWidget* parent);
