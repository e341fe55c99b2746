// The book's page source over a real folder: which files become pages, pictures centred or
// shrunk into the margins, label pages for what is not a picture, white beyond the book, pages
// drawn into the shallow formats of the display, and pictures decoded off the interface thread
// so that a huge one never holds the book.
#include "viewers/ui/PageSource.h"

#include "browser/ItemEnumerator.h"
#include "browser/ui/FileListCtrl.h"
#include "browser/ui/FolderController.h"
#include "core/Arrays.h"
#include "core/DibImage.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/framework/ShellFileInfo.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/HugePng.h"
#include "tests/support/TestSupport.h"
#include "viewers/ui/PageTurnView.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace page_source_test {

// A 24-bit BMP of one colour.
std::string SolidBmp(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
    const int stride = (width * 3 + 3) / 4 * 4;
    const uint32_t pixelBytes = static_cast<uint32_t>(stride * height);
    Bytes bytes;
    bytes.Add("BM").U32(54 + pixelBytes).U32(0).U32(54);
    bytes.U32(40).U32(static_cast<uint32_t>(width)).U32(static_cast<uint32_t>(height));
    bytes.U16(1).U16(24).U32(0).U32(pixelBytes).U32(2835).U32(2835).U32(0).U32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            bytes.U8(blue).U8(green).U8(red);
        for (int pad = width * 3; pad < stride; ++pad)
            bytes.U8(0);
    }
    return bytes;
}

// A 24-bit packed DIB of the page size, locked for the test's life.
class PageDib {
public:
    PageDib(int width, int height, int bits = 24) {
        block = CreatePackedDib(width, height, bits);
        header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
        if (bits <= 8) {
            EXPECT_NE(FillColorCubeTable(header), 0);
        }
    }
    ~PageDib() {
        GlobalUnlock(block);
        GlobalFree(block);
    }
    // The pixel at (x, y) from the top, as a COLORREF (24 bits) or its index (8 bits).
    uint32_t At(int x, int y) const {
        const int stride = (header->biWidth * header->biBitCount + 31) / 32 * 4;
        const uint8_t* row = reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header) +
                             static_cast<int64_t>(header->biHeight - 1 - y) * stride;
        if (header->biBitCount == 8)
            return row[x];
        return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    HGLOBAL block;
    BITMAPINFOHEADER* header;
};

// The listings a window has heard end, by their numbers.
std::vector<LPARAM> g_listed;

LRESULT ListedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_PAGES_LISTED)
        g_listed.push_back(lParam);
    return DefWindowProc(window, message, wParam, lParam);
}

class PageSourceTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        folder = UniqueTestPath("-book");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        savedFlags = g_listFlags;
        g_listed.clear();
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = ListedProc;
        windowClass.lpszClassName = "OrvxPagesListed";
        RegisterClass(&windowClass); // a second test in the process finds it registered
        listener = CreateWindowEx(0, "OrvxPagesListed", "", WS_POPUP, 0, 0, 50, 50, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(listener, nullptr);
    }
    void TearDown() override {
        DestroyWindow(listener);
        g_listFlags = savedFlags;
        FrameworkTest::TearDown();
    }
    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteWholeFile(folder + "/" + name, bytes));
    }
    std::vector<std::string> PageNames(CPageSource& source) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < source.pageCount; ++i) {
            const auto* item = reinterpret_cast<const PageItem*>(PointerArrayAt(source.items, i));
            names.push_back(item->path + item->nameOffset);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The source listing the folder, its pages taken as the window that hears they are listed
    // takes them.
    int Attach(CPageSource& source) {
        auto* enumerator = new CFolderItemEnumerator(folder.c_str(), 1, 0);
        enumerator->AddRef();
        const int result = source.SetEnumerator(enumerator, listener);
        enumerator->Release();
        if (result != 1)
            return result;
        const size_t heard = g_listed.size();
        for (auto start = std::chrono::steady_clock::now();
             g_listed.size() == heard && std::chrono::steady_clock::now() - start <
                                             std::chrono::milliseconds(ScaledTestTime(20000));)
            PumpFor(5);
        if (g_listed.size() == heard || !source.TakeListedPages(g_listed.back()))
            return 0;
        return 1;
    }
    // A page as it stands once its picture has come in: the first render starts the decode.
    int Render(CPageSource& source, BITMAPINFOHEADER* header, int page) {
        EXPECT_EQ(source.RenderPage(header, page, 0), 1);
        source.WaitForPictures();
        return source.RenderPage(header, page, 0);
    }
    // The page number of a named item.
    int PageOf(CPageSource& source, const std::string& name) {
        for (int32_t i = 0; i < source.pageCount; ++i) {
            const auto* item = reinterpret_cast<const PageItem*>(PointerArrayAt(source.items, i));
            if (name == item->path + item->nameOffset)
                return i + 1;
        }
        return 0;
    }

    std::string folder;
    DWORD savedFlags = 0;
    HWND listener = nullptr;
};

TEST_F(PageSourceTest, FilesBecomePagesAndFoldersAndHiddenFilesFollowTheList) {
    for (const char* sub : {"one", "two", "three"})
        ASSERT_EQ(mkdir((folder + "/" + sub).c_str(), 0700), 0);
    Write("red.bmp", SolidBmp(4, 4, 255, 0, 0));
    Write("blue.bmp", SolidBmp(4, 4, 0, 0, 255));
    Write(".secret.bmp", SolidBmp(4, 4, 0, 255, 0));

    CPageSource source(0);
    EXPECT_EQ(source.SetEnumerator(nullptr, listener), 0);
    g_listFlags |= LISTFLAG_HIDE_HIDDEN;
    ASSERT_EQ(Attach(source), 1);
    EXPECT_EQ(PageNames(source), (std::vector<std::string>{"blue.bmp", "red.bmp"}));
    EXPECT_EQ(source.pageWidth, -1);
    EXPECT_EQ(source.pageHeight, -1);

    g_listFlags &= ~LISTFLAG_HIDE_HIDDEN;
    ASSERT_EQ(Attach(source), 1);
    EXPECT_EQ(PageNames(source), (std::vector<std::string>{".secret.bmp", "blue.bmp", "red.bmp"}));
}

// A folder's listing grows with the folder, so the source lists it as a task: it has no pages
// until its window hears the listing ended, and a listing replaced before it ended leaves
// nothing behind, its late notice refused.
TEST_F(PageSourceTest, PagesComeWhenTheirListingEndsAndAReplacedListingIsRefused) {
    Write("a.bmp", SolidBmp(4, 4, 255, 0, 0));
    const std::string other = folder + "-other";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(other + "/b.bmp", SolidBmp(4, 4, 0, 0, 255)));
    ASSERT_TRUE(WriteWholeFile(other + "/c.bmp", SolidBmp(4, 4, 0, 0, 255)));

    CPageSource source(0);
    auto* first = new CFolderItemEnumerator(folder.c_str(), 1, 0);
    first->AddRef();
    ASSERT_EQ(source.SetEnumerator(first, listener), 1);
    first->Release();
    EXPECT_EQ(source.pageCount, 0);
    EXPECT_TRUE(source.IsListing());
    // Replaced at once: the first listing is stopped, and its notice taken for nothing.
    auto* second = new CFolderItemEnumerator(other.c_str(), 1, 0);
    second->AddRef();
    ASSERT_EQ(source.SetEnumerator(second, listener), 1);
    second->Release();
    for (auto start = std::chrono::steady_clock::now();
         g_listed.size() < 2 && std::chrono::steady_clock::now() - start <
                                    std::chrono::milliseconds(ScaledTestTime(20000));)
        PumpFor(5);
    ASSERT_EQ(g_listed.size(), 2u);
    EXPECT_FALSE(source.TakeListedPages(g_listed[0]));
    EXPECT_EQ(source.pageCount, 0);
    ASSERT_TRUE(source.TakeListedPages(g_listed[1]));
    EXPECT_FALSE(source.IsListing());
    EXPECT_EQ(PageNames(source), (std::vector<std::string>{"b.bmp", "c.bmp"}));
    EXPECT_FALSE(source.TakeListedPages(g_listed[1])) << "taken twice";

    // A source that goes while it lists stops its listing and frees what it had found.
    {
        CPageSource leaving(0);
        auto* third = new CFolderItemEnumerator(other.c_str(), 1, 0);
        third->AddRef();
        ASSERT_EQ(leaving.SetEnumerator(third, listener), 1);
        third->Release();
    }
    std::filesystem::remove_all(other);
}

TEST_F(PageSourceTest, PicturesAreCentredOrShrunkInsideTheMargins) {
    Write("small.bmp", SolidBmp(40, 30, 255, 0, 0));
    Write("wide.bmp", SolidBmp(300, 100, 0, 0, 255));
    CPageSource source(0);
    ASSERT_EQ(Attach(source), 1);
    ASSERT_EQ(source.pageCount, 2);
    PageDib page(120, 100);
    source.SetPageFormat(page.header);
    EXPECT_EQ(source.background, RGB(255, 255, 255));

    // 40 x 30 fits the 100 x 80 box: unscaled at ((120 - 40) / 2, (100 - 30) / 2).
    ASSERT_EQ(Render(source, page.header, PageOf(source, "small.bmp")), 1);
    EXPECT_EQ(page.At(40, 35), RGB(255, 0, 0));
    EXPECT_EQ(page.At(79, 64), RGB(255, 0, 0));
    EXPECT_EQ(page.At(39, 35), RGB(255, 255, 255));
    EXPECT_EQ(page.At(80, 35), RGB(255, 255, 255));
    EXPECT_EQ(page.At(40, 34), RGB(255, 255, 255));
    EXPECT_EQ(page.At(40, 65), RGB(255, 255, 255));

    // 300 x 100 becomes 100 x 33 (aspect kept), centred at (10, 33).
    ASSERT_EQ(Render(source, page.header, PageOf(source, "wide.bmp")), 1);
    EXPECT_EQ(page.At(10, 50), RGB(0, 0, 255));
    EXPECT_EQ(page.At(109, 50), RGB(0, 0, 255));
    EXPECT_EQ(page.At(9, 50), RGB(255, 255, 255));
    EXPECT_EQ(page.At(110, 50), RGB(255, 255, 255));
    EXPECT_EQ(page.At(60, 33), RGB(0, 0, 255));
    EXPECT_EQ(page.At(60, 65), RGB(0, 0, 255));
    EXPECT_EQ(page.At(60, 32), RGB(255, 255, 255));
    EXPECT_EQ(page.At(60, 66), RGB(255, 255, 255));

    // Beyond the book: white, however the DIB was filled before.
    for (int number : {0, 3}) {
        std::memset(reinterpret_cast<uint8_t*>(page.header) + 40, 0, 120 * 3 * 100);
        ASSERT_EQ(source.RenderPage(page.header, number, 0), 1);
        EXPECT_EQ(page.At(0, 0), RGB(255, 255, 255)) << number;
        EXPECT_EQ(page.At(60, 50), RGB(255, 255, 255)) << number;
    }
}

// What is not a picture, or a damaged one, shows its icon above its name, centred on white.
TEST_F(PageSourceTest, OtherFilesShowTheirIconAndName) {
    Write("notes.txt", "plain words\n");
    std::string damaged = SolidBmp(20, 20, 0, 255, 0);
    damaged.resize(60);
    Write("damaged.bmp", damaged);
    CPageSource source(0);
    ASSERT_EQ(Attach(source), 1);
    ASSERT_EQ(source.pageCount, 2);
    for (const char* name : {"notes.txt", "damaged.bmp"}) {
        PageDib page(300, 200);
        source.SetPageFormat(page.header);
        ASSERT_EQ(Render(source, page.header, PageOf(source, name)), 1);
        // The drawn area's bounds: the label, centred both ways.
        int left = 300, right = -1, top = 200, bottom = -1;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                if (page.At(x, y) != RGB(255, 255, 255)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << name;
        int iconWidth = 0, iconHeight = 0;
        ASSERT_TRUE(ImageList_GetIconSize(source.iconList, &iconWidth, &iconHeight));
        EXPECT_GT(bottom - top, iconHeight) << name; // icon and text below it
        EXPECT_LE(std::abs((left + right) - 299), 2 * iconWidth) << name;
        EXPECT_LE(std::abs((top + bottom) - 199), 4) << name;
    }
}

TEST_F(PageSourceTest, ShallowFormatsGetTheNearestColourAndTinyPagesTheBackground) {
    Write("red.bmp", SolidBmp(10, 10, 255, 0, 0));
    CPageSource source(0);
    ASSERT_EQ(Attach(source), 1);
    PageDib page(60, 50, 8);
    const uint32_t white = source.SetPageFormat(page.header);
    const auto* table = reinterpret_cast<const RGBQUAD*>(page.header + 1);
    EXPECT_EQ(table[white].rgbRed + table[white].rgbGreen + table[white].rgbBlue, 3 * 255);
    const uint32_t red = ColorToDibValue(page.header, RGB(255, 0, 0));
    ASSERT_EQ(Render(source, page.header, 1), 1);
    EXPECT_EQ(page.At(0, 0), white);
    EXPECT_EQ(page.At(30, 25), red);
    // The conversion buffer is kept for the next page.
    EXPECT_NE(source.conversionBuffer.Get(), nullptr);

    // Margins leave no box: the whole page is background.
    PageDib tiny(20, 40);
    source.SetPageFormat(tiny.header);
    source.background = RGB(1, 2, 3);
    ASSERT_EQ(source.RenderPage(tiny.header, 1, 0), 1);
    EXPECT_EQ(tiny.At(10, 20), RGB(1, 2, 3));
}

// The share of a rectangle of a bottom-up 24-bit DIB whose pixels are nearly pure red and nearly
// pure blue.
std::pair<double, double> RedAndBlue(const BITMAPINFOHEADER* header, const RECT& area) {
    const int stride = (header->biWidth * 3 + 3) / 4 * 4;
    const auto* bits = reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header);
    int red = 0, blue = 0;
    for (LONG y = area.top; y < area.bottom; ++y) {
        const uint8_t* row = bits + static_cast<int64_t>(header->biHeight - 1 - y) * stride;
        for (LONG x = area.left; x < area.right; ++x) {
            const uint8_t* pixel = row + 3 * x;
            red += pixel[2] > 200 && pixel[1] < 60 && pixel[0] < 60;
            blue += pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60;
        }
    }
    const double all = static_cast<double>((area.right - area.left) * (area.bottom - area.top));
    return {red / all, blue / all};
}

// A picture that takes seconds to decode (30000 x 30000 pixels) never holds the book: it is
// laid out and a turn begins at once while the page shows the item's label, and the picture
// takes the page when it comes in.
TEST_F(PageSourceTest, AHugePictureNeverHoldsTheBookAndShowsWhenItComesIn) {
    huge_png::WriteBandedPng(folder + "/huge.png");
    Write("small.bmp", SolidBmp(40, 30, 0, 255, 0));
    CPageSource source(0);
    ASSERT_EQ(Attach(source), 1);
    const int huge = PageOf(source, "huge.png");
    ASSERT_GE(huge, 1);
    SetScreenBitsForTesting(24);
    CWnd host;
    ASSERT_TRUE(CreateOwnerWindow(host, "book", 400, 300));
    CPageTurnView view;
    const RECT rect = {0, 0, 400, 300};
    ASSERT_TRUE(view.Create(&host, WS_CHILD | WS_VISIBLE, rect, PAGE_TURN_VIEW_ID));

    // Laid out with page 1 on the right, then the lower right corner dragged past the spine:
    // spread (2, 3) is drawn for the turn. The folder's order decides which holds the picture.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(view.SetPageSource(&source), 1);
    view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(395, 295));
    EXPECT_TRUE(view.IsDragging());
    view.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 250));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
    EXPECT_LT(took, ScaledTestTime(500))
        << "laying out and beginning the turn waited " << took << " ms";
    view.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(100, 250));
    for (int tick = 0; view.IsAnimating() && tick < 100; ++tick)
        view.SendMessage(WM_TIMER, PAGE_TURN_TIMER_ID, 0);
    EXPECT_EQ(view.GetLeftPage(), 2);
    if ((huge & ~1) != 2) {
        ASSERT_EQ(view.GoToPage(huge), 1);
        for (int tick = 0; view.IsAnimating() && tick < 100; ++tick)
            view.SendMessage(WM_TIMER, PAGE_TURN_TIMER_ID, 0);
    }
    ASSERT_EQ(view.GetLeftPage(), huge & ~1);

    // The page of the picture: the left one for an even number.
    const RECT spread = view.GetSpreadRect();
    const LONG middle = (spread.left + spread.right) / 2;
    const RECT page = (huge & 1) == 0 ? RECT{spread.left, spread.top, middle, spread.bottom}
                                      : RECT{middle, spread.top, spread.right, spread.bottom};
    const BITMAPINFOHEADER* book = view.GetBookPicture().Header();
    const auto before = RedAndBlue(book, page);
    EXPECT_LT(before.first + before.second, 0.05) << "the picture was there before its decode";
    std::pair<double, double> after = before;
    for (auto waited = std::chrono::steady_clock::now();
         (after.first < 0.15 || after.second < 0.15) &&
         std::chrono::steady_clock::now() - waited <
             std::chrono::milliseconds(ScaledTestTime(180000));) {
        PumpFor(50);
        after = RedAndBlue(view.GetBookPicture().Header(), page);
    }
    EXPECT_GT(after.first, 0.15) << "red bands of the picture";
    EXPECT_GT(after.second, 0.15) << "blue bands of the picture";

    view.DestroyWindow();
    host.DestroyWindow();
    SetScreenBitsForTesting(0);
}

TEST(ColorToDibValueTest, EachDepthHasItsForm) {
    struct Case {
        const char* name;
        WORD bits;
        DWORD compression;
        COLORREF colour;
        uint32_t expected;
    };
    const Case kCases[] = {
        {"24 bits keep the COLORREF", 24, BI_RGB, RGB(12, 34, 56), RGB(12, 34, 56)},
        {"32 bits keep the COLORREF", 32, BI_RGB, RGB(12, 34, 56), RGB(12, 34, 56)},
        {"5-6-5 truncates", 16, BI_BITFIELDS, RGB(128, 128, 128), (15u << 11) | (31u << 5) | 15u},
        {"5-5-5 truncates", 16, BI_RGB, RGB(255, 128, 0), (31u << 10) | (15u << 5)},
        {"12 bits have no value", 12, BI_RGB, RGB(1, 2, 3), 0xFFFFFFFFu},
    };
    for (const Case& c : kCases) {
        BITMAPINFOHEADER header = {};
        header.biSize = 40;
        header.biBitCount = c.bits;
        header.biCompression = c.compression;
        EXPECT_EQ(ColorToDibValue(&header, c.colour), c.expected) << c.name;
    }
    // A palette: the nearest entry, the first of equals, only the used entries.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[4];
    } dib = {};
    dib.header.biSize = 40;
    dib.header.biBitCount = 2;
    dib.header.biClrUsed = 3;
    dib.colours[0] = RGBQUAD{0, 0, 0, 0};
    dib.colours[1] = RGBQUAD{200, 200, 200, 0};
    dib.colours[2] = RGBQUAD{200, 200, 200, 0};
    dib.colours[3] = RGBQUAD{255, 255, 255, 0};
    EXPECT_EQ(ColorToDibValue(&dib.header, RGB(255, 255, 255)), 1u);
    EXPECT_EQ(ColorToDibValue(&dib.header, RGB(10, 0, 0)), 0u);
}

} // namespace page_source_test
} // namespace
