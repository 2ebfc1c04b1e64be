/*
 * A modal sales dialog that draws the state kept by SalesLogic (order lines, menu page, button
 * flags) and SalesScreen (header texts, layout flags, tabs, message line) and passes taps and keys
 * back to them. Header and most bottom buttons go through act(), which runs the action, closes the
 * dialog with screen_.close_result once finish_close() agrees, and otherwise rebuilds the tabs and
 * repaints. refresh() fills the header, the order grid and, depending on page_state.layout, either
 * a grid of menu buttons or a menu table. The refreshing_ and filling_tabs_ flags keep the signals
 * raised by repainting from writing back into the logic or starting another repaint. Buttons are
 * kept in buttons_ by object name, so the builders must run before fill_header looks them up.
 */
#include "TFM_SALES.h"

#include "AppContext.h"
#include "KeyBindings.h"
#include "UserPort.h"
#include "MenuButton.h"
#include "SalesLogic.h"
#include "SalesScreen.h"
#include "TFM_ORDERSTAT.h"
#include "TFM_STOP_LIST.h"
#include "WorkstationSettings.h"
#include "texts.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Background colours for group buttons, ordinary items, stopped items and order lines already
// saved.
const QColor kGroupColor(38, 97, 156);
const QColor kItemColor(250, 250, 246);
const QColor kStoppedColor(148, 148, 148);
const QColor kSavedRowColor(226, 239, 218);

// NoFocus keeps a tap from taking the keyboard focus, and autoDefault off keeps Enter from
// pressing the button.
QPushButton* touch_button(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setMinimumHeight(64);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The builders run first: fill_tabs and refresh read div_tab, the labels and buttons_, which are
// all set up here.
TFM_SALES::TFM_SALES(AppContext& ctx, SalesLogic& logic, SalesScreen& screen, MenuCache& cache, QWidget* parent)
    : QDialog(parent), ctx_(ctx), logic_(logic), screen_(screen), cache_(cache)
{
    setObjectName(QStringLiteral("TFM_SALES"));
    setWindowTitle(QStringLiteral("Продажа"));
    setModal(true);
    setMinimumSize(1000, 700);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    working_area = new QWidget(this);
    working_area->setObjectName(QStringLiteral("working_area"));
    // Hidden while an operation runs, so nothing in it is tapped twice; it
    // keeps its place, so the buttons below do not jump under the finger.
    QSizePolicy keep_place = working_area->sizePolicy();
    keep_place.setRetainSizeWhenHidden(true);
    working_area->setSizePolicy(keep_place);
    auto* work = new QVBoxLayout(working_area);
    work->setContentsMargins(0, 0, 0, 0);
    work->setSpacing(4);
    work->addWidget(build_header());
    div_tab = new QTabBar(working_area);
    div_tab->setObjectName(QStringLiteral("div_tab"));
    div_tab->setExpanding(false);
    div_tab->setStyleSheet(QStringLiteral("QTabBar::tab { min-height: 40px; padding: 4px 14px; font-size: 16px; }"));
    // fill_tabs removes and adds tabs, which emits currentChanged; without the flag every rebuild
    // would call change_tab and act, and act calls fill_tabs again.
    connect(div_tab, &QTabBar::currentChanged, this, [this](int index) {
        if (filling_tabs_)
            return;
        act([this, index] { screen_.change_tab(index); });
    });
    work->addWidget(div_tab);
    auto* body = new QHBoxLayout;
    body->addWidget(build_order_side(), 6);
    body->addWidget(build_menu_side(), 5);
    work->addLayout(body, 1);
    column->addWidget(working_area, 1);
    lbl_message = new QLabel(this);
    lbl_message->setObjectName(QStringLiteral("lbl_message"));
    lbl_message->setProperty("role", "warning");
    column->addWidget(lbl_message);
    column->addWidget(build_bottom());

    // A scanner types faster than a person: a pause clears a stray key.
    scan_timer_.setSingleShot(true);
    // A pause of 600 ms after the last printable key empties the buffer, so a stray keystroke does
    // not end up at the front of the next scanned code.
    scan_timer_.setInterval(600);
    connect(&scan_timer_, &QTimer::timeout, this, [this] { scan_buffer_.clear(); });

    // The clock (and the customer display's return to its default texts)
    // every second, the menu every 15 seconds; both read the program's clock.
    connect(&tmr_clock, &QTimer::timeout, this, [this] {
        lbl_clock->setText(screen_.tmr_clockTimer());
        screen_.tmr_displayTimer();
    });
    tmr_clock.start(1000);
    connect(&tmr_menu_refresh, &QTimer::timeout, this, [this] {
        // The screen's timer step reports whether the menu needs a repaint.
        if (screen_.tmr_menu_refreshTimer())
            refresh();
    });
    tmr_menu_refresh.start(15000);

    // The refreshing_ check stops a change reported during a repaint from starting a second,
    // nested repaint.
    logic_.changed = [this] {
        if (!refreshing_)
            refresh();
    };
    // Both objects share the one callback, so a change in either repaints the whole screen.
    screen_.changed = logic_.changed;
    // A tab change only rebuilds the tab bar; the rest waits for changed or act.
    screen_.tabs_changed = [this] { fill_tabs(); };
    lbl_clock->setText(screen_.tmr_clockTimer());
    fill_tabs();
    refresh();
}

// Created without text; fill_header writes the caption, and the button is registered under its
// object name for that lookup.
QPushButton* TFM_SALES::header_button(const QString& name)
{
    auto* button = new QPushButton(header_panel);
    button->setObjectName(name);
    button->setMinimumHeight(54);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton { font-size: 14px; padding: 2px 4px; }"));
    buttons_.insert(name, button);
    return button;
}

QWidget* TFM_SALES::build_header()
{
    header_panel = new QWidget(this);
    header_panel->setObjectName(QStringLiteral("header_panel"));
    auto* rows = new QVBoxLayout(header_panel);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* top = new QHBoxLayout;
    lbl_order = new QLabel(header_panel);
    lbl_order->setObjectName(QStringLiteral("lbl_order"));
    lbl_order->setProperty("role", "caption");
    lbl_order->setWordWrap(true);
    lbl_price_type = new QLabel(header_panel);
    lbl_price_type->setObjectName(QStringLiteral("lbl_price_type"));
    lbl_clock = new QLabel(header_panel);
    lbl_clock->setObjectName(QStringLiteral("lbl_clock"));
    lbl_clock->setProperty("role", "caption");
    lbl_total = new QLabel(header_panel);
    lbl_total->setObjectName(QStringLiteral("lbl_total"));
    lbl_total->setProperty("role", "title");
    lbl_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(lbl_order, 1);
    top->addWidget(lbl_price_type);
    top->addWidget(lbl_clock);
    top->addWidget(lbl_total);
    rows->addLayout(top);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    // Each object name here must match an entry of kFields in fill_header, which finds these
    // buttons by name.
    const struct
    {
        const char* name;
        void (SalesScreen::*action)();
    } kHeader[] = {
        {"btn_client", &SalesScreen::btn_clientClick},         {"btn_table", &SalesScreen::btn_tableClick},
        {"btn_guest_count", &SalesScreen::btn_guest_countClick}, {"btn_discount", &SalesScreen::btn_discountClick},
        {"btn_sum_discount", &SalesScreen::btn_sum_discountClick}, {"btn_service", &SalesScreen::btn_serviceClick},
        {"btn_employee", &SalesScreen::btn_employeeClick},
    };
    for (const auto& h : kHeader) {
        QPushButton* button = header_button(QString::fromLatin1(h.name));
        // The member pointer is copied into the lambda by value because kHeader is local and gone
        // by the time a click arrives.
        const auto action = h.action;
        connect(button, &QPushButton::clicked, this, [this, action] { act([this, action] { (screen_.*action)(); }); });
        actions->addWidget(button, 1);
    }
    rows->addLayout(actions);
    return header_panel;
}

QWidget* TFM_SALES::build_bottom()
{
    auto* panel = new QWidget(this);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const struct
    {
        const char* text;
        const char* name;
        const char* role;
        std::function<void(TFM_SALES*)> action;
    } kBottom[] = {
        {"Оплата", "btn_pay", "primary", [](TFM_SALES* f) { f->act([f] { f->screen_.btn_payClick(); }); }},
        {"Печать счета", "btn_print", "primary", [](TFM_SALES* f) { f->act([f] { f->screen_.btn_printClick(); }); }},
        {"Примечание к счету", "btn_order_note", nullptr, [](TFM_SALES* f) { f->act([f] { f->screen_.btn_order_noteClick(); }); }},
        {"Статус заказов", "btn_order_status", nullptr,
         [](TFM_SALES* f) {
             // Opened directly rather than through act, so closing it neither checks finish_close
             // nor rebuilds the tabs; it takes the sales dialog's size.
             TFM_ORDERSTAT status(f->ctx_, f->screen_.board, f);
             status.resize(f->size());
             status.exec();
         }},
        {"Заявка", "btn_request", nullptr, [](TFM_SALES* f) { f->act([f] { f->screen_.btn_requestClick(); }); }},
        {"Журнал", "btn_journal", nullptr,
         [](TFM_SALES* f) {
             // Journal, materials and chat run an optional hook when one is set, otherwise
             // not_available shows a notice; none of the three repaints the screen.
             if (f->screen_.hooks.journal)
                 f->screen_.hooks.journal();
             else
                 f->screen_.not_available(QStringLiteral("Журнал"));
         }},
        {"Матер.", "btn_materials", nullptr,
         [](TFM_SALES* f) {
             if (f->screen_.hooks.materials)
                 f->screen_.hooks.materials();
             else
                 f->screen_.not_available(QStringLiteral("Материалы"));
         }},
        {"Чат", "btn_chat", nullptr,
         [](TFM_SALES* f) {
             if (f->screen_.hooks.chat)
                 f->screen_.hooks.chat();
             else
                 f->screen_.not_available(QStringLiteral("Чат"));
         }},
        {"Стоп лист", "btn_stop_list", nullptr,
         [](TFM_SALES* f) {
             // When the stop-list screen returns true, the current page is reloaded from its
             // parent_id so new stop marks show; the repaint happens either way.
             if (open_stop_list_screen(f->ctx_, f->cache_, f))
                 f->logic_.show_page(f->logic_.page_state.parent_id);
             f->refresh();
         }},
        {"Назад", "btn_back", "secondary", [](TFM_SALES* f) { f->act([f] { f->screen_.btn_backClick(); }); }},
        {"Выход", "btn_exit", "secondary", [](TFM_SALES* f) { f->act([f] { f->screen_.btn_exitClick(); }); }},
    };
    for (const auto& b : kBottom) {
        // Captions are UTF-8 in the source (Cyrillic); object names are plain ASCII.
        QPushButton* button = touch_button(QString::fromUtf8(b.text), QString::fromLatin1(b.name), panel);
        if (b.role)
            button->setProperty("role", b.role);
        button->setStyleSheet(QStringLiteral("QPushButton { font-size: 16px; padding: 2px 6px; }"));
        // Wide enough for its caption: a long one never loses its ends.
        button->ensurePolished();
        // ensurePolished applies the 16px style first, so the caption is measured in the font it
        // will be drawn in; 36 px covers padding and frame.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 36);
        const auto action = b.action;
        // The std::function is copied into the connection for the same reason as in build_header:
        // kBottom does not outlive this function.
        connect(button, &QPushButton::clicked, this, [this, action] { action(this); });
        buttons_.insert(QString::fromLatin1(b.name), button);
        row->addWidget(button, 1);
    }
    return panel;
}

// Every routed action is followed by the close check; the timers are stopped before done() so no
// later tick touches the screen, and done() hands close_result to exec's caller.
void TFM_SALES::act(const std::function<void()>& action)
{
    action();
    if (screen_.finish_close()) {
        tmr_clock.stop();
        tmr_menu_refresh.stop();
        QDialog::done(screen_.close_result);
        return;
    }
    // Without a close, tabs and the whole screen are repainted even if the action changed nothing.
    fill_tabs();
    refresh();
}

void TFM_SALES::fill_tabs()
{
    filling_tabs_ = true;
    while (div_tab->count() > 0)
        div_tab->removeTab(0);
    for (const DeferredTab& t : screen_.tabs)
        div_tab->addTab(t.caption);
    // The current tab is set only after all tabs exist, still inside the filling_tabs_ guard.
    div_tab->setCurrentIndex(screen_.current_tab);
    div_tab->setVisible(screen_.layout.tabs);
    filling_tabs_ = false;
}

void TFM_SALES::fill_header()
{
    // repaint_header supplies the texts, and the layout flags decide which fields are shown.
    const HeaderTexts t = screen_.repaint_header();
    const SalesScreenLayout& l = screen_.layout;
    lbl_order->setText(t.order_label);
    lbl_total->setText(QStringLiteral("Итого: ") + t.total);
    lbl_price_type->setText(t.price_type);
    lbl_price_type->setVisible(t.price_type_shown);
    const struct
    {
        const char* name;
        QString caption;
        bool shown;
    } kFields[] = {
        {"btn_client", QStringLiteral("Клиент\n") + t.client, true},
        {"btn_table", QStringLiteral("Стол\n") + t.table, l.table && ctx_.run().interface_code != 11},
        {"btn_guest_count", QStringLiteral("Гости\n") + t.guests, l.guests},
        {"btn_discount", QStringLiteral("Скидка\n") + t.discount, l.discount},
        {"btn_sum_discount", QStringLiteral("Скидка суммой\n") + t.sum_discount, l.sum_discount},
        {"btn_service", QStringLiteral("Обслуж.\n") + t.service, l.service},
        {"btn_employee", QStringLiteral("Сотрудник\n") + t.employee, l.employee},
    };
    for (const auto& f : kFields) {
        // Each name here was registered by build_header; every field shares the logic's header
        // enable flag.
        QPushButton* b = buttons_.value(QString::fromLatin1(f.name));
        b->setText(f.caption);
        b->setVisible(f.shown);
        b->setEnabled(logic_.buttons.header);
    }
    // Runs after the loop so the discount button's extra condition, manual_discount_enabled,
    // overrides the enable set there.
    buttons_.value(QStringLiteral("btn_discount"))->setEnabled(logic_.buttons.header && l.manual_discount_enabled);
    const struct
    {
        const char* name;
        bool shown;
    } kBottom[] = {
        {"btn_pay", l.btn_pay && logic_.buttons.payment}, {"btn_print", l.btn_print},
        {"btn_order_note", l.btn_order_note},             {"btn_order_status", l.btn_order_status},
        {"btn_request", l.btn_request},                   {"btn_journal", l.btn_journal},
        {"btn_materials", l.btn_materials},               {"btn_chat", l.btn_chat},
        {"btn_back", l.btn_back},
    };
    for (const auto& b : kBottom)
        buttons_.value(QString::fromLatin1(b.name))->setVisible(b.shown);
    // These line-action buttons come from build_order_side; line discount needs both the discount
    // and manual-discount flags.
    buttons_.value(QStringLiteral("btn_price"))->setVisible(l.btn_change_price);
    buttons_.value(QStringLiteral("btn_line_discount"))->setVisible(l.discount && l.manual_discount_enabled);
    buttons_.value(QStringLiteral("btn_line_service"))->setVisible(l.service);
    search_panel->setVisible(l.search_panel);
    edt_barcode->setVisible(l.barcode);
    edt_barcode->setPlaceholderText(l.barcode_caption);
    lbl_message->setText(screen_.message_line);
    lbl_message->setVisible(!screen_.message_line.isEmpty());
    // The working area keeps its size when hidden (see the constructor), so only its content
    // disappears.
    working_area->setVisible(screen_.working_area_shown);
}

QWidget* TFM_SALES::build_order_side()
{
    auto* side = new QWidget(this);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    // Six columns, one for each field of OrderGridRow that fill_order_grid writes.
    grid_order = new QTableWidget(0, 6, side);
    grid_order->setObjectName(QStringLiteral("grid_order"));
    grid_order->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Наименование"), QStringLiteral("Кол-во"),
                                           QStringLiteral("Цена"), QStringLiteral("Сумма"), QStringLiteral("Скидка\nСервис")});
    grid_order->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_order->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_order->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_order->setFocusPolicy(Qt::NoFocus);
    grid_order->verticalHeader()->hide();
    grid_order->verticalHeader()->setDefaultSectionSize(52);
    // A long name wraps and its row grows with it, also when the columns are
    // laid out after the lines were filled in.
    grid_order->verticalHeader()->setMinimumSectionSize(52);
    grid_order->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid_order->setWordWrap(true);
    grid_order->setStyleSheet(QStringLiteral("QTableWidget { font-size: 14pt; }"));
    QHeaderView* header = grid_order->horizontalHeader();
    header->setStyleSheet(QStringLiteral("QHeaderView::section { font-size: 15px; padding: 2px; }"));
    // The figures get the width of their captions and of six-digit sums in
    // the grid's own type; the name keeps the rest and wraps.
    grid_order->ensurePolished();
    const QFontMetrics cells(grid_order->font());
    QFont caption_font = header->font();
    caption_font.setPixelSize(15);
    caption_font.setBold(true);
    const QFontMetrics captions(caption_font);
    const int air = 14;
    // Zero for the name column means it is not resized and stretches instead. If "999999" measures
    // 70 px in the cell font, for example, price and sum get 84 px each.
    const int widths[] = {cells.horizontalAdvance(QStringLiteral("99")) + air, 0,
                          std::max(captions.horizontalAdvance(QStringLiteral("Кол-во")), cells.horizontalAdvance(QStringLiteral("99.5"))) + air,
                          cells.horizontalAdvance(QStringLiteral("999999")) + air, cells.horizontalAdvance(QStringLiteral("999999")) + air,
                          captions.horizontalAdvance(QStringLiteral("Сервис")) + air};
    // All sections are set Fixed first and the name column Stretch second; the reverse order would
    // undo the stretch.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int c = 0; c < 6; ++c)
        if (widths[c])
            header->resizeSection(c, widths[c]);
    // setRowCount, setItem and selectRow inside refresh also move the current cell; refreshing_
    // keeps those moves from overwriting the row the logic remembers.
    connect(grid_order, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!refreshing_)
            logic_.selected_row = row;
    });
    column->addWidget(grid_order, 1);

    auto* action_panel = new QWidget(side);
    // Four line actions a row: the buttons drop the wide minimum of ordinary ones.
    action_panel->setStyleSheet(QStringLiteral("QPushButton { font-size: 17px; min-width: 0; padding: 4px 4px; }"));
    auto* actions = new QGridLayout(action_panel);
    actions->setContentsMargins(0, 0, 0, 0);
    const struct
    {
        const char* text;
        const char* name;
        void (SalesLogic::*action)(int);
    } kActions[] = {
        {"Кол-во", "btn_count", &SalesLogic::change_count},   {"Изм. цену", "btn_price", &SalesLogic::change_price},
        {"Скидка", "btn_line_discount", &SalesLogic::line_discount}, {"Сервис", "btn_line_service", &SalesLogic::line_service},
        {"Примечание", "btn_note", &SalesLogic::note_row},   {"Повторить", "btn_repeat", &SalesLogic::repeat_row},
        {"Удалить", "btn_delete", &SalesLogic::delete_row},
    };
    int i = 0;
    for (const auto& a : kActions) {
        QPushButton* button = touch_button(QString::fromUtf8(a.text), QString::fromLatin1(a.name), action_panel);
        const auto action = a.action;
        connect(button, &QPushButton::clicked, this, [this, action] { run_on_row(action); });
        buttons_.insert(QString::fromLatin1(a.name), button);
        // Four buttons per row: the seven actions fill row 0 with four and row 1 with three, in
        // columns 0 to 2.
        actions->addWidget(button, i / 4, i % 4);
        ++i;
    }
    column->addWidget(action_panel);
    return side;
}

QWidget* TFM_SALES::build_menu_side()
{
    auto* side = new QWidget(this);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    search_panel = new QWidget(side);
    auto* search = new QHBoxLayout(search_panel);
    search->setContentsMargins(0, 0, 0, 0);
    edt_search = new QLineEdit(side);
    edt_search->setObjectName(QStringLiteral("edt_search"));
    edt_search->setPlaceholderText(QStringLiteral("Поиск"));
    edt_search->setMinimumHeight(56);
    cmb_search_type = new QComboBox(side);
    cmb_search_type->setObjectName(QStringLiteral("cmb_search_type"));
    cmb_search_type->addItems({QStringLiteral("Наименование"), QStringLiteral("Штрих-код"), QStringLiteral("PLU-код"),
                               QStringLiteral("Код товара"), QStringLiteral("Артикул")});
    cmb_search_type->setMinimumHeight(56);
    // Decided once at build time: the search-type box appears only in the list layout (layout 1).
    cmb_search_type->setVisible(logic_.page_state.layout == 1);
    QPushButton* reset = touch_button(QStringLiteral("Сбросить поиск"), QStringLiteral("btn_reset_search"), side);
    search->addWidget(edt_search, 1);
    search->addWidget(cmb_search_type);
    search->addWidget(reset);
    column->addWidget(search_panel);
    edt_barcode = new QLineEdit(side);
    edt_barcode->setObjectName(QStringLiteral("edt_barcode"));
    edt_barcode->setMinimumHeight(44);
    column->addWidget(edt_barcode);
    connect(edt_barcode, &QLineEdit::returnPressed, this, [this] {
        const QString code = edt_barcode->text().trimmed();
        // The field is emptied before the lookup, so a code that is not found does not stay in it.
        edt_barcode->clear();
        if (code.isEmpty())
            return;
        // With the client-barcode caption the field does not search clients; it shows a
        // not-available notice instead of looking up an item.
        if (screen_.layout.barcode_caption == QStringLiteral("Штрих-код клиента"))
            screen_.not_available(QStringLiteral("Поиск клиента по штрих-коду"));
        else
            logic_.item_bar_code(code, QStringLiteral("barcode"));
        refresh();
    });
    connect(edt_search, &QLineEdit::returnPressed, this, [this] {
        // A scan while the search field has the focus is still a scan.
        const QString text = edt_search->text().trimmed();
        // Eight or more digits count as a scan: "46012345" goes to item_bar_code, while "1234567"
        // (seven digits) or any text with letters goes to search.
        static const QRegularExpression barcode(QStringLiteral("^\\d{8,}$"));
        if (barcode.match(text).hasMatch()) {
            edt_search->clear();
            logic_.item_bar_code(text, QStringLiteral("barcode"));
            refresh();
            return;
        }
        // A text search goes to logic_.search without an explicit repaint here.
        logic_.search(text);
    });
    connect(cmb_search_type, &QComboBox::currentTextChanged, this, [this](const QString& type) {
        // The type is stored for later searches; the search runs again at once only when there is
        // text to search for.
        logic_.page_state.search_type = type;
        if (!edt_search->text().isEmpty())
            logic_.search(edt_search->text());
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        edt_search->clear();
        logic_.search(QString());
    });

    menu_stack = new QStackedWidget(side);
    menu_area = new QWidget(menu_stack);
    menu_area->setObjectName(QStringLiteral("menu_area"));
    // The filter lets a resize of the menu area recompute how many buttons fit on a page (see
    // eventFilter).
    menu_area->installEventFilter(this);
    menu_grid = new QGridLayout(menu_area);
    menu_grid->setContentsMargins(0, 0, 0, 0);
    menu_grid->setSpacing(6);
    menu_grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    menu_list = new QTableWidget(0, 3, menu_stack);
    menu_list->setObjectName(QStringLiteral("menu_list"));
    menu_list->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Цена"), QStringLiteral("Осталось")});
    menu_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    menu_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    menu_list->verticalHeader()->hide();
    menu_list->verticalHeader()->setDefaultSectionSize(52);
    menu_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // A double-click adds the item only for a row that exists in menu_store and is not in the stop
    // list.
    connect(menu_list, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        if (row >= 0 && row < logic_.menu_store.size() && logic_.menu_store.at(row).in_stop_list != 1)
            logic_.menuClick(row);
    });
    menu_stack->addWidget(menu_area);
    menu_stack->addWidget(menu_list);
    column->addWidget(menu_stack, 1);

    auto* paging = new QHBoxLayout;
    QPushButton* up = touch_button(QStringLiteral("Вверх"), QStringLiteral("btn_page_up"), side);
    QPushButton* down = touch_button(QStringLiteral("Вниз"), QStringLiteral("btn_page_down"), side);
    lbl_page = new QLabel(side);
    lbl_page->setObjectName(QStringLiteral("lbl_page"));
    lbl_page->setAlignment(Qt::AlignCenter);
    paging->addWidget(up, 1);
    paging->addWidget(lbl_page, 1);
    paging->addWidget(down, 1);
    column->addLayout(paging);
    connect(up, &QPushButton::clicked, this, [this] { logic_.page_up(); });
    connect(down, &QPushButton::clicked, this, [this] { logic_.page_down(); });
    return side;
}

// Reads the grid's current row (-1 when none), not the copy kept in logic_.selected_row.
int TFM_SALES::selected_row() const { return grid_order->currentRow(); }

// The member is called on the current row, which may be -1, and the screen is repainted; it does
// not go through act, so it never closes the dialog.
void TFM_SALES::run_on_row(void (SalesLogic::*action)(int))
{
    (logic_.*action)(grid_order->currentRow());
    refresh();
}

void TFM_SALES::refresh()
{
    // Held for the whole repaint, so signals, the changed callback and resize events raised inside
    // it are ignored.
    refreshing_ = true;
    fill_header();
    fill_order_grid();
    menu_stack->setVisible(logic_.buttons.menu);
    // Layout 1 shows the menu as a table; any other value shows it as a grid of buttons.
    if (logic_.page_state.layout == 1)
        construct_menu_list();
    else
        construct_menu();
    lbl_page->setText(logic_.page_text());
    refreshing_ = false;
}

void TFM_SALES::fill_order_grid()
{
    // grid_rows is called once, and the grid is rebuilt from that snapshot.
    const QList<OrderGridRow> rows = logic_.grid_rows();
    grid_order->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const OrderGridRow& row = rows.at(r);
        const QStringList cells{row.number, row.name, row.count, row.price, row.sum, row.discount_service};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            item->setTextAlignment(c == 1 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            if (row.saved)
                item->setBackground(kSavedRowColor);
            grid_order->setItem(r, c, item);
        }
    }
    // Run after all items are set, so rows with wrapped names grow to fit.
    grid_order->resizeRowsToContents();
    // The logic's remembered row is selected again only while it is still in range, for example
    // after a deletion that made it the last row plus one.
    if (logic_.selected_row >= 0 && logic_.selected_row < rows.size())
        grid_order->selectRow(logic_.selected_row);
}

void TFM_SALES::construct_menu()
{
    menu_stack->setCurrentWidget(menu_area);
    const WorkplaceSettings& w = ctx_.workplace();
    const bool use_pict = ctx_.settings().read(QStringLiteral("use_pict")) == QLatin1String("1");
    const int pict_type = ctx_.settings().read(QStringLiteral("use_pict_type"), QStringLiteral("0")).toInt();
    const QDir pictures(QDir(ctx_.paths().documents_dir).filePath(QStringLiteral("Zerimo_Pic")));
    // Columns from the area's width: 800 px with 120 px buttons and 6 px spacing gives 800 / 126 =
    // 6; max(1, ...) keeps one column while the area is narrower than one button or not yet laid
    // out.
    const int columns = std::max(1, menu_area->width() / (w.btn_w + menu_grid->spacing()));
    // Buttons are only ever added, never deleted; each captures its fixed index, so button i
    // always stands for menu_store entry i of whatever page is shown.
    while (menu_buttons_.size() < logic_.menu_store.size()) {
        auto* button = new MenuButton(menu_area);
        const int index = int(menu_buttons_.size());
        button->setObjectName(QStringLiteral("btn_menu_%1").arg(index));
        connect(button, &MenuButton::clicked, this, [this, index] {
            // The index is checked again at click time, because menu_store may have shrunk since
            // the button was made.
            if (index < logic_.menu_store.size() && logic_.menu_store.at(index).in_stop_list != 1) {
                logic_.menuClick(index);
                // value() rather than at(), since menuClick may already have replaced menu_store
                // and the index may no longer be in range.
                if (logic_.menu_store.value(index).isgroup)
                    edt_search->clear();
                refresh();
            }
        });
        menu_buttons_.append(button);
    }
    QFont font(w.btn_font, w.btn_size);
    for (int i = 0; i < menu_buttons_.size(); ++i) {
        MenuButton* button = menu_buttons_.at(i);
        // Buttons beyond the current page are hidden rather than removed, ready for a longer page.
        if (i >= logic_.menu_store.size()) {
            button->hide();
            continue;
        }
        const menu_struct& m = logic_.menu_store.at(i);
        button->setFixedSize(w.btn_w, w.btn_h);
        button->setFont(font);
        // Every visible button is placed again on each pass, so a change in the column count
        // rearranges the grid.
        menu_grid->addWidget(button, i / columns, i % columns);
        QString caption = m.name;
        // Stock is shown only when warnings about remains are on, and never for a service, a dish
        // of type 3 or a complex; with no warehouse chosen, a notice takes the place of the count.
        const bool shows_stock = w.warn_about_remains == 1 && m.isservice != 1 && m.isdish != 3 && m.complex != 1;
        if (m.isgroup == 0 && shows_stock)
            caption = (w.warehouseid == 0 ? QStringLiteral("(Склад не выбран) ")
                                          : '(' + texts::general_number(m.remain_count) + QStringLiteral(") "))
                + m.name;
        button->setText(caption);
        // Groups get no badge, stopped items get the stop text, and the rest show their price.
        if (m.isgroup == 1) {
            button->set_colors(kGroupColor, Qt::white);
            button->set_badge({});
        } else if (m.in_stop_list == 1) {
            button->set_colors(kStoppedColor, Qt::black);
            button->set_badge(QStringLiteral("В СТОП ЛИСТЕ"));
        } else {
            button->set_colors(kItemColor, Qt::black);
            button->set_badge(texts::general_number(m.price));
        }
        // The picture stays null when pictures are off, for groups, when no file exists, or when
        // loading fails; the file is named by item_id alone, with no extension.
        QPixmap picture;
        if (use_pict && m.isgroup == 0) {
            const QString path = pictures.filePath(QString::number(m.item_id));
            if (QFile::exists(path) && !picture.load(path))
                ctx_.diag(QStringLiteral("Ошибка загрузки изображения!"));
        }
        button->set_picture(picture, pict_type);
        button->show();
    }
}

void TFM_SALES::construct_menu_list()
{
    menu_stack->setCurrentWidget(menu_list);
    const WorkplaceSettings& w = ctx_.workplace();
    menu_list->setRowCount(int(logic_.menu_store.size()));
    for (int r = 0; r < logic_.menu_store.size(); ++r) {
        const menu_struct& m = logic_.menu_store.at(r);
        QString name = m.name;
        if (m.in_stop_list == 1)
            name = QStringLiteral("(СТОП ЛИСТ) ") + name;
        // Groups have no remains or price; with no warehouse chosen the remains column shows a
        // notice instead of a number.
        QString remains = m.isgroup ? QString()
            : w.warehouseid == 0     ? QStringLiteral("(Склад не выбран)")
                                     : texts::general_number(m.remain_count);
        const QStringList cells{name, m.isgroup ? QString() : texts::general_number(m.price), remains};
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            if (m.isgroup) {
                item->setBackground(kGroupColor);
                item->setForeground(Qt::white);
            } else if (c == 2 && m.remain_count <= 0 && w.warehouseid != 0) {
                item->setBackground(Qt::black);
                item->setForeground(Qt::white);
            }
            menu_list->setItem(r, c, item);
        }
    }
}

void TFM_SALES::update_page_size()
{
    const WorkplaceSettings& w = ctx_.workplace();
    const int spacing = menu_grid->spacing();
    const int columns = std::max(1, menu_area->width() / (w.btn_w + spacing));
    const int rows = std::max(1, menu_area->height() / (w.btn_h + spacing));
    // The list layout counts 52 px rows with a minimum of 10 (a table 600 px high gives 11). The
    // grid layout multiplies columns by rows, so 6 columns by 4 rows gives 24.
    const int size = logic_.page_state.layout == 1 ? std::max(10, menu_list->height() / 52) : columns * rows;
    // The page is reloaded only when its size actually changes, which avoids reloading on every
    // resize event.
    if (size != logic_.page_state.page_size) {
        logic_.page_state.page_size = size;
        logic_.show_page(logic_.page_state.parent_id);
    }
}

bool TFM_SALES::eventFilter(QObject* watched, QEvent* event)
{
    // The page holds as many buttons as the menu area has room for.
    if (watched == menu_area && event->type() == QEvent::Resize && !refreshing_) {
        update_page_size();
        refresh();
    }
    return QDialog::eventFilter(watched, event);
}

void TFM_SALES::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter with an empty buffer is not a scan and goes on to the key bindings below.
    if (enter && !scan_buffer_.isEmpty()) {
        // A scanner's Enter ends its code; it is never a key binding.
        const QString code = scan_buffer_;
        scan_buffer_.clear();
        logic_.item_bar_code(code, QStringLiteral("barcode"));
        refresh();
        return;
    }
    // Zero means the key has no virtual code and skips the bindings; a true result from dispatch
    // means a handler ran and the key is used up.
    const int key = KeyBindings::virtual_key(event->key());
    if (key != 0 && KeyBindings(ctx_).dispatch_key_binding(QStringLiteral("sales_form"), key, key_handlers(),
                                                           ctx_.run().interface_code))
        return;
    if (enter || event->key() == Qt::Key_Escape)
        return; // unbound: Escape must not drop the order, Enter must not close the screen
    const QString text = event->text();
    // Printable keys only collect in the buffer and restart the timer; they never reach the
    // dialog's own handling.
    if (!text.isEmpty() && text.at(0).isPrint()) {
        scan_buffer_ += text;
        scan_timer_.start();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The keys of this map are the handler names the bindings refer to; the map is built again on
// every bound key press.
KeyBindings::Handlers TFM_SALES::key_handlers()
{
    KeyBindings::Handlers handlers;
    handlers.insert(QStringLiteral("btn_exitClick"), [this] { act([this] { screen_.btn_exitClick(); }); });
    handlers.insert(QStringLiteral("btn_repeatMouseUp"), [this] { run_on_row(&SalesLogic::repeat_row); });
    handlers.insert(QStringLiteral("btn_deleteMouseUp"), [this] { run_on_row(&SalesLogic::delete_row); });
    handlers.insert(QStringLiteral("btn_noteClick"), [this] { run_on_row(&SalesLogic::note_row); });
    handlers.insert(QStringLiteral("Image2Click"), [this] { focus_search(QStringLiteral("Наименование")); });
    handlers.insert(QStringLiteral("btn_shtrihClick"), [this] { focus_search(QStringLiteral("Штрих-код")); });
    handlers.insert(QStringLiteral("Image8Click"), [this] {
        edt_search->clear();
        logic_.search(QString());
    });
    // Acts only in the list layout, on the table's current row, and ignores stopped items, as a
    // double-click does.
    handlers.insert(QStringLiteral("gridListMenuDblClickCell"), [this] {
        const int row = menu_list->currentRow();
        if (logic_.page_state.layout == 1 && row >= 0 && row < logic_.menu_store.size()
            && logic_.menu_store.at(row).in_stop_list != 1) {
            logic_.menuClick(row);
            refresh();
        }
    });
    handlers.insert(QStringLiteral("btn_payClick"), [this] { act([this] { screen_.btn_payClick(); }); });
    handlers.insert(QStringLiteral("edt_clientClick"), [this] { act([this] { screen_.btn_clientClick(); }); });
    handlers.insert(QStringLiteral("btn_clientClick"), [this] { act([this] { screen_.btn_clientClick(); }); });
    return handlers;
}

void TFM_SALES::focus_search(const QString& type)
{
    // In the grid layout the search type box is hidden, so only the focus moves.
    if (logic_.page_state.layout == 1)
        cmb_search_type->setCurrentText(type);
    edt_search->setFocus();
    edt_search->selectAll();
}

void TFM_SALES::reject()
{
    // The window's close button and Escape leave as "Выход" does: a
    // waiter's order is saved first, a failed save or a refused check keeps
    // the screen open.
    act([this] { screen_.btn_exitClick(); });
}
