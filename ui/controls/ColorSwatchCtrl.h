// A colour sample on a dialog; a click on it opens the colour dialog to change the colour. The
// parent reads the colour when it needs it.
#pragma once

#include "platform/framework/StdControls.h"

constexpr UINT SWATCH_PRESSED = 0x1;
constexpr UINT SWATCH_TRACKING = 0x2;

class CColorSwatchCtrl : public CStatic {
    DECLARE_MESSAGE_MAP()
public:
    ~CColorSwatchCtrl() override;
    // Ignored for -1 or the current colour; otherwise stored and shown at once.
    void SetColor(COLORREF color);
    COLORREF GetColor() const { return m_color; }
    UINT GetState() const { return m_state; }

protected:
    LRESULT OnNcHitTest(CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();

private:
    void Repaint();
    COLORREF m_color = 0;
    UINT m_state = 0;
};
