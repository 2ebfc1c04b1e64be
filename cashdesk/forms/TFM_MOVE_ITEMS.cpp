/*
 * Runs the move-dishes dialog as two pages of a stacked widget over a MoveItemsLogic. The first
 * page lists the candidate orders; "Далее" passes the chosen order's id to logic_.next and
 * switches pages only when next succeeds. The second page shows the giving and receiving orders
 * side by side, and ">" moves the selected dish row. Closing the second page accepts when the
 * logic reports a move and rejects otherwise; closing the first page always rejects.
 */
#include "TFM_MOVE_ITEMS.h"

#include "MoveItemsLogic.h"
#include "TransferWidgets.h"
#include "texts.h"
#include "touch_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// One row per DishGroup: its name and its count formatted by texts::general_number.
QList<QStringList> dish_rows(const QList<DishGroup>& dishes)
{
    QList<QStringList> rows;
    for (const DishGroup& d : dishes)
        rows.append({d.name, texts::general_number(d.count)});
    return rows;
}

} // namespace

TFM_MOVE_ITEMS::TFM_MOVE_ITEMS(MoveItemsLogic& logic, QWidget* parent) : QDialog(parent), logic_(logic)
{
    setObjectName(QStringLiteral("TFM_MOVE_ITEMS"));
    setWindowTitle(QStringLiteral("Перенос блюд"));
    setModal(true);
    resize(1000, 700);
    auto* outer = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    // The order to move to.
    auto* first = new QWidget(pages_);
    auto* f = new QVBoxLayout(first);
    auto* title = new QLabel(QStringLiteral("Счет в который хотите перенести блюда"), first);
    title->setProperty("role", "title");
    f->addWidget(title);
    candidates_ = transfer_grid(QStringLiteral("grid_orders"),
                                {QStringLiteral("#"), QStringLiteral("Стол"), QStringLiteral("Сумма"), QStringLiteral("Клиент"),
                                 QStringLiteral("Сотрудник")},
                                1, first);
    f->addWidget(candidates_);
    auto* first_buttons = new QHBoxLayout;
    QPushButton* next_button = transfer_button(QStringLiteral("btn_next"), QStringLiteral("Далее"), first);
    connect(next_button, &QPushButton::clicked, this, [this] { next(); });
    QPushButton* close_first = transfer_button(QStringLiteral("btn_close"), QStringLiteral("Закрыть"), first);
    close_first->setProperty("role", "secondary");
    connect(close_first, &QPushButton::clicked, this, &QDialog::reject);
    first_buttons->addWidget(next_button);
    first_buttons->addWidget(close_first);
    f->addLayout(first_buttons);
    pages_->addWidget(first);

    // Both orders side by side.
    auto* second = new QWidget(pages_);
    auto* g = new QGridLayout(second);
    giving_caption_ = new QLabel(second);
    giving_caption_->setObjectName(QStringLiteral("lbl_giving"));
    receiving_caption_ = new QLabel(second);
    receiving_caption_->setObjectName(QStringLiteral("lbl_receiving"));
    g->addWidget(giving_caption_, 0, 0);
    g->addWidget(receiving_caption_, 0, 2);
    const QStringList captions{QStringLiteral("Наименование"), QStringLiteral("Количество")};
    giving_grid_ = transfer_grid(QStringLiteral("grid_giving"), captions, 0, second);
    receiving_grid_ = transfer_grid(QStringLiteral("grid_receiving"), captions, 0, second);
    g->addWidget(giving_grid_, 1, 0);
    g->addWidget(receiving_grid_, 1, 2);
    QPushButton* arrow = transfer_button(QStringLiteral("btn_move"), QStringLiteral(">"), second);
    arrow->setFixedWidth(88);
    connect(arrow, &QPushButton::clicked, this, [this] { move_right(); });
    g->addWidget(arrow, 1, 1);
    QPushButton* close_second = transfer_button(QStringLiteral("btn_close2"), QStringLiteral("Закрыть"), second);
    close_second->setProperty("role", "secondary");
    // The result tells the caller whether anything moved, even though both pages close the same
    // way.
    connect(close_second, &QPushButton::clicked, this, [this] { logic_.moved() ? accept() : reject(); });
    g->addWidget(close_second, 2, 0, 1, 3);
    pages_->addWidget(second);

    QList<QStringList> rows;
    // candidate_ids_ is filled in grid row order, so in next a row index picks the matching order
    // id.
    for (const MoveCandidate& c : logic_.candidates()) {
        candidate_ids_.append(c.order_id);
        rows.append({c.idout, c.table, c.sum, c.client, c.employee});
    }
    fill_transfer_grid(candidates_, rows);
    settle_touch_layout(this);
}

void TFM_MOVE_ITEMS::next()
{
    const int row = candidates_->currentRow();
    // With no selection, or a row outside the list, next receives 0. When next refuses, the first
    // page stays on screen.
    if (!logic_.next(row >= 0 && row < candidate_ids_.size() ? candidate_ids_.at(row) : 0))
        return;
    // Redrawing before the page switch means the second page shows the chosen orders as soon as it
    // appears.
    refresh();
    pages_->setCurrentIndex(1);
}

void TFM_MOVE_ITEMS::move_right()
{
    // A row of -1, when no dish is selected, reaches move_right unchanged.
    logic_.move_right(giving_grid_->currentRow());
    refresh();
}

void TFM_MOVE_ITEMS::refresh()
{
    // Both captions and both grids are rebuilt from the logic after every move, so the two sides
    // always match its lists.
    giving_caption_->setText(logic_.caption(logic_.giving()));
    receiving_caption_->setText(logic_.caption(logic_.receiving()));
    fill_transfer_grid(giving_grid_, dish_rows(logic_.giving_dishes()));
    fill_transfer_grid(receiving_grid_, dish_rows(logic_.receiving_dishes()));
}
