/*
 * Edits a note in a multi-line box fed by a touch keyboard: the keyboard's typed, new_line and
 * backspace signals act at the box's cursor. "Добавить" copies the box into text_ and accepts;
 * "Отмена" rejects and leaves text_ empty, which is how a caller tells the two apart. The language
 * button flips the keyboard between English and Russian and show_language() renames the button to
 * match, so the two must always be called together.
 */
#include "TFM_ORDER_NOTE.h"

#include "TouchKeyboard.h"
#include "touch_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TFM_ORDER_NOTE::TFM_ORDER_NOTE(const QString& caption, const QString& text, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFM_ORDER_NOTE"));
    setWindowTitle(caption);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 16);
    auto* title = new QLabel(caption, this);
    title->setObjectName(QStringLiteral("caption"));
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    box_ = new QPlainTextEdit(text, this);
    box_->setObjectName(QStringLiteral("memo_note"));
    box_->setMinimumHeight(140);
    column->addWidget(box_, 1);

    keyboard_ = new TouchKeyboard(false, true, this);
    column->addWidget(keyboard_);
    // The box is the connections' context, so they end when the box is destroyed.
    connect(keyboard_, &TouchKeyboard::typed, box_, [this](const QString& t) { box_->insertPlainText(t); });
    connect(keyboard_, &TouchKeyboard::new_line, box_, [this] { box_->insertPlainText(QStringLiteral("\n")); });
    connect(keyboard_, &TouchKeyboard::backspace, box_, [this] { box_->textCursor().deletePreviousChar(); });

    auto* buttons = new QHBoxLayout;
    language_ = new QPushButton(this);
    language_->setObjectName(QStringLiteral("btn_language"));
    language_->setFocusPolicy(Qt::NoFocus);
    auto* add = new QPushButton(QStringLiteral("Добавить"), this);
    add->setObjectName(QStringLiteral("btn_add"));
    add->setProperty("role", "primary");
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btn_cancel"));
    cancel->setProperty("role", "secondary");
    // The language button carries the longest caption: it gets the most room.
    for (QPushButton* b : {language_, add, cancel}) {
        b->setMinimumHeight(64);
        b->setAutoDefault(false);
        // Stretch factors 3:2:2 give the language button three sevenths of the row.
        buttons->addWidget(b, b == language_ ? 3 : 2);
    }
    column->addLayout(buttons);
    connect(language_, &QPushButton::clicked, this, [this] {
        keyboard_->set_english(!keyboard_->english());
        show_language();
        box_->setFocus();
    });
    connect(add, &QPushButton::clicked, this, [this] {
        // The text is read only here, so keyboard edits before "Отмена" never reach text_.
        text_ = box_->toPlainText();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Room for the longer of the two captions, whichever shows.
    keyboard_->set_english(true);
    show_language();
    int caption_width = language_->sizeHint().width();
    keyboard_->set_english(false);
    show_language();
    language_->setMinimumWidth(std::max(caption_width, language_->sizeHint().width()));
    box_->setFocus();
    box_->moveCursor(QTextCursor::End);
    // As wide as the screen allows, so every caption reads in full.
    const QRect room = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    setMinimumWidth(std::min(980, room.width() - 40));
    settle_touch_layout(this);
}

void TFM_ORDER_NOTE::show_language()
{
    // The caption names the keyboard on screen (the spelling is the program's own).
    language_->setText(keyboard_->english() ? QStringLiteral("Сменить язык: АНГЛИСКИЙ")
                                            : QStringLiteral("Сменить язык: РУССКИЙ"));
}
