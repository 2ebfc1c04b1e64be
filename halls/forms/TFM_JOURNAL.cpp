/*
 * Draws the booking day planner as a table and sends taps and selections to the record editor. The
 * constructor wires each control (day, window, slot length, scale and column paging) to a setter
 * on the shared JournalPlanner and then to redraw. The planner therefore holds all the state, and
 * the grid is always rebuilt from it. redraw fills one time column plus one column per planner
 * column, lays each booking over the rows it covers and tags the top cell with the record id. A
 * tap or a selection reaches edit, which calls the open_editor callback; show_journal fills that
 * callback with a fresh JournalRecordEditor and TFM_CREATE_JOURNAL_RECORD on each call.
 */
#include "TFM_JOURNAL.h"

#include "AppContext.h"
#include "JournalRecordEditor.h"
#include "Rights.h"
#include "TFM_CREATE_JOURNAL_RECORD.h"
#include "UserPort.h"
#include "touch_style.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Item data role that holds a booking cell's record id. Time cells and untouched cells have no
// value under it, so reading it as an int gives 0 there.
constexpr int kRecordRole = Qt::UserRole + 1;

} // namespace

// Every journal button is touch-tall and carries `role` as a dynamic property. autoDefault is off,
// so focusing the button does not make it the dialog's default button, and Enter in the date or
// time boxes does not press it.
QPushButton* TFM_JOURNAL::button(const QString& text, const QString& name, const char* role)
{
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setProperty("role", role);
    b->setMinimumHeight(56);
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("font-size: 18px; padding: 4px 10px;"));
    return b;
}

TFM_JOURNAL::TFM_JOURNAL(AppContext& ctx, JournalPlanner& planner, QWidget* parent)
    : QDialog(parent), ctx_(ctx), planner_(planner)
{
    setObjectName(QStringLiteral("TFM_JOURNAL"));
    setWindowTitle(QStringLiteral("Журнал"));
    setModal(true);
    auto* column = new QVBoxLayout(this);

    // The day, the window and the grid's measures.
    auto* controls = new QHBoxLayout;
    auto* previous_day = button(QStringLiteral("◀"), QStringLiteral("btn_prev_day"));
    // Each control starts from the planner's current value, so the boxes and the first drawn grid
    // agree.
    day_ = new QDateEdit(planner.day(), this);
    day_->setObjectName(QStringLiteral("date_day"));
    day_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    day_->setCalendarPopup(true);
    day_->setMinimumHeight(56);
    auto* next_day = button(QStringLiteral("▶"), QStringLiteral("btn_next_day"));
    from_ = new QTimeEdit(planner.window_from(), this);
    from_->setObjectName(QStringLiteral("time_from"));
    to_ = new QTimeEdit(planner.window_to(), this);
    to_->setObjectName(QStringLiteral("time_to"));
    for (QTimeEdit* t : {from_, to_}) {
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        t->setMinimumHeight(56);
    }
    slot_ = new QComboBox(this);
    slot_->setObjectName(QStringLiteral("cmb_slot"));
    for (int minutes : JournalPlanner::slot_choices())
        slot_->addItem(QStringLiteral("%1 мин").arg(minutes), minutes);
    // indexOf gives -1 when the planner's slot length is not among slot_choices, and the box is
    // then left with no selection. The signals are connected further down, so this initial index
    // does not call set_slot_minutes or redraw.
    slot_->setCurrentIndex(int(JournalPlanner::slot_choices().indexOf(planner.slot_minutes())));
    scale_ = new QComboBox(this);
    scale_->setObjectName(QStringLiteral("cmb_scale"));
    for (int height : JournalPlanner::scale_choices())
        scale_->addItem(QString::number(height), height);
    // Same seeding as the slot box: the scale must be one of scale_choices, or no item is
    // selected.
    scale_->setCurrentIndex(int(JournalPlanner::scale_choices().indexOf(planner.scale())));
    for (QComboBox* c : {slot_, scale_})
        c->setMinimumHeight(56);
    for (QPushButton* b : {previous_day, next_day})
        b->setFixedWidth(80);
    page_back_ = button(QStringLiteral("◀ Столбцы"), QStringLiteral("btn_page_back"));
    page_forward_ = button(QStringLiteral("Столбцы ▶"), QStringLiteral("btn_page_forward"));
    controls->addWidget(previous_day);
    controls->addWidget(day_, 2);
    controls->addWidget(next_day);
    controls->addWidget(new QLabel(QStringLiteral("с"), this));
    controls->addWidget(from_, 1);
    controls->addWidget(new QLabel(QStringLiteral("по"), this));
    controls->addWidget(to_, 1);
    column->addLayout(controls);
    auto* measures = new QHBoxLayout;
    measures->addWidget(new QLabel(QStringLiteral("Интервал"), this));
    measures->addWidget(slot_, 1);
    measures->addWidget(new QLabel(QStringLiteral("Масштаб"), this));
    measures->addWidget(scale_, 1);
    measures->addWidget(page_back_, 1);
    measures->addWidget(page_forward_, 1);
    column->addLayout(measures);

    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("grid_planner"));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    grid_->setWordWrap(true);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid_->horizontalHeader()->setMinimumSectionSize(80);
    // The times stand in the first column, so that they scroll with the rows.
    grid_->verticalHeader()->hide();
    grid_->setStyleSheet(QStringLiteral("QTableWidget { font-size: 14px; } QHeaderView::section { font-size: 15px; }"));
    // A short booking shows what fits; a tap opens it whole in the editor.
    grid_->setProperty("full_text_on_tap", true);
    column->addWidget(grid_, 1);
    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();
    column->addWidget(empty_);

    auto* actions = new QHBoxLayout;
    auto* create = button(QStringLiteral("Создать запись"), QStringLiteral("btn_create_record"), "primary");
    auto* refresh = button(QStringLiteral("Обновить"), QStringLiteral("btn_refresh"));
    auto* close = button(QStringLiteral("Закрыть"), QStringLiteral("btn_close"));
    actions->addWidget(create, 2);
    actions->addWidget(refresh, 1);
    actions->addWidget(close, 1);
    column->addLayout(actions);

    // The arrows only move the date box. Its dateChanged handler does the planner update and the
    // redraw, so typed dates and arrow taps take the same path.
    connect(previous_day, &QPushButton::clicked, this, [this] { day_->setDate(day_->date().addDays(-1)); });
    connect(next_day, &QPushButton::clicked, this, [this] { day_->setDate(day_->date().addDays(1)); });
    connect(day_, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        planner_.set_day(d);
        redraw();
    });
    // Both ends are sent together, so the planner always receives the pair, even when only one box
    // was edited.
    const auto window_changed = [this] {
        planner_.set_window(from_->time(), to_->time());
        redraw();
    };
    // Applied when editing ends, not on every digit typed.
    connect(from_, &QTimeEdit::editingFinished, this, window_changed);
    connect(to_, &QTimeEdit::editingFinished, this, window_changed);
    // currentData is the minute count stored with each item: an item labelled "N мин" carries N.
    connect(slot_, &QComboBox::currentIndexChanged, this, [this] {
        planner_.set_slot_minutes(slot_->currentData().toInt());
        redraw();
    });
    connect(scale_, &QComboBox::currentIndexChanged, this, [this] {
        planner_.set_scale(scale_->currentData().toInt());
        redraw();
    });
    // Paging changes which columns the planner hands out. The buttons' enabled state is refreshed
    // at the end of redraw.
    connect(page_back_, &QPushButton::clicked, this, [this] {
        planner_.page_back();
        redraw();
    });
    connect(page_forward_, &QPushButton::clicked, this, [this] {
        planner_.page_forward();
        redraw();
    });
    connect(create, &QPushButton::clicked, this, &TFM_JOURNAL::create_record);
    connect(refresh, &QPushButton::clicked, this, &TFM_JOURNAL::redraw);
    // The journal is accepted only if some edit reported a save or delete. This lets show_journal
    // tell its caller whether records changed.
    connect(close, &QPushButton::clicked, this, [this] { changed_ ? accept() : reject(); });
    connect(grid_, &QTableWidget::cellClicked, this, &TFM_JOURNAL::cell_tapped);
    // A right-click anywhere proposes the current selection. The click position itself is not
    // used.
    connect(grid_, &QWidget::customContextMenuRequested, this, [this] { propose_selected(); });
    // The first fill runs only after every connection exists.
    redraw();
}

void TFM_JOURNAL::redraw()
{
    // The planner reloads first, so every value read below (columns, slots, items) comes after the
    // reload.
    planner_.reload();
    // The window start snaps to the half hour: the box shows what is used.
    from_->setTime(planner_.window_from());
    const QList<JournalColumn>& columns = planner_.columns();
    // clear() drops all items and header labels, and clearSpans removes the previous bookings'
    // merged cells. Without clearSpans, old spans would swallow the new rows.
    grid_->clear();
    grid_->clearSpans();
    // The count includes an extra time column, so planner column c is drawn in grid column c + 1.
    grid_->setColumnCount(int(columns.size()) + 1);
    grid_->setRowCount(planner_.slot_count());
    QStringList names{QStringLiteral("Время")};
    for (const JournalColumn& c : columns)
        names << c.name;
    grid_->setHorizontalHeaderLabels(names);
    // The time column is only as wide as its text. The object columns stretch over the rest.
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    for (int row = 0; row < grid_->rowCount(); ++row) {
        auto* time = new QTableWidgetItem(planner_.slot_start(row).toString(QStringLiteral("HH:mm")));
        // Time cells are enabled but not selectable, and they carry no record id, so cell_tapped
        // ignores them.
        time->setFlags(Qt::ItemIsEnabled);
        grid_->setItem(row, 0, time);
    }
    // Row height in pixels equals the planner's scale. The minimum is set before the default so
    // that a scale below the header's usual minimum still takes effect.
    grid_->verticalHeader()->setMinimumSectionSize(planner_.scale());
    grid_->verticalHeader()->setDefaultSectionSize(planner_.scale());

    const int window_start = planner_.window().start_minute;
    const int slot = planner_.slot_minutes();
    // Records which cells have already been given to a booking, keyed by row and planner column.
    QSet<std::pair<int, int>> taken; // (row, column) already under a booking
    for (const JournalItem& item : planner_.items()) {
        // Rows are counted from the window start. Example: window 600, slot 30, booking 630–700
        // gives first = 30/30 = 1 and last = (100+29)/30 − 1 = 3. The booking then covers rows
        // 1–3, and a partly covered last slot counts whole. A booking starting at or after the
        // last row gets no rows and is not drawn.
        const int first = (item.span.start - window_start) / slot;
        const int last = std::max(first, (item.span.end - window_start + slot - 1) / slot - 1);
        int rows = 0;
        // The booking grows downward until its last row, the grid's end, or a cell taken by an
        // earlier item in the same column. A later overlapping booking is therefore cut short at
        // the first taken cell.
        while (first + rows <= last && first + rows < grid_->rowCount() && !taken.contains({first + rows, item.column}))
            ++rows;
        if (rows == 0)
            continue; // an older overlapping booking keeps the cells
        for (int r = first; r < first + rows; ++r)
            taken.insert({r, item.column});
        auto* cell = new QTableWidgetItem(item.text());
        // cell_tapped reads this id back to open the record.
        cell->setData(kRecordRole, item.id);
        cell->setBackground(item.color);
        cell->setForeground(journal_text_color_on(item.color));
        // The tooltip shows the exact times, because the drawn rows are rounded out to whole
        // slots.
        cell->setToolTip(item.start.toString(QStringLiteral("HH:mm")) + QStringLiteral(" - ")
                         + item.end.toString(QStringLiteral("HH:mm")));
        // The item goes only in the top row. setSpan merges the rows below it, so the text is
        // drawn once over the whole booking.
        grid_->setItem(first, item.column + 1, cell);
        if (rows > 1)
            grid_->setSpan(first, item.column + 1, rows, 1);
    }
    page_back_->setEnabled(planner_.can_page_back());
    page_forward_->setEnabled(planner_.can_page_forward());
    // The wording follows the planner's mode. The label shows only when there are no columns, and
    // the grid then holds just the time column.
    empty_->setText(planner_.by_employees() ? QStringLiteral("Нет мастеров для записи") : QStringLiteral("Нет столов для записи"));
    empty_->setVisible(columns.isEmpty());
}

void TFM_JOURNAL::cell_tapped(int row, int column)
{
    // The first column holds the times.
    const QTableWidgetItem* cell = grid_->item(row, column);
    // Only a cell with a positive record id opens the editor. The proposal is left empty because
    // show_journal loads the stored record when the id is above 0.
    if (!cell || cell->data(kRecordRole).toInt() <= 0)
        return;
    edit(cell->data(kRecordRole).toInt(), {});
}

void TFM_JOURNAL::propose_selected()
{
    // Only the first selected range counts.
    const QList<QTableWidgetSelectionRange> ranges = grid_->selectedRanges();
    if (ranges.isEmpty())
        return;
    const QTableWidgetSelectionRange& r = ranges.first();
    // A range that touches the time column is refused.
    if (r.leftColumn() < 1)
        return;
    // The grid column is shifted back to the planner's column, and the top and bottom rows give
    // the slot span. Example: rows 2–4 in grid column 3 ask propose(2, 2, 4). When propose returns
    // nothing, no editor opens.
    if (const auto p = planner_.propose(r.leftColumn() - 1, r.topRow(), r.bottomRow()))
        edit(0, *p);
}

void TFM_JOURNAL::create_record()
{
    // A selection takes precedence over the default proposal.
    if (!grid_->selectedRanges().isEmpty()) {
        propose_selected();
        return;
    }
    if (const auto p = planner_.propose_default())
        edit(0, *p);
}

void TFM_JOURNAL::edit(int record_id, const JournalProposal& proposal)
{
    // Nothing happens while open_editor is empty. Once any edit succeeds, changed_ stays true for
    // the dialog's life, and the grid is redrawn only after a reported change.
    if (open_editor && open_editor(record_id, proposal)) {
        changed_ = true;
        redraw();
    }
}

bool show_journal(JournalServices& services, const QString& mode, QWidget* parent)
{
    AppContext& ctx = services.ctx;
    // The planner and form live on this stack frame, and the open_editor lambda captures them, ctx
    // and services by reference. This holds because form.exec() runs the whole journal session
    // inside this call.
    JournalPlanner planner(ctx, mode);
    TFM_JOURNAL form(ctx, planner, parent);
    form.open_editor = [&](int record_id, const JournalProposal& p) {
        // Each open builds a fresh editor in the same mode and gives it the script hook runner.
        JournalRecordEditor editor(ctx, mode);
        editor.run_hook = services.run_hook;
        if (record_id > 0) {
            if (!editor.open_existing(record_id))
                return true; // gone: the planner is drawn anew
        } else {
            // A new record starts from the proposal's employee, object, day and times.
            editor.open_new(p.employee_id, p.object_id, p.day, p.start, p.end);
        }
        TFM_CREATE_JOURNAL_RECORD dialog(ctx, editor, services.open_order, &form);
        return dialog.exec() == QDialog::Accepted;
    };
    // The journal goes full screen over a full-screen parent, takes the parent's size over a
    // windowed one, and is maximised when there is no parent.
    if (parent && parent->isFullScreen())
        form.setWindowState(Qt::WindowFullScreen);
    else if (parent)
        form.resize(parent->size());
    else
        form.setWindowState(Qt::WindowMaximized);
    return form.exec() == QDialog::Accepted;
}

bool show_journal_with_password(JournalServices& services, QWidget* parent)
{
    // The password check names the point password "pwdclient" and shows the quoted journal
    // caption. A refusal returns false without building the planner.
    if (!Rights(services.ctx).check_point_password(QStringLiteral("pwdclient"), QStringLiteral("\"Журнал\""))) {
        services.ctx.port().show_message(QStringLiteral("Не верный пароль!"), MessageOptions::closing_after(1500));
        return false;
    }
    // The password route always opens the journal in mode "bs".
    return show_journal(services, QStringLiteral("bs"), parent);
}
