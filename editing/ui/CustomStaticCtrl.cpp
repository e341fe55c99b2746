/*
 * Implements a slider and a palette grid painted by hand on static controls. The slider maps mouse
 * positions to values in ValueAt, and Track reports each change to the parent until EndDrag closes
 * the drag. The grid keeps its own copy of the colours and uses CellSize for both painting and hit
 * testing, so a click always meets the cell that was drawn there.
 */
#include "editing/ui/CustomStaticCtrl.h"

#include "platform/framework/CommonDialogs.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr UINT_PTR kRestTimer = 1;
constexpr UINT kRestMilliseconds = 1000;
constexpr int kSliderMargin = 6;

} // namespace

BEGIN_MESSAGE_MAP(CCustomStaticCtrl, CStatic)
ON_WM_ERASEBKGND()
ON_WM_NCHITTEST()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CSliderBarCtrl, CCustomStaticCtrl)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CAPTURECHANGED()
ON_WM_TIMER()
END_MESSAGE_MAP()

void CSliderBarCtrl::SetRange(int minimum, int maximum, BOOL repaint) {
    // The ends may come in either order; sorting them keeps the clamp in SetPos valid. The current
    // value is then pulled into the new range.
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    SetPos(m_value, repaint);
}

int CSliderBarCtrl::SetPos(int value, BOOL repaint) {
    int previous = m_value;
    m_value = std::clamp(value, m_minimum, m_maximum);
    if (repaint && m_value != previous && m_hWnd != nullptr) {
        Invalidate(FALSE);
        UpdateWindow();
    }
    return previous;
}

// Maps a client x to the nearest value, with positions beyond the track held at its ends. For a
// width of 212 the track is 200; with a range of 0 to 100, x = 57 gives offset 51 and (5100 + 100)
// / 200 = 26.
int CSliderBarCtrl::ValueAt(int x) const {
    CRect client;
    GetClientRect(&client);
    int track = std::max(1, client.Width() - 2 * kSliderMargin);
    int64_t offset = std::clamp(x - kSliderMargin, 0, track);
    // Widened to 64 bits so that neither a large range nor its product with the offset overflows.
    int64_t span = static_cast<int64_t>(m_maximum) - m_minimum;
    return static_cast<int>(m_minimum + (offset * span + track / 2) / track);
}

void CSliderBarCtrl::Track(int x) {
    int previous = SetPos(ValueAt(x), TRUE);
    // The parent hears only of real changes, not of mouse moves that map to the same value.
    if (m_value != previous)
        ::SendMessage(::GetParent(m_hWnd), UM_SLIDER_CHANGED, static_cast<WPARAM>(m_value),
                      reinterpret_cast<LPARAM>(m_hWnd));
}

void CSliderBarCtrl::OnLButtonDown(UINT, CPoint point) {
    SetFocus();
    SetCapture();
    m_dragging = true;
    SetTimer(kRestTimer, kRestMilliseconds);
    Track(point.x);
}

void CSliderBarCtrl::OnMouseMove(UINT, CPoint point) {
    if (!m_dragging)
        return;
    // Setting a timer with the same id restarts it, so it fires only after a full interval without
    // movement.
    SetTimer(kRestTimer, kRestMilliseconds); // the cursor is not resting
    Track(point.x);
}

void CSliderBarCtrl::OnLButtonUp(UINT, CPoint) {
    if (m_dragging)
        EndDrag();
}

void CSliderBarCtrl::OnCaptureChanged(CWnd*) {
    if (m_dragging)
        EndDrag();
}

void CSliderBarCtrl::OnTimer(UINT_PTR id) {
    if (id == kRestTimer && m_dragging)
        EndDrag();
}

void CSliderBarCtrl::EndDrag() {
    // Cleared before the capture is released: the release sends WM_CAPTURECHANGED straight back to
    // this window, and OnCaptureChanged would otherwise end the drag a second time.
    m_dragging = false;
    KillTimer(kRestTimer);
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    ::SendMessage(::GetParent(m_hWnd), UM_SLIDER_DRAG_ENDED, 0, reinterpret_cast<LPARAM>(m_hWnd));
}

void CSliderBarCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    int middle = client.Height() / 2;
    CRect track(kSliderMargin, middle - 2, client.Width() - kSliderMargin, middle + 2);
    dc.Draw3dRect(&track, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    // At least 1, so a range with equal ends does not divide by zero.
    int span = std::max(1, m_maximum - m_minimum);
    int x = kSliderMargin +
            static_cast<int>(static_cast<int64_t>(m_value - m_minimum) * track.Width() / span);
    CRect thumb(x - 4, 1, x + 5, client.Height() - 1);
    dc.FillSolidRect(&thumb, IsWindowEnabled() ? GetSysColor(COLOR_HIGHLIGHT)
                                               : GetSysColor(COLOR_BTNSHADOW));
    dc.Draw3dRect(&thumb, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPaletteGridCtrl, CCustomStaticCtrl)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

void CPaletteGridCtrl::SetPalette(const RGBQUAD* entries, int count, BOOL editable, int selected) {
    m_count = entries != nullptr ? std::clamp(count, 0, 256) : 0;
    if (m_count > 0)
        std::memcpy(m_entries, entries, static_cast<size_t>(m_count) * sizeof(RGBQUAD));
    m_editable = editable;
    // For an empty palette the upper bound is -1 too, which leaves nothing selected.
    m_selected = std::clamp(selected, -1, m_count - 1);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

int CPaletteGridCtrl::CellSize() const {
    CRect client;
    GetClientRect(&client);
    // Rounds up to whole rows, so 17 entries take two. The cell is the largest square that fits
    // both ways, but at least one pixel, since HitTest divides by it.
    int rows = std::max(1, (m_count + 15) / 16);
    return std::max(1, std::min(client.Width() / 16, client.Height() / rows));
}

int CPaletteGridCtrl::HitTest(CPoint point) const {
    int size = CellSize();
    if (point.x < 0 || point.y < 0)
        return -1;
    int column = point.x / size;
    int row = point.y / size;
    if (column >= 16)
        return -1;
    // With 10-pixel cells, the point (35, 12) is column 3, row 1, so index 19. Places after the
    // last entry count as no cell.
    int index = row * 16 + column;
    return index < m_count ? index : -1;
}

void CPaletteGridCtrl::OnLButtonDown(UINT, CPoint point) {
    int index = HitTest(point);
    if (m_editable) {
        if (index < 0)
            return;
        // Refers to the grid's own copy, so the caller's palette stays as it was; the edited
        // colours are read through GetEntries.
        RGBQUAD& entry = m_entries[index];
        CColorDialog dialog(RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue), CC_FULLOPEN,
                            GetParent());
        if (dialog.DoModal() == IDOK) {
            COLORREF chosen = dialog.GetColor();
            entry = RGBQUAD{GetBValue(chosen), GetGValue(chosen), GetRValue(chosen), 0};
        }
    } else {
        m_selected = index;
    }
    Invalidate(FALSE);
}

void CPaletteGridCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    int size = CellSize();
    for (int i = 0; i < m_count; ++i) {
        CRect cell((i % 16) * size, (i / 16) * size, (i % 16 + 1) * size, (i / 16 + 1) * size);
        dc.FillSolidRect(&cell,
                         RGB(m_entries[i].rgbRed, m_entries[i].rgbGreen, m_entries[i].rgbBlue));
        if (i == m_selected) {
            dc.Draw3dRect(&cell, RGB(0, 0, 0), RGB(0, 0, 0));
            // A white frame inside the black one keeps the selection visible on both dark and
            // light cells.
            cell.DeflateRect(1, 1);
            dc.Draw3dRect(&cell, RGB(255, 255, 255), RGB(255, 255, 255));
        }
    }
}
