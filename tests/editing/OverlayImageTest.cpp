// Rotating an image for the rotate command and the overlays, with and without an added alpha
// channel.
#include "editing/OverlayImage.h"

#include "tests/support/ImageFactory.h"

#include <gtest/gtest.h>

namespace {
namespace overlay_image_test {

struct Rotated {
    ImagePtr image;
    int code;
};

Rotated Rotate(const CRasterImage* source, int angle, int addAlpha) {
    CRasterImage* result = nullptr;
    const int code = PrepareOverlayImage(&result, source, angle, addAlpha, nullptr);
    return {ImagePtr(result), code};
}

TEST(OverlayImage, AddedAlphaKeepsEveryPixelOpaqueAndLeavesTheCornersTransparent) {
    struct Case {
        const char* name;
        int32_t format, alpha;
        int32_t resultFormat;
        size_t pixelBytes; // of the result, the alpha byte last
    };
    const Case cases[] = {
        {"bilevel", PIXEL_BILEVEL, 0, PIXEL_GREY, 2},
        {"palette", PIXEL_PALETTE, 0, PIXEL_RGB, 4},
        {"grey", PIXEL_GREY, 0, PIXEL_GREY, 2},
        {"rgb", PIXEL_RGB, 0, PIXEL_RGB, 4},
    };
    for (const Case& c : cases) {
        ImagePtr source = PatternImage(c.format, 8, c.alpha, 9, 7, 5);
        // A full turn keeps every pixel: all of them opaque.
        const Rotated whole = Rotate(source.get(), 360, 1);
        ASSERT_EQ(whole.code, 0) << c.name;
        EXPECT_EQ(whole.image->pixelFormat, c.resultFormat) << c.name;
        EXPECT_EQ(whole.image->hasAlpha, 1) << c.name;
        ASSERT_EQ(whole.image->width, 9) << c.name;
        const std::string pixels = PackedRows(whole.image.get());
        ASSERT_EQ(pixels.size(), 9u * 7 * c.pixelBytes) << c.name;
        for (size_t i = c.pixelBytes - 1; i < pixels.size(); i += c.pixelBytes)
            ASSERT_EQ(static_cast<uint8_t>(pixels[i]), 255) << c.name << " byte " << i;
        // Turned by 45 degrees the corners are uncovered: transparent; the middle is not.
        const Rotated turned = Rotate(source.get(), 45, 1);
        ASSERT_EQ(turned.code, 0) << c.name;
        const std::string turnedPixels = PackedRows(turned.image.get());
        const size_t rowBytes = static_cast<size_t>(turned.image->width) * c.pixelBytes;
        const size_t middle = static_cast<size_t>(turned.image->rowCount / 2) * rowBytes +
                              static_cast<size_t>(turned.image->width / 2) * c.pixelBytes;
        EXPECT_EQ(static_cast<uint8_t>(turnedPixels[c.pixelBytes - 1]), 0) << c.name;
        EXPECT_EQ(static_cast<uint8_t>(turnedPixels[middle + c.pixelBytes - 1]), 255) << c.name;
        // Without the switch the layout stays as it is.
        const Rotated plain = Rotate(source.get(), 45, 0);
        ASSERT_EQ(plain.code, 0) << c.name;
        EXPECT_EQ(plain.image->pixelFormat, c.format) << c.name;
        EXPECT_EQ(plain.image->hasAlpha, 0) << c.name;
    }
    // An image with alpha keeps its own.
    ImagePtr withAlpha = PatternImage(PIXEL_RGB, 8, 1, 9, 7, 5);
    const Rotated kept = Rotate(withAlpha.get(), 360, 1);
    ASSERT_EQ(kept.code, 0);
    EXPECT_EQ(PackedRows(kept.image.get()), PackedRows(withAlpha.get()));
}

} // namespace overlay_image_test
} // namespace
