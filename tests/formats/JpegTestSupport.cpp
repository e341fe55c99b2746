/*
 * Moves pictures between PNM text, plain byte strings and the image objects the JPEG code works
 * on, so that tests can compare them byte for byte. Plain bytes keep colour as red, green, blue,
 * while PIXEL_RGB images keep it as blue, green, red; ImageFromPixels and PnmOrderPixels undo each
 * other's swap. Parsing reports failure as false, loading as an error code, and the row reader as
 * text in place of pixels. The progress sink records its calls and can cancel a load.
 */
#include "tests/formats/JpegTestSupport.h"

#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/jpeg/JpegCodec.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <cstring>
#include <sys/wait.h>

namespace jpeg_test_support {

// The next header number of a PNM file, skipping white space and comments.
bool NextNumber(const std::string& bytes, size_t* at, int32_t* value) {
    while (*at < bytes.size()) {
        char c = bytes[*at];
        if (c == '#') {
            while (*at < bytes.size() && bytes[*at] != '\n')
                ++*at;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++*at;
        } else {
            break;
        }
    }
    // Returns false when no digit is found, with the value set to 0. The bound stops reading once
    // the number reaches 1000000, so the largest result is 9999999 and the narrowing to int32_t
    // loses nothing.
    int64_t number = 0;
    size_t start = *at;
    while (*at < bytes.size() && bytes[*at] >= '0' && bytes[*at] <= '9' && number < 1000000)
        number = number * 10 + (bytes[(*at)++] - '0');
    *value = static_cast<int32_t>(number);
    return *at > start;
}

} // namespace jpeg_test_support

bool ParsePnm(const std::string& bytes, PnmImage* image) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return false;
    size_t at = 2;
    int32_t maximum = 0;
    // Width and height are written straight into the image, so a failed parse can leave it partly
    // filled. The last test guarantees that a separator byte exists, which also keeps the later
    // subtraction from wrapping.
    if (!jpeg_test_support::NextNumber(bytes, &at, &image->width) ||
        !jpeg_test_support::NextNumber(bytes, &at, &image->height) ||
        !jpeg_test_support::NextNumber(bytes, &at, &maximum) || maximum != 255 ||
        at >= bytes.size())
        return false;
    ++at; // the single white-space byte before the samples
    image->channels = bytes[1] == '5' ? 1 : 3;
    size_t size = static_cast<size_t>(image->width) * image->height * image->channels;
    if (bytes.size() - at < size)
        return false;
    // Bytes after the last sample are ignored.
    image->pixels = bytes.substr(at, size);
    return true;
}

bool ReadPnmFile(const std::string& path, PnmImage* image) {
    std::string bytes;
    return ReadWholeFile(path, bytes) && ParsePnm(bytes, image);
}

// The newline after 255 is the one separator byte that ParsePnm skips.
std::string FormatPnm(const PnmImage& image) {
    return std::string(image.channels == 1 ? "P5\n" : "P6\n") + std::to_string(image.width) + " " +
           std::to_string(image.height) + "\n255\n" + image.pixels;
}

// Both sides must be at least 2, because the ramps divide by width - 1 and height - 1; channels
// runs from 1 to 4.
PnmImage MakeTestPicture(int32_t width, int32_t height, int32_t channels) {
    PnmImage picture{width, height, channels, {}};
    std::string noise = RandomBytes(static_cast<size_t>(width) * height, 7);
    picture.pixels.reserve(static_cast<size_t>(width) * height * channels);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The mask keeps the noise within 0 to 15, so the brightest square reaches 215 and
            // doesn't overflow a byte.
            uint8_t speck = static_cast<uint8_t>(noise[static_cast<size_t>(y) * width + x]) & 15;
            bool edge = ((x / 9) + (y / 7)) % 2 == 0;
            // The fourth value wraps: x + y = 64 gives 256, stored as 0.
            uint8_t values[4] = {
                static_cast<uint8_t>(x * 255 / (width - 1)),
                static_cast<uint8_t>(y * 255 / (height - 1)),
                static_cast<uint8_t>((edge ? 200 : 40) + speck),
                static_cast<uint8_t>((x + y) * 4),
            };
            if (channels == 1)
                picture.pixels += static_cast<char>((values[0] + values[2]) / 2);
            else
                picture.pixels.append(reinterpret_cast<const char*>(values), channels);
        }
    }
    return picture;
}

ImagePtr ImageFromPixels(int32_t pixelFormat, int32_t width, int32_t height,
                         const std::string& pixels) {
    const int32_t channels = GetFormatChannelCount(pixelFormat);
    // The image holds colour as blue, green, red.
    return MakeSampledImage({pixelFormat}, width, height, [&](int32_t x, int32_t y, int32_t c) {
        // With width 10 and PIXEL_RGB, pixel (3, 2) starts at 23 * 3 = 69, and channel 0, blue,
        // reads byte 71.
        const size_t at = (static_cast<size_t>(y) * width + x) * channels;
        return static_cast<uint8_t>(pixels[at + (pixelFormat == PIXEL_RGB ? 2 - c : c)]);
    });
}

std::string PnmOrderPixels(CRasterImage* image) {
    std::string pixels;
    int32_t channels = image->GetChannelCount();
    for (int32_t y = 0; y < image->rowCount; ++y) {
        const uint8_t* row = LockRowForRead(image, y);
        // The message takes the place of the pixels, so a comparison with expected bytes shows
        // which row failed.
        if (row == nullptr)
            return "row " + std::to_string(y) + " could not be locked";
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t* pixel = row + x * channels;
            if (image->pixelFormat == PIXEL_RGB) {
                char rgb[3] = {char(pixel[2]), char(pixel[1]), char(pixel[0])};
                pixels.append(rgb, 3);
            } else {
                pixels.append(reinterpret_cast<const char*>(pixel), channels);
            }
        }
    }
    return pixels;
}

uint32_t LoadJpegFile(const std::string& path, CRasterImage* image, CProgressSink* progress) {
    CFileByteStream file;
    if (!file.Open(path.c_str(), GENERIC_READ))
        return file.error;
    return LoadJpegImage(image, &file, progress);
}

int32_t RecordingSink::Begin(int32_t newTotal) {
    ++begins;
    total = newTotal;
    return m_beginAnswer;
}

uint32_t RecordingSink::Step(int32_t position) {
    ++steps;
    lastPosition = position;
    // The step is counted before the test: a limit of 3 lets two steps pass and cancels from the
    // third on, and 0 cancels at the first, just as 1 does.
    return m_cancelAfter >= 0 && steps >= m_cancelAfter ? ERR_CANCELLED : 0;
}
