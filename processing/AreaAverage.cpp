// Shrinking under the linear and cubic filters: each target pixel is the average of the source
// area it covers, the partly covered pixels at both ends weighted by the part covered. Whole
// pixels are summed in integers; only the two partial terms and the final scaling are floating
// point, with the area's ends kept as 32-bit floats as they advance.
#include "processing/ImageOperation.h"
#include "processing/ResamplePasses.h"
#include "processing/RowArithmetic.h"

#include "core/CheckedAlloc.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The covered area of one target pixel or row: source pixel p with weight w0, pixels
// p + 1 .. j - 1 whole, and pixel q = min(j, last) with weight wE.
struct Area {
    int32_t p, j, q;
    float w0, wE;
};

struct AreaPlan {
    CheckedBuffer<Area> areas;
    float inverse; // 1 / r
};

// The areas of every target pixel along one axis; false when their table cannot be had.
bool PlanAreas(AreaPlan& plan, int32_t targetLength, int32_t sourceLength) {
    const float r = static_cast<float>(sourceLength) / static_cast<float>(targetLength);
    plan.inverse = 1.0f / r;
    if (!plan.areas.Allocate(targetLength))
        return false;
    const int32_t last = sourceLength - 1;
    float start = 0.0f, end = r;
    int32_t p = 0;
    for (int32_t k = 0; k < targetLength; ++k) {
        float rounded = std::nearbyint(end);
        int32_t j = static_cast<int32_t>(rounded > end ? rounded - 1.0f : rounded);
        Area& a = plan.areas[static_cast<size_t>(k)];
        // The indexes stay inside the run whatever the float sums did.
        a.p = std::min(p, last);
        a.j = std::min(j, last + 1);
        a.q = std::min(j, last);
        a.w0 = 1.0f - (start - static_cast<float>(p));
        a.wE = end - static_cast<float>(j);
        start = end;
        end += r;
        p = j;
    }
    return true;
}

// v rounded to the nearest integer, halves to even, as its low byte. Adding and taking away
// 1.5 x 2^23 leaves no fraction bits in the float, so the sum rounds in the default mode; it is
// exact for |v| < 2^22 and far cheaper than a library call per sample.
inline uint8_t NearestByte(float v) {
    constexpr float kRounder = 12582912.0f;
    return static_cast<uint8_t>(static_cast<int32_t>((v + kRounder) - kRounder));
}

// ---------------------------------------------------------------------------------------------
// Horizontal: one target row from one source row (the run's start), all pixels of a plan.

using AreaRowFn = void (*)(uint8_t* target, const uint8_t* source, const AreaPlan& plan);

template <int Channels> void AreaRow(uint8_t* target, const uint8_t* source, const AreaPlan& plan) {
    for (const Area& a : plan.areas) {
        int32_t sums[Channels] = {};
        for (const uint8_t* s = source + (a.p + 1) * Channels; s < source + a.j * Channels;
             s += Channels)
            for (int c = 0; c < Channels; ++c)
                sums[c] += s[c];
        const uint8_t* first = source + a.p * Channels;
        const uint8_t* end = source + a.q * Channels;
        for (int c = 0; c < Channels; ++c)
            *target++ = NearestByte(
                (first[c] * a.w0 + end[c] * a.wE + static_cast<float>(sums[c])) * plan.inverse);
    }
}

// Alpha-weighted colours, stored unpremultiplied.
template <int Colours>
inline void AlphaAreaPixel(uint8_t* target, const int32_t* sums, const uint8_t* first,
                           const uint8_t* end, float w0, float wE, float inverse) {
    constexpr int A = Colours;
    const float alpha = first[A] * w0 + end[A] * wE + static_cast<float>(sums[A]);
    const uint8_t outAlpha = NearestByte(alpha * inverse);
    if (outAlpha == 0) {
        std::memset(target, 0, Colours + 1);
        return;
    }
    for (int c = 0; c < Colours; ++c)
        target[c] = NearestByte((float(first[c] * first[A]) * w0 + float(end[c] * end[A]) * wE +
                                 static_cast<float>(sums[c])) /
                                alpha);
    target[A] = outAlpha;
}

template <int Colours>
void AlphaAreaRow(uint8_t* target, const uint8_t* source, const AreaPlan& plan) {
    constexpr int Bytes = Colours + 1;
    for (const Area& a : plan.areas) {
        int32_t sums[Bytes] = {};
        for (int32_t i = a.p + 1; i < a.j; ++i) {
            const uint8_t* s = source + i * Bytes;
            for (int c = 0; c < Colours; ++c)
                sums[c] += s[c] * s[Colours];
            sums[Colours] += s[Colours];
        }
        AlphaAreaPixel<Colours>(target, sums, source + a.p * Bytes, source + a.q * Bytes, a.w0,
                                a.wE, plan.inverse);
        target += Bytes;
    }
}

constexpr RowKernelTable<AreaRowFn, 8> kAreaRows = {{
    AreaRow<1>,
    AlphaAreaRow<1>,
    nullptr,
    nullptr,
    AreaRow<3>,
    AlphaAreaRow<3>,
    nullptr,
    nullptr,
}};

// ---------------------------------------------------------------------------------------------
// Vertical: the first row's run kept in a buffer, the whole rows summed into accumulators,
// then combined with the last row.

struct ColumnWork {
    uint8_t* firstRow; // the run of source row p
    int32_t* sums;     // per sample: the sum of the whole rows (c x a and a with alpha)
    int64_t samples;   // samples in the run
};

using AreaAddFn = void (*)(int32_t* sums, const uint8_t* row, int64_t samples);
using AreaCombineFn = void (*)(uint8_t* target, const ColumnWork& work, const uint8_t* endRow,
                               const Area& a, float inverse);

void AddPlain(int32_t* sums, const uint8_t* row, int64_t samples) {
    for (int64_t i = 0; i < samples; ++i)
        sums[i] += row[i];
}

template <int Colours> void AddWeighted(int32_t* sums, const uint8_t* row, int64_t samples) {
    constexpr int Bytes = Colours + 1;
    for (int64_t i = 0; i < samples; i += Bytes) {
        for (int c = 0; c < Colours; ++c)
            sums[i + c] += row[i + c] * row[i + Colours];
        sums[i + Colours] += row[i + Colours];
    }
}

void CombinePlain(uint8_t* target, const ColumnWork& work, const uint8_t* endRow, const Area& a,
                  float inverse) {
    for (int64_t i = 0; i < work.samples; ++i)
        target[i] = NearestByte(
            (work.firstRow[i] * a.w0 + endRow[i] * a.wE + static_cast<float>(work.sums[i])) *
            inverse);
}

template <int Colours>
void CombineWeighted(uint8_t* target, const ColumnWork& work, const uint8_t* endRow, const Area& a,
                     float inverse) {
    constexpr int Bytes = Colours + 1;
    for (int64_t i = 0; i < work.samples; i += Bytes)
        AlphaAreaPixel<Colours>(target + i, work.sums + i, work.firstRow + i, endRow + i, a.w0,
                                a.wE, inverse);
}

struct ColumnKernels {
    AreaAddFn add;
    AreaCombineFn combine;
};

constexpr ColumnKernels kPlain = {AddPlain, CombinePlain};
constexpr ColumnKernels kGreyAlpha = {AddWeighted<1>, CombineWeighted<1>};
constexpr ColumnKernels kRgbAlpha = {AddWeighted<3>, CombineWeighted<3>};
constexpr RowKernelTable<const ColumnKernels*, 8> kAreaColumns = {{
    &kPlain,
    &kGreyAlpha,
    nullptr,
    nullptr,
    &kPlain,
    &kRgbAlpha,
    nullptr,
    nullptr,
}};

} // namespace

int AreaPassHorizontal(CRasterImage* target, const CRasterImage* source, CProgressSink* progress) {
    const ImageSelection t = target->GetSelection(), r = source->GetSelection();
    AreaRowFn average = kAreaRows.Find(PixelLayoutIndexGreyRgb(source));
    if (average == nullptr)
        return ERR_UNSUPPORTED;
    const int32_t bytes = BytesPerPixel(source);
    AreaPlan plan;
    if (!PlanAreas(plan, t.width, r.width))
        return ERROR_NOT_ENOUGH_MEMORY;
    return RunPassRows(target, source, progress, BandWorkerLimit(),
                       [&](int32_t i, uint8_t* row, int32_t) -> uint32_t {
                           const uint8_t* from = LockSourceRow(source, r.y + i);
                           if (from == nullptr)
                               return ImageError(source);
                           average(row + static_cast<int64_t>(t.x) * bytes,
                                   from + static_cast<int64_t>(r.x) * bytes, plan);
                           return 0;
                       });
}

int AreaPassVertical(CRasterImage* target, const CRasterImage* source, CProgressSink* progress) {
    const ImageSelection t = target->GetSelection(), r = source->GetSelection();
    const ColumnKernels* kernels = kAreaColumns.Find(PixelLayoutIndexGreyRgb(source));
    if (kernels == nullptr)
        return ERR_UNSUPPORTED;
    const int32_t bytes = BytesPerPixel(source);
    // The target takes as many pixels as the run holds: the selections' widths agree in
    // ResizeImage, and a narrower target takes the run's start.
    const int64_t samples = static_cast<int64_t>(std::min(t.width, r.width)) * bytes;
    // For every worker, one row of samples and one accumulator per sample.
    struct ColumnBuffers {
        CheckedBuffer<uint8_t> firstRow;
        CheckedBuffer<int32_t> sums;
    };
    AreaPlan plan;
    std::unique_ptr<ColumnBuffers[]> buffers;
    int32_t workers = BandRecordsFor(int64_t{t.width} * t.height);
    buffers.reset(new (std::nothrow) ColumnBuffers[static_cast<size_t>(workers)]);
    if (buffers == nullptr || !PlanAreas(plan, t.height, r.height))
        return ERROR_NOT_ENOUGH_MEMORY;
    for (int32_t w = 0; w < workers; ++w)
        if (!buffers[w].firstRow.Allocate(samples) || !buffers[w].sums.Allocate(samples))
            return ERROR_NOT_ENOUGH_MEMORY;
    const int64_t offset = static_cast<int64_t>(r.x) * bytes;
    return RunPassRows(
        target, source, progress, workers,
        [&](int32_t i, uint8_t* row, int32_t worker) -> uint32_t {
            const Area& a = plan.areas[static_cast<size_t>(i)];
            const ColumnWork columns = {buffers[worker].firstRow.data(),
                                        buffers[worker].sums.data(), samples};
            const uint8_t* first = LockSourceRow(source, r.y + a.p);
            if (first == nullptr)
                return ImageError(source);
            std::memcpy(columns.firstRow, first + offset, static_cast<size_t>(samples));
            std::memset(columns.sums, 0, static_cast<size_t>(samples) * sizeof(int32_t));
            for (int32_t y = a.p + 1; y < a.j; ++y) {
                const uint8_t* whole = LockSourceRow(source, r.y + y);
                if (whole == nullptr)
                    return ImageError(source);
                kernels->add(columns.sums, whole + offset, samples);
            }
            const uint8_t* end = LockSourceRow(source, r.y + a.q);
            if (end == nullptr)
                return ImageError(source);
            kernels->combine(row + static_cast<int64_t>(t.x) * bytes, columns, end + offset, a,
                             plan.inverse);
            return 0;
        });
}

// ---------------------------------------------------------------------------------------------
// The exact halving: at the factor 2 on both axes every area is two whole pixels, the first
// weighted 1 and the partial end 0, so each sample is the half of two, rounded once across and
// once down. Doing both from the two source rows at once spares the rows between and their
// second reading.

namespace {

using HalveRowsFn = void (*)(uint8_t* target, const uint8_t* top, const uint8_t* bottom,
                             uint8_t* scratch, int32_t count);

void HalveGrey(uint8_t* target, const uint8_t* top, const uint8_t* bottom, uint8_t*,
               int32_t count) {
    HalveGreyRows(target, top, bottom, count);
}

void HalveRgb(uint8_t* target, const uint8_t* top, const uint8_t* bottom, uint8_t*, int32_t count) {
    HalveRgbRows(target, top, bottom, count);
}

// With alpha, the two rows are averaged across into the scratch first and then down, through
// the area passes' own pixel routine with their weights at this factor (the first pixel whole,
// the end 0, a half), so the floating-point steps are theirs exactly.
template <int Colours>
inline void AlphaHalfPixel(uint8_t* target, const uint8_t* first, const uint8_t* second) {
    constexpr int Bytes = Colours + 1;
    int32_t sums[Bytes];
    for (int c = 0; c < Colours; ++c)
        sums[c] = second[c] * second[Colours];
    sums[Colours] = second[Colours];
    AlphaAreaPixel<Colours>(target, sums, first, second, 1.0f, 0.0f, 0.5f);
}

template <int Colours>
void HalveAlpha(uint8_t* target, const uint8_t* top, const uint8_t* bottom, uint8_t* scratch,
                int32_t count) {
    constexpr int Bytes = Colours + 1;
    uint8_t* across[2] = {scratch, scratch + static_cast<size_t>(count) * Bytes};
    const uint8_t* rows[2] = {top, bottom};
    for (int r = 0; r < 2; ++r)
        for (int32_t k = 0; k < count; ++k)
            AlphaHalfPixel<Colours>(across[r] + k * Bytes, rows[r] + 2 * k * Bytes,
                                    rows[r] + (2 * k + 1) * Bytes);
    for (int32_t k = 0; k < count; ++k)
        AlphaHalfPixel<Colours>(target + k * Bytes, across[0] + k * Bytes, across[1] + k * Bytes);
}

constexpr RowKernelTable<HalveRowsFn, 8> kHalvingRows = {{
    HalveGrey,
    HalveAlpha<1>,
    nullptr,
    nullptr,
    HalveRgb,
    HalveAlpha<3>,
    nullptr,
    nullptr,
}};

// Three steps of the sink for every row written: the two rows the horizontal pass would have
// written and the one of the vertical pass, so that the count matches Begin's.
class RowTripleSink : public CProgressSink {
public:
    explicit RowTripleSink(CProgressSink* sink) : m_sink(sink) {}
    int32_t Begin(int32_t total) override { return m_sink->Begin(total); }
    uint32_t Step(int32_t position) override {
        uint32_t answer = 0;
        for (int i = 0; i < 3; ++i) {
            answer = m_sink->Step(position);
            if (answer == ERR_CANCELLED || answer == 1)
                break;
        }
        return answer;
    }
    void End() override { m_sink->End(); }
    bool CancelAsked() override { return m_sink->CancelAsked(); }
    const CancelToken* SharedCancel() const override { return m_sink->SharedCancel(); }

private:
    CProgressSink* m_sink;
};

} // namespace

bool CanHalve(const CRasterImage* target, const CRasterImage* source) {
    const ImageSelection t = target->GetSelection(), r = source->GetSelection();
    return int64_t{t.width} * 2 == r.width && int64_t{t.height} * 2 == r.height &&
           source->pixelFormat != PIXEL_BILEVEL && source->pixelFormat != PIXEL_PALETTE &&
           kHalvingRows.Find(PixelLayoutIndexGreyRgb(source)) != nullptr;
}

int HalvingPass(CRasterImage* target, const CRasterImage* source, CProgressSink* progress) {
    const ImageSelection t = target->GetSelection(), r = source->GetSelection();
    HalveRowsFn halve = kHalvingRows.Find(PixelLayoutIndexGreyRgb(source));
    if (halve == nullptr)
        return ERR_UNSUPPORTED;
    const int32_t bytes = BytesPerPixel(source);
    const bool alpha = source->hasAlpha != 0;
    // With alpha, two rows of the target's width for every worker; without, no scratch.
    const int32_t workers = alpha ? BandRecordsFor(int64_t{t.width} * t.height) : 1;
    std::unique_ptr<CheckedBuffer<uint8_t>[]> scratch(new (std::nothrow)
                                                          CheckedBuffer<uint8_t>[workers]);
    if (scratch == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (alpha)
        for (int32_t w = 0; w < workers; ++w)
            if (!scratch[w].Allocate(int64_t{t.width} * bytes * 2))
                return ERROR_NOT_ENOUGH_MEMORY;
    RowTripleSink triple(progress);
    const int64_t offset = static_cast<int64_t>(r.x) * bytes;
    return RunPassRows(target, source, progress != nullptr ? &triple : nullptr,
                       alpha ? workers : BandWorkerLimit(),
                       [&](int32_t i, uint8_t* row, int32_t worker) -> uint32_t {
                           uint8_t* const* pair = LockSourceRows(source, r.y + 2 * i, 2);
                           if (pair == nullptr)
                               return ImageError(source);
                           uint8_t* across = alpha ? scratch[worker].data() : nullptr;
                           halve(row + static_cast<int64_t>(t.x) * bytes, pair[0] + offset,
                                 pair[1] + offset, across, t.width);
                           return 0;
                       });
}
