/*
 * Draws the mixed-payment dialog over a DividePayLogic it does not own: a list of payment types, a
 * button that shows the amount, the total, remaining, change and entered labels, a correction note
 * and four action buttons. Each click calls one logic method and then refresh, which rebuilds
 * every widget from the logic's fields, so the dialog keeps no payment state of its own. Pay
 * accepts only when btn_payClick returns true; cancel rejects without calling the logic.
 */
#include "TFM_DIVIDE_PAY.h"

#include "DividePayLogic.h"
#include "touch_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Every selector starts with #TFM_DIVIDE_PAY, the dialog's object name, so these sizes reach only
// this dialog's widgets.
const char* const kLocalStyle = R"(
#TFM_DIVIDE_PAY QPushButton { font-size: 16pt; min-width: 80px; padding: 4px 10px; }
#TFM_DIVIDE_PAY QListWidget { font-size: 18pt; }
#TFM_DIVIDE_PAY QListWidget::item { min-height: 56px; }
#TFM_DIVIDE_PAY QLabel { font-size: 18pt; }
#TFM_DIVIDE_PAY QLabel#lbl_remaining { font-weight: bold; }
#TFM_DIVIDE_PAY QPushButton#edt_sum { font-size: 24pt; background: #ffffff; min-height: 64px; }
)";

} // namespace

TFM_DIVIDE_PAY::TFM_DIVIDE_PAY(DividePayLogic& logic, QWidget* parent) : QDialog(parent), logic_(logic)
{
    setObjectName(QStringLiteral("TFM_DIVIDE_PAY"));
    setWindowTitle(QStringLiteral("Смешанная оплата счета"));
    setModal(true);
    setStyleSheet(QString::fromLatin1(kLocalStyle));
    // build must come first, because refresh writes into the widgets that build creates.
    build();
    refresh();
    setMinimumWidth(900);
    settle_touch_layout(this);
}

void TFM_DIVIDE_PAY::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 12, 18, 14);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Смешанная оплата счета"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto* body = new QHBoxLayout;
    list_types_ = new QListWidget(this);
    list_types_->setObjectName(QStringLiteral("list_types"));
    list_types_->setMinimumWidth(420);
    // The clicked row index goes straight to choose. This holds only because refresh adds the rows
    // in the same order as logic_.types.
    connect(list_types_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        logic_.choose(list_types_->row(item));
        refresh();
    });
    body->addWidget(list_types_, 1);

    auto* side = new QVBoxLayout;
    lbl_current_ = new QLabel(this);
    lbl_current_->setObjectName(QStringLiteral("lbl_current"));
    side->addWidget(lbl_current_);
    edt_sum_ = new QPushButton(this);
    edt_sum_->setObjectName(QStringLiteral("edt_sum"));
    // The amount is shown on a button, not in an edit field: a tap hands entry to edit_amount, and
    // the new value appears through refresh.
    connect(edt_sum_, &QPushButton::clicked, this, [this] {
        logic_.edit_amount();
        refresh();
    });
    side->addWidget(edt_sum_);
    // The loop runs over the addresses of the members, so one loop creates and stores all four
    // labels. Their order here is their order in the side column.
    for (QLabel** label : {&lbl_total_, &lbl_remaining_, &lbl_change_, &lbl_entered_}) {
        *label = new QLabel(this);
        side->addWidget(*label);
    }
    lbl_remaining_->setObjectName(QStringLiteral("lbl_remaining"));
    side->addStretch(1);
    body->addLayout(side, 1);
    column->addLayout(body, 1);

    lbl_note_ = new QLabel(kMixedCorrectionNote, this);
    lbl_note_->setObjectName(QStringLiteral("lbl_note"));
    lbl_note_->setProperty("role", "warning");
    lbl_note_->setWordWrap(true);
    column->addWidget(lbl_note_);

    auto* buttons = new QHBoxLayout;
    // action is auto, so each button's lambda keeps its own closure type and no std::function is
    // needed.
    const auto add = [&](const char* caption, const char* name, const char* role, auto action) {
        auto* button = new QPushButton(QString::fromUtf8(caption), this);
        button->setObjectName(QString::fromLatin1(name));
        // A null role leaves the property unset, so those buttons get the default style.
        if (role)
            button->setProperty("role", role);
        button->setMinimumHeight(72);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button, 1);
    };
    add("Внести", "btn_add", nullptr, [this] {
        logic_.btn_addClick();
        refresh();
    });
    add("Обнулить\nтип оплаты", "btn_reset", nullptr, [this] {
        logic_.btn_resetClick();
        refresh();
    });
    // When btn_payClick returns false, the dialog stays open and refresh is not called, so the
    // labels keep their previous text.
    add("Оплата", "btn_pay", "primary", [this] {
        if (logic_.btn_payClick())
            accept();
    });
    add("Отменить", "btn_cancel", "secondary", [this] { reject(); });
    column->addLayout(buttons);
}

void TFM_DIVIDE_PAY::refresh()
{
    // The list is cleared and refilled on every refresh. setCurrentRow then restores the highlight
    // from logic_.current; a row outside the list leaves no current row.
    list_types_->clear();
    for (int row = 0; row < logic_.types.size(); ++row)
        list_types_->addItem(logic_.row_text(row));
    list_types_->setCurrentRow(logic_.current);
    // An empty amount shows the "Сумма…" placeholder instead of a blank button.
    edt_sum_->setText(logic_.amount.isEmpty() ? QStringLiteral("Сумма…") : logic_.amount);
    lbl_current_->setText(logic_.current_text());
    lbl_total_->setText(logic_.total_text());
    lbl_remaining_->setText(logic_.remaining_text());
    lbl_change_->setText(logic_.change_text());
    lbl_entered_->setText(logic_.entered_text());
    // The note is kept in its place, so the dialog never changes size.
    lbl_note_->setText(logic_.corrected ? kMixedCorrectionNote : QString());
}
