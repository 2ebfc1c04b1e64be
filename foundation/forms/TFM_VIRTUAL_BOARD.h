#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TouchKeyboard;

// The text keyboard: one line over a touch keyboard. "Принять" or Enter
// gives the typed text; "Закрыть" or Escape gives an empty text.
class TFM_VIRTUAL_BOARD : public QDialog
{
    Q_OBJECT
public:
    TFM_VIRTUAL_BOARD(const QString& text, bool english_first, QWidget* parent = nullptr);

    QString text() const { return text_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show_language();
    void take();

    QLineEdit* field_ = nullptr;
    TouchKeyboard* keyboard_ = nullptr;
    QPushButton* language_ = nullptr;
    QString text_;
};
