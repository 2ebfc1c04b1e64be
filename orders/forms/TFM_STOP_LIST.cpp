/*
 * Builds and runs the stop list dialog. On the left is a scrollable grid of catalogue buttons,
 * filled one parent page at a time from StopList::menu_sql_slist. On the right is a one-column
 * table of stopped items, filled from StopList::show_stop_list. A tap on a group button rebuilds
 * the grid for that group, a tap on an item adds it to the stop list and redraws the table, and
 * "Удалить" removes the selected table row. page_ and stopped_ hold the rows behind the buttons
 * and table rows, so each is reread whenever its widget is rebuilt.
 */
#include "TFM_STOP_LIST.h"

#include "AppContext.h"
#include "MenuButton.h"
#include "Rights.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Colours for group buttons, for a group entry with pos_id 0 shown below the root page, for item
// buttons, and for every second row of the stopped table.
const QColor kGroupColor(38, 97, 156);
const QColor kAllColor(120, 60, 140);
const QColor kItemColor(250, 250, 246);
const QColor kStripeColor(236, 241, 247);

} // namespace

TFM_STOP_LIST::TFM_STOP_LIST(AppContext& ctx, MenuCache& cache, QWidget* parent)
    : QDialog(parent), ctx_(ctx), stop_list_(ctx, cache)
{
    setObjectName(QStringLiteral("TFM_STOP_LIST"));
    setWindowTitle(QStringLiteral("Стоп лист"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Стоп лист"), this);
    title->setProperty("role", "title");
    column->addWidget(title);
    auto* body = new QHBoxLayout;
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    catalogue_ = new QWidget(scroll_);
    buttons_ = new QGridLayout(catalogue_);
    buttons_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    buttons_->setSpacing(6);
    scroll_->setWidget(catalogue_);
    body->addWidget(scroll_, 3);

    auto* right = new QVBoxLayout;
    list_ = new QTableWidget(0, 1, this);
    list_->setObjectName(QStringLiteral("grid_stop_list"));
    list_->setHorizontalHeaderLabels({QStringLiteral("Наименование")});
    list_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(48);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    right->addWidget(list_, 1);
    auto* remove = new QPushButton(QStringLiteral("Удалить"), this);
    remove->setObjectName(QStringLiteral("btn_ok_div_order"));
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btn_close_stop_list"));
    close->setProperty("role", "secondary");
    for (QPushButton* b : {remove, close}) {
        b->setMinimumHeight(64);
        b->setAutoDefault(false);
        right->addWidget(b);
    }
    body->addLayout(right, 2);
    column->addLayout(body, 1);
    connect(remove, &QPushButton::clicked, this, &TFM_STOP_LIST::btn_ok_div_orderClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // The root page (parent 0) and the current stop list are loaded before the dialog is first
    // shown.
    construct_menu_slist(0);
    show_stop_list();
}

void TFM_STOP_LIST::construct_menu_slist(int parent_id)
{
    // Empties the grid before refilling it. deleteLater is used instead of delete because this
    // runs from a button's own click handler, which must not destroy its sender while the signal
    // is still being delivered.
    while (QLayoutItem* item = buttons_->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    page_ = stop_list_.menu_sql_slist(parent_id);
    const WorkplaceSettings& w = ctx_.workplace();
    // Fits as many buttons as the viewport holds, counting the 6-pixel spacing: an 800-pixel
    // viewport with btn_w 120 gives 800 / 126 = 6 columns. Before layout the viewport can be 100
    // pixels or less, so 560 is used, giving 4. max keeps one column when a button is wider than
    // the area.
    const int columns = std::max(1, (scroll_->viewport()->width() > 100 ? scroll_->viewport()->width() : 560) / (w.btn_w + 6));
    for (int i = 0; i < page_.size(); ++i) {
        const StopListEntry& e = page_.at(i);
        auto* button = new MenuButton(catalogue_);
        button->setObjectName(QStringLiteral("btn_slist_group"));
        button->setText(e.name);
        button->setFont(QFont(w.btn_font, w.btn_size));
        // Items are shorter than groups but never under 40 pixels: btn_h 45 gives 40 for items.
        button->setFixedSize(w.btn_w, e.isgroup ? w.btn_h : std::max(40, w.btn_h - 10));
        if (e.isgroup)
            button->set_colors(e.pos_id == 0 && parent_id != 0 ? kAllColor : kGroupColor, Qt::white);
        else
            button->set_colors(kItemColor, Qt::black);
        connect(button, &MenuButton::clicked, this, [this, i] {
            // btn_slist_groupMouseUp: a group opens its page, an item is stopped.
            const StopListEntry entry = page_.value(i);
            if (entry.isgroup) {
                construct_menu_slist(entry.pos_id);
            } else {
                stop_list_.add_to_stop_list(entry.item_id, entry.name);
                show_stop_list();
            }
        });
        buttons_->addWidget(button, i / columns, i % columns);
    }
}

void TFM_STOP_LIST::show_stop_list()
{
    stopped_ = stop_list_.show_stop_list();
    list_->setRowCount(int(stopped_.size()));
    for (int r = 0; r < stopped_.size(); ++r) {
        auto* item = new QTableWidgetItem(stopped_.at(r).name);
        if (r % 2)
            item->setBackground(kStripeColor);
        list_->setItem(r, 0, item);
    }
}

void TFM_STOP_LIST::btn_ok_div_orderClick()
{
    const int row = list_->currentRow();
    // currentRow is -1 with nothing selected; such rows and rows past stopped_ are ignored.
    if (row < 0 || row >= stopped_.size())
        return;
    stop_list_.remove_from_stop_list(stopped_.at(row));
    show_stop_list();
}

void TFM_STOP_LIST::done(int result)
{
    // Every close passes here, whether by Закрыть (accept) or by Escape (reject).
    stop_list_.stop_list_closed();
    QDialog::done(result);
}

bool open_stop_list_screen(AppContext& ctx, MenuCache& cache, QWidget* parent)
{
    if (!Rights(ctx).check_front_right(QStringLiteral("can_stop_list"), QStringLiteral("pwdStopList"),
                                       QStringLiteral("\"Стоп-лист\""), QStringLiteral("Не верный пароль!")))
        return false;
    TFM_STOP_LIST screen(ctx, cache, parent);
    if (parent)
        screen.resize(parent->size());
    else
        screen.resize(1024, 768);
    // Blocks until the dialog closes. true only means access was granted, not that anything
    // changed.
    screen.exec();
    return true;
}
