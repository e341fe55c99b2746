// The forty slide transitions on buffers of every display depth the slide show meets: what they
// leave at 0 and 100 percent, the region each covers part-way (against rectangles worked out by
// hand for a 40 x 20 window), the fade's arithmetic and the clock wipe's sweep.
#include "viewers/ui/SlideTransitions.h"

#include "platform/framework/ScreenDepth.h"
#include "tests/support/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace slide_transitions_test {

// Forces a display depth for the length of a scope and puts the setting back to 0 on the way out,
// even when an ASSERT returns early. Declare it before the Context: the buffers take their depth
// from this setting when they are created.
struct DepthGuard {
    explicit DepthGuard(int bits) { SetScreenBitsForTesting(bits); }
    ~DepthGuard() { SetScreenBitsForTesting(0); }
};

// Whole bytes only: 8, 16, 24 and 32 bits give 1, 2, 3 and 4.
int BytesPerPixel(const ScreenDib& dib) {
    return dib.bitCount / 8;
}

// Distinct bytes for every pixel, so that a pixel copied from the wrong place shows.
void FillPattern(ScreenDib* dib, uint32_t seed) {
    for (int y = 0; y < dib->height; ++y) {
        uint8_t* row = dib->Row(y);
        for (int i = 0; i < dib->width * BytesPerPixel(*dib); ++i)
            row[i] = static_cast<uint8_t>((i * 7 + y * 31 + seed * 101) ^ (seed * 13));
    }
}

// A smooth picture (channels change by at most 4 per pixel), for the stretches.
void FillGradient(ScreenDib* dib) {
    for (int y = 0; y < dib->height; ++y)
        for (int x = 0; x < dib->width; ++x) {
            // The values must stay within a byte, which holds up to 64 x 32 pixels. At the last
            // pixel of 40 x 20 they are r = 156, g = 152 and b = 122.
            const int r = 4 * x, g = 8 * y, b = 200 - 2 * x;
            uint8_t* p = dib->Row(y) + x * BytesPerPixel(*dib);
            if (dib->bitCount == 16) {
                // Packed as 5-6-5 with red on top, the layout that Channel and the fade test take
                // apart again.
                const uint16_t v =
                    static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                std::memcpy(p, &v, 2);
            } else {
                p[0] = static_cast<uint8_t>(b);
                p[1] = static_cast<uint8_t>(g);
                p[2] = static_cast<uint8_t>(r);
            }
        }
}

// Owns the buffers of one transition run, so that they are freed however the test ends. The check
// in the constructor is an EXPECT because an ASSERT returns from its function, which a constructor
// does not allow.
struct Context {
    TransitionContext c;
    Context(int w, int h) {
        c.width = w;
        c.height = h;
        EXPECT_TRUE(CreateTransitionBuffers(&c));
    }
    ~Context() { FreeTransitionBuffers(&c); }
};

// Compares only the bytes of the pixels, so padding at the end of a row cannot make two pictures
// differ. Both must have the same size and depth, as only those of a are consulted.
bool SameRows(const ScreenDib& a, const ScreenDib& b) {
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.width * BytesPerPixel(a))) != 0)
            return false;
    return true;
}

// The colours only: the fourth byte of a 32-bit pixel is unused, and the fade takes it from the
// new picture at every step.
bool SameColours(const ScreenDib& a, const ScreenDib& b) {
    if (a.bitCount != 32)
        return SameRows(a, b);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (std::memcmp(a.Row(y) + 4 * x, b.Row(y) + 4 * x, 3) != 0)
                return false;
    return true;
}

// Builds expected pictures one pixel at a time, independently of the code under test. Pixels
// outside either buffer are skipped without shifting the others. Both buffers must have the same
// depth, since the pixel size is the target's.
void CopyPixels(ScreenDib* target, const ScreenDib& source, int x, int y, int w, int h, int sx,
                int sy) {
    const int bpp = BytesPerPixel(*target);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int tx = x + i, ty = y + j, fx = sx + i, fy = sy + j;
            if (tx < 0 || ty < 0 || tx >= target->width || ty >= target->height || fx < 0 ||
                fy < 0 || fx >= source.width || fy >= source.height)
                continue;
            std::memcpy(target->Row(ty) + tx * bpp, source.Row(fy) + fx * bpp, bpp);
        }
}

// The parameter is the display depth in bits.
class SlideTransitionsTest : public FrameworkTest, public ::testing::WithParamInterface<int> {};

TEST_P(SlideTransitionsTest, NothingAtZeroAndExactlyTheNewPictureAtOneHundred) {
    const DepthGuard depth(GetParam());
    // Besides an ordinary odd size, these have sides of a single pixel, where any part-way share
    // is less than one whole pixel.
    for (const auto& size : std::vector<std::pair<int, int>>{{37, 23}, {1, 1}, {1, 17}, {17, 1}}) {
        for (int t = 0; t < SLIDE_TRANSITION_COUNT; ++t) {
            SCOPED_TRACE("transition " + std::to_string(t) + " at " + std::to_string(size.first) +
                         "x" + std::to_string(size.second));
            Context ctx(size.first, size.second);
            ASSERT_EQ(ctx.c.display.bitCount, GetParam());
            FillPattern(&ctx.c.display, 1);
            FillPattern(&ctx.c.source, 2);
            const ScreenDib old = ctx.c.display;
            ASSERT_TRUE(SlideTransitions[t].begin(&ctx.c));
            // The step at 0 is checked before any other, while the display still holds the old
            // picture.
            SlideTransitions[t].step(&ctx.c, 0);
            EXPECT_TRUE(SameColours(ctx.c.display, old));
            // The steps run on one display as in a real show, each on top of what the last one
            // left. Only the final picture is compared, here with the fourth byte included.
            for (int p = 10; p <= 100; p += 10)
                SlideTransitions[t].step(&ctx.c, p);
            EXPECT_TRUE(SameRows(ctx.c.display, ctx.c.source));
            SlideTransitions[t].end(&ctx.c);
            EXPECT_FALSE(ctx.c.begun);
        }
    }
}

// At 30 percent of a 40 x 20 window: pw = 12, ph = 6, and the 16.16 corner sizes cx = 11 and
// cy = 5. Each copy: destination x, y, width, height, source x, y, and whether the source is the
// snapshot of the old picture.
struct Copy {
    int x, y, w, h, sx, sy;
    bool snapshot;
};
struct Case {
    int transition;
    std::vector<Copy> copies;
};
// The corner sizes fall one short of pw and ph through truncation: 30 percent in 16.16 is 19660,
// and 40 * 19660 / 65536 is 11.9995, cut to 11; 20 gives 5.9998, cut to 5. In case 18 the four
// strips meet without overlapping, as 5 + 29 = 34. In case 31 the last strip starts at 38 and is
// cut to 2 by the right edge. The numbers not listed are the stretches, clock wipes and fade,
// which have tests of their own.
const Case kCopyCases[] = {
    {0, {{0, 0, 12, 20, 28, 0, false}}},
    {1, {{0, 0, 40, 6, 0, 14, false}}},
    {2, {{28, 0, 12, 20, 0, 0, false}}},
    {3, {{0, 14, 40, 6, 0, 0, false}}},
    {4, {{0, 0, 11, 5, 29, 15, false}}},
    {5, {{29, 0, 11, 5, 0, 15, false}}},
    {6, {{0, 15, 11, 5, 29, 0, false}}},
    {7, {{29, 15, 11, 5, 0, 0, false}}},
    {8, {{0, 0, 12, 20, 0, 0, false}}},
    {9, {{0, 0, 40, 6, 0, 0, false}}},
    {10, {{28, 0, 12, 20, 28, 0, false}}},
    {11, {{0, 14, 40, 6, 0, 14, false}}},
    {12, {{0, 0, 11, 5, 0, 0, false}}},
    {13, {{29, 0, 11, 5, 29, 0, false}}},
    {14, {{0, 15, 11, 5, 0, 15, false}}},
    {15, {{29, 15, 11, 5, 29, 15, false}}},
    {16, {{0, 0, 6, 20, 0, 0, false}, {34, 0, 6, 20, 34, 0, false}}},
    {17, {{0, 0, 40, 3, 0, 0, false}, {0, 17, 40, 3, 0, 17, false}}},
    {18,
     {{0, 0, 5, 20, 0, 0, false},
      {34, 0, 6, 20, 34, 0, false},
      {5, 0, 29, 2, 5, 0, false},
      {5, 17, 29, 3, 5, 17, false}}},
    {19, {{14, 7, 11, 5, 14, 7, false}}},
    {31, {{6, 0, 4, 20, 6, 0, false}, {22, 0, 4, 20, 22, 0, false}, {38, 0, 2, 20, 38, 0, false}}},
    {32, {{0, 6, 40, 4, 0, 6, false}}},
    {35, {{0, 0, 28, 20, 12, 0, true}, {28, 0, 12, 20, 0, 0, false}}},
    {36, {{12, 0, 28, 20, 0, 0, true}, {0, 0, 12, 20, 28, 0, false}}},
    {37, {{0, 0, 40, 14, 0, 6, true}, {0, 14, 40, 6, 0, 0, false}}},
    {38, {{0, 6, 40, 14, 0, 0, true}, {0, 0, 40, 6, 0, 14, false}}},
};

TEST_P(SlideTransitionsTest, CopiesAtThirtyPercentCoverTheRegionsOfTheirTable) {
    const DepthGuard depth(GetParam());
    for (const Case& c : kCopyCases) {
        SCOPED_TRACE("transition " + std::to_string(c.transition));
        Context ctx(40, 20);
        FillPattern(&ctx.c.display, 3);
        FillPattern(&ctx.c.source, 4);
        // Starts as the old picture, so every pixel outside the listed copies is also required to
        // be unchanged.
        ScreenDib expected = ctx.c.display;
        const ScreenDib old = ctx.c.display;
        // Snapshot copies read from old, not from expected: in case 36 the picture moves right by
        // 12, and column 24 would otherwise be read from column 12 after that had been
        // overwritten.
        for (const Copy& copy : c.copies)
            CopyPixels(&expected, copy.snapshot ? old : ctx.c.source, copy.x, copy.y, copy.w,
                       copy.h, copy.sx, copy.sy);
        ASSERT_TRUE(SlideTransitions[c.transition].begin(&ctx.c));
        SlideTransitions[c.transition].step(&ctx.c, 30);
        EXPECT_TRUE(SameRows(ctx.c.display, expected));
        SlideTransitions[c.transition].end(&ctx.c);
    }
}

// Reads one channel on a scale of 0 to 255, numbered as the bytes lie in memory: 0 blue, 1 green,
// 2 red. At 16 bits the low bits are lost, so red 4 reads as 0 and red 40 as 40.
int Channel(const ScreenDib& dib, int x, int y, int channel) {
    const uint8_t* p = dib.Row(y) + x * BytesPerPixel(dib);
    if (dib.bitCount == 16) {
        const int v = p[0] | p[1] << 8;
        return channel == 2 ? (v >> 11) << 3 : channel == 1 ? ((v >> 5) & 63) << 2 : (v & 31) << 3;
    }
    return p[channel];
}

TEST_P(SlideTransitionsTest, StretchesFillTheirRectangleWithTheWholeNewPicture) {
    const DepthGuard depth(GetParam());
    // Destination rectangles at 30 percent of 40 x 20.
    const std::vector<std::pair<int, RECT>> cases = {
        {20, {0, 0, 12, 20}},  {21, {0, 0, 40, 6}},  {22, {28, 0, 40, 20}}, {23, {0, 14, 40, 20}},
        {24, {0, 0, 11, 5}},   {25, {29, 0, 40, 5}}, {26, {0, 15, 11, 20}}, {27, {29, 15, 40, 20}},
        {28, {14, 0, 26, 20}}, {29, {0, 7, 40, 13}}, {30, {14, 7, 25, 12}},
    };
    for (const auto& [t, r] : cases) {
        SCOPED_TRACE("transition " + std::to_string(t));
        Context ctx(40, 20);
        FillPattern(&ctx.c.display, 5);
        FillGradient(&ctx.c.source);
        const ScreenDib old = ctx.c.display;
        ASSERT_TRUE(SlideTransitions[t].begin(&ctx.c));
        SlideTransitions[t].step(&ctx.c, 30);
        const int w = r.right - r.left, h = r.bottom - r.top;
        // The largest difference over the whole rectangle, so that a bad stretch gives one failure
        // and not one for each pixel.
        int worst = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) {
                // Right and bottom are exclusive, as usual for a RECT.
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                for (int ch = 0; ch < 3; ++ch) {
                    // Outside the rectangle no tolerance applies: the old picture must be
                    // untouched.
                    if (!inside) {
                        ASSERT_EQ(Channel(ctx.c.display, x, y, ch), Channel(old, x, y, ch))
                            << x << "," << y;
                        continue;
                    }
                    // The source point this pixel's centre maps to.
                    const int sx = std::min(39, (2 * (x - r.left) + 1) * 40 / (2 * w));
                    // Doubling keeps the half pixel of the centre in whole numbers. With h = 5,
                    // row 0 maps to 1 * 20 / 10 = 2 and row 4 to 9 * 20 / 10 = 18.
                    const int sy = std::min(19, (2 * (y - r.top) + 1) * 20 / (2 * h));
                    worst = std::max(worst, std::abs(Channel(ctx.c.display, x, y, ch) -
                                                     Channel(ctx.c.source, sx, sy, ch)));
                }
            }
        // A smoothing filter averages a few neighbours of a picture changing by 8 a row.
        EXPECT_LE(worst, 24);
        SlideTransitions[t].end(&ctx.c);
    }
}

TEST_P(SlideTransitionsTest, CrossFadeFollowsItsRoundingFormula) {
    const DepthGuard depth(GetParam());
    Context ctx(16, 4);
    FillPattern(&ctx.c.display, 6);
    FillPattern(&ctx.c.source, 7);
    const ScreenDib old = ctx.c.display;
    const int p = 30;
    // The weight of the new picture in 16.16: 30 * 65536 / 100 is cut to 19660.
    const int64_t f = int64_t{p} * 65536 / 100;
    ASSERT_TRUE(SlideTransitions[39].begin(&ctx.c));
    SlideTransitions[39].step(&ctx.c, p);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* o = old.Row(y) + x * BytesPerPixel(old);
            const uint8_t* n = ctx.c.source.Row(y) + x * BytesPerPixel(old);
            const uint8_t* d = ctx.c.display.Row(y) + x * BytesPerPixel(old);
            if (GetParam() == 16) {
                const int ov = o[0] | o[1] << 8, nv = n[0] | n[1] << 8, dv = d[0] | d[1] << 8;
                const int shifts[3] = {11, 5, 0}, masks[3] = {31, 63, 31};
                for (int k = 0; k < 3; ++k) {
                    // Each field is blended on its own, with 32768 as the half that rounds to
                    // nearest. From 10 to 20 the sum is 884728, which shifts down to 13.
                    const int64_t a = (ov >> shifts[k]) & masks[k],
                                  b = (nv >> shifts[k]) & masks[k];
                    EXPECT_EQ((dv >> shifts[k]) & masks[k],
                              (a * 65536 + 32768 + (b - a) * f) >> 16);
                }
                continue;
            }
            // Blue and green subtract a rounded difference, while red below adds one. Both come to
            // the same value, because 32767 here matches 32768 there once the sign is turned: from
            // 100 to 50 each gives 85.
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(d[k],
                          static_cast<uint8_t>(o[k] - ((int64_t{o[k] - n[k]} * f + 32767) >> 16)));
            EXPECT_EQ(d[2], static_cast<uint8_t>(
                                (int64_t{n[2] - o[2]} * f + o[2] * 65536 + 32768) >> 16));
            if (GetParam() == 32) {
                EXPECT_EQ(d[3], n[3]);
            }
        }
    SlideTransitions[39].end(&ctx.c);
    EXPECT_FALSE(ctx.c.snapshot.Valid());
}

// Only depths whose pixels hold their own colour channels; 8 bits has a separate test below.
INSTANTIATE_TEST_SUITE_P(Depths, SlideTransitionsTest, ::testing::Values(16, 24, 32));

// Has no depth parameter: each test sets the one depth it needs.
class SlideTransitionsOtherTest : public FrameworkTest {};

TEST_F(SlideTransitionsOtherTest, ClockWipeAtAQuarterCoversTheUpperQuarterOfItsTurn) {
    // The pixel comparisons below count on 4 bytes per pixel.
    const DepthGuard depth(32);
    for (const bool clockwise : {true, false}) {
        Context ctx(40, 40);
        FillPattern(&ctx.c.display, 8);
        FillPattern(&ctx.c.source, 9);
        const ScreenDib old = ctx.c.display;
        const int t = clockwise ? 33 : 34;
        ASSERT_TRUE(SlideTransitions[t].begin(&ctx.c));
        SlideTransitions[t].step(&ctx.c, 25);
        auto isNew = [&](int x, int y) {
            return std::memcmp(ctx.c.display.Row(y) + 4 * x, ctx.c.source.Row(y) + 4 * x, 4) == 0;
        };
        auto isOld = [&](int x, int y) {
            return std::memcmp(ctx.c.display.Row(y) + 4 * x, old.Row(y) + 4 * x, 4) == 0;
        };
        // Away from the sweep's edges: the quadrant swept is new, the other three old.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // Leaves out columns and rows 19 to 21, where the edges of the sweep run and
                // rounding may decide a pixel either way.
                if (std::abs(x - 20) <= 1 || std::abs(y - 20) <= 1)
                    continue;
                const bool upper = y<20, right = x> 20;
                // A quarter turn from the top ends at the right when clockwise and at the left
                // otherwise, so the lower half must still be old in both directions.
                const bool swept = upper && (clockwise ? right : !right);
                EXPECT_TRUE(swept ? isNew(x, y) : isOld(x, y))
                    << (clockwise ? "clockwise " : "counter-clockwise ") << x << "," << y;
            }
        SlideTransitions[t].end(&ctx.c);
    }
}

TEST_F(SlideTransitionsOtherTest, OnAnEightBitScreenTheFadeShowsTheNewPictureFromItsFirstStep) {
    const DepthGuard depth(8);
    Context ctx(20, 10);
    ASSERT_EQ(ctx.c.display.bitCount, 8);
    FillPattern(&ctx.c.display, 10);
    FillPattern(&ctx.c.source, 11);
    ASSERT_TRUE(SlideTransitions[39].begin(&ctx.c));
    // A single step at 10 percent must already give the whole new picture, with no blend between.
    SlideTransitions[39].step(&ctx.c, 10);
    EXPECT_TRUE(SameRows(ctx.c.display, ctx.c.source));
    SlideTransitions[39].end(&ctx.c);
}

TEST_F(SlideTransitionsOtherTest, BeginDrawsThePendingPictureCentredOnTheBackground) {
    const DepthGuard depth(24);
    Context ctx(30, 20);
    // Set before begin, which paints the area around the picture.
    ctx.c.background = RGB(10, 20, 30);
    // A 10 x 4 red DIB: smaller than the window, so drawn 1:1 at (10, 8).
    HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + 32 * 4);
    // Ten pixels of 3 bytes are 30, padded to the 32 bytes a DIB row needs as a multiple of four.
    // A 24-bit DIB has no colour table, so the bits follow the header directly. All rows are
    // alike, so their bottom-up order does not matter.
    auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    *h = {sizeof(BITMAPINFOHEADER), 10, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    uint8_t* bits = reinterpret_cast<uint8_t*>(h + 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) {
            bits[y * 32 + 3 * x] = 0;
            bits[y * 32 + 3 * x + 1] = 0;
            bits[y * 32 + 3 * x + 2] = 255;
        }
    GlobalUnlock(dib);
    // The context takes over the handle, so the test does not free it; begin must leave this
    // member empty.
    ctx.c.pendingDib.Reset(dib);
    ASSERT_TRUE(SlideTransitions[8].begin(&ctx.c));
    EXPECT_FALSE(ctx.c.pendingDib);
    // Turns the blue, green, red order of the buffer into a COLORREF.
    auto at = [&](int x, int y) {
        const uint8_t* p = ctx.c.source.Row(y) + 3 * x;
        return RGB(p[2], p[1], p[0]);
    };
    // The picture covers x 10 to 19 and y 8 to 11, from (30 - 10) / 2 and (20 - 4) / 2. Two
    // opposite corners must be red, and the pixels just left of it and just below it background.
    EXPECT_EQ(at(10, 8), RGB(255, 0, 0));
    EXPECT_EQ(at(19, 11), RGB(255, 0, 0));
    EXPECT_EQ(at(9, 8), RGB(10, 20, 30));
    EXPECT_EQ(at(10, 12), RGB(10, 20, 30));
    SlideTransitions[8].end(&ctx.c);
}

} // namespace slide_transitions_test
} // namespace
