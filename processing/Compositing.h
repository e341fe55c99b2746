// The two ways a colour is laid over a pixel at a coverage k (16.16, 0..65536): a linear step
// for pixels without alpha, and the source-over rule for pixels with alpha. Fills, blends and
// tiles share them.
#pragma once

#include "processing/ImageOperation.h"

#include <cstdint>

// v moved toward c by the coverage k.
inline uint8_t LinearStep(int32_t v, int32_t c, int32_t k) {
    return static_cast<uint8_t>((v * 65536 + k * (c - v) + 32768) >> 16);
}

// Lays colour (channels values, then its alpha slot unused) over pixel (channels values, then
// the alpha byte) at coverage k. A result without coverage is all zero bytes.
template <int Channels> inline void SourceOver(uint8_t* pixel, const uint8_t* colour, int32_t k) {
    const int64_t a = UnitFractionTable[pixel[Channels]];
    const int64_t u = a + k - ((k * a + 32768) >> 16);
    const int64_t alpha = (u * 255 + 32768) >> 16;
    if (alpha <= 0) {
        for (int c = 0; c <= Channels; ++c)
            pixel[c] = 0;
        return;
    }
    // 2^32 / u, rounded half up.
    const int64_t reciprocal = ((int64_t{1} << 32) + u / 2) / u;
    for (int c = 0; c < Channels; ++c) {
        const int64_t av = a * pixel[c];
        const int64_t n = ((k * (int64_t{colour[c]} * 65536 - av)) >> 16) + av;
        int64_t v = ((((n * reciprocal) + 32768) >> 16) + 32768) >> 16;
        pixel[c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    pixel[Channels] = static_cast<uint8_t>(alpha > 255 ? 255 : alpha);
}
