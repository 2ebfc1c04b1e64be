/*
 * Builds the client choice dialog as a view over ClientDialogLogic. The mode buttons, search field
 * and keypad feed text and mode into logic_; show_rows redraws the table from logic_.rows(), and
 * show_panel fills the side panel and photo for the current row. Choosing goes through
 * logic_.choose, which either opens a folder, after which the table is redrawn, or ends with a
 * selection, after which the dialog is accepted. The add-client and temporary-code buttons act
 * through logic_ and redraw afterwards.
 */
#include "TFM_SELECT_CLIENT.h"

#include "AppContext.h"
#include "TFM_ADD_CLIENT.h"
#include "UserPort.h"
#include "touch_style.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QPushButton* touch_button(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setMinimumHeight(56);
    return button;
}

} // namespace

TFM_SELECT_CLIENT::TFM_SELECT_CLIENT(AppContext& ctx, QWidget* parent, bool resolve_discounts)
    : QDialog(parent), ctx_(ctx), logic_(ctx)
{
    // Set before set_mode runs the first search, so every later choice uses this setting.
    logic_.resolve_discounts = resolve_discounts;
    setObjectName(QStringLiteral("TFM_SELECT_CLIENT"));
    setWindowTitle(QStringLiteral("Выбор клиента"));
    setModal(true);
    resize(1000, 720);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Выбор клиента"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto* search_row = new QHBoxLayout;
    search_row->setSpacing(8);
    const std::pair<const char*, const char*> modes[] = {
        {"ФИО", "btn_mode_fio"}, {"Карта", "btn_mode_card"}, {"Телефон", "btn_mode_tel"}};
    // Button i becomes ClientSearch::Mode(i), so the order ФИО, Карта, Телефон must match the
    // values of the Mode enumerators.
    for (int i = 0; i < 3; ++i) {
        mode_buttons_[i] = touch_button(QString::fromUtf8(modes[i].first), modes[i].second, this);
        mode_buttons_[i]->setCheckable(true);
        search_row->addWidget(mode_buttons_[i]);
        connect(mode_buttons_[i], &QPushButton::clicked, this, [this, i] { set_mode(ClientSearch::Mode(i)); });
    }
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("ed_search"));
    search_->setMinimumHeight(56);
    search_->setPlaceholderText(QStringLiteral("Поиск"));
    search_row->addWidget(search_, 1);
    auto* keypad = touch_button(QStringLiteral("Клавиатура"), "btn_keypad", this);
    search_row->addWidget(keypad);
    column->addLayout(search_row);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(12);
    grid_ = new QTableWidget(0, 3, this);
    grid_->setObjectName(QStringLiteral("grid_clients"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Клиент"), QStringLiteral("Телефон"), QStringLiteral("Карта")});
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    grid_->verticalHeader()->setVisible(false);
    grid_->verticalHeader()->setDefaultSectionSize(44);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    middle->addWidget(grid_, 3);

    auto* side = new QVBoxLayout;
    panel_ = new QLabel(this);
    panel_->setObjectName(QStringLiteral("lbl_client_info"));
    panel_->setWordWrap(true);
    panel_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    panel_->setMinimumWidth(300);
    side->addWidget(panel_, 1);
    photo_ = new QLabel(this);
    photo_->setObjectName(QStringLiteral("img_client_photo"));
    photo_->setFixedSize(220, 220);
    photo_->setAlignment(Qt::AlignCenter);
    // The photo label exists in every case but is shown only when the workplace enables client
    // photos; show_panel loads a picture only while the label is visible.
    photo_->setVisible(ctx_.workplace().client_photo);
    side->addWidget(photo_, 0, Qt::AlignHCenter);
    middle->addLayout(side, 2);
    column->addLayout(middle, 1);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(12);
    auto* temp_code = touch_button(QStringLiteral("Временный код клиента"), "btn_temp_code", this);
    tools->addWidget(temp_code, 1);
    auto* credit = touch_button(QStringLiteral("Долг клиента"), "btn_credit", this);
    credit->setVisible(ctx_.workplace().client_credit);
    tools->addWidget(credit, 1);
    auto* add_client = touch_button(QStringLiteral("Добавить клиента"), "btn_add_client", this);
    tools->addWidget(add_client, 1);
    column->addLayout(tools);
    connect(add_client, &QPushButton::clicked, this, [this] {
        // A fresh ClientCreation is made for each press and takes post and online from logic_.
        // logic_.folder() preselects the folder currently browsed.
        ClientCreation creation(ctx_);
        creation.post = logic_.credit_post;
        creation.online = logic_.online;
        TFM_ADD_CLIENT form(ctx_, creation, logic_.folder(), this);
        // logic_ is pointed at the new client before the table is redrawn, so the redraw can show
        // it.
        if (form.exec() == QDialog::Accepted && form.created()) {
            logic_.show_client(*form.created());
            show_rows();
        }
    });
    connect(temp_code, &QPushButton::clicked, this, [this] {
        // currentRow is -1 when no row is current and is passed on as it is.
        if (logic_.temp_code(grid_->currentRow()))
            show_rows();
    });
    // The credit button gets the current row the same way, -1 included.
    connect(credit, &QPushButton::clicked, this, [this] { logic_.show_credit(grid_->currentRow()); });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* cancel = touch_button(QStringLiteral("Отмена"), "btn_close", this);
    cancel->setProperty("role", "secondary");
    select_ = touch_button(QStringLiteral("Выбрать"), "btn_select", this);
    select_->setProperty("role", "primary");
    buttons->addWidget(cancel, 1);
    buttons->addWidget(select_, 1);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(select_, &QPushButton::clicked, this, &TFM_SELECT_CLIENT::choose);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { choose(); });
    connect(grid_, &QTableWidget::currentCellChanged, this, [this] { show_panel(); });
    // Every keystroke re-runs the search and redraws the table.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        logic_.set_text(text);
        show_rows();
    });
    connect(keypad, &QPushButton::clicked, this, [this] {
        if (logic_.ask_text()) {
            // The blocker keeps setText from firing textChanged, which would call set_text again
            // with the same text; the table is redrawn once, explicitly.
            const QSignalBlocker quiet(search_);
            search_->setText(logic_.text());
            show_rows();
        }
    });

    // The first call checks the ФИО button and fills the table before the dialog is shown.
    set_mode(ClientSearch::Mode::Name);
    search_->setFocus();
    settle_touch_layout(this);
}

void TFM_SELECT_CLIENT::set_mode(ClientSearch::Mode mode)
{
    // The mode buttons are made exclusive here by hand: only the button whose index equals the
    // mode stays checked.
    for (int i = 0; i < 3; ++i)
        mode_buttons_[i]->setChecked(int(mode) == i);
    logic_.set_mode(mode);
    show_rows();
}

void TFM_SELECT_CLIENT::show_rows()
{
    const QList<ClientRow>& rows = logic_.rows();
    // While blocked, the grid's signals cannot call show_panel once per refilled row; show_panel
    // runs once at the end instead.
    const QSignalBlocker quiet(grid_);
    grid_->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const ClientRow& row = rows.at(r);
        // A folder is shown in brackets: a folder named Постоянные appears as [Постоянные].
        const QString name = row.is_group == 1 ? QStringLiteral("[") + row.name + QStringLiteral("]") : row.name;
        const QStringList cells{name, row.phone, row.card};
        for (int c = 0; c < cells.size(); ++c)
            grid_->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    // An empty list leaves no current row, so show_panel disables Выбрать.
    if (!rows.isEmpty())
        grid_->setCurrentCell(0, 0);
    show_panel();
}

void TFM_SELECT_CLIENT::show_panel()
{
    const int row = grid_->currentRow();
    // row may be -1, and panel_lines receives that value too.
    QStringList lines = logic_.panel_lines(row);
    // The whole name first: the list's narrow column may cut a long one.
    if (row >= 0 && grid_->item(row, 0))
        lines.prepend(grid_->item(row, 0)->text());
    panel_->setText(lines.join(QLatin1Char('\n')));
    select_->setEnabled(row >= 0);
    if (photo_->isVisible()) {
        const QString path = logic_.photo_of(row);
        // A path that does not load, such as an empty one, gives a null pixmap, and the label is
        // cleared rather than keeping the previous client's picture.
        const QPixmap picture(path);
        if (picture.isNull())
            photo_->clear();
        else
            photo_->setPixmap(picture.scaled(photo_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

void TFM_SELECT_CLIENT::choose()
{
    // Outcome None leaves both the table and the dialog as they are.
    switch (logic_.choose(grid_->currentRow())) {
    case ClientDialogLogic::Outcome::OpenedFolder:
        show_rows();
        return;
    case ClientDialogLogic::Outcome::Chosen:
        accept();
        return;
    case ClientDialogLogic::Outcome::None:
        return;
    }
}

bool TFM_SELECT_CLIENT::select_client_by_code(const QString& code)
{
    // show_rows runs whether or not a client was chosen, so the table shows whatever logic_ now
    // lists before the dialog may close.
    const bool chosen = logic_.select_client_by_code(code) == ClientDialogLogic::Outcome::Chosen;
    show_rows();
    if (chosen)
        accept();
    return chosen;
}
