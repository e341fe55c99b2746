// What the image benchmarks share: the swap storage and a private ImageMagick policy, the
// 24-megapixel test picture, Netpbm files for the reference tools, and timing of commands.
#pragma once

#include "core/RasterImage.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

using Image = std::unique_ptr<CRasterImage>;

[[noreturn]] void Fail(const std::string& what);
double Seconds(std::chrono::steady_clock::duration d);

// A private folder, the application's swap storage in it with paging off (every image keeps
// its rows in memory, as ImageMagick and libvips do), an ImageMagick policy that lifts
// Debian's limits, and VIPS_CONCURRENCY=1. Returns the folder.
std::string SetUpBenchmark(const char* name);

Image NewImage(int32_t format, int32_t width, int32_t height, int32_t alpha);
// One row, locked for reading and writing.
uint8_t* Row(CRasterImage* image, int32_t y);
// Smooth shapes with a little noise, as photographs have.
Image MakePicture(int32_t width, int32_t height, uint32_t seed);
// P6 in red, green, blue order.
void WriteP6(CRasterImage* image, const std::string& path);
// A P6 file's samples in red, green, blue order.
std::vector<uint8_t> ReadP6(const std::string& path, int32_t& width, int32_t& height);

void Run(const std::string& command);
// The best time of runs runs of a shell command.
double TimeCommand(const std::string& command, int runs);

} // namespace bench
