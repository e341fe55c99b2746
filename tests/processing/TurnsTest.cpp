/*
 * Checks mirroring, flipping and the half and quarter turns by comparing pixels with a formula
 * naming the source pixel for each target position. Pictures are unpacked to one number per pixel,
 * so one set of formulas serves bit-packed, palette, grey and colour layouts. Further tests
 * combine turns that must cancel out or agree, feed in bottom-up bitmaps, and check refusals,
 * progress and cancelling. A shared helper creates the target, with width and height exchanged for
 * quarter turns.
 */
#include "processing/Turns.h"

#include "ProcessingTestSupport.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "processing/ImageOperation.h"
#include "processing/RegionCopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {
namespace turns_test {

using namespace optest;

struct Layout {
    int32_t format, alpha;
};
// The layouts that every turn must handle; alpha is 1 where each pixel carries an extra alpha
// byte.
const Layout kLayouts[] = {{PIXEL_BILEVEL, 0}, {PIXEL_PALETTE, 0}, {PIXEL_GREY, 0},
                           {PIXEL_GREY, 1},    {PIXEL_RGB, 0},     {PIXEL_RGB, 1}};

// The picture as one value per pixel (bits, or the pixel's bytes packed into an integer).
using Pixels = std::vector<std::vector<uint32_t>>;
Pixels PixelsOf(const CRasterImage* image) {
    std::vector<uint8_t> bytes = RowBytes(image);
    const size_t rowLength = PixelRowBytes(image);
    // Zero marks bit-packed rows, where a pixel is smaller than a byte.
    const int bpp = image->pixelFormat == PIXEL_BILEVEL ? 0 : int(rowLength / image->width);
    Pixels pixels(image->rowCount, std::vector<uint32_t>(image->width));
    for (int y = 0; y < image->rowCount; ++y)
        for (int x = 0; x < image->width; ++x) {
            const uint8_t* row = bytes.data() + y * rowLength;
            uint32_t v = 0;
            // The leftmost pixel is the highest bit of its byte. For whole bytes the first one
            // ends up highest, so 1, 2, 3 packs to 0x010203; four bytes just fill the integer.
            if (bpp == 0)
                v = (row[x / 8] >> (7 - x % 8)) & 1;
            else
                for (int b = 0; b < bpp; ++b)
                    v = v << 8 | row[x * bpp + b];
            pixels[y][x] = v;
        }
    return pixels;
}

using Turn = int (*)(CRasterImage*, const CRasterImage*, CProgressSink*);

// Quarter turns need swapped set: a 9 by 5 source then gets a 5 by 9 target. The turn's result is
// checked here, so callers only look at pixels.
Image Apply(Turn turn, const CRasterImage* source, bool swapped) {
    Image target = MakeLike(source, swapped ? source->rowCount : source->width,
                            swapped ? source->width : source->rowCount);
    EXPECT_EQ(turn(target.get(), source, nullptr), 0);
    return target;
}

TEST(Turns, EveryLayoutMovesPixelsWhere) {
    struct Case {
        const char* name;
        Turn turn;
        bool swapped;
        // x and y are target coordinates and p is indexed row first. For a 9 by 5 source, target
        // pixel (0, 0) comes from row 0, column 8 after a left turn and from row 4, column 0 after
        // a right turn.
        std::function<uint32_t(const Pixels&, int x, int y)> from; // source pixel of (x, y)
    } turns[] = {
        {"mirror", MirrorImage, false,
         [](const Pixels& p, int x, int y) { return p[y][p[0].size() - 1 - x]; }},
        {"flip", FlipImage, false,
         [](const Pixels& p, int x, int y) { return p[p.size() - 1 - y][x]; }},
        {"half", RotateImage180, false,
         [](const Pixels& p, int x, int y) { return p[p.size() - 1 - y][p[0].size() - 1 - x]; }},
        // Left: the source's top row becomes the left column read from bottom to top.
        {"left", RotateImageLeft, true,
         [](const Pixels& p, int x, int y) { return p[x][p[0].size() - 1 - y]; }},
        {"right", RotateImageRight, true,
         [](const Pixels& p, int x, int y) { return p[p.size() - 1 - x][y]; }},
    };
    for (const Layout& layout : kLayouts) {
        // Made only to learn the row length for this layout, which sets how much noise fills the
        // real source. Nine columns make a bilevel row spill into a second byte, and unequal sides
        // expose exchanged dimensions.
        Image probe = MakeImage(layout.format, layout.alpha, 9, 5);
        Image source =
            MakeImage(layout.format, layout.alpha, 9, 5, Noise(PixelRowBytes(probe.get()) * 5, 21));
        Pixels in = PixelsOf(source.get());
        for (const Case& c : turns) {
            Image target = Apply(c.turn, source.get(), c.swapped);
            Pixels out = PixelsOf(target.get());
            for (int y = 0; y < target->rowCount; ++y)
                for (int x = 0; x < target->width; ++x)
                    ASSERT_EQ(out[y][x], c.from(in, x, y))
                        << c.name << " layout " << layout.format << "/" << layout.alpha << " at "
                        << x << "," << y;
        }
    }
}

TEST(Turns, CompositionsAndSinglePixels) {
    // These checks need no formula: four left turns restore the picture, a right turn undoes a
    // left one, and two left turns equal a half turn, as do a mirror and a flip together.
    Image source = MakeImage(PIXEL_RGB, 0, 7, 4, Noise(7 * 4 * 3, 9));
    Image l1 = Apply(RotateImageLeft, source.get(), true);
    Image l2 = Apply(RotateImageLeft, l1.get(), true);
    Image l3 = Apply(RotateImageLeft, l2.get(), true);
    Image l4 = Apply(RotateImageLeft, l3.get(), true);
    EXPECT_EQ(RowBytes(l4.get()), RowBytes(source.get()));
    EXPECT_EQ(RowBytes(Apply(RotateImageRight, l1.get(), true).get()), RowBytes(source.get()));
    EXPECT_EQ(RowBytes(l2.get()), RowBytes(Apply(RotateImage180, source.get(), false).get()));
    Image mirrored = Apply(MirrorImage, source.get(), false);
    EXPECT_EQ(RowBytes(Apply(FlipImage, mirrored.get(), false).get()), RowBytes(l2.get()));

    for (Turn turn : {MirrorImage, FlipImage, RotateImage180, RotateImageLeft, RotateImageRight}) {
        // With one pixel, exchanging the sides changes nothing, so swapped can be true for every
        // turn. The grey and alpha bytes must stay in order.
        Image one = MakeImage(PIXEL_GREY, 1, 1, 1, {42, 99});
        EXPECT_EQ(RowBytes(Apply(turn, one.get(), true).get()), (std::vector<uint8_t>{42, 99}));
    }
}

TEST(Turns, BottomUpSourceTurnsLikeTopDown) {
    for (const Layout& layout : kLayouts) {
        if (layout.format == PIXEL_GREY && layout.alpha)
            continue; // no DIB holds grey with alpha
        Image source = MakeImage(layout.format, layout.alpha, 10, 3);
        // The first picture supplies the row length and is still alive while the noise is
        // generated; the assignment replaces it afterwards.
        source = MakeImage(layout.format, layout.alpha, 10, 3,
                           Noise(PixelRowBytes(source.get()) * 3, 5));
        Image dib(CreateDibImage(0));
        // The layout is copied before Create gives the bitmap its size, and pixels can only be
        // copied in after that.
        ASSERT_EQ(CopyImageLayout(dib.get(), source.get()), 0u);
        ASSERT_EQ(dib->Create(10, 3), 1);
        ASSERT_EQ(dib->IsBottomUp(), 1);
        // Both images now show the same picture, but the bitmap stores its rows from the bottom
        // up. A turn that assumed the top row comes first in memory would give a different result.
        ASSERT_EQ(CopyImageRegion(dib.get(), 0, 0, 10, 3, source.get(), 0, 0, nullptr), 0);
        for (Turn turn : {RotateImageLeft, RotateImageRight})
            EXPECT_EQ(RowBytes(Apply(turn, dib.get(), true).get()),
                      RowBytes(Apply(turn, source.get(), true).get()))
                << layout.format << "/" << layout.alpha;
    }
}

TEST(Turns, RefusalsAndProgress) {
    Image wide = MakeImage(PIXEL_GREY, 0, 3, 2, {}, 16);
    Image cmyk = MakeImage(PIXEL_CMYK, 0, 3, 2);
    // Targets here have the right shape for each turn, so the refusal can only come from the pixel
    // format. Each temporary target lives until its call has returned.
    for (CRasterImage* source : {wide.get(), cmyk.get()}) {
        for (Turn turn : {MirrorImage, RotateImage180})
            EXPECT_EQ(turn(MakeLike(source, 3, 2).get(), source, nullptr), int(ERR_UNSUPPORTED));
        for (Turn turn : {RotateImageLeft, RotateImageRight})
            EXPECT_EQ(turn(MakeLike(source, 2, 3).get(), source, nullptr), int(ERR_UNSUPPORTED));
        // A flip moves whole rows and needs no knowledge of the pixels in them, so both formats
        // are accepted.
        EXPECT_EQ(FlipImage(MakeLike(source, 3, 2).get(), source, nullptr), 0);
    }
    // A destination of the wrong size would be read or written past its rows.
    Image grey = MakeImage(PIXEL_GREY, 0, 3, 2);
    // A left turn of a 3 by 2 picture needs a 2 by 3 target; one shaped like the source is
    // refused.
    EXPECT_EQ(RotateImageLeft(MakeLike(grey.get(), 3, 2).get(), grey.get(), nullptr), 87);
    EXPECT_EQ(MirrorImage(MakeLike(grey.get(), 2, 2).get(), grey.get(), nullptr), 87);
    // An image without rows is refused both as source and as target, with a code different from
    // the wrong-size one.
    Image uncreated(CreateRasterImage(0));
    EXPECT_EQ(MirrorImage(MakeLike(grey.get(), 3, 2).get(), uncreated.get(), nullptr), 21);
    EXPECT_EQ(RotateImageRight(uncreated.get(), grey.get(), nullptr), 21);

    // Progress counts target rows: the 3 by 5 picture turns into 3 rows, so 3 steps are reported,
    // not 5.
    Image tall = MakeImage(PIXEL_GREY, 0, 3, 5);
    RecordingSink sink;
    ASSERT_EQ(RotateImageLeft(MakeLike(tall.get(), 5, 3).get(), tall.get(), &sink), 0);
    EXPECT_EQ(sink.begins, std::vector<int32_t>{3});
    EXPECT_EQ(sink.steps, (std::vector<int32_t>{1, 2, 3}));
    RecordingSink cancel(0, 2);
    Image partial = MakeLike(tall.get(), 3, 5);
    EXPECT_EQ(FlipImage(partial.get(), tall.get(), &cancel), int(ERR_CANCELLED));
    EXPECT_EQ(RowBytes(partial.get())[2 * 3], 0xEE); // row 2 never written
}

} // namespace turns_test
} // namespace
