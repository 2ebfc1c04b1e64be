/*
 * Builds the waiter's order list: a caption with the employee and a clock, a grid of orders read
 * from WaiterOrders, and four buttons in a two-by-two grid. The checked state of the full-mode
 * button is what reload reads to decide the columns, so that button must exist before the first
 * reload. New and viewed orders go through the open_sales callback, and after_sales then either
 * closes the list or rebuilds it. Keys are looked up through KeyBindings by handler name, and any
 * key without a binding falls back to QDialog.
 */
#include "TFM_OF.h"

#include "TransferWidgets.h"
#include "touch_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

TFM_OF::TFM_OF(WaiterOrders& orders, QWidget* parent) : QDialog(parent), orders_(orders)
{
    setObjectName(QStringLiteral("TFM_OF"));
    setWindowTitle(QStringLiteral("Счета"));
    setModal(true);
    resize(1000, 700);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* employee = new QLabel(orders_.employee_caption(), this);
    employee->setObjectName(QStringLiteral("lbl_employee"));
    employee->setProperty("role", "title");
    employee->setWordWrap(true);
    clock_ = new QLabel(orders_.clock_text(), this);
    clock_->setObjectName(QStringLiteral("lbl_clock"));
    top->addWidget(employee, 1);
    top->addWidget(clock_);
    outer->addLayout(top);
    grid_ = transfer_grid(QStringLiteral("grid_orders"), {}, -1, this);
    // Long dish lists wrap in their column; the list never widens the window.
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setMinimumWidth(0);
    outer->addWidget(grid_, 1);

    // Two rows: the touch-sized captions would not fit one 1024-wide row.
    auto* buttons = new QGridLayout;
    QPushButton* create = transfer_button(QStringLiteral("btn_new"), QStringLiteral("Новый счет"), this);
    // Only the button is disabled here; keyPressEvent checks new_order_allowed again because a key
    // binding bypasses the button.
    create->setEnabled(orders_.new_order_allowed());
    connect(create, &QPushButton::clicked, this, [this] { new_order(); });
    QPushButton* open = transfer_button(QStringLiteral("btn_view"), QStringLiteral("Просмотр"), this);
    connect(open, &QPushButton::clicked, this, [this] { view(); });
    full_mode_ = transfer_button(QStringLiteral("btn_full_mode"), QStringLiteral("Расширенный режим"), this);
    full_mode_->setCheckable(true);
    // The stored mode seeds the checked state; from then on reload reads the button and
    // toggle_full_mode writes it back to orders_.
    full_mode_->setChecked(orders_.full_mode());
    connect(full_mode_, &QPushButton::clicked, this, [this] { toggle_full_mode(); });
    QPushButton* leave = transfer_button(QStringLiteral("btn_exit"), QStringLiteral("Выход"), this);
    leave->setProperty("role", "secondary");
    connect(leave, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(create, 0, 0);
    buttons->addWidget(open, 0, 1);
    buttons->addWidget(full_mode_, 1, 0);
    buttons->addWidget(leave, 1, 1);
    outer->addLayout(buttons);

    timer_ = new QTimer(this);
    // The label starts with the text from construction, and the 60000 ms timer refreshes it once a
    // minute.
    connect(timer_, &QTimer::timeout, this, [this] { clock_->setText(orders_.clock_text()); });
    timer_->start(60000);
    // Must come after full_mode_ is created, because reload reads its checked state.
    reload();
    settle_touch_layout(this);
}

void TFM_OF::reload()
{
    const bool full = full_mode_->isChecked();
    // Full mode has seven columns (Статус, #, Стол, Итого, Клиент, Товары, Примечания); otherwise
    // there are six and notes come last.
    QStringList captions{QStringLiteral("Статус"), QStringLiteral("#"), QStringLiteral("Стол"), QStringLiteral("Итого"),
                         QStringLiteral("Клиент")};
    if (full)
        captions << QStringLiteral("Товары");
    captions << QStringLiteral("Примечания");
    grid_->clear();
    grid_->setColumnCount(int(captions.size()));
    grid_->setHorizontalHeaderLabels(captions);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Index 5 is Товары in full mode; otherwise 6 captions give size minus 1, which is 5, the
    // notes column. Either way one column takes the spare width.
    grid_->horizontalHeader()->setSectionResizeMode(full ? 5 : int(captions.size()) - 1, QHeaderView::Stretch);
    // A failed read empties the list instead of showing rows from an earlier read.
    if (!orders_.read(rows_))
        rows_.clear();
    QList<QStringList> texts;
    for (const WaiterOrderRow& r : rows_) {
        QStringList row{r.status, r.idout, r.table, r.total, r.client};
        if (full)
            row << QString();
        row << r.notes;
        texts.append(row);
    }
    fill_transfer_grid(grid_, texts);
    for (int row = 0; row < rows_.size(); ++row) {
        // The number in large type, the dishes with their kitchen colours.
        QFont large = grid_->font();
        large.setPointSize(18);
        large.setBold(true);
        // Column 1 is "#". This assumes fill_transfer_grid has put an item in every cell of each
        // row.
        grid_->item(row, 1)->setFont(large);
        if (full) {
            // A rich-text QLabel cell widget renders the markup in goods, which a plain item would
            // show as text, and lets it wrap.
            auto* goods = new QLabel(rows_.at(row).goods, grid_);
            goods->setTextFormat(Qt::RichText);
            goods->setWordWrap(true);
            grid_->setCellWidget(row, 5, goods);
        }
    }
    // Runs after the goods labels are placed so wrapped rows get their full height.
    grid_->resizeRowsToContents();
}

void TFM_OF::after_sales(bool sales_closed_itself)
{
    if (sales_closed_itself) {
        // The sales screen finished the work, so the list closes with it rather than reloading.
        accept();
        return;
    }
    reload();
}

void TFM_OF::new_order()
{
    // Without a callback nothing happens. Mode 0 opens an empty order, and the id 0 is not used.
    if (open_sales)
        after_sales(open_sales(0, 0));
}

void TFM_OF::view()
{
    const int row = grid_->currentRow();
    // Does nothing when no row is selected or the selection is past the rows that were read.
    if (row < 0 || row >= rows_.size() || !open_sales)
        return;
    after_sales(open_sales(3, rows_.at(row).order_id));
}

void TFM_OF::toggle_full_mode()
{
    // Saves the new mode first, so the stored setting matches the grid that reload rebuilds.
    orders_.set_full_mode(full_mode_->isChecked());
    reload();
}

void TFM_OF::keyPressEvent(QKeyEvent* event)
{
    // A result of 0 means the key has no virtual key, and it goes straight to QDialog's handling.
    const int key = KeyBindings::virtual_key(event->key());
    KeyBindings::Handlers handlers;
    handlers.insert(QStringLiteral("btn_close_ofClick"), [this] { reject(); });
    // This binding obeys the same permission that disables the "Новый счет" button.
    handlers.insert(QStringLiteral("btn_new_order_doClick"), [this] {
        if (orders_.new_order_allowed())
            new_order();
    });
    handlers.insert(QStringLiteral("btn_show_order_gameClick"), [this] { view(); });
    if (key != 0 && orders_.key_binding(key, handlers))
        return;
    QDialog::keyPressEvent(event);
}

