/*
 * Builds the return dialog as two pages over OrderReturn. The search page collects a date, an
 * order number, hours and minutes. The number and time fields are buttons whose captions are
 * filled by port input prompts. next passes those strings to logic_.search and switches to the
 * second page on success. That page shows the source lines and the lines to return side by side,
 * with arrows to move lines between them. The model validates every move and returns refusal text,
 * which is shown through the port. refresh redraws both grids and the totals after each step, and
 * accept_return closes the dialog once logic_.accept succeeds.
 */
#include "TFM_RETURN.h"

#include "AppContext.h"
#include "OrderReturn.h"
#include "UserPort.h"
#include "texts.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// All amounts on both pages use the shared texts formatting.
QString number(double value) { return texts::general_number(value); }

// Long names wrap after their tenth character.
QString wrapped(const QString& name) { return name.size() > 10 ? name.left(10) + '\n' + name.mid(10) : name; }

// Rebuilds a grid to one row per line, in the six columns new_grid names. The first column is the
// 1-based position, so the third line shows "3". The discount appears as its number followed by
// "%". Cells are selectable but not editable.
void fill(QTableWidget* grid, const QList<order_table_struct>& lines)
{
    grid->setRowCount(int(lines.size()));
    for (int row = 0; row < lines.size(); ++row) {
        const order_table_struct& l = lines[row];
        const QStringList cells = {QString::number(row + 1), wrapped(l.item_name), number(l.count), number(l.price),
                                   QString::number(l.discount_percent) + '%', number(l.sale_sum)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid->setItem(row, column, item);
        }
    }
    grid->resizeRowsToContents();
}

QTableWidget* new_grid(QWidget* parent, const QString& name)
{
    // Starts with zero rows and six columns; fill sets the row count later.
    auto* grid = new QTableWidget(0, 6, parent);
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Наименование"), QStringLiteral("Кол-во"),
                                     QStringLiteral("Цена"), QStringLiteral("Скидка"), QStringLiteral("Сумма")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setMinimumSectionSize(48);
    grid->horizontalHeader()->setMinimumSectionSize(36);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Only the name column stretches, and the scrollbar is off, so both grids fit across a page.
    grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setStyleSheet(QStringLiteral("QTableWidget, QHeaderView { font-size: 12pt; }"));
    return grid;
}

} // namespace

TFM_RETURN::TFM_RETURN(AppContext& ctx, OrderReturn& logic, QWidget* parent) : QDialog(parent), ctx_(ctx), logic_(logic)
{
    setObjectName(QStringLiteral("TFM_RETURN"));
    setWindowTitle(QStringLiteral("Возврат"));
    setModal(true);
    resize(1024, 700);
    auto* outer = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    // The search page.
    auto* search = new QWidget(pages_);
    auto* s = new QVBoxLayout(search);
    auto* title = new QLabel(QStringLiteral("Возврат"), search);
    title->setProperty("role", "title");
    s->addWidget(title);
    s->addWidget(new QLabel(QStringLiteral("Выберите дату когда был создан счет:"), search));
    date_ = new QDateEdit(QDate::currentDate(), search);
    date_->setObjectName(QStringLiteral("date_pick"));
    date_->setCalendarPopup(true);
    // A return cannot be searched for a future date.
    date_->setMaximumDate(QDate::currentDate());
    date_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    date_->setMinimumHeight(56);
    s->addWidget(date_);
    s->addWidget(new QLabel(QStringLiteral("Введите номер счета:"), search));
    number_ = button(QStringLiteral("edt_number"), QString(), search);
    connect(number_, &QPushButton::clicked, this, [this] {
        InputRequest request;
        request.caption = QStringLiteral("Введите номер счета");
        request.whole_numbers = true;
        if (const auto typed = ctx_.port().input_value(request))
            set_number(*typed);
    });
    s->addWidget(number_);
    s->addWidget(new QLabel(QStringLiteral("Выберите время когда был создан счет: Пример: 09:35"), search));
    auto* time_row = new QHBoxLayout;
    hours_ = button(QStringLiteral("edt_hours"), QString(), search);
    minutes_ = button(QStringLiteral("edt_minutes"), QString(), search);
    connect(hours_, &QPushButton::clicked, this, [this] { ask_two_digits(hours_, QStringLiteral("Введите часы")); });
    connect(minutes_, &QPushButton::clicked, this, [this] { ask_two_digits(minutes_, QStringLiteral("Введите минуты")); });
    time_row->addWidget(hours_);
    time_row->addWidget(new QLabel(QStringLiteral(":"), search));
    time_row->addWidget(minutes_);
    s->addLayout(time_row);
    s->addStretch();
    auto* search_buttons = new QHBoxLayout;
    // The button is created inside connect and found again by its object name to place it, which
    // relies on "btn_next" being unique on this page.
    connect(button(QStringLiteral("btn_next"), QStringLiteral("Далее"), search), &QPushButton::clicked, this, [this] { next(); });
    QPushButton* cancel = button(QStringLiteral("btn_cancel"), QStringLiteral("Отмена"), search);
    cancel->setProperty("role", "secondary");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    search_buttons->addWidget(search->findChild<QPushButton*>(QStringLiteral("btn_next")));
    search_buttons->addWidget(cancel);
    s->addLayout(search_buttons);
    pages_->addWidget(search);

    // The return page.
    auto* page = new QWidget(pages_);
    auto* grid = new QGridLayout(page);
    receipt_label_ = new QLabel(page);
    receipt_label_->setObjectName(QStringLiteral("lbl_receipt"));
    grid->addWidget(receipt_label_, 0, 0);
    return_total_ = new QLabel(page);
    return_total_->setObjectName(QStringLiteral("lbl_return_total"));
    grid->addWidget(return_total_, 0, 2);
    source_grid_ = new_grid(page, QStringLiteral("grid_source"));
    return_grid_ = new_grid(page, QStringLiteral("grid_return"));
    grid->addWidget(source_grid_, 1, 0);
    grid->addWidget(return_grid_, 1, 2);
    auto* arrows = new QVBoxLayout;
    arrows->addStretch();
    // The arrows are created inside connect and found again by name in the loop below to style and
    // lay them out.
    connect(button(QStringLiteral("btn_to_return"), QStringLiteral("→"), page), &QPushButton::clicked, this,
            [this] { to_return(); });
    connect(button(QStringLiteral("btn_to_source"), QStringLiteral("←"), page), &QPushButton::clicked, this,
            [this] { to_source(); });
    // Narrow arrows leave the two grids room for their whole headers.
    for (const char* name : {"btn_to_return", "btn_to_source"}) {
        auto* arrow = page->findChild<QPushButton*>(QLatin1String(name));
        arrow->setStyleSheet(QStringLiteral("QPushButton { font-size: 20pt; min-width: 64px; max-width: 64px; padding: 0px; }"));
        arrow->setFixedWidth(64);
        arrows->addWidget(arrow);
    }
    arrows->addStretch();
    grid->addLayout(arrows, 1, 1);
    // The two grids share the width equally, and column 1 holds only the 64-pixel arrows.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    grid->setHorizontalSpacing(4);
    percents_label_ = new QLabel(page);
    percents_label_->setObjectName(QStringLiteral("lbl_percents"));
    grid->addWidget(percents_label_, 2, 0);
    return_note_ = new QLabel(page);
    return_note_->setObjectName(QStringLiteral("lbl_return_note"));
    return_note_->setWordWrap(true);
    grid->addWidget(return_note_, 2, 2);
    source_total_ = new QLabel(page);
    source_total_->setObjectName(QStringLiteral("lbl_source_total"));
    grid->addWidget(source_total_, 3, 0);
    source_note_ = new QLabel(page);
    source_note_->setObjectName(QStringLiteral("lbl_source_note"));
    source_note_->setWordWrap(true);
    grid->addWidget(source_note_, 4, 0);
    auto* page_buttons = new QHBoxLayout;
    QPushButton* page_cancel = button(QStringLiteral("btn_cancel2"), QStringLiteral("Отмена"), page);
    page_cancel->setProperty("role", "secondary");
    connect(page_cancel, &QPushButton::clicked, this, &QDialog::reject);
    accept_button_ = button(QStringLiteral("btn_accept"), QStringLiteral("Принять"), page);
    connect(accept_button_, &QPushButton::clicked, this, [this] { accept_return(); });
    QPushButton* back_button = button(QStringLiteral("btn_back"), QStringLiteral("Назад"), page);
    connect(back_button, &QPushButton::clicked, this, [this] { back(); });
    QPushButton* note_button = button(QStringLiteral("btn_note"), QStringLiteral("Примечание к счету"), page);
    connect(note_button, &QPushButton::clicked, this, [this] { note(); });
    for (QPushButton* b : {page_cancel, accept_button_, back_button, note_button})
        page_buttons->addWidget(b);
    // The action buttons span all three columns under the grids.
    grid->addLayout(page_buttons, 5, 0, 1, 3);
    pages_->addWidget(page);
}

// autoDefault is off, so Enter in a field does not press whichever button is the dialog's default.
QPushButton* TFM_RETURN::button(const QString& name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumHeight(64);
    b->setMinimumWidth(64);
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("QPushButton { font-size: 16pt; }"));
    return b;
}

// The number is trimmed before it becomes the caption, and next later reads the caption back as
// the number.
void TFM_RETURN::set_number(const QString& number) { number_->setText(number.trimmed()); }

void TFM_RETURN::set_time(const QString& hours, const QString& minutes)
{
    hours_->setText(hours);
    minutes_->setText(minutes);
}

// Takes answers of up to two characters and pads one character with a zero, so "9" becomes "09".
// Longer answers like "123" and cancelled input leave the caption unchanged, while an empty answer
// clears it.
void TFM_RETURN::ask_two_digits(QPushButton* field, const QString& caption)
{
    InputRequest request;
    request.caption = caption;
    request.whole_numbers = true;
    const auto typed = ctx_.port().input_value(request);
    if (!typed || typed->size() > 2)
        return;
    field->setText(typed->size() == 1 ? '0' + *typed : *typed);
}

void TFM_RETURN::next()
{
    // A failed search stays on the first page. Only success fills in the labels and shows the
    // return page.
    if (!logic_.search(date_->date(), number_->text(), hours_->text(), minutes_->text()))
        return;
    const ReturnModel& m = logic_.model;
    receipt_label_->setText(QStringLiteral("Cчет №: ") + m.source.idout);
    source_note_->setText(QStringLiteral("Примечание: ") + m.source.note);
    // A new search starts with no return note shown.
    return_note_->clear();
    refresh();
    pages_->setCurrentIndex(1);
}

void TFM_RETURN::refresh()
{
    const ReturnModel& m = logic_.model;
    fill(source_grid_, m.source_lines);
    fill(return_grid_, m.return_lines);
    percents_label_->setText(QStringLiteral("Cкидка: ") + QString::number(m.source.discount_percent) + QStringLiteral("%   ")
                             + QStringLiteral("Cервис: ") + QString::number(m.source.service_percent) + '%');
    source_total_->setText(QStringLiteral("Итоговая сумма: ") + number(m.source_total()));
    return_total_->setText(QStringLiteral("Итоговая сумма: ") + number(m.ret.total_sum));
}

void TFM_RETURN::to_return()
{
    const int row = source_grid_->currentRow();
    ReturnModel& m = logic_.model;
    // No selection, a row past the end, or a line with nothing left to return all produce the same
    // message.
    if (row < 0 || row >= m.source_lines.size() || m.source_lines[row].count <= 0) {
        ctx_.port().show_message(ReturnModel::kNothingToReturn);
        return;
    }
    InputRequest request;
    // Fractional quantities are allowed only on lines whose weight is 1; every other line asks for
    // whole numbers.
    request.whole_numbers = m.source_lines[row].weight != 1;
    const auto typed = ctx_.port().input_value(request);
    if (!typed)
        return;
    bool ok = false;
    const double quantity = texts::parse_decimal(*typed, &ok);
    // Input that cannot be parsed is sent as 0, so the model's own refusal text explains the
    // problem.
    const QString refused = m.move_to_return(row, ok ? quantity : 0);
    if (!refused.isEmpty())
        ctx_.port().show_message(refused);
    refresh();
}

void TFM_RETURN::to_source()
{
    // currentRow is -1 when nothing is selected and is passed as it is; any refusal from move_back
    // is shown before the redraw.
    const QString refused = logic_.model.move_back(return_grid_->currentRow());
    if (!refused.isEmpty())
        ctx_.port().show_message(refused);
    refresh();
}

void TFM_RETURN::accept_return()
{
    // The Accept button is hidden while accept runs, so it cannot be pressed a second time.
    accept_button_->setVisible(false);
    const bool done = logic_.accept();
    accept_button_->setVisible(true);
    if (done)
        accept();
    else
        refresh();
}

void TFM_RETURN::back()
{
    // Only the number is cleared. The date, the time and the model stay as they were until the
    // next search.
    number_->setText(QString());
    pages_->setCurrentIndex(0);
}

void TFM_RETURN::note()
{
    TextRequest request;
    request.caption = QStringLiteral("Примечание к счету");
    request.text = logic_.model.ret.note;
    request.multi_line = true;
    // A cancelled edit keeps the old note. An empty note is stored but clears the label.
    if (const auto text = ctx_.port().edit_text(request)) {
        logic_.model.ret.note = *text;
        return_note_->setText(text->isEmpty() ? QString() : QStringLiteral("Прим.:") + *text);
    }
}
