/*
 * Makes test pictures as plain RGB samples and converts them to and from images and netpbm files,
 * so that a codec's result and a tool's output can be compared with one equality test. Generated
 * pictures go through ImageOf to be saved by a codec or through WritePpmFile to feed a tool;
 * results come back through PictureOf or ParseNetpbm. Netpbm text that cannot be parsed becomes an
 * empty picture instead of an error, so callers notice it as a mismatch.
 */
#include "tests/formats/RunLengthTestSupport.h"

#include "core/ImagePtr.h"
#include "formats/CodecSupport.h"
#include "platform/win32/Win32.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace runlengthtest {

// The same seed gives the same picture. levels must be at least 1; the values are spread over 0 to
// 255, so 4 levels give 0, 85, 170 and 255, and the max keeps a single level from dividing by
// zero.
RgbPicture RunnyPicture(int32_t width, int32_t height, uint32_t seed, bool grey, int32_t levels) {
    std::mt19937 random(seed);
    RgbPicture picture{width, height,
                       std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    uint8_t value[3] = {};
    int32_t left = 0;
    for (size_t i = 0; i < picture.rgb.size(); i += 3) {
        // A drawn count of n holds the colour for n + 1 pixels, because the pixel that draws it is
        // not counted. The longest single draw is therefore 300 pixels.
        if (left-- <= 0) {
            for (auto& v : value)
                v = static_cast<uint8_t>(random() % levels * (255 / std::max(levels - 1, 1)));
            if (grey)
                value[1] = value[2] = value[0];
            // Mostly single pixels, sometimes long runs that cross row ends.
            left = random() % 3 == 0 ? static_cast<int32_t>(random() % 300) : 0;
        }
        std::copy(value, value + 3, picture.rgb.begin() + static_cast<ptrdiff_t>(i));
    }
    return picture;
}

RgbPicture PatternPicture(int32_t width, int32_t height, int32_t levels, bool grey) {
    RgbPicture picture{width, height,
                       std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    const int32_t step = 255 / std::max(levels - 1, 1);
    for (size_t i = 0; i < picture.rgb.size() / 3; i++) {
        // n counts groups of three pixels and is read as a number in base levels, one digit a
        // channel. With 4 levels, n = 27 has the digits 3, 2, 1 and gives 255, 170, 85. Showing
        // all colours takes 3 x 64 = 192 pixels.
        const size_t n = i / 3;
        uint8_t* out = &picture.rgb[i * 3];
        out[0] = static_cast<uint8_t>(n % levels * step);
        out[1] = grey ? out[0] : static_cast<uint8_t>(n / levels % levels * step);
        out[2] = grey ? out[0] : static_cast<uint8_t>(n / levels / levels % levels * step);
    }
    return picture;
}

ImagePtr ImageOf(const RgbPicture& picture, int32_t pixelFormat) {
    // Colour rows hold blue, green, red; grey takes the red channel.
    return MakeSampledImage({pixelFormat}, picture.width, picture.height,
                            [&](int32_t x, int32_t y, int32_t c) {
                                const size_t at = (static_cast<size_t>(y) * picture.width + x) * 3;
                                return picture.rgb[at + (pixelFormat == PIXEL_RGB ? 2 - c : 0)];
                            });
}

RgbPicture PictureOf(CRasterImage* image) {
    RgbPicture picture{
        image->width, image->rowCount,
        std::vector<uint8_t>(static_cast<size_t>(image->width) * image->rowCount * 3)};
    // Only the colour branch uses the stride. Bilevel, grey and palette rows are indexed without
    // it, so such images must come without alpha.
    const int32_t stride = image->hasAlpha ? 4 : 3;
    for (int32_t y = 0; y < image->rowCount; y++) {
        const uint8_t* row = LockRowForRead(image, y);
        EXPECT_NE(row, nullptr);
        if (row == nullptr)
            return picture;
        uint8_t* out = &picture.rgb[static_cast<size_t>(y) * image->width * 3];
        for (int32_t x = 0; x < image->width; x++, out += 3) {
            switch (image->pixelFormat) {
            case PIXEL_BILEVEL:
                // The leftmost pixel is the top bit: x = 10 is read from byte 1, shifted down by
                // 5.
                out[0] = out[1] = out[2] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
                break;
            case PIXEL_GREY:
                out[0] = out[1] = out[2] = row[x];
                break;
            case PIXEL_PALETTE: {
                const RGBQUAD& entry = image->palette[row[x]];
                out[0] = entry.rgbRed;
                out[1] = entry.rgbGreen;
                out[2] = entry.rgbBlue;
                break;
            }
            default:
                out[0] = row[stride * x + 2];
                out[1] = row[stride * x + 1];
                out[2] = row[stride * x];
                break;
            }
        }
    }
    return picture;
}

RgbPicture ReadNetpbmFile(const std::string& path) {
    std::string bytes;
    // An unreadable file gives the same empty picture as one that does not parse.
    if (!ReadWholeFile(path, bytes))
        return {};
    return ParseNetpbm(bytes);
}

RgbPicture NetpbmOutput(const std::vector<std::string>& argv) {
    return ParseNetpbm(RunToolChecked(argv));
}

RgbPicture ParseNetpbm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int32_t width = 0, height = 0, maxValue = 1;
    in >> magic >> width >> height;
    // PBM has no maximum value in its header, so maxValue keeps its initial 1 and the check below
    // expects that.
    if (magic != "P4")
        in >> maxValue;
    // Skips the single whitespace byte before the samples; skipping more could swallow sample
    // bytes that look like spaces.
    in.get();
    if (!in || width <= 0 || height <= 0 || maxValue != (magic == "P4" ? 1 : 255))
        return {};
    RgbPicture picture{width, height,
                       std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    size_t at = static_cast<size_t>(in.tellg());
    auto byte = [&](size_t i) -> uint8_t { return at + i < bytes.size() ? bytes[at + i] : 0; };
    const size_t pbmRow = (static_cast<size_t>(width) + 7) / 8;
    const size_t pixels = static_cast<size_t>(width) * height;
    // PBM rows are padded to whole bytes, so a width of 9 takes 2 bytes a row. An unknown magic is
    // sized like PBM and then refused at its first pixel.
    const size_t needed = magic == "P6" ? pixels * 3 : magic == "P5" ? pixels : pbmRow * height;
    if (bytes.size() < at + needed)
        return {};
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            uint8_t* out = &picture.rgb[(static_cast<size_t>(y) * width + x) * 3];
            size_t pixel = static_cast<size_t>(y) * width + x;
            if (magic == "P6") {
                for (int c = 0; c < 3; c++)
                    out[c] = byte(pixel * 3 + c);
            } else if (magic == "P5") {
                out[0] = out[1] = out[2] = byte(pixel);
            } else if (magic == "P4") {
                // A set bit is black in PBM, the reverse of the bilevel images in PictureOf.
                bool black = (byte(y * pbmRow + x / 8) >> (7 - x % 8)) & 1;
                out[0] = out[1] = out[2] = black ? 0 : 255;
            } else {
                return {};
            }
        }
    }
    return picture;
}

void WritePpmFile(const std::string& path, const RgbPicture& picture) {
    std::string bytes =
        "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    bytes.append(picture.rgb.begin(), picture.rgb.end());
    ASSERT_TRUE(WriteWholeFile(path, bytes));
}

Loaded LoadBytes(LoadFn load, const std::string& bytes, int32_t pixelFormat,
                 CProgressSink* progress) {
    Loaded loaded{NewImage(pixelFormat), 0};
    auto stream = MemoryOver(bytes);
    // The image is returned even when the load fails, so the result has to be checked before its
    // pixels are used.
    loaded.result = load(loaded.image.get(), stream.get(), progress);
    return loaded;
}

} // namespace runlengthtest
