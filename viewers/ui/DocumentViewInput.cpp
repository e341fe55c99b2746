/*
 * Turns keyboard and wheel input into vertical scrolling for viewer windows and keeps scroll bars
 * for row counts held in 64 bits. Keys and whole wheel notches become WM_VSCROLL messages that the
 * window sends to itself, so they take the same path as the scroll bar. Set must give the bar its
 * row count and page before Scroll can move within them; both return the resulting row.
 */
#include "viewers/ui/DocumentViewInput.h"

#include "platform/framework/WinApp.h"
#include "viewers/HexRows.h"

#include <algorithm>
#include <climits>

LPCSTR ViewerWindowClass(LPCSTR name, LPCSTR cursor) {
    WNDCLASS existing;
    // Registers the class only when the lookup fails, so repeated calls with one name keep the
    // first call's cursor.
    if (!GetClassInfo(AfxGetInstanceHandle(), name, &existing)) {
        WNDCLASS windowClass = {};
        windowClass.style = CS_VREDRAW | CS_HREDRAW;
        windowClass.lpfnWndProc = DefWindowProc;
        windowClass.hInstance = AfxGetInstanceHandle();
        // The cursor is loaded once, with the class, and shared by its windows.
        windowClass.hCursor = LoadCursor(nullptr, cursor);
        windowClass.lpszClassName = name;
        RegisterClass(&windowClass);
    }
    return name;
}

LPCSTR DocumentViewClassName() {
    return ViewerWindowClass("orvalixDocumentView", IDC_IBEAM);
}

int ScrollCodeForKey(UINT key) {
    switch (key) {
    case VK_PRIOR:
        return SB_PAGEUP;
    case VK_NEXT:
        return SB_PAGEDOWN;
    case VK_END:
        return SB_BOTTOM;
    case VK_HOME:
        return SB_TOP;
    case VK_UP:
        return SB_LINEUP;
    case VK_DOWN:
        return SB_LINEDOWN;
    default:
        // SB_LINEUP is 0, so a key that does not scroll needs a negative answer.
        return -1;
    }
}

int CWheelRemainder::Add(short delta) {
    // A turn in the other direction drops the unfinished notch, so the reversal responds without
    // first undoing it.
    if ((delta > 0 && m_remainder < 0) || (delta < 0 && m_remainder > 0))
        m_remainder = 0;
    m_remainder += delta;
    // Division truncates toward zero, so both directions work alike: two deltas of 80 give 0 and
    // then 1 notch, with 40 left over.
    const int notches = m_remainder / WHEEL_DELTA;
    m_remainder -= notches * WHEEL_DELTA;
    return notches;
}

BEGIN_MESSAGE_MAP(CScrollingViewWnd, CWnd)
ON_WM_KEYDOWN()
ON_WM_MOUSEWHEEL()
ON_WM_LBUTTONDOWN()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CScrollingViewWnd::OnKeyDown(UINT key, UINT, UINT) {
    const int code = ScrollCodeForKey(key);
    if (code < 0) {
        Default();
        return;
    }
    SendMessage(WM_VSCROLL, static_cast<WPARAM>(code), 0);
}

BOOL CScrollingViewWnd::OnMouseWheel(UINT flags, short delta, CPoint) {
    if ((flags & (MK_SHIFT | MK_CONTROL)) != 0)
        return static_cast<BOOL>(Default());
    const int notches = m_wheel.Add(delta);
    for (int i = 0; i < notches; ++i)
        SendMessage(WM_VSCROLL, static_cast<WPARAM>(m_wheelUp), 0);
    for (int i = 0; i > notches; --i)
        SendMessage(WM_VSCROLL, static_cast<WPARAM>(m_wheelDown), 0);
    return TRUE;
}

void CScrollingViewWnd::OnLButtonDown(UINT, CPoint) {
    SetFocus();
}

// Claims the erase without drawing, which avoids flicker; BeginTextPaint fills the whole client
// area instead.
BOOL CScrollingViewWnd::OnEraseBkgnd(CDC*) {
    return TRUE;
}

HGDIOBJ CScrollingViewWnd::BeginTextPaint(CDC& dc, HFONT font) {
    RECT client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    // The caller gets the previous font to select back, or null when no font was given.
    return font != nullptr ? dc.SelectObject(font) : nullptr;
}

// Scales rows down by m_unit to fit the bar's int range, while m_position keeps the exact row. A
// hidden bar puts the position at 0.
int64_t CLongScrollBar::Set(HWND window, int bar, bool shown, int64_t rows, int64_t pageRows,
                            int64_t position) {
    m_rows = std::max<int64_t>(rows, 0);
    m_page = std::max<int64_t>(pageRows, 1);
    m_unit = HexScrollUnit(m_rows);
    m_position =
        shown ? std::clamp<int64_t>(position, 0, std::max<int64_t>(m_rows - m_page, 0)) : 0;
    SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    if (shown && m_rows > 0) {
        info.nMax = static_cast<int>((m_rows - 1) / m_unit);
        info.nPage = static_cast<UINT>(std::clamp<int64_t>(m_page / m_unit, 1, INT_MAX));
        info.nPos = static_cast<int>(m_position / m_unit);
    }
    SetScrollInfo(window, bar, &info, TRUE);
    if (!shown)
        ShowScrollBar(window, bar, FALSE);
    return m_position;
}

int64_t CLongScrollBar::Scroll(HWND window, int bar, int code, int64_t step, bool* changed) {
    const int64_t highest = std::max<int64_t>(m_rows - m_page, 0);
    int64_t next = m_position;
    switch (code) {
    case SB_LINEUP:
        next -= step;
        break;
    case SB_LINEDOWN:
        next += step;
        break;
    case SB_PAGEUP:
        next -= m_page;
        break;
    case SB_PAGEDOWN:
        next += m_page;
        break;
    case SB_TOP:
        next = 0;
        break;
    case SB_BOTTOM:
        next = highest;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The thumb is read from the bar because the scroll message carries only 16 bits of its
        // position.
        SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE | SIF_TRACKPOS, 0, 0, 0, 0, 0};
        if (!GetScrollInfo(window, bar, &info))
            break;
        // The furthest thumb position, given the page. With 1005 rows, a page of 20 and a unit of
        // 10, nMax is 100 and nPage 2, so last is 99 and gives row 985, not 990.
        const int64_t last = static_cast<int64_t>(info.nMax) + 1 - info.nPage;
        // The thumb at its end is the last row, whatever the unit rounds to.
        next = info.nTrackPos >= last ? highest : static_cast<int64_t>(info.nTrackPos) * m_unit;
        break;
    }
    default:
        break;
    }
    next = std::clamp<int64_t>(next, 0, highest);
    *changed = next != m_position;
    if (*changed) {
        m_position = next;
        // SIF_POS alone leaves the range and page from Set in place.
        SCROLLINFO info = {sizeof info, SIF_POS, 0, 0, 0, static_cast<int>(next / m_unit), 0};
        SetScrollInfo(window, bar, &info, TRUE);
    }
    return m_position;
}
