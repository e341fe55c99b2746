// Helpers of the TIFF tests: loading and saving through the codec, ImageMagick's pixels, and
// small hand-built TIFF files for the cases no tool writes.
#pragma once

#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// What a load asks for.
struct LoadRequest {
    int32_t pixelFormat = PIXEL_ANY;
    int32_t hasAlpha = 0;
    int32_t bitsPerChannel = 8;
    int32_t loadFlags = 0;
    int32_t pageIndex = 0;
};

// Loads bytes through ReadTiff from a memory stream, or a file through a file stream.
uint32_t LoadTiffBytes(const std::string& bytes, const LoadRequest& request, ImagePtr& image,
                       CProgressSink* progress = nullptr);
uint32_t LoadTiffFile(const std::string& path, const LoadRequest& request, ImagePtr& image,
                      CProgressSink* progress = nullptr);

// Saves through WriteTiff into a file.
uint32_t SaveTiffFile(const std::string& path, CRasterImage* image, const void* options,
                      CProgressSink* progress = nullptr);

// ImageMagick's raw pixels of a file (one page with "[n]" in the path): map is "bgr", "bgra",
// "gray", "cmyk" ...; 16-bit samples little-endian. Empty, with a test failure, when ImageMagick
// fails.
std::string MagickPixels(const std::string& path, const std::string& map, int depth);

// The same for many files in one run of ImageMagick: one result per request, in their order.
struct PixelsRequest {
    std::string path;
    std::string map;
    int depth;
};
std::vector<std::string> MagickPixelsOfEach(const std::vector<PixelsRequest>& requests);

// A progress sink that counts and cancels at one step (0 = never).
class TestProgress : public CProgressSink {
public:
    explicit TestProgress(int32_t cancelAtStep = 0) : m_cancelAt(cancelAtStep) {}
    int32_t Begin(int32_t total) override {
        ++begins;
        lastTotal = total;
        return 0;
    }
    uint32_t Step(int32_t) override {
        ++steps;
        return m_cancelAt != 0 && steps >= m_cancelAt ? ERR_CANCELLED : 0u;
    }
    void End() override { ++ends; }
    int32_t begins = 0, steps = 0, ends = 0, lastTotal = 0;

private:
    int32_t m_cancelAt;
};

// A classic little-endian TIFF built by hand: data at offset 8, then the directory.
struct TiffEntry {
    uint16_t tag;
    uint16_t type; // 3 SHORT, 4 LONG, 2 ASCII, 5 RATIONAL
    std::vector<uint32_t> values;
};
TiffEntry Short(uint16_t tag, std::initializer_list<uint32_t> values);
TiffEntry Long(uint16_t tag, std::initializer_list<uint32_t> values);
std::string BuildTiff(std::vector<TiffEntry> entries, const std::string& data);
