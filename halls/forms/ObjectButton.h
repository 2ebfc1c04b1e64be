#pragma once

#include "HallMap.h"

#include <QGraphicsObject>

// One object of the hall map: a rounded (or round) touch button coloured by
// its state, with its name, its order lines and the state caption at the
// bottom. In design mode it can be dragged; otherwise a tap reports which
// area was tapped (the state caption is its own area).
class ObjectButton : public QGraphicsObject
{
    Q_OBJECT
public:
    ObjectButton(const map_object& object, double scale, int default_h, int default_w, bool game);

    const map_object& object() const { return object_; }
    void set_design_mode(bool on);
    void set_selected_for_game(bool on);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    static QColor state_colour(int state);

signals:
    void clicked(int object_id, bool on_status);
    void dropped(int object_id, QPointF position);
    void moving(QPointF position);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    map_object object_;
    QSizeF size_;
    double scale_;
    bool game_ = false;
    bool design_mode_ = false;
    bool selected_ = false;
    QPointF press_offset_;
};
