#include "processing/ImageStatistics.h"

#include "processing/ImageOperation.h"
#include "processing/PixelFormatConvert.h"

#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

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
[[nodiscard]] uint32_t RunStatsRows(const CRasterImage* image, CProgressSink* progress,
                                    StatsRowFn routine, void* accumulator,
                                    const StatsContext* context) {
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

// The luminance plane is counted only when Luma is set; the colour planes always.
template <bool Luma> void CountColour(int32_t* h, int32_t blue, int32_t green, int32_t red) {
    ++h[blue];
    ++h[256 + green];
    ++h[512 + red];
    if constexpr (Luma)
        ++h[768 + Luminance(red, green, blue)];
}

template <bool Luma>
void HistogramPalette(void* acc, const uint8_t* row, int32_t first, int32_t n,
                      const StatsContext* c) {
    auto* h = static_cast<int32_t*>(acc);
    for (int32_t i = first; i < first + n; ++i) {
        // An index beyond the palette counts as black.
        if (row[i] >= c->paletteCount) {
            CountColour<Luma>(h, 0, 0, 0);
            continue;
        }
        const RGBQUAD& e = c->palette[row[i]];
        CountColour<Luma>(h, e.rgbBlue, e.rgbGreen, e.rgbRed);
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

// Counts n pixels of a blue, green, red (and alpha) row into two private tables: neighbouring
// pixels of a photograph often share their levels, and counting alternate pixels into separate
// tables keeps one increment from waiting on the store of the one before. Each pair of pixels is
// read into locals before any count changes: the byte loads could otherwise alias the counts,
// and the compiler would read them again after every increment. Without Luma the luminance
// plane is left alone, which saves about a third of the work.
template <bool Alpha, bool Luma>
void CountRgbPixels(int32_t (*split)[1024], const uint8_t* p, int32_t n) {
    constexpr int step = Alpha ? 4 : 3;
    int32_t* const blue[2] = {split[0], split[1]};
    int32_t* const green[2] = {split[0] + 256, split[1] + 256};
    int32_t* const red[2] = {split[0] + 512, split[1] + 512};
    int32_t* const luma[2] = {split[0] + 768, split[1] + 768};
    auto count = [&](int t, int32_t b, int32_t g, int32_t r) {
        ++blue[t][b], ++green[t][g], ++red[t][r];
        if constexpr (Luma)
            ++luma[t][Luminance(r, g, b)];
    };
    const uint8_t* end = p + static_cast<ptrdiff_t>(n) * step;
    for (; end - p >= 2 * step; p += 2 * step) {
        const int32_t b0 = p[0], g0 = p[1], r0 = p[2];
        const int32_t b1 = p[step], g1 = p[step + 1], r1 = p[step + 2];
        if (Alpha && (p[3] == 0 || p[step + 3] == 0)) {
            if (p[3] != 0)
                count(0, b0, g0, r0);
            if (p[step + 3] != 0)
                count(1, b1, g1, r1);
            continue;
        }
        count(0, b0, g0, r0);
        count(1, b1, g1, r1);
    }
    if (p < end && (!Alpha || p[3] != 0))
        count(0, p[0], p[1], p[2]);
}

template <bool Alpha, bool Luma>
void HistogramRgb(void* acc, const uint8_t* row, int32_t first, int32_t n, const StatsContext*) {
    auto* h = static_cast<int32_t*>(acc);
    constexpr int step = Alpha ? 4 : 3;
    // The row's counts are added to the caller's histogram at the end of the row, so a cancel
    // leaves whole rows counted.
    int32_t split[2][1024] = {};
    CountRgbPixels<Alpha, Luma>(split, row + first * step, n);
    for (int i = 0; i < 1024; ++i)
        h[i] += split[0][i] + split[1][i];
}

// An RGB image whose rows are all in memory at once is counted in bands on several threads, each
// worker into tables of its own that are added up at the end. Below this many pixels the
// threads cost more than they save.
constexpr int64_t kBandedHistogramPixels = int64_t{1} << 20;

// The banded count of an 8-bit RGB image whose rows are all at hand. A cancel stops every
// worker after its current row and leaves the rows done counted.
[[nodiscard]] uint32_t HistogramRgbBanded(int32_t* histogram, const CRasterImage* image,
                                          CProgressSink* progress, int32_t workers, bool luma) {
    using Tables = int32_t[2][1024];
    std::unique_ptr<Tables[]> tables(new (std::nothrow) Tables[static_cast<size_t>(workers)]);
    if (tables == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::memset(tables.get(), 0, sizeof(Tables) * static_cast<size_t>(workers));
    using Counter = void (*)(int32_t(*)[1024], const uint8_t*, int32_t);
    const Counter counter =
        image->hasAlpha ? (luma ? CountRgbPixels<true, true> : CountRgbPixels<true, false>)
                        : (luma ? CountRgbPixels<false, true> : CountRgbPixels<false, false>);
    RowProgress steps(progress, image->rowCount);
    const uint32_t code = RunRowsInBands(image->rowCount, steps, StepPosition::RowsDone, workers,
                                         [&](int32_t y, int32_t worker) -> uint32_t {
                                             const uint8_t* row = LockSourceRow(image, y);
                                             if (row == nullptr)
                                                 return ImageError(image);
                                             counter(tables[worker], row, image->width);
                                             return 0;
                                         });
    for (int32_t t = 0; t < workers; ++t)
        for (int i = 0; i < 1024; ++i)
            histogram[i] += tables[t][0][i] + tables[t][1][i];
    return code;
}

template <bool Luma>
constexpr RowKernelTable<StatsRowFn, 12> kHistogramRows = {{
    HistogramPalette<Luma>,
    nullptr,
    nullptr,
    nullptr,
    HistogramGrey<false>,
    HistogramGrey<true>,
    nullptr,
    nullptr,
    HistogramRgb<false, Luma>,
    HistogramRgb<true, Luma>,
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

namespace {

[[nodiscard]] uint32_t CountHistogram(int32_t* histogram, const CRasterImage* image,
                                      CProgressSink* progress, bool luma) {
    const int64_t pixels = int64_t{image->width} * image->rowCount;
    if (image->pixelFormat == PIXEL_RGB && image->bitsPerChannel == 8 &&
        pixels >= kBandedHistogramPixels) {
        const int32_t workers = BandWorkersFor(BandWorkerLimit(), pixels, {image});
        if (workers > 1)
            return HistogramRgbBanded(histogram, image, progress, workers, luma);
    }
    StatsContext context;
    if (image->pixelFormat == PIXEL_PALETTE) {
        context.palette = image->palette;
        context.paletteCount = image->palette != nullptr ? image->paletteEntries : 0;
        if (context.palette == nullptr)
            return ERR_UNSUPPORTED;
    }
    StatsRowFn routine =
        FindStatsRoutine(luma ? kHistogramRows<true> : kHistogramRows<false>, image);
    if (routine == nullptr)
        return ERR_UNSUPPORTED;
    return RunStatsRows(image, progress, routine, histogram, &context);
}

} // namespace

int ComputeHistogram(int32_t* histogram, const CRasterImage* image, int, CProgressSink* progress) {
    return static_cast<int>(CountHistogram(histogram, image, progress, true));
}

int ComputeColourHistogram(int32_t* histogram, const CRasterImage* image, CProgressSink* progress) {
    return static_cast<int>(CountHistogram(histogram, image, progress, false));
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
