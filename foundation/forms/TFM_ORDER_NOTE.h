#pragma once

#include <QDialog>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class TouchKeyboard;

// The comment dialog: a text box of several lines over a touch keyboard
// that starts in Russian; "Добавить" accepts the text, "Отмена" keeps the
// old one. Serves the order comment and the shift note (its caption says which).
class TFM_ORDER_NOTE : public QDialog
{
    Q_OBJECT
public:
    TFM_ORDER_NOTE(const QString& caption, const QString& text, QWidget* parent = nullptr);

    // The box's text after "Добавить"; nothing otherwise.
    std::optional<QString> text() const { return text_; }

private:
    void show_language();

    QPlainTextEdit* box_ = nullptr;
    TouchKeyboard* keyboard_ = nullptr;
    QPushButton* language_ = nullptr;
    std::optional<QString> text_;
};
