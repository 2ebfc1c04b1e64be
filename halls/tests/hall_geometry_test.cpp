/*
 * Checks the hall map's geometry rules with worked numbers: where automatically placed objects
 * land, how a dropped coordinate snaps, how an aligned one lands on the grid at a zoom, and how
 * table sizes are clamped to 50–500 with a message naming the broken bound.
 */
#include "hall_geometry.h"

#include <gtest/gtest.h>

using namespace hall_geometry;

TEST(HallGeometry, SevenObjectsGoInRowsOfFiveUnderTheLowestObject)
{
    // Five objects per row at x = 10 + 120·i. The first row starts 125 below the lowest placed
    // object (here 0 + 125), and the next row is 120 lower.
    const QList<QPoint> expected{{10, 125}, {130, 125}, {250, 125}, {370, 125}, {490, 125}, {10, 245}, {130, 245}};
    EXPECT_EQ(auto_place(7, 0), expected);
    // Below an object already placed at y = 300; above the top edge starts at 0.
    EXPECT_EQ(auto_place(1, 300).first(), QPoint(10, 425));
    EXPECT_EQ(auto_place(1, -5).first(), QPoint(10, 0));
}

TEST(HallGeometry, DroppedAndAlignedButtonsSnap)
{
    struct Case { int pixels; int zoom; int snapped; };
    // At zoom 10 the pixels pass unchanged and 233 rises to 240. At zoom 5 the same 233 pixels
    // stand for 466 and rise to 470. At zoom 20, 1001 becomes 500.
    for (const Case& c : {Case{233, 10, 240}, Case{233, 5, 470}, Case{240, 10, 240}, Case{0, 10, 0}, Case{466, 10, 470},
                          Case{1001, 20, 500}}) {
        SCOPED_TRACE(testing::Message() << c.pixels << " at zoom " << c.zoom);
        EXPECT_EQ(snap_to_grid(c.pixels, scale_of(c.zoom)), c.snapped);
    }
    struct Align { int pixels; int zoom; int aligned; };
    // Alignment goes to the nearest of 10, 120, 230, 340, 450… (steps of 110 from 10). So 355 →
    // 340, 50 → 10, 999 → 1000, and 710 at zoom 20 is 355 → 340.
    for (const Align& c : {Align{355, 10, 340}, Align{1234, 10, 1220}, Align{50, 10, 10}, Align{999, 10, 1000},
                           Align{710, 20, 340}}) {
        SCOPED_TRACE(testing::Message() << c.pixels << " at zoom " << c.zoom);
        EXPECT_EQ(align_coordinate(c.pixels, scale_of(c.zoom)), c.aligned);
    }
}

TEST(HallGeometry, SizesStayWithinFiftyAndFiveHundred)
{
    // A size past either bound comes back as that bound with a message; a size exactly on a bound
    // gives no message.
    EXPECT_EQ(check_height(40).value, 50);
    EXPECT_EQ(check_height(40).message, QStringLiteral("Размеры стола ограничены, минимальная высота 50!"));
    EXPECT_EQ(check_width(600).value, 500);
    EXPECT_EQ(check_width(600).message, QStringLiteral("Размеры стола ограничены, максимальная ширина 500!"));
    EXPECT_EQ(check_height(501).message, QStringLiteral("Размеры стола ограничены, максимальная высота 500!"));
    EXPECT_EQ(check_width(49).message, QStringLiteral("Размеры стола ограничены, минимальная ширина 50!"));
    EXPECT_TRUE(check_height(50).message.isEmpty());
    EXPECT_TRUE(check_width(500).message.isEmpty());
    EXPECT_EQ(circle_shape(100, 120), 40);
}
