#include "TFM_SALES.h"

#include "AppContext.h"
#include "KeyBindings.h"
#include "UserPort.h"
#include "MenuButton.h"
#include "SalesLogic.h"
#include "WorkstationSettings.h"
#include "texts.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QColor kGroupColor(38, 97, 156);
const QColor kItemColor(250, 250, 246);
const QColor kStoppedColor(148, 148, 148);
const QColor kSavedRowColor(226, 239, 218);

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

TFM_SALES::TFM_SALES(AppContext& ctx, SalesLogic& logic, QWidget* parent) : QDialog(parent), ctx_(ctx), logic_(logic)
{
    setObjectName(QStringLiteral("TFM_SALES"));
    setWindowTitle(QStringLiteral("Продажа"));
    setModal(true);
    setMinimumSize(1024, 700);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    auto* top = new QHBoxLayout;
    lbl_order = new QLabel(this);
    lbl_order->setObjectName(QStringLiteral("lbl_order"));
    lbl_order->setProperty("role", "caption");
    lbl_total = new QLabel(this);
    lbl_total->setObjectName(QStringLiteral("lbl_total"));
    lbl_total->setProperty("role", "title");
    lbl_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbl_total->setMinimumWidth(360);
    top->addWidget(lbl_order, 1);
    top->addWidget(lbl_total);
    column->addLayout(top);

    auto* body = new QHBoxLayout;
    body->addWidget(build_order_side(), 6);
    body->addWidget(build_menu_side(), 5);
    column->addLayout(body, 1);

    auto* bottom = new QHBoxLayout;
    QPushButton* prebill = touch_button(QStringLiteral("Пречек"), QStringLiteral("btn_prebill"), this);
    QPushButton* exit = touch_button(QStringLiteral("Выход"), QStringLiteral("btn_back"), this);
    prebill->setProperty("role", "primary");
    exit->setProperty("role", "secondary");
    bottom->addWidget(prebill, 1);
    bottom->addWidget(exit, 1);
    column->addLayout(bottom);
    connect(prebill, &QPushButton::clicked, this, [this] { finish(true); });
    connect(exit, &QPushButton::clicked, this, [this] { finish(false); });

    // A scanner types faster than a person: a pause clears a stray key.
    scan_timer_.setSingleShot(true);
    scan_timer_.setInterval(600);
    connect(&scan_timer_, &QTimer::timeout, this, [this] { scan_buffer_.clear(); });

    logic_.changed = [this] {
        if (!refreshing_)
            refresh();
    };
    refresh();
}

QWidget* TFM_SALES::build_order_side()
{
    auto* side = new QWidget(this);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    grid_order = new QTableWidget(0, 6, side);
    grid_order->setObjectName(QStringLiteral("grid_order"));
    grid_order->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Наименование"), QStringLiteral("Кол-во"),
                                           QStringLiteral("Цена"), QStringLiteral("Сумма"), QStringLiteral("Скидка Сервис")});
    grid_order->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_order->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_order->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_order->setFocusPolicy(Qt::NoFocus);
    grid_order->verticalHeader()->hide();
    grid_order->verticalHeader()->setDefaultSectionSize(52);
    grid_order->setWordWrap(true);
    QHeaderView* header = grid_order->horizontalHeader();
    header->setStyleSheet(QStringLiteral("QHeaderView::section { font-size: 15px; padding: 2px; }"));
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    const int widths[] = {36, 0, 66, 72, 82, 112}; // the name keeps the rest, even at 1024 px
    for (int c = 0; c < 6; ++c)
        if (widths[c])
            header->resizeSection(c, widths[c]);
    connect(grid_order, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!refreshing_)
            logic_.selected_row = row;
    });
    column->addWidget(grid_order, 1);

    auto* action_panel = new QWidget(side);
    action_panel->setStyleSheet(QStringLiteral("QPushButton { font-size: 19px; }"));
    auto* actions = new QGridLayout(action_panel);
    actions->setContentsMargins(0, 0, 0, 0);
    const struct
    {
        const char* text;
        const char* name;
        void (SalesLogic::*action)(int);
    } kActions[] = {
        {"Кол-во", "btn_count", &SalesLogic::change_count},   {"Изм. цену", "btn_price", &SalesLogic::change_price},
        {"Примечание", "btn_note", &SalesLogic::note_row},   {"Повторить", "btn_repeat", &SalesLogic::repeat_row},
        {"Удалить", "btn_delete", &SalesLogic::delete_row},
    };
    int i = 0;
    for (const auto& a : kActions) {
        QPushButton* button = touch_button(QString::fromUtf8(a.text), QString::fromLatin1(a.name), action_panel);
        const auto action = a.action;
        connect(button, &QPushButton::clicked, this, [this, action] { run_on_row(action); });
        actions->addWidget(button, i / 3, i % 3);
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
    auto* search = new QHBoxLayout;
    edt_search = new QLineEdit(side);
    edt_search->setObjectName(QStringLiteral("edt_search"));
    edt_search->setPlaceholderText(QStringLiteral("Поиск"));
    edt_search->setMinimumHeight(56);
    cmb_search_type = new QComboBox(side);
    cmb_search_type->setObjectName(QStringLiteral("cmb_search_type"));
    cmb_search_type->addItems({QStringLiteral("Наименование"), QStringLiteral("Штрих-код"), QStringLiteral("PLU-код"),
                               QStringLiteral("Код товара"), QStringLiteral("Артикул")});
    cmb_search_type->setMinimumHeight(56);
    cmb_search_type->setVisible(logic_.page_state.layout == 1);
    QPushButton* reset = touch_button(QStringLiteral("Сбросить поиск"), QStringLiteral("btn_reset_search"), side);
    search->addWidget(edt_search, 1);
    search->addWidget(cmb_search_type);
    search->addWidget(reset);
    column->addLayout(search);
    connect(edt_search, &QLineEdit::returnPressed, this, [this] {
        // A scan while the search field has the focus is still a scan.
        const QString text = edt_search->text().trimmed();
        static const QRegularExpression barcode(QStringLiteral("^\\d{8,}$"));
        if (barcode.match(text).hasMatch()) {
            edt_search->clear();
            logic_.item_bar_code(text, QStringLiteral("barcode"));
            refresh();
            return;
        }
        logic_.search(text);
    });
    connect(cmb_search_type, &QComboBox::currentTextChanged, this, [this](const QString& type) {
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

int TFM_SALES::selected_row() const { return grid_order->currentRow(); }

void TFM_SALES::run_on_row(void (SalesLogic::*action)(int))
{
    (logic_.*action)(grid_order->currentRow());
    refresh();
}

void TFM_SALES::finish(bool print)
{
    const bool done = print ? logic_.save_order_of_btn(true) : logic_.leave();
    if (done)
        QDialog::accept();
    else
        refresh();
}

void TFM_SALES::refresh()
{
    refreshing_ = true;
    const order_header_struct& h = logic_.header;
    QString caption = h.id ? QStringLiteral("Счет № ") + h.idout : QStringLiteral("Новый счет");
    if (!h.object_name.isEmpty())
        caption += QStringLiteral("   Стол: ") + h.object_name;
    if (!h.employee_name.isEmpty())
        caption += QStringLiteral("   ") + h.employee_name;
    lbl_order->setText(caption);
    lbl_total->setText(QStringLiteral("Итого: ") + logic_.total_text());
    fill_order_grid();
    menu_stack->setVisible(logic_.buttons.menu);
    if (logic_.page_state.layout == 1)
        construct_menu_list();
    else
        construct_menu();
    lbl_page->setText(logic_.page_text());
    refreshing_ = false;
}

void TFM_SALES::fill_order_grid()
{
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
    grid_order->resizeRowsToContents();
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
    const int columns = std::max(1, menu_area->width() / (w.btn_w + menu_grid->spacing()));
    while (menu_buttons_.size() < logic_.menu_store.size()) {
        auto* button = new MenuButton(menu_area);
        const int index = int(menu_buttons_.size());
        button->setObjectName(QStringLiteral("btn_menu_%1").arg(index));
        connect(button, &MenuButton::clicked, this, [this, index] {
            if (index < logic_.menu_store.size() && logic_.menu_store.at(index).in_stop_list != 1) {
                logic_.menuClick(index);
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
        if (i >= logic_.menu_store.size()) {
            button->hide();
            continue;
        }
        const menu_struct& m = logic_.menu_store.at(i);
        button->setFixedSize(w.btn_w, w.btn_h);
        button->setFont(font);
        menu_grid->addWidget(button, i / columns, i % columns);
        QString caption = m.name;
        const bool shows_stock = w.warn_about_remains == 1 && m.isservice != 1 && m.isdish != 3 && m.complex != 1;
        if (m.isgroup == 0 && shows_stock)
            caption = (w.warehouseid == 0 ? QStringLiteral("(Склад не выбран) ")
                                          : '(' + texts::general_number(m.remain_count) + QStringLiteral(") "))
                + m.name;
        button->setText(caption);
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
    const int size = logic_.page_state.layout == 1 ? std::max(10, menu_list->height() / 52) : columns * rows;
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
    if (enter && !scan_buffer_.isEmpty()) {
        // A scanner's Enter ends its code; it is never a key binding.
        const QString code = scan_buffer_;
        scan_buffer_.clear();
        logic_.item_bar_code(code, QStringLiteral("barcode"));
        refresh();
        return;
    }
    const int key = KeyBindings::virtual_key(event->key());
    if (key != 0 && KeyBindings(ctx_).dispatch_key_binding(QStringLiteral("sales_form"), key, key_handlers(),
                                                           ctx_.run().interface_code))
        return;
    if (enter || event->key() == Qt::Key_Escape)
        return; // unbound: Escape must not drop the order, Enter must not close the screen
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
        scan_buffer_ += text;
        scan_timer_.start();
        return;
    }
    QDialog::keyPressEvent(event);
}

KeyBindings::Handlers TFM_SALES::key_handlers()
{
    const auto not_yet = [this] {
        ctx_.port().show_message(QStringLiteral("Этот раздел появится в следующем обновлении программы."),
                                 MessageOptions::closing_after(2000));
    };
    KeyBindings::Handlers handlers;
    handlers.insert(QStringLiteral("btn_exitClick"), [this] { finish(false); });
    handlers.insert(QStringLiteral("btn_repeatMouseUp"), [this] { run_on_row(&SalesLogic::repeat_row); });
    handlers.insert(QStringLiteral("btn_deleteMouseUp"), [this] { run_on_row(&SalesLogic::delete_row); });
    handlers.insert(QStringLiteral("btn_noteClick"), [this] { run_on_row(&SalesLogic::note_row); });
    handlers.insert(QStringLiteral("Image2Click"), [this] { focus_search(QStringLiteral("Наименование")); });
    handlers.insert(QStringLiteral("btn_shtrihClick"), [this] { focus_search(QStringLiteral("Штрих-код")); });
    handlers.insert(QStringLiteral("Image8Click"), [this] {
        edt_search->clear();
        logic_.search(QString());
    });
    handlers.insert(QStringLiteral("gridListMenuDblClickCell"), [this] {
        const int row = menu_list->currentRow();
        if (logic_.page_state.layout == 1 && row >= 0 && row < logic_.menu_store.size()
            && logic_.menu_store.at(row).in_stop_list != 1) {
            logic_.menuClick(row);
            refresh();
        }
    });
    // Payment and the client card come with the cashier's screens.
    handlers.insert(QStringLiteral("btn_payClick"), [this, not_yet] {
        if (logic_.buttons.payment && ctx_.run().interface_code != 3)
            not_yet();
    });
    handlers.insert(QStringLiteral("edt_clientClick"), not_yet);
    handlers.insert(QStringLiteral("btn_clientClick"), not_yet);
    return handlers;
}

void TFM_SALES::focus_search(const QString& type)
{
    if (logic_.page_state.layout == 1)
        cmb_search_type->setCurrentText(type);
    edt_search->setFocus();
    edt_search->selectAll();
}

void TFM_SALES::reject()
{
    // The window's close button and Escape leave as "Выход" does: the order
    // is saved first, and a failed save keeps the screen open.
    finish(false);
}
