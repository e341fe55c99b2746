// Resampling of an image's selection into another image's selection: nearest neighbour,
// linear interpolation or cubic convolution when an axis grows, area averages when it shrinks
// under the linear and cubic filters. Two separable passes through a temporary image.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"

#include <cstdint>

constexpr int32_t RESAMPLE_NEAREST = 0;
constexpr int32_t RESAMPLE_LINEAR = 1;
constexpr int32_t RESAMPLE_CUBIC = 2;

// Interpolation weights (16.16) by sub-pixel phase 0..32 (phase k is the fraction k / 32).
// Filled by InitCubicTables; they start out filled for a = -0.75, the program's sharpness.
extern int32_t LinearWeights[33];     // of the next pixel
extern int32_t CubicWeightsPrev[33];  // of pixel i - 1
extern int32_t CubicWeightsCur[33];   // of pixel i
extern int32_t CubicWeightsNext[33];  // of pixel i + 1
extern int32_t CubicWeightsNext2[33]; // of pixel i + 2

// Fills the weight tables for the cubic convolution kernel of sharpness a. Called once at
// start-up, before any image is resized.
void InitCubicTables(float a);

// Resamples the source's selection into the destination's selection; pixels outside the
// destination's selection keep their values. The destination is created in the source's
// layout (palette included). Bilevel and palette images are always sampled by nearest
// neighbour. Begin and Step are called on the progress, End is the caller's. 0 or an error.
[[nodiscard]] int ResizeImage(CRasterImage* destination, const CRasterImage* source, int32_t filter,
                              CProgressSink* progress);

// The nearest-neighbour row sampler of a layout (bilevel, palette, grey, grey with alpha, three
// channels, three channels with alpha; 8 bits): count target pixels from targetFirst, target
// pixel k taking source pixel sourceFirst + ((position + k x step) >> 16). Null for other
// layouts.
using NearestSampleFn = void (*)(uint8_t* target, int32_t targetFirst, const uint8_t* source,
                                 int32_t sourceFirst, int32_t count, int64_t position,
                                 int64_t step);
NearestSampleFn FindNearestSampler(const CRasterImage* image);
