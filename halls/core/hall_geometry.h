#pragma once

#include <QList>
#include <QPoint>
#include <QString>

// The arithmetic of the hall map, without widgets: where objects go when they
// are placed automatically, how a dropped or aligned button snaps, and the
// size limits of an object. Positions and sizes are map units (zoom 10).
namespace hall_geometry {

constexpr int kMinSize = 50;
constexpr int kMaxSize = 500;
constexpr int kDefaultZoom = 10; // the zoom slider's position for scale 1
constexpr int kMinZoom = 5;

// The map scale of a zoom slider position (10 is 1:1).
double scale_of(int zoom);

// Positions of `count` objects placed in rows of five, 120 units apart,
// under the lowest object of the hall (`largest_y`, 0 when the hall is empty).
QList<QPoint> auto_place(int count, int largest_y);

// The map coordinate stored for a button dropped at `pixels` on a map drawn
// at `scale`: Trunc(pixels / scale), rounded up to the next multiple of 10.
int snap_to_grid(int pixels, double scale);

// The coordinate "Выровнять" gives a button shown at `pixels`.
int align_coordinate(int pixels, double scale);

// A typed object height or width checked against 50..500: the value kept and
// the message to show (empty when it was within the limits).
struct SizeCheck
{
    int value = 0;
    QString message;
};
SizeCheck check_height(int height);
SizeCheck check_width(int width);

// The corner rounding a circle of this size stores: half the smaller side minus 10.
int circle_shape(int height, int width);

} // namespace hall_geometry
