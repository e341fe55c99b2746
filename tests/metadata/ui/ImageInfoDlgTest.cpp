// The image information page: the texts of its values and its layout in a wider pane.
#include "metadata/ui/ImageInfoDlg.h"

#include "core/Formatting.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"

#include <string>

namespace {
namespace image_info_dlg_test {

// Each test gets a fresh 400 by 300 popup window and the page created as its child, with no record
// shown yet. The tests read the page only through its controls, by text or by position.
class ImageInfoDlgTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(owner.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                   nullptr));
        ASSERT_TRUE(page.Create(&owner));
    }
    // The page goes before the window it was created on, and the framework's own teardown comes
    // last, the reverse of the order in SetUp.
    void TearDown() override {
        page.DestroyWindow();
        owner.DestroyWindow();
        FrameworkTest::TearDown();
    }
    std::string Value(int id) { return WindowText(GetDlgItem(page.m_hWnd, id)); }
    // The window rectangle comes in screen coordinates and is turned into the page's client
    // coordinates, so a right edge can be compared directly with the page's width.
    RECT Placed(int id) {
        RECT rect;
        GetWindowRect(GetDlgItem(page.m_hWnd, id), &rect);
        page.ScreenToClient(&rect);
        return rect;
    }

    CWnd owner;
    CImageInfoDlg page;
};

// The expected text comes from the same formatter, so the cases check the byte count and not the
// wording.
std::string Bytes(uint64_t count) {
    char text[64];
    FormatByteSize(text, count);
    return text;
}

TEST_F(ImageInfoDlgTest, ShowsSizeBytesDepthPagesResolutionAndPrintSize) {
    // Resolutions are 16.16 fixed point: the whole dots per inch sit in the upper 16 bits.
    constexpr int32_t dpi300 = 300 << 16;
    struct Case {
        const char* name;
        ImageInfo info;
        const char* size;
        uint64_t bytes;
        const char* resolution; // null: unknown
        const char* printSize;
    };
    // Nine pixels of one bit need 2 bytes a row, so three rows give 6; the four pages do not
    // multiply it. 0x488000 is 72.5 and shows as 73, yet the print size uses the exact value: 100
    // / 72.5 is 1.38, where 100 / 73 would give 1.37.
    const Case cases[] = {
        {"photo at 300 dpi",
         {3000, 2000, 24, 1, dpi300, dpi300},
         "3000x2000",
         18000000,
         "300x300",
         "10.00x6.67"},
        {"no resolution", {3000, 2000, 24, 1, 0, 0}, "3000x2000", 18000000, nullptr, nullptr},
        {"one resolution only", {10, 10, 8, 1, dpi300, 0}, "10x10", 100, nullptr, nullptr},
        {"bilevel rows round up to bytes",
         {9, 3, 1, 4, 72 << 16, 72 << 16},
         "9x3",
         6,
         "72x72",
         "0.12x0.04"},
        {"half a dot rounds up",
         {100, 100, 24, 1, 0x488000, 0x12B6666},
         "100x100",
         30000,
         "73x299",
         "1.38x0.33"},
        {"past 4 GB in 64 bits",
         {30000, 30000, 64, 1, 0, 0},
         "30000x30000",
         7200000000ull,
         nullptr,
         nullptr},
    };
    std::string unknown;
    ASSERT_TRUE(AfxLoadString(IDS_INFO_UNKNOWN, unknown));
    // An empty text would let a blank control pass as "unknown".
    ASSERT_FALSE(unknown.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.ShowInfo(&c.info);
        EXPECT_EQ(Value(IDC_IMAGE_INFO_SIZE), c.size);
        EXPECT_EQ(Value(IDC_IMAGE_INFO_BYTES), Bytes(c.bytes));
        EXPECT_EQ(Value(IDC_IMAGE_INFO_DEPTH), std::to_string(c.info.bitsPerPixel));
        EXPECT_EQ(Value(IDC_IMAGE_INFO_PAGES), std::to_string(c.info.pageCount));
        EXPECT_EQ(Value(IDC_IMAGE_INFO_RESOLUTION), c.resolution ? c.resolution : unknown);
        EXPECT_EQ(Value(IDC_IMAGE_INFO_PRINT_SIZE), c.printSize ? c.printSize : unknown);
    }
    // Without a record, or without a window, nothing changes.
    page.ShowInfo(nullptr);
    // This is still the size from the last case of the loop.
    EXPECT_EQ(Value(IDC_IMAGE_INFO_SIZE), "30000x30000");
    CImageInfoDlg windowless;
    const ImageInfo info = {1, 1, 1, 1, 0, 0};
    windowless.ShowInfo(&info);
}

TEST_F(ImageInfoDlgTest, ValuesStretchToTheRightMarginOfAWiderPage) {
    page.ShowWindow(SW_SHOWNOACTIVATE); // as its stack shows it
    page.SetWindowPos(nullptr, 0, 0, 380, 150, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(Placed(IDC_INFO_BAND).right - Placed(IDC_INFO_BAND).left, 380);
    // The loop relies on the value ids being consecutive, from the size to the print size.
    for (int id = IDC_IMAGE_INFO_SIZE; id <= static_cast<int>(IDC_IMAGE_INFO_PRINT_SIZE); ++id)
        EXPECT_EQ(Placed(id).right, 380 - 8) << id;
    // Narrower than the labels: the values shrink to nothing, never below.
    page.SetWindowPos(nullptr, 0, 0, 20, 150, SWP_NOZORDER | SWP_NOMOVE);
    for (int id = IDC_IMAGE_INFO_SIZE; id <= static_cast<int>(IDC_IMAGE_INFO_PRINT_SIZE); ++id)
        EXPECT_EQ(Placed(id).right - Placed(id).left, 0) << id;
}

} // namespace image_info_dlg_test
} // namespace
