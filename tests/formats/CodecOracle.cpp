/*
 * Runs ImageMagick as the reference decoder for codec tests and brings both sides to the same
 * form, plain strings of 8-bit samples. MagickPixels and MagickPixelsOfEach fetch the reference
 * through temporary files, ImageRgbBytes unpacks our image in the same order, and the two
 * difference functions compare them. Helpers that run a tool return "" for success and a message
 * otherwise, while loading and saving return the codec's error code.
 */
#include "tests/formats/CodecOracle.h"

#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "formats/CodecSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace codectest {

std::string MagickConvert(const std::vector<std::string>& arguments) {
    Argv argv{tool::kConvert};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ToolRun run = RunProgram(argv, ErrorOutput::Merged);
    // The newline is added even when the tool printed nothing, so a failure is never mistaken for
    // the empty string of success.
    return run.Succeeded() ? "" : run.Describe() + "\n" + run.out;
}

std::string MagickPixels(const std::string& file, const std::string& layout, std::string& pixels) {
    std::string out = UniqueTestPath("." + layout);
    // The layout serves twice, as file extension and as the prefix that tells ImageMagick to write
    // bare samples without a header.
    std::string failure = MagickConvert({file, "-depth", "8", layout + ":" + out});
    if (!failure.empty())
        return failure;
    if (!ReadWholeFile(out, pixels))
        return "no output from " + file;
    // Reached on success only; after a failure, whatever was written stays on disk.
    std::remove(out.c_str());
    return "";
}

// Uses the same words as MagickPixels, so a change to one belongs in the other too.
MagickJob MagickPixelsJob(const PixelsOf& request, const std::string& out) {
    return {Argv{request.file, "-depth", "8"}, request.layout + ":" + out};
}

std::string MagickPixelsOfEach(const std::vector<PixelsOf>& requests,
                               std::vector<std::string>& pixels) {
    std::vector<MagickJob> jobs;
    std::vector<std::string> outputs;
    for (const PixelsOf& request : requests) {
        outputs.push_back(UniqueTestPath("." + request.layout));
        jobs.push_back(MagickPixelsJob(request, outputs.back()));
    }
    // Sized before the batch runs, so that pixels[i] exists for each request even after a failure;
    // entries not read by then are empty.
    pixels.assign(requests.size(), std::string());
    ToolRun run = RunMagickBatch(jobs);
    if (!run.Succeeded())
        return run.Describe() + "\n" + run.out;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (!ReadWholeFile(outputs[i], pixels[i]))
            return "no output from " + requests[i].file;
        std::remove(outputs[i].c_str());
    }
    return "";
}

uint32_t LoadFromBytes(uint32_t (*load)(CRasterImage*, CByteStream*, CProgressSink*),
                       const std::string& bytes, CRasterImage* image, CProgressSink* progress) {
    CMemoryByteStream stream;
    // The cast merely fits the pointer to Attach's parameter; the stream is attached with read
    // access only.
    stream.Attach(const_cast<char*>(bytes.data()), static_cast<int64_t>(bytes.size()), GENERIC_READ,
                  0);
    return load(image, &stream, progress);
}

uint32_t SaveToFile(uint32_t (*save)(CByteStream*, CRasterImage*, const void*, CProgressSink*),
                    CRasterImage* image, const std::string& path, const void* options,
                    CProgressSink* progress) {
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_WRITE))
        return stream.error;
    uint32_t result = save(&stream, image, options, progress);
    if (result != 0) {
        (void)stream.CloseAndDelete(); // the save's failure is the one to report
        return result;
    }
    // Closing can fail as well, so a save counts as done only when this succeeds too.
    return stream.Close() ? 0 : stream.error;
}

// Reads one byte for each sample, so grey and colour images must have 8 bits per channel. Alpha
// stays 255 where the format holds none.
std::string ImageRgbBytes(CRasterImage* image, bool withAlpha) {
    std::string out;
    int32_t entries = 0;
    const RGBQUAD* palette = image->GetPalette(&entries);
    // The channel count leaves alpha out, so it is added to get the step between pixels: grey with
    // alpha takes 2 bytes, and pixel 3 starts at byte 6.
    const int32_t channels = image->GetChannelCount() + image->hasAlpha;
    for (int32_t y = 0; y < image->rowCount; ++y) {
        const uint8_t* row = LockRowForRead(image, y);
        // The message takes the place of the pixels, so a failed row shows up as a mismatch with
        // the reference.
        if (row == nullptr)
            return "row " + std::to_string(y) + " failed";
        for (int32_t x = 0; x < image->width; ++x) {
            uint8_t r, g, b, a = 255;
            switch (image->pixelFormat) {
            case PIXEL_BILEVEL:
                // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
                r = g = b = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
                break;
            case PIXEL_PALETTE: {
                RGBQUAD c = palette != nullptr ? palette[row[x]] : RGBQUAD{0, 0, 0, 0};
                r = c.rgbRed;
                g = c.rgbGreen;
                b = c.rgbBlue;
                break;
            }
            case PIXEL_GREY:
                r = g = b = row[x * channels];
                if (image->hasAlpha)
                    a = row[x * channels + 1];
                break;
            default:
                b = row[x * channels];
                g = row[x * channels + 1];
                r = row[x * channels + 2];
                if (image->hasAlpha)
                    a = row[x * channels + 3];
                break;
            }
            out += static_cast<char>(r);
            out += static_cast<char>(g);
            out += static_cast<char>(b);
            if (withAlpha)
                out += static_cast<char>(a);
        }
    }
    return out;
}

int32_t ScriptedProgress::Begin(int32_t total) {
    begins.push_back(total);
    return beginAnswer;
}

uint32_t ScriptedProgress::Step(int32_t position) {
    steps.push_back(position);
    // The step is recorded before the test, so the first call sees a size of 1 and a cancelAtStep
    // of 0 never matches.
    return static_cast<int32_t>(steps.size()) == cancelAtStep ? ERR_CANCELLED : 0;
}

int LargestSampleDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); i++)
        largest =
            std::max(largest, std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i])));
    return largest;
}

std::string FirstSampleDifference(const std::string& got, const std::string& expected,
                                  int channels) {
    // Samples are interleaved: with 3 channels, index 7 is pixel 2, channel 1.
    for (size_t i = 0; i < got.size() && i < expected.size(); i++)
        if (got[i] != expected[i])
            return "pixel " + std::to_string(i / channels) + " channel " +
                   std::to_string(i % channels) + ": " +
                   std::to_string(static_cast<uint8_t>(got[i])) + " instead of " +
                   std::to_string(static_cast<uint8_t>(expected[i]));
    return got.size() == expected.size() ? "" : "sizes differ";
}

} // namespace codectest
