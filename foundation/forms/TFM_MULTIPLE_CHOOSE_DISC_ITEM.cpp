/*
 * Fills a read-only table with one row per request row and one column per caption, and turns the
 * user's pick into answer_. choose() stores a pair of 1 and the current row and accepts; the
 * optional manual-note button stores 2 with row -1 and accepts. "Отмена" and Escape reject without
 * touching answer_, so answer_ keeps its default. Enter, a double tap and the accept button all go
 * through choose().
 */
#include "TFM_MULTIPLE_CHOOSE_DISC_ITEM.h"

#include "touch_style.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TFM_MULTIPLE_CHOOSE_DISC_ITEM::TFM_MULTIPLE_CHOOSE_DISC_ITEM(const ListChoiceRequest& request, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TFM_MULTIPLE_CHOOSE_DISC_ITEM"));
    setWindowTitle(QStringLiteral("Выбор"));
    setModal(true);
    setMinimumSize(760, 600);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 22);
    column->setSpacing(14);

    grid_ = new QTableWidget(int(request.rows.size()), int(request.captions.size()), this);
    grid_->setObjectName(QStringLiteral("grid_choose"));
    grid_->setHorizontalHeaderLabels(request.captions);
    grid_->setAlternatingRowColors(true);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(56);
    for (int r = 0; r < request.rows.size(); ++r) {
        for (int c = 0; c < request.captions.size(); ++c) {
            // value(c) gives an empty cell when a row holds fewer entries than there are captions.
            auto* cell = new QTableWidgetItem(request.rows.at(r).value(c));
            cell->setTextAlignment(Qt::AlignCenter);
            grid_->setItem(r, c, cell);
        }
    }
    QHeaderView* header = grid_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    // A fixed second column needs exactly two captions and a positive width; e.g. width 200 keeps
    // column 1 at 200 px while column 0 stretches over the rest. Any other request leaves every
    // column stretched.
    if (request.captions.size() == 2 && request.second_column_width > 0) {
        header->setSectionResizeMode(1, QHeaderView::Fixed);
        header->resizeSection(1, request.second_column_width);
    }
    column->addWidget(grid_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btn_cancel"));
    cancel->setProperty("role", "secondary");
    buttons->addWidget(cancel, 1);
    if (request.manual_note_button) {
        auto* manual = new QPushButton(QStringLiteral("Прим. ручные"), this);
        manual->setObjectName(QStringLiteral("btn_manual_note"));
        buttons->addWidget(manual, 1);
        connect(manual, &QPushButton::clicked, this, [this] {
            // No row is picked with this button, hence row -1.
            answer_ = {2, -1};
            accept();
        });
    }
    accept_ = new QPushButton(QStringLiteral("Принять"), this);
    accept_->setObjectName(QStringLiteral("btn_accept"));
    accept_->setProperty("role", "primary");
    buttons->addWidget(accept_, 1);
    // Polishing first lets sizeHint include the style sheet's font and padding when the minimum
    // widths below are taken.
    ensurePolished();
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // Never narrower than its caption, though the dialog has a minimum of its own.
        button->setMinimumWidth(button->sizeHint().width());
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
    }
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(accept_, &QPushButton::clicked, this, &TFM_MULTIPLE_CHOOSE_DISC_ITEM::choose);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int, int) { choose(); });
    // Selecting row 0 lets Enter pick at once; with no rows currentRow stays -1 and choose() does
    // nothing.
    if (!request.rows.isEmpty())
        grid_->selectRow(0);
    grid_->setFocus();
    settle_touch_layout(this);
}

void TFM_MULTIPLE_CHOOSE_DISC_ITEM::choose()
{
    const int row = grid_->currentRow();
    // No current row: the dialog stays open and answer_ is unchanged.
    if (row < 0)
        return;
    answer_ = {1, row};
    accept();
}

void TFM_MULTIPLE_CHOOSE_DISC_ITEM::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
