/*
 * Draws one hall object as a graphics item and turns mouse input into signals. Size and position
 * are fixed at construction from the object's map units times the scale. paint reads the stored
 * object, the design flag and the game selection. The mouse handlers either drag the item in
 * design mode or report a tap on release, and the owner switches modes through the setters, each
 * of which repaints.
 */
#include "ObjectButton.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

ObjectButton::ObjectButton(const map_object& object, double scale, int default_h, int default_w, bool game)
    : object_(object), scale_(scale), game_(game)
{
    // A height or width of 0 or less falls back to the map's default; both are then scaled and
    // truncated, so 95 units at scale 0.5 give 47 px.
    const int h = object.h > 0 ? object.h : default_h;
    const int w = object.w > 0 ? object.w : default_w;
    size_ = QSizeF(std::trunc(scale * w), std::trunc(scale * h));
    setPos(std::trunc(object.x * scale), std::trunc(object.y * scale));
    setAcceptedMouseButtons(Qt::LeftButton);
    setObjectName(QStringLiteral("obj_%1").arg(object.object_id));
}

QColor ObjectButton::state_colour(int state)
{
    // Any state other than the three named ones is drawn in green.
    switch (state) {
    case kBusy:
        return QColor(200, 40, 40);
    case kFinishing:
        return QColor(20, 20, 20);
    case kBooked:
        return QColor(110, 180, 235);
    default:
        return QColor(40, 150, 70);
    }
}

void ObjectButton::set_design_mode(bool on)
{
    design_mode_ = on;
    update();
}

void ObjectButton::set_selected_for_game(bool on)
{
    selected_ = on;
    update();
}

QRectF ObjectButton::boundingRect() const
{
    return QRectF(QPointF(0, 0), size_);
}

void ObjectButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF r = boundingRect().adjusted(1, 1, -1, -1);
    // The corner radius scales with the map and cannot exceed half the smaller side, so a large
    // shape value draws a circle or capsule.
    const double rounding = std::clamp(object_.shape * scale_, 0.0, std::min(r.width(), r.height()) / 2);
    painter->setPen(QPen(selected_ ? QColor(255, 200, 0) : QColor(30, 30, 30), selected_ ? 5 : 2));
    painter->setBrush(state_colour(object_.state));
    painter->drawRoundedRect(r, rounding, rounding);

    // The bottom strip holds the state caption: 22% of the height and at least 18 px. The same
    // formula decides on release whether a tap hit the strip.
    const double status_h = std::max(18.0, r.height() * 0.22);
    QFont font = painter->font();
    // The text size follows the button, kept between 10 and 20 px: a 120 px high button (118 px
    // inside) gets 14 px text.
    font.setPixelSize(int(std::clamp(r.height() / 8, 10.0, 20.0)));
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Qt::white);
    const QRectF text_area(r.left() + 6, r.top() + 4, r.width() - 12, r.height() - status_h - 6);
    const QString caption = design_mode_ ? object_.name + QStringLiteral("\nМожно двигать") : object_.caption().trimmed();
    painter->drawText(text_area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QString(caption).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    font.setBold(false);
    painter->setFont(font);
    const double box_w = game_ ? status_h : 0; // room for the selection box
    painter->drawText(QRectF(r.left() + box_w, r.bottom() - status_h, r.width() - box_w, status_h), Qt::AlignCenter,
                      state_caption(object_.state));
    if (game_) {
        // The selection box in the lower left corner ("rg" + id).
        const QRectF box(r.left() + 6, r.bottom() - status_h + 2, status_h - 6, status_h - 6);
        painter->setPen(QPen(Qt::white, 2));
        painter->setBrush(selected_ ? QColor(255, 200, 0) : Qt::transparent);
        painter->drawRect(box);
    }
}

void ObjectButton::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (design_mode_) {
        press_offset_ = event->pos();
        setZValue(10); // brought to the front while dragged
    }
    // Accepting the press is what makes the scene send the following move and release events to
    // this item.
    event->accept();
}

void ObjectButton::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!design_mode_)
        return;
    // Subtracting the press offset keeps the point under the finger fixed while the button is
    // dragged.
    setPos(event->scenePos() - press_offset_);
    emit moving(pos());
}

void ObjectButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (design_mode_) {
        setZValue(0);
        // The position is in scene pixels at the current scale, not in map units.
        emit dropped(object_.object_id, pos());
        return;
    }
    // Releasing outside the button after pressing on it cancels the tap.
    if (!boundingRect().contains(event->pos()))
        return;
    const double status_h = std::max(18.0, boundingRect().height() * 0.22);
    emit clicked(object_.object_id, event->pos().y() >= boundingRect().height() - status_h);
}
