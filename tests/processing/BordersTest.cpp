/*
 * Checks the drawing of coloured borders and drop shadows around a picture. The helpers create an
 * empty page from the source, let AddImageBorder or AddDropShadow give it its size and pixels, and
 * return it; the tests then compare it pixel by pixel with the source and the expected
 * surroundings. The soft shadow is compared with a canvas built here and run through GaussianBlur,
 * so that test depends on the blur but does not check it.
 */
#include "processing/Borders.h"
#include "FilterTestSupport.h"
#include "core/ErrorCodes.h"
#include "processing/GaussianBlur.h"

#include <gtest/gtest.h>

namespace {
namespace borders_test {

using namespace filtertest;

// The blue part goes into the value field. Expected bytes in the tests follow the pixel order
// blue, green, red, the reverse of the arguments here.
ColorValue Rgb(int r, int g, int b, int alpha = 255) {
    ColorValue c;
    c.model = PIXEL_RGB;
    c.value = b, c.green = g, c.red = r, c.alpha = alpha;
    return c;
}

// Without a code pointer the call is expected to succeed. With one, the result is handed to the
// caller instead, which is how the refusals are tested. The cast is needed because NewPage cannot
// be called on a const image.
optest::Image Bordered(const CRasterImage* source, const BorderSettings& border,
                       const DropShadowSettings* inner = nullptr, int* code = nullptr) {
    optest::Image out(const_cast<CRasterImage*>(source)->NewPage(0));
    int result = AddImageBorder(out.get(), source, &border, inner, nullptr);
    if (code != nullptr)
        *code = result;
    else
        EXPECT_EQ(result, 0);
    return out;
}

optest::Image Shadowed(const CRasterImage* source, const DropShadowSettings& shadow) {
    optest::Image out(const_cast<CRasterImage*>(source)->NewPage(0));
    EXPECT_EQ(AddDropShadow(out.get(), source, &shadow, nullptr), 0);
    return out;
}

// Each pixel of out: the source's pixel at (x - dx, y - dy) inside the picture rectangle, the
// given bytes elsewhere.
void ExpectFramed(const Grid& out, const Grid& source, int px, int py, int pw, int ph, int sx,
                  int sy, const std::vector<uint8_t>& frame) {
    // The picture rectangle lies at (px, py) in the output and shows the source from (sx, sy) on.
    // With px 3 and sx 0 the output's column 3 is the source's column 0; with both at 2 the
    // picture stays where it was and its edge is covered.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const bool inside = x >= px && x < px + pw && y >= py && y < py + ph;
            const uint8_t* got = out.At(x, y);
            // The source is read only inside the rectangle, so an empty one, with pw and ph 0,
            // expects the frame everywhere.
            std::vector<uint8_t> expected =
                inside ? std::vector<uint8_t>(source.At(x - px + sx, y - py + sy),
                                              source.At(x - px + sx, y - py + sy) + source.bytes)
                       : frame;
            ASSERT_EQ(std::vector<uint8_t>(got, got + out.bytes), expected) << x << "," << y;
        }
}

TEST(AddImageBorder, GrowsOrCoversByStyle) {
    // Border widths are left, top, right and bottom, followed by the style: nonzero grows the
    // image, 0 covers its edge. Growing 8 x 6 by 3, 2, 4, 1 gives 15 x 9. Covering with 2, 1, 1, 3
    // keeps 8 x 6 and leaves 5 x 2 of the picture visible.
    struct Case {
        const char* name;
        int32_t format, alpha;
        BorderSettings border;
        std::vector<uint8_t> frame; // the colour in the layout's bytes
        int width, height, px, py, pw, ph, sx, sy;
    } cases[] = {
        {"grow rgb",
         PIXEL_RGB,
         0,
         {3, 2, 4, 1, 1, Rgb(10, 20, 30)},
         {30, 20, 10},
         15,
         9,
         3,
         2,
         8,
         6,
         0,
         0},
        {"grow grey alpha",
         PIXEL_GREY,
         1,
         {0, 1, 2, 0, 7, Rgb(255, 255, 255, 40)},
         {255, 40},
         10,
         7,
         0,
         1,
         8,
         6,
         0,
         0},
        {"cover rgba",
         PIXEL_RGB,
         1,
         {2, 1, 1, 3, 0, Rgb(1, 2, 3, 200)},
         {3, 2, 1, 200},
         8,
         6,
         2,
         1,
         5,
         2,
         2,
         1},
        {"nothing", PIXEL_GREY, 0, {0, 0, 0, 0, 1, Rgb(0, 0, 0)}, {0}, 8, 6, 0, 0, 8, 6, 0, 0},
        // Left 10 on a width of 8 is cut to 8 and right to 0: all border.
        {"cover all",
         PIXEL_GREY,
         0,
         {10, 0, 5, 0, 0, Rgb(255, 255, 255)},
         {255},
         8,
         6,
         0,
         0,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        auto source = RandomImage(c.format, c.alpha, 8, 6, 61);
        auto out = Bordered(source.get(), c.border);
        // The size is settled first, since the pixel check walks over whatever size the output
        // has.
        ASSERT_EQ(out->width, c.width) << c.name;
        ASSERT_EQ(out->rowCount, c.height) << c.name;
        ExpectFramed(ReadGrid(out.get()), ReadGrid(source.get()), c.px, c.py, c.pw, c.ph, c.sx,
                     c.sy, c.frame);
    }
}

TEST(AddImageBorder, BitsPalettesAndRefusals) {
    // Two-level: a white frame of one pixel around a black 9 x 2 picture.
    auto bits = optest::MakeImage(PIXEL_BILEVEL, 0, 9, 2, {0x00, 0x00, 0x00, 0x00}, 1);
    BorderSettings white = {1, 1, 1, 1, 1, Rgb(255, 255, 255)};
    auto framed = Bordered(bits.get(), white);
    // The result is 11 x 4 with two bytes a row. A full row is eleven set bits, FF E0; a picture
    // row is one set bit, nine clear and one set, 80 20. The five spare bits at the end stay
    // clear.
    EXPECT_EQ(optest::RowBytes(framed.get()),
              (std::vector<uint8_t>{0xFF, 0xE0, 0x80, 0x20, 0x80, 0x20, 0xFF, 0xE0}));

    // Palette: the nearest entry, and the palette carried over.
    std::vector<RGBQUAD> palette = {{0, 0, 0, 0}, {0, 0, 250, 0}, {255, 255, 255, 0}};
    auto indexed = optest::MakeImage(PIXEL_PALETTE, 0, 2, 1, {2, 2}, 8, palette);
    // Palette entries are stored blue, green, red, so entry 1 is a red of 250, the nearest to the
    // 255 asked for. The one border column on the left therefore gets index 1.
    BorderSettings red = {1, 0, 0, 0, 1, Rgb(255, 0, 0)};
    auto out = Bordered(indexed.get(), red);
    EXPECT_EQ(optest::RowBytes(out.get()), (std::vector<uint8_t>{1, 2, 2}));
    EXPECT_EQ(out->paletteEntries, 3);

    int code = 0;
    auto wide = optest::MakeImage(PIXEL_RGB, 0, 2, 2, {}, 16);
    Bordered(wide.get(), red, nullptr, &code);
    EXPECT_EQ(code, int(ERR_UNSUPPORTED));
    auto plain = optest::MakeImage(PIXEL_GREY, 0, 2, 2);
    // A negative width is refused, not taken as 0 or as a crop.
    BorderSettings negative = {-3, 0, 0, 0, 1, Rgb(0, 0, 0)};
    Bordered(plain.get(), negative, nullptr, &code);
    EXPECT_EQ(code, 87);
    // The border alone is just at the limit; the picture's 2 columns push the new width over it.
    BorderSettings huge = {MAX_IMAGE_SIDE, 0, 0, 0, 1, Rgb(0, 0, 0)};
    Bordered(plain.get(), huge, nullptr, &code);
    EXPECT_EQ(code, int(ERR_BAD_IMAGE_SIZE));
}

TEST(AddDropShadow, HardShadowGeometry) {
    auto source = RandomImage(PIXEL_RGB, 0, 100, 50, 3);
    // The first colour is the shadow's, the second the background's; then come the distance of 5
    // and the soft switch. The canvas grows by the distance on the right and at the bottom, from
    // 100 x 50 to 105 x 55.
    const DropShadowSettings shadow = {Rgb(0, 0, 0), Rgb(255, 255, 255), 5, 0};
    auto out = Shadowed(source.get(), shadow);
    ASSERT_EQ(out->width, 105);
    ASSERT_EQ(out->rowCount, 55);
    const Grid o = ReadGrid(out.get()), s = ReadGrid(source.get());
    for (int y = 0; y < 55; ++y)
        for (int x = 0; x < 105; ++x) {
            // The picture lies on top, then the shadow moved by (5, 5), then the background, which
            // is left in two corners: (102, 3) and (2, 52) are white, while (102, 20) is black.
            const uint8_t* got = o.At(x, y);
            std::vector<uint8_t> expected;
            if (x < 100 && y < 50)
                expected.assign(s.At(x, y), s.At(x, y) + 3);
            else if (x >= 5 && y >= 5)
                expected = {0, 0, 0};
            else
                expected = {255, 255, 255};
            ASSERT_EQ(std::vector<uint8_t>(got, got + 3), expected) << x << "," << y;
        }
    // A soft shadow on a palette image is drawn hard.
    auto indexed = optest::MakeImage(PIXEL_PALETTE, 0, 4, 3, std::vector<uint8_t>(12, 9));
    const DropShadowSettings soft = {Rgb(0, 0, 0), Rgb(255, 255, 255), 2, 1};
    DropShadowSettings hard = soft;
    hard.soft = 0;
    // Everything but the soft switch is equal, so the bytes must be too.
    EXPECT_EQ(optest::RowBytes(Shadowed(indexed.get(), soft).get()),
              optest::RowBytes(Shadowed(indexed.get(), hard).get()));
}

TEST(AddDropShadow, SoftShadowIsTheBlurredCanvasUnderThePicture) {
    auto source = RandomImage(PIXEL_GREY, 0, 20, 12, 4);
    const DropShadowSettings shadow = {Rgb(0, 0, 0), Rgb(255, 255, 255), 5, 1};
    optest::RecordingSink sink;
    optest::Image out(source->NewPage(0));
    ASSERT_EQ(AddDropShadow(out.get(), source.get(), &shadow, &sink), 0);
    ASSERT_EQ(out->width, 25);
    ASSERT_EQ(out->rowCount, 17);
    // The first progress total is 63: the picture's 12 rows once and the canvas's 17 rows three
    // times.
    EXPECT_EQ(sink.begins.front(), 12 + 17 * 3);

    // The canvas: white with a black 20 x 12 rectangle at (2, 2); blurred with radius 10.
    std::vector<uint8_t> canvas(25 * 17, 255);
    // The rectangle fills columns 2 to 21 and rows 2 to 13, which leaves 2 pixels free at the left
    // and top and 3 at the right and bottom. The hard shadow of the same distance starts at 5
    // instead.
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 22; ++x)
            canvas[y * 25 + x] = 0;
    auto plain = optest::MakeImage(PIXEL_GREY, 0, 25, 17, canvas);
    const GaussianBlurParams blur = {10.0f};
    int code = 0;
    // Blurring the canvas with the filter itself ties the shadow to its exact bytes; a change to
    // the blur should move both sides together.
    auto blurred = RunFilter(GaussianBlur, plain.get(), 0, &blur, &code);
    ASSERT_EQ(code, 0);
    const Grid o = ReadGrid(out.get()), b = ReadGrid(blurred.get()), s = ReadGrid(source.get());
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 25; ++x)
            ASSERT_EQ(o.At(x, y)[0], x < 20 && y < 12 ? s.At(x, y)[0] : b.At(x, y)[0])
                << x << "," << y;
    // The shadow is darker at the lower right than the background at the top right.
    EXPECT_LT(o.At(21, 13)[0], o.At(24, 0)[0]);
}

} // namespace borders_test
} // namespace
