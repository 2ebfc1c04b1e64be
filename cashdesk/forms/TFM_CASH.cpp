/*
 * Builds the cash desk screen around desk_, which owns the order list, the filter, the selected
 * row and the shift operations. The dialog draws what desk_ reports and forwards taps to it.
 * add_button stores each button in buttons_ under its object name, so that init_desk and the
 * handlers can find it again to show, hide, disable or restyle it. init_desk sets up the buttons
 * and the header texts, then selects the unpaid filter, which refreshes the list. Two timers run
 * only while the dialog is visible: one refreshes the list and one updates the clock.
 */
#include "TFM_CASH.h"

#include "AppContext.h"
#include "Rights.h"
#include "TFM_CASH_OPTIONS.h"
#include "TFM_MORE_OPTIONS.h"
#include "UserPort.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// kPaid and kPrinted colour the indicator cell. kNoEmployee marks the table cell of an order
// without an employee, and kNumberText colours the number and total texts.
const QColor kPrinted(0xf5, 0x9e, 0x0b);
const QColor kPaid(0x16, 0xa3, 0x4a);
const QColor kNoEmployee(0x7e, 0x22, 0xce);
const QColor kNumberText(0x1d, 0x4e, 0xd8);

// The order must match the header labels and the texts array in refresh_list. ColumnCount stays
// last so that it equals the number of columns.
enum Column { Indicator, Number, PayType, Total, Table, Employee, Client, Status, ColumnCount };

// For example, 150.0 gives "150" and 150.5 gives "150.50". The cast truncates, so only a whole
// value compares equal to it.
QString money_text(double value)
{
    // Whole amounts without decimals, others with two, as the desk shows them.
    return value == double(qint64(value)) ? QString::number(qint64(value)) : QString::number(value, 'f', 2);
}

} // namespace

// desk_ gets the same context, hooks and mode. The mode chooses the title here and, in init_desk,
// which buttons are shown.
TFM_CASH::TFM_CASH(AppContext& ctx, CashDeskHooks& hooks, bool cashier_mode, QWidget* parent)
    : QDialog(parent), ctx_(ctx), hooks_(hooks), desk_(ctx, hooks, cashier_mode)
{
    setObjectName(QStringLiteral("TFM_CASH"));
    setWindowTitle(cashier_mode ? QStringLiteral("Кассир") : QStringLiteral("Администратор зала"));
    setModal(true);
    // Lower than the program's usual buttons (still well above a finger's
    // size): the desk's list, its actions and both report rows share a
    // 768-high screen.
    setStyleSheet(QStringLiteral("#TFM_CASH QPushButton { min-height: 48px; }"));
    auto* column = new QVBoxLayout(this);

    auto* filters = new QHBoxLayout;
    filters->addWidget(add_button(QStringLiteral("btn_paid"), QStringLiteral("Оплаченные"), [this] { select_filter(DeskFilter::Paid); }), 1);
    filters->addWidget(add_button(QStringLiteral("btn_unpaid"), QStringLiteral("Неоплаченные"), [this] { select_filter(DeskFilter::Unpaid); }), 1);
    filters->addWidget(add_button(QStringLiteral("btn_all"), QStringLiteral("Все"), [this] { select_filter(DeskFilter::All); }), 1);
    filters->addWidget(add_button(QStringLiteral("btn_options"), QStringLiteral("Опции"), [this] { open_options(); }), 1);
    filters->addWidget(add_button(QStringLiteral("btn_open_change"), QStringLiteral("Открыть смену"), [this] {
        // The button is off while the shift opens, so repeated taps cannot start a second open. A
        // successful open runs init_desk again, which swaps the open and close buttons and updates
        // the period.
        buttons_.value(QStringLiteral("btn_open_change"))->setEnabled(false);
        if (desk_.open_shift())
            init_desk();
        buttons_.value(QStringLiteral("btn_open_change"))->setEnabled(true);
    }), 1);
    filters->addWidget(add_button(QStringLiteral("btn_close_change"), QStringLiteral("Закрыть смену"), [this] { close_shift_clicked(); }), 1);
    column->addLayout(filters);

    // The employee's full name on a line of its own (wrapping when it is
    // very long), the shift's two moments and the clock below it.
    auto* info = new QGridLayout;
    employee_ = new QLabel(this);
    employee_->setObjectName(QStringLiteral("lbl_employee"));
    employee_->setWordWrap(true);
    period_ = new QLabel(this);
    period_->setObjectName(QStringLiteral("lbl_period"));
    clock_ = new QLabel(this);
    clock_->setObjectName(QStringLiteral("lbl_clock"));
    for (QLabel* l : {employee_, period_, clock_})
        l->setStyleSheet(QStringLiteral("QLabel { font-size: 14pt; font-weight: bold; }"));
    info->addWidget(employee_, 0, 0, 1, 2);
    info->addWidget(period_, 1, 0);
    info->addWidget(clock_, 1, 1);
    info->setColumnStretch(0, 1);
    clock_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(info);

    auto* middle = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    grid_ = new QTableWidget(0, ColumnCount, this);
    grid_->setObjectName(QStringLiteral("grid_orders"));
    grid_->setHorizontalHeaderLabels({QString(), QStringLiteral("№"), QStringLiteral("Тип оплаты"), QStringLiteral("Итого"),
                                      QStringLiteral("Стол"), QStringLiteral("Сотрудник"), QStringLiteral("Клиент"),
                                      QStringLiteral("Статус")});
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(40);
    // Long names wrap and their rows grow, never below a finger's height.
    grid_->verticalHeader()->setMinimumSectionSize(40);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid_->setWordWrap(true);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The cashier's choice goes to the desk, which keeps it across refreshes.
    connect(grid_, &QTableWidget::itemSelectionChanged, this, [this] {
        // filling_ is true while refresh_list rebuilds the grid, so selection changes caused by
        // repopulating do not overwrite the row the desk remembers. -1 tells the desk that nothing
        // is selected.
        if (!filling_)
            desk_.select_row(grid_->selectedItems().isEmpty() ? -1 : grid_->currentRow());
    });
    grid_->setStyleSheet(QStringLiteral("QTableWidget { font-size: 13pt; } QTableWidget::item:selected { color: white; }"
                                        " QHeaderView::section { font-size: 12pt; }"));
    // Number columns take the room their texts need; the names share the rest.
    QHeaderView* header = grid_->horizontalHeader();
    // The minimum is lowered so the header allows the indicator column to stay a fixed 10-pixel
    // colour strip.
    header->setMinimumSectionSize(10);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    grid_->setColumnWidth(0, 10);
    for (int c = 1; c <= Total; ++c)
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // Table through Status stretch first. The loop below sets Table, Client and Status back to
    // content width, which leaves only Employee stretching.
    for (int c = Table; c < ColumnCount; ++c)
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    // The table, the client and the status read whole; the employee's name takes the rest and wraps.
    for (int c : {Table, Client, Status})
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    left->addWidget(grid_, 1);
    auto* navigator = new QHBoxLayout;
    // Each button holds a function giving its target row, and move_cursor clamps it. So ◀ on row 0
    // (target -1) stays on row 0, and ▶ on the last row stays there. With no current row,
    // currentRow is -1, so ▶ goes to row 0.
    const std::pair<const char*, std::function<int()>> moves[] = {
        {"|◀", [] { return 0; }},
        {"◀", [this] { return grid_->currentRow() - 1; }},
        {"▶", [this] { return grid_->currentRow() + 1; }},
        {"▶|", [this] { return grid_->rowCount() - 1; }},
    };
    for (const auto& [caption, target] : moves) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setAutoDefault(false);
        b->setMinimumHeight(56);
        // The function is copied into the slot, because the moves array ends with the constructor.
        connect(b, &QPushButton::clicked, this, [this, target = target] { move_cursor(target()); });
        navigator->addWidget(b, 1);
    }
    left->addLayout(navigator);
    middle->addLayout(left, 1);

    auto* actions = new QVBoxLayout;
    actions->addWidget(add_button(QStringLiteral("btn_pay"), QStringLiteral("Оплата"), [this] {
        // After payment the list refreshes under the current filter. After a prepayment the unpaid
        // filter is chosen instead, which refreshes the list as well.
        desk_.pay(selected());
        refresh_list();
    }));
    actions->addWidget(add_button(QStringLiteral("btn_prepay"), QStringLiteral("Предоплата"), [this] {
        desk_.prepay(selected());
        select_filter(DeskFilter::Unpaid);
    }));
    actions->addWidget(add_button(QStringLiteral("btn_view"), QStringLiteral("Просмотр"), [this] {
        desk_.view_order(selected());
        refresh_list();
    }));
    actions->addWidget(add_button(QStringLiteral("btn_up"), QStringLiteral("Вверх"), [this] { move_cursor(grid_->currentRow() - 1); }));
    actions->addWidget(add_button(QStringLiteral("btn_down"), QStringLiteral("Вниз"), [this] { move_cursor(grid_->currentRow() + 1); }));
    actions->addWidget(add_button(QStringLiteral("btn_cash"), QStringLiteral("Касса"), [this] { open_cash_options(); }));
    actions->addStretch(1);
    // Every button in the actions column gets the same width. The stretch has no widget and is
    // skipped.
    for (int i = 0; i < actions->count(); ++i)
        if (QWidget* w = actions->itemAt(i)->widget())
            w->setFixedWidth(170);
    middle->addLayout(actions);
    column->addLayout(middle, 1);

    auto* reports = new QHBoxLayout;
    reports->addWidget(add_button(QStringLiteral("btn_total_report"), QStringLiteral("Итоговый отчет"), [this] {
        // A second tap while the report runs is ignored.
        QPushButton* b = buttons_.value(QStringLiteral("btn_total_report"));
        b->setEnabled(false);
        desk_.total_report();
        b->setEnabled(true);
    }), 1);
    reports->addWidget(add_button(QStringLiteral("btn_other_reports"), QStringLiteral("Другие отчеты"), [this] {
        if (hooks_.other_reports)
            hooks_.other_reports();
        else
            ctx_.port().show_message(not_available_text());
    }), 1);
    reports->addWidget(add_button(QStringLiteral("btn_x_report"), QStringLiteral("X-Report"), [this] { desk_.x_report(); }), 1);
    reports->addWidget(add_button(QStringLiteral("btn_z_report"), QStringLiteral("Z-Report"), [this] { web_z_clicked(); }), 1);
    column->addLayout(reports);
    auto* others = new QHBoxLayout;
    others->addWidget(add_button(QStringLiteral("btn_note"), QStringLiteral("Примечание к смене"), [this] { desk_.edit_shift_note(); }), 1);
    others->addWidget(add_button(QStringLiteral("btn_booking"), QStringLiteral("Бронирование"), [this] {
        // A wrong point password shows a message that closes after 1500 ms, and the booking hook
        // is not called.
        if (!Rights(ctx_).check_point_password(QStringLiteral("pwdclient"), QStringLiteral("\"Журнал\""))) {
            ctx_.port().show_message(QStringLiteral("Не верный пароль!"), MessageOptions::closing_after(1500));
            return;
        }
        if (hooks_.booking)
            hooks_.booking();
        else
            ctx_.port().show_message(not_available_text());
    }), 1);
    others->addWidget(add_button(QStringLiteral("btn_chat"), QStringLiteral("Чат"), [this] {
        if (hooks_.chat)
            hooks_.chat();
    }), 1);
    // Exit rejects the dialog, so show_cash_desk returns false.
    QPushButton* leave = add_button(QStringLiteral("btn_exit"), QStringLiteral("Выход"), [this] { reject(); });
    leave->setProperty("role", "secondary");
    others->addWidget(leave, 1);
    column->addLayout(others);

    // The timers are created stopped; showEvent starts them.
    list_timer_ = new QTimer(this);
    list_timer_->setInterval(15000);
    connect(list_timer_, &QTimer::timeout, this, &TFM_CASH::refresh_list);
    clock_timer_ = new QTimer(this);
    clock_timer_->setInterval(60000);
    connect(clock_timer_, &QTimer::timeout, this,
            [this] { clock_->setText(ctx_.clock().now().toString(QStringLiteral("d.M.yyyy hh:mm"))); });
    // This must come after every button is made, because init_desk looks buttons up by name and
    // uses them without checking.
    init_desk();
}

QPushButton* TFM_CASH::add_button(const QString& name, const QString& caption, const std::function<void()>& action)
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setMinimumHeight(56);
    // Smaller than the program's default button text: the desk has many
    // buttons in a row and must fit a 1024x768 terminal.
    b->setStyleSheet(QStringLiteral("QPushButton { font-size: 15pt; padding: 2px 4px; min-width: 0; }"));
    // The action is connected with this as context, so it never runs after the dialog is gone.
    connect(b, &QPushButton::clicked, this, action);
    buttons_.insert(name, b);
    return b;
}

void TFM_CASH::init_desk()
{
    const bool cashier = desk_.cashier_mode();
    const WorkplaceSettings& w = ctx_.workplace();
    const int status = desk_.shifts().change_status();
    // Payment, prepayment and the cash options exist only in cashier mode.
    for (const char* name : {"btn_cash", "btn_prepay", "btn_pay"})
        buttons_.value(QLatin1String(name))->setVisible(cashier);
    // A status of 1 shows the open button and 0 shows the close button. Any other status hides
    // both.
    buttons_.value(QStringLiteral("btn_open_change"))->setVisible(cashier && status == 1);
    buttons_.value(QStringLiteral("btn_close_change"))->setVisible(cashier && status == 0);
    buttons_.value(QStringLiteral("btn_open_change"))->setProperty("role", "primary");
    buttons_.value(QStringLiteral("btn_close_change"))->setProperty("role", "warning");
    // The X-report needs use_FR equal to 1. The Z-report also needs which_fr_use equal to 99.
    buttons_.value(QStringLiteral("btn_x_report"))->setVisible(w.use_FR == 1);
    buttons_.value(QStringLiteral("btn_z_report"))->setVisible(w.use_FR == 1 && w.which_fr_use == 99);
    buttons_.value(QStringLiteral("btn_chat"))->setVisible(bool(hooks_.chat));
    employee_->setText(desk_.employee_caption());
    period_->setText(desk_.shifts().period_text());
    clock_->setText(ctx_.clock().now().toString(QStringLiteral("d.M.yyyy hh:mm")));
    // Every re-initialisation returns to the unpaid filter and refreshes the list through
    // select_filter.
    select_filter(DeskFilter::Unpaid);
}

void TFM_CASH::select_filter(DeskFilter filter)
{
    desk_.set_filter(filter);
    // The chosen filter stands out; the list reads the filter from the desk.
    const std::pair<const char*, DeskFilter> filters[] = {
        {"btn_paid", DeskFilter::Paid}, {"btn_unpaid", DeskFilter::Unpaid}, {"btn_all", DeskFilter::All}};
    for (const auto& [name, value] : filters) {
        QPushButton* b = buttons_.value(QLatin1String(name));
        // Style rules that depend on the role property apply only after the widget is unpolished
        // and polished again. Setting the property alone does not restyle the button.
        b->setProperty("role", value == filter ? "primary" : QVariant());
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
    refresh_list();
}

void TFM_CASH::refresh_list()
{
    // When the refresh fails, the rows, the colours and the selection stay as they were.
    if (!desk_.refresh())
        return; // the grid keeps what it showed
    // The rollback puts filling_ back when the function ends, on every exit path.
    const QScopedValueRollback<bool> filling(filling_, true);
    const QList<DeskOrderRow>& rows = desk_.rows();
    // Every cell is recreated from the desk's rows. setItem replaces the item that was in that
    // cell before.
    grid_->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const DeskOrderRow& o = rows.at(r);
        const QString texts[] = {QString(), o.visible_id, o.pay_name, money_text(o.total_sum), o.table_name,
                                 o.emp_name, o.client_name, o.status};
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            if (c == Number || c == Total)
                item->setForeground(kNumberText);
            grid_->setItem(r, c, item);
        }
        // A closed order shows the paid colour even when it was also printed.
        if (o.closed == 1)
            grid_->item(r, Indicator)->setBackground(kPaid);
        else if (o.printed == 1)
            grid_->item(r, Indicator)->setBackground(kPrinted);
        if (o.employee_id == 0) {
            grid_->item(r, Table)->setBackground(kNoEmployee);
            grid_->item(r, Table)->setForeground(Qt::white);
        }
    }
    // The desk keeps the chosen row by index across refreshes. With -1, the selection and the
    // current item are both cleared, so navigation starts again from no row.
    const int chosen = desk_.selected_row();
    if (chosen >= 0) {
        grid_->selectRow(chosen);
    } else {
        grid_->clearSelection();
        grid_->setCurrentItem(nullptr);
    }
}

const DeskOrderRow* TFM_CASH::selected() const { return desk_.selected(); }

void TFM_CASH::move_cursor(int to_row)
{
    // On an empty grid nothing happens; otherwise the target is clamped into the existing rows.
    if (grid_->rowCount() > 0)
        grid_->selectRow(std::clamp(to_row, 0, grid_->rowCount() - 1));
}

void TFM_CASH::open_options()
{
    TFM_MORE_OPTIONS options(ctx_, hooks_, desk_.cashier_mode(), selected(), this);
    options.exec();
    // init_desk runs however the options dialog was closed, so the buttons, the labels and the
    // list show the state as it is after it.
    init_desk();
}

void TFM_CASH::open_cash_options()
{
    ::open_cash_options(ctx_, hooks_, this);
}

void TFM_CASH::close_shift_clicked()
{
    QPushButton* b = buttons_.value(QStringLiteral("btn_close_change"));
    // The close button is off while the shift closes, so repeated taps cannot start a second
    // close.
    b->setEnabled(false);
    after_close(desk_.close_shift());
    b->setEnabled(true);
}

// The Z-report both reports and closes the shift, so it ends the same way as a plain close.
void TFM_CASH::web_z_clicked() { after_close(desk_.web_z_report_and_close()); }

void TFM_CASH::after_close(bool closed)
{
    // After a failed close, the screen stays as it was.
    if (!closed)
        return;
    // When the desk says to leave, the dialog is rejected. The sync hook is queued through a zero
    // timer instead of being called here, so it runs from the event loop after this handler has
    // returned.
    if (desk_.leave_after_close()) {
        reject();
        // Back to the login pad and the next synchronisation at once.
        if (hooks_.run_sync_now)
            QTimer::singleShot(0, hooks_.run_sync_now);
        return;
    }
    // Staying on the screen shows the new shift status and its buttons through init_desk.
    init_desk();
}

void TFM_CASH::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    list_timer_->start();
    clock_timer_->start();
}

void TFM_CASH::hideEvent(QHideEvent* event)
{
    // The timers stop before the base handler runs, so no refresh fires while the dialog is
    // hidden.
    list_timer_->stop();
    clock_timer_->stop();
    QDialog::hideEvent(event);
}

bool show_cash_desk(AppContext& ctx, CashDeskHooks& hooks, bool cashier_mode, QWidget* parent)
{
    TFM_CASH desk(ctx, hooks, cashier_mode, parent);
    // A full-screen parent gets a full-screen desk, and any other parent gets a desk of its size.
    // Without a parent, the dialog keeps its own size.
    if (parent && parent->isFullScreen())
        desk.setWindowState(Qt::WindowFullScreen);
    else if (parent)
        desk.resize(parent->size());
    // True only when the dialog ends with Accepted; the exit button rejects.
    return desk.exec() == QDialog::Accepted;
}
