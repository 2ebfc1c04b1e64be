/*
 * Builds the combo dialog around a ComboComposer, which holds all of its state. There are three
 * lists (the groups, the chosen group's items, and the contents so far), four labels and five
 * buttons. Each tap calls the composer's handler, then calls fill_combo_grid, which rebuilds every
 * list and label from the composer. compose_combo runs the whole exchange: it opens the composer
 * for a menu entry and shows the dialog modally. It returns the composer's result only when the
 * dialog was accepted.
 */
#include "TFM_COMBO.h"

#include "ComboComposer.h"
#include "SalesLogic.h"
#include "StopList.h"
#include "texts.h"
#include "touch_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Each list is read-only and selects one whole row at a time. Rows are 56 pixels high for fingers.
// The first column stretches, and the others fit their contents.
QTableWidget* make_list(const QStringList& captions, const QString& name, QWidget* parent)
{
    auto* list = new QTableWidget(0, int(captions.size()), parent);
    list->setObjectName(name);
    list->setHorizontalHeaderLabels(captions);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setFocusPolicy(Qt::NoFocus);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(56);
    list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < captions.size(); ++c)
        list->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    return list;
}

// Makes new items on every fill. QTableWidget::setItem deletes any item it replaces, so refills do
// not pile up old items.
void set_row(QTableWidget* list, int row, const QStringList& cells)
{
    for (int c = 0; c < cells.size(); ++c)
        list->setItem(row, c, new QTableWidgetItem(cells.at(c)));
}

} // namespace

TFM_COMBO::TFM_COMBO(ComboComposer& composer, QWidget* parent) : QDialog(parent), composer_(composer)
{
    setObjectName(QStringLiteral("TFM_COMBO"));
    // Five buttons share a 1024-pixel row: none keeps the wide minimum of ordinary buttons.
    setStyleSheet(QStringLiteral("#TFM_COMBO QPushButton { min-width: 0; padding: 4px 6px; font-size: 17pt; }"));
    setWindowTitle(composer.caption);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(composer.caption, this);
    title->setProperty("role", "title");
    title->setWordWrap(true);
    column->addWidget(title);

    auto* lists = new QHBoxLayout;
    // The lists share the width in the ratio 2:3:4, so the contents list gets the most room.
    grid_combo_group = make_list({QStringLiteral("Группа")}, QStringLiteral("grid_combo_group"), this);
    grid_combo_item = make_list({QStringLiteral("Товар"), QStringLiteral("Цена")}, QStringLiteral("grid_combo_item"), this);
    grid_combo = make_list({QStringLiteral("Наименование"), QStringLiteral("Цена"), QStringLiteral("Кол-во")},
                           QStringLiteral("grid_combo"), this);
    lists->addWidget(grid_combo_group, 2);
    lists->addWidget(grid_combo_item, 3);
    lists->addWidget(grid_combo, 4);
    column->addLayout(lists, 1);

    auto* labels = new QHBoxLayout;
    labels->setSpacing(28);
    lbl_needed = new QLabel(this);
    lbl_possible = new QLabel(this);
    lbl_chosen = new QLabel(this);
    lbl_total = new QLabel(this);
    lbl_total->setObjectName(QStringLiteral("lbl_total"));
    lbl_total->setProperty("role", "title");
    lbl_total->setMinimumWidth(260);
    lbl_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* l : {lbl_needed, lbl_possible, lbl_chosen})
        labels->addWidget(l);
    labels->addStretch();
    labels->addWidget(lbl_total);
    column->addLayout(labels);

    auto* buttons = new QHBoxLayout;
    // autoDefault is off, so no button fires on Enter. A stretch factor of 1 on each button splits
    // the row into five equal parts.
    const auto button = [this, buttons](const QString& text, const QString& name, const char* role = nullptr) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        b->setMinimumHeight(72);
        if (role)
            b->setProperty("role", role);
        buttons->addWidget(b, 1);
        return b;
    };
    QPushButton* note = button(QStringLiteral("Примечание"), QStringLiteral("btn_note"));
    QPushButton* remove = button(QStringLiteral("Удалить"), QStringLiteral("btn_delete"));
    QPushButton* count = button(QStringLiteral("Количество"), QStringLiteral("btn_combo_count"));
    QPushButton* ok = button(QStringLiteral("Принять"), QStringLiteral("btn_ok"), "primary");
    QPushButton* cancel = button(QStringLiteral("Отмена"), QStringLiteral("btn_cancel"), "secondary");
    column->addLayout(buttons);

    // cellClicked also passes the column, but only the row matters to the composer.
    connect(grid_combo_group, &QTableWidget::cellClicked, this, [this](int row) {
        composer_.grid_combo_groupClickCell(row);
        fill_combo_grid();
    });
    connect(grid_combo_item, &QTableWidget::cellClicked, this, [this](int row) {
        composer_.grid_combo_itemClickCell(row);
        fill_combo_grid();
    });
    // The note goes to the row that selected_content chooses. That row is selected again after the
    // refill, so the person stays on the line they just edited.
    connect(note, &QPushButton::clicked, this, [this] {
        const int row = selected_content();
        composer_.AdvSmoothButton1Click(row);
        fill_combo_grid();
        grid_combo->selectRow(row);
    });
    // The composer returns the row to select after the delete. A negative result leaves nothing
    // selected, for instance when the last content was removed.
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = composer_.btn_deleteClick(selected_content());
        fill_combo_grid();
        if (row >= 0)
            grid_combo->selectRow(row);
    });
    // The count button can finish the combo. When it returns true the dialog is accepted, and
    // otherwise the view is just refreshed.
    connect(count, &QPushButton::clicked, this, [this] {
        if (composer_.btn_combo_countClick())
            accept();
        else
            fill_combo_grid();
    });
    // OK closes the dialog only when the composer accepts the composition. Otherwise the dialog
    // stays open.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (composer_.btn_okClick())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The first fill runs before settle_touch_layout, so the layout is settled with the lists and
    // labels already filled.
    fill_combo_grid();
    settle_touch_layout(this);
}

// When no row is current, the last content is used. With 3 contents and no selection this gives 2.
// With no contents it gives -1, which goes to the composer as is.
int TFM_COMBO::selected_content() const
{
    const int row = grid_combo->currentRow();
    return row >= 0 ? row : int(composer_.contents.size()) - 1;
}

void TFM_COMBO::fill_combo_grid()
{
    grid_combo_group->setRowCount(int(composer_.groups.size()));
    for (int g = 0; g < composer_.groups.size(); ++g)
        set_row(grid_combo_group, g, {composer_.groups.at(g).group_name});
    // A negative current_group leaves the group list without a selection.
    if (composer_.current_group >= 0)
        grid_combo_group->selectRow(composer_.current_group);
    grid_combo_item->setRowCount(int(composer_.choices.size()));
    for (int c = 0; c < composer_.choices.size(); ++c) {
        const ComboComposer::Choice& choice = composer_.choices.at(c);
        // Choice prices use QString::number, while content prices and counts use general_number.
        set_row(grid_combo_item, c, {choice.item_name, QString::number(choice.price)});
    }
    grid_combo->setRowCount(int(composer_.contents.size()));
    for (int r = 0; r < composer_.contents.size(); ++r) {
        const complex_struct& content = composer_.contents.at(r);
        set_row(grid_combo, r, {content.item_name, texts::general_number(content.price), texts::general_number(content.count)});
    }
    lbl_needed->setText(composer_.needed_text());
    lbl_possible->setText(composer_.possible_text());
    lbl_chosen->setText(composer_.chosen_text());
    lbl_total->setText(composer_.total_text());
}

std::optional<ComboChoice> compose_combo(AppContext& ctx, MenuCache& cache, const menu_struct& entry, QWidget* parent)
{
    // The stop list lives on the stack for this call only. The composer checks each item id
    // through the lambda.
    StopList stop_list(ctx, cache);
    ComboComposer composer(ctx, [&stop_list](int item_id) { return stop_list.is_in_stop_list(item_id); });
    // When the composer cannot open, nothing is shown and nothing is returned.
    if (!composer.open(entry.item_id, entry.name))
        return std::nullopt;
    TFM_COMBO dialog(composer, parent);
    // As large as the sales screen it opens over (maximised where a window
    // manager is there to do it).
    if (parent)
        dialog.resize(parent->size());
    dialog.setWindowState(Qt::WindowMaximized);
    // Any result other than Accepted, such as Cancel or closing the window, returns nothing.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return composer.result();
}
