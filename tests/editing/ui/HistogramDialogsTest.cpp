// The histogram dialog's statistics and level readout, and the colour information dialog's
// picked and hovered colours.
#include "core/RasterImage.h"
#include "editing/ui/ColorInfoDlg.h"
#include "editing/ui/DialogMakers.h"
#include "editing/ui/HistogramDlg.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
namespace histogram_dialogs_test {

std::string ItemText(HWND dialog, UINT id) {
    return WindowText(GetDlgItem(dialog, static_cast<int>(id)));
}

// Builds a 256-level histogram from (level, count) pairs; levels not named stay 0. A level indexes
// the vector directly, so it must lie in 0 to 255, and a repeated one replaces the earlier count.
std::vector<uint32_t> Block(std::initializer_list<std::pair<int, uint32_t>> levels) {
    std::vector<uint32_t> counts(256, 0);
    for (const auto& [level, count] : levels)
        counts[static_cast<size_t>(level)] = count;
    return counts;
}

using HistogramDialogsTest = FrameworkTest;

TEST(HistogramStatisticsTest, MeanDeviationAndMedian) {
    struct Case {
        const char* name;
        std::vector<uint32_t> counts;
        // The total needs 64 bits: in the last case each count fits 32 bits, but their sum of
        // 8000000000 does not.
        int64_t pixels;
        float mean;
        float deviation;
        // The level whose running count comes nearest to half the pixels, the upper one on a tie.
        int32_t median;
    };
    // In the third case half is 7: the running count is 4 at level 10 and 14 at level 20,
    // distances 3 and 7, so 10 wins. In the fourth half is 5, and the counts 4 at level 10 and 6
    // at level 20 are equally near, so 20 wins.
    const Case cases[] = {
        {"one level", Block({{100, 64}}), 64, 100.0f, 0.0f, 100},
        {"two pixels: the sum reaches the half at the first", Block({{10, 1}, {20, 1}}), 2, 15.0f,
         5.0f, 10},
        {"the earlier level lies nearer the half", Block({{10, 4}, {20, 10}}), 14, 17.142857f,
         4.5175395f, 10},
        {"a tie goes to the upper level", Block({{10, 4}, {20, 2}, {30, 4}}), 10, 20.0f, 8.9442719f,
         20},
        // Counts whose weighted sum passes 32 bits.
        {"large counts", Block({{255, 4000000000u}, {0, 4000000000u}}), 8000000000, 127.5f, 127.5f,
         0},
    };
    for (const Case& c : cases) {
        const HistogramStatistics s = ComputeHistogramStatistics(c.counts.data(), c.pixels);
        EXPECT_FLOAT_EQ(s.mean, c.mean) << c.name;
        EXPECT_NEAR(s.deviation, c.deviation, 1e-4) << c.name;
        EXPECT_EQ(s.median, c.median) << c.name;
    }
    const std::vector<uint32_t> all = Block({{255, 4000000000u}, {0, 4000000000u}});
    EXPECT_DOUBLE_EQ(CumulativePercentage(all.data(), 8000000000, 0), 50.0);
    // A level above 255 counts as the whole histogram instead of reading past its end.
    EXPECT_DOUBLE_EQ(CumulativePercentage(all.data(), 8000000000, 300), 100.0);
}

TEST(HistogramStatisticsTest, AGreyPhotographAgreesWithImageMagick) {
    const std::string path = UniqueTestPath(".pgm");
    RunToolChecked({"convert-im6.q16", "rose:", "-colorspace", "gray", path});
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    file >> magic >> width >> height >> maximum;
    // The extraction above stops right after the maximum; this takes the single whitespace byte
    // that ends the header, without which every pixel would be read one byte late.
    file.get();
    ASSERT_EQ(magic, "P5");
    // A maximum of 255 means one byte per pixel, which the reading loop relies on.
    ASSERT_EQ(maximum, 255);
    std::vector<uint32_t> counts(256, 0);
    for (int i = 0; i < width * height; ++i)
        ++counts[static_cast<uint8_t>(file.get())];
    // At the end of the file get() returns a value that the cast would count as level 255, so a
    // short file is only noticed here. Reading exactly the last byte leaves the stream good.
    ASSERT_TRUE(file.good());
    // The fx values run from 0 to 1, so they are scaled by 255 to match the levels of the
    // histogram.
    std::istringstream oracle(
        RunToolChecked({"convert-im6.q16", path, "-format",
                        "%[fx:mean*255] %[fx:standard_deviation*255]", "info:"}));
    double mean = 0, deviation = 0;
    oracle >> mean >> deviation;
    const HistogramStatistics s =
        ComputeHistogramStatistics(counts.data(), int64_t{width} * height);
    EXPECT_NEAR(s.mean, mean, 0.005);
    // ImageMagick divides by N - 1; the dialog's deviation is that of the whole population.
    const double pixels = double(width) * height;
    EXPECT_NEAR(s.deviation, deviation * std::sqrt((pixels - 1) / pixels), 0.005);
}

TEST_F(HistogramDialogsTest, TheDialogOffersTheImagesChannelsAndReadsTheLevelUnderThePointer) {
    // Blocks of an RGB image: blue, green, red, luminance.
    std::vector<uint32_t> blocks(1024, 0);
    // A count sits at block * 256 + level, and each block adds up to the 4 pixels given to the
    // dialog.
    blocks[0 * 256 + 30] = 4;  // blue
    blocks[1 * 256 + 60] = 4;  // green
    blocks[2 * 256 + 200] = 4; // red
    blocks[3 * 256 + 90] = 1;  // luminance
    blocks[3 * 256 + 110] = 3;
    CHistogramDlg dialog;
    dialog.m_histogram = blocks.data();
    dialog.m_pixelCount = 4;
    // The histogram has to be set before this call: without one, as the last dialog in this test
    // shows, no format is taken over.
    dialog.SetPixelFormat(PIXEL_RGB);
    Script().ExpectDialog(IDD_HISTOGRAM, [&](ModalRun& run) {
        HWND h = run.handle;
        EXPECT_EQ(SendDlgItemMessage(h, IDC_CHANNEL_LIST, CB_GETCOUNT, 0, 0), 4);
        // (90 + 3 * 110) / 4 = 105. The squared distances 225 + 3 * 25 = 300, divided by 4, give
        // 75, whose root is the 8.66 below.
        EXPECT_EQ(ItemText(h, IDC_HISTOGRAM_MEAN), "105.00") << "luminance first";
        EXPECT_EQ(ItemText(h, IDC_HISTOGRAM_DEVIATION), "8.66");
        // A quarter of the pixels at 90, the rest at 110: 90's share lies nearer the half.
        EXPECT_EQ(ItemText(h, IDC_HISTOGRAM_MEDIAN), "90");
        // No pixel has level 100, but the percentile includes all levels up to it: the one pixel
        // at 90 out of 4 makes 25 percent.
        dialog.ShowLevel(100);
        EXPECT_EQ(ItemText(h, IDC_HISTOGRAM_COUNT), "0");
        EXPECT_EQ(ItemText(h, IDC_HISTOGRAM_PERCENTILE), "25.00");
        dialog.ShowLevel(255);
        EXPECT_EQ(ItemText(h, IDC_HISTOGRAM_PERCENTILE), "100.00");
        // A negative level stands for no level and empties the readout.
        dialog.ShowLevel(-1);
        EXPECT_EQ(ItemText(h, IDC_HISTOGRAM_LEVEL), "");
        EXPECT_EQ(ItemText(h, IDC_HISTOGRAM_PERCENTILE), "");
        // Red is the second item.
        SendDlgItemMessage(h, IDC_CHANNEL_LIST, CB_SETCURSEL, 1, 0);
        SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_CHANNEL_LIST, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(GetDlgItem(h, IDC_CHANNEL_LIST)));
        // m_selected is the block's number, not the list's: item 1 is red, which is block 2.
        EXPECT_EQ(dialog.m_selected, 2);
        EXPECT_EQ(ItemText(h, IDC_HISTOGRAM_MEDIAN), "200");
        SendMessage(h, WM_COMMAND, IDOK, 0);
    });
    dialog.DoModal();

    // A grey image offers one channel; other formats none.
    CHistogramDlg grey;
    grey.m_histogram = blocks.data();
    grey.m_pixelCount = 4;
    grey.SetPixelFormat(PIXEL_GREY);
    EXPECT_EQ(grey.m_channelCount, 1);
    EXPECT_EQ(grey.m_selected, 0);
    CHistogramDlg cmyk;
    cmyk.m_histogram = blocks.data();
    cmyk.m_pixelCount = 4;
    cmyk.SetPixelFormat(PIXEL_CMYK);
    EXPECT_EQ(cmyk.m_channelCount, 0);
    CHistogramDlg empty;
    empty.SetPixelFormat(PIXEL_RGB);
    EXPECT_EQ(empty.m_pixelFormat, 11) << "no block: nothing chosen";
    ASSERT_NE(GetHistogramDialogRunner(), nullptr);
}

TEST_F(HistogramDialogsTest, TheColourDialogShowsWhatIsUnderThePointerAndWhatWasPicked) {
    // RGBQUAD lists blue, green, red, so entry 1 reads as R:100 G:150 B:200 and entry 0 as R:30
    // G:20 B:10.
    const RGBQUAD palette[2] = {{10, 20, 30, 0}, {200, 150, 100, 0}};
    ImagePtr indexed = MakeImage(PIXEL_PALETTE, 0, 4, 2, {0, 1, 1, 0, 1, 1, 1, 1}, 8,
                                 std::vector<RGBQUAD>(palette, palette + 2));
    // Two 16-bit samples, low byte first: 0xFFFF is 65535 and 0x1234 is 4660.
    ImagePtr deep = MakeImage(PIXEL_GREY, 0, 2, 1, {0xFF, 0xFF, 0x34, 0x12}, 16);
    {
        CColorInfoDlg dialog;
        dialog.SetImage(indexed.get());
        Script().ExpectDialog(IDD_COLOR_INFO, [&](ModalRun& run) {
            HWND h = run.handle;
            EXPECT_EQ(ItemText(h, IDC_COLOR_PICKED), "") << "nothing picked yet";
            POINT at = {1, 0};
            // WPARAM 1 picks the colour and 0 only hovers. The point is in image pixels, and a
            // local may be passed because SendMessage returns after the message is handled.
            SendMessage(h, UM_PICK_COLOR, 1, reinterpret_cast<LPARAM>(&at));
            EXPECT_EQ(ItemText(h, IDC_COLOR_PICKED), "R:100 G:150 B:200") << "from the palette";
            EXPECT_EQ(dialog.m_color.model, PIXEL_PALETTE) << "the image's own model";
            // The picked value is the palette index, although the text shows the colour behind it.
            EXPECT_EQ(dialog.m_color.value, 1);
            // One past the last column: no colour, the text stays.
            at = {4, 0};
            SendMessage(h, UM_PICK_COLOR, 1, reinterpret_cast<LPARAM>(&at));
            // 11 marks a colour without a model: the stored pick is reset even though the text of
            // the earlier one remains.
            EXPECT_EQ(dialog.m_color.model, 11);
            EXPECT_EQ(ItemText(h, IDC_COLOR_PICKED), "R:100 G:150 B:200");
            at = {0, 0};
            SendMessage(h, UM_PICK_COLOR, 0, reinterpret_cast<LPARAM>(&at));
            EXPECT_EQ(ItemText(h, IDC_COLOR_HOVERED), "R:30 G:20 B:10");
            // Outside the image on both axes; unlike a pick, hovering there empties its text.
            at = {-3, 7};
            SendMessage(h, UM_PICK_COLOR, 0, reinterpret_cast<LPARAM>(&at));
            EXPECT_EQ(ItemText(h, IDC_COLOR_HOVERED), "");
            SendMessage(h, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
    }
    CColorInfoDlg dialog;
    dialog.SetImage(deep.get());
    ColorValue start;
    start.model = PIXEL_GREY;
    start.value = 7;
    // A colour set before the dialog opens is shown as the picked one from the start.
    dialog.SetColorValue(&start);
    Script().ExpectDialog(IDD_COLOR_INFO, [&](ModalRun& run) {
        HWND h = run.handle;
        EXPECT_EQ(ItemText(h, IDC_COLOR_PICKED), "L:7");
        POINT at = {0, 0};
        SendMessage(h, UM_PICK_COLOR, 0, reinterpret_cast<LPARAM>(&at));
        // Sixteen-bit samples are shown at full range, not reduced to 0 to 255.
        EXPECT_EQ(ItemText(h, IDC_COLOR_HOVERED), "L:65535");
        at = {1, 0};
        SendMessage(h, UM_PICK_COLOR, 0, reinterpret_cast<LPARAM>(&at));
        EXPECT_EQ(ItemText(h, IDC_COLOR_HOVERED), "L:4660");
        SendMessage(h, WM_COMMAND, IDCANCEL, 0);
    });
    dialog.DoModal();
}

} // namespace histogram_dialogs_test
} // namespace
