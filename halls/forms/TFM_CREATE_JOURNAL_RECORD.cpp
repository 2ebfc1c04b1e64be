/*
 * A modal dialog for editing one booking journal record, acting as a thin view over
 * JournalRecordEditor. The constructor builds the fields from the editor's values and wires the
 * type-ahead lists, the pickers and the colour button, each of which writes its choice into the
 * editor at once. Typed text, the note, the day and the times reach the editor only through
 * take_fields when Save is pressed. Save, Delete and Open order close the dialog only when the
 * editor's call succeeds. There are two layouts: one led by the employee, and one with the table,
 * the phone and optional employee fields.
 */
#include "TFM_CREATE_JOURNAL_RECORD.h"

#include "AppContext.h"
#include "EmployeePicker.h"
#include "TFM_SELECT_OBJECT.h"
#include "UserPort.h"
#include "touch_style.h"

#include <QColorDialog>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// At most this many matches appear under a name box, and the list's height is sized for them.
constexpr int kMatchesShown = 4;
// Boxes a finger can hit, low enough for the table layout's rows to fit 768 px.
constexpr int kFieldHeight = 44;

QPushButton* button(const QString& text, const QString& name, QWidget* parent, const char* role = "secondary")
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("role", role);
    b->setMinimumHeight(52);
    // Without this, Return typed in a name box would press the first auto-default button.
    b->setAutoDefault(false);
    return b;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return l;
}

} // namespace

TFM_CREATE_JOURNAL_RECORD::TFM_CREATE_JOURNAL_RECORD(AppContext& ctx, JournalRecordEditor& editor,
                                                     std::function<int(int table_id, int client_id)> open_order, QWidget* parent)
    : QDialog(parent), ctx_(ctx), editor_(editor), open_order_(std::move(open_order))
{
    setObjectName(QStringLiteral("TFM_CREATE_JOURNAL_RECORD"));
    setWindowTitle(editor.is_new() ? QStringLiteral("Новая запись") : QStringLiteral("Запись журнала"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Each row places a bold caption, the field and an optional side button in the next free grid
    // row.
    const auto add_row = [&](const QString& text, QWidget* field, QWidget* side = nullptr) {
        grid->addWidget(caption(text, this), row, 0);
        grid->addWidget(field, row, 1);
        if (side)
            grid->addWidget(side, row, 2);
        ++row;
    };

    // The client: typed with the names that begin so listed under the box.
    client_ = name_box(QStringLiteral("edit_client"));
    clients_ = match_list(QStringLiteral("list_clients"));
    auto* clients_button = button(QStringLiteral("Клиенты"), QStringLiteral("btn_clients"), this);
    connect(client_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Clearing the box hides the list; otherwise the first four matches are kept, in the order
        // they are shown.
        client_matches_ = text.trimmed().isEmpty() ? QList<NameMatch>() : editor_.matching_clients(text).mid(0, kMatchesShown);
        show_matches(clients_, client_matches_);
    });
    connect(clients_, &QListWidget::itemClicked, this, [this] {
        // The clicked row indexes client_matches_ because show_matches added the items in that
        // order; the list hides whether or not a choice was made.
        const int r = clients_->currentRow();
        if (r >= 0 && r < client_matches_.size()) {
            editor_.choose_client(client_matches_.at(r));
            show_client();
        }
        clients_->hide();
    });
    connect(clients_button, &QPushButton::clicked, this, [this] {
        // The full list ignores kMatchesShown and is filtered by whatever text is in the box.
        const QList<NameMatch> all = editor_.matching_clients(client_->text());
        ListChoiceRequest request;
        request.captions = {QStringLiteral("Клиент"), QStringLiteral("Телефон")};
        for (const NameMatch& m : all)
            request.rows.append({m.name, m.phone});
        const ListChoiceAnswer answer = ctx_.port().choose_from_list(request);
        // Only result 1 with a row inside the list picks a client; any other answer keeps the
        // current one.
        if (answer.result == 1 && answer.row >= 0 && answer.row < all.size()) {
            editor_.choose_client(all.at(answer.row));
            show_client();
        }
    });

    // The employee: the same type-ahead, and the salon's picker.
    employee_ = name_box(QStringLiteral("edit_employee"));
    employees_ = match_list(QStringLiteral("list_employees"));
    auto* employees_button = button(QStringLiteral("..."), QStringLiteral("btn_employees"), this);
    connect(employee_, &QLineEdit::textEdited, this, [this](const QString& text) {
        employee_matches_ = text.trimmed().isEmpty() ? QList<NameMatch>() : editor_.matching_employees(text).mid(0, kMatchesShown);
        show_matches(employees_, employee_matches_);
    });
    connect(employees_, &QListWidget::itemClicked, this, [this] {
        const int r = employees_->currentRow();
        if (r >= 0 && r < employee_matches_.size()) {
            editor_.choose_employee(employee_matches_.at(r));
            employee_->setText(editor_.employee_name);
        }
        employees_->hide();
    });
    connect(employees_button, &QPushButton::clicked, this, [this] {
        // A picked employee counts only with a positive id, and it is stored without a phone.
        if (const auto chosen = select_employee(ctx_, {6, 7}); chosen && chosen->id > 0) {
            editor_.choose_employee({chosen->id, chosen->name, {}});
            employee_->setText(editor_.employee_name);
        }
    });

    note_ = new QPlainTextEdit(editor.note, this);
    note_->setObjectName(QStringLiteral("memo_note"));
    note_->setMinimumHeight(56);
    color_ = button(QString(), QStringLiteral("btn_color"), this);
    connect(color_, &QPushButton::clicked, this, [this] {
        const QColor picked = QColorDialog::getColor(editor_.shown_color(), this, QStringLiteral("Цвет записи"));
        // QColorDialog returns an invalid colour on cancel, which keeps the record's colour as it
        // was.
        if (picked.isValid()) {
            editor_.pick_color(picked);
            show_color();
        }
    });
    show_color();

    if (editor.employee_layout()) {
        add_row(QStringLiteral("Сотрудник:"), employee_, employees_button);
        // The match list takes its own row right under its box, in the field column.
        grid->addWidget(employees_, row++, 1);
        add_row(QStringLiteral("Клиент:"), client_, clients_button);
        grid->addWidget(clients_, row++, 1);
        auto* clear = button(QStringLiteral("Очистить"), QStringLiteral("btn_clear_note"), this);
        connect(clear, &QPushButton::clicked, note_, &QPlainTextEdit::clear);
        add_row(QStringLiteral("Примечание:"), note_, clear);
        // This layout has no phone label, and show_client checks for null before writing to it.
        phone_ = nullptr;
    } else {
        object_ = name_box(QStringLiteral("edit_object"));
        // The table cannot be typed and is chosen only with the side button, so the box always
        // shows the object the editor holds.
        object_->setReadOnly(true);
        object_->setText(editor.object_name);
        auto* objects_button = button(QStringLiteral("..."), QStringLiteral("btn_objects"), this);
        connect(objects_button, &QPushButton::clicked, this, [this] {
            if (const auto chosen = select_journal_object(ctx_, this)) {
                editor_.choose_object(chosen->id, chosen->name);
                object_->setText(chosen->name);
            }
        });
        add_row(QStringLiteral("Стол:"), object_, objects_button);
        add_row(QStringLiteral("Клиент:"), client_, clients_button);
        grid->addWidget(clients_, row++, 1);
        phone_ = new QLabel(this);
        phone_->setObjectName(QStringLiteral("lbl_phone"));
        add_row(QStringLiteral("Контактный номер:"), phone_);
        if (editor.employee_fields_shown()) {
            add_row(QStringLiteral("Сотрудник:"), employee_, employees_button);
            grid->addWidget(employees_, row++, 1);
        } else {
            // take_fields skips a hidden employee box, so it never overwrites the editor's
            // employee.
            employee_->hide();
            employees_->hide();
            employees_button->hide();
        }
        add_row(QStringLiteral("Примечание:"), note_);
    }
    add_row(QStringLiteral("Цвет записи:"), color_);

    day_ = new QDateEdit(editor.day, this);
    day_->setObjectName(QStringLiteral("date_day"));
    day_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    day_->setCalendarPopup(true);
    day_->setMinimumHeight(kFieldHeight);
    add_row(QStringLiteral("Запись на дату:"), day_);
    auto* times = new QWidget(this);
    auto* times_row = new QHBoxLayout(times);
    times_row->setContentsMargins(0, 0, 0, 0);
    from_ = new QTimeEdit(editor.start, times);
    from_->setObjectName(QStringLiteral("time_from"));
    to_ = new QTimeEdit(editor.end, times);
    to_->setObjectName(QStringLiteral("time_to"));
    for (QTimeEdit* t : {from_, to_}) {
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        t->setMinimumHeight(kFieldHeight);
    }
    times_row->addWidget(from_, 1);
    times_row->addWidget(caption(QStringLiteral("по:"), times));
    times_row->addWidget(to_, 1);
    add_row(QStringLiteral("Время с:"), times);
    column->addLayout(grid);
    column->addStretch(1);

    QList<QPushButton*> buttons;
    auto* save = button(QStringLiteral("Сохранить"), QStringLiteral("btn_save"), this, "primary");
    connect(save, &QPushButton::clicked, this, &TFM_CREATE_JOURNAL_RECORD::save_clicked);
    buttons << save;
    // Delete and Open order are offered only for a stored record, and Open order only when the
    // record has a table and a callback was given.
    if (!editor.is_new()) {
        auto* remove = button(QStringLiteral("Удалить"), QStringLiteral("btn_delete"), this);
        connect(remove, &QPushButton::clicked, this, &TFM_CREATE_JOURNAL_RECORD::delete_clicked);
        buttons << remove;
        if (editor.object_id > 0 && open_order_) {
            auto* order = button(QStringLiteral("Открыть счет"), QStringLiteral("btn_open_order"), this);
            connect(order, &QPushButton::clicked, this, &TFM_CREATE_JOURNAL_RECORD::open_order_clicked);
            buttons << order;
        }
    }
    auto* cancel = button(QStringLiteral("Отмена"), QStringLiteral("btn_cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons << cancel;
    // Two to a row when there are four, so that each keeps a finger's size.
    auto* button_grid = new QGridLayout;
    // A new record shows Save and Cancel side by side. A stored record with a table has four
    // buttons in two rows of two, and one without a table has three in a single row.
    const int per_row = buttons.size() > 3 ? 2 : int(buttons.size());
    for (int i = 0; i < buttons.size(); ++i)
        button_grid->addWidget(buttons.at(i), i / per_row, i % per_row);
    column->addLayout(button_grid);

    // The employee name is filled in after all widgets exist, with the cursor at the start so a
    // long name shows its beginning.
    employee_->setText(editor.employee_name);
    employee_->setCursorPosition(0);
    show_client();
    resize(940, 660);
    settle_touch_layout(this);
}

QLineEdit* TFM_CREATE_JOURNAL_RECORD::name_box(const QString& name)
{
    auto* box = new QLineEdit(this);
    box->setObjectName(name);
    box->setMinimumHeight(kFieldHeight);
    return box;
}

QListWidget* TFM_CREATE_JOURNAL_RECORD::match_list(const QString& name)
{
    auto* list = new QListWidget(this);
    list->setObjectName(name);
    list->setStyleSheet(QStringLiteral("QListWidget::item { min-height: 44px; }"));
    // This leaves room for four rows: 4 × 46 + 4 = 188 px, against the 44 px minimum per item.
    list->setMaximumHeight(kMatchesShown * 46 + 4);
    list->hide();
    return list;
}

void TFM_CREATE_JOURNAL_RECORD::show_matches(QListWidget* list, const QList<NameMatch>& matches)
{
    list->clear();
    for (const NameMatch& m : matches)
        list->addItem(m.phone.isEmpty() ? m.name : m.name + QStringLiteral("  ") + m.phone);
    // An empty list is hidden, so a box without matches takes no space.
    list->setVisible(!matches.isEmpty());
}

void TFM_CREATE_JOURNAL_RECORD::show_color()
{
    const QColor c = editor_.shown_color();
    color_->setText(editor_.color_text());
    // The button shows the editor's colour, with black or white text chosen by the brightness of
    // that colour.
    color_->setStyleSheet(QStringLiteral("background: %1; color: %2;").arg(c.name(), journal_text_color_on(c).name()));
}

void TFM_CREATE_JOURNAL_RECORD::show_client()
{
    client_->setText(editor_.client_name);
    client_->setCursorPosition(0);
    if (phone_)
        phone_->setText(editor_.client_phone);
}

void TFM_CREATE_JOURNAL_RECORD::take_fields()
{
    // A name typed rather than picked counts when it is a listed one.
    if (client_->text() != editor_.client_name || editor_.client_id <= 0)
        editor_.type_client(client_->text());
    // The employee is retyped only when the box is in use and its text differs from the chosen
    // name.
    if (!employee_->isHidden() && employee_->text() != editor_.employee_name)
        editor_.type_employee(employee_->text());
    editor_.note = note_->toPlainText();
    editor_.day = day_->date();
    editor_.start = from_->time();
    editor_.end = to_->time();
}

void TFM_CREATE_JOURNAL_RECORD::save_clicked()
{
    take_fields();
    if (editor_.save())
        accept();
    else
        show_client();
}

void TFM_CREATE_JOURNAL_RECORD::delete_clicked()
{
    if (editor_.remove())
        accept();
}

void TFM_CREATE_JOURNAL_RECORD::open_order_clicked()
{
    // The callback gets the table and the client and returns an order id. A result of 0 or less
    // links nothing, and the dialog stays open.
    const int order = open_order_(editor_.object_id, editor_.client_id);
    if (order > 0 && editor_.link_order(order))
        accept();
}
