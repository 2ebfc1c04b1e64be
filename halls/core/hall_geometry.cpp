/*
 * Pure functions for map coordinates and object sizes: they keep no state, so each result depends
 * only on its arguments.
 */
#include "hall_geometry.h"

#include <algorithm>
#include <cmath>

namespace hall_geometry {

double scale_of(int zoom)
{
    return zoom / 10.0;
}

QList<QPoint> auto_place(int count, int largest_y)
{
    // A hall whose lowest object sits above the map's top edge starts at 0.
    int y = largest_y < 0 ? 0 : largest_y + 125;
    int x = 10;
    QList<QPoint> places;
    for (int i = 0; i < count; ++i) {
        places.append(QPoint(x, y));
        x += 120;
        if ((i + 1) % 5 == 0) {
            x = 10;
            y += 120;
        }
    }
    return places;
}

int snap_to_grid(int pixels, double scale)
{
    const int units = int(std::trunc(pixels / scale));
    const int rest = units % 10;
    // A positive remainder rounds up, so 23 becomes 30. A negative one rounds toward zero: -23
    // gives rest -3 and so -20.
    return rest == 0 ? units : units - rest + (units >= 0 ? 10 : 0);
}

int align_coordinate(int pixels, double scale)
{
    const int units = int(std::trunc(pixels / scale));
    const int h = units / 100;
    // Below 1000 units each hundred takes 110, so 350 gives 3 × 110 + 10 = 340. From 1000 on, 1234
    // gives 1200 + 2 × 10 = 1220.
    if (units < 1000)
        return h * 110 + 10;
    return h * 100 + (h % 10) * 10;
}

namespace {

SizeCheck check_size(int value, const char* max_text, const char* min_text)
{
    // A value outside the limits is replaced by the nearest limit and comes back with its message.
    if (value > kMaxSize)
        return {kMaxSize, QString::fromUtf8(max_text)};
    if (value < kMinSize)
        return {kMinSize, QString::fromUtf8(min_text)};
    return {value, QString()};
}

} // namespace

SizeCheck check_height(int height)
{
    return check_size(height, "Размеры стола ограничены, максимальная высота 500!",
                      "Размеры стола ограничены, минимальная высота 50!");
}

SizeCheck check_width(int width)
{
    return check_size(width, "Размеры стола ограничены, максимальная ширина 500!",
                      "Размеры стола ограничены, минимальная ширина 50!");
}

int circle_shape(int height, int width)
{
    // For 100 by 80 this gives 40 − 10 = 30.
    return std::min(height, width) / 2 - 10;
}

} // namespace hall_geometry
