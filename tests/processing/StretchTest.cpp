/*
 * Checks nearest-neighbour stretching and selection cropping on pictures small enough to compare
 * byte for byte. The table cases share a helper that stretches into a prefilled target and returns
 * its rows, so pixels the stretch must leave alone show up as the fill value. Bit-packed and
 * 16-bit pictures are stretched directly, and the crop test compares its result with a slice of
 * the source rows.
 */
#include "processing/Stretch.h"

#include "ProcessingTestSupport.h"
#include "core/ErrorCodes.h"

#include <gtest/gtest.h>

namespace {
namespace stretch_test {

using namespace optest;

// origin is the point of the stretched picture that lands on target pixel (0, 0), so {-1, -1}
// moves the picture one pixel right and down.
std::vector<uint8_t> Stretched(const CRasterImage* source, int32_t width, int32_t height,
                               POINT origin, SIZE size, RECT clip) {
    Image target = MakeLike(source, width, height);
    EXPECT_EQ(StretchImageNearest(target.get(), &origin, &size, &clip, source), 0);
    return RowBytes(target.get());
}
constexpr uint8_t E = 0xEE; // untouched

TEST(StretchImageNearest, ZoomOriginsAndClips) {
    Image source = MakeImage(PIXEL_GREY, 0, 3, 2, {1, 2, 3, 4, 5, 6});
    const RECT all = {-1000, -1000, 1000, 1000};
    // A clip excludes its right and bottom edges: {1, 1, 3, 2} admits columns 1 and 2 of row 1.
    // Shrinking 3 columns to 2 must take columns 0 and 2; x * 3 / 2 would take column 1 second.
    struct Case {
        const char* name;
        int32_t width, height;
        POINT origin;
        SIZE size;
        RECT clip;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"same size", 4, 3, {0, 0}, {3, 2}, all, {1, 2, 3, E, 4, 5, 6, E, E, E, E, E}},
        {"zoom 2 from an odd origin", 4, 2, {1, 1}, {6, 4}, all, {1, 2, 2, 3, 4, 5, 5, 6}},
        {"negative origin leaves the margin",
         4,
         3,
         {-1, -1},
         {3, 2},
         all,
         {E, E, E, E, E, 1, 2, 3, E, 4, 5, 6}},
        {"clip left of the origin", 2, 2, {0, 0}, {3, 2}, {-5, -5, 0, 2}, {E, E, E, E}},
        {"clip outside the stretched size", 2, 2, {0, 0}, {3, 2}, {3, 0, 9, 9}, {E, E, E, E}},
        {"clip inside", 3, 2, {0, 0}, {3, 2}, {1, 1, 3, 2}, {E, E, E, E, 5, 6}},
        {"one pixel wide takes column 0", 1, 2, {0, 0}, {1, 2}, all, {1, 4}},
        {"shrink keeps both ends", 2, 1, {0, 0}, {2, 1}, all, {1, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Stretched(source.get(), c.width, c.height, c.origin, c.size, c.clip), c.expected)
            << c.name;

    Image bits = MakeImage(PIXEL_BILEVEL, 0, 2, 1, {0x40});
    // Pixels 0, 1 double to 0, 0, 1, 1. The byte's four unused bits are compared too, so the
    // target starts from 0.
    Image out = MakeLike(bits.get(), 4, 1, 0);
    POINT origin = {0, 0};
    SIZE size = {4, 1};
    ASSERT_EQ(StretchImageNearest(out.get(), &origin, &size, &all, bits.get()), 0);
    EXPECT_EQ(RowBytes(out.get()), std::vector<uint8_t>{0x30});

    Image wide = MakeImage(PIXEL_GREY, 0, 2, 2, {}, 16);
    Image target = MakeLike(wide.get(), 2, 2);
    EXPECT_EQ(StretchImageNearest(target.get(), &origin, &size, &all, wide.get()),
              int(ERR_UNSUPPORTED));
}

TEST(CropToSelection, CopiesTheSelection) {
    Image source = MakeImage(PIXEL_RGB, 1, 4, 3, Noise(48, 2));
    Image whole(CreateRasterImage(0));
    ASSERT_EQ(CropToSelection(whole.get(), source.get(), nullptr), 0);
    EXPECT_EQ(RowBytes(whole.get()), RowBytes(source.get()));
    source->SetSelection({2, 1, 1, 1});
    Image one(CreateRasterImage(0));
    ASSERT_EQ(CropToSelection(one.get(), source.get(), nullptr), 0);
    EXPECT_EQ(one->width, 1);
    std::vector<uint8_t> all = RowBytes(source.get());
    // Four bytes per pixel put column 2 of row 1 at 16 + 2 * 4 = 24.
    EXPECT_EQ(RowBytes(one.get()), std::vector<uint8_t>(all.begin() + 24, all.begin() + 28));
    EXPECT_EQ(CropToSelection(nullptr, source.get(), nullptr), 87);
}

} // namespace stretch_test
} // namespace
