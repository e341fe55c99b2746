/*
 * Works out the common scale that fits one size into another, and builds half-open rectangles from
 * integer points. Nothing is kept between calls, and BoundingRectOfPoints grows the one-pixel
 * rectangle that RectFromPoints gives for its first point.
 */
#include "processing/RectHelpers.h"

#include <algorithm>
#include <cmath>

float ScaleToFit(SIZE* out, const SIZE* box, const SIZE* picture) {
    if (picture->cx <= 0 || picture->cy <= 0) {
        if (out != nullptr)
            *out = {0, 0};
        return 0.0f;
    }
    const float sx = static_cast<float>(box->cx) / static_cast<float>(picture->cx);
    const float sy = static_cast<float>(box->cy) / static_cast<float>(picture->cy);
    // The tighter side decides: a 200 x 100 picture in a 100 x 100 box has ratios 0.5 and 1, so
    // the scale is 0.5 and the size 100 x 50.
    const float scale = sx < sy ? sx : sy;
    if (out != nullptr) {
        auto side = [&](int32_t length, int32_t boxSide) {
            // nearbyint rounds halves to even in the default rounding mode.
            auto fitted = static_cast<int32_t>(std::nearbyint(static_cast<double>(length) * scale));
            return fitted == 0 && boxSide != 0 ? 1 : fitted;
        };
        out->cx = side(picture->cx, box->cx);
        out->cy = side(picture->cy, box->cy);
    }
    return scale;
}

void RectFromPoints(RECT* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    out->left = std::min(x1, x2);
    out->top = std::min(y1, y2);
    out->right = std::max(x1, x2) + 1;
    out->bottom = std::max(y1, y2) + 1;
}

void BoundingRectOfPoints(RECT* out, const POINT* points, int32_t count) {
    if (points == nullptr || count < 1) {
        *out = {0, 0, 0, 0};
        return;
    }
    // Starting from a real point instead of zeros keeps the origin out of the result when the
    // points all lie away from it.
    RectFromPoints(out, points[0].x, points[0].y, points[0].x, points[0].y);
    for (int32_t i = 1; i < count; ++i) {
        out->left = std::min(out->left, points[i].x);
        out->top = std::min(out->top, points[i].y);
        out->right = std::max(out->right, points[i].x + 1);
        out->bottom = std::max(out->bottom, points[i].y + 1);
    }
}
