// The drawn palette grid: 16 by 16 cells showing the caller's palette, which it edits in place
// through the colour dialog (editable grids) or whose cells it selects (the others).
#pragma once

#include "ui/controls/CustomStaticCtrl.h"

#include <cstdint>

// Sent to the grid's parent after the colour dialog changed an entry: wParam the entry's index,
// lParam the grid's window.
constexpr UINT UM_PALETTE_EDITED = WM_USER + 18;

class CPaletteGridCtrl : public CCustomStaticCtrl {
    DECLARE_MESSAGE_MAP()
public:
    // The palette stays the caller's and is written in place. No palette shows no cells; the
    // count is at most 256; the selection is clamped to -1 or the last entry.
    void SetPalette(RGBQUAD* palette, int count, BOOL editable, int selected);
    int GetSelection() const { return m_selected; }
    int GetCount() const { return m_count; }
    BOOL IsModified() const { return m_modified; }
    // The cell's colour square in client coordinates; FALSE when the grid cannot be laid out
    // (a pitch of 4 pixels or less).
    BOOL GetCellRect(int index, RECT* rect) const;
    // The cell below the count under a client point, or -1.
    int HitTest(CPoint point) const;

    void Paint(HDC dc) override;

protected:
    LRESULT OnNcHitTest(CPoint) { return HTCLIENT; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();

private:
    // The grid's frame rectangle and the pitches; FALSE when a pitch is 4 or less.
    BOOL Layout(RECT* grid, int* pitchX, int* pitchY) const;
    void RepaintCell(int index);

    RGBQUAD* m_palette = nullptr; // the caller's
    int32_t m_count = 0;
    int32_t m_modified = 0;
    int32_t m_selected = -1;
    int32_t m_editable = 1;
};
