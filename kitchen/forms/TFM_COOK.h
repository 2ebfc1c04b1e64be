#pragma once

#include "KitchenScreen.h"

#include <QDialog>
#include <QTimer>

class AppContext;
class OrderStatusBoard;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

// The kitchen screen (kitchen_screen = true) and the read-only ready-dishes
// screen of the waiters (false): the shift's orders with kitchen lines, and
// the selected order's lines coloured by urgency.
class TFM_COOK : public QDialog
{
    Q_OBJECT
public:
    TFM_COOK(AppContext& ctx, OrderStatusBoard* board, bool kitchen_screen, QWidget* parent = nullptr);

    // showOrdersList / showCoockedItems: rebuild both lists for `status`.
    void showOrdersList(int status);
    // showDivisions: fills the division check list from the divisions and
    // the choices stored for this workstation (or cook).
    void showDivisions();
    KitchenScreen& screen() { return screen_; }

protected:
    void reject() override;
    // Alt+F4 asks for the exit password like "Выход".
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fill_orders();
    void fill_lines();
    void fit_columns();
    void fit_orders();
    void choose_status(int status);
    // "Подразделения": shows or hides the division check list.
    void toggle_divisions();

    AppContext& ctx_;
    KitchenScreen screen_;
    bool kitchen_screen_;
    QListWidget* orders_ = nullptr;
    QListWidget* divisions_ = nullptr;
    QTableWidget* lines_ = nullptr;
    QLabel* order_employee_ = nullptr;
    QLabel* order_object_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* clock_ = nullptr;
    QList<QPushButton*> status_buttons_;
    QTimer refresh_timer_;
    QTimer clock_timer_;
};
