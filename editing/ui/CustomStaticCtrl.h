// The drawn controls that dialogs bind to static controls of their templates: the slider bar
// and the palette grid. Each paints its whole client area and takes the mouse itself.
#pragma once

#include "platform/framework/StdControls.h"

class CCustomStaticCtrl : public CStatic {
    DECLARE_MESSAGE_MAP()
protected:
    // The whole client area is painted, so the background is never erased first, and a static
    // that is drawn this way takes the mouse.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    LRESULT OnNcHitTest(CPoint) { return HTCLIENT; }
};

// A horizontal slider. While the user drags it, every change of value sends UM_SLIDER_CHANGED
// (wParam the new value, lParam the slider's window) to the parent; the end of a drag (button
// released, capture lost, or the cursor resting for one tick of its timer) sends
// UM_SLIDER_DRAG_ENDED (lParam the slider's window).
constexpr UINT UM_SLIDER_CHANGED = WM_USER + 1;
constexpr UINT UM_SLIDER_DRAG_ENDED = WM_USER + 2;

class CSliderBarCtrl : public CCustomStaticCtrl {
    DECLARE_MESSAGE_MAP()
public:
    void SetRange(int minimum, int maximum, BOOL repaint);
    // Sets the value clamped into the range; returns the previous value.
    int SetPos(int value, BOOL repaint);
    int GetPos() const { return m_value; }
    int GetRangeMin() const { return m_minimum; }
    int GetRangeMax() const { return m_maximum; }

protected:
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCaptureChanged(CWnd* window);
    void OnTimer(UINT_PTR id);

private:
    int ValueAt(int x) const;
    void Track(int x);
    void EndDrag();
    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    bool m_dragging = false;
};

// Up to 256 palette cells, 16 to a row, with one selected cell (-1: none). Editable grids open
// the colour dialog on a click to change a cell; the others select the clicked cell, or none
// for a click beside every cell.
class CPaletteGridCtrl : public CCustomStaticCtrl {
    DECLARE_MESSAGE_MAP()
public:
    void SetPalette(const RGBQUAD* entries, int count, BOOL editable, int selected);
    int GetSelection() const { return m_selected; }
    int GetCount() const { return m_count; }
    const RGBQUAD* GetEntries() const { return m_entries; }
    // The cell under a client point, or -1.
    int HitTest(CPoint point) const;

protected:
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);

private:
    int CellSize() const;
    RGBQUAD m_entries[256] = {};
    int m_count = 0;
    int m_selected = -1;
    BOOL m_editable = TRUE;
};
