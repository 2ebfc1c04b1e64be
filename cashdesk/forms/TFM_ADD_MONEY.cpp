/*
 * Builds the modal touch dialog for a cash document with a counterparty, either an income or a
 * withdrawal. The widgets only collect entries: draft() reads them all into a CashDocuments::Draft
 * at the moment it is called, and run() passes that draft to book_with_counterparty. The dialog
 * closes itself only when booking returns a positive id. The counterparty comes from the client
 * selection dialog, and the amount may come from the port's input prompt. The article list is
 * copied from the documents object once, at construction.
 */
#include "TFM_ADD_MONEY.h"

#include "AppContext.h"
#include "TFM_SELECT_CLIENT.h"
#include "UserPort.h"
#include "touch_style.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Buttons take no focus and are never auto-default, so Enter in a line edit does not press one of
// them.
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

// income picks the captions and the article label. articles_ is filled in the initializer list,
// before the combo box below is built from it.
TFM_ADD_MONEY::TFM_ADD_MONEY(AppContext& ctx, CashDocuments& documents, bool income, QWidget* parent)
    : QDialog(parent), ctx_(ctx), documents_(documents), income_(income), articles_(documents.articles())
{
    setObjectName(QStringLiteral("TFM_ADD_MONEY"));
    const QString caption = income ? QStringLiteral("Поступление денег в кассу") : QStringLiteral("Изъятие денег из кассы");
    setWindowTitle(caption);
    setModal(true);
    setMinimumSize(900, 520);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 22);
    column->setSpacing(14);
    auto* title = new QLabel(caption, this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    grid->addWidget(new QLabel(QStringLiteral("Контрагент:"), this), 0, 0);
    client_ = new QLabel(QStringLiteral("не выбран"), this);
    client_->setObjectName(QStringLiteral("lbl_client"));
    client_->setWordWrap(true);
    grid->addWidget(client_, 0, 1);
    auto* choose = touch_button(QStringLiteral("Выбрать клиента"), "btn_choose_client", this);
    choose->setMinimumWidth(380);
    grid->addWidget(choose, 0, 2);
    grid->addWidget(new QLabel(income ? QStringLiteral("Статья доходов:") : QStringLiteral("Статья расходов:"), this), 1, 0);
    article_ = new QComboBox(this);
    article_->setObjectName(QStringLiteral("cmb_article"));
    article_->setMinimumHeight(56);
    // Each article's id rides as the item's data, and draft() reads it back as type_inout.
    for (const auto& [id, name] : articles_)
        article_->addItem(name, id);
    grid->addWidget(article_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Сумма:"), this), 2, 0);
    amount_ = new QLineEdit(this);
    amount_->setObjectName(QStringLiteral("ed_amount"));
    amount_->setMinimumHeight(56);
    grid->addWidget(amount_, 2, 1);
    auto* keypad = touch_button(QStringLiteral("Ввести сумму"), "btn_amount", this);
    keypad->setMinimumWidth(380);
    grid->addWidget(keypad, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Комментарий:"), this), 3, 0);
    note_ = new QLineEdit(this);
    note_->setObjectName(QStringLiteral("ed_note"));
    note_->setMinimumHeight(56);
    grid->addWidget(note_, 3, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    auto* cancel = touch_button(QStringLiteral("Отмена"), "btn_close", this);
    cancel->setProperty("role", "secondary");
    auto* run_button = touch_button(QStringLiteral("Выполнить"), "btn_run", this);
    run_button->setProperty("role", "primary");
    buttons->addWidget(cancel, 1);
    buttons->addWidget(run_button, 1);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A result of 0 keeps the dialog open with every entry as typed, so the user can correct it
    // and tap again.
    connect(run_button, &QPushButton::clicked, this, [this] {
        if (run() > 0)
            accept();
    });
    connect(choose, &QPushButton::clicked, this, [this] {
        TFM_SELECT_CLIENT form(ctx_, this, false);
        // The choice applies only when the client dialog is accepted with a selection. Cancelling
        // keeps the earlier counterparty.
        if (form.exec() == QDialog::Accepted && form.selection())
            set_counterparty(form.selection()->client.id, form.selection()->client.name);
    });
    connect(keypad, &QPushButton::clicked, this, [this] {
        InputRequest request;
        request.caption = QStringLiteral("Введите сумму");
        request.initial = amount_->text();
        // The prompt starts from the current text. An empty optional (the prompt was cancelled)
        // leaves the field unchanged.
        if (const std::optional<QString> typed = ctx_.port().input_value(request))
            amount_->setText(*typed);
    });
    settle_touch_layout(this);
}

void TFM_ADD_MONEY::set_counterparty(int client_id, const QString& name)
{
    client_id_ = client_id;
    // Only the label changes for ids of 0 or below. The id itself is stored as given and goes into
    // the draft as it is.
    client_->setText(client_id > 0 ? name : QStringLiteral("не выбран"));
}

CashDocuments::Draft TFM_ADD_MONEY::draft() const
{
    CashDocuments::Draft d;
    d.income = income_;
    d.client_id = client_id_;
    // The amount stays raw text here; nothing in this dialog parses or checks it.
    d.amount = amount_->text();
    // With an empty article list the index is -1, and 0 is sent instead of reading item data.
    d.type_inout = article_->currentIndex() >= 0 ? article_->currentData().toInt() : 0;
    d.note = note_->text();
    return d;
}

int TFM_ADD_MONEY::run()
{
    // The draft is rebuilt from the widgets on every call, so each tap books what is on screen at
    // that moment.
    return documents_.book_with_counterparty(draft());
}
