/*
 * Draws a palette as a centred grid of 16 by 16 cells and lets the mouse pick one. Layout works
 * out the geometry anew from the client size, and painting and hit testing both go through it, so
 * what is drawn and what can be clicked agree. On an editable grid a press marks a cell until the
 * button comes up, when the colour dialog may write into the caller's array; otherwise the mark
 * stays as the selection.
 */
#include "ui/controls/PaletteGridCtrl.h"

#include "platform/framework/CommonDialogs.h"
#include "platform/framework/HalftoneFrame.h"

#include <algorithm>

namespace {

constexpr int kColumns = 16;
constexpr int kCells = 256;

} // namespace

BEGIN_MESSAGE_MAP(CPaletteGridCtrl, CCustomStaticCtrl)
ON_WM_NCHITTEST()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
END_MESSAGE_MAP()

void CPaletteGridCtrl::SetPalette(RGBQUAD* palette, int count, BOOL editable, int selected) {
    // A null palette forces the count to 0. The selection is capped at the last entry, so 20 of 16
    // entries becomes 15, and with no entries it becomes -1.
    m_palette = palette;
    m_count = palette == nullptr ? 0 : std::clamp(count, 0, kCells);
    m_editable = editable ? 1 : 0;
    m_selected = selected < 0 ? -1 : std::min(selected, m_count - 1);
    m_modified = 0;
    if (m_hWnd != nullptr) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}

BOOL CPaletteGridCtrl::Layout(RECT* grid, int* pitchX, int* pitchY) const {
    if (m_hWnd == nullptr)
        return FALSE;
    CRect client;
    GetClientRect(&client);
    *pitchX = (client.Width() - 2) / kColumns;
    *pitchY = (client.Height() - 2) / kColumns;
    if (*pitchX <= 4 || *pitchY <= 4)
        return FALSE;
    // The 2 extra pixels close the grid on the far side with the same gap that precedes each cell.
    // A client width of 100 gives a pitch of 98 / 16 = 6 and a grid 98 wide, set 1 pixel in.
    const int width = kColumns * *pitchX + 2;
    const int height = kColumns * *pitchY + 2;
    grid->left = client.left + (client.Width() - width) / 2;
    grid->top = client.top + (client.Height() - height) / 2;
    grid->right = grid->left + width;
    grid->bottom = grid->top + height;
    return TRUE;
}

BOOL CPaletteGridCtrl::GetCellRect(int index, RECT* rect) const {
    RECT grid;
    int pitchX, pitchY;
    if (index < 0 || index >= kCells || !Layout(&grid, &pitchX, &pitchY))
        return FALSE;
    const int left = grid.left + (index % kColumns) * pitchX;
    const int top = grid.top + (index / kColumns) * pitchY;
    *rect = RECT{left + 2, top + 2, left + pitchX, top + pitchY};
    return TRUE;
}

int CPaletteGridCtrl::HitTest(CPoint point) const {
    // Cells past the count and the gaps between cells cannot be hit.
    for (int i = 0; i < m_count; ++i) {
        RECT cell;
        if (!GetCellRect(i, &cell))
            return -1;
        if (PtInRect(&cell, point))
            return i;
    }
    return -1;
}

void CPaletteGridCtrl::RepaintCell(int index) {
    RECT cell;
    if (GetCellRect(index, &cell)) {
        InvalidateRect(&cell, FALSE);
        UpdateWindow();
    }
}

void CPaletteGridCtrl::Paint(HDC dc) {
    CRect client;
    GetClientRect(&client);
    if (m_palette == nullptr) {
        if (HICON icon = GetPreviewPlaceholderIcon(); icon != nullptr) {
            const int cx = GetSystemMetrics(SM_CXICON);
            const int cy = GetSystemMetrics(SM_CYICON);
            DrawIconEx(dc, (client.left + client.right - cx) / 2,
                       (client.top + client.bottom - cy) / 2, icon, cx, cy, 0, nullptr,
                       DI_NORMAL | DI_DEFAULTSIZE);
        }
        return;
    }
    RECT grid;
    int pitchX, pitchY;
    if (!Layout(&grid, &pitchX, &pitchY))
        return;
    const GdiObjectPtr textBrush(CreateSolidBrush(GetSysColor(COLOR_BTNTEXT)));
    HBRUSH text = textBrush.get();
    FrameRect(dc, &grid, text);
    // Cells past the count are drawn too, in black.
    for (int i = 0; i < kCells; ++i) {
        RECT cell;
        GetCellRect(i, &cell);
        if (i == m_selected) {
            FrameRect(dc, &cell, text);
            InflateRect(&cell, -1, -1);
        }
        DrawHalftoneFrame(dc, &cell, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_GRAYTEXT));
        InflateRect(&cell, -1, -1);
        const RGBQUAD entry = i < m_count ? m_palette[i] : RGBQUAD{0, 0, 0, 0};
        const GdiObjectPtr fill(CreateSolidBrush(RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue)));
        FillRect(dc, &cell, fill.get());
    }
}

void CPaletteGridCtrl::OnLButtonDown(UINT, CPoint point) {
    const int hit = HitTest(point);
    if (hit == m_selected)
        return;
    // With the capture, the button up arrives here even when the pointer has left the grid.
    if (m_editable && hit >= 0)
        SetCapture();
    // The selection changes before either repaint, so that the old cell loses its frame; -1
    // repaints nothing.
    const int old = m_selected;
    m_selected = hit;
    RepaintCell(hit);
    RepaintCell(old);
}

void CPaletteGridCtrl::OnLButtonUp(UINT, CPoint point) {
    if (!m_editable || m_selected < 0)
        return;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    // Kept in a local, because the dialog runs its own message loop, in which OnCancelMode could
    // clear m_selected.
    const int pressed = m_selected;
    if (HitTest(point) == pressed) {
        RGBQUAD& entry = m_palette[pressed];
        const COLORREF before = RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
        CColorDialog dialog(before, CC_FULLOPEN, GetParent());
        if (dialog.DoModal() == IDOK && dialog.GetColor() != before) {
            const COLORREF chosen = dialog.GetColor();
            entry.rgbRed = GetRValue(chosen);
            entry.rgbGreen = GetGValue(chosen);
            entry.rgbBlue = GetBValue(chosen);
            // The entry is written before the parent is told, so its handler can read the new
            // colour.
            m_modified = 1;
            ::SendMessage(::GetParent(m_hWnd), UM_PALETTE_EDITED, static_cast<WPARAM>(pressed),
                          reinterpret_cast<LPARAM>(m_hWnd));
        }
    }
    m_selected = -1;
    RepaintCell(pressed);
}

void CPaletteGridCtrl::OnCancelMode() {
    CCustomStaticCtrl::OnCancelMode();
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    // Drops an unfinished press, so that a later button up opens no dialog. A grid that is not
    // editable keeps its selection.
    if (m_editable && m_selected >= 0) {
        const int pressed = m_selected;
        m_selected = -1;
        RepaintCell(pressed);
    }
}
