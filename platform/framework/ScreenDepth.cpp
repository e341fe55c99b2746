/*
 * Depth queries take a positive stored override first and the display's device context otherwise,
 * then round the result up to a class.
 */
#include "platform/framework/ScreenDepth.h"

#include "platform/framework/WinGdi.h"
#include "platform/framework/WinUser.h"

#include <algorithm>
#include <atomic>

namespace {
// Read by the thumbnail worker's thread as well as the user-interface thread.
std::atomic<int> g_screenBitsForTesting{0};
} // namespace

int ScreenBitsPerPixel() {
    if (const int forced = g_screenBitsForTesting.load(); forced > 0)
        return forced;
    HDC screen = GetDC(nullptr);
    // With no screen context to ask, callers get 24, which stays class 24.
    if (screen == nullptr)
        return 24;
    const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits;
}

int ColorDepthClassOf(int bits, int highestClass) {
    // Stays 32 when no test below matches, as for 30 bits.
    int depthClass = 32;
    if (bits <= 1)
        depthClass = 1;
    else if (bits <= 4)
        depthClass = 4;
    else if (bits <= 8)
        depthClass = 8;
    else if (bits <= 16)
        depthClass = 16;
    else if (bits <= 24)
        depthClass = 24;
    // The cap applies after rounding: 30 bits with highestClass 24 gives 24.
    return std::min(depthClass, highestClass);
}

int ScreenColorDepth() {
    return ColorDepthClassOf(ScreenBitsPerPixel());
}

void SetScreenBitsForTesting(int bits) {
    // A negative count is stored as 0, so it also ends the override.
    g_screenBitsForTesting.store(std::max(bits, 0));
}
