/*
 * Draws a hall map in a QGraphicsScene and serves it in four modes taken from ObjectDesignLogic.
 * Use picks a table and accepts. Create lays tables out (adding, placing, aligning, sizing,
 * clearing). Of opens a waiter's order from a table. Game runs timed sessions on objects. HallMap
 * supplies halls, objects and stored positions, and show_restaruant_map rebuilds one ObjectButton
 * per object at the slider's scale, wiring their clicks and drops back to click_object and
 * object_dropped. location_id_ (the hall), selected_object_ (Game) and search_ (the orders filter)
 * are shared state; show_restaruant_map, show_session_tab and show_games redraw from it after many
 * actions. show_obj_design_form owns the map, logic, sessions and game objects for the dialog's
 * lifetime.
 */
#include "TFM_OBJECT_DESIGN.h"

#include "AppContext.h"
#include "ObjectButton.h"
#include "TFM_OBJECT_SIZE.h"
#include "TFM_TARIF_WAS_END.h"
#include "UserPort.h"
#include "hall_geometry.h"

#include <QCheckBox>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The default role is "primary". The style sheet set here is replaced by any later setStyleSheet
// call, which is why several callers append to styleSheet() instead, and why the hall buttons
// restate the font size.
QPushButton* touch_button(const QString& text, const QString& name, QWidget* parent, const char* role = "primary")
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("role", role);
    b->setMinimumHeight(60);
    b->setAutoDefault(false);
    // The map keeps most of the screen: its buttons use a smaller type than
    // the full-width dialogs, still readable at arm's length.
    b->setStyleSheet(QStringLiteral("font-size: 18px; padding: 4px 10px;"));
    return b;
}

// Reads a size setting as an int. A missing, non-numeric, zero or negative value gives 200.
int setting_size(AppContext& ctx, const char* name)
{
    const int value = ctx.settings().read(QLatin1String(name)).toInt();
    return value > 0 ? value : 200;
}

} // namespace

TFM_OBJECT_DESIGN::TFM_OBJECT_DESIGN(AppContext& ctx, HallMap& map, ObjectDesignLogic& logic, GameScreenLogic* game,
                                     GameSessions* sessions, QWidget* parent)
    : QDialog(parent), ctx_(ctx), map_(map), logic_(logic), game_(game), sessions_(sessions), mode_(logic.mode())
{
    setObjectName(QStringLiteral("TFM_OBJECT_DESIGN"));
    setWindowTitle(QStringLiteral("Карта ресторана"));
    setModal(true);
    // A value of 1 turns on the halls column and hall-scoped queries. When it is off, the map
    // queries pass 0 instead of location_id_.
    halls_on_ = ctx.workplace().use_location == 1;
    default_h_ = setting_size(ctx, "obj_height");
    default_w_ = setting_size(ctx, "obj_width");

    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(mode_ == MapMode::Create ? QStringLiteral("Дизайнер столов") : QStringLiteral("Карта ресторана"), this);
    title->setProperty("role", "title");
    top->addWidget(title);
    top->addStretch(1);
    // Only Of and Game get the employee and clock labels. clock_ stays null otherwise, and
    // start_timers checks for that.
    if (mode_ == MapMode::Of || mode_ == MapMode::Game) {
        // Who and when, one above the other: a long name beside the title
        // and the clock would widen the map past a 1024-wide screen.
        auto* who_when = new QVBoxLayout;
        who_when->setSpacing(0);
        auto* employee = new QLabel(QStringLiteral("Сотрудник: ") + ctx.run().employee_name, this);
        employee->setObjectName(QStringLiteral("lbl_employee"));
        employee->setAlignment(Qt::AlignRight);
        who_when->addWidget(employee);
        clock_ = new QLabel(this);
        clock_->setObjectName(QStringLiteral("lbl_clock"));
        clock_->setAlignment(Qt::AlignRight);
        who_when->addWidget(clock_);
        top->addLayout(who_when);
    }
    column->addLayout(top);

    auto* body = new QHBoxLayout;
    if (halls_on_) {
        auto* halls = new QWidget(this);
        auto* halls_column = new QVBoxLayout(halls);
        build_halls_column(halls, halls_column);
        halls->setFixedWidth(240);
        body->addWidget(halls);
    }
    scene_ = new QGraphicsScene(this);
    view_ = new QGraphicsView(scene_, this);
    view_->setObjectName(QStringLiteral("map_view"));
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_->setBackgroundBrush(QColor(238, 234, 224));
    view_->setRenderHint(QPainter::Antialiasing);
    body->addWidget(view_, 1);
    // show_hide_panel_trf hides the right panel in Game and Of. Without it, games_ and the session
    // widgets are never built, and show_games, show_session_tab and notice_round return early on
    // their null checks. Create always gets its designer panel, hidden until design mode is
    // switched on.
    const bool right_panel = !ctx.workplace().show_hide_panel_trf;
    if (mode_ == MapMode::Create) {
        designer_panel_ = build_designer_panel();
        designer_panel_->setVisible(false);
        body->addWidget(designer_panel_);
    } else if (mode_ == MapMode::Game && right_panel) {
        body->addWidget(build_game_panel());
    } else if (mode_ == MapMode::Of && right_panel) {
        QWidget* orders = build_orders_list(this);
        orders->setFixedWidth(380);
        body->addWidget(orders);
    }
    column->addLayout(body, 1);

    auto* bottom = new QHBoxLayout;
    auto* zoom_label = new QLabel(QStringLiteral("Масштаб"), this);
    bottom->addWidget(zoom_label);
    zoom_ = new QSlider(Qt::Horizontal, this);
    zoom_->setObjectName(QStringLiteral("zoom"));
    // The slider's value is the zoom step. scale() turns it into the drawing scale through
    // hall_geometry::scale_of.
    zoom_->setRange(hall_geometry::kMinZoom, 30);
    zoom_->setValue(hall_geometry::kDefaultZoom);
    zoom_->setMinimumWidth(220);
    zoom_->setMinimumHeight(48);
    bottom->addWidget(zoom_);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("lbl_message"));
    message_->setProperty("role", "warning");
    bottom->addWidget(message_, 1);
    column->addLayout(bottom);
    // The designer's buttons get a row of their own; the map's close button
    // shares the zoom's row, so that a 768-high screen keeps it in reach.
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    if (mode_ == MapMode::Create) {
        design_toggle_ = touch_button(QStringLiteral("Режим дизайнера:ВКЛ."), QStringLiteral("btn_design_mode"), this);
        auto* place = touch_button(QStringLiteral("Разместить столы"), QStringLiteral("btn_place"), this);
        clear_hall_ = touch_button(QStringLiteral("Очистить помещение"), QStringLiteral("btn_clear_hall"), this, "secondary");
        actions->addWidget(design_toggle_);
        actions->addWidget(place);
        actions->addWidget(clear_hall_);
        connect(design_toggle_, &QPushButton::clicked, this, [this] { set_design_mode(!design_mode_); });
        connect(place, &QPushButton::clicked, this, &TFM_OBJECT_DESIGN::place_objects);
        // Clears the shown hall, or location 0 when halls are off. The map is redrawn only when
        // the logic reports success.
        connect(clear_hall_, &QPushButton::clicked, this, [this] {
            if (logic_.clear_hall(halls_on_ ? location_id_ : 0))
                show_restaruant_map();
        });
    }
    auto* close = touch_button(QStringLiteral("Закрыть карту ресторана"), QStringLiteral("btn_close_map"), this, "secondary");
    bottom->addWidget(close);
    // Only Create puts the actions row into the dialog. In other modes the layout was never given
    // a parent, so it is deleted here to free it.
    if (mode_ == MapMode::Create)
        column->addLayout(actions);
    else
        delete actions;
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Every slider change rebuilds the scene at the new scale, including changes made in code
    // through set_zoom or place_objects.
    connect(zoom_, &QSlider::valueChanged, this, &TFM_OBJECT_DESIGN::show_restaruant_map);

    if (halls_on_) {
        const QList<hall_struct> halls = map_.halls();
        // With halls on but none stored, hall 0 is shown.
        show_hall(halls.isEmpty() ? 0 : halls.first().id);
    } else {
        show_hall(0);
    }
    // Timers start last, after every widget they touch exists.
    start_timers();
}

// The buttons are kept in hall_buttons_ by hall id. They are checkable but not auto-exclusive, so
// show_hall sets each one's checked state, and a tap on the shown hall does not leave it
// unchecked.
void TFM_OBJECT_DESIGN::build_halls_column(QWidget* parent, QVBoxLayout* column)
{
    auto* caption = new QLabel(QStringLiteral("Помещения"), parent);
    caption->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold;"));
    column->addWidget(caption);
    for (const hall_struct& hall : map_.halls()) {
        auto* b = touch_button(hall.name, QStringLiteral("loc_%1").arg(hall.id), parent, "secondary");
        b->setCheckable(true);
        // The hall shown stands out without a hover.
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 18px; padding: 4px 10px; } "
                                        "QPushButton:checked { background: #1f7a3a; color: white; }"));
        column->addWidget(b);
        hall_buttons_.insert(hall.id, b);
        connect(b, &QPushButton::clicked, this, [this, id = hall.id] { show_hall(id); });
    }
    column->addStretch(1);
}

// object_list_ exists only in Create. show_hall refills it only when it is non-null.
QWidget* TFM_OBJECT_DESIGN::build_designer_panel()
{
    auto* panel = new QWidget(this);
    panel->setFixedWidth(340);
    auto* column = new QVBoxLayout(panel);
    auto* caption = new QLabel(QStringLiteral("Столы"), panel);
    caption->setProperty("role", "caption");
    column->addWidget(caption);
    object_list_ = new QListWidget(panel);
    object_list_->setObjectName(QStringLiteral("list_objects"));
    object_list_->setStyleSheet(QStringLiteral("QListWidget::item { min-height: 48px; }"));
    column->addWidget(object_list_, 1);
    auto* add = touch_button(QStringLiteral("Добавить на карту"), QStringLiteral("btn_add_object"), panel);
    auto* align = touch_button(QStringLiteral("Выровнять"), QStringLiteral("btn_align"), panel);
    auto* height = touch_button(QStringLiteral("Введите высоту"), QStringLiteral("btn_default_h"), panel, "secondary");
    auto* width = touch_button(QStringLiteral("Введите ширину"), QStringLiteral("btn_default_w"), panel, "secondary");
    for (QPushButton* b : {add, align, height, width})
        column->addWidget(b);
    connect(add, &QPushButton::clicked, this, &TFM_OBJECT_DESIGN::add_object_to_map);
    connect(align, &QPushButton::clicked, this, &TFM_OBJECT_DESIGN::align_objects);
    connect(height, &QPushButton::clicked, this, [this] { ask_default_size(true); });
    connect(width, &QPushButton::clicked, this, [this] { ask_default_size(false); });
    return panel;
}

QWidget* TFM_OBJECT_DESIGN::build_game_panel()
{
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs_game"));
    tabs->setFixedWidth(380);
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { min-height: 44px; min-width: 150px; font-size: 18px; }"));
    // The session's controls scroll inside their tab rather than make the map taller than the screen.
    auto* scroll = new QScrollArea(tabs);
    scroll->setObjectName(QStringLiteral("scroll_session"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new QWidget(scroll);
    scroll->setWidget(panel);
    tabs->addTab(scroll, QStringLiteral("Сессия"));
    auto* orders = new QScrollArea(tabs);
    orders->setObjectName(QStringLiteral("scroll_orders"));
    orders->setWidgetResizable(true);
    orders->setFrameShape(QFrame::NoFrame);
    orders->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    orders->setWidget(build_orders_list(orders));
    tabs->addTab(orders, QStringLiteral("Счета"));
    // Switching between the "Сессия" and "Счета" tabs refreshes the orders list.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int) { show_games(); });
    auto* column = new QVBoxLayout(panel);
    // The session's texts scroll in their own area: a long tab never makes
    // the form taller than the screen.
    auto* text_area = new QScrollArea(panel);
    text_area->setWidgetResizable(true);
    text_area->setFrameShape(QFrame::NoFrame);
    text_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tab_text_ = new QLabel(text_area);
    tab_text_->setObjectName(QStringLiteral("lbl_session"));
    tab_text_->setWordWrap(true);
    tab_text_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text_area->setWidget(tab_text_);
    column->addWidget(text_area, 1);
    timed_ = new QCheckBox(QStringLiteral("Время сессии"), panel);
    timed_->setObjectName(QStringLiteral("chk_timed"));
    timed_->setMinimumHeight(48);
    column->addWidget(timed_);
    auto* duration = new QHBoxLayout;
    hours_ = new QSpinBox(panel);
    hours_->setObjectName(QStringLiteral("edt_hours"));
    hours_->setRange(0, 99);
    hours_->setSuffix(QStringLiteral(" ч."));
    minutes_ = new QSpinBox(panel);
    minutes_->setObjectName(QStringLiteral("edt_minutes"));
    minutes_->setRange(0, 59);
    minutes_->setSuffix(QStringLiteral(" мин."));
    for (QSpinBox* s : {hours_, minutes_}) {
        s->setMinimumHeight(56);
        s->setButtonSymbols(QAbstractSpinBox::PlusMinus);
        duration->addWidget(s);
        // The preview follows the spin boxes only while an object is selected and game logic
        // exists. This includes click_object's resets to 0 whenever they change a value.
        connect(s, &QSpinBox::valueChanged, this, [this] {
            if (selected_object_ && game_)
                preview_->setText(game_->preview(selected_object_, hours_->value(), minutes_->value()));
        });
    }
    column->addLayout(duration);
    preview_ = new QLabel(panel);
    preview_->setObjectName(QStringLiteral("lbl_preview"));
    column->addWidget(preview_);
    start_ = touch_button(QStringLiteral("Начать сессию"), QStringLiteral("btn_start"), panel);
    extend_ = touch_button(QStringLiteral("Продлить"), QStringLiteral("btn_extend"), panel);
    close_ = touch_button(QStringLiteral("Закрыть сессию"), QStringLiteral("btn_close_session"), panel);
    close_planned_ = touch_button(QStringLiteral("Закрыть сессию плановым временем"), QStringLiteral("btn_close_planned"), panel);
    view_order_ = touch_button(QStringLiteral("Просмотреть счет"), QStringLiteral("btn_view_order"), panel, "secondary");
    barcode_ = touch_button(QStringLiteral("Распечатать штрихКод"), QStringLiteral("btn_barcode"), panel, "secondary");
    // "Продлить" and "Закрыть сессию" share a row and the long caption gets a
    // smaller type, so that the tab fits a 768-high screen.
    column->addWidget(start_);
    auto* pair = new QHBoxLayout;
    for (QPushButton* b : {extend_, close_}) {
        b->setStyleSheet(b->styleSheet() + QStringLiteral(" min-width: 60px;"));
        pair->addWidget(b);
    }
    column->addLayout(pair);
    close_planned_->setStyleSheet(close_planned_->styleSheet() + QStringLiteral(" font-size: 15px;"));
    for (QPushButton* b : {close_planned_, view_order_, barcode_})
        column->addWidget(b);
    notice_box_ = new QCheckBox(QStringLiteral("Уведомления"), panel);
    notice_box_->setObjectName(QStringLiteral("chk_end_message"));
    notice_box_->setMinimumHeight(48);
    // Notices are on only when the stored value is exactly "1". Toggling the box writes "1" or
    // "0".
    notice_box_->setChecked(ctx_.settings().read(QStringLiteral("tarif_end_session_message")) == QLatin1String("1"));
    column->addWidget(notice_box_);
    connect(notice_box_, &QCheckBox::toggled, this, [this](bool on) {
        ctx_.settings().write(QStringLiteral("tarif_end_session_message"), on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    // Shared ending for the session buttons. It shows game_->message_line, redraws the map only
    // when the action reports a change, then refreshes the tab and the list. The button lambdas
    // below capture it by value.
    const auto after = [this](bool changed) {
        message_->setText(game_->message_line);
        if (changed)
            show_restaruant_map();
        show_session_tab();
        show_games();
    };
    connect(start_, &QPushButton::clicked, this,
            [=, this] { after(game_->start(selected_object_, timed_->isChecked(), hours_->value(), minutes_->value())); });
    connect(extend_, &QPushButton::clicked, this,
            [=, this] { after(game_->extend(selected_object_, timed_->isChecked(), hours_->value(), minutes_->value())); });
    connect(close_, &QPushButton::clicked, this, [=, this] { after(game_->close_now(selected_object_)); });
    connect(close_planned_, &QPushButton::clicked, this, [=, this] { after(game_->close_planned(selected_object_)); });
    connect(barcode_, &QPushButton::clicked, this, [this] { game_->print_session_barcode(selected_object_); });
    connect(view_order_, &QPushButton::clicked, this, [=, this] {
        // Opens the session's order in sales mode 3 only if the object has a session. after(true)
        // then redraws whatever the sales screen changed.
        const std::optional<game_session> s = sessions_->session_of(selected_object_);
        if (s)
            game_->open_sales_screen(3, s->order_id, selected_object_);
        after(true);
    });
    show_session_tab();
    return tabs;
}

// The constructor reaches this at most once: through the Game panel's "Счета" tab, or directly in
// Of. games_ is the single list that show_games fills.
QWidget* TFM_OBJECT_DESIGN::build_orders_list(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    games_ = new QTableWidget(0, 3, page);
    games_->setObjectName(QStringLiteral("grid_games"));
    games_->setHorizontalHeaderLabels({QStringLiteral("Счет"), QStringLiteral("Объект"), QStringLiteral("Статус")});
    // The narrow panel's list: a smaller type, the number as wide as it is,
    // names and states sharing the rest, and rows as tall as their wrapped names.
    games_->setStyleSheet(QStringLiteral("QTableWidget { font-size: 14pt; }"));
    games_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    games_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    games_->verticalHeader()->hide();
    games_->verticalHeader()->setDefaultSectionSize(44);
    games_->verticalHeader()->setMinimumSectionSize(44);
    // Row heights follow their wrapped names. The 44-pixel minimum keeps short rows touch-sized.
    games_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    games_->setWordWrap(true);
    games_->setSelectionBehavior(QAbstractItemView::SelectRows);
    games_->setSelectionMode(QAbstractItemView::SingleSelection);
    games_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(games_, 1);
    auto* moves = new QHBoxLayout;
    auto* up = touch_button(QStringLiteral("<"), QStringLiteral("btn_prev"), page, "secondary");
    auto* down = touch_button(QStringLiteral(">"), QStringLiteral("btn_next"), page, "secondary");
    for (QPushButton* arrow : {up, down}) {
        // Two side by side in the narrow panel.
        arrow->setStyleSheet(arrow->styleSheet() + QStringLiteral(" min-width: 60px;"));
        moves->addWidget(arrow);
    }
    column->addLayout(moves);
    // Two buttons a row, so that the list and all its buttons fit a 768-high screen.
    const auto row_of_two = [&](QPushButton* left, QPushButton* right) {
        auto* row = new QHBoxLayout;
        for (QPushButton* b : {left, right}) {
            b->setStyleSheet(b->styleSheet() + QStringLiteral(" min-width: 60px;"));
            row->addWidget(b);
        }
        column->addLayout(row);
    };
    auto* find = touch_button(QStringLiteral("Найти счет"), QStringLiteral("btn_find_order"), page, "secondary");
    connect(find, &QPushButton::clicked, this, &TFM_OBJECT_DESIGN::find_order);
    const auto all_orders_button = [this](QWidget* parent) {
        // Undoes a search: the list shows every unpaid order of the employee again.
        auto* all = touch_button(QStringLiteral("Все счета"), QStringLiteral("btn_all_orders"), parent, "secondary");
        connect(all, &QPushButton::clicked, this, [this] {
            search_.clear();
            show_games();
        });
        return all;
    };
    auto* journal = touch_button(QStringLiteral("Журнал"), QStringLiteral("btn_journal"), page, "secondary");
    // Of gets "Все счета" beside "Найти счет", with "Журнал" on its own row further down. Game
    // puts "Журнал" beside "Найти счет" and has no "Все счета"; there, a tap on an object clears
    // the search in click_object.
    if (mode_ == MapMode::Of)
        row_of_two(find, all_orders_button(page));
    else
        row_of_two(find, journal); // the session tab beside it is tall: one row less
    auto* open = touch_button(QStringLiteral("Просмотреть счет"), QStringLiteral("btn_open_game_order"), page);
    auto* fresh = touch_button(QStringLiteral("Новый счет"), QStringLiteral("btn_new_order"), page, "secondary");
    auto* prepay = touch_button(QStringLiteral("Предоплата"), QStringLiteral("btn_prepay"), page, "secondary");
    column->addWidget(open);
    row_of_two(fresh, prepay);
    if (mode_ == MapMode::Of)
        column->addWidget(journal);
    // Acts only when the current row indexes game_rows_ and game logic exists. Without a prepay
    // callback a message says it is unavailable, and the list refreshes only when prepay returns
    // true.
    connect(prepay, &QPushButton::clicked, this, [this] {
        const int row = games_->currentRow();
        if (row < 0 || row >= game_rows_.size() || !game_)
            return;
        if (!game_->prepay)
            ctx_.port().show_message(QStringLiteral("Предоплата недоступна на этом рабочем месте"));
        else if (game_->prepay(game_rows_.at(row).order_id))
            show_games();
    });
    connect(journal, &QPushButton::clicked, this, [this] {
        // open_journal is filled by show_obj_design_form only for Game or Of with a journal
        // service. Without it, the button does nothing.
        if (!open_journal)
            return;
        open_journal();
        show_restaruant_map(); // a booking for now shows "Бронь"
    });
    const auto move = [this](int step) {
        // The step is clamped to 0..rowCount − 1. With 5 rows, ">" on row 4 stays on row 4, and
        // "<" with no current row (−1 − 1 = −2) selects row 0. With no rows, nothing is selected.
        const int row = std::clamp(games_->currentRow() + step, 0, std::max(0, games_->rowCount() - 1));
        if (games_->rowCount() > 0)
            games_->selectRow(row);
    };
    connect(up, &QPushButton::clicked, this, [move] { move(-1); });
    connect(down, &QPushButton::clicked, this, [move] { move(1); });
    connect(open, &QPushButton::clicked, this, [this] {
        const int row = games_->currentRow();
        if (row < 0 || row >= game_rows_.size())
            return;
        // game_rows_ keeps row order, so the list row maps straight back to the order and object
        // ids.
        open_order(3, game_rows_.at(row).order_id, game_rows_.at(row).object_id);
    });
    connect(fresh, &QPushButton::clicked, this, [this] { open_order(0, 0, selected_object_); });
    return page;
}

void TFM_OBJECT_DESIGN::open_order(int sales_mode, int order_id, int object_id)
{
    // In Of, a sales screen that answers true closes the map with accept and skips the redraw.
    // Otherwise the map and the list are refreshed after it returns. In other modes the game logic
    // opens the screen, and its answer is not used here.
    if (mode_ == MapMode::Of) {
        // The waiter's hall closes when the sales screen asks for it, as a tap on a table does.
        if (!logic_.open_sales)
            ctx_.port().show_message(QStringLiteral("Экран продаж недоступен"));
        else if (logic_.open_sales(sales_mode, order_id, object_id)) {
            accept();
            return;
        }
    } else if (game_) {
        game_->open_sales_screen(sales_mode, order_id, object_id);
    }
    show_restaruant_map();
    show_games();
}

void TFM_OBJECT_DESIGN::find_order()
{
    // Without sessions there is nothing to search.
    if (!sessions_)
        return;
    InputRequest request;
    request.caption = QStringLiteral("Введите номер счета");
    request.whole_numbers = true;
    const std::optional<QString> typed = ctx_.port().input_value(request);
    // Cancel or an empty or blank input ends the search without a message.
    if (!typed || typed->trimmed().isEmpty())
        return;
    const QList<game_order_row> found = sessions_->show_games(mode_ == MapMode::Game, 0, *typed);
    // Exactly one match is needed. Zero or several matches show "Счёт не найден..." for 3 s and
    // leave search_ unchanged.
    if (found.size() != 1) {
        ctx_.port().show_message(QStringLiteral("Счёт не найден..."), MessageOptions::closing_after(3000));
        return;
    }
    const game_order_row order = found.first();
    // The trimmed number becomes search_ and narrows the list until "Все счета" or an object tap
    // clears it. In Game, the order's object also becomes the selected one.
    search_ = typed->trimmed();
    if (mode_ == MapMode::Game) {
        selected_object_ = order.object_id;
        show_session_tab();
    }
    show_restaruant_map();
    show_games();
    if (games_->rowCount() > 0)
        games_->selectRow(0);
    // The question comes after the list already shows the found order. A yes opens it exactly as
    // the "Просмотреть счет" button would.
    if (ctx_.port().ask_yes_no(QStringLiteral("Выполнить открытие счёта?")))
        open_order(3, order.order_id, order.object_id);
}

void TFM_OBJECT_DESIGN::show_games()
{
    // Returns early when there is no orders list (Create, or a hidden right panel) or no sessions.
    if (!games_ || !sessions_)
        return;
    // The rows are kept so that list indices map back to order and object ids. They depend on the
    // mode, the selected object and the current search.
    game_rows_ = sessions_->show_games(mode_ == MapMode::Game, selected_object_, search_);
    games_->setRowCount(int(game_rows_.size()));
    for (int i = 0; i < game_rows_.size(); ++i) {
        const game_order_row& r = game_rows_.at(i);
        // A finished row shows "Время вышло" in place of its stored status.
        const QStringList cells{QStringLiteral("№") + r.idout, r.object_name, r.finished ? QStringLiteral("Время вышло") : r.status};
        for (int c = 0; c < cells.size(); ++c)
            games_->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
}

double TFM_OBJECT_DESIGN::scale() const
{
    return hall_geometry::scale_of(zoom());
}

int TFM_OBJECT_DESIGN::zoom() const
{
    return zoom_->value();
}

// Returns the first object in snapshot order whose state is kFree, or 0 when there is none.
int TFM_OBJECT_DESIGN::first_free_object() const
{
    for (const map_object& o : objects_)
        if (o.state == kFree)
            return o.object_id;
    return 0;
}

// The change goes through the slider, so valueChanged redraws the map whenever the value actually
// changes.
void TFM_OBJECT_DESIGN::set_zoom(int zoom)
{
    zoom_->setValue(zoom);
}

void TFM_OBJECT_DESIGN::show_hall(int location_id)
{
    location_id_ = location_id;
    // Checks exactly the button of the shown hall and unchecks the others. No button matches hall
    // 0.
    for (auto it = hall_buttons_.cbegin(); it != hall_buttons_.cend(); ++it)
        it.value()->setChecked(it.key() == location_id);
    if (object_list_) {
        object_list_->clear();
        for (const object_struct& o : map_.point_objects(halls_on_ ? location_id : 0)) {
            // A check mark after the name marks objects already placed on the map. The list row
            // keeps the object id under Qt::UserRole for add_object_to_map.
            auto* item = new QListWidgetItem(o.name + (o.placed ? QStringLiteral("  ✓") : QString()), object_list_);
            item->setData(Qt::UserRole, o.id);
        }
    }
    show_restaruant_map();
    show_games();
}

void TFM_OBJECT_DESIGN::show_restaruant_map()
{
    // objects_ is replaced by a new snapshot on every redraw. click_object, show_session_tab,
    // add_object_to_map and ask_default_size all read this snapshot.
    objects_ = map_.show_restaruant_map(halls_on_ ? location_id_ : 0, mode_);
    // scene_->clear() deletes the previous ObjectButtons along with their connections, so every
    // redraw creates and connects fresh ones.
    scene_->clear();
    const double s = scale();
    for (const map_object& o : objects_) {
        auto* button = new ObjectButton(o, s, default_h_, default_w_, mode_ == MapMode::Game);
        button->set_design_mode(design_mode_);
        button->set_selected_for_game(mode_ == MapMode::Game && o.object_id == selected_object_);
        scene_->addItem(button);
        connect(button, &ObjectButton::clicked, this, &TFM_OBJECT_DESIGN::click_object);
        connect(button, &ObjectButton::dropped, this, &TFM_OBJECT_DESIGN::object_dropped);
        connect(button, &ObjectButton::moving, this, [this](QPointF p) {
            message_->setText('(' + QString::number(int(p.x())) + ',' + QString::number(int(p.y())) + ')');
        });
    }
    // The scene rect joins the items' bounds with a 10×10 box at the origin, so an empty hall
    // still gets a rect from 0,0. It is then widened by 40 pixels to the right and below.
    scene_->setSceneRect(scene_->itemsBoundingRect().united(QRectF(0, 0, 10, 10)).adjusted(0, 0, 40, 40));
    // "Очистить помещение" shows only when the hall has objects on the map.
    if (clear_hall_)
        clear_hall_->setVisible(!objects_.isEmpty());
}

void TFM_OBJECT_DESIGN::click_object(int object_id, bool on_status)
{
    const auto found = std::find_if(objects_.cbegin(), objects_.cend(), [&](const map_object& o) { return o.object_id == object_id; });
    // An id that is missing from the current snapshot is ignored.
    if (found == objects_.cend())
        return;
    const map_object object = *found;
    message_->clear();
    switch (mode_) {
    case MapMode::Use:
        // Accepts only when the logic returns a choice. show_obj_design_form returns that choice
        // after exec.
        chosen_ = logic_.choose(object);
        if (chosen_)
            accept();
        return;
    case MapMode::Create:
        // Taps are ignored while design mode is on. Otherwise a tap with on_status frees the
        // object, and any other tap removes it from the map; the list and map are reloaded only
        // when the logic reports success.
        if (design_mode_)
            return;
        if (on_status ? logic_.free_object(object) : logic_.remove_from_map(object))
            show_hall(location_id_);
        return;
    case MapMode::Of: {
        // The waiter's logic decides whether the map closes and leaves a message line either way.
        const bool close_form = logic_.open_for_waiter(object);
        message_->setText(logic_.message_line);
        if (close_form) {
            accept();
        } else {
            show_restaruant_map();
            show_games(); // the order saved on the sales screen is listed at once
        }
        return;
    }
    case MapMode::Game:
        // The tapped object becomes the selected one even without tariffs, with a warning. Any
        // order search is dropped, the duration resets to 0:00, and all three views refresh.
        selected_object_ = object_id;
        search_.clear();
        if (!map_.object_has_tariffs(object_id))
            message_->setText(QStringLiteral("Объект не связан с тарифами..."));
        hours_->setValue(0);
        minutes_->setValue(0);
        show_restaruant_map();
        show_session_tab();
        show_games();
        return;
    }
}

void TFM_OBJECT_DESIGN::set_design_mode(bool on)
{
    // Only Create has the toggle and the panel, so this is only called there. The caption names
    // what the next tap does: "ВЫКЛ." while design mode is on.
    design_mode_ = on;
    design_toggle_->setText(on ? QStringLiteral("Режим дизайнера:ВЫКЛ.") : QStringLiteral("Режим дизайнера:ВКЛ."));
    designer_panel_->setVisible(on);
    show_restaruant_map();
}

void TFM_OBJECT_DESIGN::object_dropped(int object_id, QPointF position)
{
    const double s = scale();
    // Negative drop coordinates become 0 before snapping to the grid at the current scale. The
    // snapped position is stored at once.
    const int x = hall_geometry::snap_to_grid(std::max(0, int(position.x())), s);
    const int y = hall_geometry::snap_to_grid(std::max(0, int(position.y())), s);
    map_.save_position(object_id, x, y);
    QTimer::singleShot(0, this, &TFM_OBJECT_DESIGN::show_restaruant_map); // not while the item handles its event
}

void TFM_OBJECT_DESIGN::align_objects()
{
    const double s = scale();
    // Saves an aligned position for every ObjectButton in the scene, computed from where it stands
    // now. Other scene items are skipped. The scene is then rebuilt from the stored positions.
    for (QGraphicsItem* item : scene_->items()) {
        auto* button = dynamic_cast<ObjectButton*>(item);
        if (!button)
            continue;
        map_.save_position(button->object().object_id, hall_geometry::align_coordinate(int(button->pos().x()), s),
                           hall_geometry::align_coordinate(int(button->pos().y()), s));
    }
    show_restaruant_map();
}

void TFM_OBJECT_DESIGN::place_objects()
{
    // Resets the zoom first; the slider redraws the map only when the value changes. The hall is
    // reloaded only when some objects were placed.
    zoom_->setValue(hall_geometry::kDefaultZoom);
    if (map_.place_objects(location_id_, halls_on_) > 0)
        show_hall(location_id_);
}

void TFM_OBJECT_DESIGN::add_object_to_map()
{
    QListWidgetItem* item = object_list_->currentItem();
    if (!item)
        return;
    const int id = item->data(Qt::UserRole).toInt();
    object_struct object;
    // The selected entry is looked up again in point_objects. If it is not found, object stays
    // default-constructed.
    for (const object_struct& o : map_.point_objects(halls_on_ ? location_id_ : 0))
        if (o.id == id)
            object = o;
    const auto on_map = std::find_if(objects_.cbegin(), objects_.cend(), [&](const map_object& o) { return o.object_id == id; });
    const bool placed = object.placed;
    if (!ctx_.port().ask_yes_no(placed ? QStringLiteral("Стол уже добавлен на карту ресторана, хотите изменить параметры стола?")
                                       : QStringLiteral("Добавить стол на карту ресторана?")))
        return;
    // A placed object's dialog starts from its current size and shape. A new one starts at 100×100
    // and not round. The relay port is shown as pos_port + 1, or 0 for a new object.
    const int h = placed && on_map != objects_.cend() && on_map->h > 0 ? on_map->h : 100;
    const int w = placed && on_map != objects_.cend() && on_map->w > 0 ? on_map->w : 100;
    const bool circle = placed && on_map != objects_.cend() && on_map->shape > 0;
    TFM_OBJECT_SIZE dialog(ctx_.port(), h, w, circle, placed ? object.pos_port + 1 : 0, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A new object lands at random coordinates from 15 to 614 on each axis, since bounded(600)
    // gives 0–599.
    const bool done = placed ? map_.update_on_map(id, dialog.object_h(), dialog.object_w(), dialog.shape(), dialog.relay_port())
                             : map_.add_to_map(object, dialog.object_h(), dialog.object_w(), dialog.shape(), dialog.relay_port(),
                                               QRandomGenerator::global()->bounded(600) + 15,
                                               QRandomGenerator::global()->bounded(600) + 15);
    if (done)
        show_hall(location_id_);
}

void TFM_OBJECT_DESIGN::ask_default_size(bool height)
{
    InputRequest request;
    request.caption = height ? QStringLiteral("Введите высоту") : QStringLiteral("Введите ширину");
    request.whole_numbers = true;
    request.initial = QString::number(height ? default_h_ : default_w_);
    const std::optional<QString> typed = ctx_.port().input_value(request);
    // Cancel leaves both the default and the map untouched.
    if (!typed)
        return;
    // The check may correct the typed value and say why. The message is shown, but the checked
    // value is still stored as the default, saved as obj_height or obj_width, and applied to every
    // object in the current snapshot.
    const hall_geometry::SizeCheck check = height ? hall_geometry::check_height(typed->toInt()) : hall_geometry::check_width(typed->toInt());
    if (!check.message.isEmpty())
        ctx_.port().show_message(check.message, MessageOptions::closing_after(3000));
    (height ? default_h_ : default_w_) = check.value;
    ctx_.settings().write(height ? QStringLiteral("obj_height") : QStringLiteral("obj_width"), QString::number(check.value));
    QList<int> shown;
    for (const map_object& o : objects_)
        shown.append(o.object_id);
    map_.set_all_sizes(shown, default_h_, default_w_);
    show_restaruant_map();
}

void TFM_OBJECT_DESIGN::show_session_tab()
{
    if (!tab_text_ || !game_)
        return;
    // With no object selected, a default-constructed session_tab is used and the text asks for a
    // choice on the map.
    const session_tab tab = selected_object_ ? game_->tab(selected_object_) : session_tab{};
    QString header;
    for (const map_object& o : objects_)
        if (o.object_id == selected_object_)
            header = o.name + QStringLiteral("\n\n");
    tab_text_->setText(selected_object_ ? header + tab.lines.join('\n') : QStringLiteral("Выберите объект на карте"));
    // Buttons by state: start and preview appear without a session; duration, "Продлить" and
    // "Закрыть сессию плановым временем" appear for a planned session, with "Время сессии" forced
    // on and locked; close and view order appear with any session. The barcode button additionally
    // needs print_barcode_session.
    start_->setVisible(!tab.has_session);
    hours_->setVisible(!tab.has_session || tab.planned);
    minutes_->setVisible(!tab.has_session || tab.planned);
    preview_->setVisible(!tab.has_session);
    if (tab.has_session && tab.planned) {
        timed_->setChecked(true);
        timed_->setEnabled(false);
    } else {
        timed_->setEnabled(true);
    }
    extend_->setVisible(tab.has_session && tab.planned);
    close_->setVisible(tab.has_session);
    close_planned_->setVisible(tab.has_session && tab.planned);
    view_order_->setVisible(tab.has_session);
    barcode_->setVisible(tab.has_session && ctx_.workplace().print_barcode_session);
}

void TFM_OBJECT_DESIGN::notice_round()
{
    // Skipped while a sales screen is open, without the notices box, or with the box unchecked.
    if (!game_ || game_->sales_open || !notice_box_ || !notice_box_->isChecked())
        return;
    for (const finished_notice& notice : sessions_->finished_notices()) {
        // Each notice gets its own modal dialog in turn. "Read" clears the end flag only after a
        // confirmation, and "OpenOrder" opens the order in sales mode 3.
        TFM_TARIF_WAS_END dialog(notice.text(), this);
        dialog.exec();
        if (dialog.choice() == TFM_TARIF_WAS_END::Read) {
            if (ctx_.port().ask_yes_no(QStringLiteral("Вы точно уверены, что хотите закрыть уведомление об окончании сесии при "
                                                      "нераспечатанном счете?")))
                sessions_->delete_session_end_flag(notice.order_id, notice.object_id);
        } else if (dialog.choice() == TFM_TARIF_WAS_END::OpenOrder) {
            game_->open_sales_screen(3, notice.order_id, notice.object_id);
        }
    }
    // The map is redrawn once, after all notices have been handled.
    show_restaruant_map();
}

void TFM_OBJECT_DESIGN::start_timers()
{
    if (clock_) {
        // The clock label shows the date and time without seconds.
        const auto tick = [this] { clock_->setText(ctx_.clock().now().toString(QStringLiteral("d.M.yyyy hh:mm"))); };
        tick();
        // Every second: the minute shown turns with the wall clock, not up to
        // a minute after it.
        auto* clock_timer = new QTimer(this);
        connect(clock_timer, &QTimer::timeout, this, tick);
        clock_timer->start(1000);
    }
    // The remaining timers run only in Game with game logic: map every 3 min, session tab every
    // minute, auto-close on a delay from sessions_, notices every 30 s and relay checks every 15
    // s.
    if (mode_ != MapMode::Game || !game_)
        return;
    auto* repaint = new QTimer(this);
    connect(repaint, &QTimer::timeout, this, &TFM_OBJECT_DESIGN::show_restaruant_map);
    repaint->start(180000);
    auto* tab_timer = new QTimer(this);
    connect(tab_timer, &QTimer::timeout, this, &TFM_OBJECT_DESIGN::show_session_tab);
    tab_timer->start(60000);
    // Each round stops its timer while it runs (a message may wait for a tap).
    auto_close_timer_ = new QTimer(this);
    connect(auto_close_timer_, &QTimer::timeout, this, [this] {
        auto_close_timer_->stop();
        // A round that falls while the sales screen is open does nothing but still reschedules, so
        // the check resumes once the screen closes.
        if (!game_->sales_open) {
            game_->tmr_auto_close_gamesTimer();
            show_restaruant_map();
            show_session_tab();
            show_games();
        }
        // The delay is asked anew from sessions_ each round, with 30000 passed in.
        auto_close_timer_->start(sessions_->next_auto_close_ms(30000));
    });
    auto_close_timer_->start(sessions_->next_auto_close_ms(30000));
    notice_timer_ = new QTimer(this);
    connect(notice_timer_, &QTimer::timeout, this, [this] {
        notice_timer_->stop();
        notice_round();
        // The timer restarts only after notice_round returns, so the 30 s count begins after the
        // last notice dialog closes.
        notice_timer_->start(30000);
    });
    notice_timer_->start(30000);
    auto* watchdog = new QTimer(this);
    connect(watchdog, &QTimer::timeout, this, [this] { sessions_->check_relays(); });
    watchdog->start(15000);
}

TableChoice show_obj_design_form(ObjectDesignServices& services, const QString& mode_text, int object_id, int order_id,
                                 QWidget* parent)
{
    AppContext& ctx = services.ctx;
    // The mode text is turned into a MapMode, and all the collaborators below are locals that
    // outlive form.exec(). The callbacks capture them by reference.
    const MapMode mode = map_mode_of(mode_text);
    HallMap map(ctx);
    if (mode == MapMode::Of || mode == MapMode::Game)
        map.place_all_if_empty(ctx.workplace().use_location == 1);
    ObjectDesignLogic logic(ctx, map, mode, object_id, order_id);
    bool close_map = false;
    // The waiter's open_sales answers the pair's second value. When it is true, open_order accepts
    // and closes the map.
    logic.open_sales = [&](int sales_mode, int id, int table) {
        if (!services.open_sales)
            return false;
        close_map = services.open_sales(sales_mode, id, table).second;
        return close_map;
    };
    RelaySwitch relay(ctx, services.relay);
    GameSessions sessions(ctx, services.work, relay);
    GameScreenLogic game(ctx, sessions);
    // The game screen takes the pair's first value instead, or 0 without a sales service.
    game.open_sales = [&](int sales_mode, int id, int table) {
        return services.open_sales ? services.open_sales(sales_mode, id, table).first : 0;
    };
    game.print_barcode = services.print_barcode;
    game.prepay = services.prepay;
    // The waiter's hall shares the session screen's orders list and its prepayment.
    TFM_OBJECT_DESIGN form(ctx, map, logic, mode == MapMode::Game || mode == MapMode::Of ? &game : nullptr, &sessions, parent);
    // As large as the screens it opens over, like the sales screen.
    if (parent && parent->isFullScreen())
        form.setWindowState(Qt::WindowFullScreen);
    else if (parent)
        form.resize(parent->size());
    else
        form.setWindowState(Qt::WindowMaximized);
    if (services.journal && (mode == MapMode::Game || mode == MapMode::Of))
        form.open_journal = [&services, mode] { services.journal(mode == MapMode::Game ? QStringLiteral("game") : QStringLiteral("bs")); };
    if (mode == MapMode::Game)
        game.tmr_auto_close_gamesTimer(); // a session that ended while the program was off
    form.exec();
    // Only Use can return a real choice. Every other case returns the fixed TableChoice{0, "Нет",
    // -1}.
    if (mode == MapMode::Use && form.chosen())
        return *form.chosen();
    return TableChoice{0, QStringLiteral("Нет"), -1};
}
