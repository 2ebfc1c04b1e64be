/*
 * Builds the payment dialog as a view over PayFormLogic. build creates the widgets once, and
 * refresh copies the logic's state into them: due text, selected type, entry, change caption and
 * value, and which buttons are visible and enabled. Every input path (list clicks, pasted text,
 * keypad buttons, raw keys through the event filter, and the five payment buttons) calls one logic
 * method and then refresh. press disables the dialog while a payment action runs and ends it with
 * logic_.result when the action returns true.
 */
#include "TFM_PAY_FORM.h"

#include "PayFormLogic.h"
#include "touch_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Smaller captions than the global style so the five payment buttons share
// one row of a 1024-pixel screen.
const char* const kLocalStyle = R"(
#TFM_PAY_FORM QPushButton { font-size: 16pt; min-width: 80px; padding: 4px 10px; }
#TFM_PAY_FORM QLabel#lbl_due, #TFM_PAY_FORM QLabel#lbl_change { font-size: 26pt; font-weight: bold; }
#TFM_PAY_FORM QLineEdit#edt_result { font-size: 26pt; min-height: 64px; }
#TFM_PAY_FORM QListWidget { font-size: 18pt; }
#TFM_PAY_FORM QListWidget::item { min-height: 56px; }
)";

} // namespace

TFM_PAY_FORM::TFM_PAY_FORM(PayFormLogic& logic, QWidget* parent) : QDialog(parent), logic_(logic)
{
    setObjectName(QStringLiteral("TFM_PAY_FORM"));
    setWindowTitle(QStringLiteral("ОПЛАТА"));
    setModal(true);
    // The selectors begin with #TFM_PAY_FORM, so they only match because the object name was set
    // just above.
    setStyleSheet(QString::fromLatin1(kLocalStyle));
    // build must come before refresh, which dereferences every widget pointer that build fills in.
    build();
    refresh();
    // Wide enough for the five payment captions in one row, within 1024 pixels.
    setMinimumWidth(980);
    settle_touch_layout(this);
}

void TFM_PAY_FORM::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 12, 18, 14);
    column->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("ОПЛАТА"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(8);

    auto* due_row = new QHBoxLayout;
    due_row->addWidget(new QLabel(QStringLiteral("К оплате:"), this));
    lbl_due_ = new QLabel(this);
    lbl_due_->setObjectName(QStringLiteral("lbl_due"));
    lbl_due_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    due_row->addWidget(lbl_due_, 1);
    left->addLayout(due_row);

    list_types_ = new QListWidget(this);
    list_types_->setObjectName(QStringLiteral("cbb_type_of_payment"));
    // Rows are added in the order of logic_.types, so a list row index is the index that
    // choose_type expects.
    for (const PaymentTypeItem& t : logic_.types)
        list_types_->addItem(t.name);
    list_types_->setMinimumWidth(420);
    connect(list_types_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        logic_.choose_type(list_types_->row(item));
        refresh();
    });
    left->addWidget(list_types_, 1);

    edt_result_ = new QLineEdit(this);
    edt_result_->setObjectName(QStringLiteral("edt_result"));
    edt_result_->setAlignment(Qt::AlignRight);
    // Key presses on the entry go to eventFilter, which hands them to the logic and swallows them.
    // The line edit never edits its own text from keys.
    edt_result_->installEventFilter(this);
    // A pasted text goes through the same rules as typed keys.
    connect(edt_result_, &QLineEdit::textEdited, this, [this](const QString& text) {
        logic_.set_entry(text);
        refresh();
    });
    left->addWidget(edt_result_);

    auto* change_row = new QHBoxLayout;
    lbl_change_caption_ = new QLabel(this);
    change_row->addWidget(lbl_change_caption_);
    lbl_change_ = new QLabel(this);
    lbl_change_->setObjectName(QStringLiteral("lbl_change"));
    lbl_change_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    change_row->addWidget(lbl_change_, 1);
    left->addLayout(change_row);
    body->addLayout(left, 1);

    keypad_ = new QWidget(this);
    keypad_->setObjectName(QStringLiteral("touch_keyboard"));
    auto* grid = new QGridLayout(keypad_);
    grid->setSpacing(8);
    // tag is the value passed to logic_.keypad: digits are their own value, "." is 12, "←" is -1
    // and "C" is -2. C sits alone in row 4 across three columns.
    const struct
    {
        const char* caption;
        int tag, row, col;
    } keys[] = {{"7", 7, 0, 0},  {"8", 8, 0, 1}, {"9", 9, 0, 2},  {"4", 4, 1, 0},  {"5", 5, 1, 1},
                {"6", 6, 1, 2},  {"1", 1, 2, 0}, {"2", 2, 2, 1},  {"3", 3, 2, 2},  {".", 12, 3, 0},
                {"0", 0, 3, 1},  {"←", -1, 3, 2}, {"C", -2, 4, 0}};
    for (const auto& k : keys) {
        auto* key = new QPushButton(QString::fromUtf8(k.caption), keypad_);
        key->setObjectName(QStringLiteral("key_%1").arg(k.tag));
        // C is 268 wide: three 84-pixel keys plus two 8-pixel gaps (252 + 16), so it lines up with
        // the row above.
        key->setFixedSize(k.tag == -2 ? QSize(268, 72) : QSize(84, 72));
        // NoFocus keeps a tap from taking focus away from the entry; the handler also puts focus
        // back on the entry afterwards.
        key->setFocusPolicy(Qt::NoFocus);
        const int tag = k.tag;
        connect(key, &QPushButton::clicked, this, [this, tag] {
            logic_.keypad(tag);
            refresh();
            edt_result_->setFocus();
        });
        grid->addWidget(key, k.row, k.col, 1, k.tag == -2 ? 3 : 1);
    }
    body->addWidget(keypad_, 0, Qt::AlignTop);
    column->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Each button gets stretch factor 1 so the five share the row equally. The member pointer is
    // kept in the lambda and run through press.
    const auto add = [&](QPushButton*& button, const char* caption, const char* name, const char* role,
                         bool (PayFormLogic::*action)()) {
        button = new QPushButton(QString::fromUtf8(caption), this);
        button->setObjectName(QString::fromLatin1(name));
        if (role)
            button->setProperty("role", role);
        button->setMinimumHeight(72);
        connect(button, &QPushButton::clicked, this, [this, action] { press(action); });
        buttons->addWidget(button, 1);
    };
    add(btn_pay_, "Оплата", "btn_pay", "primary", &PayFormLogic::btn_payClick);
    add(btn_pay_without_cash_, "Без сдачи", "btn_pay_without_cash", nullptr, &PayFormLogic::btn_pay_without_cashClick);
    add(btn_divide_, "Разн. виды опл.", "btn_divide", nullptr, &PayFormLogic::btn_divideClick);
    add(btn_prepay_, "Предоплата", "btn_prepay", nullptr, &PayFormLogic::btn_prepayClick);
    add(btn_exit_, "Выйти", "btn_exit", "secondary", &PayFormLogic::btn_exitClick);
    column->addLayout(buttons);
}

void TFM_PAY_FORM::refresh()
{
    lbl_due_->setText(logic_.due_text());
    // Widgets are written only when they differ from the logic, so an unchanged entry keeps its
    // cursor and the list keeps its current item.
    if (list_types_->currentRow() != logic_.selected)
        list_types_->setCurrentRow(logic_.selected);
    if (edt_result_->text() != logic_.entry)
        edt_result_->setText(logic_.entry);
    // With the keypad disabled the entry is read-only as well. Typed keys still reach the logic
    // through eventFilter, and the logic decides what they do.
    edt_result_->setReadOnly(!logic_.keypad_enabled);
    lbl_change_caption_->setText(logic_.change_caption);
    lbl_change_->setText(logic_.change);
    keypad_->setEnabled(logic_.keypad_enabled);
    btn_pay_->setVisible(logic_.pay_visible);
    btn_pay_without_cash_->setVisible(logic_.no_change_visible);
    btn_divide_->setVisible(logic_.divide_visible);
    btn_prepay_->setVisible(logic_.prepay_visible);
    // The button is checkable only while prepay is marked, so it looks pressed exactly in that
    // state.
    btn_prepay_->setCheckable(logic_.prepay_marked);
    btn_prepay_->setChecked(logic_.prepay_marked);
}

void TFM_PAY_FORM::press(bool (PayFormLogic::*button)())
{
    // While a button's work runs (the mixed dialog, a message) nothing else is pressed.
    setEnabled(false);
    const bool done = (logic_.*button)();
    setEnabled(true);
    // Refreshes before any close, so a refused payment shows the logic's updated state.
    refresh();
    if (done)
        QDialog::done(logic_.result);
}

bool TFM_PAY_FORM::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edt_result_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter acts as "Оплата" and Insert as "Без сдачи".
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            press(&PayFormLogic::btn_payClick);
            return true;
        }
        if (key->key() == Qt::Key_Insert) {
            press(&PayFormLogic::btn_pay_without_cashClick);
            return true;
        }
        // Backspace is sent as character 8. Other keys send the first character of their text.
        // Keys with no text, such as arrows, send nothing but are still swallowed.
        const QChar typed = key->key() == Qt::Key_Backspace ? QChar(8) : (key->text().isEmpty() ? QChar() : key->text().at(0));
        if (!typed.isNull())
            logic_.key_typed(typed);
        refresh();
        return true; // the logic decides what the entry holds
    }
    return QDialog::eventFilter(watched, event);
}
