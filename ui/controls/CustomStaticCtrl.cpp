/*
 * Draws a value slider, a colour ramp and a histogram into static controls. The base's OnPaint
 * prepares a buffer and background and then calls the virtual Paint, where each control draws its
 * content with Line and BlackOutline. The slider keeps its value and a cached thumb position; a
 * drag runs from OnLButtonDown through OnMouseMove to EndDrag and tells the parent about changes
 * by sent messages. The histogram turns counts into bar tops once, in SetHistogram, and reports
 * the level under the pointer to its owner.
 */
#include "ui/controls/CustomStaticCtrl.h"

#include "core/ui/GdiHelpers.h"
#include "platform/framework/OffscreenDc.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int kTrackMargin = 6;
constexpr int kBandHeight = 11;
// The gradient's and the histogram's frames: 256 pixels inside a one-pixel outline.
constexpr int kFrameSpan = 258;

// A one-pixel horizontal or vertical line from (x0, y0) to (x1, y1), the end excluded: the
// pixels of MoveTo/LineTo with a one-pixel pen, filled as a rectangle so that no pen cap can
// add or drop an end pixel.
void Line(HDC dc, int x0, int y0, int x1, int y1, HBRUSH brush) {
    // Right and bottom are excluded by FillRect, so this box suits a line drawn rightwards or
    // downwards; the branches below widen it to one pixel and shift it for the opposite
    // directions. From x0 = 10 to x1 = 5, for example, the filled columns are 6 to 10.
    RECT r = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    if (y0 == y1) {
        r.bottom = r.top + 1;
        if (x1 < x0) // leftwards: x1 excluded, x0 included
            r = RECT{x1 + 1, y0, x0 + 1, y0 + 1};
    } else {
        r.right = r.left + 1;
        if (y1 < y0)
            r = RECT{x0, y1 + 1, x0 + 1, y0 + 1};
    }
    if (r.right > r.left && r.bottom > r.top)
        FillRect(dc, &r, brush);
}

// A one-pixel black outline through the four corners, as the frames of the ramp and the plot.
void BlackOutline(HDC dc, const RECT& r) {
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // Each side starts at the corner where the one before it ended. As Line leaves out its end
    // pixel, every corner is drawn once and the outline closes. The right column and bottom row of
    // r are themselves drawn, unlike in a usual RECT.
    Line(dc, r.left, r.top, r.right, r.top, black);
    Line(dc, r.right, r.top, r.right, r.bottom, black);
    Line(dc, r.right, r.bottom, r.left, r.bottom, black);
    Line(dc, r.left, r.bottom, r.left, r.top, black);
}

} // namespace

namespace {
// The setter just replaces this handle and destroys nothing, so freeing an earlier icon stays with
// its owner.
HICON g_placeholderIcon = nullptr;
}

HICON GetPreviewPlaceholderIcon() {
    return g_placeholderIcon;
}

void SetPreviewPlaceholderIcon(HICON icon) {
    g_placeholderIcon = icon;
}

BEGIN_MESSAGE_MAP(CCustomStaticCtrl, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CCustomStaticCtrl::Paint(HDC) {}

void CCustomStaticCtrl::OnPaint() {
    CPaintDC paintDc(this);
    CRect client;
    GetClientRect(&client);
    // Without an active off-screen buffer the drawing goes straight to the paint DC, so the
    // control still appears, though it may flicker.
    COffscreenDC offscreen(&paintDc, client.Width(), client.Height(), &client);
    HDC dc = offscreen.IsActive() ? offscreen.GetSafeHdc() : paintDc.GetSafeHdc();
    HBRUSH brush = nullptr;
    if (HWND parent = ::GetParent(m_hWnd); parent != nullptr)
        brush = reinterpret_cast<HBRUSH>(::SendMessage(parent, WM_CTLCOLORSTATIC,
                                                       reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(m_hWnd)));
    ::FillRect(dc, &client, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
    Paint(dc);
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSliderBarCtrl, CCustomStaticCtrl)
ON_WM_NCHITTEST()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_TIMER()
END_MESSAGE_MAP()

void CSliderBarCtrl::SetRange(int minimum, int maximum, BOOL redraw) {
    m_minimum = minimum;
    m_maximum = maximum;
    m_value = m_value < minimum ? minimum : std::min(m_value, maximum);
    // Forces ThumbX to work out the position again, as it depends on the range as well as on the
    // value.
    m_thumbX = -1;
    if (redraw && m_hWnd != nullptr) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}

int CSliderBarCtrl::SetPos(int value, BOOL redraw) {
    const int previous = m_value;
    const int clamped = value < m_minimum ? m_minimum : std::min(value, m_maximum);
    // Leaves the cached thumb alone when the value stays the same. A parent that answers
    // UM_PREVIEW_CHANGED by setting the same value therefore does not move the thumb away from the
    // pointer.
    if (clamped == m_value)
        return previous;
    m_value = clamped;
    m_thumbX = -1;
    if (redraw && m_hWnd != nullptr) {
        Invalidate(FALSE);
        UpdateWindow();
    }
    return previous;
}

void CSliderBarCtrl::GetTrack(int* left, int* right, int* top) const {
    CRect client;
    GetClientRect(&client);
    *left = client.left + kTrackMargin;
    *right = client.right - kTrackMargin;
    *top = (client.top + client.bottom - kBandHeight) / 2;
}

int CSliderBarCtrl::ThumbX() {
    if (m_thumbX != -1)
        return m_thumbX;
    int left, right, top;
    GetTrack(&left, &right, &top);
    // The thumb runs from left to right - 1, hence the - 1 in the width. With a track from 6 to
    // 114 and a range of 0 to 100, value 50 gives 6 + 50 * 107 / 100 = 59. The product is taken in
    // 64 bits so that a wide range cannot overflow it, and an empty range skips the division by
    // zero.
    if (m_minimum < m_maximum)
        m_thumbX = static_cast<int32_t>(left + (static_cast<int64_t>(m_value) - m_minimum) *
                                                   (right - left - 1) /
                                                   (static_cast<int64_t>(m_maximum) - m_minimum));
    else
        m_thumbX = left;
    return m_thumbX;
}

void CSliderBarCtrl::Paint(HDC dc) {
    int left, right, top;
    GetTrack(&left, &right, &top);
    const GdiObjectPtr owned(CreateSolidBrush(GetSysColor(COLOR_BTNTEXT)));
    HBRUSH ink = owned.get();
    Line(dc, left, top, left, top + 3, ink);
    Line(dc, left, top + 3, right - 1, top + 3, ink);
    // Drawn upwards, the line includes its start and excludes top - 1, so it fills rows top to top
    // + 3 and supplies the corner pixel that the base line left out.
    Line(dc, right - 1, top + 3, right - 1, top - 1, ink);
    const int middle = left + (right - left - 1) / 2;
    Line(dc, middle, top, middle, top + 3, ink);
    const int x = ThumbX();
    // A triangle with its tip under the base line: row k is 2k + 1 pixels wide, so the last is 13
    // wide and reaches 6 pixels either side of x. That equals kTrackMargin, which keeps the thumb
    // inside the client area at both ends, and it ends on the last row of the 11-pixel band.
    for (int k = 0; k < 7; ++k)
        Line(dc, x - k, top + 4 + k, x + 1 + k, top + 4 + k, ink);
}

void CSliderBarCtrl::SendToParent(UINT message, WPARAM wParam) {
    if (HWND parent = ::GetParent(m_hWnd); parent != nullptr)
        ::SendMessage(parent, message, wParam, reinterpret_cast<LPARAM>(m_hWnd));
}

void CSliderBarCtrl::OnLButtonDown(UINT flags, CPoint point) {
    int left, right, top;
    GetTrack(&left, &right, &top);
    if (point.x < left || point.x >= right || point.y < top || point.y >= top + kBandHeight)
        return;
    SetCapture();
    if (m_timer == 0)
        m_timer = SetTimer(SETTLE_TIMER, SETTLE_MILLISECONDS);
    // A press counts as a first move, so the thumb jumps to the pointer. The capture has to be
    // taken before this, because OnMouseMove returns at once without it.
    OnMouseMove(flags, point);
}

void CSliderBarCtrl::OnMouseMove(UINT, CPoint point) {
    if (::GetCapture() != m_hWnd)
        return;
    m_lastX = point.x;
    m_lastY = point.y;
    int left, right, top;
    GetTrack(&left, &right, &top);
    // A pointer dragged past an end holds the thumb at that end.
    const int x = std::max(left, std::min(point.x, right - 1));
    const bool moved = x != ThumbX();
    // The thumb follows the pointer pixel by pixel, even where several pixels share one value. It
    // is not put back to the exact position of the value when the drag ends.
    m_thumbX = x;
    int64_t value = m_minimum;
    // The inverse of ThumbX, rounded down for a rising range: the leftmost pixel gives the minimum
    // and the rightmost the maximum. On the 6 to 114 track with 0 to 100, x = 60 gives 100 * 54 /
    // 107 = 50.
    if (right - 1 > left)
        value += (static_cast<int64_t>(m_maximum) - m_minimum) * (x - left) / (right - 1 - left);
    if (value != m_value) {
        // Stored before the message is sent, so a parent that calls GetPos in its handler reads
        // the new value.
        m_value = static_cast<int32_t>(value);
        m_changePending = 1;
        SendToParent(UM_PREVIEW_CHANGED, static_cast<WPARAM>(static_cast<intptr_t>(m_value)));
    }
    if (moved && m_hWnd != nullptr) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}

void CSliderBarCtrl::EndDrag() {
    if (m_timer != 0) {
        KillTimer(SETTLE_TIMER);
        m_timer = 0;
    }
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    if (m_changePending) {
        // Cleared before sending, so that a further EndDrag or timer message arriving while the
        // parent handles this one does not report the same change twice.
        m_changePending = 0;
        SendToParent(UM_SLIDER_CHANGED, 0);
    }
}

void CSliderBarCtrl::OnLButtonUp(UINT, CPoint) {
    EndDrag();
}

void CSliderBarCtrl::OnCancelMode() {
    EndDrag();
}

void CSliderBarCtrl::OnTimer(UINT_PTR id) {
    if (id != SETTLE_TIMER) {
        Default();
        return;
    }
    // The timer runs for the whole drag, and one drag can settle several times: each rest after a
    // new change of value sends one UM_SLIDER_CHANGED.
    if (!m_changePending)
        return;
    POINT cursor;
    if (!::GetCursorPos(&cursor))
        return;
    ::ScreenToClient(m_hWnd, &cursor);
    // The position is compared with that of the last mouse move; if they differ, a move is still
    // on its way and the change waits for a later tick.
    if (cursor.x == m_lastX && cursor.y == m_lastY) {
        m_changePending = 0;
        SendToParent(UM_SLIDER_CHANGED, 0);
    }
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGradientBarCtrl, CCustomStaticCtrl)
END_MESSAGE_MAP()

void CGradientBarCtrl::GetBarRect(RECT* rect) {
    if (m_vertical) {
        // Centres the bar. In a client 300 pixels high, top becomes 21 and bottom 278; these two
        // rows belong to the outline and leave rows 22 to 277, which are 256, for the ramp.
        rect->top = (rect->top + rect->bottom - kFrameSpan) / 2;
        rect->bottom = rect->top + kFrameSpan - 1;
        rect->right -= 1;
    } else {
        rect->left = (rect->left + rect->right - kFrameSpan) / 2;
        rect->right = rect->left + kFrameSpan - 1;
        rect->bottom -= 1;
    }
}

void CGradientBarCtrl::Paint(HDC dc) {
    RECT bar;
    GetClientRect(&bar);
    GetBarRect(&bar);
    BlackOutline(dc, bar);
    const RECT inside = {bar.left + 1, bar.top + 1, bar.right, bar.bottom};
    FillGradientRect(dc, -1, &inside, m_from, m_to, m_vertical);
}

void CGradientBarCtrl::SetColors(COLORREF from, COLORREF to) {
    m_from = from;
    m_to = to;
    if (m_hWnd != nullptr) {
        Invalidate(TRUE);
        UpdateWindow();
    }
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CHistogramGraphCtrl, CCustomStaticCtrl)
ON_WM_NCHITTEST()
ON_WM_MOUSEMOVE()
ON_WM_CANCELMODE()
END_MESSAGE_MAP()

int CHistogramGraphCtrl::FrameLeft() const {
    // Both Paint and OnMouseMove take the frame's left edge from here, so the level reported is
    // that of the bar drawn under the pointer.
    CRect client;
    GetClientRect(&client);
    return (client.left + client.right - kFrameSpan) / 2;
}

int CHistogramGraphCtrl::SetHistogram(const uint32_t* counts, int32_t scaleMaximum, BOOL redraw) {
    // The window is needed because the bar tops are computed from its client height. They are kept
    // as rows, so a change of size calls for a new SetHistogram.
    if (counts == nullptr || m_hWnd == nullptr)
        return 0;
    if (m_barTops == nullptr) {
        m_barTops.reset(new (std::nothrow) int32_t[256]);
        if (m_barTops == nullptr)
            return 0;
    }
    CRect client;
    GetClientRect(&client);
    // Bars grow upwards: the scale is negative, and the tallest bar reaches the row below the
    // frame's top line.
    const double scale =
        scaleMaximum != 0 ? static_cast<double>(client.top - client.bottom + 3) / scaleMaximum : 0;
    // In a client 100 pixels high, a count equal to scaleMaximum gives 98 - 97 = row 1, and a
    // count of 0 gives row 98. A scaleMaximum of 0 makes the scale 0 and puts all bars at row 98.
    for (int i = 0; i < 256; ++i)
        m_barTops[i] = static_cast<int32_t>(std::lround(scale * counts[i] + (client.bottom - 2)));
    if (redraw) {
        Invalidate(TRUE);
        UpdateWindow();
    }
    return 1;
}

void CHistogramGraphCtrl::Paint(HDC dc) {
    CRect client;
    GetClientRect(&client);
    const RECT frame = {FrameLeft(), client.top, FrameLeft() + kFrameSpan - 1, client.bottom - 1};
    BlackOutline(dc, frame);
    if (m_barTops == nullptr)
        return;
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    for (int i = 0; i < 256; ++i)
        Line(dc, frame.left + 1 + i, m_barTops[i], frame.left + 1 + i, frame.bottom, black);
}

void CHistogramGraphCtrl::OnMouseMove(UINT, CPoint point) {
    if (m_owner == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    // The column of level 0, just inside the outline; level 255 lies at first + 255.
    const int first = FrameLeft() + 1;
    if (point.x >= first && point.x <= first + 255 && point.y >= client.top + 1 &&
        point.y <= client.bottom - 2) {
        // Holding the capture lets the graph see the pointer leave.
        if (::GetCapture() != m_hWnd)
            SetCapture();
        m_owner->ShowLevel(point.x - first);
    } else {
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        m_owner->ShowLevel(-1);
    }
}

void CHistogramGraphCtrl::OnCancelMode() {
    // Lets go of the capture taken while hovering and clears the owner's level, as no further move
    // may come to do it.
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    if (m_owner != nullptr)
        m_owner->ShowLevel(-1);
}
