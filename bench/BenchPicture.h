// The pictures the benchmarks work on, and their exchange with the references: a synthetic
// photograph, its samples in the references' channel order, row access that keeps every row in
// memory, and the comparison of our result with a reference's samples; for the benchmarks that
// run the program's own frame, the same kind of photograph as a file to open and a user of their
// own. Every failure ends the benchmark with a message (ReferenceRun::Fail).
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

// Interleaved samples in the references' channel order: grey, or red, green, blue, and alpha
// after them when there is one; 8-bit unless a reference's result says otherwise.
struct Samples {
    std::vector<uint8_t> data;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bands = 0;
    int32_t sampleBytes = 1;
};

// The samples of a grey or RGB image, with its alpha when it has one.
Samples SamplesOf(CRasterImage* image);

// How our image's samples differ from a reference's of the same size in file order.
struct Difference {
    int32_t largest = 0;
    int64_t over = 0; // samples that differ by more than the tolerance
    double mean = 0;  // over the samples compared
};

// Compares our grey or RGB image with a reference's samples of our size, of which the first bands
// are compared (a reference's alpha after them is left out), leaving out the pixels skip names
// (none when it is empty).
Difference CompareSamples(CRasterImage* ours, const Samples& theirs, int tolerance,
                          const std::function<bool(int32_t x, int32_t y)>& skip = nullptr);

// Something like a photograph, as a binary PPM file: broad gradients, hard-edged blocks and grain
// that differs from pixel to pixel.
void WritePhotoPpm(const std::string& path, int32_t width, int32_t height);

// A user of the benchmark's own for the program's frame: a new folder named after prefix under
// /tmp, holding the TMPDIR (with the swap file), XDG_CONFIG_HOME (settings), XDG_DATA_HOME and
// XDG_RUNTIME_DIR (the running-instance socket) that the process is pointed at. Returns the
// folder.
std::string MakeBenchUser(const std::string& prefix);

} // namespace bench
