/*
 * Lays out panes side by side with draggable bars between them. Each column has an ideal width,
 * set by SetColumnInfo or by a drag, from which RecalcLayout derives the current width; painting
 * and hit testing work from the current widths. Setting a pane or a column's widths moves nothing
 * by itself, so RecalcLayout must run afterwards, as it does on a size message and during a drag.
 */
#include "platform/framework/SplitterWnd.h"

#include "platform/framework/WinApp.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
END_MESSAGE_MAP()

CSplitterWnd::CSplitterWnd() = default;

CSplitterWnd::~CSplitterWnd() {
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int columns, DWORD style, UINT id) {
    if (parent == nullptr || parent->m_hWnd == nullptr || rows != 1 || columns < 1)
        return FALSE;
    static const char kClass[] = "orvalixSplitter";
    WNDCLASS existing;
    // The window class is registered by the first splitter and found by later ones.
    if (!GetClassInfo(AfxGetInstanceHandle(), kClass, &existing)) {
        WNDCLASS wc = {};
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kClass;
        if (!RegisterClass(&wc))
            return FALSE;
    }
    // The columns exist before the window does, so a size message during creation already finds
    // them.
    m_columns.assign(static_cast<size_t>(columns), Column{});
    const RECT empty = {0, 0, 0, 0};
    return Create(kClass, "", style | WS_CHILD | WS_CLIPCHILDREN, empty, parent, id);
}

void CSplitterWnd::SetPane(int, int column, CWnd* pane) {
    if (column >= 0 && column < GetColumnCount())
        m_columns[column].pane = pane;
}

CWnd* CSplitterWnd::GetPane(int, int column) const {
    return column >= 0 && column < GetColumnCount() ? m_columns[column].pane : nullptr;
}

void CSplitterWnd::SetColumnInfo(int column, int ideal, int minimum) {
    if (column < 0 || column >= GetColumnCount())
        return;
    m_columns[column].ideal = std::max(0, ideal);
    m_columns[column].minimum = std::max(0, minimum);
}

void CSplitterWnd::GetColumnInfo(int column, int& current, int& minimum) const {
    current = minimum = 0;
    if (column < 0 || column >= GetColumnCount())
        return;
    current = m_columns[column].current;
    minimum = m_columns[column].minimum;
}

void CSplitterWnd::RecalcLayout() {
    if (m_hWnd == nullptr)
        return;
    RECT client;
    GetClientRect(&client);
    int x = 0;
    const int last = GetColumnCount() - 1;
    for (int i = 0; i <= last; ++i) {
        Column& column = m_columns[i];
        // With a client width of 300 and ideals of 100 for the first of two columns, the first
        // gets 100 and the last 300 - 106 = 194. At a width of 80 the first is cut to 80 and the
        // last would get -6, which the next step raises to 0. The ideal stays untouched, so the
        // column grows back with the window.
        int width = i == last ? client.right - x
                              : std::min<int>(column.ideal, std::max<int>(0, client.right - x));
        width = std::max(0, width);
        column.current = width;
        if (column.pane != nullptr && column.pane->m_hWnd != nullptr)
            column.pane->MoveWindow(x, 0, width, client.bottom);
        x += width + (i == last ? 0 : kBarWidth);
    }
    Invalidate(FALSE);
}

void CSplitterWnd::OnSize(UINT, int, int) {
    RecalcLayout();
}

void CSplitterWnd::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    int x = 0;
    for (int i = 0; i + 1 < GetColumnCount(); ++i) {
        x += m_columns[i].current;
        dc.FillSolidRect(x, 0, kBarWidth, client.bottom, GetSysColor(COLOR_BTNFACE));
        x += kBarWidth;
    }
}

// Returns the index of the column left of the bar, or -1 off the bars. With columns 100 and 50
// wide before the last, the bars cover 100 to 105 and 156 to 161.
int CSplitterWnd::BarAt(int px) const {
    int x = 0;
    for (int i = 0; i + 1 < GetColumnCount(); ++i) {
        x += m_columns[i].current;
        if (px >= x && px < x + kBarWidth)
            return i;
        x += kBarWidth;
    }
    return -1;
}

void CSplitterWnd::OnLButtonDown(UINT, CPoint point) {
    m_dragging = BarAt(point.x);
    if (m_dragging < 0)
        return;
    int start = 0;
    for (int i = 0; i < m_dragging; ++i)
        start += m_columns[i].current + kBarWidth;
    // Remembers where inside the bar the press fell, 0 to 5, so that the bar does not jump to the
    // pointer at the first move.
    m_dragOffset = point.x - (start + m_columns[m_dragging].current);
    SetCapture();
}

void CSplitterWnd::OnMouseMove(UINT, CPoint point) {
    if (m_dragging < 0)
        return;
    int start = 0;
    for (int i = 0; i < m_dragging; ++i)
        start += m_columns[i].current + kBarWidth;
    Column& column = m_columns[m_dragging];
    // A first column 100 wide, pressed at 103, has offset 3; moving to 123 makes its ideal 120.
    // With a minimum of 40, moving to 20 gives 17, raised to 40.
    column.ideal = std::max(column.minimum, point.x - m_dragOffset - start);
    RecalcLayout();
}

void CSplitterWnd::OnLButtonUp(UINT, CPoint) {
    if (m_dragging >= 0) {
        // The drag ends before the capture is released, so a message caused by the release finds
        // no drag.
        m_dragging = -1;
        ReleaseCapture();
    }
}

void CSplitterWnd::OnCancelMode() {
    // The column keeps the width it has reached; the old one is not restored.
    m_dragging = -1;
}
