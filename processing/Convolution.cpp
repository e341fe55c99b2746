#include "processing/Convolution.h"

#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <algorithm>

namespace {

constexpr int32_t kSoftenWeights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};

uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// How a kernel's sums become output values: the user's divisor and offset, or the soften rule
// (a shift by 4 without alpha, a threshold of 16 on the alpha sum with it).
struct UserRule {
    int32_t divisor;
    int32_t offset;
    uint8_t Plain(int32_t sum) const { return Clamp255(int64_t(sum / divisor) + offset); }
    // The alpha of a pixel from its alpha sum; 0 makes the whole pixel 0.
    uint8_t Alpha(int64_t alphaSum) const { return Clamp255(alphaSum / divisor + offset); }
    uint8_t Colour(int64_t weighted, int64_t alphaSum) const {
        const int64_t bias = int64_t(offset) * divisor;
        return Clamp255((bias + weighted) / (alphaSum + bias));
    }
};

struct SoftenRule {
    uint8_t Plain(int32_t sum) const { return static_cast<uint8_t>(sum >> 4); }
    uint8_t Alpha(int64_t alphaSum) const {
        return alphaSum < 16 ? 0 : static_cast<uint8_t>(alphaSum >> 4);
    }
    uint8_t Colour(int64_t weighted, int64_t alphaSum) const {
        return Clamp255(weighted / alphaSum);
    }
};

// One row of a (2K + 1)-square convolution over C colour channels, with an alpha byte after
// them when A. Rows and columns outside the selection repeat its edge pixels.
template <int K, int C, bool A, typename Rule>
int ConvolveRow(uint8_t* out, int count, const CRasterImage* source, int x, int y,
                const int32_t* weights, const Rule& rule) {
    constexpr int N = 2 * K + 1;
    constexpr int B = C + (A ? 1 : 0);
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
        if constexpr (!A) {
            int32_t sums[C] = {};
            for (int r = 0; r < N; ++r)
                for (int c = 0; c < N; ++c) {
                    const int32_t w = weights[r * N + c];
                    const uint8_t* p = rows[r] + offsets[c];
                    for (int ch = 0; ch < C; ++ch)
                        sums[ch] += w * p[ch];
                }
            for (int ch = 0; ch < C; ++ch)
                out[ch] = rule.Plain(sums[ch]);
        } else {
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
    }
    return 0;
}

template <int K, int C, bool A>
int UserRow(void* out, int count, const CRasterImage* source, int x, int y, const void* params) {
    const auto* p = static_cast<const ConvolutionParams*>(params);
    return ConvolveRow<K, C, A>(static_cast<uint8_t*>(out), count, source, x, y, p->weights,
                                UserRule{p->divisor, p->offset});
}

template <int C, bool A>
int SoftenRow(void* out, int count, const CRasterImage* source, int x, int y, const void*) {
    return ConvolveRow<1, C, A>(static_cast<uint8_t*>(out), count, source, x, y, kSoftenWeights,
                                SoftenRule{});
}

template <int K>
constexpr FilterTable kUserTable = {{UserRow<K, 1, false>, UserRow<K, 1, true>, nullptr, nullptr,
                                     UserRow<K, 3, false>, UserRow<K, 3, true>, nullptr, nullptr}};
constexpr FilterTable kSoftenTable = {{SoftenRow<1, false>, SoftenRow<1, true>, nullptr, nullptr,
                                       SoftenRow<3, false>, SoftenRow<3, true>, nullptr, nullptr}};

int RunConvolution(const FilterTable& table, CRasterImage* destination,
                   const CRasterImage* source, int flags, const void* params,
                   CProgressSink* progress) {
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    FilterRowFn routine = FindFilterRoutine(table, source, false);
    if (routine == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    return RunRowFilter(destination, source, flags, routine, params, progress);
}

// A divisor of 0 would divide by zero; the dialog never passes one.
bool UsableParams(const void* params) {
    return params != nullptr && static_cast<const ConvolutionParams*>(params)->divisor != 0;
}

} // namespace

int ApplyConvolution3x3(CRasterImage* destination, const CRasterImage* source, int flags,
                        const void* params, CProgressSink* progress) {
    if (!UsableParams(params))
        return ERROR_INVALID_PARAMETER;
    return RunConvolution(kUserTable<1>, destination, source, flags, params, progress);
}

int ApplyConvolution5x5(CRasterImage* destination, const CRasterImage* source, int flags,
                        const void* params, CProgressSink* progress) {
    if (!UsableParams(params))
        return ERROR_INVALID_PARAMETER;
    return RunConvolution(kUserTable<2>, destination, source, flags, params, progress);
}

int SoftenImage(CRasterImage* destination, const CRasterImage* source, int flags, const void*,
                CProgressSink* progress) {
    return RunConvolution(kSoftenTable, destination, source, flags, nullptr, progress);
}
