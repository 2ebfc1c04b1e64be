#pragma once

#include "MessageLayout.h"

#include <QDialog>

class InterfaceDictionary;
class QPushButton;
class QTimer;

// The message dialog: caption "ВНИМАНИЕ!", the text, and either "Да"/"Нет"
// (Enter / Escape) or "Прочитано". What it shows is decided by MessageLayout;
// this form only lays it out, plays the sound and closes itself when asked to.
class TFM_MESSAGE : public QDialog
{
    Q_OBJECT
public:
    TFM_MESSAGE(const QString& text, const MessageOptions& options, const InterfaceDictionary* dictionary = nullptr,
                QWidget* parent = nullptr);

    // True only when "Да" was chosen.
    bool answered_yes() const { return answered_yes_; }
    // The text as shown, help lines included.
    QString shown_text() const { return layout_.text; }
    const MessageLayout& message_layout() const { return layout_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    QWidget* make_text_view();
    QPushButton* make_button(const QString& caption, const char* object_name, const char* role);
    void answer(bool yes);

    MessageLayout layout_;
    bool answered_yes_ = false;
    QTimer* auto_close_ = nullptr;
};

// Plays a message's sound; Linux has one system beep for all of them.
void play_message_sound(MessageSound sound);
