#include "processing/ImageStatistics.h"

#include "processing/ImageOperation.h"
#include "processing/PixelFormatConvert.h"

#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <bit>
#include <cmath>

namespace {

// What a statistics row routine is handed besides the row: the palette of a palette image, or
// its grey table.
struct StatsContext {
    const RGBQUAD* palette = nullptr;
    int32_t paletteCount = 0;
    uint8_t grey[256] = {};
};

using StatsRowFn = void (*)(void* accumulator, const uint8_t* row, int32_t first, int32_t count,
                            const StatsContext* context);

// The 12-slot form, filled for palette (0), grey (4), grey with alpha (5), RGB (8) and RGB with
// alpha (9).
template <typename Fn>
Fn FindStatsRoutine(const RowKernelTable<Fn, 12>& table, const CRasterImage* image) {
    const int32_t format = image->pixelFormat;
    if (format != PIXEL_PALETTE && format != PIXEL_GREY && format != PIXEL_RGB)
        return nullptr;
    return table.Find(PixelLayoutIndex12(image));
}

// Runs a routine over every row of the image with the shared progress protocol.
uint32_t RunStatsRows(const CRasterImage* image, CProgressSink* progress, StatsRowFn routine,
                      void* accumulator, const StatsContext* context) {
    RowProgress rows(progress, image->rowCount);
    return RunRows(image->rowCount, rows, StepPosition::RowsDone, [&](int32_t y) -> uint32_t {
        const uint8_t* row = LockSourceRow(image, y);
        if (row == nullptr)
            return ImageError(image);
        routine(accumulator, row, 0, image->width, context);
        return 0;
    });
}

// ---------------------------------------------------------------------------------------------
// Histogram.

void CountColour(int32_t* h, int32_t blue, int32_t green, int32_t red) {
    ++h[blue];
    ++h[256 + green];
    ++h[512 + red];
    ++h[768 + Luminance(red, green, blue)];
}

void HistogramPalette(void* acc, const uint8_t* row, int32_t first, int32_t n,
                      const StatsContext* c) {
    auto* h = static_cast<int32_t*>(acc);
    for (int32_t i = first; i < first + n; ++i) {
        // An index beyond the palette counts as black.
        if (row[i] >= c->paletteCount) {
            CountColour(h, 0, 0, 0);
            continue;
        }
        const RGBQUAD& e = c->palette[row[i]];
        CountColour(h, e.rgbBlue, e.rgbGreen, e.rgbRed);
    }
}

template <bool Alpha>
void HistogramGrey(void* acc, const uint8_t* row, int32_t first, int32_t n, const StatsContext*) {
    auto* h = static_cast<int32_t*>(acc);
    constexpr int step = Alpha ? 2 : 1;
    for (const uint8_t* p = row + first * step; p < row + (first + n) * step; p += step)
        if (!Alpha || p[1] != 0)
            ++h[p[0]];
}

template <bool Alpha>
void HistogramRgb(void* acc, const uint8_t* row, int32_t first, int32_t n, const StatsContext*) {
    auto* h = static_cast<int32_t*>(acc);
    constexpr int step = Alpha ? 4 : 3;
    // Neighbouring pixels of a photograph often share their levels; counting alternate pixels
    // into two private tables keeps one increment from waiting on the store of the one before.
    // The row's counts are added to the caller's histogram at the end of the row, so a cancel
    // leaves whole rows counted.
    int32_t split[2][1024] = {};
    const uint8_t* p = row + first * step;
    const uint8_t* end = p + static_cast<ptrdiff_t>(n) * step;
    int k = 0;
    for (; p < end; p += step, k ^= 1)
        if (!Alpha || p[3] != 0) {
            int32_t* t = split[k];
            ++t[p[0]];
            ++t[256 + p[1]];
            ++t[512 + p[2]];
            ++t[768 + Luminance(p[2], p[1], p[0])];
        }
    for (int i = 0; i < 1024; ++i)
        h[i] += split[0][i] + split[1][i];
}

constexpr RowKernelTable<StatsRowFn, 12> kHistogramRows = {{
    HistogramPalette,
    nullptr,
    nullptr,
    nullptr,
    HistogramGrey<false>,
    HistogramGrey<true>,
    nullptr,
    nullptr,
    HistogramRgb<false>,
    HistogramRgb<true>,
    nullptr,
    nullptr,
}};

// ---------------------------------------------------------------------------------------------
// Mean level.

struct LevelSum {
    uint64_t sum = 0;
    uint64_t count = 0;
};

void MeanPalette(void* acc, const uint8_t* row, int32_t first, int32_t n, const StatsContext* c) {
    auto* s = static_cast<LevelSum*>(acc);
    for (int32_t i = first; i < first + n; ++i)
        s->sum += c->grey[row[i]];
    s->count += static_cast<uint64_t>(n);
}

template <bool Alpha>
void MeanGrey(void* acc, const uint8_t* row, int32_t first, int32_t n, const StatsContext*) {
    auto* s = static_cast<LevelSum*>(acc);
    constexpr int step = Alpha ? 2 : 1;
    for (const uint8_t* p = row + first * step; p < row + (first + n) * step; p += step)
        if (!Alpha || p[1] != 0) {
            s->sum += p[0];
            ++s->count;
        }
}

template <bool Alpha>
void MeanRgb(void* acc, const uint8_t* row, int32_t first, int32_t n, const StatsContext*) {
    auto* s = static_cast<LevelSum*>(acc);
    constexpr int step = Alpha ? 4 : 3;
    for (const uint8_t* p = row + first * step; p < row + (first + n) * step; p += step)
        if (!Alpha || p[3] != 0) {
            s->sum += static_cast<uint64_t>(Luminance(p[2], p[1], p[0]));
            ++s->count;
        }
}

constexpr RowKernelTable<StatsRowFn, 12> kMeanRows = {{
    MeanPalette,
    nullptr,
    nullptr,
    nullptr,
    MeanGrey<false>,
    MeanGrey<true>,
    nullptr,
    nullptr,
    MeanRgb<false>,
    MeanRgb<true>,
    nullptr,
    nullptr,
}};

// ---------------------------------------------------------------------------------------------
// Colour count.

template <bool Alpha>
void MarkColours(void* acc, const uint8_t* row, int32_t first, int32_t n, const StatsContext*) {
    auto* bits = static_cast<uint64_t*>(acc);
    constexpr int step = Alpha ? 4 : 3;
    for (const uint8_t* p = row + first * step; p < row + (first + n) * step; p += step)
        if (!Alpha || p[3] != 0) {
            const uint32_t colour = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            bits[colour >> 6] |= uint64_t{1} << (colour & 63);
        }
}

} // namespace

int ComputeHistogram(int32_t* histogram, const CRasterImage* image, int, CProgressSink* progress) {
    StatsContext context;
    if (image->pixelFormat == PIXEL_PALETTE) {
        context.palette = image->palette;
        context.paletteCount = image->palette != nullptr ? image->paletteEntries : 0;
        if (context.palette == nullptr)
            return static_cast<int>(ERR_UNSUPPORTED);
    }
    StatsRowFn routine = FindStatsRoutine(kHistogramRows, image);
    if (routine == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    return static_cast<int>(RunStatsRows(image, progress, routine, histogram, &context));
}

int ComputeMeanLevel(int32_t* mean, const CRasterImage* image, CProgressSink* progress) {
    StatsRowFn routine = FindStatsRoutine(kMeanRows, image);
    if (routine == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    StatsContext context;
    if (image->pixelFormat == PIXEL_PALETTE)
        BuildPaletteGrayTable(context.grey, 256, image->palette,
                              image->palette != nullptr ? image->paletteEntries : 0);
    LevelSum total;
    if (uint32_t code = RunStatsRows(image, progress, routine, &total, &context))
        return static_cast<int>(code);
    if (total.count > 0)
        *mean = static_cast<int32_t>(
            std::nearbyint(static_cast<double>(total.sum) / static_cast<double>(total.count)));
    return 0;
}

int CountColors(int32_t* count, const CRasterImage* image, CProgressSink* progress) {
    *count = 0;
    if (image->pixelFormat != PIXEL_RGB || image->bitsPerChannel != 8)
        return static_cast<int>(ERR_UNSUPPORTED);
    constexpr size_t kWords = (size_t{1} << 24) / 64; // 2 MiB
    CheckedBuffer<uint64_t> bits;
    if (!bits.Allocate(int64_t{kWords}))
        return ERROR_NOT_ENOUGH_MEMORY;
    const StatsRowFn routine = image->hasAlpha ? MarkColours<true> : MarkColours<false>;
    if (uint32_t code = RunStatsRows(image, progress, routine, bits.data(), nullptr))
        return static_cast<int>(code);
    int64_t colours = 0;
    for (size_t i = 0; i < kWords; ++i)
        colours += std::popcount(bits.data()[i]);
    *count = static_cast<int32_t>(colours);
    return 0;
}

void FindAutoLevelRange(int32_t* low, int32_t* high, int64_t cutoff, const int32_t* histogram,
                        int32_t bitsPerChannel) {
    const int32_t top = bitsPerChannel == 8 ? 255 : 65535;
    // Running counts in 64 bits: the bins of a large image add up past 32 bits.
    int64_t running = 0;
    int32_t lo = top;
    for (int32_t v = 0; v <= top; ++v) {
        running += static_cast<uint32_t>(histogram[v]);
        if (running > cutoff) {
            lo = v;
            break;
        }
    }
    running = 0;
    int32_t hi = lo;
    for (int32_t v = top; v >= lo; --v) {
        running += static_cast<uint32_t>(histogram[v]);
        if (running > cutoff) {
            hi = v;
            break;
        }
    }
    if (hi - lo < 16) {
        lo = lo - (17 - (hi - lo)) / 2;
        hi = lo + 16;
        if (lo < 0) {
            lo = 0;
            hi = 16;
        } else if (hi > top) {
            lo = top - 16;
            hi = top;
        }
    }
    *low = lo;
    *high = hi;
}
