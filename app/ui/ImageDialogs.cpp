#include "app/ui/ImageDialogs.h"

#include "resources/ResourceIds.h"

#include <cstdio>

CColorCountDlg::CColorCountDlg(CWnd* parent) : CDialog(IDD_COLOR_COUNT, parent) {}

BOOL CColorCountDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    char text[16];
    std::snprintf(text, sizeof text, "%d", m_count);
    SetDlgItemText(IDC_COLOR_COUNT, text);
    return TRUE;
}
