#pragma once

#include <QDialog>

class MoveItemsLogic;
class QLabel;
class QStackedWidget;
class QTableWidget;

// "Перенос блюд": the first page chooses the order to move dishes to, the
// second shows both orders and moves a dish with ">". All rules live in
// MoveItemsLogic; this form lays out the controls and forwards the presses.
class TFM_MOVE_ITEMS : public QDialog
{
    Q_OBJECT
public:
    TFM_MOVE_ITEMS(MoveItemsLogic& logic, QWidget* parent = nullptr);

    QStackedWidget* pages() const { return pages_; }
    QTableWidget* candidates_grid() const { return candidates_; }
    QTableWidget* giving_grid() const { return giving_grid_; }
    QTableWidget* receiving_grid() const { return receiving_grid_; }

    void next();       // "Далее"
    void move_right(); // ">"

private:
    void refresh();

    MoveItemsLogic& logic_;
    QStackedWidget* pages_ = nullptr;
    QTableWidget* candidates_ = nullptr;
    QTableWidget* giving_grid_ = nullptr;
    QTableWidget* receiving_grid_ = nullptr;
    QLabel* giving_caption_ = nullptr;
    QLabel* receiving_caption_ = nullptr;
    QList<int> candidate_ids_;
};
