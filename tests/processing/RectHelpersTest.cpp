/*
 * Checks fitting one size into another and building rectangles from points, using small fixed
 * inputs with results worked out by hand.
 */
#include "processing/RectHelpers.h"

#include <gtest/gtest.h>

namespace {
namespace rect_helpers_test {

TEST(ScaleToFit, KeepsAspectAndRaisesZeroSides) {
    struct Case {
        SIZE box, picture;
        float scale;
        SIZE size;
    } cases[] = {
        {{100, 100}, {400, 200}, 0.25f, {100, 50}}, {{200, 100}, {50, 50}, 2.0f, {100, 100}},
        {{100, 100}, {10000, 1}, 0.01f, {100, 1}},  {{0, 100}, {30, 40}, 0.0f, {0, 1}},
        {{100, 100}, {0, 40}, 0.0f, {0, 0}},
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output left unwritten fails the checks below. In the third
        // case 1 x 0.01 would round to nothing, and the height is raised to 1.
        SIZE out = {-1, -1};
        EXPECT_FLOAT_EQ(ScaleToFit(&out, &c.box, &c.picture), c.scale);
        EXPECT_EQ(out.cx, c.size.cx);
        EXPECT_EQ(out.cy, c.size.cy);
    }
    SIZE box = {10, 10}, picture = {20, 20};
    EXPECT_FLOAT_EQ(ScaleToFit(nullptr, &box, &picture), 0.5f);
}

TEST(RectFromPoints, EitherOrderAndBoundingBoxes) {
    RECT a, b;
    // The larger coordinates lie inside the rectangle, so right is 5 + 1 = 6 and bottom is 9 + 1 =
    // 10.
    RectFromPoints(&a, 5, 9, 2, 3);
    RectFromPoints(&b, 2, 3, 5, 9);
    for (const RECT& r : {a, b}) {
        EXPECT_EQ(r.left, 2);
        EXPECT_EQ(r.top, 3);
        EXPECT_EQ(r.right, 6);
        EXPECT_EQ(r.bottom, 10);
    }
    RectFromPoints(&a, 4, 4, 4, 4);
    EXPECT_EQ(a.right - a.left, 1);
    const POINT one[] = {{4, 7}};
    BoundingRectOfPoints(&a, one, 1);
    EXPECT_EQ(a.left, 4);
    EXPECT_EQ(a.top, 7);
    EXPECT_EQ(a.right, 5);
    EXPECT_EQ(a.bottom, 8);
    const POINT many[] = {{4, 7}, {-2, 9}, {3, -1}};
    BoundingRectOfPoints(&a, many, 3);
    EXPECT_EQ(a.left, -2);
    EXPECT_EQ(a.top, -1);
    EXPECT_EQ(a.right, 5);
    EXPECT_EQ(a.bottom, 10);
    // No points give zero width, whereas one point gives 1.
    BoundingRectOfPoints(&a, many, 0);
    EXPECT_EQ(a.right - a.left, 0);
}

} // namespace rect_helpers_test
} // namespace
