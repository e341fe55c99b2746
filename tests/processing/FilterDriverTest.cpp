/*
 * Tests what the filters share whatever their kernel: how the selection and FILTER_WHOLE_IMAGE
 * shape the result, which layouts and arguments are refused, and how progress and cancelling work.
 * Most tests send a random image through RunFilter, which makes the destination page. The refusal
 * tests call the filters directly, since they need to look at the destination after a failure or
 * pass an unsuitable one.
 */
#include "FilterTestSupport.h"
#include "core/ErrorCodes.h"
#include "processing/Convolution.h"

#include <gtest/gtest.h>

namespace {
namespace filter_driver_test {

using namespace filtertest;

// The weights add up to the divisor, 4 + 4 x 1 = 8, so an even area keeps its value.
const ConvolutionParams kBlur = {{0, 1, 0, 1, 4, 1, 0, 1, 0}, 8, 0};

TEST(FilterDriver, WholeImageKeepsEverythingOutsideTheSelection) {
    struct Case {
        const char* name;
        ImageSelection selection;
    } cases[] = {{"inside", {4, 3, 6, 5}},
                 {"left edge", {0, 2, 5, 4}},
                 {"right edge", {8, 0, 6, 9}},
                 {"full width", {0, 5, 14, 3}}};
    // The selections touch no edge, the left edge, the right edge over the full height (8 + 6 =
    // 14), and both sides, so rows are seen with copied pixels on either side, on one or on none.
    for (const Case& c : cases) {
        auto source = RandomImage(PIXEL_RGB, 1, 14, 9, 5);
        source->SetSelection(c.selection);
        int code = 0;
        optest::RecordingSink sink;
        auto whole =
            RunFilter(ApplyConvolution3x3, source.get(), FILTER_WHOLE_IMAGE, &kBlur, &code, &sink);
        ASSERT_EQ(code, 0) << c.name;
        ASSERT_EQ(whole->width, 14);
        ASSERT_EQ(whole->rowCount, 9);
        ImageSelection s = whole->GetSelection();
        EXPECT_EQ(
            std::make_tuple(s.x, s.y, s.width, s.height),
            std::make_tuple(c.selection.x, c.selection.y, c.selection.width, c.selection.height))
            << c.name;
        // Every destination row is one step, filtered or copied.
        EXPECT_EQ(sink.begins, std::vector<int32_t>{9}) << c.name;
        EXPECT_EQ(sink.steps.size(), 9u) << c.name;

        // The plain call yields only the selection and serves as the reference for the filtered
        // part of the whole image.
        auto part = RunFilter(ApplyConvolution3x3, source.get(), 0, &kBlur, &code);
        ASSERT_EQ(code, 0);
        EXPECT_EQ(part->width, c.selection.width);
        Grid w = ReadGrid(whole.get()), src = ReadGrid(source.get()), p = ReadGrid(part.get());
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 14; ++x) {
                const bool inside = x >= c.selection.x && x < c.selection.x + c.selection.width &&
                                    y >= c.selection.y && y < c.selection.y + c.selection.height;
                // Inside, the reference is shifted by the selection's corner: with a selection at
                // 4, 3 the pixel 5, 4 is compared with 1, 1. Outside, all four source bytes must
                // survive, even the colour under an alpha of 0, which filtering would clear.
                const uint8_t* expected =
                    inside ? p.At(x - c.selection.x, y - c.selection.y) : src.At(x, y);
                ASSERT_TRUE(std::equal(expected, expected + 4, w.At(x, y)))
                    << c.name << " at " << x << "," << y;
            }
    }
}

TEST(FilterDriver, WholeImageWithoutSelectionEqualsPlainCall) {
    auto source = RandomImage(PIXEL_GREY, 0, 12, 7, 9);
    int code = 0;
    auto a = RunFilter(SoftenImage, source.get(), FILTER_WHOLE_IMAGE, nullptr, &code);
    auto b = RunFilter(SoftenImage, source.get(), 0, nullptr, &code);
    EXPECT_EQ(optest::RowBytes(a.get()), optest::RowBytes(b.get()));
    // Without a selection the result reports the full image as its selection.
    ImageSelection s = a->GetSelection();
    EXPECT_EQ(std::make_tuple(s.x, s.y, s.width, s.height), std::make_tuple(0, 0, 12, 7));
}

TEST(FilterDriver, RefusesLayoutsWithoutRoutineBeforeCreating) {
    struct Case {
        int32_t format, alpha, bits;
    } cases[] = {{PIXEL_GREY, 0, 16},
                 {PIXEL_RGB, 1, 16},
                 {PIXEL_PALETTE, 0, 8},
                 {PIXEL_BILEVEL, 0, 1},
                 {PIXEL_CMYK, 0, 8}};
    for (const Case& c : cases) {
        auto source = optest::MakeImage(c.format, c.alpha, 4, 4, {}, c.bits);
        optest::Image out(source->NewPage(0));
        // These layouts are refused before any weight matters, so the 3x3 blur can stand in for a
        // 5x5 kernel.
        EXPECT_EQ(ApplyConvolution5x5(out.get(), source.get(), 0, &kBlur, nullptr),
                  int(ERR_UNSUPPORTED));
        // The destination must still be uncreated after the refusal.
        EXPECT_EQ(out->created, 0);
    }
    auto source = optest::MakeImage(PIXEL_GREY, 0, 4, 4);
    EXPECT_EQ(RunRowFilter(nullptr, source.get(), 0, nullptr, nullptr, nullptr), 87);
    // A destination already created cannot be created again.
    auto created = optest::MakeImage(PIXEL_GREY, 0, 4, 4);
    EXPECT_EQ(SoftenImage(created.get(), source.get(), 0, nullptr, nullptr), 85);
}

TEST(FilterDriver, CancelStopsFilteringButCopiedRowsStillStep) {
    auto source = RandomImage(PIXEL_GREY, 0, 8, 10, 3);
    int code = 0;
    optest::RecordingSink cancel(0, 3);
    // Without the whole-image flag each step is a filtered row, so cancelling at the third of ten
    // leaves three steps and no result.
    EXPECT_EQ(RunFilter(SoftenImage, source.get(), 0, nullptr, &code, &cancel), nullptr);
    EXPECT_EQ(code, int(ERR_CANCELLED));
    EXPECT_EQ(cancel.steps.size(), 3u);

    // Begin answering 1: the filtered rows are not stepped, the copied ones are.
    source->SetSelection({0, 2, 8, 5});
    optest::RecordingSink quiet(1);
    auto out = RunFilter(SoftenImage, source.get(), FILTER_WHOLE_IMAGE, nullptr, &code, &quiet);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(quiet.steps.size(), 5u); // rows 0, 1 and 7 .. 9
}

} // namespace filter_driver_test
} // namespace
