/*
 * Turns the font's cell size and the client area into page sizes and scroll ranges, and draws the
 * rows a cache holds. A new font, stream or window size goes through UpdateLayout, which ends by
 * moving the cache to the first visible row; a scroll moves just its own bar, and a vertical one
 * the cache too. Painting draws whatever rows the cache has, so the cache must be moved before the
 * repaint.
 */
#include "viewers/ui/HexViewWnd.h"

#include "core/ui/DialogHelpers.h"
#include "platform/win32/WinError.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CHexViewWnd, CScrollingViewWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
END_MESSAGE_MAP()

CHexViewWnd::CHexViewWnd() : CScrollingViewWnd(SB_LINEUP, SB_LINEDOWN) {
    MeasureFont();
}

CHexViewWnd::~CHexViewWnd() {
    // The window goes while this class's members still exist, since messages sent as it is
    // destroyed can still reach the handlers here.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CHexViewWnd::Create(CWnd* parent, UINT id) {
    const RECT empty = {0, 0, 0, 0};
    return CWnd::Create(DocumentViewClassName(), "",
                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, empty, parent, id);
}

void CHexViewWnd::MeasureFont() {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    SelectObject(dc, m_font != nullptr ? m_font : GetStockObject(DEFAULT_GUI_FONT));
    // The average of the letters, rounded: for a fixed-pitch font every character's width.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    SIZE extent = {0, 0};
    GetTextExtentPoint32(dc, kLetters, 52, &extent);
    // Dividing by 26 gives twice the average of the 52 letters, so adding 1 before halving rounds
    // it: an extent of 390 gives 15, then 8, for an average of 7.5.
    m_characterWidth = (extent.cx / 26 + 1) / 2;
    m_lineHeight = extent.cy;
}

HFONT CHexViewWnd::SetFont(HFONT font) {
    HFONT previous = m_font;
    m_font = font;
    MeasureFont();
    if (m_hWnd != nullptr) {
        UpdateLayout();
        Invalidate(FALSE);
    }
    return previous;
}

DWORD CHexViewWnd::SetStream(CByteStream* stream) {
    if (stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (m_hWnd == nullptr)
        return ERROR_NOT_READY;
    // The view's own stream and scroll positions change only after the cache has accepted the new
    // stream.
    if (DWORD error = m_cache.SetStream(stream))
        return error;
    m_stream = stream;
    m_vertical = CLongScrollBar();
    m_horizontal = CLongScrollBar();
    UpdateLayout();
    Invalidate(FALSE);
    return 0;
}

void CHexViewWnd::UpdateLayout() {
    // Showing or hiding a bar can resize the client area and lead back here through OnSize; m_busy
    // ends that inner call. A zero cell size would divide by zero below.
    if (m_busy || m_characterWidth <= 0 || m_lineHeight <= 0 || m_hWnd == nullptr)
        return;
    m_busy = true;
    SIZE client;
    SIZE bars;
    const bool fits = GetClientSizeForStyle(m_hWnd, GetStyle(), &client, &bars) != 0;
    const int64_t rowChars = HexRowChars(m_cache.OffsetDigits());
    bool needHorizontal = false;
    bool needVertical = false;
    if (fits) {
        needHorizontal = client.cx < rowChars * m_characterWidth;
        if (needHorizontal)
            client.cy -= bars.cy;
        needVertical = client.cy < m_cache.Rows() * m_lineHeight;
        if (needVertical) {
            client.cx -= bars.cx;
            // The vertical bar takes width, so rows that just fitted may no longer fit: 560 pixels
            // of text in a client of 570 fit, but not in the 553 left beside a bar of 17. The
            // vertical bar is already needed here, so the lost height calls for no further check.
            if (!needHorizontal && client.cx < rowChars * m_characterWidth) {
                needHorizontal = true;
                client.cy -= bars.cy;
            }
        }
    }
    // Only whole cells count, and an empty client area still gives a page of one.
    m_columnsPerPage = std::max(1, static_cast<int>(client.cx / m_characterWidth));
    m_rowsPerPage = std::max(1, static_cast<int>(client.cy / m_lineHeight));
    m_horizontal.Set(m_hWnd, SB_HORZ, needHorizontal, rowChars, m_columnsPerPage,
                     m_horizontal.Position());
    m_vertical.Set(m_hWnd, SB_VERT, needVertical, m_cache.Rows(), m_rowsPerPage,
                   m_vertical.Position());
    // Rows the cache could not read show their bytes missing; the view goes on.
    if (m_stream != nullptr) {
        (void)m_cache.SetRowsPerPage(m_rowsPerPage);
        (void)m_cache.ScrollTo(m_vertical.Position());
    }
    m_busy = false;
}

void CHexViewWnd::OnPaint() {
    CPaintDC dc(this);
    const HGDIOBJ oldFont = BeginTextPaint(dc, m_font);
    if (m_stream != nullptr) {
        POINT oldOrigin;
        // Text is drawn from column 0 and shifted left: at column 10 with characters 7 wide the
        // origin is -70.
        SetViewportOrgEx(dc.m_hDC, -m_characterWidth * FirstVisibleColumn(), 0, &oldOrigin);
        for (int32_t n = 0; n < m_cache.CachedRows(); ++n)
            dc.TextOut(0, n * m_lineHeight, m_cache.RowText(n), m_cache.RowLength(n));
        SetViewportOrgEx(dc.m_hDC, oldOrigin.x, oldOrigin.y, nullptr);
    }
    if (oldFont != nullptr)
        dc.SelectObject(oldFont);
}

void CHexViewWnd::OnSize(UINT, int, int) {
    UpdateLayout();
    Invalidate(FALSE);
}

void CHexViewWnd::OnVScroll(UINT code, UINT, CWnd*) {
    if ((GetStyle() & WS_VSCROLL) == 0)
        return;
    bool changed = false;
    const int64_t row = m_vertical.Scroll(m_hWnd, SB_VERT, static_cast<int>(code), 1, &changed);
    if (changed) {
        (void)m_cache.ScrollTo(row); // as above: unread rows show their bytes missing
        Invalidate(FALSE);
    }
}

void CHexViewWnd::OnHScroll(UINT code, UINT, CWnd*) {
    if ((GetStyle() & WS_HSCROLL) == 0)
        return;
    bool changed = false;
    m_horizontal.Scroll(m_hWnd, SB_HORZ, static_cast<int>(code), 1, &changed);
    if (changed)
        Invalidate(FALSE);
}
