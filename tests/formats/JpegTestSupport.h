// Helpers of the JPEG tests: PNM files, images as plain bytes, and progress sinks that count or
// cancel; the shared tool runner and image factory come with them.
#pragma once

#include "core/ImagePtr.h"
#include "core/ProgressSink.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/OracleTools.h"

#include <cstdint>
#include <memory>
#include <string>

class CRasterImage;

struct PnmImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0; // 1 for P5, 3 for P6
    std::string pixels;   // rows without padding, colour in red, green, blue order
};

// Parses a binary P5 or P6 file with a maximum of 255; false for anything else.
bool ParsePnm(const std::string& bytes, PnmImage* image);
// Reads and parses a PNM file.
bool ReadPnmFile(const std::string& path, PnmImage* image);
std::string FormatPnm(const PnmImage& image);

// A picture with smooth ramps, hard edges and noise, sized so that no side fills whole blocks.
PnmImage MakeTestPicture(int32_t width, int32_t height, int32_t channels);

// An 8-bit image of the given format created and filled from bytes in PnmImage order
// (grey, red-green-blue, or C, M, Y, K).
ImagePtr ImageFromPixels(int32_t pixelFormat, int32_t width, int32_t height,
                         const std::string& pixels);
// The image's rows without padding; colour pixels in red, green, blue order.
std::string PnmOrderPixels(CRasterImage* image);

// Loads a file with LoadJpegImage into image (its pixel format and flags preset).
uint32_t LoadJpegFile(const std::string& path, CRasterImage* image,
                      CProgressSink* progress = nullptr);

// Counts Begin and Step calls; answers Begin with beginAnswer and Step with ERR_CANCELLED once
// cancelAfter steps have been made (never when negative).
class RecordingSink : public CProgressSink {
public:
    explicit RecordingSink(int32_t cancelAfter = -1, int32_t beginAnswer = 0)
        : m_cancelAfter(cancelAfter), m_beginAnswer(beginAnswer) {}
    int32_t Begin(int32_t total) override;
    uint32_t Step(int32_t position) override;
    void End() override { ++ends; }

    int32_t begins = 0;
    int32_t total = -1;
    int32_t steps = 0;
    int32_t lastPosition = -1;
    int32_t ends = 0;

private:
    int32_t m_cancelAfter;
    int32_t m_beginAnswer;
};
