// Tone adjustments: levels, brightness and contrast, posterize, threshold, histogram
// equalisation and inversion. Each is an ImageOperationFn that changes levels channel by channel
// through lookup tables built once per call.
#pragma once

#include "processing/ImageOperation.h"

#include <cstdint>

// One tone curve.
struct LevelsCurve {
    int32_t inputLow;  // mapped to outputLow
    int32_t inputHigh; // mapped to outputHigh; a span below 2 counts as 2
    float gamma;       // the normalised input is raised to 1 / gamma; above 0
    int32_t outputLow;
    int32_t outputHigh;
};

// Entry 0 is the master curve of the RGB formats and the only curve of grey; entries 1, 2, 3
// are red, green and blue. For formats 4, 6 and 7 entries 0, 1, 2 act on the third, second and
// first byte of a pixel, without a master.
struct LevelsParams {
    LevelsCurve curves[5];
};

struct BrightnessContrastParams {
    int32_t brightness; // added to every level, clamped afterwards
    int32_t contrast;   // percent, -100..100
    int32_t middle;     // pivot level of the contrast
};

struct PosterizeParams {
    int32_t levels; // output levels, 2..256
};

struct ThresholdParams {
    int32_t threshold; // levels at or above it become white
};

struct EqualizeParams {
    int32_t luminanceMode; // 0: each channel on its own histogram; else the luminance drives all
    // 256 counts per plane: one plane for grey; blue, green, red and luminance for palette and
    // RGB images, as ComputeHistogram fills them. Used up by the operation.
    uint32_t* histogram;
};

[[nodiscard]] int AdjustLevels(CRasterImage* destination, const CRasterImage* source,
                               const void* params, CProgressSink* sink);
[[nodiscard]] int AdjustBrightnessContrast(CRasterImage* destination, const CRasterImage* source,
                                           const void* params, CProgressSink* sink);
[[nodiscard]] int Posterize(CRasterImage* destination, const CRasterImage* source,
                            const void* params, CProgressSink* sink);
[[nodiscard]] int ApplyThreshold(CRasterImage* destination, const CRasterImage* source,
                                 const void* params, CProgressSink* sink);
[[nodiscard]] int EqualizeHistogram(CRasterImage* destination, const CRasterImage* source,
                                    const void* params, CProgressSink* sink);
[[nodiscard]] int InvertColors(CRasterImage* destination, const CRasterImage* source,
                               const void* params, CProgressSink* sink);
