#pragma once

#include "InputPadRules.h"

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QGridLayout;

// The input pad: a caption, the entry field, digits, ".", the quick
// fractions, backspace, clear, "ОК" and "Отмена", mirrored by the keyboard.
// InputPadRules decides what may be typed and what comes back.
class TFM_KEY_BOARD : public QDialog
{
    Q_OBJECT
public:
    explicit TFM_KEY_BOARD(const InputRequest& request, QWidget* parent = nullptr);

    // The answer after "ОК"; nothing after "Отмена".
    std::optional<QString> value() const { return value_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build(const InputRequest& request);
    void add_digit_keys(QGridLayout* grid);
    void add_fraction_keys(QGridLayout* grid);
    QPushButton* make_key(const QString& caption, const char* object_name, const char* role = nullptr);
    void type(const QString& text);
    void confirm();

    InputPadRules rules_;
    QLabel* caption_ = nullptr;
    QLineEdit* field_ = nullptr;
    std::optional<QString> value_;
};
