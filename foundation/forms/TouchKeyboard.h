#pragma once

#include <QWidget>

class QGridLayout;
class QPushButton;

// Letter keys for a touch screen in a Russian and an English layout, with
// space, backspace, upper case and (for the comment dialog) a new-line key.
// The keys never take the focus, so the text box keeps it while typing.
class TouchKeyboard : public QWidget
{
    Q_OBJECT
public:
    explicit TouchKeyboard(bool english, bool new_line_key, QWidget* parent = nullptr);

    bool english() const { return english_; }
    void set_english(bool english);

signals:
    void typed(const QString& text);
    void backspace();
    void new_line();

private:
    void build_keys();
    QPushButton* key(const QString& caption, const QString& name);

    bool english_;
    bool new_line_key_;
    bool upper_ = false;
    QGridLayout* grid_ = nullptr;
};
