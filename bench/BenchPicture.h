// The pictures the benchmarks against ImageMagick and libvips work on, and their exchange with
// the references: a synthetic photograph, netpbm files in the references' channel order, row
// access that keeps every row in memory, and the comparison of our result with a reference's
// samples. Every failure ends the benchmark with a message (ReferenceRun::Fail).
#pragma once

#include "core/RasterImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The test picture's size: 24 megapixels, a current camera's.
constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

using Image = std::unique_ptr<CRasterImage>;

// A new image of the format and size; alpha adds a fourth sample to RGB pixels.
Image NewImage(int32_t format, int32_t width, int32_t height, int32_t alpha = 0);

// Row y locked for reading and writing; the image is marked changed.
uint8_t* Row(CRasterImage* image, int32_t y);

// The level of colour channel c (0 blue, 1 green, 2 red) at x, y, before noise and clamping.
using LevelField = std::function<double(int32_t x, int32_t y, int c)>;

// An RGB picture of the field with a little noise from seed, as photographs have; with alpha,
// its alpha is a diagonal ramp that repeats every 256 levels.
Image MakePicture(int32_t width, int32_t height, int32_t alpha, uint32_t seed,
                  const LevelField& level);

// A kWidth x kHeight picture of smooth shapes whose phase follows seed, with noise from seed.
Image MakeShapesPicture(int32_t alpha, uint32_t seed);

// Netpbm files in red, green, blue order: P6 for RGB, or P7 with alpha when the image has one
// and withAlpha is set.
void WriteNetpbm(CRasterImage* image, const std::string& path, bool withAlpha = true);
// The alpha samples of an RGB image with alpha as a P5 file.
void WriteAlphaPlane(CRasterImage* image, const std::string& path);

// The samples of an 8-bit P5 (channels 1) or P6 (channels 3) file, in file order, and its size.
std::vector<uint8_t> ReadNetpbm(const std::string& path, int channels, int32_t& width,
                                int32_t& height);

// How our image's samples differ from a reference's of the same size in file order.
struct Difference {
    int32_t largest = 0;
    int64_t over = 0; // samples that differ by more than the tolerance
    double mean = 0;  // over the samples compared
};

// Compares our grey (channels 1) or RGB (channels 3) image with a reference's samples, leaving
// out the pixels skip names (none when it is empty).
Difference CompareSamples(CRasterImage* ours, const std::vector<uint8_t>& theirs, int channels,
                          int tolerance,
                          const std::function<bool(int32_t x, int32_t y)>& skip = nullptr);

} // namespace bench
