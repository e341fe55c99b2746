// The slider, the colour ramp and the histogram graph, driven by messages; the settle timer's
// ticks are sent by the test, so the clock is the test's.
#include "platform/framework/Dialog.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "ui/controls/CustomStaticCtrl.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {
namespace drawn_controls_test {

// The ids tie each control in kItems to the object that drives it: the fixture and the tests look
// a window up with GetDlgItem and then subclass it, so the ids have to stay distinct within the
// dialog.
constexpr int kSliderId = 40;
constexpr int kEditId = 41;
constexpr int kGraphId = 42;
constexpr int kRampId = 43;

// The defaulted comparison lets a whole expected sequence be checked with one EXPECT_EQ on
// vectors, so order, count and values all matter. The sending window is not kept here; the
// handlers check it on arrival.
struct Notice {
    UINT message;
    WPARAM value;
    bool operator==(const Notice&) const = default;
};

// A dialog holding the controls; it records what the slider sends and answers
// WM_CTLCOLORSTATIC with the brush a test gives (none: no brush).
class CHostDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<Notice> notices;
    // The fixture sets this after subclassing the slider. A notification that arrives earlier
    // would be compared with null and fail.
    HWND expectedSender = nullptr;
    HBRUSH staticBrush = nullptr;
    // While this is false, OnColor leaves the message to the default handling. It is separate from
    // staticBrush because a null brush is itself an answer that a test needs to give.
    bool answerColor = false;

protected:
    // The value travels in WPARAM and the sender's window handle in LPARAM. OnSettled reads its
    // message the same way, and both append to one list, which preserves the order between the two
    // kinds.
    LRESULT OnPreview(WPARAM value, LPARAM window) {
        EXPECT_EQ(reinterpret_cast<HWND>(window), expectedSender);
        notices.push_back({UM_PREVIEW_CHANGED, value});
        return 0;
    }
    LRESULT OnSettled(WPARAM value, LPARAM window) {
        EXPECT_EQ(reinterpret_cast<HWND>(window), expectedSender);
        notices.push_back({UM_SLIDER_CHANGED, value});
        return 0;
    }
    LRESULT OnColor(WPARAM wParam, LPARAM lParam) {
        if (!answerColor)
            return Default();
        (void)wParam;
        (void)lParam;
        return reinterpret_cast<LRESULT>(staticBrush);
    }
};

BEGIN_MESSAGE_MAP(CHostDialog, CDialog)
ON_MESSAGE(UM_PREVIEW_CHANGED, OnPreview)
ON_MESSAGE(UM_SLIDER_CHANGED, OnSettled)
ON_MESSAGE(WM_CTLCOLORSTATIC, OnColor)
END_MESSAGE_MAP()

const ResDialogItem kItems[] = {
    {"Static", "", kSliderId, WS_CHILD | WS_VISIBLE, 0, 0, 0, 108, 20},
    {"Edit", "", kEditId, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 24, 40, 12},
    {"Static", "", kGraphId, WS_CHILD | WS_VISIBLE, 0, 0, 40, 180, 40},
    {"Static", "", kRampId, WS_CHILD | WS_VISIBLE, 0, 0, 84, 180, 20},
};
// The closing 4 is the number of entries in kItems; a control added there needs it raised.
const ResDialogTemplate kTemplate = {9400, WS_POPUP | WS_VISIBLE, 0, 0, 0, 190, 110, "", kItems, 4};

// RGB32 makes each pixel read back as fully opaque, which is what qRgb and Rgb produce, so colours
// can be compared with plain equality.
QImage Grab(HWND window) {
    return WidgetFromWindow(window)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// COLORREF keeps red in its lowest byte while QRgb keeps it above green and blue, so the raw
// numbers differ: RGB(10, 200, 30) is 0x001EC80A, and the matching QRgb is 0xFF0AC81E.
QRgb Rgb(COLORREF color) {
    return qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
}

// Creates the host dialog and attaches the slider object to its static control before each test,
// then works out the slider's geometry from the real client size. Tests place presses and expected
// pixels relative to left, right and top. The track's usable columns run from left to right - 1,
// so right itself is already outside.
class DrawnControlsTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // The dialog has to exist before its children can be looked up and subclassed. A failed
        // ASSERT in SetUp makes gtest skip the test body.
        ASSERT_TRUE(host.CreateIndirect(&kTemplate));
        ASSERT_TRUE(slider.SubclassWindow(GetDlgItem(host, kSliderId)));
        host.expectedSender = slider.m_hWnd;
        RECT client;
        slider.GetClientRect(&client);
        width = client.right;
        height = client.bottom;
        left = 6;
        right = width - 6;
        // Centres the 11-pixel band in the control; when the spare height is odd, the extra row
        // falls below the band.
        top = (height - 11) / 2;
    }
    void TearDown() override {
        // The slider lets go of its window while that window still exists; destroying the dialog
        // takes the child window with it.
        slider.UnsubclassWindow();
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // Packs a point as mouse messages carry it, x in the low word and y in the high word, in
    // client coordinates.
    LPARAM At(int x, int y) const { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }
    // The pointer, in screen coordinates, over a point of the slider.
    void PointerAt(int x, int y) {
        POINT p = {x, y};
        ClientToScreen(slider.m_hWnd, &p);
        SetCursorPos(p.x, p.y);
    }

    CHostDialog host;
    CSliderBarCtrl slider;
    int width = 0, height = 0, left = 0, right = 0, top = 0;
};

TEST_F(DrawnControlsTest, SliderRangeAndPositionClampWithoutNotifying) {
    // With a width of 162, left is 6 and right is 156, so right - left - 1 is 149. The other
    // slider tests rely on this: over a range of 0 to 149, a press at left + n gives the value n.
    ASSERT_EQ(width, 162);
    slider.SetRange(0, 150, TRUE);
    // SetPos returns the position from before the call, here the initial 0, while the new one is
    // clamped from 500 to 150.
    EXPECT_EQ(slider.SetPos(500, TRUE), 0);
    EXPECT_EQ(slider.GetPos(), 150);
    slider.SetRange(10, 20, TRUE);
    EXPECT_EQ(slider.GetPos(), 20) << "above the range: the maximum";
    slider.SetRange(30, 40, TRUE);
    EXPECT_EQ(slider.GetPos(), 30) << "below the range: the minimum";
    EXPECT_EQ(slider.SetPos(-5, TRUE), 30);
    // The returned 30 also shows that the preceding request for -5 was clamped to the minimum.
    EXPECT_EQ(slider.SetPos(35, FALSE), 30);
    EXPECT_TRUE(host.notices.empty());
}

// Where presses land: the band is 11 pixels high and the track leaves 6 pixels at each end.
TEST_F(DrawnControlsTest, SliderPressesSetTheValueOnlyInsideTheBand) {
    struct Case {
        const char* name;
        int minimum, maximum;
        int x, y;
        int value; // after the press; kIgnored: the press does nothing
    };
    // INT_MIN lies outside every range in the table, so it cannot be mistaken for an expected
    // value, not even a negative one such as -10.
    constexpr int kIgnored = INT_MIN;
    // The expected value is minimum + (x - left) x (maximum - minimum) / 149. For the negative
    // range the press is 149 pixels in: -50 + 149 x 40 / 149 = -10.
    const Case cases[] = {
        {"left end of the track", 0, 149, left, top, 0},
        {"last usable pixel", 0, 149, right - 1, top + 10, 149},
        {"one step per pixel", 0, 149, left + 40, top + 5, 40},
        {"values truncate", 0, 100, left + 3, top, 2}, // 100 x 3 / 149
        {"negative range", -50, -10, right - 1, top, -10},
        {"minimum equals maximum", 7, 7, left + 90, top, 7},
        {"above the band", 0, 149, left + 40, top - 1, kIgnored},
        {"below the band", 0, 149, left + 40, top + 11, kIgnored},
        {"within 6 pixels of the left edge", 0, 149, left - 1, top, kIgnored},
        {"within 6 pixels of the right edge", 0, 149, right, top, kIgnored},
    };
    for (const Case& c : cases) {
        slider.SetRange(c.minimum, c.maximum, FALSE);
        // Starting one above the minimum makes a press at the left end a real change, from 1 to 0.
        // A one-value range has no second value, so it starts on its only one.
        slider.SetPos(c.minimum == c.maximum ? c.minimum : c.minimum + 1, FALSE);
        const int before = slider.GetPos();
        host.notices.clear();
        slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(c.x, c.y));
        if (c.value == kIgnored) {
            EXPECT_EQ(GetCapture(), nullptr) << c.name;
            EXPECT_EQ(slider.GetPos(), before) << c.name;
        } else {
            EXPECT_EQ(GetCapture(), slider.m_hWnd) << c.name;
            EXPECT_EQ(slider.GetPos(), c.value) << c.name;
        }
        // A drag to the far right of a one-value range still yields that value.
        slider.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(width + 40, c.y));
        // Only the one-value range is checked after the drag; in the wider ranges, an accepted
        // press followed by this move may change the value. The release below ends any capture
        // before the next case.
        if (c.minimum == c.maximum) {
            EXPECT_EQ(slider.GetPos(), c.minimum) << c.name;
        }
        slider.SendMessage(WM_LBUTTONUP, 0, At(c.x, c.y));
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
        if (c.minimum == c.maximum) {
            EXPECT_TRUE(host.notices.empty()) << c.name;
        }
    }
}

// What the parent hears for drags, rests (ticks of the settle timer with the pointer where the
// last move left it, or elsewhere), releases and cancel mode.
TEST_F(DrawnControlsTest, SliderNotificationSequences) {
    // Down, Move and Up carry their own x. Cancel and the two ticks ignore the step's x, which is
    // why the table gives them 0.
    enum Kind { Down, Move, Up, Cancel, TickAtLast, TickElsewhere };
    struct Step {
        Kind kind;
        int x;
    };
    constexpr UINT P = UM_PREVIEW_CHANGED;
    constexpr UINT S = UM_SLIDER_CHANGED;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Notice> notices;
    };
    const int l = left;
    // Each case starts at value 7, so a press at l + 7 changes nothing, and neither the tick nor
    // the release has anything to settle. P carries the new value, whereas S carries 0.
    const Case cases[] = {
        {"a drag reports each change and settles at release",
         {{Down, l + 40}, {Move, l + 40}, {Move, l + 90}, {Up, l + 90}},
         {{P, 40}, {P, 90}, {S, 0}}},
        {"a rest settles once; releasing after it sends nothing",
         {{Down, l + 40}, {TickAtLast, 0}, {TickAtLast, 0}, {Up, l + 40}},
         {{P, 40}, {S, 0}}},
        {"a change after the rest settles again at release",
         {{Down, l + 40}, {TickAtLast, 0}, {Move, l + 50}, {Up, l + 50}},
         {{P, 40}, {S, 0}, {P, 50}, {S, 0}}},
        {"a tick with the pointer elsewhere settles nothing",
         {{Down, l + 40}, {TickElsewhere, 0}, {Up, l + 40}},
         {{P, 40}, {S, 0}}},
        {"a drag that never changes the value is silent",
         {{Down, l + 7}, {Move, l + 7}, {TickAtLast, 0}, {Up, l + 7}},
         {}},
        {"cancel mode settles and ends the drag",
         {{Down, l + 90}, {Cancel, 0}, {Move, l + 100}, {Up, l + 100}},
         {{P, 90}, {S, 0}}},
        {"moves without a press are ignored", {{Move, l + 60}, {Up, l + 60}}, {}},
    };
    // Only Down and Move update this, so a tick is judged against the last point the slider was
    // told about. Every case with a tick has a Down before it, so no position from an earlier case
    // is used.
    int lastX = 0;
    for (const Case& c : cases) {
        slider.SetRange(0, 149, FALSE);
        slider.SetPos(7, FALSE);
        host.notices.clear();
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Down:
                slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(step.x, top + 2));
                lastX = step.x;
                break;
            case Move:
                slider.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(step.x, top + 2));
                lastX = step.x;
                break;
            case Up:
                slider.SendMessage(WM_LBUTTONUP, 0, At(step.x, top + 2));
                break;
            case Cancel:
                slider.SendMessage(WM_CANCELMODE, 0, 0);
                EXPECT_EQ(GetCapture(), nullptr) << c.name;
                break;
            case TickAtLast:
            case TickElsewhere:
                // Sent mouse messages do not move the real cursor, so it is placed explicitly
                // before the tick. One pixel to the side is enough to count as elsewhere.
                PointerAt(lastX + (step.kind == TickElsewhere ? 1 : 0), top + 2);
                slider.SendMessage(WM_TIMER, CSliderBarCtrl::SETTLE_TIMER, 0);
                break;
            }
        }
        EXPECT_EQ(host.notices, c.notices) << c.name;
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
    }
}

// The real timer settles a resting drag after about a second.
TEST_F(DrawnControlsTest, SliderSettlesARestingDragOnItsTimer) {
    slider.SetRange(0, 149, FALSE);
    // The cursor has to rest on the press point before the timer fires; otherwise the tick would
    // find it elsewhere and settle nothing.
    PointerAt(left + 30, top + 2);
    slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(left + 30, top + 2));
    PumpFor(1400);
    const std::vector<Notice> expected = {{UM_PREVIEW_CHANGED, 30}, {UM_SLIDER_CHANGED, 0}};
    EXPECT_EQ(host.notices, expected);
    slider.SendMessage(WM_LBUTTONUP, 0, At(left + 30, top + 2));
    // The rest has already settled the value of 30, so the release must not add a second
    // UM_SLIDER_CHANGED.
    EXPECT_EQ(host.notices, expected);
}

TEST_F(DrawnControlsTest, SliderTakesNeitherFocusNorKeys) {
    HWND edit = GetDlgItem(host, kEditId);
    SetFocus(edit);
    slider.SetRange(0, 149, FALSE);
    slider.SetPos(20, FALSE);
    slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(left + 60, top));
    slider.SendMessage(WM_LBUTTONUP, 0, At(left + 60, top));
    EXPECT_EQ(GetFocus(), edit);
    slider.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    slider.SendMessage(WM_KEYDOWN, VK_HOME, 0);
    // The press left the value at 60. An obeyed right arrow would have moved it on, and an obeyed
    // Home would have taken it to 0.
    EXPECT_EQ(slider.GetPos(), 60);
}

// The thumb is a triangle of rows 1, 3, ... 13 pixels wide under the scale, in the button-text
// colour, at L + (value - minimum) x (R - L - 1) / (maximum - minimum).
TEST_F(DrawnControlsTest, SliderDrawsItsThumbWhereTheValueIs) {
    struct Case {
        const char* name;
        int minimum, maximum, value;
        int thumbX;
    };
    // A one-value range would divide by zero in the position formula, so its thumb is expected at
    // the left end of the track.
    const Case cases[] = {
        {"value 40 of 0..149", 0, 149, 40, left + 40 * (right - left - 1) / 149},
        {"maximum", 0, 149, 149, right - 1},
        {"minimum equals maximum", 5, 5, 5, left},
    };
    const QRgb ink = Rgb(GetSysColor(COLOR_BTNTEXT));
    for (const Case& c : cases) {
        slider.SetRange(c.minimum, c.maximum, FALSE);
        slider.SetPos(c.value, TRUE);
        const QImage shot = Grab(slider.m_hWnd);
        // Row k spans 2k + 1 pixels, from thumbX - k to thumbX + k. The widest row reaches 6
        // pixels each way, which is what the margins hold: a thumb at column 6 touches column 0,
        // and one at 155 touches column 161, the last.
        for (int k = 0; k < 7; ++k) {
            const int y = top + 4 + k;
            for (int x = std::max(0, c.thumbX - k); x <= std::min(width - 1, c.thumbX + k); ++x) {
                EXPECT_EQ(shot.pixel(x, y), ink) << c.name << " row " << k << " x " << x;
            }
            // At the maximum, the widest row ends on the last column, so there is no neighbour to
            // its right to test.
            if (c.thumbX + k + 1 < width) {
                EXPECT_NE(shot.pixel(c.thumbX + k + 1, y), ink) << c.name << " row " << k;
            }
        }
        // The scale's baseline and its middle tick.
        EXPECT_EQ(shot.pixel(left + 1, top + 3), ink) << c.name;
        EXPECT_EQ(shot.pixel(left + (right - left - 1) / 2, top), ink) << c.name;
    }
}

TEST_F(DrawnControlsTest, BackgroundIsTheParentsBrushOrTheButtonFace) {
    host.answerColor = true;
    host.staticBrush = CreateSolidBrush(RGB(10, 200, 30));
    // Pixel (1, 1) is in the left margin, clear of the scale. Even a thumb at the left end covers
    // column 1 only from row top + 9 down.
    EXPECT_EQ(Grab(slider.m_hWnd).pixel(1, 1), qRgb(10, 200, 30));
    host.staticBrush = nullptr;
    EXPECT_EQ(Grab(slider.m_hWnd).pixel(1, 1), Rgb(GetSysColor(COLOR_BTNFACE)));
    host.answerColor = false;
}

// Keeps every reported level, with -1 standing for no level, so a test can tell one report from
// several or from none.
class LevelRecorder : public CHistogramLevelSink {
public:
    void ShowLevel(int level) override { levels.push_back(level); }
    std::vector<int> levels;
};

TEST_F(DrawnControlsTest, HistogramBarsScaleToTheMaximumAndReportTheLevelUnderThePointer) {
    CHistogramGraphCtrl graph;
    uint32_t counts[256] = {};
    EXPECT_EQ(graph.SetHistogram(counts, 10, FALSE), 0) << "no window";
    ASSERT_TRUE(graph.SubclassWindow(GetDlgItem(host, kGraphId)));
    EXPECT_EQ(graph.SetHistogram(nullptr, 10, FALSE), 0);
    RECT client;
    graph.GetClientRect(&client);
    const int t = client.top, b = client.bottom;
    // The frame is 258 pixels wide, 256 levels plus a line on each side, and centred. Level i
    // therefore sits in column frameLeft + 1 + i.
    const int frameLeft = (client.left + client.right - 258) / 2;

    counts[0] = 100;
    counts[1] = 25;
    counts[255] = 1;
    ASSERT_EQ(graph.SetHistogram(counts, 100, TRUE), 1);
    const int32_t* tops = graph.GetBarTops();
    EXPECT_EQ(tops[0], t + 1) << "the maximum reaches just below the frame's top";
    // Tops are row numbers, so a taller bar has a smaller one. With t = 0 and b = 63, for example,
    // a count of 25 out of 100 gives -60 / 100 x 25 + 61 = 46, while the full 100 gives 1.
    EXPECT_EQ(tops[1], static_cast<int>(std::lround((t - b + 3) / 100.0 * 25 + (b - 2))));
    EXPECT_EQ(tops[2], b - 2) << "an empty level keeps one pixel";

    // A maximum of 0: every level is a single pixel just above the frame's bottom line.
    ASSERT_EQ(graph.SetHistogram(counts, 0, TRUE), 1);
    // counts still holds 100, 25 and 1, so the flat row of pixels comes from the maximum of 0 and
    // not from empty data.
    const QImage shot = Grab(graph.m_hWnd);
    const QRgb black = qRgb(0, 0, 0);
    for (int i = 0; i < 256; ++i) {
        const int x = frameLeft + 1 + i;
        EXPECT_EQ(shot.pixel(x, b - 1), black) << "frame bottom at level " << i;
        EXPECT_EQ(shot.pixel(x, b - 2), black) << "level " << i;
        EXPECT_NE(shot.pixel(x, b - 3), black) << "level " << i;
    }

    // Hover reports need an owner; the hit area is the inside of the frame.
    graph.SendMessage(WM_MOUSEMOVE, 0, At(frameLeft + 5, t + 5));
    LevelRecorder owner;
    graph.m_owner = &owner;
    // The level is x - frameLeft - 1, so frameLeft + 130 gives 129. The last four points lie on
    // the frame lines, one per side, and each reports -1 even though the first of them has already
    // released the capture.
    const struct {
        int x, y, level;
    } moves[] = {
        {frameLeft + 1, t + 1, 0},   {frameLeft + 256, b - 2, 255}, {frameLeft + 130, t + 9, 129},
        {frameLeft, t + 5, -1},      {frameLeft + 257, t + 5, -1},  {frameLeft + 20, t, -1},
        {frameLeft + 20, b - 1, -1},
    };
    for (const auto& m : moves) {
        owner.levels.clear();
        graph.SendMessage(WM_MOUSEMOVE, 0, At(m.x, m.y));
        EXPECT_EQ(owner.levels, std::vector<int>{m.level}) << m.x << "," << m.y;
        EXPECT_EQ(GetCapture(), m.level >= 0 ? graph.m_hWnd : nullptr) << m.x << "," << m.y;
    }
    // Moves back inside to take the capture again, so that cancel mode has something to end.
    graph.SendMessage(WM_MOUSEMOVE, 0, At(frameLeft + 3, t + 3));
    owner.levels.clear();
    graph.SendMessage(WM_CANCELMODE, 0, 0);
    EXPECT_EQ(owner.levels, std::vector<int>{-1});
    EXPECT_EQ(GetCapture(), nullptr);
    // The recorder is declared after the graph and so is destroyed first; clearing the pointer
    // keeps the graph from reaching it afterwards.
    graph.m_owner = nullptr;
    graph.UnsubclassWindow();
}

TEST_F(DrawnControlsTest, GradientBarRampsInsideItsOutline) {
    CGradientBarCtrl ramp;
    ASSERT_TRUE(ramp.SubclassWindow(GetDlgItem(host, kRampId)));
    ramp.SetColors(RGB(255, 0, 0), RGB(0, 0, 255));
    RECT bar;
    ramp.GetClientRect(&bar);
    // Saved because GetBarRect works in place: it takes the client rectangle and overwrites it
    // with the bar's.
    const int clientBottom = bar.bottom;
    ramp.GetBarRect(&bar);
    // The right and bottom edges are themselves outline pixels, so a difference of 257 leaves 256
    // columns of ramp between the two black lines.
    EXPECT_EQ(bar.right - bar.left, 257);
    EXPECT_EQ(bar.bottom, clientBottom - 1);
    const QImage shot = Grab(ramp.m_hWnd);
    const int middle = (bar.top + bar.bottom) / 2;
    EXPECT_EQ(shot.pixel(bar.left, middle), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(bar.right, middle), qRgb(0, 0, 0));
    const QColor first(shot.pixel(bar.left + 1, middle));
    const QColor last(shot.pixel(bar.right - 1, middle));
    // Column left + 128 is the 128th of the 256 ramp columns, step 127 of 255, so red has fallen
    // from 255 to about 128.
    const QColor half(shot.pixel(bar.left + 128, middle));
    EXPECT_GE(first.red(), 250);
    EXPECT_LE(first.blue(), 5);
    EXPECT_LE(last.red(), 5);
    EXPECT_GE(last.blue(), 250);
    EXPECT_NEAR(half.red(), 128, 3);
    // Vertical: 256 rows from top to bottom.
    ramp.m_vertical = 1;
    RECT tall = {0, 0, 20, 300};
    // The height of 300 leaves 300 - 257 = 43 spare rows; half of that, truncated, puts the top at
    // 21 and the bottom at 21 + 257 = 278. Across the bar, the right edge is the last column, 19.
    ramp.GetBarRect(&tall);
    EXPECT_EQ(tall.top, 21);
    EXPECT_EQ(tall.bottom, 278);
    EXPECT_EQ(tall.right, 19);
    ramp.UnsubclassWindow();
}

} // namespace drawn_controls_test
} // namespace
