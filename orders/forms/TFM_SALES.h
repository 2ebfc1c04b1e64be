#pragma once

#include "KeyBindings.h"

#include <QDialog>
#include <QHash>
#include <functional>
#include <QList>
#include <QTimer>

class AppContext;
class MenuCache;
class OrderStatusBoard;
class SalesLogic;
class SalesScreen;
class QTabBar;
class MenuButton;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

// The sales screen: the header with its actions on top, the deferred-bill
// tabs, the order on the left, the menu on the right and the leaving buttons
// below. It shows what SalesLogic and SalesScreen hold and forwards every tap
// to them. A barcode scanner is a keyboard: digits typed quickly and Enter
// add the scanned item.
class TFM_SALES : public QDialog
{
    Q_OBJECT
public:
    TFM_SALES(AppContext& ctx, SalesLogic& logic, SalesScreen& screen, MenuCache& cache, QWidget* parent = nullptr);

    // Redraws the order, the totals and the menu page from the logic.
    void refresh();
    int selected_row() const;

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_header();
    QWidget* build_bottom();
    QWidget* build_order_side();
    QWidget* build_menu_side();
    void fill_order_grid();
    void construct_menu();
    void construct_menu_list();
    void update_page_size();
    void run_on_row(void (SalesLogic::*action)(int));
    // Runs a screen action, then closes with its result or redraws.
    void act(const std::function<void()>& action);
    void fill_header();
    void fill_tabs();
    QPushButton* header_button(const QString& name);
    // What the key bindings of "sales_form" call, by their handler names.
    KeyBindings::Handlers key_handlers();
    void focus_search(const QString& type);

    AppContext& ctx_;
    SalesLogic& logic_;
    SalesScreen& screen_;
    MenuCache& cache_;
    QWidget* working_area = nullptr;
    QWidget* header_panel = nullptr;
    QTabBar* div_tab = nullptr;
    QLabel* lbl_clock = nullptr;
    QLabel* lbl_price_type = nullptr;
    QLabel* lbl_message = nullptr;
    QLineEdit* edt_barcode = nullptr;
    QWidget* search_panel = nullptr;
    QHash<QString, QPushButton*> buttons_;
    QTimer tmr_clock;
    QTimer tmr_menu_refresh;
    bool filling_tabs_ = false;
    QLabel* lbl_order = nullptr;
    QLabel* lbl_total = nullptr;
    QTableWidget* grid_order = nullptr;
    QLineEdit* edt_search = nullptr;
    QComboBox* cmb_search_type = nullptr;
    QStackedWidget* menu_stack = nullptr;
    QWidget* menu_area = nullptr;
    QGridLayout* menu_grid = nullptr;
    QTableWidget* menu_list = nullptr;
    QLabel* lbl_page = nullptr;
    QList<MenuButton*> menu_buttons_;
    QString scan_buffer_;
    QTimer scan_timer_;
    bool refreshing_ = false;
};
