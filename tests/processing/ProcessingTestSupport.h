// Helpers of the image operation tests: the shared image factory under this folder's names,
// progress sinks that count and cancel, and images exchanged with ImageMagick as PAM files.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace optest {

using Image = ImagePtr;
using ::MakeImage;
using ::MakeLike;
using ::PixelRowBytes;
using ::RowBytes;
// Pseudo-random bytes.
std::vector<uint8_t> Noise(size_t n, uint32_t seed);
// Bytes of a smooth picture, waves of the given steps across and down: interpolation errors stay
// small where neighbours differ little.
std::vector<uint8_t> Smooth(int32_t width, int32_t height, int32_t channels, double stepX,
                            double stepY);

// A sink that records its calls: Begin answers beginAnswer; Step answers ERR_CANCELLED on its
// cancelAt-th call (1 = the first; 0 never), else 0.
class RecordingSink : public CProgressSink {
public:
    explicit RecordingSink(int32_t beginAnswer = 0, int32_t cancelAt = 0)
        : m_beginAnswer(beginAnswer), m_cancelAt(cancelAt) {}
    int32_t Begin(int32_t total) override;
    uint32_t Step(int32_t position) override;
    void End() override { ++ends; }

    std::vector<int32_t> begins;
    std::vector<int32_t> steps;
    int32_t ends = 0;

private:
    int32_t m_beginAnswer;
    int32_t m_cancelAt;
};

// Writes an 8-bit grey, grey-alpha, RGB or RGBA image (rows in blue, green, red order) as a PAM
// file with red, green, blue order; palette images are written as RGB.
void WritePam(const CRasterImage* image, const std::string& path);
// Reads an 8-bit PAM (or PGM/PPM) file into an image of the given layout (grey, RGB, with or
// without alpha); channel counts must agree.
Image ReadPam(const std::string& path, int32_t pixelFormat, int32_t hasAlpha);
// ImageMagick's convert on one thread, so that its results do not depend on the machine's cores.
Argv ImageMagick();
// The same setting as the first words of a job of an ImageMagick batch (RunMagickBatch).
Argv ImageMagickJob();

// Largest difference of two byte vectors of equal length, and how many bytes differ by more
// than tolerance.
struct Difference {
    int32_t largest = 0;
    size_t over = 0;
};
Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t tolerance);

} // namespace optest
