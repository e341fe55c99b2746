// A window's own scroll bars: what a press on each part of a bar tells the window, how the bar
// paints its position, and how often a change of its range, page and position repaints what.
#include "platform/framework/WinGdi.h"
#include "platform/framework/Wnd.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>

#include <vector>

namespace {
namespace scroll_bar_test {

constexpr int kPage = 100;
constexpr int kMax = 999;

std::vector<int> g_codes;
std::vector<int> g_trackPositions;
int g_clientPaints = 0;

// A window that scrolls as a view does: each code moves its position, which it hands back to the
// bar with SetScrollInfo.
LRESULT ScrollingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        ++g_clientPaints;
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    if (message != WM_VSCROLL)
        return DefWindowProc(window, message, wParam, lParam);
    const int code = LOWORD(wParam);
    g_codes.push_back(code);
    SCROLLINFO info = {sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(window, SB_VERT, &info);
    int position = info.nPos;
    switch (code) {
    case SB_LINEUP:
        position -= 1;
        break;
    case SB_LINEDOWN:
        position += 1;
        break;
    case SB_PAGEUP:
        position -= kPage;
        break;
    case SB_PAGEDOWN:
        position += kPage;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        g_trackPositions.push_back(info.nTrackPos);
        position = info.nTrackPos;
        break;
    default:
        return 0;
    }
    SCROLLINFO set = {sizeof set, SIF_POS, 0, 0, 0, position, 0};
    SetScrollInfo(window, SB_VERT, &set, TRUE);
    return 0;
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

class ScrollBarTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        g_codes.clear();
        g_trackPositions.clear();
        g_clientPaints = 0;
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = ScrollingProc;
        windowClass.lpszClassName = "OrvxScrollingWindow";
        RegisterClass(&windowClass); // a second test in the process finds it registered
        m_window = CreateWindowEx(0, "OrvxScrollingWindow", "", WS_POPUP | WS_VISIBLE | WS_VSCROLL,
                                  0, 0, 120, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        SetPosition(0, SIF_RANGE | SIF_PAGE | SIF_POS);
        for (QScrollBar* bar : WidgetFromWindow(m_window)->findChildren<QScrollBar*>())
            if (bar->orientation() == Qt::Vertical)
                m_bar = bar;
        ASSERT_NE(m_bar, nullptr);
        ASSERT_TRUE(m_bar->isVisible());
        PumpFor(10);
    }
    void TearDown() override {
        DestroyWindow(m_window);
        FrameworkTest::TearDown();
    }
    void SetPosition(int position, UINT mask = SIF_POS) {
        SCROLLINFO info = {sizeof info, mask, 0, kMax, kPage, position, 0};
        SetScrollInfo(m_window, SB_VERT, &info, TRUE);
    }
    int Position() const {
        SCROLLINFO info = {sizeof info, SIF_POS, 0, 0, 0, 0, 0};
        GetScrollInfo(m_window, SB_VERT, &info);
        return info.nPos;
    }
    void Mouse(QEvent::Type type, QPoint at) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), m_bar->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(m_bar, &event);
    }
    void Click(QPoint at) {
        Mouse(QEvent::MouseButtonPress, at);
        Mouse(QEvent::MouseButtonRelease, at);
    }
    // The rows of the bar whose middle pixel has the colour, from the bar's painted picture;
    // with grooveOnly, only those between the arrow buttons (a bar width at each end).
    std::vector<int> RowsOfColour(COLORREF colour, bool grooveOnly = false) {
        const QImage picture = m_bar->grab().toImage();
        std::vector<int> rows;
        const QRgb wanted = qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
        const int end = m_bar->width();
        for (int y = 0; y < picture.height(); ++y)
            if ((picture.pixel(picture.width() / 2, y) & 0xFFFFFF) == (wanted & 0xFFFFFF) &&
                (!grooveOnly || (y >= end && y < picture.height() - end)))
                rows.push_back(y);
        return rows;
    }

    HWND m_window = nullptr;
    QScrollBar* m_bar = nullptr;
};

TEST_F(ScrollBarTest, EachPartOfTheBarSendsItsCode) {
    const int middle = m_bar->width() / 2;
    const int bottom = m_bar->height() - 1;
    Click(QPoint(middle, bottom - 2)); // the lower arrow
    ASSERT_EQ(g_codes, (std::vector<int>{SB_LINEDOWN}));
    EXPECT_EQ(Position(), 1);
    Click(QPoint(middle, 2)); // the upper arrow
    EXPECT_EQ(g_codes.back(), SB_LINEUP);
    EXPECT_EQ(Position(), 0);
    // The thumb is at the top: the groove under it pages down, over it (after that) up.
    Click(QPoint(middle, bottom - m_bar->width() - 4));
    EXPECT_EQ(g_codes.back(), SB_PAGEDOWN);
    EXPECT_EQ(Position(), kPage);
    Click(QPoint(middle, m_bar->width() + 1));
    EXPECT_EQ(g_codes.back(), SB_PAGEUP);
    EXPECT_EQ(Position(), 0);

    // The thumb dragged half the groove down tracks, then ends with its position.
    const std::vector<int> thumb = RowsOfColour(GetSysColor(COLOR_BTNFACE), true);
    ASSERT_FALSE(thumb.empty());
    const int grab = (thumb.front() + thumb.back()) / 2;
    g_codes.clear();
    Mouse(QEvent::MouseButtonPress, QPoint(middle, grab));
    Mouse(QEvent::MouseMove, QPoint(middle, grab + m_bar->height() / 2));
    Mouse(QEvent::MouseButtonRelease, QPoint(middle, grab + m_bar->height() / 2));
    ASSERT_GE(g_codes.size(), 3u);
    EXPECT_EQ(g_codes.front(), SB_THUMBTRACK);
    EXPECT_EQ(g_codes[g_codes.size() - 2], SB_THUMBPOSITION);
    EXPECT_EQ(g_codes.back(), SB_ENDSCROLL);
    ASSERT_FALSE(g_trackPositions.empty());
    EXPECT_GT(g_trackPositions.back(), kMax / 3);
    EXPECT_LE(g_trackPositions.back(), kMax + 1 - kPage);
    EXPECT_EQ(Position(), g_trackPositions.back());
}

TEST_F(ScrollBarTest, TheBarPaintsFlatColoursWithTheThumbAtItsPosition) {
    const COLORREF groove = GetSysColor(COLOR_SCROLLBAR);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF arrow = GetSysColor(COLOR_BTNTEXT);
    struct Case {
        int position;
        bool thumbInUpperHalf;
    };
    for (const Case& c : {Case{0, true}, Case{kMax + 1 - kPage, false}}) {
        SetPosition(c.position);
        const std::vector<int> faces = RowsOfColour(face, true);
        const std::vector<int> grooves = RowsOfColour(groove, true);
        ASSERT_FALSE(faces.empty()) << c.position;
        ASSERT_FALSE(grooves.empty()) << c.position;
        // Both arrows are drawn in the text colour somewhere in their buttons.
        EXPECT_FALSE(RowsOfColour(arrow).empty());
        // The thumb's face sits on the side of its position, the groove on the other.
        const int half = m_bar->height() / 2;
        int thumbUpper = 0;
        for (int y : faces)
            thumbUpper += y < half;
        const int thumbLower = static_cast<int>(faces.size()) - thumbUpper;
        EXPECT_EQ(thumbUpper > thumbLower, c.thumbInUpperHalf) << c.position;
        int grooveUpper = 0;
        for (int y : grooves)
            grooveUpper += y < half;
        EXPECT_EQ(grooveUpper < static_cast<int>(grooves.size()) - grooveUpper, c.thumbInUpperHalf)
            << c.position;
    }
}

TEST_F(ScrollBarTest, AChangeRepaintsTheBarOnceAndNotTheClientArea) {
    PaintCounter counter;
    m_bar->installEventFilter(&counter);
    PumpFor(10);
    counter.paints = 0;
    g_clientPaints = 0;
    // Range, page and position in one call, then the position alone with redraw asked for.
    SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 2 * kMax, 2 * kPage, 300, 0};
    SetScrollInfo(m_window, SB_VERT, &info, TRUE);
    PumpFor(20);
    EXPECT_EQ(counter.paints, 1);
    SetPosition(500);
    PumpFor(20);
    EXPECT_EQ(counter.paints, 2);
    EXPECT_EQ(g_clientPaints, 0) << "the window invalidates its client area itself";
    m_bar->removeEventFilter(&counter);
}

} // namespace scroll_bar_test
} // namespace
