/*
 * Draws the order-split dialog over a DivOrderLogic: the source order's labels and grid on the
 * left, the new order's labels, table chooser and grid on the right, and accept and cancel below.
 * Every click passes a row or a command to the logic. refresh then redraws both sides through
 * show_side, which fills the five labels and the grid from one SplitSide. Accept closes the dialog
 * only when logic_.accept succeeds; cancel closes it only when logic_.cancel agrees.
 */
#include "TFM_DIV_ORDER.h"

#include "DivOrderLogic.h"
#include "TransferWidgets.h"
#include "texts.h"
#include "touch_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Five captions, one for each field that show_side writes per line.
const QStringList kCaptions{QStringLiteral("#"), QStringLiteral("Наименование"), QStringLiteral("Цена"),
                            QStringLiteral("Кол-во"), QStringLiteral("Сумма")};

} // namespace

TFM_DIV_ORDER::TFM_DIV_ORDER(DivOrderLogic& logic, QWidget* parent) : QDialog(parent), logic_(logic)
{
    setObjectName(QStringLiteral("TFM_DIV_ORDER"));
    setWindowTitle(QStringLiteral("Разбиение счета"));
    setModal(true);
    resize(1000, 700);
    auto* grid = new QGridLayout(this);

    auto* left_box = new QVBoxLayout;
    // The prefix goes into each object name, so "left" gives lbl_left_order through
    // lbl_left_total.
    left_ = side_labels(QStringLiteral("left"), this);
    // On the left the table label sits with the other facts and the total goes below the grid. The
    // right side instead pairs the table label with the "..." button.
    for (QLabel* l : {left_.order, left_.service, left_.discount, left_.table})
        left_box->addWidget(l);
    left_grid_ = transfer_grid(QStringLiteral("grid_left"), kCaptions, 1, this);
    // Only the row is used, so a tap on any column acts on the whole line.
    connect(left_grid_, &QTableWidget::cellClicked, this, [this](int row, int) { left_click(row); });
    left_box->addWidget(left_grid_);
    left_box->addWidget(left_.total);
    grid->addLayout(left_box, 0, 0);

    auto* right_box = new QVBoxLayout;
    right_ = side_labels(QStringLiteral("right"), this);
    for (QLabel* l : {right_.order, right_.service, right_.discount})
        right_box->addWidget(l);
    auto* table_row = new QHBoxLayout;
    table_row->addWidget(right_.table, 1);
    QPushButton* table_button = transfer_button(QStringLiteral("btn_table"), QStringLiteral("..."), this);
    // The table choice is left to table_click; the dialog only redraws afterwards.
    connect(table_button, &QPushButton::clicked, this, [this] {
        logic_.table_click();
        refresh();
    });
    table_row->addWidget(table_button);
    right_box->addLayout(table_row);
    right_grid_ = transfer_grid(QStringLiteral("grid_right"), kCaptions, 1, this);
    right_box->addWidget(right_grid_);
    auto* right_bottom = new QHBoxLayout;
    right_bottom->addWidget(right_.total, 1);
    QPushButton* remove = transfer_button(QStringLiteral("btn_delete"), QStringLiteral("Удалить"), this);
    connect(remove, &QPushButton::clicked, this, [this] { delete_right(); });
    right_bottom->addWidget(remove);
    right_box->addLayout(right_bottom);
    grid->addLayout(right_box, 0, 1);

    auto* buttons = new QHBoxLayout;
    QPushButton* ok = transfer_button(QStringLiteral("btn_accept"), QStringLiteral("Принять"), this);
    connect(ok, &QPushButton::clicked, this, [this] { accept_split(); });
    QPushButton* cancel = transfer_button(QStringLiteral("btn_cancel"), QStringLiteral("Отмена"), this);
    cancel->setProperty("role", "secondary");
    connect(cancel, &QPushButton::clicked, this, [this] { cancel_split(); });
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 1, 0, 1, 2);
    refresh();
    settle_touch_layout(this);
}

TFM_DIV_ORDER::Labels TFM_DIV_ORDER::side_labels(const QString& prefix, QWidget* parent)
{
    // Aggregate initialisation follows the struct's field order: order, service, discount, table,
    // total.
    Labels l{new QLabel(parent), new QLabel(parent), new QLabel(parent), new QLabel(parent), new QLabel(parent)};
    l.order->setObjectName(QStringLiteral("lbl_%1_order").arg(prefix));
    l.service->setObjectName(QStringLiteral("lbl_%1_service").arg(prefix));
    l.discount->setObjectName(QStringLiteral("lbl_%1_discount").arg(prefix));
    l.table->setObjectName(QStringLiteral("lbl_%1_table").arg(prefix));
    l.total->setObjectName(QStringLiteral("lbl_%1_total").arg(prefix));
    return l;
}

void TFM_DIV_ORDER::show_side(const SplitSide& side, const Labels& labels, QTableWidget* grid)
{
    labels.order->setText(logic_.order_label(side));
    labels.service->setText(logic_.service_label(side));
    labels.discount->setText(logic_.discount_label(side));
    labels.table->setText(logic_.table_label(side));
    labels.total->setText(logic_.total_label(side));
    QList<QStringList> rows;
    // The first column is a 1-based position, so the third line shows 3. Price, count and sum are
    // formatted by texts::general_number.
    for (int i = 0; i < side.lines.size(); ++i) {
        const order_table_struct& l = side.lines.at(i);
        rows.append({QString::number(i + 1), l.item_name, texts::general_number(l.price), texts::general_number(l.count),
                     texts::general_number(l.sale_sum)});
    }
    fill_transfer_grid(grid, rows);
}

void TFM_DIV_ORDER::refresh()
{
    show_side(logic_.left(), left_, left_grid_);
    show_side(logic_.right(), right_, right_grid_);
}

void TFM_DIV_ORDER::left_click(int row)
{
    logic_.left_click(row);
    refresh();
}

void TFM_DIV_ORDER::delete_right()
{
    // currentRow is -1 when no line is selected, and that value reaches delete_right unchanged.
    logic_.delete_right(right_grid_->currentRow());
    refresh();
}

void TFM_DIV_ORDER::accept_split()
{
    // When accept fails the dialog stays open and both sides are redrawn, so any change the logic
    // made is shown.
    if (logic_.accept())
        accept();
    else
        refresh();
}

void TFM_DIV_ORDER::cancel_split()
{
    // When the logic refuses to cancel, the dialog stays open and is not redrawn.
    if (logic_.cancel())
        reject();
}
