// The filmstrip with a page provider of the test's own: tiles in one block or through the swap
// storage, failing and cancelling pages, a second provider while the first still renders, the
// keys, the wheel and the strip's arithmetic.
#include "viewers/ui/FilmstripView.h"

#include "core/ErrorCodes.h"
#include "platform/framework/ScreenDepth.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "viewers/ui/SlideTransitions.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {
namespace filmstrip_view_test {

// Pages of one colour each, drawn at a chosen size.
class TestPages : public CFilmstripPageSource {
public:
    // The size is given unchecked to the strip, so a test can also offer one that does not fit a
    // tile.
    TestPages(int count, int width, int height) : count(count), width(width), height(height) {}
    int GetPageCount() override { return count; }
    uint32_t DrawPage(BITMAPINFOHEADER* header, void* pixels, int page, COLORREF,
                      const CancelToken* stop) override {
        // Counted before any early return, so failed, cancelled and endless pages count too. A
        // test can therefore tell from the count which page the run has reached.
        ++calls;
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (page == endlessAt) {
            // A page whose work lasts until the strip's stop reaches it (or a minute).
            const auto start = std::chrono::steady_clock::now();
            while (!stop->IsCancelled() &&
                   std::chrono::steady_clock::now() - start < std::chrono::minutes(1))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Stays false if the minute ran out first, which tells a run that was stopped from one
            // that merely ended.
            heardStop = stop->IsCancelled();
            return ERR_CANCELLED;
        }
        if (failing.count(page))
            return ERR_GENERAL;
        if (page == cancelAt)
            return ERR_CANCELLED;
        header->biWidth = width;
        header->biHeight = height;
        // Bitmap rows are padded to whole 4 bytes: at 24 bits a width of 50 needs 150 bytes and
        // gets (1200 + 31) / 32 * 4 = 152.
        const int stride = (width * header->biBitCount + 31) / 32 * 4;
        auto* bytes = static_cast<uint8_t*>(pixels);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Bytes lie in the order blue, green, red. Red is 200 on each page and blue is the
                // page number modulo 256, so page 0 is pure (200, 0, 0).
                bytes[y * stride + 3 * x] = static_cast<uint8_t>(page);
                bytes[y * stride + 3 * x + 1] = 0;
                bytes[y * stride + 3 * x + 2] = 200;
            }
        return 0;
    }
    int count, width, height;
    std::set<int> failing;
    // Pages count from 0, so -1 matches none and leaves the behaviour off.
    int cancelAt = -1;
    int endlessAt = -1;
    // Atomic, like the call count, because pages are drawn on the strip's worker while the test's
    // thread reads them.
    std::atomic<bool> heardStop{false};
    bool slow = false;
    std::atomic<int> calls{0};
};

struct Notice {
    int code, tile;
    bool operator==(const Notice& other) const { return code == other.code && tile == other.tile; }
};
// At file scope because the callback given to SetNotify captures nothing and so cannot reach the
// fixture.
std::vector<Notice> g_notices;

class FilmstripTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // Fixes the depth at 24 bits before the strip exists: DrawPage writes three bytes a pixel
        // and the expected tile size counts on it.
        SetScreenBitsForTesting(24);
        ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 400, nullptr,
                                  nullptr));
        strip = new CFilmstripView;
        const RECT rect = {0, 0, 130, 350};
        ASSERT_TRUE(strip->Create(&host, WS_CHILD | WS_VISIBLE | WS_VSCROLL, rect, 1));
        g_notices.clear();
        strip->SetNotify(
            [](HWND, int code, int tile, uintptr_t) {
                g_notices.push_back({code, tile});
            },
            0);
    }
    void TearDown() override {
        // A test that closes the strip itself leaves null here, since the view is deleted along
        // with its window.
        if (strip != nullptr)
            strip->DestroyWindow();
        host.DestroyWindow();
        SetScreenBitsForTesting(0);
        FrameworkTest::TearDown();
    }
    // Sent, not posted, so the result is the strip's own answer, 0 when it took the source. The
    // strip gets a bare pointer: the source must outlive the run that draws from it.
    LRESULT Give(CFilmstripPageSource* source) {
        return strip->SendMessage(UM_SET_PAGE_SOURCE, 0, reinterpret_cast<LPARAM>(source));
    }
    // Waits for the drawing first and then runs messages for a moment, so that what the run left
    // in the queue is handled before the test looks at the tiles.
    void Finish() {
        strip->WaitForWorker();
        PumpFor(20);
    }
    void Key(UINT key) { strip->SendMessage(WM_KEYDOWN, key, 1); }

    CWnd host;
    CFilmstripView* strip = nullptr; // deletes itself with its window
};

TEST_F(FilmstripTest, TilesLiveInOneBlockUpToEightMebibytesAndGoToTheSwapStorageBeyond) {
    // A tile holds 96 x 96 pixels of 3 bytes. 300 of them take 8294400 bytes, just under the
    // 8388608 of eight mebibytes; 400 take 11059200 and go beyond.
    EXPECT_EQ(FilmstripTileBytes(24), 27648);
    struct Case {
        int pages;
        bool paged;
    };
    for (const Case c : {Case{300, false}, Case{400, true}}) {
        TestPages pages(c.pages, 96, 48);
        ASSERT_EQ(Give(&pages), 0);
        EXPECT_EQ(strip->UsesPagedBuffer(), c.paged) << c.pages;
        Finish();
        EXPECT_EQ(pages.calls, c.pages);
        for (int i : {0, c.pages / 2, c.pages - 1}) {
            EXPECT_EQ(strip->GetTile(i).width, 96);
            EXPECT_EQ(strip->GetTile(i).height, 48);
        }
        // The first tile's thumbnail is painted from its stored rows.
        const QImage shown = WidgetFromWindow(strip->m_hWnd)->grab().toImage();
        // The 100 pixel wide thumbnail frame is centred in what the scroll bar leaves of the
        // strip's 130 pixels.
        const int left = (130 - GetSystemMetrics(SM_CXVSCROLL) - 100) / 2;
        // A picture 48 high in a 96 high tile has 24 rows free above it, and 24 more reach its
        // middle; the 2 is the margin at the top.
        EXPECT_EQ(shown.pixelColor(left + 50, 2 + 24 + 24), QColor(200, 0, 0));
    }
}

TEST_F(FilmstripTest, AFailedPageKeepsNoPictureAndACancelledOneEndsTheRun) {
    TestPages pages(10, 64, 64);
    pages.failing = {2};
    pages.cancelAt = 6;
    ASSERT_EQ(Give(&pages), 0);
    Finish();
    // Pages 0 to 6 were asked for: the failure at 2 did not end the run, the cancel at 6 did.
    EXPECT_EQ(pages.calls, 7);
    for (int i = 0; i < 10; ++i) {
        const bool drawn = i < 6 && i != 2;
        EXPECT_EQ(strip->GetTile(i).width, drawn ? 64 : 0) << i;
    }
}

TEST_F(FilmstripTest, ASizeOutsideTheTileIsAFailedPage) {
    // Only the width is over the tile's 96. The picture's 360 x 40 = 14400 bytes are still fewer
    // than a tile's 27648, so drawing it does not overrun a tile's storage.
    TestPages wide(3, 120, 40);
    ASSERT_EQ(Give(&wide), 0);
    Finish();
    EXPECT_EQ(strip->GetTile(0).width, 0);
    EXPECT_EQ(strip->GetTile(0).height, 0);
}

TEST_F(FilmstripTest, ASecondProviderStopsTheFirstRunBeforeItsBuffersGo) {
    TestPages first(300, 96, 96);
    // At 2 ms or more a page, 300 pages take at least 600 ms, so the second source arrives while
    // the first is still being drawn.
    first.slow = true;
    TestPages second(5, 40, 30);
    ASSERT_EQ(Give(&first), 0);
    ASSERT_EQ(Give(&second), 0);
    // Read as soon as the second source is accepted. If the count is the same after Finish, the
    // first run had already ended by then and never touched its source or tiles again.
    const int firstCalls = first.calls;
    Finish();
    EXPECT_LT(firstCalls, 300);
    EXPECT_EQ(first.calls, firstCalls);
    EXPECT_EQ(strip->GetPageCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(strip->GetTile(i).width, 40);
    EXPECT_EQ(strip->GetCurrentIndex(), -1);
}

TEST_F(FilmstripTest, AStopReachesThePageBeingDrawn) {
    // Whatever stops the run, the page under way hears it: the stop waits for no page's work.
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "the window closes" : "a new provider");
        TestPages pages(3, 96, 96);
        pages.endlessAt = 1;
        ASSERT_EQ(Give(&pages), 0);
        // The second call is page 1, the endless one, so the stop below meets a page that is
        // really under way.
        while (pages.calls < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto start = std::chrono::steady_clock::now();
        // Declared outside the branch so that it is still alive when Finish waits for its run.
        TestPages next(2, 40, 30);
        if (closing) {
            strip->DestroyWindow();
            strip = nullptr;
        } else {
            ASSERT_EQ(Give(&next), 0);
        }
        // Half of the endless page's minute: a stop that waited for the page to give up by itself
        // would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_TRUE(pages.heardStop);
        EXPECT_EQ(pages.calls, 2);
        if (!closing) {
            Finish();
            EXPECT_EQ(strip->GetTile(1).width, 40);
        }
    }
}

TEST_F(FilmstripTest, NoPagesLeaveAnEmptyStrip) {
    TestPages none(0, 96, 96);
    ASSERT_EQ(Give(&none), 0);
    EXPECT_EQ(strip->GetPageCount(), 0);
    Key(VK_DOWN);
    EXPECT_TRUE(g_notices.empty());
    // A null source is refused with a nonzero result, unlike a source that has no pages.
    EXPECT_EQ(Give(nullptr), 87);
}

TEST_F(FilmstripTest, KeysMoveTheCurrentTileAndTellTheOwner) {
    TestPages pages(20, 96, 96);
    ASSERT_EQ(Give(&pages), 0);
    Finish();
    const int perPage = strip->GetTilesPerPage();
    ASSERT_GT(perPage, 1);
    struct Step {
        UINT key;
        int current;
    };
    // With 3 tiles a page the steps go to 3, 0, 19, 19, 18, 15, 14 and 15. Down on the last tile
    // stays there.
    const Step steps[] = {
        {VK_NEXT, perPage},
        {VK_HOME, 0},
        {VK_END, 19},
        {VK_DOWN, 19},
        {VK_UP, 18},
        {VK_PRIOR, 18 - perPage},
        {VK_LEFT, 17 - perPage},
        {VK_RIGHT, 18 - perPage},
    };
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(strip->GetCurrentIndex(), s.current) << s.key;
        EXPECT_TRUE(strip->GetTile(s.current).flags & FILMSTRIP_TILE_SELECTED);
    }
    g_notices.clear();
    Key(VK_RETURN);
    EXPECT_EQ(g_notices, (std::vector<Notice>{{FILMSTRIP_NOTIFY_ENTER, 18 - perPage}}));
    // Space toggles the current tile, which the last move had selected, so here it deselects it.
    Key(VK_SPACE);
    EXPECT_FALSE(strip->GetTile(18 - perPage).flags & FILMSTRIP_TILE_SELECTED);
}

TEST_F(FilmstripTest, ClicksPickTilesAndAClickBesideThemClearsTheSelection) {
    TestPages pages(5, 96, 96);
    ASSERT_EQ(Give(&pages), 0);
    Finish();
    const int height = strip->GetTileHeight();
    RECT client;
    strip->GetClientRect(&client);
    const int left = (client.right - 100) / 2;
    struct Case {
        POINT point;
        int tile;
    };
    // The 100 columns from left to left + 99 belong to a tile. Row 2 * height - 1 is the last of
    // tile 1, and row 3 * height is the first of tile 3.
    const Case cases[] = {{{left + 50, 10}, 0},        {{left + 50, height + 1}, 1},
                          {{left - 1, 10}, -1},        {{left + 100, 10}, -1},
                          {{left, 2 * height - 1}, 1}, {{left + 99, 3 * height}, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(strip->HitTest(c.point), c.tile) << c.point.x << "," << c.point.y;
    strip->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(left + 50, height + 5));
    EXPECT_EQ(g_notices, (std::vector<Notice>{{FILMSTRIP_NOTIFY_CURRENT, 1}}));
    // A click beside the tiles takes the selection away but leaves the current tile at 1.
    strip->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(left - 2, 5));
    EXPECT_EQ(strip->GetCurrentIndex(), 1);
    EXPECT_FALSE(strip->GetTile(1).flags & FILMSTRIP_TILE_SELECTED);
    strip->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(left + 50, 5));
    EXPECT_EQ(g_notices.back(), (Notice{FILMSTRIP_NOTIFY_DBLCLK, 0}));
}

TEST_F(FilmstripTest, TheWheelScrollsALineForEveryFullNotchInOneDirection) {
    TestPages pages(40, 96, 96);
    ASSERT_EQ(Give(&pages), 0);
    Finish();
    auto wheel = [&](short delta) {
        strip->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0);
    };
    // Half a notch each way adds up to no scrolling. The two halves down that follow make the 120
    // of one full notch.
    wheel(-60);
    wheel(60);
    EXPECT_EQ(strip->GetScrollPos(SB_VERT), 0);
    wheel(-60);
    wheel(-60);
    // A line is what the tile's height has beyond the 100 pixel frame and the 2 pixel margin, but
    // at least 1: a height of 115 would give 13.
    const int line = strip->GetTileHeight() - 100 - 2;
    EXPECT_EQ(strip->GetScrollPos(SB_VERT), line > 0 ? line : 1);
}

TEST_F(FilmstripTest, TheBackgroundSetsAReadableTextColour) {
    // The setter returns the colour it replaces, so each call also checks what the one before it
    // stored.
    EXPECT_EQ(strip->SetBackgroundColor(RGB(0, 0, 0)), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(strip->GetTextColor(), RGB(255, 255, 255));
    EXPECT_EQ(strip->SetBackgroundColor(CLR_INVALID), RGB(0, 0, 0));
    strip->SetBackgroundColor(GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(strip->GetTextColor(), GetSysColor(COLOR_BTNTEXT));
}

} // namespace filmstrip_view_test
} // namespace
