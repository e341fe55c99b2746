#include "processing/ColorAdjust.h"

#include "processing/AdjustSupport.h"
#include "processing/RowArithmetic.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

bool IsPaletteOrRgb8(const CRasterImage* image) {
    return (image->pixelFormat == PIXEL_PALETTE || image->pixelFormat == PIXEL_RGB) &&
           image->bitsPerChannel <= 8;
}

// The 4-slot form: palette copy in slot 0, the three-channel kernel in slot 2; the alpha flag
// chooses between the kernel's two variants.
struct RgbKernels {
    AdjustRowFn opaque;
    AdjustRowFn withAlpha;
};

int RunColorOperation(CRasterImage* destination, const CRasterImage* source, CProgressSink* sink,
                      const RgbKernels& kernels, const void* tables) {
    const RowKernelTable<AdjustRowFn, 4> table = {{CopyIndexRow, nullptr, kernels.opaque, nullptr}};
    AdjustRowFn kernel = IsPaletteOrRgb8(source) ? table.Find(PixelLayoutIndex4(source)) : nullptr;
    if (kernel == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    if (kernel == kernels.opaque && source->hasAlpha)
        kernel = kernels.withAlpha;
    if (source->pixelFormat == PIXEL_PALETTE)
        TransformPaletteEntries(destination, source, kernels.opaque, tables);
    return static_cast<int>(RunAdjustRows(destination, source, sink, kernel, tables));
}

template <template <bool> class K> constexpr RgbKernels KernelsOf() {
    return {K<false>::Row, K<true>::Row};
}

// ---------------------------------------------------------------------------------------------
// Hue and saturation.

// Moves v toward target by factor (16.16), rounded; arithmetic shift.
int32_t TowardTarget(int32_t v, int32_t factor, int32_t target) {
    return static_cast<int32_t>((int64_t{v} * 65536 + int64_t{factor} * (target - v) + 32768) >>
                                16);
}

// The place of a channel between the p and q of the HSL to RGB conversion, from its hue t
// (0..360): rising over the first 60 degrees, q up to 180, falling to 240, p beyond. Each channel
// is (place x (q - p) + 65536 p + 32768) >> 16, which is q itself at 65536 and p at 0.
int32_t HuePlace(int32_t t) {
    if (t < 60)
        return HueSectorTable[t];
    if (t < 180)
        return 65536;
    if (t < 240)
        return HueSectorTable[240 - t];
    return 0;
}

// What the row loop looks up, one array to a value so that eight lanes can gather at once: by
// the pixel's hue (0..360), the places of red, green and blue at the turned hue and the colour
// range the hue falls in (as an offset of 256 x the range); by range and saturation, the new
// saturation and its 16.16 fraction of 255; by range and level, the new level.
struct HueTables {
    int32_t red[361], green[361], blue[361], range[361];
    int32_t saturation[6 * 256], unit[6 * 256];
    int32_t lightness[6 * 256];
};

// Step 3 or 4 (blue, green, red and alpha; a pixel of alpha 0 becomes four zero bytes). Every
// choice is a select the vectoriser can make lane by lane.
template <int Step>
[[gnu::always_inline]] inline void HueSaturationPixels(uint8_t* __restrict out,
                                                       const uint8_t* __restrict in, int32_t count,
                                                       const HueTables* __restrict t) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t b = in[Step * i], g = in[Step * i + 1], r = in[Step * i + 2];
        const int32_t mx = std::max(std::max(r, g), b);
        const int32_t mn = std::min(std::min(r, g), b);
        const int32_t delta = mx - mn;
        const int32_t lightness = (mx + mn + 1) >> 1;
        const bool light = lightness >= 128;
        const int32_t sum = light ? 510 - (mx + mn) : mx + mn;
        const int32_t saturation = (SaturationScaleTable[sum] * delta + 32768) >> 16;
        // A grey's h is 0 (g - b), and so is its hue.
        const int32_t h = r == mx ? g - b : g == mx ? 2 * delta + b - r : 4 * delta + r - g;
        const int32_t product = HueStepTable[delta] * h;
        // Rounded half away from zero; below zero (never more than 60 degrees) it wraps.
        const int32_t magnitude = (std::abs(product) + 32768) >> 16;
        const int32_t hue = product < 0 && magnitude != 0 ? 360 - magnitude : magnitude;
        const int32_t range = t->range[hue];
        const int32_t newSaturation = t->saturation[range + saturation];
        const int32_t unit = t->unit[range + saturation];
        const int32_t q =
            light ? ((newSaturation + lightness) * 65536 - unit * lightness + 32768) >> 16
                  : (lightness * (unit + 65536) + 32768) >> 16;
        const int32_t p = 2 * lightness - q;
        const int32_t spread = q - p;
        const int32_t base = p * 65536 + 32768;
        int32_t red = t->lightness[range + ((t->red[hue] * spread + base) >> 16)];
        int32_t green = t->lightness[range + ((t->green[hue] * spread + base) >> 16)];
        int32_t blue = t->lightness[range + ((t->blue[hue] * spread + base) >> 16)];
        if constexpr (Step == 4) {
            const int32_t alpha = in[4 * i + 3];
            red = alpha != 0 ? red : 0;
            green = alpha != 0 ? green : 0;
            blue = alpha != 0 ? blue : 0;
            out[4 * i + 3] = static_cast<uint8_t>(alpha);
        }
        out[Step * i] = static_cast<uint8_t>(blue);
        out[Step * i + 1] = static_cast<uint8_t>(green);
        out[Step * i + 2] = static_cast<uint8_t>(red);
    }
}

ROW_CLONES void HueSaturationPixels3(uint8_t* __restrict out, const uint8_t* __restrict in,
                                     int32_t count, const HueTables* __restrict t) {
    HueSaturationPixels<3>(out, in, count, t);
}

ROW_CLONES void HueSaturationPixels4(uint8_t* __restrict out, const uint8_t* __restrict in,
                                     int32_t count, const HueTables* __restrict t) {
    HueSaturationPixels<4>(out, in, count, t);
}

template <bool Alpha> struct HueSaturationKernel {
    // The row goes in pieces through a buffer of its own: the destination row may be the source
    // row, which each piece has read whole before it is written.
    static void Row(uint8_t* d, const uint8_t* s, int32_t count, const void* tables) {
        constexpr int32_t kStep = Alpha ? 4 : 3;
        constexpr int32_t kPiece = 512;
        const auto* t = static_cast<const HueTables*>(tables);
        uint8_t piece[kPiece * kStep];
        for (int32_t at = 0; at < count; at += kPiece) {
            const int32_t n = std::min(kPiece, count - at);
            if constexpr (Alpha)
                HueSaturationPixels4(piece, s + at * kStep, n, t);
            else
                HueSaturationPixels3(piece, s + at * kStep, n, t);
            std::memcpy(d + at * kStep, piece, static_cast<size_t>(n) * kStep);
        }
    }
};

} // namespace

int AdjustHueSaturation(CRasterImage* destination, const CRasterImage* source, const void* params,
                        CProgressSink* sink) {
    const auto* p = static_cast<const HueSaturationParams*>(params);
    std::unique_ptr<HueTables> tables(new (std::nothrow) HueTables);
    if (!tables)
        return ERROR_NOT_ENOUGH_MEMORY;
    const HueSaturationRange& m = p->ranges[0];
    for (int32_t hue = 0; hue <= 360; ++hue) {
        int32_t range = (HueSectorTable[hue] + 32768) >> 16;
        if (range == 6)
            range = 0;
        const int64_t shifted = int64_t{hue} + m.hueShift + p->ranges[range + 1].hueShift;
        const auto turned = static_cast<int32_t>(((shifted % 360) + 360) % 360);
        // The channels' hues a third of the circle either way, 360 kept as it is.
        tables->red[hue] = HuePlace(turned + 120 > 360 ? turned + 120 - 360 : turned + 120);
        tables->green[hue] = HuePlace(turned);
        tables->blue[hue] = HuePlace(turned - 120 < 0 ? turned - 120 + 360 : turned - 120);
        tables->range[hue] = range * 256;
    }
    for (int r = 0; r < 6; ++r) {
        const HueSaturationRange& range = p->ranges[r + 1];
        for (int v = 0; v < 256; ++v) {
            // Factors and targets outside their ranges would index past the tables; such
            // entries are held to the levels that exist.
            const int32_t saturation =
                std::clamp(TowardTarget(TowardTarget(v, m.saturationFactor, m.saturationTarget),
                                        range.saturationFactor, range.saturationTarget),
                           0, 255);
            tables->saturation[r * 256 + v] = saturation;
            tables->unit[r * 256 + v] = UnitFractionTable[saturation];
            tables->lightness[r * 256 + v] =
                std::clamp(TowardTarget(TowardTarget(v, m.lightnessFactor, m.lightnessTarget),
                                        range.lightnessFactor, range.lightnessTarget),
                           0, 255);
        }
    }
    return RunColorOperation(destination, source, sink, KernelsOf<HueSaturationKernel>(),
                             tables.get());
}

namespace {

template <bool Alpha> struct DesaturateKernel {
    static void Row(uint8_t* d, const uint8_t* s, int32_t count, const void*) {
        ForEachRgbPixel<Alpha>(d, s, count, [](uint8_t b, uint8_t g, uint8_t r, uint8_t* out) {
            out[0] = out[1] = out[2] =
                static_cast<uint8_t>((std::max({r, g, b}) + std::min({r, g, b}) + 1) >> 1);
        });
    }
};

constexpr RowKernelTable<AdjustRowFn, 8> kDesaturateRows = {{
    CopyIndexRow,
    nullptr,
    nullptr,
    nullptr,
    DesaturateKernel<false>::Row,
    DesaturateKernel<true>::Row,
    nullptr,
    nullptr,
}};

} // namespace

int Desaturate(CRasterImage* destination, const CRasterImage* source, const void*,
               CProgressSink* sink) {
    AdjustRowFn kernel =
        IsPaletteOrRgb8(source) ? kDesaturateRows.Find(PixelLayoutIndex8(source)) : nullptr;
    if (kernel == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    if (source->pixelFormat == PIXEL_PALETTE)
        TransformPaletteEntries(destination, source, DesaturateKernel<false>::Row, nullptr);
    return static_cast<int>(RunAdjustRows(destination, source, sink, kernel, nullptr));
}

namespace {

struct Tint {
    int32_t red, green, blue, luminance;
};

uint8_t Clamp8(int64_t v) {
    return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

template <bool Alpha> struct ColorizeKernel {
    static void Row(uint8_t* d, const uint8_t* s, int32_t count, const void* tables) {
        const Tint tint = *static_cast<const Tint*>(tables);
        const int32_t lt = tint.luminance;
        ForEachRgbPixel<Alpha>(
            d, s, count, [&tint, lt](uint8_t b, uint8_t g, uint8_t r, uint8_t* out) {
                const int32_t f = Luminance(r, g, b);
                const int32_t c[3] = {tint.blue, tint.green, tint.red};
                if (lt == 0) {
                    out[0] = out[1] = out[2] = static_cast<uint8_t>(f);
                } else if (lt >= f) {
                    // The tint scaled to the pixel's luminance.
                    for (int i = 0; i < 3; ++i)
                        out[i] = Clamp8((int64_t{ReciprocalTable[lt]} * f * c[i] + 32768) >> 16);
                } else {
                    const int32_t o[3] = {c[0] + f - lt, c[1] + f - lt, c[2] + f - lt};
                    const int32_t mx = std::max({o[0], o[1], o[2]});
                    if (mx <= 255) {
                        for (int i = 0; i < 3; ++i)
                            out[i] = static_cast<uint8_t>(o[i]);
                    } else {
                        // Keeps the luminance and puts the largest channel at 255.
                        for (int i = 0; i < 3; ++i)
                            out[i] =
                                Clamp8((int64_t{f} * 65536 +
                                        int64_t{ReciprocalTable[mx - f]} * (255 - f) * (c[i] - lt) +
                                        32768) >>
                                       16);
                    }
                }
            });
    }
};

} // namespace

int Colorize(CRasterImage* destination, const CRasterImage* source, const void* params,
             CProgressSink* sink) {
    const auto* p = static_cast<const ColorizeParams*>(params);
    // The sector table covers 0..360 degrees; a hue outside is held to its ends.
    const int32_t sector = HueSectorTable[std::clamp(p->hue, 0, 360)];
    const int32_t s = sector >> 16;
    const int64_t f = sector & 0xFFFF;
    const int32_t sat = p->saturation;
    const int32_t rise = static_cast<int32_t>((sat * f + 32768) >> 16);
    const int32_t fall = static_cast<int32_t>((sat * (65536 - f) + 32768) >> 16);
    Tint tint{};
    switch (s) {
    case 1:
        tint = {fall, sat, 0, 0};
        break;
    case 2:
        tint = {0, sat, rise, 0};
        break;
    case 3:
        tint = {0, fall, sat, 0};
        break;
    case 4:
        tint = {rise, 0, sat, 0};
        break;
    case 5:
        tint = {sat, 0, fall, 0};
        break;
    default:
        tint = {sat, rise, 0, 0};
        break;
    }
    // Saturations outside 0..255 would read the luminance tables out of range.
    tint.red = std::clamp(tint.red, 0, 255);
    tint.green = std::clamp(tint.green, 0, 255);
    tint.blue = std::clamp(tint.blue, 0, 255);
    tint.luminance = Luminance(tint.red, tint.green, tint.blue);
    return RunColorOperation(destination, source, sink, KernelsOf<ColorizeKernel>(), &tint);
}

namespace {

struct MixerTables {
    int32_t weights[3][3][256]; // [output][input red, green, blue][v] = v x weight
    int64_t offsets[3];
};
static_assert(sizeof(MixerTables::weights) == 9 * 1024);

template <bool Alpha> struct MixKernel {
    static void Row(uint8_t* d, const uint8_t* s, int32_t count, const void* tables) {
        const auto* t = static_cast<const MixerTables*>(tables);
        ForEachRgbPixel<Alpha>(d, s, count, [t](uint8_t b, uint8_t g, uint8_t r, uint8_t* out) {
            for (int o = 0; o < 3; ++o) {
                const int64_t sum = int64_t{t->weights[o][0][r]} + t->weights[o][1][g] +
                                    t->weights[o][2][b] + t->offsets[o];
                out[2 - o] = Clamp8(sum / 65536); // toward zero
            }
        });
    }
};

} // namespace

int MixChannels(CRasterImage* destination, const CRasterImage* source, const void* params,
                CProgressSink* sink) {
    if (source->bitsPerChannel > 8)
        return static_cast<int>(ERR_UNSUPPORTED);
    const auto* p = static_cast<const ChannelMixerParams*>(params);
    std::unique_ptr<MixerTables> tables(new (std::nothrow) MixerTables);
    if (!tables)
        return ERROR_NOT_ENOUGH_MEMORY;
    for (int o = 0; o < 3; ++o) {
        for (int i = 0; i < 3; ++i)
            for (int v = 0; v < 256; ++v)
                tables->weights[o][i][v] = static_cast<int32_t>(int64_t{v} * p->rows[o][i]);
        tables->offsets[o] = int64_t{p->rows[o][4]} * 255;
    }
    return RunColorOperation(destination, source, sink, KernelsOf<MixKernel>(), tables.get());
}

namespace {

// Curves for blue, green and red, then a clamp of -256..511 to 0..255 (entry 256 + v).
struct BalanceTables {
    uint8_t curve[3][256];
    uint8_t clamp[768];
    bool preserveLuminosity;
};

template <bool Alpha> struct BalanceKernel {
    static void Row(uint8_t* d, const uint8_t* s, int32_t count, const void* tables) {
        const auto* t = static_cast<const BalanceTables*>(tables);
        ForEachRgbPixel<Alpha>(d, s, count, [t](uint8_t b, uint8_t g, uint8_t r, uint8_t* out) {
            const int32_t nb = t->curve[0][b], ng = t->curve[1][g], nr = t->curve[2][r];
            if (!t->preserveLuminosity) {
                out[0] = static_cast<uint8_t>(nb);
                out[1] = static_cast<uint8_t>(ng);
                out[2] = static_cast<uint8_t>(nr);
                return;
            }
            const int32_t before = LumaRedTable[r] + LumaGreenTable[g] + LumaBlueTable[b];
            const int32_t after = LumaRedTable[nr] + LumaGreenTable[ng] + LumaBlueTable[nb];
            const int32_t shift = (before - after) / 65536; // toward zero
            out[0] = t->clamp[256 + nb + shift];
            out[1] = t->clamp[256 + ng + shift];
            out[2] = t->clamp[256 + nr + shift];
        });
    }
};

} // namespace

int AdjustColorBalance(CRasterImage* destination, const CRasterImage* source, const void* params,
                       CProgressSink* sink) {
    const auto* p = static_cast<const ColorBalanceParams*>(params);
    std::unique_ptr<BalanceTables> tables(new (std::nothrow) BalanceTables);
    if (!tables)
        return ERROR_NOT_ENOUGH_MEMORY;
    static constexpr double kBrighten[3] = {1.5, 2.0, 3.0};
    static constexpr double kDarken[3] = {0.15, 0.5, 0.7};
    for (int channel = 0; channel < 3; ++channel) { // red, green, blue
        double exponent[3];
        for (int i = 0; i < 3; ++i) {
            const int32_t v = p->amount[channel][i];
            const double base = v >= 0 ? kBrighten[i] : kDarken[i];
            exponent[i] = 1.0 / ((base - 1.0) * std::abs(v) * 0.01 + 1.0);
        }
        uint8_t* curve = tables->curve[2 - channel];
        for (int x = 0; x < 256; ++x) {
            const double y =
                std::pow(std::pow(std::pow(x / 255.0, exponent[0]), exponent[1]), exponent[2]);
            curve[x] = Clamp8(static_cast<int64_t>(std::nearbyint(y * 255.0)));
        }
    }
    for (int v = 0; v < 768; ++v)
        tables->clamp[v] = Clamp8(v - 256);
    tables->preserveLuminosity = p->preserveLuminosity != 0;
    return RunColorOperation(destination, source, sink, KernelsOf<BalanceKernel>(), tables.get());
}
