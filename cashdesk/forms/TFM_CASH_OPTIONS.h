#pragma once

#include "CashDocuments.h"

#include <QDialog>

class QLabel;
class QTableWidget;
class QTimer;
class QWidget;

// "Кассовые операции": cash in and out, the deposit top-up and the cash
// report above the grid of every cash document.
class TFM_CASH_OPTIONS : public QDialog
{
    Q_OBJECT
public:
    TFM_CASH_OPTIONS(AppContext& ctx, CashDeskHooks& hooks, QWidget* parent = nullptr);

    void refresh();
    QTableWidget* grid() const { return grid_; }

private:
    // The operations need the back office only when it is reachable at all.
    void check_internet();
    void needs_internet(const std::function<void()>& action);

    AppContext& ctx_;
    CashDeskHooks& hooks_;
    CashDocuments documents_;
    QWidget* operations_ = nullptr;
    QLabel* offline_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QTimer* internet_timer_ = nullptr;
};

// Opens the cash operations when the workplace has a cash desk; documents
// left waiting for the register are offered first.
void open_cash_options(AppContext& ctx, CashDeskHooks& hooks, QWidget* parent);
