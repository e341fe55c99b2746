/*
 * Implements a child window that draws and runs its own buttons and two sliders from one table of
 * elements. Mouse messages go through HitTest to an element, which is captured until the button is
 * released; drags and clicks turn into numbered messages sent to the owner. The owner answers by
 * calling SetState, SetRange and SetPosition, which change the element states or thumb places and
 * ask for a repaint. LayoutElements and PlaceThumb keep the rectangles in step with the width,
 * range, position and volume, and both hit testing and painting read those rectangles.
 */
#include "viewers/ui/PlaybackCtrl.h"

#include "core/ui/GdiHelpers.h"
#include "platform/framework/OffscreenDc.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <algorithm>

namespace {

constexpr char kStripClass[] = "orvalixPlaybackStrip";
constexpr COLORREF kTransparent = RGB(255, 0, 255);

// Scales the offset from the centre by the half axes, so that the edge lies at distance 1; 0.5 is
// added to test the pixel's centre. For the stop button {34, 23, 58, 47} the corner (34, 23) gives
// about 1.84 and is outside, while (34, 35) gives about 0.92 and is inside.
bool InEllipse(const RECT& r, POINT p) {
    const double a = (r.right - r.left) / 2.0, b = (r.bottom - r.top) / 2.0;
    if (a <= 0 || b <= 0)
        return false;
    const double dx = (p.x + 0.5 - (r.left + a)) / a, dy = (p.y + 0.5 - (r.top + b)) / b;
    return dx * dx + dy * dy <= 1.0;
}

} // namespace

BEGIN_MESSAGE_MAP(CPlaybackCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_TIMER()
END_MESSAGE_MAP()

CPlaybackCtrl::CPlaybackCtrl() {
    // The source rectangles are those of the normal look; OnPaint shifts them for the others. The
    // starting states match play state 0: play is shown, pause is hidden and disabled (0x18), and
    // stop is disabled (0x8). The rectangles left out here depend on the width or the position and
    // come from LayoutElements and PlaceThumb.
    m_elements[PLAYBACK_THUMB].source = {160, 0, 180, 11};
    m_elements[PLAYBACK_LEFT_CAP] = {{2, 2, 26, 13}, false, {112, 0, 136, 11}, 0};
    m_elements[PLAYBACK_RIGHT_CAP].source = {136, 0, 160, 11};
    m_elements[PLAYBACK_PLAY] = {{2, 19, 34, 51}, true, {0, 0, 32, 32}, 0};
    m_elements[PLAYBACK_PAUSE] = {{2, 19, 34, 51}, true, {32, 0, 64, 32}, 0x18};
    m_elements[PLAYBACK_STOP] = {{34, 23, 58, 47}, true, {64, 0, 88, 24}, 0x8};
    m_elements[PLAYBACK_MUTE] = {{66, 23, 90, 47}, true, {88, 0, 112, 24}, 0};
    m_elements[PLAYBACK_VOLUME_TRACK] = {{94, 28, 174, 41}, false, {0, 0, 0, 0}, 0};
    m_elements[PLAYBACK_VOLUME_THUMB] = {{162, 28, 174, 41}, false, {180, 0, 192, 13}, 0};
}

CPlaybackCtrl::~CPlaybackCtrl() = default;

// The window starts with an empty rectangle and gets its place from Layout. Without the sprite the
// strip still works, but OnPaint draws only the background and the grooves.
BOOL CPlaybackCtrl::Create(CWnd* owner, DWORD style, UINT id) {
    if (owner == nullptr || owner->m_hWnd == nullptr)
        return FALSE;
    // The height of a 53-pixel client area in a window of this style.
    m_height = PLAYBACK_STRIP_HEIGHT + ((style & WS_BORDER) ? 2 : 0);
    if (m_height <= 0)
        return FALSE;
    WNDCLASS existing;
    // The class is registered once; later strips find it and go on.
    if (!GetClassInfo(AfxGetInstanceHandle(), kStripClass, &existing)) {
        WNDCLASS wc = {};
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kStripClass;
        if (!RegisterClass(&wc))
            return FALSE;
    }
    m_owner = owner->m_hWnd;
    LayoutElements(0);
    // The sprite's magenta is its transparent colour.
    m_sprite.DeleteObject();
    m_sprite.Attach(LoadBitmapResourceAsDdb(nullptr, IDB_PLAYBACK_STRIP));
    const RECT empty = {0, 0, 0, 0};
    return CWnd::Create(kStripClass, "", style, empty, owner, id);
}

// 72 is the room taken at both ends, 26 pixels each for margin and cap, plus the 20-pixel thumb.
// Only a wider strip leaves the thumb some way to travel; a narrower one neither shows nor accepts
// the position slider.
void CPlaybackCtrl::LayoutElements(int cx) {
    m_clientWidth = cx;
    m_wideEnough = cx > 72;
    m_elements[PLAYBACK_TRACK].hit = {2, 2, cx - 2, 13};
    m_elements[PLAYBACK_RIGHT_CAP].hit = {cx - 26, 2, cx - 2, 13};
    PlaceThumb();
}

// Turns position and volume into thumb rectangles. With a width of 272 the travel is 200 pixels,
// so position 25 of 0 to 100 puts the left edge at 26 + 50 = 76. Volume runs from -10000 to 0 over
// 68 pixels: -5000 gives 94 + 34 = 128. The 64-bit product keeps long ranges from overflowing.
void CPlaybackCtrl::PlaceThumb() {
    int left = 26;
    if (!m_rangeEmpty && m_maximum > m_minimum && m_clientWidth - 72 > 0)
        left = 26 + static_cast<int>(int64_t{m_clientWidth - 72} * (m_position - m_minimum) /
                                     (m_maximum - m_minimum));
    m_elements[PLAYBACK_THUMB].hit = {left, 2, left + 20, 13};
    const int volumeLeft = 94 + static_cast<int>(int64_t{68} * (m_volume + 10000) / 10000);
    m_elements[PLAYBACK_VOLUME_THUMB].hit = {volumeLeft, 28, volumeLeft + 12, 41};
}

// Places the strip at the bottom of rect and cuts its height off rect, leaving the caller the area
// above. A hidden strip is moved too but takes no room, so show or hide it before calling this.
// With move FALSE only the cut is made. In a rect lower than the strip, the strip starts at its
// top.
void CPlaybackCtrl::Layout(RECT* rect, BOOL move) {
    if (rect == nullptr)
        return;
    const int top = std::max<int>(rect->top, rect->bottom - m_height);
    if (move && m_hWnd != nullptr)
        SetWindowPos(nullptr, rect->left, top, rect->right - rect->left, rect->bottom - top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_hWnd != nullptr && IsWindowVisible())
        rect->bottom = top;
}

void CPlaybackCtrl::SetRange(int minimum, int maximum, int position) {
    // A range without two different positions, such as 0 to 0 or 0 to -1, becomes an idle 0 to 100
    // with the thumb at the left, and HitTest then refuses the whole slider.
    if (minimum >= maximum) {
        m_minimum = 0;
        m_maximum = 100;
        m_position = 0;
        m_rangeEmpty = true;
    } else {
        m_minimum = minimum;
        m_maximum = maximum;
        m_position = std::clamp(position, minimum, maximum);
        m_rangeEmpty = false;
    }
    PlaceThumb();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// Tells the owner nothing, so an owner that reports its progress here does not get it back as a
// request to seek.
void CPlaybackCtrl::SetPosition(int position) {
    position = std::clamp(position, m_minimum, m_maximum);
    if (position == m_position)
        return;
    m_position = position;
    PlaceThumb();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CPlaybackCtrl::SetElementState(int id, DWORD bits, bool on) {
    DWORD& state = m_elements[id].state;
    const DWORD before = state;
    state = on ? (state | bits) : (state & ~bits);
    if (state != before)
        Repaint(id);
}

// State 2 is playing, 1 paused and 0 stopped. Play and pause share one place, so exactly one of
// them is hidden: pause shows in state 2, play in the others. The strip is repainted before the
// call returns.
void CPlaybackCtrl::SetState(int state) {
    m_playState = state;
    SetElementState(PLAYBACK_PLAY, PLAYBACK_HIDDEN | PLAYBACK_DISABLED, state == 2);
    SetElementState(PLAYBACK_PAUSE, PLAYBACK_HIDDEN, state != 2);
    SetElementState(PLAYBACK_PAUSE, PLAYBACK_DISABLED, state == 0);
    SetElementState(PLAYBACK_STOP, PLAYBACK_DISABLED, state == 0);
    if (m_hWnd != nullptr) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}

void CPlaybackCtrl::Repaint(int id) {
    if (m_hWnd != nullptr)
        InvalidateRect(&m_elements[id].hit, FALSE);
}

// In the slider's row the caps and thumb are tried before the track, whose rectangle covers them
// all. Among the buttons the hidden and disabled ones are passed over, which settles whether play
// or pause is meant at their shared place.
int CPlaybackCtrl::HitTest(POINT point) const {
    const RECT area = {2, 2, m_clientWidth - 2, 13};
    if (PtInRect(&area, point)) {
        if (m_rangeEmpty || !m_wideEnough)
            return -1;
        for (int id : {PLAYBACK_LEFT_CAP, PLAYBACK_THUMB, PLAYBACK_RIGHT_CAP})
            if (PtInRect(&m_elements[id].hit, point))
                return id;
        return PLAYBACK_TRACK;
    }
    for (int id = PLAYBACK_MUTE; id >= PLAYBACK_PLAY; --id) {
        const Element& e = m_elements[id];
        if (!(e.state & (PLAYBACK_HIDDEN | PLAYBACK_DISABLED)) && InEllipse(e.hit, point))
            return id;
    }
    if (PtInRect(&m_elements[PLAYBACK_VOLUME_TRACK].hit, point))
        return PtInRect(&m_elements[PLAYBACK_VOLUME_THUMB].hit, point) ? PLAYBACK_VOLUME_THUMB
                                                                       : PLAYBACK_VOLUME_TRACK;
    return -1;
}

// The message is sent, not posted, so the owner has acted on it by the time this returns, and its
// answer can be used.
LRESULT CPlaybackCtrl::Notify(WPARAM code, LPARAM value) {
    return m_owner != nullptr ? ::SendMessage(m_owner, UM_PLAYBACK_COMMAND, code, value) : 0;
}

// The reverse of PlaceThumb, with the thumb's middle under the cursor: at width 272 and range 0 to
// 100, x = 86 gives left 76 and position 25. PlaceThumb then snaps the thumb to the position
// reached, so short ranges move in steps. The check at the top also keeps the divisor above zero.
void CPlaybackCtrl::DragPosition(int x) {
    if (m_clientWidth - 46 <= 26)
        return;
    const int left = std::clamp(x - 10, 26, m_clientWidth - 46);
    const int position = m_minimum + static_cast<int>(int64_t{m_maximum - m_minimum} * (left - 26) /
                                                      (m_clientWidth - 72));
    if (position != m_position) {
        m_position = position;
        PlaceThumb();
        Invalidate(FALSE);
        Notify(0, position);
    }
}

// Centres the 12-pixel thumb on the cursor: x = 134 gives left 128 and volume -10000 + 10000 * 34
// / 68 = -5000.
void CPlaybackCtrl::DragVolume(int x) {
    const int left = std::clamp(x - 6, 94, 162);
    const int volume = -10000 + 10000 * (left - 94) / 68;
    if (volume != m_volume) {
        m_volume = volume;
        PlaceThumb();
        Invalidate(FALSE);
        Notify(1, volume);
    }
}

void CPlaybackCtrl::OnLButtonDown(UINT, CPoint point) {
    const int id = HitTest(point);
    if (id < 0)
        return;
    if (id == PLAYBACK_TRACK || id == PLAYBACK_THUMB) {
        // The owner must hear of the drag's start before the first position, since it ignores
        // positions outside a drag.
        Notify(8, 0);
        DragPosition(point.x);
        m_captured = PLAYBACK_THUMB;
        SetElementState(PLAYBACK_THUMB, PLAYBACK_PRESSED, true);
    } else if (id == PLAYBACK_LEFT_CAP || id == PLAYBACK_RIGHT_CAP) {
        Repaint(id);
        m_captured = id;
    } else if (id >= PLAYBACK_PLAY && id <= PLAYBACK_MUTE) {
        m_captured = id;
        SetElementState(id, PLAYBACK_PRESSED, true);
    } else {
        DragVolume(point.x);
        m_captured = PLAYBACK_VOLUME_THUMB;
    }
    // With the mouse captured, moves and the release arrive even when the cursor has left the
    // strip.
    SetCapture();
}

void CPlaybackCtrl::OnMouseMove(UINT, CPoint point) {
    if (m_captured == PLAYBACK_THUMB) {
        DragPosition(point.x);
        return;
    }
    if (m_captured == PLAYBACK_VOLUME_THUMB) {
        DragVolume(point.x);
        return;
    }
    // No move message comes once the cursor is outside, so a timer watches for it leaving.
    if (!m_hoverTimer && m_hWnd != nullptr) {
        SetTimer(TIMER_PLAYBACK_HOVER, 100);
        m_hoverTimer = true;
    }
    UpdateHover(point);
}

// While an element is captured only that one can look hot. A captured button looks pressed only
// with the cursor over it, which shows whether releasing now would count as a click.
void CPlaybackCtrl::UpdateHover(POINT point) {
    const int id = HitTest(point);
    const int hot = (m_captured < 0 || id == m_captured) ? id : -1;
    if (hot != m_hot) {
        if (m_hot >= 0)
            SetElementState(m_hot, PLAYBACK_HOT, false);
        m_hot = hot;
        if (m_hot >= 0)
            SetElementState(m_hot, PLAYBACK_HOT, true);
    }
    if (m_captured >= PLAYBACK_PLAY && m_captured <= PLAYBACK_MUTE)
        SetElementState(m_captured, PLAYBACK_PRESSED, id == m_captured);
}

void CPlaybackCtrl::EndCapture(bool command, POINT point) {
    const int captured = m_captured;
    // Cleared before the owner is notified, so a call back into the strip finds no capture.
    m_captured = -1;
    if (GetCapture() == this)
        ReleaseCapture();
    if (captured == PLAYBACK_THUMB) {
        SetElementState(PLAYBACK_THUMB, PLAYBACK_PRESSED, false);
        // Sent after a cancelled drag as well, so that each start (8) gets its end and the owner
        // can resume.
        Notify(9, 0);
    } else if (captured >= PLAYBACK_PLAY && captured <= PLAYBACK_MUTE) {
        SetElementState(captured, PLAYBACK_PRESSED, false);
        if (command && HitTest(point) == captured) {
            if (captured == PLAYBACK_MUTE) {
                const bool on = !IsMuted();
                // The check mark changes only when the owner answers 0. During the call IsMuted
                // still gives the old state, so the new one travels in the value.
                if (Notify(7, on ? 1 : 0) == 0)
                    SetElementState(PLAYBACK_MUTE, PLAYBACK_CHECKED, on);
            } else {
                // Element ids 4 to 6 serve as the command codes. The button's look is not changed
                // here; the owner calls SetState once the command has worked.
                Notify(static_cast<WPARAM>(captured), captured);
            }
        }
    }
    if (command)
        UpdateHover(point);
}

void CPlaybackCtrl::OnLButtonUp(UINT, CPoint point) {
    EndCapture(true, point);
}

void CPlaybackCtrl::OnCancelMode() {
    EndCapture(false, POINT{-1, -1});
}

void CPlaybackCtrl::OnTimer(UINT_PTR id) {
    if (id != TIMER_PLAYBACK_HOVER) {
        CWnd::OnTimer(id);
        return;
    }
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(&cursor);
    if (m_hot >= 0 && HitTest(cursor) != m_hot) {
        SetElementState(m_hot, PLAYBACK_HOT, false);
        m_hot = -1;
    }
    RECT client;
    GetClientRect(&client);
    // Outside the client area the timer has done its work; the next move over the strip starts it
    // again.
    if (!PtInRect(&client, cursor)) {
        KillTimer(TIMER_PLAYBACK_HOVER);
        m_hoverTimer = false;
    }
}

void CPlaybackCtrl::OnSize(UINT, int cx, int) {
    LayoutElements(cx);
}

// OnPaint fills the whole client area, so erasing first would only flicker.
BOOL CPlaybackCtrl::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CPlaybackCtrl::OnPaint() {
    CPaintDC paint(this);
    RECT client;
    GetClientRect(&client);
    COffscreenDC dc(&paint, client.right, client.bottom, &client);
    // When the offscreen surface is not active, the same drawing goes straight to the window.
    CDC& drawn = dc.IsActive() ? static_cast<CDC&>(dc) : paint;
    HDC target = drawn.m_hDC;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    RECT top = {0, 0, client.right, std::min<int>(15, client.bottom)};
    ::FillSolidRect(target, &top, face);
    RECT rest = {0, top.bottom, client.right, client.bottom};
    FillGradientRect(target, -1, &rest, GetSysColor(COLOR_BTNHIGHLIGHT), face, TRUE);
    CDC sprite;
    sprite.CreateCompatibleDC(&drawn);
    HGDIOBJ old = sprite.m_hDC != nullptr && m_sprite.GetSafeHandle() != nullptr
                      ? sprite.SelectObject(&m_sprite)
                      : nullptr;
    auto draw = [&](int id) {
        const Element& e = m_elements[id];
        if ((e.state & PLAYBACK_HIDDEN) || m_sprite.GetSafeHandle() == nullptr)
            return;
        // The sprite holds four looks side by side, 192 pixels apart: normal, hot, pressed or
        // checked, and disabled. The first match wins, so a muted button under the cursor keeps
        // its checked look. The mute picture at x = 88 is thus read at 472 when checked and at 280
        // when hot.
        const int shift = (e.state & (PLAYBACK_PRESSED | PLAYBACK_CHECKED)) ? 384
                          : (e.state & PLAYBACK_HOT)                        ? 192
                          : (e.state & PLAYBACK_DISABLED)                   ? 576
                                                                            : 0;
        const int w = e.source.right - e.source.left, h = e.source.bottom - e.source.top;
        TransparentBlt(target, e.hit.left, e.hit.top, w, h, sprite, e.source.left + shift,
                       e.source.top, w, h, kTransparent);
    };
    if (m_wideEnough) {
        RECT groove = {26, 3, client.right - 26, 12};
        ::FillSolidRect(target, &groove, GetSysColor(COLOR_BTNSHADOW));
        draw(PLAYBACK_LEFT_CAP);
        draw(PLAYBACK_RIGHT_CAP);
        draw(PLAYBACK_THUMB);
    }
    for (int id = PLAYBACK_PLAY; id <= PLAYBACK_MUTE; ++id)
        draw(id);
    RECT volume = {94, 33, 174, 36};
    ::FillSolidRect(target, &volume, GetSysColor(COLOR_BTNSHADOW));
    draw(PLAYBACK_VOLUME_THUMB);
    // The bitmap must leave this DC before the DC goes, since m_sprite lives on and is selected
    // again at the next paint.
    if (old != nullptr)
        sprite.SelectObject(old);
}
