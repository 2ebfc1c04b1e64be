/*
 * Shows two single-column tables of order numbers (the idout of each row), one fed from the
 * new_orders of an OrderStatusList and one from its ready_orders. A tap on a row of the first
 * table calls mark_ready on that order, and a tap on the second calls mark_issued. Both tables are
 * refilled from the list only when that call reports success. The list is read once in the
 * constructor, before the first fill, and table row r always stands for entry r of the matching
 * list.
 */
#include "TFM_ORDERSTAT.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// new_ and ready_ stay null until build_list writes them, so both lists are built before the
// cellClicked connections that use them.
TFM_ORDERSTAT::TFM_ORDERSTAT(AppContext& ctx, OrderStatusBoard* board, QWidget* parent)
    : QDialog(parent), list_(ctx, board)
{
    setObjectName(QStringLiteral("TFM_ORDERSTAT"));
    setWindowTitle(QStringLiteral("Статус заказов"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    lists->addWidget(build_list(QStringLiteral("Новые"), QStringLiteral("grid_new"), &new_), 1);
    lists->addWidget(build_list(QStringLiteral("Готовые"), QStringLiteral("grid_ready"), &ready_), 1);
    column->addLayout(lists, 1);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btn_close"));
    close->setProperty("role", "secondary");
    close->setMinimumHeight(64);
    close->setAutoDefault(false);
    column->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The tapped row is used as an index into new_orders, so it is checked against the list's
    // current size; refresh runs only when mark_ready returns true.
    connect(new_, &QTableWidget::cellClicked, this, [this](int row) {
        if (row >= 0 && row < list_.new_orders.size() && list_.mark_ready(list_.new_orders.at(row)))
            refresh();
    });
    connect(ready_, &QTableWidget::cellClicked, this, [this](int row) {
        if (row >= 0 && row < list_.ready_orders.size() && list_.mark_issued(list_.ready_orders.at(row)))
            refresh();
    });
    list_.read();
    refresh();
}

// Returns the captioned box that holds the grid and its arrow buttons, and hands the grid itself
// back through table so the caller can keep it in new_ or ready_.
QWidget* TFM_ORDERSTAT::build_list(const QString& caption, const QString& name, QTableWidget** table)
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    auto* title = new QLabel(caption, box);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* grid = new QTableWidget(0, 1, box);
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels({QStringLiteral("#")});
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(56);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setStyleSheet(QStringLiteral("QTableWidget { font-size: 26px; }"));
    column->addWidget(grid, 1);
    auto* arrows = new QHBoxLayout;
    auto* up = new QPushButton(QStringLiteral("▲"), box);
    auto* down = new QPushButton(QStringLiteral("▼"), box);
    for (QPushButton* b : {up, down}) {
        b->setMinimumHeight(60);
        b->setAutoDefault(false);
        arrows->addWidget(b, 1);
    }
    // The arrows move the selection by one row (a long list on a touch screen).
    connect(up, &QPushButton::clicked, grid, [grid] { grid->selectRow(std::max(0, grid->currentRow() - 1)); });
    // Clamped to the last row, so tapping down on the bottom row keeps it selected.
    connect(down, &QPushButton::clicked, grid,
            [grid] { grid->selectRow(std::min(grid->rowCount() - 1, grid->currentRow() + 1)); });
    column->addLayout(arrows);
    *table = grid;
    return box;
}

// setRowCount drops surplus rows or adds empty ones to match rows; each cell then gets a fresh
// centred item, which the table takes over.
void TFM_ORDERSTAT::fill(QTableWidget* table, const QList<OrderStatusRow>& rows)
{
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* item = new QTableWidgetItem(rows.at(r).idout);
        item->setTextAlignment(Qt::AlignCenter);
        table->setItem(r, 0, item);
    }
}

// Repaints from what list_ already holds; it does not read the list again.
void TFM_ORDERSTAT::refresh()
{
    fill(new_, list_.new_orders);
    fill(ready_, list_.ready_orders);
}
