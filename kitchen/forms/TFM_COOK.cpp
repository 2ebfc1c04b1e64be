/*
 * Builds the kitchen screen and the ready-dishes screen, and copies the state of KitchenScreen
 * into their widgets. The constructor lays out three parts: a top line, a row of status buttons,
 * and a body with the division list, the order list and the dish table. It then calls
 * screen_.init_form_cook before the first showOrdersList. Every full refresh (status button,
 * "Обновить", the refresh timer, a division change) goes through showOrdersList, which asks
 * screen_ to rebuild and then calls fill_orders, which ends in fill_lines. Choosing an order or
 * advancing a dish redraws only from fill_lines or fill_orders on. While lists are refilled,
 * signal blockers stop their change handlers from calling back into screen_.
 */
#include "TFM_COOK.h"

#include "AppContext.h"
#include "Clock.h"
#include "KitchenDivisions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indices of the dish table's columns. ColumnCount sizes the table, kColumnKinds and the texts
// array in fill_lines, so a new column goes before it and needs an entry in each.
enum Column { ColName, ColQuantity, ColOrdered, ColRefused, ColElapsed, ColNorm, ColumnCount };

// Gives cell_colours the KitchenColumn of each table column, listed in Column order.
const KitchenColumn kColumnKinds[ColumnCount] = {KitchenColumn::Name, KitchenColumn::Quantity, KitchenColumn::Ordered,
                                                 KitchenColumn::Refused, KitchenColumn::Elapsed, KitchenColumn::Norm};

// The chosen line keeps its urgency colour: a thick frame marks it, where
// the usual highlight would paint over the colour the cook reads.
class FramedSelection : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the cell as if it were not selected, so the item's urgency background stays visible.
    // For a selected cell it then adds 4-pixel bands in the palette's highlight colour.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain(option);
        // Removing the focus state as well keeps the style from drawing its own focus rectangle
        // over the colour.
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        QStyledItemDelegate::paint(painter, plain, index);
        if (!(option.state & QStyle::State_Selected))
            return;
        const int width = 4;
        const QRect r = option.rect;
        const QColor frame = option.palette.color(QPalette::Highlight);
        painter->fillRect(r.left(), r.top(), r.width(), width, frame);
        // r.bottom() is the last pixel row inside the rect, hence the +1. Example: top 0, height
        // 60 gives bottom 59, so the band covers rows 56 to 59.
        painter->fillRect(r.left(), r.bottom() - width + 1, r.width(), width, frame);
        // With SelectRows every cell of the row is selected, so the side bands go only on the
        // first and last columns. The row then reads as one frame, not as boxed cells.
        if (index.column() == 0)
            painter->fillRect(r.left(), r.top(), width, r.height(), frame);
        if (index.column() == index.model()->columnCount() - 1)
            painter->fillRect(r.right() - width + 1, r.top(), width, r.height(), frame);
    }
};

// A smaller type and padding than the program's buttons, six share the top
// row; each at least as wide as its caption in bold (the chosen status is
// bold). The width goes into the style sheet: a style sheet's own minimum
// would replace one set on the widget.
QString button_style(const QPushButton* b, bool chosen)
{
    // Measured in bold 15px whatever the button's state, so a button keeps its width when it
    // becomes the chosen one. The 4 pixels are slack over the text's advance.
    QFont bold = b->font();
    bold.setPixelSize(15);
    bold.setBold(true);
    const int caption = QFontMetrics(bold).horizontalAdvance(b->text()) + 4;
    return QStringLiteral("font-size: 15px; padding: 4px 8px; min-width: %1px;").arg(caption)
           + (chosen ? QStringLiteral(" color: black; font-weight: bold;") : QString());
}

// The button is owned by `parent`. Its style is set after the text, because button_style measures
// b->text().
QPushButton* big_button(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumHeight(72);
    // Without autoDefault, a focused button in the dialog does not become the one that Enter
    // presses.
    b->setAutoDefault(false);
    b->setStyleSheet(button_style(b, false));
    return b;
}

} // namespace

TFM_COOK::TFM_COOK(AppContext& ctx, OrderStatusBoard* board, bool kitchen_screen, QWidget* parent)
    : QDialog(parent), ctx_(ctx), screen_(ctx, board, kitchen_screen), kitchen_screen_(kitchen_screen)
{
    // The object name and title depend on the mode; the child widgets get the same names in both
    // modes.
    setObjectName(kitchen_screen ? QStringLiteral("TFM_COOK") : QStringLiteral("TFM_COOCKED"));
    setWindowTitle(kitchen_screen ? QStringLiteral("Повар") : QStringLiteral("Готовые блюда"));
    auto* root = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* who = new QLabel(QStringLiteral("Сотрудник: ") + ctx.run().employee_name, this);
    who->setStyleSheet(QStringLiteral("font-size: 22px;"));
    clock_ = new QLabel(this);
    clock_->setObjectName(QStringLiteral("lbl_clock"));
    clock_->setStyleSheet(QStringLiteral("font-size: 22px;"));
    top->addWidget(who, 1);
    // The division check list sits in the top line: the status row is full on a 1024-wide screen.
    if (kitchen_screen) {
        QPushButton* divisions = big_button(QStringLiteral("Подразделения"), QStringLiteral("btn_divisions"), this);
        divisions->setMinimumHeight(48);
        divisions->setMinimumWidth(180);
        connect(divisions, &QPushButton::clicked, this, &TFM_COOK::toggle_divisions);
        top->addWidget(divisions);
        top->addSpacing(24);
    }
    top->addWidget(clock_);
    root->addLayout(top);

    auto* buttons = new QHBoxLayout;
    const QStringList captions{QStringLiteral("Новые заказы"), QStringLiteral("Готовятся"), QStringLiteral("Завершенные"),
                               kitchen_screen ? QStringLiteral("Отданные") : QStringLiteral("Полученные")};
    // The loop index is the status number passed to choose_status and compared in showOrdersList,
    // so the captions must stay in status order.
    for (int status = 0; status < captions.size(); ++status) {
        QPushButton* b = big_button(captions.at(status), QStringLiteral("btn_status_%1").arg(status), this);
        connect(b, &QPushButton::clicked, this, [this, status] { choose_status(status); });
        status_buttons_.append(b);
        buttons->addWidget(b, 1);
    }
    QPushButton* update = big_button(QStringLiteral("Обновить"), QStringLiteral("btn_update"), this);
    // Refreshes with the status the filter holds at the click, not the one it held at
    // construction.
    connect(update, &QPushButton::clicked, this, [this] { showOrdersList(screen_.filter.status); });
    buttons->addWidget(update, 1);
    QPushButton* exit = big_button(kitchen_screen ? QStringLiteral("Выход") : QStringLiteral("Закрыть"),
                                   QStringLiteral("btn_exit"), this);
    // Goes through the overridden reject, so on the kitchen screen "Выход" is subject to
    // may_leave.
    connect(exit, &QPushButton::clicked, this, &TFM_COOK::reject);
    buttons->addWidget(exit, 1);
    root->addLayout(buttons);

    auto* body = new QHBoxLayout;
    // The division check list, opened by "Подразделения": a change applies at once.
    divisions_ = new QListWidget(this);
    divisions_->setObjectName(QStringLiteral("lst_divisions"));
    divisions_->setStyleSheet(QStringLiteral("QListWidget { font-size: 20px; } QListWidget::item { padding: 8px; }"
                                             "QListWidget::indicator { width: 28px; height: 28px; }"));
    divisions_->hide();
    // Reacts to check-state changes. showDivisions blocks signals while it builds the items, so
    // filling the list is not taken as a choice.
    connect(divisions_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        screen_.choose_division(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
        showOrdersList(screen_.filter.status);
    });
    divisions_->setWordWrap(true);
    divisions_->setMinimumWidth(220);
    body->addWidget(divisions_, 2);
    auto* left = new QVBoxLayout;
    orders_ = new QListWidget(this);
    orders_->setObjectName(QStringLiteral("lst_orders"));
    orders_->setWordWrap(true);
    orders_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room between the orders from the view: an item padding is not counted in a wrapped item's height.
    orders_->setSpacing(8);
    orders_->setResizeMode(QListView::Adjust);
    orders_->setStyleSheet(QStringLiteral("QListWidget { font-family: Arial; font-size: 20pt; background: grey; color: white; }"
                                          "QListWidget::item { padding: 0px; }"
                                          "QListWidget::item:selected { color: black; background: #dddddd; }"));
    // The signal gives -1 when the list empties. Only a real row that differs from the one screen_
    // already holds is passed on.
    connect(orders_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != screen_.selected_order) {
            screen_.select_order(row);
            fill_lines();
        }
    });
    left->addWidget(orders_, 1);
    order_employee_ = new QLabel(this);
    order_object_ = new QLabel(this);
    // They wrap: a long name must not widen the orders' column over the dishes.
    for (QLabel* l : {order_employee_, order_object_}) {
        l->setStyleSheet(QStringLiteral("font-size: 20px;"));
        l->setWordWrap(true);
    }
    left->addWidget(order_employee_);
    left->addWidget(order_object_);
    body->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    lines_ = new QTableWidget(0, ColumnCount, this);
    lines_->setObjectName(QStringLiteral("grid_lines"));
    lines_->setHorizontalHeaderLabels({QStringLiteral("Блюдо"), QStringLiteral("Кол"), QStringLiteral("Зак"),
                                       QStringLiteral("Отк"), QStringLiteral("Прошло м."), QStringLiteral("Норма м.")});
    lines_->verticalHeader()->hide();
    lines_->verticalHeader()->setDefaultSectionSize(60);
    lines_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lines_->setSelectionMode(QAbstractItemView::SingleSelection);
    lines_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lines_->setItemDelegate(new FramedSelection(lines_));
    lines_->setWordWrap(true);
    lines_->setStyleSheet(QStringLiteral("QTableWidget { font-size: 22px; } QHeaderView::section { font-size: 15px; }"));
    // The dish name takes whatever the number columns leave, at any width.
    lines_->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);
    // Only the kitchen screen advances a dish on double-click; on the other screen the table stays
    // read-only. After the advance, both the orders and the lines are redrawn from screen_.
    if (kitchen_screen)
        connect(lines_, &QTableWidget::cellDoubleClicked, this, [this](int row) {
            screen_.advance(row);
            fill_orders();
        });
    // The row is checked against screen_.lines because the signal gives -1 when the current cell
    // is cleared.
    connect(lines_, &QTableWidget::currentCellChanged, this, [this](int row) {
        note_->setText(row >= 0 && row < screen_.lines.size() ? screen_.lines.at(row).note : QString());
    });
    right->addWidget(lines_, 1);
    auto* note_title = new QLabel(QStringLiteral("Примечание к блюду"), this);
    note_title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("lbl_note"));
    note_->setWordWrap(true);
    note_->setStyleSheet(QStringLiteral("font-size: 20px;"));
    right->addWidget(note_title);
    right->addWidget(note_);
    body->addLayout(right, 5);
    root->addLayout(body, 1);

    // init_form_cook
    screen_.init_form_cook();
    // status_buttons and auto_refresh are read only after init_form_cook has run.
    for (QPushButton* b : status_buttons_)
        b->setVisible(screen_.status_buttons);
    const auto show_clock = [this] {
        clock_->setText(ctx_.clock().now().toString(QStringLiteral("d.M.yyyy hh:mm")));
    };
    show_clock();
    connect(&clock_timer_, &QTimer::timeout, this, show_clock);
    // The clock shows minutes only, so a 15-second tick keeps it at most 15 seconds behind.
    clock_timer_.start(15000);
    connect(&refresh_timer_, &QTimer::timeout, this, [this] { showOrdersList(screen_.filter.status); });
    // The automatic refresh runs only when screen_ asks for it: every 30 s on the kitchen screen,
    // every 60 s on the ready-dishes screen.
    if (screen_.auto_refresh)
        refresh_timer_.start(kitchen_screen ? 30000 : 60000);
    showOrdersList(screen_.filter.status);
}

// While screen_.rebuild runs, the button of the chosen status is disabled and bold. Afterwards
// every button is enabled again, so only the bold marks the chosen one. Example: status 1 makes
// "Готовятся" bold.
void TFM_COOK::showOrdersList(int status)
{
    for (int i = 0; i < status_buttons_.size(); ++i) {
        status_buttons_.at(i)->setEnabled(i != status);
        status_buttons_.at(i)->setStyleSheet(button_style(status_buttons_.at(i), i == status));
    }
    screen_.rebuild(status);
    for (QPushButton* b : status_buttons_)
        b->setEnabled(true);
    fill_orders();
}

void TFM_COOK::choose_status(int status)
{
    showOrdersList(status);
}

void TFM_COOK::showDivisions()
{
    // Stops clear() and the setCheckState calls below from firing itemChanged, which would
    // otherwise reach choose_division.
    const QSignalBlocker block(divisions_);
    divisions_->clear();
    QList<KitchenDivisionChoice> all;
    QString error;
    // On a read error the message goes to ctx_.diag and the list stays empty; toggle_divisions
    // still shows it.
    if (!KitchenDivisions(ctx_).showDivisions(all, &error)) {
        ctx_.diag(QStringLiteral("Ошибка чтения подразделений кухни: ") + error);
        return;
    }
    for (const KitchenDivisionChoice& d : std::as_const(all)) {
        auto* item = new QListWidgetItem(d.name, divisions_);
        item->setData(Qt::UserRole, d.id);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(d.chosen ? Qt::Checked : Qt::Unchecked);
    }
}

// Hiding needs no check. Opening asks may_choose_divisions and rereads the stored choices each
// time.
void TFM_COOK::toggle_divisions()
{
    if (divisions_->isVisible()) {
        divisions_->hide();
        return;
    }
    if (!screen_.may_choose_divisions())
        return;
    showDivisions();
    divisions_->show();
}

void TFM_COOK::fill_orders()
{
    // Blocked, so clearing and refilling the list does not reach the currentRowChanged handler.
    // fill_lines is called below instead.
    const QSignalBlocker block(orders_);
    orders_->clear();
    for (const KitchenOrderRow& o : screen_.orders)
        orders_->addItem(o.caption);
    // selected_order can be -1, which leaves no current row.
    orders_->setCurrentRow(screen_.selected_order);
    fit_orders();
    fill_lines();
}

// Each order's caption wraps to the list's width at its whole height: the
// view's own guess of a wrapped item's height cuts the last line of a long
// waiter's name.
void TFM_COOK::fit_orders()
{
    // Viewport width less the spacing on both sides and 8 pixels of slack. Example: viewport 400
    // and spacing 8 leave 376 pixels for the text.
    const int width = orders_->viewport()->width() - 2 * orders_->spacing() - 8;
    // Before the view has a size the width can be zero or less. resizeEvent measures again once it
    // has one.
    if (width <= 0)
        return;
    const QFontMetrics metrics(orders_->font());
    for (int row = 0; row < orders_->count(); ++row) {
        QListWidgetItem* item = orders_->item(row);
        // The 10000-pixel height only bounds the measurement, so the word wrapping sets the
        // height. The +8 below adds room under the last line.
        const QRect text = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, item->text());
        item->setSizeHint(QSize(width, text.height() + 8));
    }
}

void TFM_COOK::fill_lines()
{
    // Guards every orders.at below: with no selected order the labels are blank, while the table
    // still shows screen_.lines.
    const bool any = screen_.selected_order >= 0 && screen_.selected_order < screen_.orders.size();
    order_employee_->setText(any ? QStringLiteral("Сотрудник: ") + screen_.orders.at(screen_.selected_order).employee
                                 : QString());
    order_object_->setText(any ? QStringLiteral("Стол: ") + screen_.orders.at(screen_.selected_order).object : QString());
    // The table is resized to the lines and each cell gets a new item, which the table owns.
    lines_->setRowCount(int(screen_.lines.size()));
    const QColor info = QApplication::palette().color(QPalette::ToolTipBase);
    for (int r = 0; r < screen_.lines.size(); ++r) {
        const KitchenDishRow& l = screen_.lines.at(r);
        // "Зак" and "Отк" are filled only for lines with refusals. The norm is blank unless
        // positive. Example: norm 15 shows "15", norm 0 shows nothing.
        const QString texts[ColumnCount] = {
            l.name,
            kitchen_quantity_text(l.quantity),
            l.has_refusals ? kitchen_quantity_text(l.ordered) : QString(),
            l.has_refusals ? kitchen_quantity_text(l.refused) : QString(),
            QString::number(l.elapsed_minutes),
            l.norm_minutes > 0 ? QString::number(l.norm_minutes) : QString()};
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            if (c != ColName)
                item->setTextAlignment(Qt::AlignCenter);
            // Colours are applied only when screen_.color_check is set. The tooltip base colour is
            // passed to cell_colours as `info`.
            if (screen_.color_check) {
                const CellColours colours =
                    cell_colours(l, kColumnKinds[c], screen_.filter, screen_.status_buttons, info);
                item->setBackground(colours.background);
                item->setForeground(colours.text);
            }
            lines_->setItem(r, c, item);
        }
    }
    lines_->resizeRowsToContents();
    // A new table has no current dish yet, so the old note would belong to another line.
    note_->clear();
    fit_columns();
}

// The numbers get a tenth of the width each, never less than their titles
// need; the dish name stretches over the rest.
void TFM_COOK::fit_columns()
{
    // Example: a viewport of 900 gives each of the five number columns max(70, 90, header hint).
    // At 600 the 70-pixel floor wins over 60.
    const int width = lines_->viewport()->width();
    for (int c = ColQuantity; c < ColumnCount; ++c)
        lines_->setColumnWidth(c, std::max({70, width / 10, lines_->horizontalHeader()->sectionSizeHint(c)}));
}

void TFM_COOK::resizeEvent(QResizeEvent* event)
{
    // Both fits depend on the new viewport width, so they run after the base class has resized it.
    QDialog::resizeEvent(event);
    fit_columns();
    fit_orders();
}

void TFM_COOK::reject()
{
    // On the kitchen screen, leaving needs may_leave; when it answers false the dialog stays open.
    // Esc also comes here.
    if (kitchen_screen_ && !screen_.may_leave())
        return;
    QDialog::reject();
}

void TFM_COOK::closeEvent(QCloseEvent* event)
{
    // The window's close button and Alt+F4 are held to the same may_leave check as "Выход".
    if (kitchen_screen_ && !screen_.may_leave()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
