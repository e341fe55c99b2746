// What every image operation shares: the calling shape of the colour adjustments, the row
// kernel tables chosen by pixel layout, the row loop with its progress and cancel protocol, the
// row locks of a source and a destination, and the constant colour tables.
//
// An operation picks one row kernel for its image's layout from a RowKernelTable (an empty slot
// or an index outside the table is ERR_UNSUPPORTED, answered before any row is touched), then
// lets the row loop hand it one source row and one destination row at a time.
#pragma once

#include "core/ErrorCodes.h"
#include "core/LumaTables.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "processing/ImageFunctions.h"
#include "processing/RowLoop.h"

#include <array>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Constant tables (16.16 fixed point, rounded half up).

namespace imageop_detail {
template <size_t N, typename Rule> constexpr std::array<int32_t, N> BuildTable(Rule rule) {
    std::array<int32_t, N> table{};
    for (size_t i = 0; i < N; ++i)
        table[i] = rule(static_cast<int32_t>(i));
    return table;
}
constexpr int32_t RoundHalfUp(double value) {
    return static_cast<int32_t>(value + 0.5);
}
} // namespace imageop_detail

// 65536 / i; entry 0 is 0.
inline constexpr std::array<int32_t, 256> ReciprocalTable = imageop_detail::BuildTable<256>(
    [](int32_t i) { return i == 0 ? 0 : imageop_detail::RoundHalfUp(65536.0 / i); });
// i / 255 as a 16.16 fraction: entry 255 is 65536.
inline constexpr std::array<int32_t, 256> UnitFractionTable = imageop_detail::BuildTable<256>(
    [](int32_t i) { return imageop_detail::RoundHalfUp(i * 65536.0 / 255.0); });
// A hue in degrees (0..360) as sector.fraction, the sector being the 60-degree part.
inline constexpr std::array<int32_t, 361> HueSectorTable =
    imageop_detail::BuildTable<361>([](int32_t h) {
        return (h / 60) * 65536 + imageop_detail::RoundHalfUp((h % 60) * 65536.0 / 60.0);
    });
// 60 / d degrees per level of difference d; entry 0 is 0.
inline constexpr std::array<int32_t, 256> HueStepTable = imageop_detail::BuildTable<256>(
    [](int32_t d) { return d == 0 ? 0 : imageop_detail::RoundHalfUp(60.0 * 65536.0 / d); });
// 255 / s; entry 0 is 0.
inline constexpr std::array<int32_t, 512> SaturationScaleTable = imageop_detail::BuildTable<512>(
    [](int32_t s) { return s == 0 ? 0 : imageop_detail::RoundHalfUp(255.0 * 65536.0 / s); });

// ---------------------------------------------------------------------------------------------
// Pixel layouts and kernel tables.

// The layout group of a pixel format: bilevel 0, palette 1, grey 2, the three-channel formats 3
// to 8 (handled as blue, green, red) 3; -1 for every other format.
constexpr int32_t LAYOUT_BILEVEL = 0;
constexpr int32_t LAYOUT_PALETTE = 1;
constexpr int32_t LAYOUT_GREY = 2;
constexpr int32_t LAYOUT_RGB = 3;
int32_t GetLayoutGroup(int32_t pixelFormat);

// The indexes of the table forms; -1 for a format outside the form (the operation then answers
// ERR_UNSUPPORTED like an empty slot).
// 16 slots: alpha + 2 for 16-bit samples + 4 x group (bilevel, palette, grey, RGB family).
int32_t PixelLayoutIndex16(const CRasterImage* image);
// 12 slots: alpha + 2 for 16-bit + 4 x (palette 0, grey 1, RGB family 2).
int32_t PixelLayoutIndex12(const CRasterImage* image);
// 8 slots: alpha + 2 for 16-bit + 4 for the RGB family; palette 0; grey is outside.
int32_t PixelLayoutIndex8(const CRasterImage* image);
// 8 slots of the resamplers: alpha + 2 for 16-bit + 4 for the RGB family; grey 0; bilevel and
// palette are outside.
int32_t PixelLayoutIndexGreyRgb(const CRasterImage* image);
// 4 slots: 1 for 16-bit + 2 for the RGB family; palette (or grey when greyAsPalette) 0; the
// kernel is handed the alpha flag itself.
int32_t PixelLayoutIndex4(const CRasterImage* image, bool greyAsPalette = false);

// 12 slots of the histogram equalisation: 1 for 16-bit + 2 for the luminance mode + 4 x (palette
// 0, grey 1, RGB family 2); the kernel is handed the alpha flag itself.
int32_t PixelLayoutIndexEqualize(const CRasterImage* image, bool luminanceMode);

// A constant table of row kernels indexed by a layout index; a null slot is a layout the
// operation does not handle.
template <typename Kernel, size_t N> struct RowKernelTable {
    std::array<Kernel, N> slots;

    // The kernel of a layout index, or null for an empty slot or an index outside the table.
    Kernel Find(int32_t index) const {
        return index >= 0 && static_cast<size_t>(index) < N ? slots[index] : nullptr;
    }
};

// Moves count bytes between two rows (overlap allowed). Offsets and count are bytes.
void CopyRowBytes(uint8_t* destinationRow, int32_t destinationOffset, const uint8_t* sourceRow,
                  int32_t sourceOffset, int32_t count);

// The adjustments of a palette image change its colours, not its indexes: the destination's
// entries (as many as the smaller of the two palettes holds) are transformed in place through
// transform(blue, green, red); the fourth byte stays.
template <typename Transform>
void TransformPaletteEntries(CRasterImage* destination, const CRasterImage* source,
                             Transform transform) {
    int32_t targetCount = 0, sourceCount = 0;
    RGBQUAD* entries = destination->GetPalette(&targetCount);
    const_cast<CRasterImage*>(source)->GetPalette(&sourceCount);
    const int32_t count = targetCount < sourceCount ? targetCount : sourceCount;
    for (int32_t i = 0; i < count; ++i)
        transform(entries[i].rgbBlue, entries[i].rgbGreen, entries[i].rgbRed);
}

// Bytes of one pixel of a layout above one bit: (channels + alpha) x bits / 8.
int32_t BytesPerPixel(const CRasterImage* image);

// ---------------------------------------------------------------------------------------------
// Row locks.

// Modes of LockImageRow, the bits of CPagedRowBuffer::LockRows.
constexpr uint32_t ROW_WRITE = ROWLOCK_WRITE;                     // written whole, not read first
constexpr uint32_t ROW_READ = ROWLOCK_LOAD;                       // read
constexpr uint32_t ROW_READ_WRITE = ROWLOCK_WRITE | ROWLOCK_LOAD; // read, then partly written
constexpr uint32_t ROW_READ_UPWARD = ROWLOCK_LOAD | ROWLOCK_UPWARD;

// One row of an image; null with the image's lastError set.
uint8_t* LockImageRow(CRasterImage* image, int32_t row, uint32_t mode);
// One row of a source for reading. Locking moves the row window of a source that the operation
// otherwise leaves alone, so a const image is locked through its window.
const uint8_t* LockSourceRow(const CRasterImage* image, int32_t row, uint32_t mode = ROW_READ);
// count consecutive rows from row, all of them or none; null with lastError set (the image's
// own, or its error for a window that gave fewer rows).
uint8_t* const* LockSourceRows(const CRasterImage* image, int32_t row, int32_t count);
// The lastError of an image handed in as const.
[[nodiscard]] uint32_t ImageError(const CRasterImage* image);
// The image as the mutable object whose window a read moves.
inline CRasterImage* Unconst(const CRasterImage* image) {
    return const_cast<CRasterImage*>(image);
}

// Write-only locks only when the written area covers every byte of every row; otherwise the
// rows are read first so that pixels outside the area survive.
[[nodiscard]] uint32_t RowModeForArea(const CRasterImage* image, int32_t x, int32_t y,
                                      int32_t width, int32_t height);

// The row loop of an ImageOperationFn: for every row of the image, destination row i locked
// for writing (for reading too when it is the source itself) and source row i for reading,
// then kernel(destinationRow, sourceRow, width); the destination is marked dirty. The
// operation has already built its tables, chosen its kernel and transformed a palette. Each
// row is a function of its source row alone, so where both images hold all their rows the rows
// run in bands on several threads.
template <typename Kernel>
[[nodiscard]] uint32_t RunImageOperation(CRasterImage* destination, const CRasterImage* source,
                                         CProgressSink* sink, Kernel kernel) {
    const int32_t height = source->rowCount;
    const int32_t width = source->width;
    const uint32_t mode = destination == source ? ROW_READ_WRITE : ROW_WRITE;
    const int32_t workers =
        BandWorkersFor(BandWorkerLimit(), int64_t{width} * height, {destination, source});
    // A resident window never moves, so one mark covers every row; a paged one is written
    // back and unmarked whenever it moves.
    if (workers > 1)
        destination->dirty = 1;
    RowProgress progress(sink, height);
    return RunRowsInBands(height, progress, StepPosition::RowsDone, workers,
                          [&](int32_t i, int32_t) -> uint32_t {
                              uint8_t* target = LockImageRow(destination, i, mode);
                              if (target == nullptr)
                                  return destination->lastError;
                              const uint8_t* row = LockSourceRow(source, i);
                              if (row == nullptr)
                                  return ImageError(source);
                              kernel(target, row, width);
                              if (workers == 1)
                                  destination->dirty = 1;
                              return 0;
                          });
}

// Pixel k of a bilevel row is bit 7 - (k mod 8) of byte k / 8.
inline int32_t GetRowBit(const uint8_t* row, int64_t k) {
    return (row[k >> 3] >> (7 - (k & 7))) & 1;
}
inline void SetRowBit(uint8_t* row, int64_t k, int32_t bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (k & 7));
    row[k >> 3] = static_cast<uint8_t>(bit ? row[k >> 3] | mask : row[k >> 3] & ~mask);
}
