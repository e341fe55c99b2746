/*
 * Changes the tones of an image: levels, brightness and contrast, posterizing, threshold,
 * histogram equalisation and inversion. Apart from inversion, which computes its result directly,
 * each operation reduces its parameters to 256-entry byte tables, picks a row kernel by pixel
 * layout and hands both to RunAdjustRows. For palette images the colour change is made in the
 * palette entries, through the opaque RGB kernel. Kernels receive their tables as an untyped
 * pointer, so the kernel and the kind of table passed must be changed together. The tables belong
 * to the running operation and have to outlive its row run.
 */
#include "processing/ToneAdjust.h"

#include "processing/AdjustSupport.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

// Tables of three 256-byte curves, applied to red (byte 2), green (byte 1) and blue (byte 0);
// grey uses the first.
struct ChannelTables {
    // These pointers are borrowed: the curves live in a local array or block of the calling
    // operation. Several may point to the same curve.
    const uint8_t* red;
    const uint8_t* green;
    const uint8_t* blue;
};

// The pointer must be to a ChannelTables, not to a bare curve. This kernel also serves palette
// entries, in its opaque form.
template <bool Alpha>
void ChannelRgbRow(uint8_t* d, const uint8_t* s, int32_t count, const void* tables) {
    const auto* t = static_cast<const ChannelTables*>(tables);
    ForEachRgbPixel<Alpha>(d, s, count, [t](uint8_t b, uint8_t g, uint8_t r, uint8_t* out) {
        out[0] = t->blue[b];
        out[1] = t->green[g];
        out[2] = t->red[r];
    });
}

template <bool Alpha>
void ChannelGreyRow(uint8_t* d, const uint8_t* s, int32_t count, const void* tables) {
    const auto* t = static_cast<const ChannelTables*>(tables);
    ForEachGreyPixel<Alpha>(d, s, count, [t](uint8_t v) { return t->red[v]; });
}

// The 12-slot table of the channel-by-channel operations.
constexpr RowKernelTable<AdjustRowFn, 12> kChannelRows = {{
    CopyIndexRow, nullptr, nullptr, nullptr,                       // palette
    ChannelGreyRow<false>, ChannelGreyRow<true>, nullptr, nullptr, // grey
    ChannelRgbRow<false>, ChannelRgbRow<true>, nullptr, nullptr,   // three channels
}};

// The common run of the channel operations: the palette (if any) goes through the opaque RGB
// kernel, then the rows.
int RunChannelOperation(CRasterImage* destination, const CRasterImage* source, CProgressSink* sink,
                        const ChannelTables& tables) {
    // The kernel is looked up before the palette is touched, so an unsupported layout is refused
    // with the destination palette unchanged.
    AdjustRowFn kernel = kChannelRows.Find(PixelLayoutIndex12(source));
    if (kernel == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    if (source->pixelFormat == PIXEL_PALETTE)
        TransformPaletteEntries(destination, source, ChannelRgbRow<false>, &tables);
    return static_cast<int>(RunAdjustRows(destination, source, sink, kernel, &tables));
}

// The curves have 256 entries and are indexed by a byte, so operations built on them refuse images
// for which this is true.
bool IsWide(const CRasterImage* image) {
    return image->bitsPerChannel > 8;
}

// One level through a curve: clamp((v - low) / span) ^ (1 / gamma) scaled to the output range.
double ApplyCurve(const LevelsCurve& c, double v) {
    // The span is held to at least 2, so equal or crossed input limits neither divide by zero nor
    // turn the curve round. The clamp then keeps the base given to pow within 0 to 1.
    double x = (v - c.inputLow) / std::max(2, c.inputHigh - c.inputLow);
    x = std::clamp(x, 0.0, 1.0);
    return std::pow(x, 1.0 / c.gamma) * (c.outputHigh - c.outputLow) + c.outputLow;
}

// The master curve runs first and its unrounded result feeds the channel curve, so rounding
// happens once. With input and output ranges of 0 to 255, no master and gamma 2, level 64 gives
// sqrt(64 / 255) * 255 = 127.75, stored as 128. Only the low byte is kept, so output limits must
// lie within 0 to 255: a result of 256 would be stored as 0.
void FillLevelsTable(uint8_t* table, const LevelsCurve* master, const LevelsCurve& curve) {
    for (int j = 0; j < 256; ++j) {
        const double f = master != nullptr ? ApplyCurve(*master, j) : j;
        const double y = std::nearbyint(ApplyCurve(curve, f)); // ties to even
        table[j] = static_cast<uint8_t>(static_cast<int64_t>(y) & 0xFF);
    }
}

int32_t Clamp255(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
}

} // namespace

int AdjustLevels(CRasterImage* destination, const CRasterImage* source, const void* params,
                 CProgressSink* sink) {
    if (IsWide(source))
        return static_cast<int>(ERR_UNSUPPORTED);
    const auto* levels = static_cast<const LevelsParams*>(params);
    const int32_t format = source->pixelFormat;
    const bool grey = format == PIXEL_GREY;
    // For these formats curves[0] is the master and curves[1] to curves[3] are red, green and
    // blue. Grey uses curves[0] alone, and the remaining formats use curves[0] to curves[2] with
    // no master.
    const bool withMaster = format == PIXEL_PALETTE || format == PIXEL_RGB ||
                            format == PIXEL_RESERVED5 || format == PIXEL_RESERVED8;
    const int curves = grey ? 1 : 3;
    // Checks exactly the curves read below: one, three, or four with the master. The negated
    // comparison also refuses a NaN gamma.
    for (int i = 0; i < curves + (withMaster ? 1 : 0); ++i) {
        // A gamma that is not above 0 has no curve; refused before it reaches the arithmetic.
        if (!(levels->curves[i].gamma > 0.0f))
            return ERROR_INVALID_PARAMETER;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[curves * 256]);
    if (!block)
        return ERROR_NOT_ENOUGH_MEMORY;
    for (int i = 0; i < curves; ++i) {
        if (withMaster)
            FillLevelsTable(block.get() + i * 256, &levels->curves[0], levels->curves[i + 1]);
        else
            FillLevelsTable(block.get() + i * 256, nullptr, levels->curves[i]);
    }
    // The block holds the curves in the order red, green, blue, 256 bytes each.
    const uint8_t* t = block.get();
    const ChannelTables tables = grey ? ChannelTables{t, t, t} : ChannelTables{t, t + 256, t + 512};
    return RunChannelOperation(destination, source, sink, tables);
}

int AdjustBrightnessContrast(CRasterImage* destination, const CRasterImage* source,
                             const void* params, CProgressSink* sink) {
    if (IsWide(source))
        return static_cast<int>(ERR_UNSUPPORTED);
    const auto* p = static_cast<const BrightnessContrastParams*>(params);
    // Widened to 64 bits so that the sums and products below do not overflow for large parameters.
    const int64_t b = p->brightness, c = p->contrast, m = p->middle;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[512]);
    if (!block)
        return ERROR_NOT_ENOUGH_MEMORY;
    uint8_t* t0 = block.get();
    uint8_t* t1 = block.get() + 256;
    for (int j = 0; j < 256; ++j)
        t0[j] = static_cast<uint8_t>(Clamp255(j + b));
    // Negative contrast pulls levels towards the pivot, which is the middle moved by the
    // brightness because t1 acts on levels already brightened. Subtracting 50 before the
    // truncating division rounds k to nearest. Contrast -50 gives k = -32768, so with pivot 128
    // level 0 becomes 64 and level 255 becomes 191. At -100 every level becomes the pivot.
    if (c < 0) {
        const int64_t k = (c * 65536 - 50) / 100; // C++ division truncates toward zero
        const int64_t pivot = Clamp255(m + b);
        for (int64_t j = 0; j < 256; ++j)
            t1[j] = static_cast<uint8_t>(Clamp255((j * (65536 + k) - k * pivot) / 65536));
    } else {
        // Positive contrast sends the pivot to 0 and stretches the levels above it with slope k in
        // 16.16. Contrast 0 gives pivot 0 and k = 65536, which changes nothing. Contrast 50 with
        // middle 128 gives pivot 64 and k = 130560, so level 64 becomes 0 and level 192 becomes
        // 255. Contrast must not exceed 100, where d is down to 100; one more would make d
        // negative.
        const int64_t pivot = (c * (m == 0 ? m : m - 1) + 50) / 100;
        const int64_t d = 25500 - 254 * c;
        const int64_t k = ((d >> 1) + int64_t{25500} * 65536) / d;
        for (int64_t j = 0; j < 256; ++j)
            t1[j] = static_cast<uint8_t>(Clamp255(((j - pivot) * k + 32768) >> 16)); // floor
    }
    // One table T1[T0[v]] serves every channel.
    uint8_t combined[256];
    // The order matters: brightness is applied and clamped first, then contrast, so levels merged
    // by the first clamp stay merged.
    for (int j = 0; j < 256; ++j)
        combined[j] = t1[t0[j]];
    const int32_t format = source->pixelFormat;
    if (format != PIXEL_PALETTE && format != PIXEL_GREY && format != PIXEL_RGB)
        return static_cast<int>(ERR_UNSUPPORTED);
    return RunChannelOperation(destination, source, sink, {combined, combined, combined});
}

int Posterize(CRasterImage* destination, const CRasterImage* source, const void* params,
              CProgressSink* sink) {
    if (IsWide(source))
        return static_cast<int>(ERR_UNSUPPORTED);
    const int32_t levels = static_cast<const PosterizeParams*>(params)->levels;
    // The number of gaps between output levels. Requests below 2 give two levels and requests
    // above 256 give 256; widening before the subtraction keeps the smallest int32_t from
    // overflowing.
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(levels) - 1, 1, 255);
    const int64_t step = (n * 65536 + 128) / 255;
    const int64_t size = ((n >> 1) + int64_t{255} * 65536) / n;
    uint8_t table[256];
    // Starting at one half makes a >> 16 the nearest gap number for level i, and size scales that
    // number back to 0 to 255. For 4 levels, n is 3, step 771 and size 85 * 65536, so the outputs
    // are 0, 85, 170 and 255; level 42 still gives 0 and level 43 gives 85.
    int64_t a = 32768;
    for (int i = 0; i < 256; ++i, a += step)
        table[i] = static_cast<uint8_t>(((a >> 16) * size + 32768) >> 16);
    return RunChannelOperation(destination, source, sink, {table, table, table});
}

namespace {

// Here the pointer is to one bare 256-byte curve, unlike the channel kernels, which take a
// ChannelTables. The curve is read at the pixel's luminance and the result goes to all three
// colours.
template <bool Alpha>
void ThresholdRgbRow(uint8_t* d, const uint8_t* s, int32_t count, const void* tables) {
    const auto* t = static_cast<const uint8_t*>(tables);
    ForEachRgbPixel<Alpha>(d, s, count, [t](uint8_t b, uint8_t g, uint8_t r, uint8_t* out) {
        out[0] = out[1] = out[2] = t[Luminance(r, g, b)];
    });
}

template <bool Alpha>
void ThresholdGreyRow(uint8_t* d, const uint8_t* s, int32_t count, const void* tables) {
    const auto* t = static_cast<const uint8_t*>(tables);
    ForEachGreyPixel<Alpha>(d, s, count, [t](uint8_t v) { return t[v]; });
}

constexpr RowKernelTable<AdjustRowFn, 12> kThresholdRows = {{
    CopyIndexRow,
    nullptr,
    nullptr,
    nullptr,
    ThresholdGreyRow<false>,
    ThresholdGreyRow<true>,
    nullptr,
    nullptr,
    ThresholdRgbRow<false>,
    ThresholdRgbRow<true>,
    nullptr,
    nullptr,
}};

} // namespace

int ApplyThreshold(CRasterImage* destination, const CRasterImage* source, const void* params,
                   CProgressSink* sink) {
    if (IsWide(source))
        return static_cast<int>(ERR_UNSUPPORTED);
    const int32_t threshold = static_cast<const ThresholdParams*>(params)->threshold;
    uint8_t table[256];
    // The threshold itself counts as bright: with 128, level 127 becomes 0 and level 128 becomes
    // 255. A threshold of 0 or less makes everything 255, and one above 255 makes everything 0.
    for (int v = 0; v < 256; ++v)
        table[v] = v >= threshold ? 255 : 0;
    const int32_t format = source->pixelFormat;
    if (format != PIXEL_PALETTE && format != PIXEL_GREY && format != PIXEL_RGB)
        return static_cast<int>(ERR_UNSUPPORTED);
    AdjustRowFn kernel = kThresholdRows.Find(PixelLayoutIndex12(source));
    if (kernel == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    if (format == PIXEL_PALETTE) {
        TransformPaletteEntries(destination, source, ThresholdRgbRow<false>, table);
        // The thresholded palette is a plain grey ramp of two entries: its fourth byte is
        // cleared too.
        int32_t n = 0;
        RGBQUAD* entries = destination->GetPalette(&n);
        // The bound is the smaller of the two palette sizes, so neither an absent nor a shorter
        // destination palette is overrun.
        for (int32_t i = 0; entries != nullptr && i < std::min(n, source->paletteEntries); ++i)
            entries[i].rgbReserved = 0;
    }
    return static_cast<int>(RunAdjustRows(destination, source, sink, kernel, table));
}

namespace {

// Luminance-driven equalisation: every channel is scaled by table[L] / L in 22.10.
template <bool Alpha>
void EqualizeLuminanceRow(uint8_t* d, const uint8_t* s, int32_t count, const void* tables) {
    const auto* t = static_cast<const uint8_t*>(tables);
    ForEachRgbPixel<Alpha>(d, s, count, [t](uint8_t b, uint8_t g, uint8_t r, uint8_t* out) {
        const int32_t level = Luminance(r, g, b);
        // Level 0 would divide by zero below, so such a pixel keeps its colours.
        if (level == 0) {
            out[0] = b, out[1] = g, out[2] = r;
            return;
        }
        // The ratio is rounded to nearest and shared by the three colours, which keeps their
        // proportions until one reaches 255. If level 100 maps to 150, q is 1536: a channel of 60
        // becomes 90, and one of 200 would be 300 and is held at 255.
        const int32_t q = (t[level] * 1024 + level / 2) / level;
        out[0] = static_cast<uint8_t>(std::min(255, (b * q + 512) >> 10));
        out[1] = static_cast<uint8_t>(std::min(255, (g * q + 512) >> 10));
        out[2] = static_cast<uint8_t>(std::min(255, (r * q + 512) >> 10));
    });
}

// Reads the curve through ChannelTables, so grey images need that structure even in luminance
// mode.
template <bool Alpha>
void EqualizeGreyRow(uint8_t* d, const uint8_t* s, int32_t count, const void* tables) {
    ChannelGreyRow<Alpha>(d, s, count, tables);
}

// Equalise form: 1 for 16-bit + 2 for luminance mode + 4 x (palette, grey, RGB); the alpha flag
// picks the variant, so the table holds the opaque kernels.
constexpr RowKernelTable<AdjustRowFn, 12> kEqualizeRows = {{
    CopyIndexRow,
    nullptr,
    CopyIndexRow,
    nullptr,
    EqualizeGreyRow<false>,
    nullptr,
    EqualizeGreyRow<false>,
    nullptr,
    ChannelRgbRow<false>,
    nullptr,
    EqualizeLuminanceRow<false>,
    nullptr,
}};

// Matches kernels by address. An opaque kernel newly placed in kEqualizeRows needs a case here
// too, or images with alpha would run the opaque form. CopyIndexRow passes through unchanged.
AdjustRowFn WithAlpha(AdjustRowFn kernel) {
    if (kernel == EqualizeGreyRow<false>)
        return EqualizeGreyRow<true>;
    if (kernel == ChannelRgbRow<false>)
        return ChannelRgbRow<true>;
    if (kernel == EqualizeLuminanceRow<false>)
        return EqualizeLuminanceRow<true>;
    return kernel;
}

// Running sums of one plane into a table that sends the darkest occupied level to 0 and the
// brightest to 255; false for fewer than two occupied levels.
bool BuildEqualizeTable(uint8_t* table, uint32_t* counts) {
    // With no occupied level, first ends at 256 and last at -1, so the test below refuses an empty
    // plane as well as a single-level one.
    int first = 0, last = 255;
    while (first < 256 && counts[first] == 0)
        ++first;
    while (last >= 0 && counts[last] == 0)
        --last;
    if (last <= first)
        return false;
    // Leaving the darkest level out of the sums is what maps it to 0. Counts of 10 at level 50, 30
    // at 100 and 10 at 200 give running sums 0, 30 and 40, so the levels become 0, 191 and 255.
    // The brightest level still counts, so the sum is not zero when it is divided by.
    counts[first] = 0;
    // The sums are kept in 64 bits: a large image's total can pass 32 bits.
    uint64_t running[256];
    uint64_t sum = 0;
    for (int v = 0; v < 256; ++v) {
        sum += counts[v];
        running[v] = sum;
        // The caller's histogram is overwritten with the running sums, so it has to be filled
        // again before another equalisation.
        counts[v] = static_cast<uint32_t>(sum);
    }
    const double scale = 1.0 / static_cast<double>(sum);
    for (int v = 0; v < 256; ++v)
        table[v] =
            static_cast<uint8_t>(std::nearbyint(static_cast<double>(running[v]) * scale * 255.0));
    return true;
}

} // namespace

int EqualizeHistogram(CRasterImage* destination, const CRasterImage* source, const void* params,
                      CProgressSink* sink) {
    if (IsWide(source))
        return static_cast<int>(ERR_UNSUPPORTED);
    const int32_t format = source->pixelFormat;
    if (format != PIXEL_PALETTE && format != PIXEL_GREY && format != PIXEL_RGB)
        return static_cast<int>(ERR_UNSUPPORTED);
    const auto* p = static_cast<const EqualizeParams*>(params);
    const bool luminance = p->luminanceMode != 0;
    // One curve is enough for grey or luminance mode; otherwise each colour plane gets its own.
    const bool single = format == PIXEL_GREY || luminance;
    const int count = single ? 1 : 3;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[count * 256]);
    if (!block)
        return ERROR_NOT_ENOUGH_MEMORY;
    // Grey has one plane; in luminance mode the fourth plane (luminance) drives all channels.
    uint32_t* firstPlane = p->histogram + (format != PIXEL_GREY && luminance ? 768 : 0);
    // One plane with fewer than two occupied levels refuses the whole operation before the
    // destination is touched, though planes already processed have been overwritten.
    for (int i = 0; i < count; ++i)
        if (!BuildEqualizeTable(block.get() + i * 256, firstPlane + i * 256))
            return static_cast<int>(ERR_SINGLE_LEVEL);
    const int32_t group = format == PIXEL_PALETTE ? 0 : format == PIXEL_GREY ? 1 : 2;
    // Wide images were refused above, so just the even slots are asked for: RGB in luminance mode
    // gives 2 + 4 * 2 = 10.
    AdjustRowFn kernel = kEqualizeRows.Find((luminance ? 2 : 0) + 4 * group);
    if (kernel == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    if (source->hasAlpha)
        kernel = WithAlpha(kernel);
    const uint8_t* t = block.get();
    // Planes are blue, green, red.
    const ChannelTables channels =
        single ? ChannelTables{t, t, t} : ChannelTables{t + 512, t + 256, t};
    // The luminance kernel takes the bare curve and the others take ChannelTables. Grey stays with
    // ChannelTables in luminance mode because EqualizeGreyRow reads it that way.
    const void* tables = luminance && format != PIXEL_GREY ? static_cast<const void*>(t)
                                                           : static_cast<const void*>(&channels);
    if (format == PIXEL_PALETTE)
        TransformPaletteEntries(destination, source,
                                luminance ? EqualizeLuminanceRow<false> : ChannelRgbRow<false>,
                                tables);
    return static_cast<int>(RunAdjustRows(destination, source, sink, kernel, tables));
}

namespace {

// Pixels are packed eight to a byte and the count is rounded up, so 10 pixels flip 2 whole bytes,
// including the unused bits of the last one.
void InvertBitsRow(uint8_t* d, const uint8_t* s, int32_t count, const void*) {
    const int32_t bytes = (count + 7) / 8;
    for (int32_t i = 0; i < bytes; ++i)
        d[i] = static_cast<uint8_t>(~s[i]);
}

template <bool Alpha> void InvertRgbRow(uint8_t* d, const uint8_t* s, int32_t count, const void*) {
    ForEachRgbPixel<Alpha>(d, s, count, [](uint8_t b, uint8_t g, uint8_t r, uint8_t* out) {
        out[0] = static_cast<uint8_t>(255 - b);
        out[1] = static_cast<uint8_t>(255 - g);
        out[2] = static_cast<uint8_t>(255 - r);
    });
}

template <bool Alpha> void InvertGreyRow(uint8_t* d, const uint8_t* s, int32_t count, const void*) {
    ForEachGreyPixel<Alpha>(d, s, count, [](uint8_t v) { return static_cast<uint8_t>(255 - v); });
}

// Slots without a kernel are refused by InvertColors, which relies on this table instead of
// calling IsWide.
constexpr RowKernelTable<AdjustRowFn, 16> kInvertRows = {{
    InvertBitsRow,
    nullptr,
    nullptr,
    nullptr,
    CopyIndexRow,
    nullptr,
    nullptr,
    nullptr,
    InvertGreyRow<false>,
    InvertGreyRow<true>,
    nullptr,
    nullptr,
    InvertRgbRow<false>,
    InvertRgbRow<true>,
    nullptr,
    nullptr,
}};

} // namespace

int InvertColors(CRasterImage* destination, const CRasterImage* source, const void*,
                 CProgressSink* sink) {
    AdjustRowFn kernel = kInvertRows.Find(PixelLayoutIndex16(source));
    if (kernel == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    // Palette images are inverted in their entries, leaving the indexes to the row kernel. The
    // table pointer is null because the inversion kernels do not read it.
    if (source->pixelFormat == PIXEL_PALETTE)
        TransformPaletteEntries(destination, source, InvertRgbRow<false>, nullptr);
    return static_cast<int>(RunAdjustRows(destination, source, sink, kernel, nullptr));
}
