#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

// One touch button of the menu: the name in large letters, a badge with the
// price (or "В СТОП ЛИСТЕ"), an optional picture placed below, under or
// beside the text, and the colour of a group, an item or a stopped item.
class MenuButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MenuButton(QWidget* parent = nullptr);

    void set_badge(const QString& badge) { badge_ = badge; update(); }
    void set_colors(const QColor& background, const QColor& text);
    // 0 text below the picture, 1 text over it, 2 text beside it.
    void set_picture(const QPixmap& picture, int placement);
    QString badge() const { return badge_; }
    QSize sizeHint() const override { return {125, 80}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString badge_;
    QColor background_ = Qt::white, text_ = Qt::black;
    QPixmap picture_;
    int placement_ = 0;
};
