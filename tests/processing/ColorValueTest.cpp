/*
 * Checks single colours converted between pixel models, images filled whole or in part, one pixel
 * read back, an image duplicated and a packed colour offset. A ColorValue carries the model,
 * depth, channels and alpha, plus a pointer to palette entries where the model needs them; the Rgb
 * and Grey helpers build the source colours. The fill tests compare all the image's bytes, so a
 * write outside the wanted area fails as well. RecordingSink logs the progress steps and can
 * cancel part way, which shows what an operation leaves behind.
 */
#include "processing/ColorValue.h"

#include "ProcessingTestSupport.h"
#include "core/ErrorCodes.h"
#include "processing/ImageOperation.h"

#include <gtest/gtest.h>

namespace {
namespace color_value_test {

using namespace optest;

// Blue goes into value, the field that also holds the grey level, the bit or the palette index in
// the other models.
ColorValue Rgb(int r, int g, int b, int alpha = 255) {
    ColorValue c;
    c.model = PIXEL_RGB, c.bits = 8, c.red = r, c.green = g, c.value = b, c.alpha = alpha;
    return c;
}
ColorValue Grey(int level) {
    ColorValue c;
    c.model = PIXEL_GREY, c.value = level;
    return c;
}

TEST(ConvertColorValue, IntoEveryModel) {
    // Entries are blue, green, red. Entries 1 and 2 are equal on purpose, so the nearest-colour
    // search has a tie to settle.
    const RGBQUAD palette[] = {{0, 0, 0, 0}, {10, 10, 200, 0}, {10, 10, 200, 0}, {0, 0, 255, 0}};
    struct Case {
        const char* name;
        ColorValue source;
        int32_t model, bits;
        int32_t value, green, red;
    } cases[] = {
        {"grey 128 counts as white", Grey(128), PIXEL_BILEVEL, 8, 1, 0, 0},
        {"grey 127 is black", Grey(127), PIXEL_BILEVEL, 8, 0, 0, 0},
        {"red to grey is its luminance", Rgb(255, 0, 0), PIXEL_GREY, 8, 76, 0, 0},
        {"grey to 16-bit RGB", Grey(255), PIXEL_RGB, 16, 65535, 65535, 65535},
        {"nearest entry, first of equals", Rgb(198, 9, 11), PIXEL_PALETTE, 8, 1, 0, 0},
        {"exact match", Rgb(255, 0, 0), PIXEL_PALETTE, 8, 3, 0, 0},
    };
    for (const Case& c : cases) {
        ColorValue target;
        target.model = c.model, target.bits = c.bits, target.palette = palette,
        target.paletteCount = 4;
        ColorValue source = c.source;
        // A value other than 255 shows that alpha is carried over from the source, whatever the
        // target model.
        source.alpha = 77;
        ASSERT_EQ(ConvertColorValue(&target, &source), 0) << c.name;
        EXPECT_EQ(target.value, c.value) << c.name;
        if (c.model == PIXEL_RGB) {
            EXPECT_EQ(target.green, c.green) << c.name;
            EXPECT_EQ(target.red, c.red) << c.name;
        }
        EXPECT_EQ(target.alpha, 77) << c.name;
    }
    // A 16-bit source level narrows by integer division; a palette index past the palette is
    // black, never read beyond it.
    ColorValue wide = Grey(65535 / 2), grey;
    // The level 32767 is half of the 16-bit range and must come out as 127, not 128.
    wide.bits = 16, grey.model = PIXEL_GREY;
    ASSERT_EQ(ConvertColorValue(&grey, &wide), 0);
    EXPECT_EQ(grey.value, 127);
    ColorValue index;
    index.model = PIXEL_PALETTE, index.palette = palette, index.paletteCount = 4, index.value = 9;
    ColorValue rgb;
    ASSERT_EQ(ConvertColorValue(&rgb, &index), 0);
    // One sum covers all three channels, as black needs each of them at 0.
    EXPECT_EQ(rgb.value + rgb.green + rgb.red, 0);

    ColorValue noPalette;
    noPalette.model = PIXEL_PALETTE;
    EXPECT_EQ(ConvertColorValue(&noPalette, &index), int(ERR_UNSUPPORTED));
    ColorValue lab;
    lab.model = PIXEL_LAB;
    EXPECT_EQ(ConvertColorValue(&lab, &index), int(ERR_UNSUPPORTED));
    EXPECT_EQ(ConvertColorValue(nullptr, &index), 87);
}

TEST(FillImage, WritesEveryLayoutInsideSelectionAndRectangle) {
    ColorValue colour = Rgb(30, 20, 10, 200);
    struct Case {
        int32_t format, alpha;
        std::vector<uint8_t> pixel; // what one filled pixel holds
    } cases[] = {
        {PIXEL_GREY, 0, {uint8_t(Luminance(30, 20, 10))}},
        {PIXEL_GREY, 1, {uint8_t(Luminance(30, 20, 10)), 200}},
        {PIXEL_RGB, 0, {10, 20, 30}},
        {PIXEL_RGB, 1, {10, 20, 30, 200}},
        {PIXEL_LAB, 0, {}}, // only the four convertible models are filled
    };
    for (const Case& c : cases) {
        Image image = MakeImage(c.format, c.alpha, 4, 3);
        image->SetSelection({1, 0, 3, 3});
        // The right and bottom edges are exclusive. The selection covers columns 1 to 3 and the
        // rectangle columns 0 to 2 from row 1 down, past the image's last row, so columns 1 and 2
        // of rows 1 and 2 are filled.
        RECT rect = {0, 1, 3, 9};
        int code = FillImage(image.get(), &rect, &colour, nullptr);
        // An empty pixel marks a layout that must be refused.
        if (c.pixel.empty()) {
            EXPECT_EQ(code, int(ERR_UNSUPPORTED));
            continue;
        }
        ASSERT_EQ(code, 0);
        std::vector<uint8_t> bytes = RowBytes(image.get()), expected(bytes.size(), 0);
        const size_t n = c.pixel.size();
        for (int y = 1; y < 3; ++y)
            for (int x = 1; x < 3; ++x)
                std::copy(c.pixel.begin(), c.pixel.end(), expected.begin() + (y * 4 + x) * n);
        EXPECT_EQ(bytes, expected) << c.format << "/" << c.alpha;
    }
}

TEST(FillImage, BitsPaletteAndEmptyAreas) {
    Image bits = MakeImage(PIXEL_BILEVEL, 0, 10, 1, {0x00, 0x00});
    RECT rect = {3, 0, 9, 1};
    ColorValue light = Grey(128);
    ASSERT_EQ(FillImage(bits.get(), &rect, &light, nullptr), 0);
    // The highest bit is the leftmost pixel. Columns 3 to 7 set 0x1F in the first byte and column
    // 8 sets 0x80 in the second.
    EXPECT_EQ(RowBytes(bits.get()), (std::vector<uint8_t>{0x1F, 0x80}));
    ColorValue dark = Grey(127);
    RECT one = {4, 0, 5, 1};
    ASSERT_EQ(FillImage(bits.get(), &one, &dark, nullptr), 0);
    // Column 4 is bit 0x08, so clearing it turns 0x1F into 0x17 and leaves its neighbours set.
    EXPECT_EQ(RowBytes(bits.get()), (std::vector<uint8_t>{0x17, 0x80}));

    std::vector<RGBQUAD> palette = {{0, 0, 0, 0}, {0, 0, 250, 0}, {0, 0, 250, 0}};
    Image indexed = MakeImage(PIXEL_PALETTE, 0, 2, 1, {0, 0}, 8, palette);
    ColorValue red = Rgb(255, 0, 0);
    ASSERT_EQ(FillImage(indexed.get(), nullptr, &red, nullptr), 0);
    EXPECT_EQ(RowBytes(indexed.get()), (std::vector<uint8_t>{1, 1}));

    // A rectangle outside the selection changes nothing.
    Image grey = MakeImage(PIXEL_GREY, 0, 4, 4);
    grey->SetSelection({0, 0, 2, 2});
    RECT outside = {2, 2, 4, 4};
    RecordingSink sink;
    EXPECT_EQ(FillImage(grey.get(), &outside, &light, &sink), 0);
    EXPECT_EQ(RowBytes(grey.get()), std::vector<uint8_t>(16, 0));
    // With nothing to fill, progress is never begun.
    EXPECT_TRUE(sink.begins.empty());

    // FillImage steps with 0 after each row; the rows done before a cancel stay filled.
    RecordingSink cancel(0, 2);
    // Without a rectangle the fill covers the selection, still 2 x 2, so the two steps belong to
    // its two rows and the second one cancels.
    EXPECT_EQ(FillImage(grey.get(), nullptr, &light, &cancel), int(ERR_CANCELLED));
    EXPECT_EQ(cancel.steps, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(FillImageWithColor(nullptr, 0, nullptr), 87);
    Image wide = MakeImage(PIXEL_GREY, 0, 2, 2, {}, 16);
    EXPECT_EQ(FillImage(wide.get(), nullptr, &light, nullptr), int(ERR_UNSUPPORTED));
}

TEST(FillImageRect, PatternOpacityAndCompositing) {
    // One pattern bit paints columns 0, 32, 64 of rows 0, 32, 64 only.
    FillPattern sparse{};
    // The lowest bit of a row word is the leftmost column of the 32 x 32 pattern.
    sparse.rows[0] = 1;
    Image grey = MakeImage(PIXEL_GREY, 0, 70, 70);
    ColorValue white = Grey(255);
    ASSERT_EQ(FillImageRect(grey.get(), 0, 0, 70, 70, &white, &sparse, 255, nullptr), 0);
    std::vector<uint8_t> bytes = RowBytes(grey.get());
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 70; ++x)
            ASSERT_EQ(bytes[y * 70 + x], (x % 32 == 0 && y % 32 == 0) ? 255 : 0) << x << "," << y;

    // Opacity 0 leaves grey and RGB alone but still sets bits and indexes.
    Image rgb = MakeImage(PIXEL_RGB, 0, 2, 1, {1, 2, 3, 4, 5, 6});
    ColorValue colour = Rgb(200, 100, 50);
    ASSERT_EQ(FillImageRect(rgb.get(), 0, 0, 2, 1, &colour, nullptr, 0, nullptr), 0);
    EXPECT_EQ(RowBytes(rgb.get()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    Image bits = MakeImage(PIXEL_BILEVEL, 0, 8, 1, {0});
    ASSERT_EQ(FillImageRect(bits.get(), 0, 0, 8, 1, &white, nullptr, 0, nullptr), 0);
    EXPECT_EQ(RowBytes(bits.get()), std::vector<uint8_t>{0xFF});
    Image indexed = MakeImage(PIXEL_PALETTE, 0, 1, 1, {0});
    ASSERT_EQ(FillImageRect(indexed.get(), 0, 0, 1, 1, &white, nullptr, 0, nullptr), 0);
    EXPECT_NE(RowBytes(indexed.get())[0], 0);

    // Half opacity: the linear step without alpha; source-over with alpha.
    ASSERT_EQ(FillImageRect(rgb.get(), 1, 0, 5, 5, &colour, nullptr, 128, nullptr), 0);
    // The fill starts at column 1 and is cut off at the image's edge, so the first pixel stays.
    // Green goes from 5 to 5 + 95 x 128 / 255 = 52.7, stored as 53.
    EXPECT_EQ(RowBytes(rgb.get()), (std::vector<uint8_t>{1, 2, 3, 27, 53, 103}));
    Image alpha = MakeImage(PIXEL_GREY, 1, 2, 1, {90, 0, 90, 255});
    ColorValue level = Grey(200);
    ASSERT_EQ(FillImageRect(alpha.get(), 0, 0, 2, 1, &level, nullptr, 255, nullptr), 0);
    EXPECT_EQ(RowBytes(alpha.get()), (std::vector<uint8_t>{200, 255, 200, 255}));
    Image half = MakeImage(PIXEL_GREY, 1, 1, 1, {100, 0});
    ASSERT_EQ(FillImageRect(half.get(), 0, 0, 1, 1, &level, nullptr, 128, nullptr), 0);
    // The pixel was fully transparent, so its old level 100 adds nothing: the fill level arrives
    // unmixed and the opacity becomes the alpha.
    EXPECT_EQ(RowBytes(half.get()), (std::vector<uint8_t>{200, 128}));
}

TEST(GetPixelColor, ReadsEachLayoutAndRefusesOutside) {
    Image rgba = MakeImage(PIXEL_RGB, 1, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    ColorValue out;
    ASSERT_EQ(GetPixelColor(&out, rgba.get(), 1, 0), 0);
    EXPECT_EQ(out.value, 5);
    EXPECT_EQ(out.green, 6);
    EXPECT_EQ(out.red, 7);
    EXPECT_EQ(out.alpha, 8);
    // Column 2 is the first one past the right edge of a two-pixel row.
    EXPECT_EQ(GetPixelColor(&out, rgba.get(), 2, 0), 87);
    EXPECT_EQ(GetPixelColor(&out, rgba.get(), 0, -1), 87);
    Image bits = MakeImage(PIXEL_BILEVEL, 0, 9, 1, {0x00, 0x80});
    // Column 8 is the top bit of the second byte.
    ASSERT_EQ(GetPixelColor(&out, bits.get(), 8, 0), 0);
    EXPECT_EQ(out.value, 1);
    EXPECT_EQ(out.model, PIXEL_BILEVEL);
    // 16-bit samples keep their depth.
    Image wide =
        MakeImage(PIXEL_RGB, 1, 1, 1, {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80}, 16);
    ASSERT_EQ(GetPixelColor(&out, wide.get(), 0, 0), 0);
    EXPECT_EQ(out.bits, 16);
    // Samples are stored low byte first, so 0x34, 0x12 reads as 0x1234.
    EXPECT_EQ(out.value, 0x1234);
    EXPECT_EQ(out.green, 65535);
    EXPECT_EQ(out.red, 0);
    // Alpha is reported in 8 bits even here: the sample 0x8000 comes back as 128.
    EXPECT_EQ(out.alpha, 128);
}

TEST(DuplicateImage, CopiesLayoutPixelsAndSelection) {
    Image source = MakeImage(PIXEL_PALETTE, 0, 5, 3, Noise(15, 1));
    source->SetSelection({1, 1, 2, 2});
    source->xResolution = 0x480000;
    CRasterImage* copy = nullptr;
    RecordingSink sink;
    ASSERT_EQ(DuplicateImage(&copy, source.get(), &sink), 0);
    // Takes ownership at once, so the copy is released however the test ends.
    Image owned(copy);
    EXPECT_EQ(RowBytes(copy), RowBytes(source.get()));
    EXPECT_EQ(copy->GetSelection().x, 1);
    EXPECT_EQ(copy->GetSelection().width, 2);
    EXPECT_EQ(copy->xResolution, 0x480000);
    EXPECT_EQ(copy->paletteEntries, 256);
    // The steps count the rows finished so far, one for each of the three rows.
    EXPECT_EQ(sink.steps, (std::vector<int32_t>{1, 2, 3}));

    // Starting from a non-null pointer proves that a cancelled call resets it; the value is never
    // dereferenced.
    CRasterImage* cancelled = reinterpret_cast<CRasterImage*>(1);
    RecordingSink cancel(0, 1);
    EXPECT_EQ(DuplicateImage(&cancelled, source.get(), &cancel), int(ERR_CANCELLED));
    EXPECT_EQ(cancelled, nullptr);
}

TEST(OffsetColor, ClampsEachChannel) {
    // COLORREF 0x00BBGGRR: RGB (250, 10, 128).
    const uint32_t colour = 250 | (10 << 8) | (128 << 16) | 0xAA000000u;
    // Each channel is clamped by itself: 260 stops at 255 instead of carrying into green. The top
    // byte 0xAA is dropped.
    EXPECT_EQ(OffsetColor(colour, 10), 255u | (20u << 8) | (138u << 16));
    // Green 10 - 20 stops at 0 and borrows nothing from blue.
    EXPECT_EQ(OffsetColor(colour, -20), 230u | (0u << 8) | (108u << 16));
}

} // namespace color_value_test
} // namespace
