#pragma once

#include <QDialog>

class DivOrderLogic;
class QLabel;
class QTableWidget;
struct SplitSide;

// "Разбиение счета": the order on the left, the new order on the right; a
// tap on a left line moves a quantity right, "Удалить" brings it back,
// "Принять" stores the split. All rules live in DivOrderLogic.
class TFM_DIV_ORDER : public QDialog
{
    Q_OBJECT
public:
    TFM_DIV_ORDER(DivOrderLogic& logic, QWidget* parent = nullptr);

    QTableWidget* left_grid() const { return left_grid_; }
    QTableWidget* right_grid() const { return right_grid_; }

    void left_click(int row);
    void delete_right(); // "Удалить"
    void accept_split(); // "Принять"
    void cancel_split(); // "Отмена"
    void refresh();

private:
    struct Labels
    {
        QLabel *order, *service, *discount, *table, *total;
    };
    Labels side_labels(const QString& prefix, QWidget* parent);
    void show_side(const SplitSide& side, const Labels& labels, QTableWidget* grid);

    DivOrderLogic& logic_;
    Labels left_{}, right_{};
    QTableWidget* left_grid_ = nullptr;
    QTableWidget* right_grid_ = nullptr;
};
