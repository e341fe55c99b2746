// Colour adjustments of RGB and palette images: hue, saturation and lightness by colour range,
// desaturation, colourising, the channel mixer and colour balance. Each is an ImageOperationFn.
#pragma once

#include "processing/ImageOperation.h"

#include <cstdint>

struct HueSaturationRange {
    int32_t hueShift;         // degrees added to the hue
    int32_t saturationFactor; // 16.16, 0..65536: how far the saturation moves to its target
    int32_t saturationTarget; // 0..255
    int32_t lightnessFactor;  // 16.16, 0..65536: how far each channel moves to its target
    int32_t lightnessTarget;  // 0..255
};

// Entry 0 applies to every pixel; entries 1..6 to the hues around 0, 60, ..., 300 degrees (red,
// yellow, green, cyan, blue, magenta).
struct HueSaturationParams {
    HueSaturationRange ranges[7];
};

struct ColorizeParams {
    int32_t hue; // degrees, 0..360
    int32_t unused1;
    int32_t saturation; // 0..255, the largest component of the tint
    int32_t unused2;
    int32_t unused3;
};

// Rows: output red, green, blue and a fourth kept for four-channel formats; each row holds the
// 16.16 weights of input red, green, blue, a fourth input, and an offset (65536 adds 255).
struct ChannelMixerParams {
    int32_t rows[4][5];
};

struct ColorBalanceParams {
    int32_t amount[3][3];       // percent, -100..100, by channel (red, green, blue), then range
    int32_t preserveLuminosity; // non-zero: each pixel keeps its luminance
};

[[nodiscard]] int AdjustHueSaturation(CRasterImage* destination, const CRasterImage* source,
                                      const void* params, CProgressSink* sink);
[[nodiscard]] int Desaturate(CRasterImage* destination, const CRasterImage* source,
                             const void* params, CProgressSink* sink);
[[nodiscard]] int Colorize(CRasterImage* destination, const CRasterImage* source,
                           const void* params, CProgressSink* sink);
[[nodiscard]] int MixChannels(CRasterImage* destination, const CRasterImage* source,
                              const void* params, CProgressSink* sink);
[[nodiscard]] int AdjustColorBalance(CRasterImage* destination, const CRasterImage* source,
                                     const void* params, CProgressSink* sink);
