/*
 * Fills an 8 by 6 gradient in memory one row at a time and saves it through the PNG codec, giving
 * up with an empty string at the first step that fails.
 */
#include "TestPicture.h"

#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/png/PngCodec.h"
#include "tests/support/TestSupport.h"

#include <memory>

std::string WriteTestPicture() {
    ImagePtr image(CreateRasterImage(0));
    if (image == nullptr)
        return std::string();
    image->pixelFormat = PIXEL_RGB;
    image->bitsPerChannel = 8;
    image->hasAlpha = 0;
    constexpr int32_t kWidth = 8, kHeight = 6;
    if (!image->Create(kWidth, kHeight))
        return std::string();
    for (int32_t y = 0; y < kHeight; ++y) {
        int32_t count = 1;
        uint8_t** rows = image->LockRows(y, &count, ROWLOCK_WRITE);
        if (rows == nullptr)
            return std::string();
        for (int32_t x = 0; x < kWidth; ++x) {
            // Three bytes a pixel: three 8-bit channels, no alpha.
            uint8_t* pixel = rows[0] + 3 * x;
            // The largest values are 32 * 7 = 224 here and 40 * 5 = 200 below, so neither wraps in
            // a byte.
            pixel[0] = static_cast<uint8_t>(32 * x);
            pixel[1] = static_cast<uint8_t>(40 * y);
            pixel[2] = 200;
        }
        image->dirty = 1;
    }
    const std::string path = UniqueTestPath(".png");
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_WRITE))
        return std::string();
    const uint32_t saved = SavePngImage(&stream, image.get(), nullptr, nullptr);
    // Close stands first in the condition so that it runs even when saving failed; the path is
    // returned only if both succeeded.
    return stream.Close() && saved == 0 ? path : std::string();
}
