#include "processing/ColorAdjust.h"

#include "processing/AdjustSupport.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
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

constexpr int kHueMapSize = 361;
// Per colour range: hue map, saturation table, lightness table.
struct HueRangeTables {
    int32_t hue[kHueMapSize];
    int32_t saturation[256];
    int32_t lightness[256];
};
static_assert(sizeof(HueRangeTables) * 6 == 20952);

// Moves v toward target by factor (16.16), rounded; arithmetic shift.
int32_t TowardTarget(int32_t v, int32_t factor, int32_t target) {
    return static_cast<int32_t>((int64_t{v} * 65536 + int64_t{factor} * (target - v) + 32768) >>
                                16);
}

// One channel of the HSL to RGB conversion from its hue t (0..360) and the p, q of the pixel.
int32_t HueChannel(int32_t t, int32_t p, int32_t q) {
    if (t < 60)
        return (HueSectorTable[t] * (q - p) + p * 65536 + 32768) >> 16;
    if (t < 180)
        return q;
    if (t < 240)
        return (HueSectorTable[240 - t] * (q - p) + p * 65536 + 32768) >> 16;
    return p;
}

template <bool Alpha> struct HueSaturationKernel {
    static void Row(uint8_t* d, const uint8_t* s, int32_t count, const void* tables) {
        const auto* ranges = static_cast<const HueRangeTables*>(tables);
        ForEachRgbPixel<Alpha>(
            d, s, count, [ranges](uint8_t b, uint8_t g, uint8_t r, uint8_t* out) {
                const int32_t mx = std::max({r, g, b});
                const int32_t mn = std::min({r, g, b});
                const int32_t delta = mx - mn;
                const int32_t lightness = (mx + mn + 1) >> 1;
                const int32_t sum = lightness >= 128 ? 510 - (mx + mn) : mx + mn;
                const int32_t saturation = (SaturationScaleTable[sum] * delta + 32768) >> 16;
                int32_t hue = 0;
                if (delta != 0) {
                    int32_t h;
                    if (r == mx)
                        h = g - b;
                    else if (g == mx)
                        h = 2 * delta + b - r;
                    else
                        h = 4 * delta + r - g;
                    const int32_t product = HueStepTable[delta] * h;
                    // Rounded half away from zero.
                    hue = product >= 0 ? (product + 32768) >> 16 : -((-product + 32768) >> 16);
                    if (hue < 0)
                        hue += 360;
                }
                int32_t range = (HueSectorTable[hue] + 32768) >> 16;
                if (range == 6)
                    range = 0;
                const HueRangeTables& t = ranges[range];
                const int32_t newHue = t.hue[hue];
                const int32_t newSaturation = t.saturation[saturation];
                const int32_t unit = UnitFractionTable[newSaturation];
                const int32_t q =
                    lightness < 128
                        ? (lightness * (unit + 65536) + 32768) >> 16
                        : ((newSaturation + lightness) * 65536 - unit * lightness + 32768) >> 16;
                const int32_t p = 2 * lightness - q;
                auto wrap = [](int32_t t) { return t > 360 ? t - 360 : t < 0 ? t + 360 : t; };
                out[2] = static_cast<uint8_t>(t.lightness[HueChannel(wrap(newHue + 120), p, q)]);
                out[1] = static_cast<uint8_t>(t.lightness[HueChannel(newHue, p, q)]);
                out[0] = static_cast<uint8_t>(t.lightness[HueChannel(wrap(newHue - 120), p, q)]);
            });
    }
};

} // namespace

int AdjustHueSaturation(CRasterImage* destination, const CRasterImage* source, const void* params,
                        CProgressSink* sink) {
    const auto* p = static_cast<const HueSaturationParams*>(params);
    std::unique_ptr<HueRangeTables[]> tables(new (std::nothrow) HueRangeTables[6]);
    if (!tables)
        return ERROR_NOT_ENOUGH_MEMORY;
    const HueSaturationRange& m = p->ranges[0];
    for (int r = 0; r < 6; ++r) {
        const HueSaturationRange& range = p->ranges[r + 1];
        HueRangeTables& t = tables[r];
        for (int i = 0; i < kHueMapSize; ++i) {
            const int64_t h = int64_t{i} + m.hueShift + range.hueShift;
            t.hue[i] = static_cast<int32_t>(((h % 360) + 360) % 360);
        }
        for (int v = 0; v < 256; ++v) {
            t.saturation[v] = TowardTarget(TowardTarget(v, m.saturationFactor, m.saturationTarget),
                                           range.saturationFactor, range.saturationTarget);
            t.lightness[v] = TowardTarget(TowardTarget(v, m.lightnessFactor, m.lightnessTarget),
                                          range.lightnessFactor, range.lightnessTarget);
            // Factors and targets outside their ranges would index past the tables; such
            // entries are held to the levels that exist.
            t.saturation[v] = std::clamp(t.saturation[v], 0, 255);
            t.lightness[v] = std::clamp(t.lightness[v], 0, 255);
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
