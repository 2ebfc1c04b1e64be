#pragma once

#include <QDialog>

class QComboBox;
class QFrame;
class QSpinBox;
class UserPort;

// "Настройки стола": height, width, shape and relay port of an object, with
// a live preview. "Добавить" keeps the dialog open until both sizes are
// within 50..500.
class TFM_OBJECT_SIZE : public QDialog
{
    Q_OBJECT
public:
    TFM_OBJECT_SIZE(UserPort& port, int h, int w, bool circle, int relay_port_from_1, QWidget* parent = nullptr);

    int object_h() const;
    int object_w() const;
    bool circle() const;
    int relay_port() const; // counted from 1, 0 = none
    int shape() const;      // the stored corner rounding

private:
    void update_preview();
    void accept_sizes();

    UserPort& port_;
    QSpinBox* height_;
    QSpinBox* width_;
    QSpinBox* relay_;
    QComboBox* shape_;
    QFrame* preview_;
};
