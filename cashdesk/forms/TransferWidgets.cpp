/*
 * Makes the touch-sized buttons and the read-only, whole-row, single-selection grids the transfer
 * screens share, and refills such a grid while keeping its cursor. transfer_grid takes its column
 * count from the captions; fill_transfer_grid then writes texts into those columns, cell by cell.
 */
#include "TransferWidgets.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

QPushButton* transfer_button(const QString& name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // A square touch target of at least 64 px.
    b->setMinimumHeight(64);
    b->setMinimumWidth(64);
    // Kept from becoming a dialog's default button when it takes focus.
    b->setAutoDefault(false);
    return b;
}

QTableWidget* transfer_grid(const QString& name, const QStringList& captions, int stretched_column, QWidget* parent)
{
    auto* grid = new QTableWidget(0, int(captions.size()), parent);
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels(captions);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setMinimumSectionSize(48);
    grid->horizontalHeader()->setMinimumSectionSize(36);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A negative stretched_column leaves every column sized to its contents; otherwise that column
    // takes the remaining width.
    if (stretched_column >= 0)
        grid->horizontalHeader()->setSectionResizeMode(stretched_column, QHeaderView::Stretch);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setStyleSheet(QStringLiteral("QTableWidget, QHeaderView { font-size: 12pt; }"));
    return grid;
}

void fill_transfer_grid(QTableWidget* grid, const QList<QStringList>& rows)
{
    // The current row is read before setRowCount, which may cut it off.
    const int kept = grid->currentRow();
    grid->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row)
        for (int column = 0; column < rows.at(row).size() && column < grid->columnCount(); ++column) {
            auto* item = new QTableWidgetItem(rows.at(row).at(column));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid->setItem(row, column, item);
        }
    grid->resizeRowsToContents();
    // The old row if it still exists, else the first: a cursor on row 4 with 3 rows now goes to
    // row 0. An empty list selects nothing.
    if (!rows.isEmpty())
        grid->selectRow(kept >= 0 && kept < rows.size() ? kept : 0);
}
