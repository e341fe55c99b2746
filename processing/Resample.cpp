/*
 * Resizes the selected area of one image into the selected area of another, normally one axis at a
 * time. The horizontal pass writes rows of the target's width and the source's height into a
 * temporary image, and the vertical pass reads them to fill the destination; an exact halving may
 * take one combined pass instead. For each axis, the filter and whether the axis shrinks choose
 * the pass. A pass plans the positions along its axis once, then runs a kernel chosen by pixel
 * layout over rows that several threads may share. The global weight tables feed the interpolation
 * plan and must be filled before one is made.
 */
#include "processing/Resample.h"

#include "core/AppServices.h"
#include "core/CheckedAlloc.h"
#include "processing/ImageOperation.h"
#include "processing/RegionCopy.h"
#include "processing/ResamplePasses.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int32_t LinearWeights[33];
int32_t CubicWeightsPrev[33];
int32_t CubicWeightsCur[33];
int32_t CubicWeightsNext[33];
int32_t CubicWeightsNext2[33];

// Evaluates the kernel at the distances 1 + t, t, 1 - t and 2 - t from a sample at fraction t to
// its four neighbours. With sharpness -0.75, k = 16 gives -6144, 38912, 38912 and -6144, which add
// up to 65536; k = 0 gives 0, 65536, 0 and 0, so a sample right on a pixel takes that pixel alone.
// PlanInterpolation copies the weights into its taps, so a refill reaches later plans only.
void InitCubicTables(float sharpness) {
    const double a = sharpness;
    auto fixed = [](double v) { return static_cast<int32_t>(std::nearbyint(v * 65536.0)); };
    // The outer lobe of the kernel, for 1 <= u <= 2.
    auto outer = [a](double u) { return a * (u * u * u - 5 * u * u + 8 * u - 4); };
    // The inner part, for 0 <= u <= 1.
    auto inner = [a](double u) { return (a + 2) * u * u * u - (a + 3) * u * u + 1; };
    // Runs to 32 inclusive, as phase 32 stands for a whole step to the next pixel and the phase
    // formula in PlanInterpolation can yield it.
    for (int k = 0; k <= 32; ++k) {
        const double t = k / 32.0;
        LinearWeights[k] = fixed(t);
        CubicWeightsPrev[k] = fixed(outer(1 + t));
        CubicWeightsCur[k] = fixed(inner(t));
        CubicWeightsNext[k] = fixed(inner(1 - t));
        CubicWeightsNext2[k] = fixed(outer(2 - t));
    }
}

namespace {

// The tables stand filled for the program's sharpness before anything runs.
const bool kTablesReady = (InitCubicTables(-0.75f), true);

// ---------------------------------------------------------------------------------------------
// Nearest neighbour.

// Positions of one axis (16.16): target index k samples (start + k x step) >> 16.
struct NearestAxis {
    int64_t start, step;
};

// Both lengths must be at least 1. When the axis grows, the step is source / target: 2 pixels to 4
// steps by 0.5 and reads 0, 0, 1, 1.
NearestAxis PlanNearest(int32_t targetLength, int32_t sourceLength) {
    int64_t n = targetLength, m = sourceLength;
    // When the axis keeps its length or shrinks, the first and last positions are laid over each
    // other, so gaps are counted rather than pixels: 5 to 3 gives a step of 4 / 2 and reads 0, 2,
    // 4. Equal lengths give a step of exactly 1.
    if (targetLength <= sourceLength)
        --n, --m;
    // One target pixel leaves no gap to divide by. From a run of 5, m is 4, and 4 << 15 is 2.0 in
    // 16.16, the middle pixel.
    if (n == 0)
        return {m << 15, 0}; // a single pixel takes the middle of the run
    // The division rounds down, so the accumulated position cannot run past the end of the source
    // run.
    return {0, (m << 16) / n};
}

// The bit offsets are widened to 64 bits before the sum, and position keeps its fraction from
// pixel to pixel; dropping it at each step would make the samples drift.
void SampleBits(uint8_t* target, int32_t targetFirst, const uint8_t* source, int32_t sourceFirst,
                int32_t count, int64_t position, int64_t step) {
    for (int32_t k = 0; k < count; ++k, position += step)
        SetRowBit(target, int64_t{targetFirst} + k,
                  GetRowBit(source, int64_t{sourceFirst} + (position >> 16)));
}

// Moves whole pixels, so an alpha byte travels with its colour unchanged. The running position
// stays in 16.16 and is cut to a pixel index just for the read.
template <int Bytes>
void SamplePixels(uint8_t* target, int32_t targetFirst, const uint8_t* source, int32_t sourceFirst,
                  int32_t count, int64_t position, int64_t step) {
    uint8_t* t = target + static_cast<int64_t>(targetFirst) * Bytes;
    const uint8_t* s = source + static_cast<int64_t>(sourceFirst) * Bytes;
    for (int32_t k = 0; k < count; ++k, position += step, t += Bytes)
        std::memcpy(t, s + (position >> 16) * Bytes, Bytes);
}

// Four slots to a pixel kind, the second one for pixels with an alpha byte. An empty slot gives a
// null sampler, which the pass turns into ERR_UNSUPPORTED.
constexpr RowKernelTable<NearestSampleFn, 16> kNearestSamplers = {{
    SampleBits, nullptr, nullptr, nullptr,              // bilevel
    SamplePixels<1>, nullptr, nullptr, nullptr,         // palette
    SamplePixels<1>, SamplePixels<2>, nullptr, nullptr, // grey
    SamplePixels<3>, SamplePixels<4>, nullptr, nullptr, // three channels
}};

// The vertical nearest pass copies whole runs: bits one by one, bytes otherwise.
using RunCopyFn = void (*)(uint8_t* target, int32_t targetFirst, const uint8_t* source,
                           int32_t sourceFirst, int32_t count);

// Adapts CopyBitRun, which takes 64-bit positions, to the signature the table needs. The target
// bits on either side of the run survive, even inside a shared byte.
void CopyBitsRun(uint8_t* target, int32_t targetFirst, const uint8_t* source, int32_t sourceFirst,
                 int32_t count) {
    CopyBitRun(target, targetFirst, source, sourceFirst, count);
}

// Each column maps to itself in the vertical pass, so a row is one block copy. The two runs must
// not overlap, as memcpy requires.
template <int Bytes>
void CopyPixelRun(uint8_t* target, int32_t targetFirst, const uint8_t* source, int32_t sourceFirst,
                  int32_t count) {
    std::memcpy(target + static_cast<int64_t>(targetFirst) * Bytes,
                source + static_cast<int64_t>(sourceFirst) * Bytes,
                static_cast<size_t>(count) * Bytes);
}

// Must fill the same slots as kNearestSamplers. A layout present there and missing here would get
// through the horizontal pass and then fail in the vertical one.
constexpr RowKernelTable<RunCopyFn, 16> kNearestCopiers = {{
    CopyBitsRun, nullptr, nullptr, nullptr,             // bilevel
    CopyPixelRun<1>, nullptr, nullptr, nullptr,         // palette
    CopyPixelRun<1>, CopyPixelRun<2>, nullptr, nullptr, // grey
    CopyPixelRun<3>, CopyPixelRun<4>, nullptr, nullptr, // three channels
}};

// Formats numbered above 8 get -1 without PixelLayoutIndex16 being asked. The two nearest passes
// and FindNearestSampler share this index, so they accept the same layouts.
int32_t NearestIndex(const CRasterImage* image) {
    return image->pixelFormat > 8 ? -1 : PixelLayoutIndex16(image);
}

// Row i of the target selection comes from row i of the source selection, so both need the same
// height; ResizeInPasses sees to that by giving the temporary image the source's height. The
// sampler is chosen from the source's layout, which the target must share.
int NearestPassHorizontal(CRasterImage* target, const CRasterImage* source,
                          CProgressSink* progress) {
    const ImageSelection t = target->GetSelection(), r = source->GetSelection();
    NearestSampleFn sample = kNearestSamplers.Find(NearestIndex(source));
    if (sample == nullptr)
        return ERR_UNSUPPORTED;
    const NearestAxis axis = PlanNearest(t.width, r.width);
    return RunPassRows(target, source, progress, BandWorkerLimit(),
                       [&](int32_t i, uint8_t* row, int32_t) -> uint32_t {
                           const uint8_t* from = LockSourceRow(source, r.y + i);
                           if (from == nullptr)
                               return ImageError(source);
                           sample(row, t.x, from, r.x, t.width, axis.start, axis.step);
                           return 0;
                       });
}

int NearestPassVertical(CRasterImage* target, const CRasterImage* source, CProgressSink* progress) {
    const ImageSelection t = target->GetSelection(), r = source->GetSelection();
    RunCopyFn copy = kNearestCopiers.Find(NearestIndex(source));
    if (copy == nullptr)
        return ERR_UNSUPPORTED;
    const NearestAxis axis = PlanNearest(t.height, r.height);
    return RunPassRows(target, source, progress, BandWorkerLimit(),
                       [&](int32_t i, uint8_t* row, int32_t) -> uint32_t {
                           // The row is computed from i instead of being accumulated as within a
                           // row, because bands of rows may run on different threads and do not
                           // start at row 0.
                           const uint8_t* from = LockSourceRow(
                               source,
                               r.y + static_cast<int32_t>((axis.start + i * axis.step) >> 16));
                           if (from == nullptr)
                               return ImageError(source);
                           copy(row, t.x, from, r.x, t.width);
                           return 0;
                       });
}

// ---------------------------------------------------------------------------------------------
// Interpolating enlargement.

// The neighbours and weights of one target pixel or row: the linear filter combines index[1]
// and index[2] with the weight linear of the second; the cubic filter all four.
struct Tap {
    // Offsets from the start of the source selection, already limited to it and never descending.
    // The vertical pass relies on that order to lock the neighbours as one run of rows.
    int32_t index[4];
    int32_t cubic[4];
    int32_t linear;
};

// Target pixel centres over source pixel centres; edge pixels repeat. False when the table
// cannot be had.
bool PlanInterpolation(CheckedBuffer<Tap>& taps, int32_t targetLength, int32_t sourceLength) {
    // One tap for each target position, written once here and then only read by the rows, so
    // threads can share the plan.
    if (!taps.Allocate(targetLength))
        return false;
    // Centre k + 0.5 of the target lies at (k + 0.5) x source / target - 0.5 in the source, which
    // makes the start (source - target) / (2 x target). For 2 pixels to 4 the start is -0.25 and
    // the step 0.5, giving -0.25, 0.25, 0.75 and 1.25.
    const int64_t start = (static_cast<int64_t>(sourceLength - targetLength) << 16) /
                          (2 * static_cast<int64_t>(targetLength));
    const int64_t step = (static_cast<int64_t>(sourceLength) << 16) / targetLength;
    const int32_t last = sourceLength - 1;
    int64_t position = start;
    for (int32_t k = 0; k < targetLength; ++k, position += step) {
        // Positions before the first centre are moved onto it. A negative one would otherwise
        // shift down to index -1 and read ahead of the selection.
        const int64_t pos = std::max<int64_t>(position, 0);
        const int32_t i = std::min(static_cast<int32_t>(pos >> 16), last);
        // Splits the fraction into 33 equal bins, which keeps the phase within 0..32: 0.25 is
        // 16384, and 16384 x 33 >> 16 is 8, the weight for exactly 0.25. The largest fraction,
        // 65535, gives 32, the last table entry.
        const int32_t phase = static_cast<int32_t>(((pos & 0xFFFF) * 33) >> 16);
        // At the last pixel the next one is the pixel itself. In the 2 to 4 case, position 1.25
        // has phase 8 but mixes pixel 1 with pixel 1, so the linear result stays that pixel.
        const int32_t next = i == last ? i : i + 1;
        Tap& tap = taps[static_cast<size_t>(k)];
        tap.index[0] = i == 0 ? i : i - 1;
        tap.index[1] = i;
        tap.index[2] = next;
        // When pixel i + 2 would lie beyond the run, the last pixel is repeated. A source run of
        // one pixel ends up with four zero indices.
        tap.index[3] = i + 1 >= last ? next : i + 2;
        tap.cubic[0] = CubicWeightsPrev[phase];
        tap.cubic[1] = CubicWeightsCur[phase];
        tap.cubic[2] = CubicWeightsNext[phase];
        tap.cubic[3] = CubicWeightsNext2[phase];
        tap.linear = LinearWeights[phase];
    }
    return true;
}

// Needed because the cubic kernel's negative outer weights can push a sum below 0 or above 255; a
// bare cast would wrap round to the opposite end of the range.
inline uint8_t ClampByte(int64_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// 255 x 2^32 / alpha (16.16), rounded to nearest with the remainder's half rounded up.
inline int64_t AlphaReciprocal(int64_t alpha) {
    const int64_t numerator = int64_t{255} << 32;
    int64_t q = numerator / alpha;
    if (numerator % alpha >= (alpha + 1) / 2)
        ++q;
    return q;
}

// The first shift takes off the reciprocal's 16 fraction bits, the second those of the value, each
// rounding to nearest. A premultiplied 100 x 65536 with the reciprocal 2 x 65536 returns 200. The
// clamp catches results that rounding or cubic overshoot carries past a byte.
inline uint8_t Unpremultiply(int64_t premultiplied, int64_t reciprocal) {
    return ClampByte((((premultiplied * reciprocal + 32768) >> 16) + 32768) >> 16);
}

// One pixel of Channels bytes (the last one alpha when Alpha) from two neighbours.
template <int Channels, bool Alpha>
inline void LinearPixel(uint8_t* out, const uint8_t* p0, const uint8_t* p1, int32_t w) {
    // With a weight between 0 and 65536 the result lies between the two bytes, so no clamp is
    // needed, and the sum fits in 32 bits. From 10 to 20 at weight 16384 the exact 12.5 becomes
    // 13.
    if constexpr (!Alpha) {
        for (int c = 0; c < Channels; ++c)
            out[c] = static_cast<uint8_t>((p0[c] * 65536 + (p1[c] - p0[c]) * w + 32768) >> 16);
    } else {
        constexpr int A = Channels - 1;
        // Keeps the mixed alpha in 16.16. Alpha 255 and 0 at weight 32768 give 127.5, stored as
        // 128, while the reciprocal is taken from the unrounded 127.5 and is exactly 2.0.
        const int64_t alpha = int64_t{p0[A]} * 65536 + int64_t{p1[A] - p0[A]} * w;
        const int64_t outAlpha = (alpha + 32768) >> 16;
        // An alpha that rounds to zero clears the colour bytes as well, and returning here keeps a
        // zero divisor away from AlphaReciprocal.
        if (outAlpha <= 0) {
            std::memset(out, 0, Channels);
            return;
        }
        const int64_t q = AlphaReciprocal(alpha);
        // Each colour is scaled by the factor for its own pixel's alpha before mixing and divided
        // by the mixed alpha afterwards. Mixing the plain colours would let a nearly transparent
        // neighbour tint the result as strongly as an opaque one.
        const int64_t n0 = UnitFractionTable[p0[A]], n1 = UnitFractionTable[p1[A]];
        for (int c = 0; c < A; ++c) {
            const int64_t a = p0[c] * n0, b = p1[c] * n1;
            out[c] = Unpremultiply(a + (((b - a) * w) >> 16), q);
        }
        out[A] = ClampByte(outAlpha);
    }
}

template <int Channels, bool Alpha>
inline void CubicPixel(uint8_t* out, const uint8_t* const p[4], const int32_t w[4]) {
    // Without the clamp, sharp edges would wrap: the bytes 0, 255, 255, 0 under the phase 16
    // weights of sharpness -0.75 come to 303 and are stored as 255, and the reverse pattern comes
    // to -47 and is stored as 0.
    if constexpr (!Alpha) {
        for (int c = 0; c < Channels; ++c)
            out[c] = ClampByte(
                (p[0][c] * w[0] + p[1][c] * w[1] + p[2][c] * w[2] + p[3][c] * w[3] + 32768) >> 16);
    } else {
        constexpr int A = Channels - 1;
        int64_t alpha = 0;
        for (int j = 0; j < 4; ++j)
            alpha += int64_t{p[j][A]} * w[j];
        const int64_t outAlpha = (alpha + 32768) >> 16;
        // The outer weights can make the alpha sum negative, not just zero, so the test covers
        // both before the reciprocal is taken.
        if (outAlpha <= 0) {
            std::memset(out, 0, Channels);
            return;
        }
        // Uses the alpha before it is limited to 255. Where the alpha overshoots, the
        // premultiplied colours overshoot with it, and dividing by a limited alpha would brighten
        // them.
        const int64_t q = AlphaReciprocal(alpha);
        for (int c = 0; c < A; ++c) {
            int64_t sum = 0;
            // A byte times a 16.16 factor times a 16.16 weight does not fit in 32 bits, hence the
            // 64-bit product. Each term is rounded back to 16.16 before it is added.
            for (int j = 0; j < 4; ++j)
                sum += (int64_t{p[j][c]} * UnitFractionTable[p[j][A]] * w[j] + 32768) >> 16;
            out[c] = Unpremultiply(sum, q);
        }
        out[A] = ClampByte(std::min<int64_t>(outAlpha, 255));
    }
}

// Horizontal kernels: count target pixels from the plan, the source row starting at the run.
using InterpolateRowFn = void (*)(uint8_t* target, const uint8_t* source, const Tap* taps,
                                  int32_t count);

// The tap indices count pixels from the start of the selection, so the caller passes a source
// pointer already moved to the selection's first pixel.
template <int Channels, bool Alpha>
void LinearRow(uint8_t* target, const uint8_t* source, const Tap* taps, int32_t count) {
    for (int32_t k = 0; k < count; ++k, target += Channels)
        LinearPixel<Channels, Alpha>(target, source + taps[k].index[1] * Channels,
                                     source + taps[k].index[2] * Channels, taps[k].linear);
}

// Near the edges several of the four pointers name the same pixel, so CubicPixel needs no edge
// case of its own.
template <int Channels, bool Alpha>
void CubicRow(uint8_t* target, const uint8_t* source, const Tap* taps, int32_t count) {
    for (int32_t k = 0; k < count; ++k, target += Channels) {
        const uint8_t* p[4] = {
            source + taps[k].index[0] * Channels, source + taps[k].index[1] * Channels,
            source + taps[k].index[2] * Channels, source + taps[k].index[3] * Channels};
        CubicPixel<Channels, Alpha>(target, p, taps[k].cubic);
    }
}

// Vertical kernels: count target pixels from the same column of the neighbour rows (each
// already offset to the run).
using InterpolateColumnsFn = void (*)(uint8_t* target, const uint8_t* const rows[4], const Tap& tap,
                                      int32_t count);

// One tap serves the whole row, since the vertical position is the same for each column. The outer
// two rows are not read.
template <int Channels, bool Alpha>
void LinearColumns(uint8_t* target, const uint8_t* const rows[4], const Tap& tap, int32_t count) {
    const uint8_t* a = rows[1];
    const uint8_t* b = rows[2];
    if constexpr (!Alpha) {
        // Every byte of a pixel without alpha takes the same step: one loop over the bytes.
        const int32_t w = tap.linear;
        const int64_t n = static_cast<int64_t>(count) * Channels;
        for (int64_t i = 0; i < n; ++i)
            target[i] = static_cast<uint8_t>((a[i] * 65536 + (b[i] - a[i]) * w + 32768) >> 16);
    } else {
        for (int32_t k = 0; k < count; ++k)
            LinearPixel<Channels, Alpha>(target + k * Channels, a + k * Channels, b + k * Channels,
                                         tap.linear);
    }
}

// Without alpha the channels are independent and the row is handled as plain bytes. With alpha
// whole pixels are needed, because each colour depends on the alpha byte of its pixel.
template <int Channels, bool Alpha>
void CubicColumns(uint8_t* target, const uint8_t* const rows[4], const Tap& tap, int32_t count) {
    if constexpr (!Alpha) {
        const int64_t n = static_cast<int64_t>(count) * Channels;
        const int32_t* w = tap.cubic;
        for (int64_t i = 0; i < n; ++i)
            target[i] = ClampByte((rows[0][i] * w[0] + rows[1][i] * w[1] + rows[2][i] * w[2] +
                                   rows[3][i] * w[3] + 32768) >>
                                  16);
    } else {
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t* p[4] = {rows[0] + k * Channels, rows[1] + k * Channels,
                                   rows[2] + k * Channels, rows[3] + k * Channels};
            CubicPixel<Channels, Alpha>(target + k * Channels, p, tap.cubic);
        }
    }
}

// Eight-slot tables: grey 0, three channels 4; + 1 for alpha; 16-bit slots empty.
constexpr RowKernelTable<InterpolateRowFn, 8> kLinearRows = {{
    LinearRow<1, false>,
    LinearRow<2, true>,
    nullptr,
    nullptr,
    LinearRow<3, false>,
    LinearRow<4, true>,
    nullptr,
    nullptr,
}};
constexpr RowKernelTable<InterpolateRowFn, 8> kCubicRows = {{
    CubicRow<1, false>,
    CubicRow<2, true>,
    nullptr,
    nullptr,
    CubicRow<3, false>,
    CubicRow<4, true>,
    nullptr,
    nullptr,
}};
constexpr RowKernelTable<InterpolateColumnsFn, 8> kLinearColumns = {{
    LinearColumns<1, false>,
    LinearColumns<2, true>,
    nullptr,
    nullptr,
    LinearColumns<3, false>,
    LinearColumns<4, true>,
    nullptr,
    nullptr,
}};
// The four interpolation tables must fill the same slots: the image keeps its layout between the
// passes, so a kernel missing for one direction would surface only after the other pass had run.
constexpr RowKernelTable<InterpolateColumnsFn, 8> kCubicColumns = {{
    CubicColumns<1, false>,
    CubicColumns<2, true>,
    nullptr,
    nullptr,
    CubicColumns<3, false>,
    CubicColumns<4, true>,
    nullptr,
    nullptr,
}};

// The kernel is looked up before the plan is allocated, so an unsupported layout costs no memory.
// Meant for an axis that grows or keeps its length; at equal lengths each tap has phase 0 and
// stands on its own pixel.
int InterpolatingPassHorizontal(CRasterImage* target, const CRasterImage* source,
                                CProgressSink* progress, bool cubic) {
    const ImageSelection t = target->GetSelection(), r = source->GetSelection();
    InterpolateRowFn interpolate =
        (cubic ? kCubicRows : kLinearRows).Find(PixelLayoutIndexGreyRgb(source));
    if (interpolate == nullptr)
        return ERR_UNSUPPORTED;
    const int32_t bytes = BytesPerPixel(source);
    CheckedBuffer<Tap> taps;
    if (!PlanInterpolation(taps, t.width, r.width))
        return ERROR_NOT_ENOUGH_MEMORY;
    return RunPassRows(target, source, progress, BandWorkerLimit(),
                       [&](int32_t i, uint8_t* row, int32_t) -> uint32_t {
                           const uint8_t* from = LockSourceRow(source, r.y + i);
                           if (from == nullptr)
                               return ImageError(source);
                           interpolate(row + static_cast<int64_t>(t.x) * bytes,
                                       from + static_cast<int64_t>(r.x) * bytes, taps.data(),
                                       t.width);
                           return 0;
                       });
}

// Plans over rows instead of columns: tap i belongs to target row i. Columns are taken one to one,
// so the source selection must already have the target's width, as the temporary image does.
int InterpolatingPassVertical(CRasterImage* target, const CRasterImage* source,
                              CProgressSink* progress, bool cubic) {
    const ImageSelection t = target->GetSelection(), r = source->GetSelection();
    InterpolateColumnsFn interpolate =
        (cubic ? kCubicColumns : kLinearColumns).Find(PixelLayoutIndexGreyRgb(source));
    if (interpolate == nullptr)
        return ERR_UNSUPPORTED;
    const int32_t bytes = BytesPerPixel(source);
    CheckedBuffer<Tap> taps;
    if (!PlanInterpolation(taps, t.height, r.height))
        return ERROR_NOT_ENOUGH_MEMORY;
    return RunPassRows(
        target, source, progress, BandWorkerLimit(),
        [&](int32_t i, uint8_t* row, int32_t) -> uint32_t {
            const Tap& tap = taps[static_cast<size_t>(i)];
            // The neighbour rows in one lock: two (one at the last row) or four.
            const int32_t first = cubic ? tap.index[0] : tap.index[1];
            const int32_t last = cubic ? tap.index[3] : tap.index[2];
            // A single lock keeps the needed rows valid together, whereas separate locks could
            // move a paged image's window and leave earlier pointers stale. At the top edge the
            // cubic indices are 0, 0, 1, 2, so three rows are locked and the first is used twice.
            uint8_t* const* rows = LockSourceRows(source, r.y + first, last - first + 1);
            if (rows == nullptr)
                return ImageError(source);
            const int64_t offset = static_cast<int64_t>(r.x) * bytes;
            // The linear kernel reads the middle two; its outer two stand on the locked rows
            // rather than on the table entries beside them, which may lie outside the table.
            const uint8_t* neighbours[4];
            // For linear indices 4, 5, 6, 7 the locked run is 5 to 6, and the clamp turns the four
            // entries into rows 5, 5, 6, 6.
            for (int j = 0; j < 4; ++j)
                neighbours[j] = rows[std::clamp(tap.index[j], first, last) - first] + offset;
            interpolate(row + static_cast<int64_t>(t.x) * bytes, neighbours, tap, t.width);
            return 0;
        });
}

// This wrapper and the three after it fix the filter flag, so that the shared pass bodies fit the
// ResamplePassFn signature of the tables.
int LinearPassHorizontal(CRasterImage* target, const CRasterImage* source, CProgressSink* p) {
    return InterpolatingPassHorizontal(target, source, p, false);
}
int CubicPassHorizontal(CRasterImage* target, const CRasterImage* source, CProgressSink* p) {
    return InterpolatingPassHorizontal(target, source, p, true);
}
int LinearPassVertical(CRasterImage* target, const CRasterImage* source, CProgressSink* p) {
    return InterpolatingPassVertical(target, source, p, false);
}
int CubicPassVertical(CRasterImage* target, const CRasterImage* source, CProgressSink* p) {
    return InterpolatingPassVertical(target, source, p, true);
}

// Indexed by filter x 2 + (1 when the axis shrinks); the cubic filter shrinks with the linear
// filter's area average.
constexpr ResamplePassFn kHorizontalPasses[6] = {
    NearestPassHorizontal, NearestPassHorizontal, LinearPassHorizontal,
    AreaPassHorizontal,    CubicPassHorizontal,   AreaPassHorizontal,
};
// Must keep the order of kHorizontalPasses, as both are indexed by the same formula. The axes
// choose separately: a cubic resize that widens and flattens takes entry 4 there and entry 5 here,
// cubic across and area average down.
constexpr ResamplePassFn kVerticalPasses[6] = {
    NearestPassVertical, NearestPassVertical, LinearPassVertical,
    AreaPassVertical,    CubicPassVertical,   AreaPassVertical,
};

} // namespace

// Gives callers the samplers of the horizontal pass without its position plan, so they supply
// start and step themselves and must check for null.
NearestSampleFn FindNearestSampler(const CRasterImage* image) {
    return kNearestSamplers.Find(NearestIndex(image));
}

// Checks the arguments, then chooses between the one-pass halving and the two-pass way. Palettes
// are not compared: palette pixels are copied as indices, so the destination must already hold the
// source's palette.
int ResizeImage(CRasterImage* destination, const CRasterImage* source, int32_t filter,
                CProgressSink* progress) {
    // The filter range matters beyond validation, because the value becomes an index into the
    // six-entry pass tables.
    if (destination == nullptr || source == nullptr || filter < RESAMPLE_NEAREST ||
        filter > RESAMPLE_CUBIC)
        return ERROR_INVALID_PARAMETER;
    const ImageSelection s = source->GetSelection(), d = destination->GetSelection();
    // An empty destination counts as success, even when the layouts differ. Returning here also
    // keeps zero lengths out of the planning divisions.
    if (d.width < 1 || d.height < 1)
        return 0;
    // The vertical pass writes rows of the source's layout into the destination.
    if (destination->pixelFormat != source->pixelFormat ||
        destination->bitsPerChannel != source->bitsPerChannel ||
        destination->hasAlpha != source->hasAlpha)
        return ERR_UNSUPPORTED;
    // Nearest is kept out because it picks pixels, while HalvingPass averages them. For 200 rows
    // to 100, Begin announces 300 steps, matching the three HalvingPass makes for each target row.
    // ResizeInPasses makes its own Begin call, so this one belongs to the halving branch.
    if (filter != RESAMPLE_NEAREST && CanHalve(destination, source)) {
        if (progress != nullptr)
            progress->Begin(s.height + d.height);
        return HalvingPass(destination, source, progress);
    }
    return ResizeInPasses(destination, source, filter, progress);
}

// Changes the width first. For 400 x 300 to 200 x 600 the temporary image is 200 x 300, and the
// progress counts 300 rows for the first pass and 600 for the second.
int ResizeInPasses(CRasterImage* destination, const CRasterImage* source, int32_t filter,
                   CProgressSink* progress) {
    const ImageSelection s = source->GetSelection(), d = destination->GetSelection();
    CRasterImage temporary(GetAppTempStorage(), LOADFLAG_ALL_PAGES, 1);
    // The layout has to be set before CreateForFill, which is given just the size. No palette is
    // copied, since the passes move indices without looking up colours.
    temporary.pixelFormat = source->pixelFormat;
    temporary.bitsPerChannel = source->bitsPerChannel;
    temporary.hasAlpha = source->hasAlpha;
    // The first pass writes every row's pixels and the second reads nothing else, so the
    // memory needs no zeroing first.
    if (!temporary.CreateForFill(d.width, s.height))
        return static_cast<int>(ImageError(&temporary));
    // Comes after the temporary image exists, so a failed allocation returns without having begun
    // the progress.
    if (progress != nullptr)
        progress->Begin(s.height + d.height);
    // Averaging palette indices would name unrelated colours, and a single bit has no value in
    // between. The switch must come before the table lookups below, because both passes use the
    // changed filter.
    if (source->pixelFormat == PIXEL_BILEVEL || source->pixelFormat == PIXEL_PALETTE)
        filter = RESAMPLE_NEAREST;
    int code =
        kHorizontalPasses[filter * 2 + (d.width < s.width ? 1 : 0)](&temporary, source, progress);
    // The destination is first written here, so an error in the horizontal pass leaves its pixels
    // as they were.
    if (code == 0)
        code = kVerticalPasses[filter * 2 + (d.height < s.height ? 1 : 0)](destination, &temporary,
                                                                           progress);
    return code;
}
