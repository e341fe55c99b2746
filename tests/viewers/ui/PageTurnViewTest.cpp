// The book view over pages of one colour each: the spreads shown, which presses start a turn,
// drags that complete or fall back, key, wheel and jump animations driven by sent timer ticks,
// the sound of a completed turn, and a frame in the middle of a curl.
#include "viewers/ui/PageTurnView.h"

#include "platform/framework/ScreenDepth.h"
#include "platform/framework/Sound.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "tests/viewers/ui/CurlFrames.h"
#include "viewers/PageTurn.h"
#include "viewers/ui/PageSource.h"
#include "viewers/ui/SlideTransitions.h"

#include <QImage>
#include <QWidget>

#include <climits>
#include <cstdio>
#include <memory>

namespace {
namespace page_turn_view_test {

// Page n is drawn in kColours[n % 4]; numbers beyond the count come out white, as they do from
// the folder's page source.
constexpr COLORREF kColours[4] = {RGB(255, 255, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};

class ColourPages : public CPageSourceBase {
public:
    explicit ColourPages(int count) : CPageSourceBase(1) { pageCount = count; }
    int RenderPage(BITMAPINFOHEADER* header, int32_t page, uint32_t) override {
        ++renders;
        const COLORREF colour = page > pageCount ? RGB(255, 255, 255) : kColours[page % 4];
        FillDibRect(header, 0, 0, -1, -1, ColorToDibValue(header, colour));
        return 1;
    }
    int renders = 0;
};

class PageTurnViewTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        SetScreenBitsForTesting(24);
        ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                  nullptr));
        // Made once the resource library is loaded: the view takes its sound from it.
        view = std::make_unique<CPageTurnView>();
        const RECT rect = {0, 0, 400, 300};
        ASSERT_TRUE(view->Create(&host, WS_CHILD | WS_VISIBLE, rect, PAGE_TURN_VIEW_ID));
        view->SetJumpSeed(7);
    }
    void TearDown() override {
        view->DestroyWindow();
        host.DestroyWindow();
        SetScreenBitsForTesting(0);
        FrameworkTest::TearDown();
    }
    void Give(int count) {
        auto* pages = new ColourPages(count);
        pages->AddRef();
        ASSERT_EQ(view->SetPageSource(pages), 1);
        pages->Release(); // the view's reference keeps it
    }
    // Ticks the animation to its end; the ticks it took.
    int Tick() {
        int ticks = 0;
        while (view->IsAnimating() && ticks < 100) {
            view->SendMessage(WM_TIMER, PAGE_TURN_TIMER_ID, 0);
            ++ticks;
        }
        return ticks;
    }
    void Mouse(UINT message, int x, int y) {
        view->SendMessage(message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
    }
    QColor Shown(int x, int y) {
        return QColor(WidgetFromWindow(view->m_hWnd)->grab().toImage().pixel(x, y));
    }
    QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

    CWnd host;
    std::unique_ptr<CPageTurnView> view;
};

TEST_F(PageTurnViewTest, AnEmptyBookIsGreyAndNothingTurnsIt) {
    Give(0);
    EXPECT_EQ(view->GetLeftPage(), 0);
    EXPECT_EQ(view->GetRightPage(), INT_MAX);
    EXPECT_EQ(Shown(100, 150), QColor(128, 128, 128));
    EXPECT_EQ(Shown(300, 150), QColor(128, 128, 128));
    Mouse(WM_LBUTTONDOWN, 390, 290);
    EXPECT_FALSE(view->IsDragging());
    for (UINT key : {VK_NEXT, VK_END, VK_HOME})
        view->SendMessage(WM_KEYDOWN, key, 1);
    view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_FALSE(view->IsAnimating());
    EXPECT_EQ(view->GetLeftPage(), 0);
}

TEST_F(PageTurnViewTest, ThreeItemsMakeFourPagesAndTheEndsRefusePresses) {
    Give(3);
    EXPECT_EQ(view->GetPageCount(), 4);
    // The first spread: grey on the left, page 1 on the right; no turning back from it.
    EXPECT_EQ(Shown(100, 150), QColor(128, 128, 128));
    EXPECT_EQ(Shown(300, 150), Colour(kColours[1]));
    Mouse(WM_LBUTTONDOWN, 10, 290);
    EXPECT_FALSE(view->IsDragging());

    ASSERT_EQ(view->GoToPage(3), 1);
    Tick();
    EXPECT_EQ(view->GetLeftPage(), 2);
    EXPECT_EQ(Shown(100, 150), Colour(kColours[2]));
    EXPECT_EQ(Shown(300, 150), Colour(kColours[3]));

    // The last spread: the padding page white, nothing on the right, no turning on from it.
    view->SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    Tick();
    EXPECT_EQ(view->GetLeftPage(), 4);
    EXPECT_EQ(Shown(100, 150), QColor(255, 255, 255));
    EXPECT_EQ(Shown(300, 150), QColor(128, 128, 128));
    Mouse(WM_LBUTTONDOWN, 390, 290);
    EXPECT_FALSE(view->IsDragging());
    EXPECT_EQ(view->GoToPage(6), 0);
    EXPECT_EQ(view->GoToPage(-1), 0);
}

TEST_F(PageTurnViewTest, ADragPastTheSpineTurnsWithASoundAndOneShortOfItFallsBack) {
    Give(6);
    struct Case {
        const char* name;
        int releaseX;
        int32_t left;
        int sounds;
    };
    const Case kCases[] = {
        {"released before the spine", 260, 0, 0},
        {"released past the spine", 150, 2, 1},
    };
    for (const Case& c : kCases) {
        const int played = GetPlaySoundCount();
        Mouse(WM_LBUTTONDOWN, 395, 295);
        ASSERT_TRUE(view->IsDragging()) << c.name;
        Mouse(WM_MOUSEMOVE, 300, 250);
        Mouse(WM_LBUTTONUP, c.releaseX, 250);
        EXPECT_FALSE(view->IsDragging()) << c.name;
        EXPECT_TRUE(view->IsAnimating()) << c.name;
        const int ticks = Tick();
        EXPECT_GE(ticks, PAGE_TURN_STEPS - 1) << c.name;
        EXPECT_LE(ticks, PAGE_TURN_STEPS + 2) << c.name;
        EXPECT_EQ(view->GetLeftPage(), c.left) << c.name;
        EXPECT_EQ(GetPlaySoundCount() - played, c.sounds) << c.name;
        EXPECT_EQ(Shown(300, 150), Colour(kColours[(c.left + 1) % 4])) << c.name;
    }
    // A cancelled drag falls back.
    Mouse(WM_LBUTTONDOWN, 395, 295);
    ASSERT_TRUE(view->IsDragging());
    Mouse(WM_MOUSEMOVE, 100, 250);
    view->SendMessage(WM_CANCELMODE, 0, 0);
    EXPECT_FALSE(view->IsDragging());
    Tick();
    EXPECT_EQ(view->GetLeftPage(), 2);
}

TEST_F(PageTurnViewTest, KeysAndTheWheelTurnInOneAnimationHoweverFar) {
    Give(20);
    const int played = GetPlaySoundCount();
    view->SendMessage(WM_KEYDOWN, VK_END, 1);
    EXPECT_TRUE(view->IsAnimating());
    EXPECT_LE(Tick(), PAGE_TURN_STEPS + 2);
    EXPECT_EQ(view->GetLeftPage(), 20);
    view->SendMessage(WM_KEYDOWN, VK_HOME, 1);
    EXPECT_LE(Tick(), PAGE_TURN_STEPS + 2);
    EXPECT_EQ(view->GetLeftPage(), 0);
    EXPECT_EQ(GetPlaySoundCount() - played, 2);

    ASSERT_EQ(view->GoToPage(10), 1);
    Tick();
    // Two notches back: four pages in one turn.
    view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
    EXPECT_TRUE(view->IsAnimating());
    Tick();
    EXPECT_EQ(view->GetLeftPage(), 6);
    // Half notches add up; a change of direction drops the half.
    view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-60)), 0);
    Tick();
    EXPECT_EQ(view->GetLeftPage(), 6);
    view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-60)), 0);
    Tick();
    EXPECT_EQ(view->GetLeftPage(), 8);
    view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-60)), 0);
    view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
    view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
    Tick();
    EXPECT_EQ(view->GetLeftPage(), 6);
    // With Ctrl the wheel is not the book's.
    EXPECT_EQ(view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 240), 0), 0);
    EXPECT_FALSE(view->IsAnimating());
}

TEST_F(PageTurnViewTest, ResizingDuringATurnEndsItAndLaysTheBookOutAgain) {
    Give(8);
    ASSERT_EQ(view->GoToPage(4), 1);
    view->SendMessage(WM_TIMER, PAGE_TURN_TIMER_ID, 0);
    ASSERT_TRUE(view->IsAnimating());
    view->MoveWindow(0, 0, 300, 200);
    EXPECT_FALSE(view->IsAnimating());
    EXPECT_EQ(view->GetLeftPage(), 4);
    EXPECT_EQ(view->GetBookPicture().Header()->biWidth, 300);
    EXPECT_EQ(view->GetBookPicture().Header()->biHeight, 200);
    EXPECT_EQ(Shown(75, 100), Colour(kColours[0]));
    EXPECT_EQ(Shown(225, 100), Colour(kColours[1]));
    // A timer that is not the turn's changes nothing.
    view->SendMessage(WM_TIMER, PAGE_TURN_TIMER_ID + 1, 0);
    EXPECT_EQ(view->GetLeftPage(), 4);
}

// Mid-curl, the lifted corner shows the next spread's right page, the flap the back of the leaf
// (the next spread's left page), and the rest of the shown page stays.
TEST_F(PageTurnViewTest, AFrameMidCurlShowsBothSidesOfTheFold) {
    Give(6);
    Mouse(WM_LBUTTONDOWN, 399, 299);
    ASSERT_TRUE(view->IsDragging());
    Mouse(WM_MOUSEMOVE, 250, 200);
    auto dominant = [](QColor c) {
        if (c.red() > 2 * c.green() && c.red() > 2 * c.blue())
            return 'r';
        if (c.green() > 2 * c.red() && c.green() > 2 * c.blue())
            return 'g';
        if (c.blue() > 2 * c.red() && c.blue() > 2 * c.green())
            return 'b';
        return '?';
    };
    EXPECT_EQ(dominant(Shown(210, 20)), 'r');  // page 1, untouched
    EXPECT_EQ(dominant(Shown(390, 290)), 'b'); // page 3 uncovered by the lifted corner
    EXPECT_EQ(dominant(Shown(258, 203)), 'g'); // page 2 on the flap
    EXPECT_EQ(dominant(Shown(100, 150)), '?'); // the grey left side
    // Let go right of the spine: the leaf goes back.
    Mouse(WM_LBUTTONUP, 250, 200);
    Tick();
    EXPECT_EQ(view->GetLeftPage(), 0);
    EXPECT_EQ(dominant(Shown(390, 290)), 'r');
}

TEST_F(PageTurnViewTest, TheBookIsKeptInTheDisplaysDepth) {
    struct Case {
        int screen;
        WORD bits;
    };
    for (const Case c : {Case{1, 1}, Case{4, 4}, Case{8, 8}, Case{16, 16}, Case{32, 24}}) {
        SetScreenBitsForTesting(c.screen);
        Give(4);
        const BITMAPINFOHEADER* book = view->GetBookPicture().Header();
        ASSERT_NE(book, nullptr) << c.screen;
        EXPECT_EQ(book->biBitCount, c.bits) << c.screen;
        if (c.bits == 16) {
            EXPECT_EQ(book->biCompression, static_cast<DWORD>(BI_BITFIELDS));
            EXPECT_EQ(reinterpret_cast<const uint32_t*>(book + 1)[0], 0xF800u);
        }
        // A turn still completes at every depth.
        view->SendMessage(WM_KEYDOWN, VK_NEXT, 1);
        Tick();
        EXPECT_EQ(view->GetLeftPage(), 2) << c.screen;
    }
}

// The frames of a whole turn at full HD, each pinned by its digest (the curl benchmark draws
// the same ones), and what the paint copies to the window is the book picture.
TEST_F(FrameworkTest, AFullTurnAtFullHdDrawsThePinnedFrames) {
    SetScreenBitsForTesting(24);
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, curl::kWidth,
                              curl::kHeight, nullptr, nullptr));
    CPageTurnView view;
    const RECT rect = {0, 0, curl::kWidth, curl::kHeight};
    ASSERT_TRUE(view.Create(&host, WS_CHILD | WS_VISIBLE, rect, PAGE_TURN_VIEW_ID));
    auto* pages = new curl::PatternPages;
    pages->AddRef();
    ASSERT_EQ(view.SetPageSource(pages), 1);
    pages->Release();
    const BITMAPINFOHEADER* book = view.GetBookPicture().Header();
    ASSERT_EQ(book->biBitCount, 24);
    const size_t bytes = static_cast<size_t>((curl::kWidth * 3 + 3) & ~3) * curl::kHeight;
    for (int k = 1; k <= curl::kFrames; ++k) {
        ASSERT_TRUE(
            view.DrawTurnFrame(curl::TurnPoint(view.GetSpreadRect(), k), TURN_CORNER_BOTTOM_RIGHT))
            << k;
        const uint64_t digest = curl::Digest(view.GetBookPicture().Bits(), bytes);
        EXPECT_EQ(digest, curl::kFrameDigests[k - 1])
            << "frame " << k << ": 0x" << std::hex << digest;
        if (k != 13)
            continue;
        // Painted, the window shows the picture: bottom-up rows of blue, green and red.
        view.InvalidateRect(nullptr, FALSE);
        view.UpdateWindow();
        const QImage shown = WidgetFromWindow(view.m_hWnd)->grab().toImage();
        const uint8_t* bits = view.GetBookPicture().Bits();
        const size_t stride = (curl::kWidth * 3 + 3) & ~3;
        int differing = 0;
        for (int y = 0; y < curl::kHeight; y += 7)
            for (int x = 0; x < curl::kWidth; x += 5) {
                const uint8_t* pixel =
                    bits + stride * static_cast<size_t>(curl::kHeight - 1 - y) + 3 * x;
                differing += shown.pixel(x, y) != qRgb(pixel[2], pixel[1], pixel[0]);
            }
        EXPECT_EQ(differing, 0);
    }
    view.DestroyWindow();
    host.DestroyWindow();
    SetScreenBitsForTesting(0);
}

} // namespace page_turn_view_test
} // namespace
