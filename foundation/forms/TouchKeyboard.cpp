/*
 * Builds an on-screen letter keyboard as a grid of buttons, made from fixed row strings for two
 * layouts. Each letter key emits typed with its character; the bottom row adds shift, space,
 * backspace and an optional new-line key. build_keys deletes and recreates every key whenever the
 * layout or the case changes, so the only state is english_ and upper_. The bottom row's spans add
 * up to twelve columns, the length of the longest letter row.
 */
#include "TouchKeyboard.h"

#include <QGridLayout>
#include <QPushButton>

namespace {

// Each row is read as UTF-8 and split into one key per character. The longest row has twelve
// characters.
const char* const kRussianRows[] = {"1234567890-", "йцукенгшщзхъ", "фывапролджэ", "ячсмитьбю.,"};
const char* const kEnglishRows[] = {"1234567890-", "qwertyuiop", "asdfghjkl", "zxcvbnm.,"};

} // namespace

TouchKeyboard::TouchKeyboard(bool english, bool new_line_key, QWidget* parent)
    : QWidget(parent), english_(english), new_line_key_(new_line_key)
{
    setObjectName(QStringLiteral("touch_keyboard"));
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(5);
    build_keys();
}

void TouchKeyboard::set_english(bool english)
{
    // Returns early when nothing changes, so repeated calls do not recreate every button.
    if (english == english_)
        return;
    english_ = english;
    build_keys();
}

QPushButton* TouchKeyboard::key(const QString& caption, const QString& name)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    // Keys stretch sideways to share a row but keep a fixed height, and are never narrower than 54
    // px.
    button->setMinimumSize(54, 56);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

void TouchKeyboard::build_keys()
{
    // takeAt(0) returns null once the layout is empty, which ends the loop. Deleting each widget
    // also removes its connections.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const char* const* rows = english_ ? kEnglishRows : kRussianRows;
    int row = 0;
    // row is left at 4 when the loop ends, so the control keys go on the fifth grid row.
    for (; row < 4; ++row) {
        const QString letters = QString::fromUtf8(rows[row]);
        for (int c = 0; c < letters.size(); ++c) {
            // toUpper changes only letters; digits, the dash, the point and the comma keep the
            // same caption in both cases.
            const QString letter = upper_ ? letters.at(c).toUpper() : QString(letters.at(c));
            QPushButton* button = key(letter, QStringLiteral("btn_key"));
            // letter is captured by value, so each key emits its own character.
            connect(button, &QPushButton::clicked, this, [this, letter] { emit typed(letter); });
            grid_->addWidget(button, row, c);
        }
    }
    QPushButton* shift = key(QStringLiteral("Aa"), QStringLiteral("btn_shift"));
    shift->setCheckable(true);
    // The checked state is restored from upper_ because the button is a new one after each
    // rebuild.
    shift->setChecked(upper_);
    connect(shift, &QPushButton::clicked, this, [this] {
        upper_ = !upper_;
        build_keys();
    });
    QPushButton* space = key(QStringLiteral("Пробел"), QStringLiteral("btn_space"));
    connect(space, &QPushButton::clicked, this, [this] { emit typed(QStringLiteral(" ")); });
    QPushButton* erase = key(QStringLiteral("⌫"), QStringLiteral("btn_backspace"));
    connect(erase, &QPushButton::clicked, this, &TouchKeyboard::backspace);
    grid_->addWidget(shift, row, 0, 1, 2);
    grid_->addWidget(space, row, 2, 1, new_line_key_ ? 6 : 8);
    grid_->addWidget(erase, row, new_line_key_ ? 8 : 10, 1, 2);
    if (new_line_key_) {
        QPushButton* enter = key(QStringLiteral("↵"), QStringLiteral("btn_new_line"));
        connect(enter, &QPushButton::clicked, this, &TouchKeyboard::new_line);
        grid_->addWidget(enter, row, 10, 1, 2);
    }
}
