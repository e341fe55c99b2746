/*
 * Exercises copying, blending, tiling, flattening and colour keying of raster images on small
 * pictures whose resulting bytes can be stated exactly. A test builds images from given or
 * generated bytes, runs one operation, and compares the packed rows with expected bytes. Those are
 * written out by hand, computed by a plain loop over pixels or bits, or, for blending with alpha,
 * produced by ImageMagick through temporary files. Return codes are checked as well: 0 for
 * success, including an empty copy, and nonzero for refused arguments or layouts.
 */
#include "processing/RegionCopy.h"

#include "ProcessingTestSupport.h"
#include "core/ErrorCodes.h"

#include <gtest/gtest.h>

namespace {
namespace region_copy_test {

using namespace optest;

TEST(CopyBitRun, KeepsBitsOutsideTheRunAtAnyAlignment) {
    std::vector<uint8_t> source = Noise(6, 3);
    // Offsets on and off byte boundaries meet counts shorter and longer than a byte. The furthest
    // run ends at bit 13 + 19 = 32, inside the 48 bits of each buffer.
    for (int64_t from : {0, 3, 8, 13})
        for (int64_t to : {0, 5, 8})
            for (int64_t count : {0, 1, 7, 8, 19}) {
                // The target starts with other noise than the source, so a bit changed outside the
                // run shows up as a mismatch.
                std::vector<uint8_t> target = Noise(6, 4), expected = target;
                for (int64_t i = 0; i < count; ++i) {
                    // Bit 0 is the highest bit of byte 0. Bit 13 is therefore in byte 1, reached
                    // by a right shift of 7 - 5 = 2.
                    int bit = (source[(from + i) / 8] >> (7 - (from + i) % 8)) & 1;
                    uint8_t mask = uint8_t(0x80 >> ((to + i) % 8));
                    expected[(to + i) / 8] =
                        bit ? expected[(to + i) / 8] | mask : expected[(to + i) / 8] & ~mask;
                }
                CopyBitRun(target.data(), to, source.data(), from, count);
                EXPECT_EQ(target, expected) << from << "->" << to << " x" << count;
            }
}

TEST(CopyImageRegion, CopiesRectanglesClippedToBothSelections) {
    struct Case {
        int32_t format, alpha;
    } layouts[] = {
        {PIXEL_BILEVEL, 0}, {PIXEL_PALETTE, 0}, {PIXEL_GREY, 1}, {PIXEL_RGB, 0}, {PIXEL_RGB, 1}};
    for (const Case& c : layouts) {
        Image probe = MakeImage(c.format, c.alpha, 9, 6);
        const size_t rowLength = PixelRowBytes(probe.get());
        Image source = MakeImage(c.format, c.alpha, 9, 6, Noise(rowLength * 6, 7));
        Image target = MakeImage(c.format, c.alpha, 9, 6);
        target->SetSelection({1, 0, 8, 6});
        // The rectangle starts left of the target's selection: both origins move right by one.
        RecordingSink sink;
        // Losing the left column turns the request into 4 columns, from source x 4 to target x 1.
        // Of the 9 rows asked for, the target has room for 4 below y 2, while the source could
        // supply 5, so the target sets the height.
        ASSERT_EQ(CopyImageRegion(target.get(), 0, 2, 5, 9, source.get(), 3, 1, &sink), 0);
        // The step value is the running count of finished rows, unlike TileImage, which reports 0
        // each time.
        EXPECT_EQ(sink.steps, (std::vector<int32_t>{1, 2, 3, 4}));
        Image expected = MakeImage(c.format, c.alpha, 9, 6);
        std::vector<uint8_t> from = RowBytes(source.get()), want = RowBytes(expected.get());
        // Zero marks the bilevel layout, where a pixel is smaller than a byte and the loop must
        // work on bits. For the other layouts the row length divides evenly by the 9 pixels.
        const int bpp = c.format == PIXEL_BILEVEL ? 0 : int(rowLength / 9);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                if (bpp == 0) {
                    int sx = 4 + x, tx = 1 + x;
                    int bit = (from[(1 + y) * rowLength + sx / 8] >> (7 - sx % 8)) & 1;
                    // The expected image starts as zero bytes, so only set bits need writing.
                    if (bit)
                        want[(2 + y) * rowLength + tx / 8] |= uint8_t(0x80 >> (tx % 8));
                    continue;
                }
                for (int b = 0; b < bpp; ++b)
                    want[(2 + y) * rowLength + (1 + x) * bpp + b] =
                        from[(1 + y) * rowLength + (4 + x) * bpp + b];
            }
        EXPECT_EQ(RowBytes(target.get()), want) << c.format << "/" << c.alpha;
    }
    Image rgba = MakeImage(PIXEL_RGB, 1, 2, 2), rgb = MakeImage(PIXEL_RGB, 0, 2, 2);
    // Copying does not convert: the same format with and without alpha counts as two layouts and
    // is refused.
    EXPECT_EQ(CopyImageRegion(rgb.get(), 0, 0, 2, 2, rgba.get(), 0, 0, nullptr),
              int(ERR_UNSUPPORTED));
    EXPECT_EQ(CopyImageRegion(nullptr, 0, 0, 2, 2, rgba.get(), 0, 0, nullptr), 87);
    // An origin outside the 2 x 2 image leaves nothing to copy, which is success and not an error.
    EXPECT_EQ(CopyImageRegion(rgb.get(), 5, 5, 2, 2, rgb.get(), 0, 0, nullptr), 0);
}

TEST(BlendImages, OpacityAlphaAndMasks) {
    std::vector<uint8_t> a = Noise(12, 1), b = Noise(12, 2);
    Image target = MakeImage(PIXEL_GREY, 0, 4, 3, a);
    Image source = MakeImage(PIXEL_GREY, 0, 4, 3, b);
    // The last number before the sink is the opacity: 0 must keep every target byte, and 255
    // without alpha or masks must replace them all.
    ASSERT_EQ(BlendImages(target.get(), 0, 0, 4, 3, nullptr, 0, 0, source.get(), 0, 0, nullptr, 0,
                          0, 0, nullptr),
              0);
    EXPECT_EQ(RowBytes(target.get()), a);
    ASSERT_EQ(BlendImages(target.get(), 0, 0, 4, 3, nullptr, 0, 0, source.get(), 0, 0, nullptr, 0,
                          0, 255, nullptr),
              0);
    EXPECT_EQ(RowBytes(target.get()), b);

    // A fully transparent source changes nothing; onto a transparent pixel at full coverage
    // the source's colour arrives opaque.
    Image clear = MakeImage(PIXEL_RGB, 1, 1, 1, {9, 8, 7, 0});
    Image rgb = MakeImage(PIXEL_RGB, 0, 1, 1, {1, 2, 3});
    ASSERT_EQ(BlendImages(rgb.get(), 0, 0, 1, 1, nullptr, 0, 0, clear.get(), 0, 0, nullptr, 0, 0,
                          255, nullptr),
              0);
    EXPECT_EQ(RowBytes(rgb.get()), (std::vector<uint8_t>{1, 2, 3}));
    Image hole = MakeImage(PIXEL_RGB, 1, 1, 1, {50, 60, 70, 0});
    Image solid = MakeImage(PIXEL_RGB, 0, 1, 1, {9, 8, 7});
    ASSERT_EQ(BlendImages(hole.get(), 0, 0, 1, 1, nullptr, 0, 0, solid.get(), 0, 0, nullptr, 0, 0,
                          255, nullptr),
              0);
    EXPECT_EQ(RowBytes(hole.get()), (std::vector<uint8_t>{9, 8, 7, 255}));

    // A destination mask lying at (1, 0) of the destination: its 0 stops the blend, 255 lets it
    // through, and the rectangle is cut where the mask ends.
    Image grey = MakeImage(PIXEL_GREY, 0, 4, 1, {10, 10, 10, 10});
    Image white = MakeImage(PIXEL_GREY, 0, 4, 1, {250, 250, 250, 250});
    Image mask = MakeImage(PIXEL_GREY, 0, 2, 1, {0, 255});
    // Mask byte 0 falls on column 1 and mask byte 255 on column 2. Columns 0 and 3 have no mask
    // pixel and stay at 10, so only column 2 becomes 250.
    ASSERT_EQ(BlendImages(grey.get(), 0, 0, 4, 1, mask.get(), 1, 0, white.get(), 0, 0, nullptr, 0,
                          0, 255, nullptr),
              0);
    EXPECT_EQ(RowBytes(grey.get()), (std::vector<uint8_t>{10, 10, 250, 10}));
    // Palette indexes pass where the mask byte is at least 128.
    Image indexes = MakeImage(PIXEL_PALETTE, 0, 3, 1, {1, 1, 1});
    Image others = MakeImage(PIXEL_PALETTE, 0, 3, 1, {7, 8, 9});
    Image gate = MakeImage(PIXEL_GREY, 0, 3, 1, {127, 128, 255});
    // The opacity is 0 here, yet two indexes are replaced: for palette images the mask alone
    // decides. 127 just misses the threshold and 128 just meets it.
    ASSERT_EQ(BlendImages(indexes.get(), 0, 0, 3, 1, nullptr, 0, 0, others.get(), 0, 0, gate.get(),
                          0, 0, 0, nullptr),
              0);
    EXPECT_EQ(RowBytes(indexes.get()), (std::vector<uint8_t>{1, 8, 9}));
    Image rgbMask = MakeImage(PIXEL_RGB, 0, 3, 1);
    // A mask in RGB layout is refused, as are 16-bit samples below.
    EXPECT_EQ(BlendImages(indexes.get(), 0, 0, 3, 1, rgbMask.get(), 0, 0, others.get(), 0, 0,
                          nullptr, 0, 0, 0, nullptr),
              int(ERR_UNSUPPORTED));
    Image wide = MakeImage(PIXEL_GREY, 0, 2, 2, {}, 16);
    EXPECT_EQ(BlendImages(wide.get(), 0, 0, 2, 2, nullptr, 0, 0, wide.get(), 0, 0, nullptr, 0, 0,
                          255, nullptr),
              int(ERR_UNSUPPORTED));
}

// The source-over rule against ImageMagick's Over composition of an image with alpha onto one
// without and onto one with alpha.
TEST(BlendImages, MatchesImageMagickOver) {
    const int w = 64, h = 32;
    for (int targetAlpha : {0, 1}) {
        Image target =
            MakeImage(PIXEL_RGB, targetAlpha, w, h, Noise(size_t(w) * h * (3 + targetAlpha), 11));
        Image source = MakeImage(PIXEL_RGB, 1, w, h, Noise(size_t(w) * h * 4, 12));
        std::string base = UniqueTestPath(".pam"), over = UniqueTestPath(".pam"),
                    out = UniqueTestPath(".pam");
        // Both files must be written before BlendImages runs, because it overwrites the target in
        // place and ImageMagick needs the original pixels.
        WritePam(target.get(), base);
        WritePam(source.get(), over);
        // The first picture is the backdrop and the second is laid over it. Without target alpha,
        // the alpha channel is switched off so that the output has the three channels ReadPam is
        // asked for.
        RunToolChecked(ImageMagick()
                           .Add(base)
                           .Add(over)
                           .Options("-compose Over -composite")
                           .Options(targetAlpha ? "" : "-alpha off")
                           .Add("PAM:" + out));
        Image reference = ReadPam(out, PIXEL_RGB, targetAlpha);
        ASSERT_EQ(BlendImages(target.get(), 0, 0, w, h, nullptr, 0, 0, source.get(), 0, 0, nullptr,
                              0, 0, 255, nullptr),
                  0);
        std::vector<uint8_t> ours = RowBytes(target.get()), theirs = RowBytes(reference.get());
        // Our result holds four zero bytes for such a pixel, so the reference is brought to the
        // same form before comparing. The stride of 4 relies on the target having alpha.
        if (targetAlpha) // ImageMagick keeps the colour of a fully transparent result
            for (size_t p = 0; p < ours.size(); p += 4)
                if (theirs[p + 3] == 0)
                    std::fill(theirs.begin() + p, theirs.begin() + p + 4, 0);
        // A tolerance of 1 per sample leaves room for different rounding.
        Difference d = Compare(ours, theirs, 1);
        EXPECT_EQ(d.over, 0u) << "largest difference " << d.largest << ", alpha " << targetAlpha;
    }
}

TEST(TileImage, RepeatsTheSourceSelection) {
    Image source = MakeImage(PIXEL_GREY, 0, 5, 4, Noise(20, 5));
    source->SetSelection({1, 1, 3, 2});
    Image target = MakeImage(PIXEL_GREY, 0, 9, 7);
    target->SetSelection({1, 1, 7, 5});
    RecordingSink sink;
    ASSERT_EQ(TileImage(target.get(), source.get(), 255, &sink), 0);
    // One step for each of the 5 rows in the target's selection.
    EXPECT_EQ(sink.steps, std::vector<int32_t>(5, 0));
    std::vector<uint8_t> s = RowBytes(source.get()), t = RowBytes(target.get());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            bool inside = x >= 1 && x < 8 && y >= 1 && y < 6;
            // The pattern starts at the corner of the target's selection, not at the image's.
            // Target pixel (5, 4) takes column 1 + 4 % 3 = 2 and row 1 + 3 % 2 = 2, which is
            // s[12]. Outside the selection the target keeps its zeros.
            int expected = inside ? s[(1 + (y - 1) % 2) * 5 + 1 + (x - 1) % 3] : 0;
            ASSERT_EQ(t[y * 9 + x], expected) << x << "," << y;
        }
}

TEST(FlattenAlphaOntoColor, TransparentTakesBackgroundOpaqueKeepsColour) {
    Image source = MakeImage(PIXEL_RGB, 1, 3, 2, {1, 2, 3, 0,   4, 5, 6, 255, 100, 100, 100, 128,
                                                  9, 9, 9, 255, 0, 0, 0, 0,   7,   7,   7,   0});
    // Only the first row is selected, so the result has one row and the second row's pixels must
    // not appear.
    source->SetSelection({0, 0, 3, 1});
    Image white(CreateRasterImage(0));
    // A null colour means a white background. The half-transparent pixel gives (100 x 128 + 255 x
    // 127) / 255 = 177.2, stored as 177.
    ASSERT_EQ(FlattenAlphaOntoColor(white.get(), nullptr, source.get(), nullptr), 0);
    EXPECT_EQ(white->hasAlpha, 0);
    EXPECT_EQ(white->rowCount, 1);
    EXPECT_EQ(RowBytes(white.get()), (std::vector<uint8_t>{255, 255, 255, 4, 5, 6, 177, 177, 177}));
    ColorValue grey;
    grey.model = PIXEL_GREY, grey.value = 40;
    Image darker(CreateRasterImage(0));
    ASSERT_EQ(FlattenAlphaOntoColor(darker.get(), &grey, source.get(), nullptr), 0);
    EXPECT_EQ(RowBytes(darker.get())[0], 40);
    Image noAlpha = MakeImage(PIXEL_GREY, 0, 1, 1);
    Image unused(CreateRasterImage(0));
    EXPECT_EQ(FlattenAlphaOntoColor(unused.get(), nullptr, noAlpha.get(), nullptr),
              int(ERR_UNSUPPORTED));
}

TEST(ColorKeyToAlpha, ToleranceAndLayouts) {
    Image rgb = MakeImage(PIXEL_RGB, 0, 3, 1, {10, 20, 30, 11, 20, 30, 200, 200, 200});
    ColorValue key;
    // Pixels are stored blue first, so value holds the blue part and this key equals the first
    // pixel's bytes 10, 20, 30.
    key.model = PIXEL_RGB, key.value = 10, key.green = 20, key.red = 30;
    Image exact(CreateRasterImage(0));
    // With tolerance 0 a blue of 11 against 10 already misses the key and stays opaque. A matching
    // pixel loses its colour as well as its alpha.
    ASSERT_EQ(ColorKeyToAlpha(exact.get(), rgb.get(), &key, 0, nullptr), 0);
    EXPECT_EQ(RowBytes(exact.get()),
              (std::vector<uint8_t>{0, 0, 0, 0, 11, 20, 30, 255, 200, 200, 200, 255}));
    Image all(CreateRasterImage(0));
    // No two bytes differ by more than 255, so every pixel matches and the whole row becomes zero.
    ASSERT_EQ(ColorKeyToAlpha(all.get(), rgb.get(), &key, 255, nullptr), 0);
    EXPECT_EQ(RowBytes(all.get()), std::vector<uint8_t>(12, 0));

    // 0x80 sets the first pixel and clears the second. The output widens to grey plus alpha, so
    // the set pixel becomes 255, 255 and the black one, which is the key, becomes 0, 0.
    Image bits = MakeImage(PIXEL_BILEVEL, 0, 2, 1, {0x80});
    ColorValue black;
    black.model = PIXEL_BILEVEL, black.value = 0;
    Image grey(CreateRasterImage(0));
    ASSERT_EQ(ColorKeyToAlpha(grey.get(), bits.get(), &black, 0, nullptr), 0);
    EXPECT_EQ(grey->pixelFormat, PIXEL_GREY);
    EXPECT_EQ(RowBytes(grey.get()), (std::vector<uint8_t>{255, 255, 0, 0}));

    std::vector<RGBQUAD> palette = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    Image indexed = MakeImage(PIXEL_PALETTE, 0, 3, 1, {0, 1, 200}, 8, palette);
    ColorValue index;
    index.model = PIXEL_PALETTE, index.value = 1;
    Image refused(CreateRasterImage(0));
    EXPECT_EQ(ColorKeyToAlpha(refused.get(), indexed.get(), &index, 0, nullptr),
              int(ERR_UNSUPPORTED)); // the key must carry the image's own palette
    // Only the palette and its count change between the refused call and the accepted one, so they
    // must be filled in before the key is used on a palette image.
    index.palette = indexed->GetPalette(&index.paletteCount);
    Image colours(CreateRasterImage(0));
    ASSERT_EQ(ColorKeyToAlpha(colours.get(), indexed.get(), &index, 0, nullptr), 0);
    // Index 200 lies past the two entries: black, not memory beyond the palette.
    EXPECT_EQ(RowBytes(colours.get()),
              (std::vector<uint8_t>{1, 2, 3, 255, 0, 0, 0, 0, 0, 0, 0, 255}));
}

} // namespace region_copy_test
} // namespace
