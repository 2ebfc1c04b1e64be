/*
 * A modal dialog for editing one line of text, with a TouchKeyboard below a QLineEdit. The
 * keyboard's typed and backspace signals edit the field at its cursor. The language button
 * switches the keyboard layout, and show_language then updates the button's caption. Accepting by
 * button or Enter copies the field into text_ through take before accept(). Escape clears text_
 * and rejects. The close button rejects without touching text_, which stays empty unless take ran.
 */
#include "TFM_VIRTUAL_BOARD.h"

#include "TouchKeyboard.h"
#include "touch_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

TFM_VIRTUAL_BOARD::TFM_VIRTUAL_BOARD(const QString& text, bool english_first, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFM_VIRTUAL_BOARD"));
    setWindowTitle(QStringLiteral("Виртуальная клавиатура"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 16);
    field_ = new QLineEdit(text, this);
    field_->setObjectName(QStringLiteral("edt_text"));
    field_->setMinimumHeight(56);
    column->addWidget(field_);
    // Passing false leaves out the new-line key, so the keyboard cannot put a line break into the
    // one-line field.
    keyboard_ = new TouchKeyboard(english_first, false, this);
    column->addWidget(keyboard_);
    // Using field_ as the context object ties the connection's lifetime to the field. insert()
    // puts the text at the cursor and replaces any selection.
    connect(keyboard_, &TouchKeyboard::typed, field_, [this](const QString& t) { field_->insert(t); });
    connect(keyboard_, &TouchKeyboard::backspace, field_, [this] { field_->backspace(); });

    auto* buttons = new QHBoxLayout;
    language_ = new QPushButton(this);
    language_->setObjectName(QStringLiteral("btn_language"));
    // NoFocus keeps the focus in field_ when the button is tapped, so typing carries on at the
    // same cursor position.
    language_->setFocusPolicy(Qt::NoFocus);
    auto* accept_button = new QPushButton(QStringLiteral("Принять"), this);
    accept_button->setObjectName(QStringLiteral("btn_accept"));
    accept_button->setProperty("role", "primary");
    auto* close_button = new QPushButton(QStringLiteral("Закрыть"), this);
    close_button->setObjectName(QStringLiteral("btn_close"));
    close_button->setProperty("role", "secondary");
    for (QPushButton* b : {language_, accept_button, close_button}) {
        b->setMinimumHeight(64);
        // With autoDefault off, Enter on a focused button does not click it. The key then reaches
        // keyPressEvent, which calls take.
        b->setAutoDefault(false);
        // A stretch factor of 1 on each button gives all three an equal share of the row's width.
        buttons->addWidget(b, 1);
    }
    column->addLayout(buttons);
    connect(language_, &QPushButton::clicked, this, [this] {
        // Negating the current value means set_english always sees a change, so the key grid is
        // rebuilt on every tap.
        keyboard_->set_english(!keyboard_->english());
        show_language();
        field_->setFocus();
    });
    connect(accept_button, &QPushButton::clicked, this, &TFM_VIRTUAL_BOARD::take);
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    // Room for the longer of the two captions, whichever shows.
    ensurePolished();
    // Shows the other language's caption only to measure it, then returns to english_first; each
    // call rebuilds the key grid. For example, if the other caption measures 300 px and the first
    // one 340 px, the minimum width becomes 340 px, so the button never resizes when toggled.
    keyboard_->set_english(!english_first);
    show_language();
    const int other_caption = language_->sizeHint().width();
    keyboard_->set_english(english_first);
    show_language();
    language_->setMinimumWidth(std::max(other_caption, language_->sizeHint().width()));
    field_->setFocus();
    settle_touch_layout(this);
}

void TFM_VIRTUAL_BOARD::show_language()
{
    language_->setText(keyboard_->english() ? QStringLiteral("Сменить язык: АНГЛИЙСКИЙ")
                                            : QStringLiteral("Сменить язык: РУССКИЙ"));
}

void TFM_VIRTUAL_BOARD::take()
{
    // text_ is set only here. Closing any other way leaves it as it was.
    text_ = field_->text();
    accept();
}

void TFM_VIRTUAL_BOARD::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        take();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Escape gives nothing, even when something was typed.
        text_.clear();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}
