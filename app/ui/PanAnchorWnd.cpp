/*
 * Runs the panning as a small state machine driven by a timer. Create places the window, captures
 * the mouse and starts the ticks, while PreTranslateMessage and the capture handlers merely raise
 * m_stop. The next tick acts on that flag, so the window is not destroyed in the middle of the
 * message that ended panning. Until then each tick compares the pointer with the window's
 * rectangle, picks a cursor and scrolls the view. SetCursorId has to be called for any of this to
 * scroll, since the cursor id decides the axes.
 */
#include "app/ui/PanAnchorWnd.h"

#include "app/ui/ImagoroView.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

namespace {

constexpr char kAnchorClass[] = "orvalixPanAnchor";
constexpr int kAnchorSize = 32;

// Looking the class up first makes repeated calls harmless, so each Create may call this.
void RegisterAnchorClass() {
    WNDCLASS existing;
    if (GetClassInfo(AfxGetInstanceHandle(), kAnchorClass, &existing))
        return;
    WNDCLASS wc = {};
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kAnchorClass;
    RegisterClass(&wc);
}

// The middle button's release is not listed because PreTranslateMessage judges it by position
// first. Mouse moves are not listed either, since they steer the panning.
bool IsStopMessage(UINT message) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MOUSEWHEEL:
        return true;
    }
    return false;
}

} // namespace

BEGIN_MESSAGE_MAP(CPanAnchorWnd, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_CANCELMODE()
ON_WM_CAPTURECHANGED()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPanAnchorWnd::CPanAnchorWnd() = default;

CPanAnchorWnd::~CPanAnchorWnd() {
    if (m_hWnd != nullptr)
        DestroyWindow();
    for (HCURSOR& cursor : m_cursors)
        if (cursor != nullptr)
            DestroyCursor(cursor);
}

// The cache is indexed by distance from the first id, so the ids must stay consecutive and fit the
// 14 slots of m_cursors. A cursor is loaded on first use; an id outside the range, such as the
// initial 0, gives null.
HCURSOR CPanAnchorWnd::CursorOf(UINT id) {
    if (id < IDC_PAN_NORTHWEST || id > IDC_PAN_BOTH)
        return nullptr;
    HCURSOR& cursor = m_cursors[id - IDC_PAN_NORTHWEST];
    if (cursor == nullptr)
        cursor = LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
    return cursor;
}

BOOL CPanAnchorWnd::Create(CPoint point, CImagoroView* view) {
    if (view == nullptr || view->m_hWnd == nullptr)
        return FALSE;
    m_view = view;
    POINT screen = point;
    ::ClientToScreen(view->m_hWnd, &screen);
    m_anchor = screen;
    // With a double-click width of 4 and a press at x = 100 the rectangle runs from 96 to 104.
    // PtInRect leaves out the right edge, so a release at 96 to 103 counts as not moved.
    const int dx = GetSystemMetrics(SM_CXDOUBLECLK), dy = GetSystemMetrics(SM_CYDOUBLECLK);
    m_dragRect = {screen.x - dx, screen.y - dy, screen.x + dx, screen.y + dy};
    RegisterAnchorClass();
    if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kAnchorClass, "", WS_POPUP,
                  screen.x - kAnchorSize / 2, screen.y - kAnchorSize / 2, kAnchorSize, kAnchorSize,
                  view->m_hWnd, nullptr))
        return FALSE;
    // The anchor is round: a frameless tool window with an elliptic mask.
    SetWindowRgn(CreateEllipticRgn(0, 0, kAnchorSize, kAnchorSize), FALSE);
    // With the capture, buttons pressed outside the 32-pixel window are reported here too.
    SetCapture();
    SetTimer(TIMER_PAN_ANCHOR, PAN_ANCHOR_INTERVAL);
    ShowWindow(SW_SHOWNA);
    return TRUE;
}

void CPanAnchorWnd::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    // Drawn one pixel inside the client area so that the outline is not cut off by the elliptic
    // region.
    Ellipse(dc.GetSafeHdc(), client.left + 1, client.top + 1, client.right - 1, client.bottom - 1);
    if (HCURSOR cursor = CursorOf(m_cursorId))
        DrawIconEx(dc.GetSafeHdc(), 0, 0, cursor, 0, 0, 0, nullptr, 0);
}

// Returning TRUE swallows the message, so the key or click that ends panning has no other effect.
BOOL CPanAnchorWnd::PreTranslateMessage(MSG* message) {
    if (m_hWnd == nullptr)
        return FALSE;
    // The message's point is in screen coordinates, as m_dragRect is, so the two compare directly.
    if (message->message == WM_MBUTTONUP) {
        // A press and release without moving leaves panning on.
        if (!::PtInRect(&m_dragRect, message->pt))
            m_stop = true;
        return TRUE;
    }
    if (IsStopMessage(message->message)) {
        m_stop = true;
        return TRUE;
    }
    return FALSE;
}

void CPanAnchorWnd::OnCancelMode() {
    CWnd::OnCancelMode();
    m_stop = true;
}

void CPanAnchorWnd::OnCaptureChanged(CWnd* window) {
    // Another window took the mouse: panning cannot go on without it.
    if (window == nullptr || window->m_hWnd != m_hWnd)
        m_stop = true;
}

// A stopping tick calls this and then destroys the window, which calls it again through OnDestroy;
// m_released makes the second call do nothing.
void CPanAnchorWnd::Release() {
    if (m_released)
        return;
    m_released = true;
    // Given back only while still held, so a capture that another window has taken is left alone.
    if (::GetCapture() == m_hWnd)
        ReleaseCapture();
    KillTimer(TIMER_PAN_ANCHOR);
    ::SetCursor(nullptr);
    m_shownCursorId = 0;
}

void CPanAnchorWnd::OnDestroy() {
    Release();
    CWnd::OnDestroy();
}

void CPanAnchorWnd::OnTimer(UINT_PTR id) {
    if (id != TIMER_PAN_ANCHOR) {
        CWnd::OnTimer(id);
        return;
    }
    if (m_stop) {
        Release();
        DestroyWindow();
        return;
    }
    POINT cursor;
    GetCursorPos(&cursor);
    RECT rect;
    GetWindowRect(&rect);
    const bool vertical = m_cursorId == IDC_PAN_VERTICAL || m_cursorId == IDC_PAN_BOTH;
    const bool horizontal = m_cursorId == IDC_PAN_HORIZONTAL || m_cursorId == IDC_PAN_BOTH;
    UINT direction = 0;
    if (vertical) {
        if (cursor.y < rect.top)
            direction = IDC_PAN_NORTH;
        else if (cursor.y >= rect.bottom)
            direction = IDC_PAN_SOUTH;
    }
    if (horizontal) {
        // A diagonal is reached by stepping one id down for left or one up for right from north or
        // south. The resource ids must keep that order.
        const bool both = vertical && direction != 0;
        if (cursor.x < rect.left)
            direction = both ? direction - 1 : IDC_PAN_WEST;
        else if (cursor.x >= rect.right)
            direction = both ? direction + 1 : IDC_PAN_EAST;
    }
    // The pointer is over the anchor, or beyond it only along an axis that may not pan.
    if (direction == 0) {
        ::SetCursor(CursorOf(m_cursorId));
        m_shownCursorId = m_cursorId;
        return;
    }
    ::SetCursor(CursorOf(direction));
    m_shownCursorId = direction;
    int dx = cursor.x < rect.left     ? cursor.x - rect.left
             : cursor.x >= rect.right ? cursor.x - rect.right
                                      : 0;
    int dy = cursor.y < rect.top       ? cursor.y - rect.top
             : cursor.y >= rect.bottom ? cursor.y - rect.bottom
                                       : 0;
    // The distance counts from the nearest edge and the division drops the remainder: 45 pixels
    // past the right edge scroll by 4, and fewer than 10 do not scroll, though the direction
    // cursor shows.
    dx = horizontal ? dx / 10 : 0;
    dy = vertical ? dy / 10 : 0;
    // Hidden during the scroll so that the anchor's image is not carried along with the view's
    // pixels; the last call puts it back in place without activating it.
    ShowWindow(SW_HIDE);
    if (m_view != nullptr && m_view->m_hWnd != nullptr)
        m_view->OnScrollBy(SIZE{dx, dy}, TRUE);
    UpdateWindow();
    SetWindowPos(nullptr, m_anchor.x - kAnchorSize / 2, m_anchor.y - kAnchorSize / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}
