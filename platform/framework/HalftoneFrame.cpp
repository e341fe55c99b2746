#include "platform/framework/HalftoneFrame.h"

int DrawHalftoneFrame(HDC dc, const RECT* rect, COLORREF text, COLORREF background) {
    if (dc == nullptr || rect == nullptr || IsRectEmpty(rect))
        return 0;
    // The halftone brush is a checkerboard fixed to the device: a pixel's colour depends only on
    // where it lies.
    auto plot = [&](int x, int y) { SetPixel(dc, x, y, ((x + y) & 1) ? background : text); };
    for (int x = rect->left; x < rect->right; ++x) {
        plot(x, rect->top);
        plot(x, rect->bottom - 1);
    }
    for (int y = rect->top + 1; y < rect->bottom - 1; ++y) {
        plot(rect->left, y);
        plot(rect->right - 1, y);
    }
    return 1;
}
