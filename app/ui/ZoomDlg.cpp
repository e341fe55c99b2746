/*
 * Shows the zoom factor as a percentage and, once OK finds the entry valid, turns it back into a
 * factor: 1.5 appears as 150. An invalid entry keeps the dialog open with m_zoom unchanged.
 */
#include "app/ui/ZoomDlg.h"

#include "resources/ResourceIds.h"

CZoomDlg::CZoomDlg(CWnd* parent) : CDialog(IDD_ZOOM, parent) {}

void CZoomDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_ZOOM_PERCENT, m_edit);
}

BOOL CZoomDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_edit.SetValueType(NUMERIC_FLOAT, 0);
    const float lowest = 1.0f, highest = 1600.0f;
    m_edit.SetRange(&lowest, &highest);
    const float percent = m_zoom * 100.0f;
    m_edit.SetValue(&percent);
    return TRUE;
}

void CZoomDlg::OnOK() {
    if (!m_edit.Validate())
        return;
    float percent = 0;
    if (m_edit.GetRawValue(&percent))
        m_zoom = percent * 0.01f;
    CDialog::OnOK();
}
