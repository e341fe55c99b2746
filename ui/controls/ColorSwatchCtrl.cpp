/*
 * Shows a colour as a framed rectangle and lets a click open the colour dialog to replace it. A
 * press takes the mouse capture and sets both flags in m_state, moves while tracking switch the
 * pressed look as the pointer leaves or comes back, and the release decides whether the dialog
 * opens. Handlers change m_state or m_color first and repaint afterwards, since OnPaint draws from
 * these two.
 */
#include "ui/controls/ColorSwatchCtrl.h"

#include "platform/framework/CommonDialogs.h"

BEGIN_MESSAGE_MAP(CColorSwatchCtrl, CStatic)
ON_WM_NCHITTEST()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CColorSwatchCtrl::~CColorSwatchCtrl() = default;

void CColorSwatchCtrl::SetColor(COLORREF color) {
    if (color == CLR_INVALID || color == m_color)
        return;
    m_color = color;
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}

void CColorSwatchCtrl::Repaint() {
    Invalidate(FALSE);
    UpdateWindow();
}

LRESULT CColorSwatchCtrl::OnNcHitTest(CPoint) {
    // A plain static can answer HTTRANSPARENT, which would pass the mouse messages on to the
    // parent.
    return HTCLIENT;
}

void CColorSwatchCtrl::OnLButtonDown(UINT, CPoint) {
    if (::GetCapture() == m_hWnd)
        return;
    SetCapture();
    m_state |= SWATCH_PRESSED | SWATCH_TRACKING;
    Repaint();
}

void CColorSwatchCtrl::OnMouseMove(UINT, CPoint point) {
    if ((m_state & SWATCH_TRACKING) == 0)
        return;
    CRect client;
    GetClientRect(&client);
    UINT pressed = client.PtInRect(point) ? SWATCH_PRESSED : 0;
    if (pressed != (m_state & SWATCH_PRESSED)) {
        m_state = (m_state & ~SWATCH_PRESSED) | pressed;
        Repaint();
    }
}

void CColorSwatchCtrl::OnLButtonUp(UINT, CPoint point) {
    if (::GetCapture() != m_hWnd)
        return;
    ::ReleaseCapture();
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point)) {
        // The capture is already released here, so the modal dialog can receive the mouse. m_state
        // is cleared after it closes, and the repaint that follows also shows a newly chosen
        // colour.
        CColorDialog dialog(m_color, CC_FULLOPEN | CC_RGBINIT, GetParent());
        if (dialog.DoModal() == IDOK)
            m_color = dialog.GetColor();
    }
    if (m_state != 0) {
        m_state = 0;
        Repaint();
    }
}

void CColorSwatchCtrl::OnCancelMode() {
    Default();
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    m_state = 0;
    Repaint();
}

BOOL CColorSwatchCtrl::OnEraseBkgnd(CDC*) {
    // OnPaint covers the whole client area, frame and inside, so erasing first would just add
    // flicker.
    return TRUE;
}

void CColorSwatchCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    if (m_state & SWATCH_PRESSED)
        dc.Draw3dRect(&client, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    else
        dc.Draw3dRect(&client, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
    client.DeflateRect(1, 1);
    CBrush brush;
    if (brush.CreateSolidBrush(m_color))
        dc.FillRect(&client, &brush);
    else
        ::FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
}
