/*
 * Checks the shared parts that pixel operations are built from: the fixed-point tables, the
 * functions that turn an image's layout into a table index, and the row loop with its progress and
 * cancel rules. A small grey inversion defined here plays the operation: it looks up a row kernel
 * by index, then hands it to RunImageOperation. The recording sink and the 0xEE bytes of a fresh
 * target show which rows were reached.
 */
#include "processing/ImageOperation.h"

#include "ProcessingTestSupport.h"

#include <gtest/gtest.h>

namespace {
namespace image_operation_test {

using namespace optest;

// The fractions are scaled by 65536 and rounded to nearest.
TEST(ImageOperationTables, FollowTheirRules) {
    // The three luminance weights sum to exactly one at full level, so white stays 255.
    EXPECT_EQ(LumaRedTable[255] + LumaGreenTable[255] + LumaBlueTable[255], 255 * 65536);
    EXPECT_EQ(Luminance(255, 255, 255), 255);
    EXPECT_EQ(Luminance(0, 0, 0), 0);
    EXPECT_EQ(Luminance(255, 0, 0), 76); // 0.299 x 255 = 76.2
    EXPECT_EQ(UnitFractionTable[255], 65536);
    EXPECT_EQ(UnitFractionTable[128], 32897); // 128 x 65536 / 255 = 32896.502
    // Index 0 would mean a division by zero, so the entry is defined as 0. HueStepTable does the
    // same.
    EXPECT_EQ(ReciprocalTable[0], 0);
    EXPECT_EQ(ReciprocalTable[3], 21845);
    // A sector is 60 degrees, so 90 degrees is 1.5 sectors, or 98304.
    EXPECT_EQ(HueSectorTable[90], 65536 + 32768);
    EXPECT_EQ(HueSectorTable[360], 6 * 65536);
    EXPECT_EQ(HueStepTable[0], 0);
    EXPECT_EQ(HueStepTable[7], 561737); // 60 x 65536 / 7 = 561737.14
    EXPECT_EQ(SaturationScaleTable[511], 32704);
}

// The 16-slot index is 4 x class + 2 if 16-bit + 1 if alpha, with classes bilevel, palette, grey
// and colour: 16-bit Lab with alpha gives 12 + 2 + 1 = 15. The shorter forms leave out classes and
// close the gap, and the 4-slot and equalize forms ignore alpha. A layout that a form leaves out
// gives -1.
TEST(ImageOperationLayouts, IndexFormsByFormatAlphaAndDepth) {
    struct Case {
        int32_t format, alpha, bits;
        int32_t i16, i12, i8, greyRgb, i4, equalizeLuminance;
    } cases[] = {
        {PIXEL_BILEVEL, 0, 1, 0, -1, -1, -1, -1, -1}, {PIXEL_PALETTE, 0, 8, 4, 0, 0, -1, 0, 2},
        {PIXEL_GREY, 0, 8, 8, 4, -1, 0, -1, 6},       {PIXEL_GREY, 1, 8, 9, 5, -1, 1, -1, 6},
        {PIXEL_GREY, 0, 16, 10, 6, -1, 2, -1, 7},     {PIXEL_RGB, 0, 8, 12, 8, 4, 4, 2, 10},
        {PIXEL_RGB, 1, 8, 13, 9, 5, 5, 2, 10},        {PIXEL_LAB, 1, 16, 15, 11, 7, 7, 3, 11},
        {PIXEL_CMYK, 0, 8, -1, -1, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        CRasterImage image(nullptr, 0, 1);
        image.pixelFormat = c.format;
        image.hasAlpha = c.alpha;
        image.bitsPerChannel = c.bits;
        SCOPED_TRACE(testing::Message() << c.format << "/" << c.alpha << "/" << c.bits);
        EXPECT_EQ(PixelLayoutIndex16(&image), c.i16);
        EXPECT_EQ(PixelLayoutIndex12(&image), c.i12);
        EXPECT_EQ(PixelLayoutIndex8(&image), c.i8);
        EXPECT_EQ(PixelLayoutIndexGreyRgb(&image), c.greyRgb);
        EXPECT_EQ(PixelLayoutIndex4(&image), c.i4);
        EXPECT_EQ(PixelLayoutIndexEqualize(&image, true), c.equalizeLuminance);
    }
}

// Reads a byte before writing the same index, so target and source may be one row. The in-place
// check below relies on it.
void InvertRow(uint8_t* target, const uint8_t* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        target[i] = static_cast<uint8_t>(255 - source[i]);
}
using TestKernel = void (*)(uint8_t*, const uint8_t*, int32_t);
// Slot 1 alone is filled, the one InvertGrey asks for on grey images.
constexpr RowKernelTable<TestKernel, 4> kTable = {{nullptr, InvertRow, nullptr, nullptr}};

// A stand-in adjustment on 8-bit grey: the table lookup first, then the shared row loop.
int InvertGrey(CRasterImage* destination, const CRasterImage* source, const void*,
               CProgressSink* sink) {
    // Index 7 lies beyond the four slots, so Find must answer null for it as it does for an empty
    // slot.
    TestKernel kernel = kTable.Find(source->pixelFormat == PIXEL_GREY ? 1 : 7);
    if (kernel == nullptr)
        return ERR_UNSUPPORTED;
    // The count handed to the kernel is the width, which equals the byte count here because grey
    // without alpha has one byte per pixel.
    return RunImageOperation(destination, source, sink,
                             [&](uint8_t* t, const uint8_t* s, int32_t w) { kernel(t, s, w); });
}

TEST(ImageOperationLoop, StepsCancelsAndWorksInPlace) {
    Image source = MakeImage(PIXEL_GREY, 0, 3, 4, {0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32});
    ImageOperationFn operation = InvertGrey;

    Image full = MakeLike(source.get(), 3, 4);
    RecordingSink counting;
    ASSERT_EQ(operation(full.get(), source.get(), nullptr, &counting), 0);
    EXPECT_EQ(counting.begins, std::vector<int32_t>{4});
    EXPECT_EQ(counting.steps, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(counting.ends, 0); // End is the caller's
    // Byte 4 is the middle of row 1: 255 - 11 = 244.
    EXPECT_EQ(RowBytes(full.get())[4], 244);

    // A sink that shows nothing is never stepped.
    RecordingSink silent(1);
    ASSERT_EQ(operation(full.get(), source.get(), nullptr, &silent), 0);
    EXPECT_TRUE(silent.steps.empty());

    // Cancel after the second row: rows 2 and 3 are never written.
    Image partial = MakeLike(source.get(), 3, 4);
    RecordingSink cancelling(0, 2);
    // The step follows the row's write, so the row that was cancelled on is kept: byte 3 is 255 -
    // 10 = 245, and the last six bytes still hold the fill.
    EXPECT_EQ(operation(partial.get(), source.get(), nullptr, &cancelling), int(ERR_CANCELLED));
    std::vector<uint8_t> rows = RowBytes(partial.get());
    EXPECT_EQ(rows[3], 245);
    EXPECT_EQ(std::vector<uint8_t>(rows.begin() + 6, rows.end()), std::vector<uint8_t>(6, 0xEE));

    // In place gives what a separate destination gives.
    ASSERT_EQ(operation(source.get(), source.get(), nullptr, nullptr), 0);
    EXPECT_EQ(RowBytes(source.get()), RowBytes(full.get()));

    // An empty slot answers before any row is touched.
    Image rgb = MakeImage(PIXEL_RGB, 0, 2, 2);
    Image untouched = MakeLike(rgb.get(), 2, 2);
    RecordingSink unused;
    EXPECT_EQ(operation(untouched.get(), rgb.get(), nullptr, &unused), int(ERR_UNSUPPORTED));
    // The sink was not even begun, so a refused image shows no progress.
    EXPECT_TRUE(unused.begins.empty());
    EXPECT_EQ(RowBytes(untouched.get()), std::vector<uint8_t>(12, 0xEE));
}

TEST(ImageOperationLoop, CopyRowBytesAllowsOverlap) {
    uint8_t row[] = {1, 2, 3, 4, 5, 6};
    CopyRowBytes(row, 2, row, 0, 4);
    // A plain forward byte copy would read bytes it had already overwritten and end in 1, 2, 1, 2,
    // 1, 2.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4}));
}

// The callback gets blue, green and red by reference. The source has two entries and the target
// three, so entry 1 becomes 255 - 4 = 251 and entry 2 keeps its 7.
TEST(ImageOperationLoop, PaletteEntriesChangeUpToTheSmallerPalette) {
    std::vector<RGBQUAD> three = {{1, 2, 3, 9}, {4, 5, 6, 9}, {7, 8, 9, 9}};
    Image source = MakeImage(PIXEL_PALETTE, 0, 1, 1, {0}, 8, {three.begin(), three.begin() + 2});
    Image target = MakeImage(PIXEL_PALETTE, 0, 1, 1, {0}, 8, three);
    TransformPaletteEntries(target.get(), source.get(), [](uint8_t& b, uint8_t& g, uint8_t& r) {
        b = uint8_t(255 - b), g = uint8_t(255 - g), r = uint8_t(255 - r);
    });
    const RGBQUAD* entries = target->GetPalette(nullptr);
    EXPECT_EQ(entries[1].rgbBlue, 251);
    EXPECT_EQ(entries[1].rgbReserved, 9);
    EXPECT_EQ(entries[2].rgbBlue, 7); // beyond the source's two entries
}

} // namespace image_operation_test
} // namespace
