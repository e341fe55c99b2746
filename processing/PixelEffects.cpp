/*
 * Applies noise, random displacement, mosaic and solarisation to an image's pixels. Each public
 * function checks its arguments, finds the routine for the source's layout, prepares a parameter
 * record and hands both to a row filter runner, which calls the routine for a run of pixels
 * starting at x, y. Noise and displacement advance a random sequence and the mosaic caches
 * averages in its record, so these three depend on rows being handled one after another.
 * Solarisation only reads its record and goes to the runner that works in bands.
 */
#include "processing/PixelEffects.h"

#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Milliseconds since an arbitrary start: the tick count the effects are seeded with.
[[nodiscard]] uint32_t TickCount() {
    // The cast keeps the low 32 bits, so the value wraps about every 49.7 days; it serves only as
    // a seed.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Saturates where a bare cast would wrap: 250 + 20 gives 255, not 14.
uint8_t Clamp255(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Runs the routine of the source's layout, or answers for a layout the table does not have.
int RunEffect(const FilterTable& table, bool rgbOnly, CRasterImage* destination,
              const CRasterImage* source, int flags, const void* params, CProgressSink* progress) {
    FilterRowFn routine = FindFilterRoutine(table, source, rgbOnly);
    if (routine == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    return RunRowFilter(destination, source, flags, routine, params, progress);
}

// ---------------------------------------------------------------------------------------------
// Noise.

template <int C, bool A>
int NoiseRow(void* out, int count, const CRasterImage* source, int x, int y, const void* params) {
    // Bytes per pixel. The alpha, when there is one, follows the colour bytes at index C.
    constexpr int B = C + (A ? 1 : 0);
    const auto& record = *static_cast<const AddNoiseParams*>(params);
    const uint8_t* from = LockSourceRow(source, y);
    if (from == nullptr)
        return static_cast<int>(ImageError(source));
    from += x * B;
    auto* to = static_cast<uint8_t*>(out);
    RandomSequence& random = *record.sequence;
    for (int j = 0; j < count; ++j, from += B, to += B) {
        // A fully transparent pixel is written as zeros and draws no number, so the pixels after
        // it take up the sequence where it stood.
        if (A && from[C] == 0) {
            std::memset(to, 0, B);
            continue;
        }
        if constexpr (C == 1) {
            to[0] = Clamp255(from[0] + random.Next());
        } else {
            // Red draws first, then green and blue (bytes 2, 1, 0).
            const int32_t red = random.Next();
            to[2] = Clamp255(from[2] + red);
            // Monochrome noise reuses the red draw, shifting all three channels alike: +20 turns
            // 100, 240, 50 into 120, 255, 70. Such a pixel consumes one number instead of three.
            // The draws stay in separate statements so that their order, and with it the result
            // for a given seed, is fixed.
            to[1] = Clamp255(from[1] + (record.monochrome ? red : random.Next()));
            to[0] = Clamp255(from[0] + (record.monochrome ? red : random.Next()));
        }
        if constexpr (A)
            to[C] = from[C];
    }
    return 0;
}

// Filled slots are one and three colour channels, each without and with alpha. A layout that finds
// a null entry is answered with ERR_UNSUPPORTED.
constexpr FilterTable kNoise = {{NoiseRow<1, false>, NoiseRow<1, true>, nullptr, nullptr,
                                 NoiseRow<3, false>, NoiseRow<3, true>, nullptr, nullptr}};

// ---------------------------------------------------------------------------------------------
// Random displacement: one routine, a pixel copier per layout.

typedef void (*PixelCopyFn)(uint8_t* to, const uint8_t* from);
template <int B> void CopyPixel(uint8_t* to, const uint8_t* from) {
    std::memcpy(to, from, B);
}
// Chosen by pixel size alone: displacement moves whole pixels without arithmetic, so alpha travels
// with its colour.
constexpr RowKernelTable<PixelCopyFn, 8> kPixelCopiers = {
    {CopyPixel<1>, CopyPixel<2>, nullptr, nullptr, CopyPixel<3>, CopyPixel<4>, nullptr, nullptr}};

// Built on the stack of ApplyRandomEffectSeeded for one run. The sequence is held by pointer so
// that each row goes on from where the last one stopped.
struct DisplacementCall {
    RandomSequence* sequence;
    PixelCopyFn copy;
    int32_t bytes;
};

// Works backwards from the output: each destination pixel fetches a source pixel at a random
// offset, so none is left unwritten, while a source pixel may be used several times or not at all.
int DisplacementRow(void* out, int count, const CRasterImage* source, int x, int y,
                    const void* params) {
    const auto& call = *static_cast<const DisplacementCall*>(params);
    const ImageSelection r = FilterArea(source);
    auto* to = static_cast<uint8_t*>(out);
    for (int j = 0; j < count; ++j, to += call.bytes) {
        // The horizontal offset is drawn first; swapping the two draws would change the picture
        // for a given seed.
        const int64_t dx = call.sequence->Next();
        const int64_t dy = call.sequence->Next();
        // Offsets that leave the selection take its edge pixel: with the selection at x 10 and
        // width 20, position 28 shifted by 5 is 33 and becomes 29.
        const auto sx =
            static_cast<int32_t>(std::clamp<int64_t>(x + j + dx, r.x, r.x + r.width - 1));
        const auto sy = static_cast<int32_t>(std::clamp<int64_t>(y + dy, r.y, r.y + r.height - 1));
        // The row is locked per pixel because the vertical offset can name a different row each
        // time.
        const uint8_t* row = LockSourceRow(source, sy);
        if (row == nullptr)
            return static_cast<int>(ImageError(source));
        call.copy(to, row + sx * call.bytes);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Mosaic.

struct MosaicGrid {
    int32_t cellWidth;
    int32_t cellHeight;
    int32_t cellsAcross;
    // Per cell across: channel sums (value x alpha with alpha), the alpha sum, the pixel count;
    // after averaging, the cell's pixel in its first bytes.
    CheckedBuffer<int64_t> accumulators;
    // The row of cells whose averages the accumulators now hold, or -1 before the first.
    int32_t heldRow;
};
constexpr int kAccumulatorSlots = 6; // up to 3 colours, alpha, count, spare

// The first row asked for in a row of cells reads all source rows of those cells and stores their
// averages; the rows below it only copy from the store.
template <int C, bool A>
int MosaicRow(void* out, int count, const CRasterImage* source, int x, int y, const void* params) {
    constexpr int B = C + (A ? 1 : 0);
    // The filter signature passes its parameters as const, but the grid is also the cache.
    // ApplyMosaic owns it as a non-const local, which makes writing through the cast valid.
    auto& grid = *static_cast<MosaicGrid*>(const_cast<void*>(params));
    const ImageSelection r = FilterArea(source);
    const int64_t e = grid.cellWidth;
    // Cells are laid out from the selection's corner, not the image's: with the selection at y 10
    // and cells of 8, row 19 is in cell row 1, which covers rows 18 to 25.
    const auto cellRow = static_cast<int32_t>((y - r.y) / e);
    if (cellRow != grid.heldRow) {
        std::fill(grid.accumulators.begin(), grid.accumulators.end(), 0);
        const int64_t first = r.y + cellRow * e;
        // The lowest cells are cut at the selection's edge; dividing by the counted pixels keeps
        // their averages right.
        const int64_t last = std::min<int64_t>(first + e, r.y + r.height);
        for (int64_t row = first; row < last; ++row) {
            const uint8_t* p = LockSourceRow(source, static_cast<int32_t>(row));
            if (p == nullptr)
                return static_cast<int>(ImageError(source));
            p += r.x * B;
            for (int32_t i = 0; i < r.width; ++i, p += B) {
                int64_t* acc = &grid.accumulators[(i / e) * kAccumulatorSlots];
                // Weighting by alpha keeps transparent pixels from tinting the cell: 200 at alpha
                // 255 beside 0 at alpha 0 averages to 200, not 100.
                for (int ch = 0; ch < C; ++ch)
                    acc[ch] += A ? int64_t(p[ch]) * p[C] : p[ch];
                if constexpr (A)
                    acc[C] += p[C];
                // The count stays in slot 4 for each layout, while the alpha sum moves with C:
                // slot 1 for one channel, slot 3 for three.
                ++acc[4];
            }
        }
        for (int32_t cell = 0; cell < grid.cellsAcross; ++cell) {
            int64_t* acc = &grid.accumulators[cell * kAccumulatorSlots];
            const int64_t n = acc[4];
            uint8_t pixel[4] = {};
            if (!A) {
                for (int ch = 0; ch < C; ++ch)
                    pixel[ch] = static_cast<uint8_t>((acc[ch] + n / 2) / n);
            } else if (acc[C] >= n) {
                // Reached when the mean alpha is at least 1, so the divisor is not zero. Below
                // that the cell stays all zeros: four pixels with an alpha sum of 3 become fully
                // transparent.
                const int64_t alphaSum = acc[C];
                for (int ch = 0; ch < C; ++ch)
                    pixel[ch] = static_cast<uint8_t>((acc[ch] + alphaSum / 2) / alphaSum);
                pixel[C] = static_cast<uint8_t>((alphaSum + n / 2) / n);
            }
            // The sums are no longer needed, so the finished pixel takes their place as plain
            // bytes at the start of the cell's slots.
            std::fill(acc, acc + kAccumulatorSlots, 0);
            std::memcpy(acc, pixel, B);
        }
        // Set only after the last cell is averaged, so a failed row lock does not pass off partial
        // sums as this row's averages.
        grid.heldRow = cellRow;
    }
    // The run may start inside a cell, so the cell index is counted from the selection's left edge
    // and not from x.
    auto* to = static_cast<uint8_t*>(out);
    for (int k = 0; k < count; ++k, to += B)
        std::memcpy(to, &grid.accumulators[((x - r.x + k) / e) * kAccumulatorSlots], B);
    return 0;
}

constexpr FilterTable kMosaic = {{MosaicRow<1, false>, MosaicRow<1, true>, nullptr, nullptr,
                                  MosaicRow<3, false>, MosaicRow<3, true>, nullptr, nullptr}};

// ---------------------------------------------------------------------------------------------
// Solarisation.

template <int C, bool A>
int SolarizeRow(void* out, int count, const CRasterImage* source, int x, int y,
                const void* params) {
    constexpr int B = C + (A ? 1 : 0);
    const int32_t threshold = *static_cast<const int32_t*>(params);
    const uint8_t* from = LockSourceRow(source, y);
    if (from == nullptr)
        return static_cast<int>(ImageError(source));
    from += x * B;
    auto* to = static_cast<uint8_t*>(out);
    for (int j = 0; j < count; ++j, from += B, to += B) {
        // One decision for the whole pixel, strictly above the threshold: at 128, a level of 128
        // is kept, and in a brighter pixel a channel of 200 becomes 55. Testing A first keeps
        // layouts without alpha from reading past the pixel. Fully transparent pixels keep their
        // colour bytes.
        const bool invert = !(A && from[C] == 0) && PixelLevel<C>(from) > threshold;
        for (int ch = 0; ch < C; ++ch)
            to[ch] = invert ? static_cast<uint8_t>(255 - from[ch]) : from[ch];
        if constexpr (A)
            to[C] = from[C];
    }
    return 0;
}

constexpr FilterTable kSolarize = {{SolarizeRow<1, false>, SolarizeRow<1, true>, nullptr, nullptr,
                                    SolarizeRow<3, false>, SolarizeRow<3, true>, nullptr, nullptr}};

// A bound b whose range 2b still fits the sequence's 32 bits.
int32_t SequenceBound(int64_t b) {
    // 2^30 - 1 doubled is 2147483646, just under the largest 32-bit signed value.
    constexpr int64_t kLimit = (int64_t(1) << 30) - 1;
    return static_cast<int32_t>(std::clamp(b, -kLimit, kLimit));
}

bool NullArguments(CRasterImage* destination, const CRasterImage* source, const void* params) {
    return destination == nullptr || source == nullptr || params == nullptr;
}

} // namespace

int AddNoiseSeeded(CRasterImage* destination, const CRasterImage* source, int flags,
                   const void* params, CProgressSink* progress, uint32_t seed) {
    if (NullArguments(destination, source, params))
        return ERROR_INVALID_PARAMETER;
    // Asked here as well as in RunEffect, so that an unsupported layout is refused before the
    // sequence is set up.
    if (FindFilterRoutine(kNoise, source, true) == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    // The caller's record is only read; the sequence goes into the call's copy.
    AddNoiseParams record = *static_cast<const AddNoiseParams*>(params);
    // The amount is a percentage of full scale: 20 gives a bound of 51, hence a low bound of -51
    // and a range of 102. The 64-bit product cannot overflow before it is clamped.
    const int32_t bound = SequenceBound(255 * int64_t(record.amount) / 100);
    RandomSequence sequence{};
    sequence.lowBound = -bound;
    sequence.range = 2 * bound;
    sequence.Seed(seed);
    record.sequence = &sequence;
    // One thread, row after row: every pixel draws the next numbers of one sequence, so a
    // pixel's noise depends on every pixel before it.
    return RunEffect(kNoise, true, destination, source, flags, &record, progress);
}

// The clock seeds the noise, so separate runs normally differ; a repeatable result needs
// AddNoiseSeeded with a fixed seed.
int AddNoise(CRasterImage* destination, const CRasterImage* source, int flags, const void* params,
             CProgressSink* progress) {
    return AddNoiseSeeded(destination, source, flags, params, progress, TickCount());
}

int ApplyRandomEffectSeeded(CRasterImage* destination, const CRasterImage* source, int flags,
                            const void* params, CProgressSink* progress, uint32_t seed) {
    if (NullArguments(destination, source, params))
        return ERROR_INVALID_PARAMETER;
    PixelCopyFn copy = kPixelCopiers.Find(FilterSlot(source, false));
    if (copy == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    // The parameter is a single int32_t: the largest shift in pixels, used for both directions.
    const int32_t d = SequenceBound(*static_cast<const int32_t*>(params));
    RandomSequence sequence{};
    sequence.lowBound = -d;
    sequence.range = 2 * d;
    sequence.Seed(seed);
    DisplacementCall call{&sequence, copy, BytesPerPixel(source)};
    // One thread, row after row, as the noise: the offsets come from one sequence in scan order.
    return RunRowFilter(destination, source, flags, DisplacementRow, &call, progress);
}

int ApplyRandomEffect(CRasterImage* destination, const CRasterImage* source, int flags,
                      const void* params, CProgressSink* progress) {
    return ApplyRandomEffectSeeded(destination, source, flags, params, progress, TickCount());
}

int ApplyMosaic(CRasterImage* destination, const CRasterImage* source, int flags,
                const void* params, CProgressSink* progress) {
    if (NullArguments(destination, source, params))
        return ERROR_INVALID_PARAMETER;
    if (FindFilterRoutine(kMosaic, source, false) == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    MosaicGrid grid;
    // Sizes below 2, zero and negatives included, become 2, which also keeps MosaicRow from
    // dividing by zero.
    grid.cellWidth = grid.cellHeight = std::max(2, *static_cast<const int32_t*>(params));
    const ImageSelection r = FilterArea(source);
    // Rounded up so that a narrower last cell gets its own slots: a width of 100 with cells of 8
    // needs 13, the last 4 pixels wide.
    grid.cellsAcross =
        static_cast<int32_t>((int64_t(r.width) + grid.cellWidth - 1) / grid.cellWidth);
    grid.heldRow = -1;
    if (!grid.accumulators.Allocate(int64_t(grid.cellsAcross) * kAccumulatorSlots))
        return ERROR_NOT_ENOUGH_MEMORY;
    // One thread: the averages of a row of cells are worked out at its first row and held for
    // the rows below it, which bands would each work out again.
    return RunEffect(kMosaic, false, destination, source, flags, &grid, progress);
}

int Solarize(CRasterImage* destination, const CRasterImage* source, int flags, const void* params,
             CProgressSink* progress) {
    if (NullArguments(destination, source, params))
        return ERROR_INVALID_PARAMETER;
    // Looked up directly and not through RunEffect, which would run the rows without bands.
    FilterRowFn routine = FindFilterRoutine(kSolarize, source, true);
    if (routine == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    // A pixel's result is its own level's: the rows share the threshold.
    WorkerRecords<int32_t> records;
    const ImageSelection r = FilterArea(source);
    // The area is computed in 64 bits because width times height can exceed 32: 50000 x 50000 is
    // 2.5 billion.
    if (!records.Share(static_cast<const int32_t*>(params),
                       BandRecordsFor(int64_t{r.width} * r.height)))
        return ERROR_NOT_ENOUGH_MEMORY;
    return RunRowFilterInBands(destination, source, flags, routine, records.Table(),
                               records.Count(), progress);
}
