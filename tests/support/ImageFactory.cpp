/*
 * Builds raster images for the tests and reads their pixels back. The makers that take a layout
 * create the image first, then lock, mark as changed and fill one row at a time; the pattern maker
 * only supplies a palette and a byte generator to the filled one. Reading back locks each row for
 * loading and copies just its pixel bytes. Failures to create or lock are recorded as test
 * failures at the place they happen.
 */
#include "tests/support/ImageFactory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The palette goes in before Create. A failed Create gives null, so callers check for it before
// they touch a row.
ImagePtr Created(const ImageSpec& spec, int32_t width, int32_t height) {
    ImagePtr image = NewImage(spec.pixelFormat, spec.hasAlpha);
    image->bitsPerChannel = spec.bitsPerChannel;
    if (!spec.palette.empty())
        image->SetPalette(spec.palette.data(), static_cast<int32_t>(spec.palette.size()));
    if (image->Create(width, height) != 1) {
        ADD_FAILURE() << "an image of " << width << " x " << height
                      << " could not be created: " << image->lastError;
        return nullptr;
    }
    return image;
}

// A row to write; `load` keeps what it holds (for fills that leave bytes as they are).
uint8_t* RowToWrite(CRasterImage* image, int32_t y, bool load = false) {
    int32_t count = 1;
    uint8_t** rows = image->LockRows(y, &count, ROWLOCK_WRITE | (load ? ROWLOCK_LOAD : 0));
    if (rows == nullptr) {
        ADD_FAILURE() << "row " << y << " could not be locked: " << image->lastError;
        return nullptr;
    }
    // The caller writes through the raw pointer after this returns, so the image is marked as
    // changed here.
    image->dirty = 1;
    return rows[0];
}

} // namespace

ImagePtr NewImage(int32_t pixelFormat, int32_t hasAlpha, int32_t loadFlags) {
    ImagePtr image(CreateRasterImage(loadFlags));
    image->pixelFormat = pixelFormat;
    image->hasAlpha = hasAlpha;
    return image;
}

ImagePtr MakeFilledImage(const ImageSpec& spec, int32_t width, int32_t height,
                         const std::function<uint8_t(int32_t y, int32_t i)>& byte) {
    ImagePtr image = Created(spec, width, height);
    // A failed creation skips the loop and falls through to return the null image.
    for (int32_t y = 0; image != nullptr && y < height; ++y) {
        uint8_t* row = RowToWrite(image.get(), y);
        if (row == nullptr)
            return nullptr;
        // rowBytes counts the padding too, so a callback that keeps state also advances for bytes
        // behind the last pixel.
        for (int32_t i = 0; i < image->rowBytes; ++i)
            row[i] = byte(y, i);
    }
    return image;
}

ImagePtr MakeSampledImage(const ImageSpec& spec, int32_t width, int32_t height,
                          const std::function<uint32_t(int32_t x, int32_t y, int32_t c)>& sample) {
    ImagePtr image = Created(spec, width, height);
    // hasAlpha is added as a number and must be 0 or 1: three colour channels with alpha make 4.
    const int32_t channels = GetFormatChannelCount(spec.pixelFormat) + spec.hasAlpha;
    for (int32_t y = 0; image != nullptr && y < height; ++y) {
        // Only samples are written below, so the row is loaded to keep its padding.
        uint8_t* row = RowToWrite(image.get(), y, true);
        if (row == nullptr)
            return nullptr;
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < channels; ++c) {
                const uint32_t value = sample(x, y, c);
                // Counted in samples, not bytes: with 4 channels, x = 2 and c = 1 give 9, which is
                // bytes 18 and 19 at 16 bits.
                const size_t at = static_cast<size_t>(x) * channels + c;
                if (spec.bitsPerChannel == 16) {
                    row[at * 2] = static_cast<uint8_t>(value);
                    row[at * 2 + 1] = static_cast<uint8_t>(value >> 8);
                } else {
                    row[at] = static_cast<uint8_t>(value);
                }
            }
    }
    return image;
}

ImagePtr MakeImage(int32_t pixelFormat, int32_t hasAlpha, int32_t width, int32_t height,
                   const std::vector<uint8_t>& bytes, int32_t bitsPerChannel,
                   const std::vector<RGBQUAD>& palette) {
    ImageSpec spec{pixelFormat, hasAlpha, bitsPerChannel, palette};
    // The products wrap at 256: entry 40 becomes 40, 215, 24, since 280 - 256 = 24.
    if (pixelFormat == PIXEL_PALETTE && spec.palette.empty())
        for (int i = 0; i < 256; ++i)
            spec.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0});
    ImagePtr image = Created(spec, width, height);
    if (image == nullptr)
        return nullptr;
    const size_t rowLength = PixelRowBytes(image.get());
    if (!bytes.empty()) {
        EXPECT_EQ(bytes.size(), rowLength * height);
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = RowToWrite(image.get(), y);
        if (row == nullptr)
            return image;
        // The row was locked without loading, so its bytes are set here before any are copied in.
        std::memset(row, 0, static_cast<size_t>(image->rowBytes));
        // Only whole rows are copied: with 6 bytes a row, 13 bytes fill rows 0 and 1, and row 2
        // stays zero.
        if (bytes.size() >= rowLength * (y + 1))
            std::memcpy(row, bytes.data() + rowLength * y, rowLength);
    }
    return image;
}

ImagePtr MakeLike(const CRasterImage* source, int32_t width, int32_t height, uint8_t fill) {
    ImagePtr image(CreateRasterImage(0));
    EXPECT_EQ(CopyImageLayout(image.get(), const_cast<CRasterImage*>(source)), 0u);
    EXPECT_EQ(image->Create(width, height), 1);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = RowToWrite(image.get(), y);
        if (row == nullptr)
            return image;
        std::memset(row, fill, static_cast<size_t>(image->rowBytes));
    }
    return image;
}

ImagePtr PatternImage(int32_t pixelFormat, int32_t bitsPerChannel, int32_t hasAlpha, int32_t width,
                      int32_t height, uint32_t seed) {
    ImageSpec spec{pixelFormat, hasAlpha, bitsPerChannel, {}};
    if (pixelFormat == PIXEL_PALETTE)
        for (int i = 0; i < 256; ++i)
            spec.palette.push_back({uint8_t(i * 7 + seed), uint8_t(255 - i), uint8_t(i * 3), 0});
    uint32_t state = seed * 2654435761u + 1;
    return MakeFilledImage(spec, width, height, [&state](int32_t, int32_t) {
        // A linear congruential step modulo 2^32; the top byte is used because the low bits repeat
        // soonest. Seed 0 starts from state 1 and yields 60 first.
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    });
}

size_t PixelRowBytes(const CRasterImage* image) {
    const int32_t channels = image->GetChannelCount() + (image->hasAlpha ? 1 : 0);
    // Rounds up to whole bytes: 10 pixels of one 1-bit channel take (10 + 7) / 8 = 2.
    return (static_cast<size_t>(channels) * image->bitsPerChannel * image->width + 7) / 8;
}

std::string PackedRows(const CRasterImage* image) {
    auto* rows = const_cast<CRasterImage*>(image);
    const size_t rowLength = PixelRowBytes(image);
    std::string bytes;
    bytes.reserve(rowLength * image->rowCount);
    for (int32_t y = 0; y < image->rowCount; ++y) {
        int32_t count = 1;
        uint8_t** table = rows->LockRows(y, &count, ROWLOCK_LOAD);
        if (table == nullptr) {
            ADD_FAILURE() << "row " << y << " could not be locked: " << image->lastError;
            return bytes;
        }
        // Copied before the next row is locked, so no row pointer is kept across locks.
        bytes.append(reinterpret_cast<const char*>(table[0]), rowLength);
    }
    return bytes;
}

std::vector<uint8_t> RowBytes(const CRasterImage* image) {
    const std::string bytes = PackedRows(image);
    return {bytes.begin(), bytes.end()};
}
