// What the codec tests share: ImageMagick as the oracle, loading and saving through memory and
// files, and an image's pixels as plain RGB bytes for comparing with the oracle's. The shared
// byte builder, tool runner and image factory come with it.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CByteStream;

// A namespace of its own keeps these helpers apart from those of other codecs' tests.
namespace codectest {

// Runs ImageMagick's convert with the given words; "" on success, else a message with the
// command's output.
std::string MagickConvert(const std::vector<std::string>& arguments);
// The file's pixels as ImageMagick decodes them, 8 bits per sample: "rgb" or "rgba" order, one
// frame ("file[n]") or the file. "" on success, else a message.
std::string MagickPixels(const std::string& file, const std::string& layout, std::string& pixels);
// The same for many files or frames in one run of ImageMagick: pixels[i] for requests[i], a
// file and its layout. "" on success, else a message.
struct PixelsOf {
    std::string file;
    std::string layout;
};
std::string MagickPixelsOfEach(const std::vector<PixelsOf>& requests,
                               std::vector<std::string>& pixels);
// The job of a batch that writes the pixels MagickPixels gives into `out`, for a test whose
// batch also makes the files it reads.
MagickJob MagickPixelsJob(const PixelsOf& request, const std::string& out);

// Loads bytes through a read-only memory stream.
uint32_t LoadFromBytes(uint32_t (*load)(CRasterImage*, CByteStream*, CProgressSink*),
                       const std::string& bytes, CRasterImage* image,
                       CProgressSink* progress = nullptr);
// Saves into a file through a file stream; 0 or the error.
uint32_t SaveToFile(uint32_t (*save)(CByteStream*, CRasterImage*, const void*, CProgressSink*),
                    CRasterImage* image, const std::string& path, const void* options = nullptr,
                    CProgressSink* progress = nullptr);

// The image's pixels in ImageMagick's order: red, green, blue (and alpha), 8 bits each, rows
// top-down without padding; bilevel, palette and grey images expanded.
std::string ImageRgbBytes(CRasterImage* image, bool withAlpha = false);
// Two equally long sample strings compared: the largest difference of a sample (256 when the
// lengths differ), and where the first difference lies ("" when there is none).
int LargestSampleDifference(const std::string& a, const std::string& b);
std::string FirstSampleDifference(const std::string& got, const std::string& expected,
                                  int channels);

// A sink that records the codec's calls and answers as scripted.
class ScriptedProgress : public CProgressSink {
public:
    int32_t beginAnswer = 0;
    int32_t cancelAtStep = 0; // the step (counted from 1) answered ERR_CANCELLED; 0 never
    std::vector<int32_t> begins;
    std::vector<int32_t> steps;
    int32_t Begin(int32_t total) override;
    uint32_t Step(int32_t position) override;
    void End() override {}
};

} // namespace codectest
