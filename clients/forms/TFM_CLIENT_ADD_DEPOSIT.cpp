/*
 * Builds the modal deposit top-up dialog. The client comes from TFM_SELECT_CLIENT or from a card
 * code, and the amount from the port's input prompt. Пополнить passes the client id, name and
 * amount to DepositTopUp::top_up. Each change of client or amount calls top_up_.start_new() and
 * redraws both labels through show_values. The dialog is accepted only when top_up returns true;
 * otherwise it stays open.
 */
#include "TFM_CLIENT_ADD_DEPOSIT.h"

#include "AppContext.h"
#include "ClientSearch.h"
#include "TFM_SELECT_CLIENT.h"
#include "UserPort.h"
#include "texts.h"
#include "touch_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// These buttons never take focus and never act as default, so Enter in the card field reaches
// returnPressed instead of pressing a button.
QPushButton* touch_button(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setMinimumHeight(64);
    return button;
}

} // namespace

TFM_CLIENT_ADD_DEPOSIT::TFM_CLIENT_ADD_DEPOSIT(AppContext& ctx, DepositTopUp& top_up, QWidget* parent)
    : QDialog(parent), ctx_(ctx), top_up_(top_up)
{
    setObjectName(QStringLiteral("TFM_CLIENT_ADD_DEPOSIT"));
    setWindowTitle(QStringLiteral("Пополнение депозита клиенту"));
    setModal(true);
    setMinimumSize(900, 480);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 22);
    column->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Пополнение депозита клиенту"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    grid->addWidget(new QLabel(QStringLiteral("Клиент:"), this), 0, 0);
    client_ = new QLabel(this);
    client_->setObjectName(QStringLiteral("lbl_client"));
    client_->setWordWrap(true);
    grid->addWidget(client_, 0, 1);
    auto* choose = touch_button(QStringLiteral("Выбрать клиента"), "btn_choose_client", this);
    grid->addWidget(choose, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Код карты:"), this), 1, 0);
    card_ = new QLineEdit(this);
    card_->setObjectName(QStringLiteral("ed_card"));
    card_->setMinimumHeight(56);
    grid->addWidget(card_, 1, 1);
    auto* find = touch_button(QStringLiteral("Найти по карте"), "btn_find_card", this);
    grid->addWidget(find, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Сумма:"), this), 2, 0);
    amount_label_ = new QLabel(this);
    amount_label_->setObjectName(QStringLiteral("lbl_amount"));
    grid->addWidget(amount_label_, 2, 1);
    auto* amount = touch_button(QStringLiteral("Ввести сумму"), "btn_amount", this);
    grid->addWidget(amount, 2, 2);
    // One minimum width for the three right-hand buttons keeps the grid's last column even.
    for (QPushButton* button : {choose, find, amount})
        button->setMinimumWidth(320);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    auto* cancel = touch_button(QStringLiteral("Отмена"), "btn_close", this);
    cancel->setProperty("role", "secondary");
    add_ = touch_button(QStringLiteral("Пополнить"), "btn_add_deposit", this);
    add_->setProperty("role", "primary");
    buttons->addWidget(cancel, 1);
    buttons->addWidget(add_, 1);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, [this] {
        if (add())
            accept();
    });
    connect(amount, &QPushButton::clicked, this, [this] { ask_amount(); });
    connect(find, &QPushButton::clicked, this, [this] { find_by_card(card_->text()); });
    // Enter in the card field does the same search as the button.
    connect(card_, &QLineEdit::returnPressed, this, [this] { find_by_card(card_->text()); });
    connect(choose, &QPushButton::clicked, this, [this] {
        // false turns off discount resolution, so this selection yields the client without asking
        // for a price type or discount.
        TFM_SELECT_CLIENT form(ctx_, this, false);
        // Only the chosen client's id and name are kept; a cancelled or empty selection leaves the
        // current client as it was.
        if (form.exec() == QDialog::Accepted && form.selection())
            set_client(form.selection()->client.id, form.selection()->client.name);
    });
    show_values();
    settle_touch_layout(this);
}

void TFM_CLIENT_ADD_DEPOSIT::set_client(int client_id, const QString& name)
{
    client_id_ = client_id;
    client_name_ = name;
    // The top-up is restarted on every client change, including choosing the same client again.
    top_up_.start_new();
    show_values();
}

bool TFM_CLIENT_ADD_DEPOSIT::find_by_card(const QString& code)
{
    const QList<ClientRow> found = ClientSearch(ctx_).clients_by_card(code);
    // Zero matches or several matches show a message that closes after 3000 ms, and the current
    // client is kept. Only exactly one match sets the client.
    if (found.size() != 1) {
        ctx_.port().show_message(found.isEmpty() ? QStringLiteral("Клиент с такой картой не найден!")
                                                 : QStringLiteral("Карта принадлежит нескольким клиентам! Выберите клиента из списка."),
                                 MessageOptions::closing_after(3000));
        return false;
    }
    set_client(found.first().id, found.first().name);
    // The field is cleared only on success, so a mistyped code stays there to be corrected.
    card_->clear();
    return true;
}

void TFM_CLIENT_ADD_DEPOSIT::ask_amount()
{
    InputRequest request;
    request.caption = QStringLiteral("Введите сумму пополнения");
    const std::optional<QString> typed = ctx_.port().input_value(request);
    // A cancelled prompt returns no value; the amount and the top-up stay untouched.
    if (!typed)
        return;
    bool ok = false;
    const double value = texts::parse_decimal(*typed, &ok);
    // When parse_decimal reports failure the amount becomes 0, not the previous value. For
    // example, text that parses to 1500 sets 1500, and text that fails to parse sets 0.
    amount_ = ok ? value : 0;
    top_up_.start_new();
    show_values();
}

bool TFM_CLIENT_ADD_DEPOSIT::add()
{
    // client_id_ may still be 0 and amount_ may be 0 here; both are passed on unchanged.
    return top_up_.top_up(client_id_, client_name_, amount_);
}

void TFM_CLIENT_ADD_DEPOSIT::show_values()
{
    // A client id of 0 or less shows "не выбран" instead of a leftover name.
    client_->setText(client_id_ > 0 ? client_name_ : QStringLiteral("не выбран"));
    amount_label_->setText(texts::general_number(amount_));
}
