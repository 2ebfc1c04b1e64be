/*
 * Draws a rounded touch button by hand. The setters store the colours, the picture and the badge,
 * then call update() so that the next paint shows them. paintEvent fills a rounded frame, darker
 * while the button is pressed, and places the picture by placement_. It then word-wraps the button
 * text into the space left over. Last, it draws the badge as a white pill in the bottom right
 * corner.
 */
#include "MenuButton.h"

#include <QPainter>
#include <QPainterPath>

MenuButton::MenuButton(QWidget* parent) : QAbstractButton(parent)
{
    // NoFocus keeps a tap from taking keyboard focus from other widgets. The Fixed policy makes
    // layouts use sizeHint, which is 125×80.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MenuButton::set_colors(const QColor& background, const QColor& text)
{
    background_ = background;
    text_ = text;
    update();
}

void MenuButton::set_picture(const QPixmap& picture, int placement)
{
    picture_ = picture;
    placement_ = placement;
    update();
}

void MenuButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1.5 inset keeps the 1.5-pixel outline stroke inside the widget rectangle, so it is not
    // clipped at the edges.
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath path;
    path.addRoundedRect(frame, 10, 10);
    p.fillPath(path, isDown() ? background_.darker(130) : background_);
    p.setPen(QPen(background_.darker(160), 1.5));
    p.drawPath(path);

    QRect text_area = rect().adjusted(8, 6, -8, -6);
    if (!picture_.isNull()) {
        QRect picture_area = rect().adjusted(6, 6, -6, -6);
        // Placement 0 gives the picture the top three fifths and puts the text under it. Placement
        // 2 gives the picture the left two fifths, so on a 125-wide button the 113-wide area ends
        // 45 pixels in. Any other value leaves the picture over the whole area, with the text
        // drawn on top.
        if (placement_ == 0) {
            picture_area.setBottom(picture_area.top() + picture_area.height() * 3 / 5);
            text_area.setTop(picture_area.bottom() + 2);
        } else if (placement_ == 2) {
            picture_area.setRight(picture_area.left() + picture_area.width() * 2 / 5);
            text_area.setLeft(picture_area.right() + 4);
        }
        const QPixmap scaled = picture_.scaled(picture_area.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawPixmap(picture_area.center() - scaled.rect().center(), scaled);
    }
    // Keeps the wrapped name out of the 20-pixel strip that the badge pill takes at the bottom.
    if (!badge_.isEmpty())
        text_area.setBottom(text_area.bottom() - 20);

    QFont name_font = font();
    p.setFont(name_font);
    p.setPen(text_);
    p.drawText(text_area, Qt::AlignCenter | Qt::TextWordWrap, text());

    if (!badge_.isEmpty()) {
        QFont badge_font = font();
        // The badge font is 80% of the button font, but never below 8 points, so the price stays
        // readable on small fonts.
        badge_font.setPointSizeF(std::max(8.0, font().pointSizeF() * 0.8));
        badge_font.setBold(true);
        p.setFont(badge_font);
        const QFontMetrics metrics(badge_font);
        const int width = metrics.horizontalAdvance(badge_) + 14;
        // The pill is 20 pixels high and sits 5 pixels in from the right edge. It is as wide as
        // the badge text plus 14 pixels of padding.
        const QRect badge_rect(rect().right() - width - 5, rect().bottom() - 24, width, 20);
        QPainterPath badge_path;
        badge_path.addRoundedRect(badge_rect, 8, 8);
        p.fillPath(badge_path, QColor(255, 255, 255, 220));
        p.setPen(QColor(20, 20, 20));
        p.drawText(badge_rect, Qt::AlignCenter, badge_);
    }
}
