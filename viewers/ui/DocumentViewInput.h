// What the scrolling document windows (text, hexadecimal, font preview) share: their window
// class with the I-beam cursor, the keys that scroll them, the wheel's remainder, and a
// vertical position over a count of rows that may pass what a scroll bar counts.
#pragma once

#include "platform/framework/Wnd.h"

#include <cstdint>

// A window class of the viewers' windows with the cursor of the system's cursors, redrawn
// whole on size changes and without a background of its own (the windows paint all of it).
// Registered on first use; returns the name.
LPCSTR ViewerWindowClass(LPCSTR name, LPCSTR cursor);
// The class of the document views: the I-beam over the client area.
LPCSTR DocumentViewClassName();

// The WM_VSCROLL code a key sends: Page Up SB_PAGEUP, Page Down SB_PAGEDOWN, End SB_BOTTOM,
// Home SB_TOP, Up SB_LINEUP, Down SB_LINEDOWN; -1 for other keys (the default handling).
int ScrollCodeForKey(UINT key);

// The wheel's delta not yet used: whole notches of 120 come out, the rest waits for the next
// message; turning the wheel the other way drops what waited.
class CWheelRemainder {
public:
    // The notches the delta completes: positive away from the user (up), negative towards.
    int Add(short delta);
    void Reset() { m_remainder = 0; }

private:
    int m_remainder = 0;
};

// What the scrolling views share: the keys that send WM_VSCROLL, the wheel (one code per
// notch up or down), a click that gives the focus, and no erasing (they paint everything).
class CScrollingViewWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
protected:
    CScrollingViewWnd(int wheelUp, int wheelDown) : m_wheelUp(wheelUp), m_wheelDown(wheelDown) {}

    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    BOOL OnEraseBkgnd(CDC* dc);

    // Clears the client area in the window colour and readies dc for transparent text in the
    // window-text colour and the font (null: the DC's own). Returns the font the DC had, or null.
    HGDIOBJ BeginTextPaint(CDC& dc, HFONT font);

private:
    CWheelRemainder m_wheel;
    int m_wheelUp;
    int m_wheelDown;
};

// A scroll bar over rows counted in 64 bits: the bar counts units of HexScrollUnit(rows) rows,
// so that a stream of any length scrolls from its first row to its last.
class CLongScrollBar {
public:
    // Shows the bar (when shown) for rows with a page of pageRows, keeping the position but not
    // beyond rows - pageRows; without the bar the position is 0. Returns the position.
    int64_t Set(HWND window, int bar, bool shown, int64_t rows, int64_t pageRows, int64_t position);
    // The row at the bar's position after a scroll code (ComputeScrollPos), by step rows per
    // line step; *changed when it moved.
    int64_t Scroll(HWND window, int bar, int code, int64_t step, bool* changed);
    int64_t Position() const { return m_position; }

private:
    int64_t m_unit = 1;
    int64_t m_rows = 0;
    int64_t m_page = 1;
    int64_t m_position = 0;
};
