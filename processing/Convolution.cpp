#include "processing/Convolution.h"
#include "processing/RowArithmetic.h"

#include "core/CheckedAlloc.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <algorithm>

namespace {

constexpr int32_t kSoftenWeights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};

uint8_t Clamp255(int64_t v) {
    return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// How a kernel's sums become output values: the user's divisor and offset, or the soften rule
// (a shift by 4 without alpha, a threshold of 16 on the alpha sum with it).
struct UserRule {
    static constexpr bool kShifts = false; // see PowerOfTwoRule
    int32_t divisor;
    int32_t offset;
    void PlainRow(const uint32_t* sums, uint8_t* out, int count) const {
        for (int i = 0; i < count; ++i)
            out[i] = Clamp255(int64_t(static_cast<int32_t>(sums[i])) / divisor + offset);
    }
    // The alpha of a pixel from its alpha sum; 0 makes the whole pixel 0.
    uint8_t Alpha(int64_t alphaSum) const { return Clamp255(alphaSum / divisor + offset); }
    uint8_t Colour(int64_t weighted, int64_t alphaSum) const {
        const int64_t bias = int64_t(offset) * divisor;
        return Clamp255((bias + weighted) / (alphaSum + bias));
    }
};

// The same rule for a divisor 2^shift: a truncating division as a shift, which the row loop
// can run on many bytes at once.
struct PowerOfTwoRule {
    // The rule is ShiftOffsetClampRow's, which the 3 x 3 row loop applies in the same pass.
    static constexpr bool kShifts = true;
    int32_t shift;
    int32_t offset;
    void PlainRow(const uint32_t* sums, uint8_t* out, int count) const {
        ShiftOffsetClampRow(sums, out, shift, offset, count);
    }
};

struct SoftenRule {
    static constexpr bool kShifts = true;
    int32_t shift = 4;
    int32_t offset = 0;
    void PlainRow(const uint32_t* sums, uint8_t* out, int count) const {
        ShiftOffsetClampRow(sums, out, 4, 0, count);
    }
    uint8_t Alpha(int64_t alphaSum) const {
        return alphaSum < 16 ? 0 : static_cast<uint8_t>(alphaSum >> 4);
    }
    uint8_t Colour(int64_t weighted, int64_t alphaSum) const {
        return Clamp255(weighted / alphaSum);
    }
};

// The record of one worker: the caller's weights and rule, and the work buffers of the rows
// without alpha, taken once for the whole image. The rows of the image run on several threads,
// each with a record of its own.
struct ConvolutionCall {
    const ConvolutionParams* params = nullptr; // null for the fixed soften kernel
    // 2K + 1 copies of the neighbourhood's rows, each extended by K edge pixels at both ends.
    mutable CheckedBuffer<uint8_t> extended;
    // The 32-bit sums of one output row.
    mutable CheckedBuffer<uint32_t> sums;
};

// Rows without alpha: every byte of the row is one channel, so the sums run over whole rows of
// bytes, one kernel weight at a time, from copies of the neighbourhood's rows extended by K edge
// pixels at both ends.
template <int K, int C, typename Rule>
int ConvolvePlain(uint8_t* out, int count, const CRasterImage* source, int x, int y,
                  const int32_t* weights, const Rule& rule, const ConvolutionCall& call) {
    constexpr int N = 2 * K + 1;
    const ImageSelection area = FilterArea(source);
    const uint8_t* rows[N];
    if (!LockNeighbourRows(source, y, K, area.y, area.y + area.height - 1, rows))
        return static_cast<int>(ImageError(source));
    const size_t span = size_t(area.width + 2 * K) * C;
    uint8_t* const extended = call.extended.data();
    for (int r = 0; r < N; ++r) {
        uint8_t* e = extended + span * r;
        const uint8_t* first = rows[r] + area.x * C;
        const uint8_t* last = first + (area.width - 1) * C;
        for (int i = 0; i < K; ++i) {
            std::copy(first, first + C, e + i * C);
            std::copy(last, last + C, e + (K + area.width + i) * C);
        }
        std::copy(first, first + size_t(area.width) * C, e + K * C);
    }
    const int bytes = count * C;
    // The sums wrap at 32 bits as the arithmetic they follow does, without undefined overflow.
    uint32_t* const acc = call.sums.data();
    std::fill(acc, acc + bytes, 0u);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            const auto w = static_cast<uint32_t>(weights[r * N + c]);
            if (w == 0)
                continue;
            // Column x + j + c - K is extended pixel (x - area.x) + j + c.
            AddWeightedRow(acc, extended + span * r + (x - area.x + c) * C, w, bytes);
        }
    rule.PlainRow(acc, out, bytes);
    return 0;
}

// A whole 3 x 3 row without alpha whose rule is a shift: the sums and the rule in one pass over
// the neighbourhood's rows themselves, the two edge pixels from copies of their clamped columns.
template <int C, typename Rule>
int Convolve3x3Shifted(uint8_t* out, const CRasterImage* source, int y, const int32_t* weights,
                       const Rule& rule) {
    const ImageSelection area = FilterArea(source);
    const uint8_t* rows[3];
    if (!LockNeighbourRows(source, y, 1, area.y, area.y + area.height - 1, rows))
        return static_cast<int>(ImageError(source));
    uint32_t w[9];
    int16_t narrow[9];
    int64_t magnitude = 0;
    for (int i = 0; i < 9; ++i) {
        w[i] = static_cast<uint32_t>(weights[i]);
        narrow[i] = static_cast<int16_t>(std::clamp(weights[i], -128, 128));
        magnitude += std::abs(int64_t(weights[i]));
    }
    const bool fits16 = magnitude <= 128;
    auto convolve = [&](uint8_t* to, const uint8_t* const at[3], int32_t count) {
        if (fits16)
            Convolve3x3ShiftRow16(to, at, C, narrow, rule.shift, rule.offset, count);
        else
            Convolve3x3ShiftRow(to, at, C, w, rule.shift, rule.offset, count);
    };
    const int32_t width = area.width;
    auto edge = [&](int32_t j) {
        uint8_t cells[3][3 * C];
        const uint8_t* at[3];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                const int32_t column = area.x + std::clamp(j + c - 1, 0, width - 1);
                std::copy(rows[r] + column * C, rows[r] + (column + 1) * C, cells[r] + c * C);
            }
            at[r] = cells[r];
        }
        convolve(out + j * C, at, C);
    };
    edge(0);
    if (width > 1)
        edge(width - 1);
    if (width > 2) {
        const uint8_t* at[3] = {rows[0] + area.x * C, rows[1] + area.x * C, rows[2] + area.x * C};
        convolve(out + C, at, (width - 2) * C);
    }
    return 0;
}

// Rows with alpha: colours weighted by alpha, pixel by pixel.
template <int K, int C, typename Rule>
int ConvolveAlpha(uint8_t* out, int count, const CRasterImage* source, int x, int y,
                  const int32_t* weights, const Rule& rule) {
    constexpr int N = 2 * K + 1;
    constexpr int B = C + 1;
    const ImageSelection area = FilterArea(source);
    const uint8_t* rows[N];
    if (!LockNeighbourRows(source, y, K, area.y, area.y + area.height - 1, rows))
        return static_cast<int>(ImageError(source));
    const int32_t first = area.x;
    const int32_t last = area.x + area.width - 1;
    for (int j = 0; j < count; ++j, out += B) {
        int32_t offsets[N];
        for (int c = 0; c < N; ++c)
            offsets[c] = std::clamp(x + j + c - K, first, last) * B;
        int64_t alphaSum = 0;
        int64_t sums[C] = {};
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) {
                const uint8_t* p = rows[r] + offsets[c];
                const int64_t wa = int64_t(weights[r * N + c]) * p[C];
                alphaSum += wa;
                for (int ch = 0; ch < C; ++ch)
                    sums[ch] += wa * p[ch];
            }
        const uint8_t alpha = rule.Alpha(alphaSum);
        if (alpha == 0) {
            std::fill(out, out + B, uint8_t(0));
            continue;
        }
        for (int ch = 0; ch < C; ++ch)
            out[ch] = rule.Colour(sums[ch], alphaSum);
        out[C] = alpha;
    }
    return 0;
}

template <int K, int C, bool A, typename Rule>
int ConvolveRow(void* out, int count, const CRasterImage* source, int x, int y,
                const int32_t* weights, const Rule& rule, const ConvolutionCall& call) {
    auto* to = static_cast<uint8_t*>(out);
    if constexpr (A) {
        return ConvolveAlpha<K, C>(to, count, source, x, y, weights, rule);
    } else {
        if constexpr (K == 1 && Rule::kShifts) {
            const ImageSelection area = FilterArea(source);
            if (x == area.x && count == area.width)
                return Convolve3x3Shifted<C>(to, source, y, weights, rule);
        }
        return ConvolvePlain<K, C>(to, count, source, x, y, weights, rule, call);
    }
}

template <int K, int C, bool A>
int UserRow(void* out, int count, const CRasterImage* source, int x, int y, const void* record) {
    const auto& call = *static_cast<const ConvolutionCall*>(record);
    const ConvolutionParams* p = call.params;
    const int32_t d = p->divisor;
    if constexpr (!A)
        if (d > 0 && (d & (d - 1)) == 0 && p->offset > -(1 << 24) && p->offset < (1 << 24))
            return ConvolveRow<K, C, A>(out, count, source, x, y, p->weights,
                                        PowerOfTwoRule{__builtin_ctz(uint32_t(d)), p->offset},
                                        call);
    return ConvolveRow<K, C, A>(out, count, source, x, y, p->weights,
                                UserRule{p->divisor, p->offset}, call);
}

template <int C, bool A>
int SoftenRow(void* out, int count, const CRasterImage* source, int x, int y, const void* record) {
    return ConvolveRow<1, C, A>(out, count, source, x, y, kSoftenWeights, SoftenRule{},
                                *static_cast<const ConvolutionCall*>(record));
}

template <int K>
constexpr FilterTable kUserTable = {{UserRow<K, 1, false>, UserRow<K, 1, true>, nullptr, nullptr,
                                     UserRow<K, 3, false>, UserRow<K, 3, true>, nullptr, nullptr}};
constexpr FilterTable kSoftenTable = {{SoftenRow<1, false>, SoftenRow<1, true>, nullptr, nullptr,
                                       SoftenRow<3, false>, SoftenRow<3, true>, nullptr, nullptr}};

// The buffers of the rows without alpha, for a kernel of half-width k: false when they cannot
// be had.
bool AllocateRowWork(ConvolutionCall& call, const CRasterImage* source, int32_t k) {
    if (source->hasAlpha)
        return true; // those rows are summed pixel by pixel, without copies
    const ImageSelection area = FilterArea(source);
    const int64_t channels = BytesPerPixel(source);
    int64_t span, extended, sums;
    return CheckedMul(int64_t(area.width) + 2 * k, channels, span) &&
           CheckedMul(span, 2 * k + 1, extended) && call.extended.Allocate(extended) &&
           CheckedMul(area.width, channels, sums) && call.sums.Allocate(sums);
}

int RunConvolution(const FilterTable& table, int32_t k, CRasterImage* destination,
                   const CRasterImage* source, int flags, const ConvolutionParams* params,
                   CProgressSink* progress) {
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    FilterRowFn routine = FindFilterRoutine(table, source, false);
    if (routine == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    const ImageSelection area = FilterArea(source);
    WorkerRecords<ConvolutionCall> calls;
    if (!calls.Make(BandRecordsFor(int64_t{area.width} * area.height)))
        return ERROR_NOT_ENOUGH_MEMORY;
    for (int32_t w = 0; w < calls.Count(); ++w) {
        calls[w].params = params;
        if (!AllocateRowWork(calls[w], source, k))
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    return RunRowFilterInBands(destination, source, flags, routine, calls.Table(), calls.Count(),
                               progress);
}

// A divisor of 0 would divide by zero; the dialog never passes one.
const ConvolutionParams* UsableParams(const void* params) {
    const auto* p = static_cast<const ConvolutionParams*>(params);
    return p != nullptr && p->divisor != 0 ? p : nullptr;
}

} // namespace

int ApplyConvolution3x3(CRasterImage* destination, const CRasterImage* source, int flags,
                        const void* params, CProgressSink* progress) {
    const ConvolutionParams* p = UsableParams(params);
    if (p == nullptr)
        return ERROR_INVALID_PARAMETER;
    return RunConvolution(kUserTable<1>, 1, destination, source, flags, p, progress);
}

int ApplyConvolution5x5(CRasterImage* destination, const CRasterImage* source, int flags,
                        const void* params, CProgressSink* progress) {
    const ConvolutionParams* p = UsableParams(params);
    if (p == nullptr)
        return ERROR_INVALID_PARAMETER;
    return RunConvolution(kUserTable<2>, 2, destination, source, flags, p, progress);
}

int SoftenImage(CRasterImage* destination, const CRasterImage* source, int flags, const void*,
                CProgressSink* progress) {
    return RunConvolution(kSoftenTable, 1, destination, source, flags, nullptr, progress);
}
