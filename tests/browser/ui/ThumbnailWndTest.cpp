// The thumbnail window over real folders: the grid's columns, hit testing, the wheel, hidden
// entries, the first visible entry made next after a scroll, and what reaches the screen.
#include "browser/ui/ThumbnailWnd.h"

#include "processing/ColorValue.h"

#include "browser/ui/FileListCtrl.h"
#include "browser/ui/Thumbnails.h"
#include "platform/framework/ScreenDepth.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {
namespace thumbnail_wnd_test {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ScaledTestTime(milliseconds))
        PumpFor(10);
    return done();
}

class ThumbnailWndTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        host = CreateWindowEx(0, "#32770", "host", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(host, nullptr);
        window = std::make_unique<CThumbnailWnd>();
        ASSERT_TRUE(window->Create(CWnd::FromHandle(host), 1001));
        folder = UniqueTestPath("-thumbwnd");
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (window->m_hWnd != nullptr)
            window->DestroyWindow();
        window.reset();
        DestroyWindow(host);
        fs::remove_all(folder);
        g_listFlags = LISTFLAG_HIDE_HIDDEN;
        FrameworkTest::TearDown();
    }
    void Size(int width, int height) {
        window->SetWindowPos(nullptr, 0, 0, width, height, SWP_NOZORDER);
    }
    // Shows the folder and waits until every entry is read (and, with done, handled).
    void Show(int expected, bool done) {
        CItemEnumerator* source = new CFolderItemEnumerator(folder.c_str(), 1, 0);
        source->AddRef();
        ASSERT_TRUE(window->SetSources(&source, 1));
        ASSERT_TRUE(WaitFor([&] { return window->GetEntryCount() == expected; }, 10000));
        if (done) {
            ASSERT_TRUE(WaitFor(
                [&] {
                    std::lock_guard<std::mutex> guard(window->Worker().lock);
                    return window->Worker().pending == 0 && window->Worker().listingDone;
                },
                20000));
        }
    }
    int VerticalPosition() {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_POS;
        GetScrollInfo(window->m_hWnd, SB_VERT, &info);
        return info.nPos;
    }

    HWND host = nullptr;
    std::unique_ptr<CThumbnailWnd> window;
    fs::path folder;
};

TEST_F(ThumbnailWndTest, ColumnsFollowTheWidthAndAtLeastOneStays) {
    const int cell = window->CellSize().cx;
    struct Case {
        int width, count, columns;
    };
    const Case kCases[] = {
        {cell / 2, 10, 1}, // narrower than one cell
        {cell, 10, 1},     {2 * cell + 8, 10, 2},
        {3 * cell, 10, 3}, // two thirds of a cell more counts as room for the last
        {10 * cell, 4, 4}, // never more columns than entries
        {10 * cell, 0, 1},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(CThumbnailWnd::ColumnsFor(c.width, cell, c.count), c.columns)
            << c.width << " wide, " << c.count << " entries";
}

TEST_F(ThumbnailWndTest, CellsAreHitAndTheWheelScrollsALineAtATime) {
    for (int i = 0; i < 40; ++i)
        std::ofstream(folder / ("n" + std::to_string(100 + i) + ".txt")) << i;
    std::ofstream(folder / ".hidden.txt") << "h";
    Size(400, 300);
    Show(40, false);
    SIZE cell = window->CellSize();
    int columns = window->GetColumnCount();
    ASSERT_GE(columns, 2);
    struct Hit {
        int x, y, index;
    };
    const Hit kHits[] = {
        {8, 8, 0},
        {8 + cell.cx - 1, 8 + cell.cy - 1, 0},
        {8 + cell.cx + 3, 20, -1}, // the gap between columns
        {8 + cell.cx + 8, 8, 1},
        {8, 8 + cell.cy + 8, columns},
        {2, 2, -1},
    };
    for (const Hit& h : kHits)
        EXPECT_EQ(window->HitTestCell(h.x, h.y), h.index) << h.x << "," << h.y;
    // The tip follows the pointer: the entry's name over a cell, nothing in a gap; one tool at
    // a time, and none after a new size.
    const CToolTipCtrl& tip = window->GetToolTip();
    ASSERT_NE(tip.m_hWnd, nullptr);
    auto tipText = [&] {
        char text[128] = "";
        ::GetWindowText(tip.m_hWnd, text, sizeof text);
        return std::string(text);
    };
    window->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(8 + cell.cx + 8, 8));
    EXPECT_EQ(window->GetTipIndex(), 1);
    EXPECT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(tipText(), "n101.txt");
    EXPECT_EQ(tip.GetToolCount(), 1);
    window->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(8, 8 + cell.cy + 8));
    EXPECT_EQ(tipText(), "n" + std::to_string(100 + columns) + ".txt");
    EXPECT_EQ(tip.GetToolCount(), 1);
    window->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(8, 8 + cell.cy + 8));
    EXPECT_FALSE(tip.IsWindowVisible()) << "a click ends the tip";
    window->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(8 + cell.cx + 3, 20));
    EXPECT_EQ(window->GetTipIndex(), -1);
    EXPECT_FALSE(tip.IsWindowVisible());
    EXPECT_EQ(tip.GetToolCount(), 0);
    window->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(8, 8));
    EXPECT_TRUE(tip.IsWindowVisible());
    Size(410, 300);
    EXPECT_EQ(tip.GetToolCount(), 0);
    Size(400, 300);

    // The wheel: deltas add up to a line; a turn of the wheel the other way starts anew.
    struct Wheel {
        std::vector<short> deltas;
        int lines; // down is positive
    };
    const Wheel kWheels[] = {
        {{-60, -60}, 1}, {{-240}, 1}, {{-120, 60, -60}, 1}, {{-119}, 0}, {{120}, -1},
    };
    const int line = window->GetLineHeight();
    for (const Wheel& w : kWheels) {
        window->SendMessage(WM_VSCROLL, SB_TOP);
        for (int i = 0; i < 3; ++i)
            window->SendMessage(WM_VSCROLL, SB_LINEDOWN);
        // A small turn the other way clears what an earlier case left over.
        short opposite = w.deltas[0] < 0 ? 1 : -1;
        window->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(opposite)), 0);
        int before = VerticalPosition();
        for (short delta : w.deltas)
            window->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0);
        EXPECT_EQ(VerticalPosition() - before, w.lines * line) << w.deltas[0];
    }
    EXPECT_EQ(window->GetEntryCount(), 40) << "the hidden file is left out";
}

TEST_F(ThumbnailWndTest, AfterAScrollTheFirstVisibleEntryIsMadeNext) {
    // Large pictures take long enough to decode that the end of the list is far off.
    std::string first = (folder / "p000.png").string();
    RunToolChecked(Argv{tool::kConvert, "-size", "2500x2500", "xc:#808080", first});
    for (int i = 1; i < 150; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.png", i);
        fs::copy_file(first, folder / name);
    }
    Size(300, 300);
    Show(150, false);
    window->SendMessage(WM_VSCROLL, SB_BOTTOM);
    window->UpdateWindow();
    QWidget* widget = WidgetFromWindow(window->m_hWnd);
    ASSERT_NE(widget, nullptr);
    widget->grab(); // paints: the first visible entry without a picture becomes the next
    int last = window->GetEntryCount() - 1;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> guard(window->Worker().lock);
            return (window->Worker().items[static_cast<size_t>(last)]->state & THUMBNAIL_HANDLED) !=
                   0;
        },
        20000));
    std::lock_guard<std::mutex> guard(window->Worker().lock);
    int handled = 0;
    for (const auto& item : window->Worker().items)
        handled += (item->state & THUMBNAIL_HANDLED) != 0;
    EXPECT_LT(handled, 100) << "the visible ones came before the rest";
}

// A folder whose cells stand over a million pixels high: the thumb dragged to the end of the bar,
// a turn of the wheel over the bar and Ctrl+End each bring the last cell into sight, past what a
// scroll message's 16 bits can carry.
TEST_F(ThumbnailWndTest, TheEndOfAMillionPixelsIsReachedByTheThumbTheWheelAndTheKeys) {
    Size(100, 300); // one column
    const int rowHeight = window->CellSize().cy + CThumbnailWnd::kGap;
    const int count = 1000000 / rowHeight + 1;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "e%05d", i);
        std::ofstream(folder / name);
    }
    Show(count, false);
    ASSERT_EQ(window->GetColumnCount(), 1);
    QScrollBar* bar = nullptr;
    for (QScrollBar* child : WidgetFromWindow(window->m_hWnd)->findChildren<QScrollBar*>())
        if (child->orientation() == Qt::Vertical)
            bar = child;
    ASSERT_NE(bar, nullptr);
    RECT client = {};
    window->GetClientRect(&client);
    auto lastCellShown = [&] {
        const RECT last = window->CellRect(count - 1);
        return last.top >= 0 && last.bottom <= client.bottom;
    };
    struct Case {
        const char* how;
        std::function<void()> scroll;
    };
    const Case kCases[] = {{"the thumb dragged to the end",
                            [&] {
                                bar->setSliderDown(true);
                                bar->setSliderPosition(bar->maximum());
                                bar->setSliderDown(false);
                            }},
                           {"the wheel over the bar",
                            [&] {
                                // A few lines short of the end, then turned towards the user.
                                window->SendMessage(WM_VSCROLL, SB_BOTTOM);
                                for (int line = 0; line < 5; ++line)
                                    window->SendMessage(WM_VSCROLL, SB_LINEUP);
                                const QPoint middle = bar->rect().center();
                                for (int turn = 0; turn < 40; ++turn) {
                                    QWheelEvent wheel(QPointF(middle),
                                                      QPointF(bar->mapToGlobal(middle)), QPoint(),
                                                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                                      Qt::NoScrollPhase, false);
                                    QApplication::sendEvent(bar, &wheel);
                                }
                            }},
                           {"Ctrl+End", [&] {
                                QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
                                QApplication::sendEvent(WidgetFromWindow(window->m_hWnd), &end);
                            }}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.how);
        window->SendMessage(WM_VSCROLL, SB_TOP);
        ASSERT_EQ(VerticalPosition(), 0);
        c.scroll();
        PumpFor(10);
        EXPECT_GT(VerticalPosition(), 1000000 - client.bottom - rowHeight);
        EXPECT_TRUE(lastCellShown()) << "the position is " << VerticalPosition();
        EXPECT_EQ(bar->value(), VerticalPosition()) << "the thumb stays where the view is";
    }
}

TEST_F(ThumbnailWndTest, ThreeColouredCellsReachTheScreen) {
    const char* kColours[] = {"#ff0000", "#00ff00", "#0000ff"};
    for (int i = 0; i < 3; ++i)
        RunToolChecked(Argv{tool::kConvert, "-size", "60x40", std::string("xc:") + kColours[i],
                            (folder / ("c" + std::to_string(i) + ".png")).string()});
    Size(500, 300);
    Show(3, true);
    PumpFor(100);
    QWidget* widget = WidgetFromWindow(window->m_hWnd);
    ASSERT_NE(widget, nullptr);
    QImage shot = widget->grab().toImage();
    const QRgb kExpected[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    const int strip = 16;
    for (int i = 0; i < 3; ++i) {
        RECT cell = window->CellRect(i);
        int x = (cell.left + cell.right) / 2;
        int y = cell.top + 2 + strip + 2 + kThumbnailBoxSize / 2;
        EXPECT_EQ(shot.pixel(x, y) & 0xFFFFFF, kExpected[i] & 0xFFFFFF) << "cell " << i;
    }
    // Outside the pictures: the cell background, not the pictures' colours.
    RECT cell = window->CellRect(0);
    QRgb edge = shot.pixel(cell.left + 1, cell.top + 1) & 0xFFFFFF;
    EXPECT_NE(edge, kExpected[0] & 0xFFFFFF);

    // Painted off the screen into a bitmap of the client's size, kept from paint to paint; a
    // new size makes a new one, tall enough for the cells that now stand one under the other.
    EXPECT_TRUE(window->HasOffscreenBitmap());
    Size(150, 600);
    ASSERT_EQ(window->GetColumnCount(), 1);
    shot = widget->grab().toImage();
    EXPECT_TRUE(window->HasOffscreenBitmap());
    for (int i = 0; i < 3; ++i) {
        RECT moved = window->CellRect(i);
        EXPECT_EQ(shot.pixel((moved.left + moved.right) / 2,
                             moved.top + 2 + strip + 2 + kThumbnailBoxSize / 2) &
                      0xFFFFFF,
                  kExpected[i] & 0xFFFFFF)
            << "cell " << i << " after the resize";
    }
}

TEST_F(ThumbnailWndTest, ADisplayOfEightBitsOrFewerGetsTheSlotsPaletteAndTheButtonFace) {
    struct Case {
        int depth;
        bool palette;
    };
    const Case kCases[] = {{32, false}, {16, false}, {8, true}, {4, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.depth);
        SetScreenBitsForTesting(c.depth);
        CThumbnailWnd shown;
        const bool made = shown.Create(CWnd::FromHandle(host), 1002);
        SetScreenBitsForTesting(0);
        ASSERT_TRUE(made);
        EXPECT_EQ(shown.GetPalette() != nullptr, c.palette);
        EXPECT_EQ(shown.GetCellBackground(), c.palette
                                                 ? GetSysColor(COLOR_BTNFACE)
                                                 : OffsetColor(GetSysColor(COLOR_WINDOW), -15));
        // Asked to take the palette, only a window that has one realises it.
        EXPECT_EQ(shown.SendMessage(WM_QUERYNEWPALETTE), c.palette ? TRUE : FALSE);
        shown.SendMessage(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(host));
        WidgetFromWindow(shown.m_hWnd)->grab();
        shown.DestroyWindow();
    }
}

TEST_F(ThumbnailWndTest, LabelsAreInTheStatusBarFontAndTheCellsGrowWithIt) {
    const QFont before = QApplication::font("QStatusBar");
    QFont large = before;
    large.setPixelSize(31);
    QApplication::setFont(large, "QStatusBar");
    CThumbnailWnd shown;
    const bool made = shown.Create(CWnd::FromHandle(host), 1002);
    QApplication::setFont(before, "QStatusBar");
    ASSERT_TRUE(made);
    LOGFONT used = {};
    ASSERT_EQ(GetObject(shown.GetLabelFont(), sizeof used, &used), static_cast<int>(sizeof used));
    EXPECT_EQ(used.lfHeight, -31);
    EXPECT_STREQ(used.lfFaceName, large.family().toUtf8().constData());
    // The label's line is measured in that font, and the cells make room for it.
    EXPECT_GE(shown.GetLabelHeight(), 31);
    EXPECT_GT(shown.GetLabelHeight(), window->GetLabelHeight());
    EXPECT_EQ(shown.CellSize().cy - window->CellSize().cy,
              shown.GetLabelHeight() - window->GetLabelHeight());
    shown.DestroyWindow();
}

} // namespace thumbnail_wnd_test
} // namespace
