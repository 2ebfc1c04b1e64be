/*
 * Shows one message as a modal dialog whose content is fixed once, in the constructor, by
 * MessageLayout::for_message; build() then lays out the caption, the text view (a scrolling box or
 * a centred label), an optional synchronisation hint and either a "yes/no" pair or a single read
 * button. Every way out (button, key or auto-close timer) goes through answer(), which records
 * answered_yes_, stops the timer and accepts or rejects. showEvent plays the sound and starts the
 * auto-close countdown, so both happen each time the dialog appears rather than when it is built.
 */
#include "TFM_MESSAGE.h"

#include "touch_style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Every sound other than None gives the same beep; None stays silent.
void play_message_sound(MessageSound sound)
{
    if (sound != MessageSound::None)
        QApplication::beep();
}

TFM_MESSAGE::TFM_MESSAGE(const QString& text, const MessageOptions& options, const InterfaceDictionary* dictionary,
                         QWidget* parent)
    : QDialog(parent), layout_(MessageLayout::for_message(text, options, dictionary))
{
    setObjectName(QStringLiteral("TFM_MESSAGE"));
    setWindowTitle(message_texts::caption());
    setModal(true);
    build();
    settle_touch_layout(this);
    // The timer exists only for a positive auto_close_ms and is started in showEvent, so the
    // countdown runs from when the dialog appears. A timeout counts as "no", so answered_yes()
    // stays false.
    if (layout_.auto_close_ms > 0) {
        auto_close_ = new QTimer(this);
        auto_close_->setSingleShot(true);
        auto_close_->setInterval(layout_.auto_close_ms);
        connect(auto_close_, &QTimer::timeout, this, [this] { answer(false); });
    }
}

void TFM_MESSAGE::build()
{
    setMinimumWidth(760);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 20, 28, 24);
    column->setSpacing(16);

    auto* caption = new QLabel(message_texts::caption(), this);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setProperty("role", "caption");
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);

    column->addWidget(make_text_view(), 1);

    // An empty hint adds no row at all, so the buttons sit right under the text.
    if (!layout_.sync_hint.isEmpty()) {
        auto* hint = new QLabel(layout_.sync_hint, this);
        hint->setObjectName(QStringLiteral("sync_hint"));
        hint->setProperty("role", "warning");
        hint->setWordWrap(true);
        column->addWidget(hint);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(24);
    buttons->addStretch();
    if (layout_.buttons == MessageLayout::Buttons::YesNo) {
        QPushButton* yes = make_button(layout_.yes_caption, "btn_yes", "primary");
        QPushButton* no = make_button(layout_.no_caption, "btn_no", "secondary");
        connect(yes, &QPushButton::clicked, this, [this] { answer(true); });
        connect(no, &QPushButton::clicked, this, [this] { answer(false); });
        buttons->addWidget(yes);
        buttons->addWidget(no);
    } else {
        // The single read button answers false, so a read-only message never reports "yes".
        QPushButton* read = make_button(layout_.read_caption, "btn_read", "primary");
        connect(read, &QPushButton::clicked, this, [this] { answer(false); });
        buttons->addWidget(read);
    }
    buttons->addStretch();
    column->addLayout(buttons);
}

QWidget* TFM_MESSAGE::make_text_view()
{
    if (layout_.scrolling) {
        auto* box = new QPlainTextEdit(this);
        box->setObjectName(QStringLiteral("message_box"));
        box->setPlainText(layout_.text);
        box->setReadOnly(true);
        // Keys belong to the dialog (Enter = "Да"), the box only scrolls.
        box->setFocusPolicy(Qt::NoFocus);
        // Help messages get a taller box: 320 px against 280.
        box->setMinimumHeight(layout_.help ? 320 : 280);
        return box;
    }
    auto* label = new QLabel(layout_.text, this);
    label->setObjectName(QStringLiteral("message_text"));
    label->setProperty("role", "message");
    // Plain text, so markup-like characters in the message show literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(120);
    return label;
}

QPushButton* TFM_MESSAGE::make_button(const QString& caption, const char* object_name, const char* role)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(object_name));
    button->setProperty("role", role);
    button->setMinimumWidth(220);
    // Enter and Escape are the dialog's, whichever button was touched last.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
}

void TFM_MESSAGE::answer(bool yes)
{
    answered_yes_ = yes;
    // Without this stop, a later timeout would call answer(false) on the closed dialog and
    // overwrite a recorded "yes".
    if (auto_close_)
        auto_close_->stop();
    if (yes)
        accept();
    else
        reject();
}

void TFM_MESSAGE::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    play_message_sound(layout_.sound);
    if (auto_close_)
        auto_close_->start();
}

void TFM_MESSAGE::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter means "yes" only in the YesNo layout; with the single read button it answers
        // false, the same as tapping that button.
        answer(layout_.buttons == MessageLayout::Buttons::YesNo);
        return;
    case Qt::Key_Escape:
        answer(false);
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
