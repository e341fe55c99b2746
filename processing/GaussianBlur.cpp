#include "processing/GaussianBlur.h"

#include "core/CheckedAlloc.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "platform/win32/WinError.h"
#include "processing/ExactDivision.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The half-width n of the blur's weights and the 2 sigma^2 of their Gaussian.
struct BlurShape {
    int32_t n;
    double G;
};

bool ShapeOfBlur(float radius, BlurShape& shape) {
    // The order of these operations decides the half-width for some radii (radius 6 gives 8,
    // not 7), so they stay exactly as written.
    const double a = std::fabs(static_cast<double>(radius)) + 1.0;
    const double L = std::log(1.0 / 255.0);
    const double s = std::sqrt(-(a * a) / (L + L));
    const double G = (s * s) * 2.0;
    const double half = std::ceil(std::sqrt(-(L * G)));
    // A radius far beyond any image (or not a number) would ask for a kernel no buffer holds;
    // up to twice the largest side, 255 x the weights' sum still fits the 32-bit row sums.
    if (!(half >= 1.0 && half <= double(MAX_IMAGE_SIDE) * 2))
        return false;
    shape = {static_cast<int32_t>(half), G};
    return true;
}

// The 2n + 1 weights of a shape.
void FillBlurWeights(const BlurShape& shape, int32_t* weights) {
    const int32_t n = shape.n;
    weights[n] = 255;
    for (int32_t i = 1; i <= n; ++i) {
        const double w = std::nearbyint(255.0 * std::exp(double(i) * i * (-1.0 / shape.G)));
        weights[n - i] = weights[n + i] = static_cast<int32_t>(w);
    }
}

} // namespace

bool MakeBlurWeights(float radius, std::vector<int32_t>& weights) {
    BlurShape shape;
    if (!ShapeOfBlur(radius, shape))
        return false;
    try {
        weights.assign(static_cast<size_t>(2 * shape.n + 1), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    FillBlurWeights(shape, weights.data());
    return true;
}

namespace {

// What both passes share: the weights, their sum and its divider, and the row table of the
// second pass, the temporary image's rows extended by n copies of its first and last row of the
// area.
struct BlurKernel {
    CheckedBuffer<int32_t> weights;
    int32_t n = 0;
    int32_t sum = 0;
    ExactDivider divide{1};
    CheckedBuffer<const uint8_t*> rows;
};

// The work buffers of one worker, taken once for the call: the row buffer holds one extended
// source row in the first pass; the accumulators hold the sums of a row in both; the taps are
// the 2n + 1 byte runs one output row reads.
struct BlurWork {
    const BlurKernel* kernel = nullptr;
    CheckedBuffer<uint8_t> row;
    CheckedBuffer<uint32_t> accumulators;
    CheckedBuffer<const uint8_t*> taps;
};

// Sums of weights over symmetric taps: for every byte b of count pixels,
// out[b] = (w[n] p[b] + sum over k of w[n + k] (p[b - kB] + p[b + kB])) / sum.
// The row goes in pieces small enough for their sums to stay in the processor's first cache
// while every tap is added.
template <int B>
void BlurPlain(uint8_t* out, int count, BlurWork& work,
               const uint8_t* const* taps /* 2n + 1 byte runs, tap k at taps[n + k] */) {
    constexpr int32_t kPiece = 2048;
    const BlurKernel& kernel = *work.kernel;
    const int32_t n = kernel.n;
    const int32_t bytes = count * B;
    uint32_t* acc = work.accumulators.data();
    const auto wc = static_cast<uint32_t>(kernel.weights[n]);
    for (int32_t at = 0; at < bytes; at += kPiece) {
        const int32_t piece = std::min(kPiece, bytes - at);
        SetWeightedRow(acc, taps[n] + at, wc, piece);
        for (int32_t k = 1; k <= n; ++k) {
            const auto w = static_cast<uint32_t>(kernel.weights[n + k]);
            if (w != 0)
                AddWeightedPairRow(acc, taps[n - k] + at, taps[n + k] + at, w, piece);
        }
        kernel.divide.DivideRow(acc, out + at, piece);
    }
}

// The same sums weighted by alpha (the alpha byte after C colours).
template <int C>
void BlurAlpha(uint8_t* out, int count, const BlurWork& work, const uint8_t* const* taps) {
    constexpr int B = C + 1;
    const BlurKernel& kernel = *work.kernel;
    const int32_t n = kernel.n;
    for (int j = 0; j < count; ++j, out += B) {
        int64_t alphaSum = 0;
        int64_t sums[C] = {};
        for (int32_t k = -n; k <= n; ++k) {
            const uint8_t* p = taps[n + k] + j * B;
            const int64_t wa = int64_t(kernel.weights[n + k]) * p[C];
            alphaSum += wa;
            for (int ch = 0; ch < C; ++ch)
                sums[ch] += wa * p[ch];
        }
        const int64_t alpha = alphaSum / kernel.sum;
        if (alpha == 0) {
            std::fill(out, out + B, uint8_t(0));
            continue;
        }
        for (int ch = 0; ch < C; ++ch)
            out[ch] = static_cast<uint8_t>(sums[ch] / alphaSum);
        out[C] = static_cast<uint8_t>(alpha);
    }
}

template <int C, bool A>
void BlurTaps(uint8_t* out, int count, BlurWork& work, const uint8_t* const* taps) {
    if constexpr (A)
        BlurAlpha<C>(out, count, work, taps);
    else
        BlurPlain<C>(out, count, work, taps);
}

template <int C, bool A>
int HorizontalRow(void* out, int count, const CRasterImage* source, int x, int y,
                  const void* params) {
    constexpr int B = C + (A ? 1 : 0);
    // The record is the worker's own: its buffers are written here.
    auto& work = *static_cast<BlurWork*>(const_cast<void*>(params));
    const ImageSelection area = FilterArea(source);
    const uint8_t* from = LockSourceRow(source, y);
    if (from == nullptr)
        return static_cast<int>(ImageError(source));
    const int32_t n = work.kernel->n;
    uint8_t* buffer = work.row.data();
    const uint8_t* first = from + area.x * B;
    const uint8_t* last = first + (area.width - 1) * B;
    for (int32_t i = 0; i < n; ++i) {
        std::memcpy(buffer + i * B, first, B);
        std::memcpy(buffer + (n + area.width + i) * B, last, B);
    }
    std::memcpy(buffer + n * B, first, static_cast<size_t>(area.width) * B);
    // Tap k of output pixel j reads buffer pixel n + (x - area.x) + j + k.
    const uint8_t* start = buffer + (x - area.x) * B;
    const uint8_t** taps = work.taps.data();
    for (int32_t k = 0; k <= 2 * n; ++k)
        taps[k] = start + k * B;
    BlurTaps<C, A>(static_cast<uint8_t*>(out), count, work, taps);
    return 0;
}

template <int C, bool A>
int VerticalRow(void* out, int count, const CRasterImage* temporary, int x, int y,
                const void* params) {
    constexpr int B = C + (A ? 1 : 0);
    auto& work = *static_cast<BlurWork*>(const_cast<void*>(params));
    const BlurKernel& kernel = *work.kernel;
    const ImageSelection area = FilterArea(temporary);
    const uint8_t* const* column = kernel.rows.data() + (y - area.y);
    const uint8_t** taps = work.taps.data();
    for (int32_t k = 0; k <= 2 * kernel.n; ++k)
        taps[k] = column[k] + x * B;
    BlurTaps<C, A>(static_cast<uint8_t*>(out), count, work, taps);
    return 0;
}

constexpr FilterTable kHorizontal = {{HorizontalRow<1, false>, HorizontalRow<1, true>, nullptr,
                                      nullptr, HorizontalRow<3, false>, HorizontalRow<3, true>,
                                      nullptr, nullptr}};
constexpr FilterTable kVertical = {{VerticalRow<1, false>, VerticalRow<1, true>, nullptr, nullptr,
                                    VerticalRow<3, false>, VerticalRow<3, true>, nullptr, nullptr}};

ImagePtr NewTemporary(const CRasterImage* source) {
    return ImagePtr(Unconst(source)->NewPage(0));
}

} // namespace

int GaussianBlur(CRasterImage* destination, const CRasterImage* source, int flags,
                 const void* params, CProgressSink* progress) {
    if (destination == nullptr || source == nullptr || params == nullptr)
        return ERROR_INVALID_PARAMETER;
    BlurShape shape;
    if (!ShapeOfBlur(static_cast<const GaussianBlurParams*>(params)->radius, shape))
        return ERROR_NOT_ENOUGH_MEMORY;
    FilterRowFn horizontal = FindFilterRoutine(kHorizontal, source, false);
    FilterRowFn vertical = FindFilterRoutine(kVertical, source, false);
    if (horizontal == nullptr || vertical == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);

    // Every buffer of both passes is taken before the first row is touched: the shared ones,
    // and a set for every worker the rows may run on.
    BlurKernel kernel;
    kernel.n = shape.n;
    const ImageSelection area = FilterArea(source);
    const int64_t pixelBytes = BytesPerPixel(source);
    const int64_t taps = 2 * int64_t(kernel.n) + 1;
    int64_t rowBytes;
    if (!kernel.weights.Allocate(taps) ||
        !CheckedMul(pixelBytes, int64_t(area.width) + 2 * int64_t(kernel.n), rowBytes) ||
        !kernel.rows.Allocate(int64_t(area.height) + taps - 1))
        return ERROR_NOT_ENOUGH_MEMORY;
    WorkerRecords<BlurWork> work;
    if (!work.Make(BandRecordsFor(int64_t{area.width} * area.height)))
        return ERROR_NOT_ENOUGH_MEMORY;
    for (int32_t w = 0; w < work.Count(); ++w) {
        work[w].kernel = &kernel;
        if (!work[w].row.Allocate(rowBytes) || !work[w].accumulators.Allocate(rowBytes) ||
            !work[w].taps.Allocate(taps))
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    FillBlurWeights(shape, kernel.weights.data());
    kernel.sum = 255;
    for (int32_t i = 1; i <= kernel.n; ++i)
        kernel.sum += 2 * kernel.weights[kernel.n + i];
    kernel.divide = ExactDivider(static_cast<uint32_t>(kernel.sum));

    ImagePtr temporary = NewTemporary(source);
    if (temporary == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // The vertical pass reads the temporary through a table of row addresses, so all of its
    // rows must stay in memory.
    temporary->pagingEnabled = 0;

    const int32_t rows = (flags & FILTER_WHOLE_IMAGE) ? source->rowCount : area.height;
    if (progress != nullptr)
        progress->Begin(2 * rows);
    if (int code = RunRowFilterInBands(temporary.get(), source, flags, horizontal, work.Table(),
                                       work.Count(), progress))
        return code;

    for (int32_t w = 0; w < work.Count(); ++w)
        work[w].row.Release();
    const ImageSelection blurred = FilterArea(temporary.get());
    uint8_t** table = temporary->GetRowTable();
    if (table == nullptr || temporary->windowCapacity < temporary->rowCount)
        return ERROR_NOT_ENOUGH_MEMORY;
    for (int32_t i = 0; i < area.height + 2 * kernel.n; ++i)
        kernel.rows[i] = table[blurred.y + std::clamp(i - kernel.n, 0, area.height - 1)];
    return RunRowFilterInBands(destination, temporary.get(), flags, vertical, work.Table(),
                               work.Count(), progress);
}

namespace {

// The caller's record, the blurred image and the result of every pair of levels: entry
// 256 x level + blurred level.
struct UnsharpCall {
    UnsharpMaskParams params;
    CheckedBuffer<uint8_t> results;
};

template <int C, bool A>
int UnsharpRow(void* out, int count, const CRasterImage* source, int x, int y, const void* params) {
    constexpr int B = C + (A ? 1 : 0);
    const auto& call = *static_cast<const UnsharpCall*>(params);
    const ImageSelection area = FilterArea(source);
    const uint8_t* blurred = LockSourceRow(call.params.blurred, y - area.y);
    if (blurred == nullptr)
        return static_cast<int>(ImageError(call.params.blurred));
    const uint8_t* from = LockSourceRow(source, y);
    if (from == nullptr)
        return static_cast<int>(ImageError(source));
    from += x * B;
    blurred += (x - area.x) * B;
    auto* to = static_cast<uint8_t*>(out);
    const uint8_t* results = call.results.data();
    if constexpr (!A) {
        // Every byte is a channel.
        for (int32_t i = 0; i < count * B; ++i)
            to[i] = results[from[i] << 8 | blurred[i]];
        return 0;
    }
    for (int j = 0; j < count; ++j, from += B, blurred += B, to += B) {
        if (from[C] == 0 || blurred[C] == 0) {
            std::memcpy(to, from, B);
            continue;
        }
        for (int ch = 0; ch < C; ++ch)
            to[ch] = results[from[ch] << 8 | blurred[ch]];
        to[C] = from[C];
    }
    return 0;
}

constexpr FilterTable kUnsharp = {{UnsharpRow<1, false>, UnsharpRow<1, true>, nullptr, nullptr,
                                   UnsharpRow<3, false>, UnsharpRow<3, true>, nullptr, nullptr}};

} // namespace

int UnsharpMask(CRasterImage* destination, const CRasterImage* source, int flags,
                const void* params, CProgressSink* progress) {
    if (destination == nullptr || source == nullptr || params == nullptr)
        return ERROR_INVALID_PARAMETER;
    FilterRowFn routine = FindFilterRoutine(kUnsharp, source, false);
    if (routine == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    // The caller's record is only read: the blurred image goes into a copy for the call.
    UnsharpCall call;
    call.params = *static_cast<const UnsharpMaskParams*>(params);
    UnsharpMaskParams& record = call.params;
    // 65536 pairs of levels cost less than one row of a photograph, and each pixel's channels
    // then take one look-up apiece.
    if (!call.results.Allocate(65536))
        return ERROR_NOT_ENOUGH_MEMORY;
    const int64_t amount = record.amount;
    const int64_t threshold = record.threshold;
    for (int32_t level = 0; level < 256; ++level)
        for (int32_t blurred = 0; blurred < 256; ++blurred) {
            int64_t d = level - blurred;
            if (2 * std::abs(d) < threshold)
                d = 0;
            call.results[level << 8 | blurred] =
                static_cast<uint8_t>(std::clamp<int64_t>(level + ((d * amount) >> 16), 0, 255));
        }
    const ImageSelection area = FilterArea(source);
    const int32_t rows = (flags & FILTER_WHOLE_IMAGE) ? source->rowCount : area.height;
    if (progress != nullptr)
        progress->Begin(3 * rows);
    ImagePtr temporary = NewTemporary(source);
    if (temporary == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    const GaussianBlurParams blur = {record.radius};
    if (int code = GaussianBlur(temporary.get(), source, 0, &blur, progress))
        return code;
    record.blurred = temporary.get();
    // The rows only read the call: every worker shares it.
    WorkerRecords<UnsharpCall> records;
    if (!records.Share(&call, BandRecordsFor(int64_t{area.width} * area.height)))
        return ERROR_NOT_ENOUGH_MEMORY;
    return RunRowFilterInBands(destination, source, flags, routine, records.Table(),
                               records.Count(), progress, {temporary.get()});
}
