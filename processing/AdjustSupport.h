// What the tone and colour adjustments share beyond the operation framework: the shape of their
// row kernels, the per-pixel loops that apply the transparent-pixel rule, the palette pass and
// the row loop that hands a kernel its tables.
#pragma once

#include "processing/ImageOperation.h"

#include <cstdint>
#include <cstring>

// One row of an adjustment: count pixels from the start of the source row into the start of the
// destination row, with the operation's tables.
using AdjustRowFn = void (*)(uint8_t* destinationRow, const uint8_t* sourceRow, int32_t count,
                             const void* tables);

// The palette slot: the index rows are copied as they are.
inline void CopyIndexRow(uint8_t* destinationRow, const uint8_t* sourceRow, int32_t count,
                         const void*) {
    CopyRowBytes(destinationRow, 0, sourceRow, 0, count);
}

// op(blue, green, red, out) for every pixel of a three-channel row; with alpha, a pixel whose
// alpha is 0 becomes four zero bytes and the others keep their alpha. Every pixel is read whole
// before it is written, so the rows may be one and the same.
template <bool Alpha, typename Op>
inline void ForEachRgbPixel(uint8_t* destination, const uint8_t* source, int32_t count, Op op) {
    constexpr int step = Alpha ? 4 : 3;
    for (int32_t i = 0; i < count; ++i, destination += step, source += step) {
        if constexpr (Alpha) {
            const uint8_t alpha = source[3];
            if (alpha == 0) {
                std::memset(destination, 0, 4);
                continue;
            }
            destination[3] = alpha;
        }
        uint8_t out[3];
        op(source[0], source[1], source[2], out);
        destination[0] = out[0];
        destination[1] = out[1];
        destination[2] = out[2];
    }
}

// op(level) for every pixel of a grey row, under the same transparent-pixel rule.
template <bool Alpha, typename Op>
inline void ForEachGreyPixel(uint8_t* destination, const uint8_t* source, int32_t count, Op op) {
    constexpr int step = Alpha ? 2 : 1;
    for (int32_t i = 0; i < count; ++i, destination += step, source += step) {
        if constexpr (Alpha) {
            const uint8_t alpha = source[1];
            if (alpha == 0) {
                destination[0] = destination[1] = 0;
                continue;
            }
            destination[1] = alpha;
        }
        destination[0] = op(source[0]);
    }
}

// Runs the opaque three-channel kernel over the blue, green and red of the destination's
// palette entries, as many as the smaller of the two palettes holds; the fourth byte stays.
void TransformPaletteEntries(CRasterImage* destination, const CRasterImage* source,
                             AdjustRowFn rgbKernel, const void* tables);

// The row loop of an adjustment whose kernel is chosen and whose tables are built.
[[nodiscard]] uint32_t RunAdjustRows(CRasterImage* destination, const CRasterImage* source,
                                     CProgressSink* sink, AdjustRowFn kernel, const void* tables);
