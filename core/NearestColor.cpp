/*
 * Finds a palette match by a linear scan that keeps the smallest squared distance so far.
 */
#include "core/NearestColor.h"

int32_t FindNearestPaletteColor(const RGBQUAD* entries, int32_t count, int32_t red, int32_t green,
                                int32_t blue) {
    if (entries == nullptr || count < 1)
        return -1;
    int32_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t dr = entries[i].rgbRed - red, dg = entries[i].rgbGreen - green,
                      db = entries[i].rgbBlue - blue;
        // Differences of 3, -4 and 0 give 9 + 16 + 0 = 25; without a root the order of distances
        // is the same.
        const int64_t distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
            if (distance == 0)
                break;
        }
    }
    return best;
}
