// Composing overlay lists onto a target: placement by percent and pixels, shrinking, turning,
// measuring, and the list's failures.
#include "editing/OverlayImage.h"

#include "tests/support/ImageFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>

namespace {
namespace overlay_compose_test {

struct Box {
    int32_t x, y, width, height;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.x << ", " << b.y << ", " << b.width << " x " << b.height << ")";
}

// The bounds of the target's pixels that are no longer black (RGB, 8 bits).
Box PaintedBox(const CRasterImage* target) {
    const std::string pixels = PackedRows(target);
    int32_t left = target->width, top = target->rowCount, right = -1, bottom = -1;
    for (int32_t y = 0; y < target->rowCount; ++y) {
        for (int32_t x = 0; x < target->width; ++x) {
            const size_t at = (static_cast<size_t>(y) * target->width + x) * 3;
            if (pixels[at] == 0 && pixels[at + 1] == 0 && pixels[at + 2] == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {0, 0, 0, 0};
    return {left, top, right - left + 1, bottom - top + 1};
}

uint8_t RedAt(const CRasterImage* target, int32_t x, int32_t y) {
    return static_cast<uint8_t>(
        PackedRows(target)[(static_cast<size_t>(y) * target->width + x) * 3]);
}

ImagePtr Black(int32_t width, int32_t height) {
    return MakeImage(PIXEL_RGB, 0, width, height);
}

// An RGB overlay whose red channel tells its column (1 + x modulo 250), so a cut shows where
// the copy started.
ImagePtr Columns(int32_t width, int32_t height) {
    return MakeSampledImage({PIXEL_RGB, 0, 8, {}}, width, height,
                            [](int32_t x, int32_t, int32_t) { return 1u + x % 250; });
}

OverlayItem Item(CRasterImage* image, int32_t x, uint32_t xPercent, int32_t y, uint32_t yPercent) {
    OverlayItem item = OverlayDefaultPlacement;
    item.image = image;
    item.x = x;
    item.xIsPercent = xPercent;
    item.y = y;
    item.yIsPercent = yPercent;
    item.opacity = 255;
    return item;
}

TEST(OverlayCompose, PlacesByPercentAndPixelsAndShrinksToFit) {
    struct Case {
        const char* name;
        int32_t width, height; // of the overlay, on a 400 x 300 target
        int32_t x;
        uint32_t xPercent;
        int32_t y;
        uint32_t yPercent;
        uint32_t shrink;
        Box expected;
        uint8_t redAtLeftEdge; // the red of the painted area's first column; 0 not checked
    };
    const Case cases[] = {
        {"default centred", 100, 50, 50, 1, 50, 1, 0, {150, 125, 100, 50}, 1},
        {"0 percent", 100, 50, 0, 1, 0, 1, 0, {0, 0, 100, 50}, 1},
        {"100 percent", 100, 50, 100, 1, 100, 1, 0, {300, 250, 100, 50}, 1},
        // (400 - 600) x 50 / 100 = -100: cut on both sides, the copy starts at column 100.
        {"wider than the target", 600, 50, 50, 1, 0, 1, 0, {0, 0, 400, 50}, 101},
        {"-10 pixels from the right", 100, 50, -10, 0, 20, 0, 0, {290, 20, 100, 50}, 1},
        {"wholly outside", 100, 50, 500, 0, 0, 0, 0, {0, 0, 0, 0}, 0},
        {"shrunk at 0, 0", 800, 600, 0, 0, 0, 0, 1, {0, 0, 400, 300}, 0},
        {"shrunk at 50 percent", 800, 600, 50, 1, 50, 1, 1, {0, 0, 400, 300}, 0},
        // Room of 300 x 200 from (100, 100): the height's ratio of 2/3 keeps the proportions.
        {"shrunk into the room left", 400, 300, 100, 0, 100, 0, 1, {100, 100, 267, 200}, 0},
        {"fits: not resized", 100, 50, 10, 0, 10, 0, 1, {10, 10, 100, 50}, 1},
    };
    for (const Case& c : cases) {
        ImagePtr target = Black(400, 300);
        ImagePtr overlay = Columns(c.width, c.height);
        OverlayItem item = Item(overlay.get(), c.x, c.xPercent, c.y, c.yPercent);
        item.shrinkToFit = c.shrink;
        ASSERT_EQ(ComposeOverlays(target.get(), &item, 1, 0, nullptr), 0) << c.name;
        const Box box = PaintedBox(target.get());
        EXPECT_EQ(box, c.expected) << c.name;
        if (c.redAtLeftEdge != 0) {
            EXPECT_EQ(RedAt(target.get(), box.x, box.y), c.redAtLeftEdge) << c.name;
        }
    }
}

TEST(OverlayCompose, TurnedOverlayInPixelsKeepsTheUnturnedCentre) {
    ImagePtr target = Black(400, 300);
    ImagePtr overlay = MakeLike(target.get(), 100, 50, 0xFF);
    OverlayItem item = Item(overlay.get(), 150, 0, 125, 0);
    item.angle = 90;
    ASSERT_EQ(ComposeOverlays(target.get(), &item, 1, 0, nullptr), 0);
    const Box box = PaintedBox(target.get());
    EXPECT_EQ(box.width, 50);
    EXPECT_EQ(box.height, 100);
    // The unturned overlay covered 150..249 x 125..174: centre (199.5, 149.5). The turn is about
    // the integer centre, so the turned one's lies within a pixel of it (in half pixels here).
    EXPECT_LE(std::abs((2 * box.x + box.width - 1) - 399), 2) << box;
    EXPECT_LE(std::abs((2 * box.y + box.height - 1) - 299), 2) << box;
    EXPECT_NE(item.xOffset, 0);
    EXPECT_NE(item.yOffset, 0);
    // The image the item owns is not replaced by the turned one.
    EXPECT_EQ(item.image, overlay.get());
    EXPECT_EQ(overlay->width, 100);
    // An item placed in percent keeps its offsets: the percent is of the turned size.
    OverlayItem centred = Item(overlay.get(), 50, 1, 50, 1);
    centred.angle = 90;
    ImagePtr second = Black(400, 300);
    ASSERT_EQ(ComposeOverlays(second.get(), &centred, 1, 0, nullptr), 0);
    EXPECT_EQ(centred.xOffset, 0);
    EXPECT_EQ(PaintedBox(second.get()), (Box{175, 100, 50, 100}));
}

TEST(OverlayCompose, MeasuringCountsRowsAndDrawsNothing) {
    ImagePtr target = Black(400, 300);
    ImagePtr small = MakeLike(target.get(), 100, 50, 0xFF);
    ImagePtr large = MakeLike(target.get(), 800, 600, 0xFF);
    OverlayItem items[4] = {
        Item(small.get(), 50, 1, 50, 1),   // 50 rows copied
        Item(nullptr, 0, 0, 0, 0),         // skipped
        Item(small.get(), 100, 0, 100, 0), // turned: 100 rows turned, 50 given alpha, 100 copied
        Item(large.get(), 0, 0, 0, 0),     // shrunk: 600 + 300 resampled, 300 copied
    };
    items[2].angle = 90;
    items[3].shrinkToFit = 1;
    const std::string before = PackedRows(target.get());
    EXPECT_EQ(ComposeOverlays(target.get(), items, 4, 1, nullptr), 50 + 250 + 1200);
    EXPECT_EQ(PackedRows(target.get()), before);
    // Outside the target nothing is copied: only the turn is counted.
    OverlayItem outside = Item(small.get(), 1000, 0, 0, 0);
    outside.angle = 90;
    EXPECT_EQ(PlaceOverlay(target.get(), 1, &outside, nullptr), 150);
}

TEST(OverlayCompose, ListsComposeInOrderAndStopAtTheFirstFailure) {
    ImagePtr target = Black(40, 30);
    ImagePtr red = MakeSampledImage({PIXEL_RGB, 0, 8, {}}, 10, 10,
                                    [](int32_t, int32_t, int32_t c) { return c == 0 ? 200u : 0u; });
    ImagePtr green =
        MakeSampledImage({PIXEL_RGB, 0, 8, {}}, 10, 10,
                         [](int32_t, int32_t, int32_t c) { return c == 1 ? 100u : 0u; });
    ImagePtr grey = MakeImage(PIXEL_GREY, 0, 10, 10);
    auto pixel = [&](int32_t x, int32_t y) {
        const std::string p = PackedRows(target.get());
        const size_t at = (static_cast<size_t>(y) * 40 + x) * 3;
        return std::array<int, 3>{static_cast<uint8_t>(p[at]), static_cast<uint8_t>(p[at + 1]),
                                  static_cast<uint8_t>(p[at + 2])};
    };
    // The later item lies on top; half opacity mixes with what is below.
    OverlayItem items[3] = {Item(red.get(), 0, 0, 0, 0), Item(green.get(), 5, 0, 0, 0),
                            Item(green.get(), 20, 0, 0, 0)};
    items[2].opacity = 128;
    ASSERT_EQ(ComposeOverlays(target.get(), items, 3, 0, nullptr), 0);
    EXPECT_EQ(pixel(2, 2), (std::array<int, 3>{200, 0, 0}));
    EXPECT_EQ(pixel(7, 2), (std::array<int, 3>{0, 100, 0}));
    EXPECT_NEAR(pixel(25, 2)[1], 50, 1);

    // A grey overlay cannot go onto an RGB target: what came before stays, what follows is not
    // drawn.
    ImagePtr fresh = Black(40, 30);
    target = std::move(fresh);
    OverlayItem failing[3] = {Item(red.get(), 0, 0, 0, 0), Item(grey.get(), 0, 0, 0, 0),
                              Item(green.get(), 20, 0, 0, 0)};
    EXPECT_NE(ComposeOverlays(target.get(), failing, 3, 0, nullptr), 0);
    EXPECT_EQ(pixel(2, 2), (std::array<int, 3>{200, 0, 0}));
    EXPECT_EQ(pixel(25, 2), (std::array<int, 3>{0, 0, 0}));

    // Bad arguments, and a list of empty items that draws nothing.
    OverlayItem empty[2] = {Item(nullptr, 0, 0, 0, 0), Item(nullptr, 0, 0, 0, 0)};
    EXPECT_EQ(ComposeOverlays(target.get(), empty, 0, 0, nullptr), 87);
    EXPECT_EQ(ComposeOverlays(nullptr, empty, 2, 0, nullptr), 87);
    EXPECT_EQ(ComposeOverlays(target.get(), nullptr, 2, 1, nullptr), 87);
    ImagePtr untouched = Black(40, 30);
    EXPECT_EQ(ComposeOverlays(untouched.get(), empty, 2, 0, nullptr), 0);
    EXPECT_EQ(PaintedBox(untouched.get()), (Box{0, 0, 0, 0}));
}

TEST(OverlayCompose, FreeingDeletesOwnedImagesOnly) {
    ImagePtr lent = MakeImage(PIXEL_RGB, 0, 4, 4);
    lent->notOwned = 1;
    auto* items = static_cast<OverlayItem*>(std::calloc(2, sizeof(OverlayItem)));
    ASSERT_NE(items, nullptr);
    items[0].image = MakeImage(PIXEL_RGB, 0, 4, 4).release();
    items[1].image = lent.get();
    FreeOverlayItems(items, 2);
    EXPECT_EQ(lent->width, 4); // still alive (the sanitizer build sees a use after free)
    lent->notOwned = 0;
    FreeOverlayItems(nullptr, 3);
}

} // namespace overlay_compose_test
} // namespace
