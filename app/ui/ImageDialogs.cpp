#include "app/ui/ImageDialogs.h"

#include "core/RasterImage.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <utility>

namespace {

constexpr uint32_t kMaxAngle = 360;

} // namespace

CColorCountDlg::CColorCountDlg(CWnd* parent) : CDialog(IDD_COLOR_COUNT, parent) {}

BOOL CColorCountDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    char text[16];
    std::snprintf(text, sizeof text, "%d", m_count);
    SetDlgItemText(IDC_COLOR_COUNT, text);
    return TRUE;
}

BEGIN_MESSAGE_MAP(CRotateDlg, CDialog)
ON_EN_CHANGE(IDC_ROTATE_ANGLE, OnAngleChange)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CRotateDlg::CRotateDlg(CWnd* parent) : CDialog(IDD_ROTATE, parent) {}

void CRotateDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_ROTATE_ANGLE, m_angleField);
    DDX_Control(dx, IDC_ROTATE_SPIN, m_spin);
    DDX_Radio(dx, IDC_ROTATE_FIRST_DIRECTION, m_direction);
}

BOOL CRotateDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_updating = 1;
    m_angleField.SetValueType(NUMERIC_INT16, 0);
    const uint32_t lowest = 0, highest = kMaxAngle;
    m_angleField.SetRange(&lowest, &highest);
    const uint32_t angle = static_cast<uint32_t>(m_angle);
    m_angleField.SetValue(&angle);
    m_spin.SetBuddy(&m_angleField);
    m_spin.SetRange32(0, static_cast<int>(kMaxAngle));
    m_spin.SetPos32(m_angle);
    m_updating = 0;
    return TRUE;
}

void CRotateDlg::OnAngleChange() {
    if (m_updating != 0 || m_angleField.m_hWnd == nullptr)
        return;
    uint32_t angle = 0;
    m_angleField.GetValue(&angle);
    m_angle = static_cast<int32_t>(angle);
    m_updating = 1;
    m_spin.SetPos32(m_angle);
    m_updating = 0;
}

void CRotateDlg::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
    if (scrollBar == nullptr || scrollBar->GetDlgCtrlID() != static_cast<int>(IDC_ROTATE_SPIN)) {
        CDialog::OnVScroll(code, position, scrollBar);
        return;
    }
    if (m_updating != 0)
        return;
    const int position32 = m_spin.GetPos32();
    uint32_t shown = 0;
    if (m_angleField.GetRawValue(&shown) == 0 || shown != static_cast<uint32_t>(position32)) {
        m_updating = 1;
        const uint32_t value = static_cast<uint32_t>(position32);
        m_angleField.SetValue(&value);
        m_updating = 0;
    }
    m_angle = position32;
}

void CRotateDlg::OnOK() {
    if (!m_angleField.Validate())
        return;
    CDialog::OnOK();
}

void CropEdgesToRect(int32_t rect[4]) {
    if (rect[2] < rect[0])
        std::swap(rect[0], rect[2]);
    if (rect[3] < rect[1])
        std::swap(rect[1], rect[3]);
    rect[2] = rect[2] - rect[0] + 1;
    rect[3] = rect[3] - rect[1] + 1;
}

BEGIN_MESSAGE_MAP(CCropDlg, CDialog)
ON_CONTROL_RANGE(EN_CHANGE, IDC_CROP_LEFT, IDC_CROP_BOTTOM, OnEdgeChange)
END_MESSAGE_MAP()

CCropDlg::CCropDlg(CWnd* parent) : CDialog(IDD_CROP, parent) {
    RegisterImagePreviewClass();
}

void CCropDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_CROP_PREVIEW, m_previewCtrl);
    for (int i = 0; i < 4; ++i)
        DDX_Control(dx, static_cast<int>(IDC_CROP_LEFT) + i, m_edges[i]);
}

BOOL CCropDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const CRasterImage* image = m_previewCtrl.GetImage();
    if (image == nullptr) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    m_updating = 1;
    m_rect[2] = image->width - 1;
    m_rect[3] = image->rowCount - 1;
    for (int i = 0; i < 4; ++i) {
        const uint32_t lowest = 0;
        const uint32_t highest =
            static_cast<uint32_t>((i % 2 == 0 ? image->width : image->rowCount) - 1);
        m_edges[i].SetValueType(NUMERIC_INT16, 0);
        m_edges[i].SetRange(&lowest, &highest);
        const uint32_t value = static_cast<uint32_t>(m_rect[i]);
        m_edges[i].SetValue(&value);
    }
    m_previewCtrl.ZoomToFit();
    const RECT shown = {m_rect[0], m_rect[1], m_rect[2], m_rect[3]};
    m_previewCtrl.SetSelection(&shown, 0);
    m_updating = 0;
    return TRUE;
}

void CCropDlg::OnEdgeChange(UINT id) {
    const int index = static_cast<int>(id - IDC_CROP_LEFT);
    if (m_updating != 0 || index < 0 || index > 3 || m_edges[index].m_hWnd == nullptr)
        return;
    uint32_t value = 0;
    m_edges[index].GetValue(&value);
    m_rect[index] = static_cast<int32_t>(value);
    const RECT shown = {m_rect[0], m_rect[1], m_rect[2], m_rect[3]};
    m_previewCtrl.SetSelection(&shown, 1);
}

void CCropDlg::OnOK() {
    for (CNumericEditCtrl& edge : m_edges)
        if (!edge.Validate())
            return;
    for (int i = 0; i < 4; ++i) {
        uint32_t value = 0;
        m_edges[i].GetValue(&value);
        m_rect[i] = static_cast<int32_t>(value);
    }
    CropEdgesToRect(m_rect);
    CDialog::OnOK();
}
