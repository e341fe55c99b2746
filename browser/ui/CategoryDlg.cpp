#include "browser/ui/CategoryDlg.h"

#include "platform/framework/DataExchange.h"
#include "platform/framework/Dc.h"
#include "platform/framework/ImageList.h"
#include "platform/framework/OwnerDrawnCombo.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <cstring>
#include <string>

namespace {

// The characters a file name may not hold, which category names leave out too.
constexpr char kRefusedNameChars[] = "<>:\"/\\|*?";

} // namespace

void CCategoryIconCombo::SetIcons(HIMAGELIST icons, int firstIcon, int count, int width,
                                  int height) {
    m_icons = icons;
    m_firstIcon = firstIcon;
    m_count = count;
    m_width = width;
    m_height = height;
}

void CCategoryIconCombo::MeasureItem(MEASUREITEMSTRUCT* measure) {
    measure->itemHeight = static_cast<UINT>(m_height + 4);
}

void CCategoryIconCombo::DrawItem(DRAWITEMSTRUCT* draw) {
    int position = static_cast<int>(draw->itemID);
    if (position < 0 || position >= m_count)
        return;
    CBrush fill(GetSysColor((draw->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    FillRect(draw->hDC, &draw->rcItem, fill);
    int top = draw->rcItem.top + (draw->rcItem.bottom - draw->rcItem.top - m_height) / 2;
    DrawImageListImage(m_icons, m_firstIcon + position, draw->hDC, draw->rcItem.left + 2, top);
    if (draw->itemState & ODS_FOCUS) {
        CBrush focus(GetSysColor(COLOR_WINDOWTEXT));
        FrameRect(draw->hDC, &draw->rcItem, focus);
    }
}

BEGIN_MESSAGE_MAP(CCategoryDlg, CDialog)
ON_EN_CHANGE(IDC_CATEGORY_NAME, OnNameChange)
END_MESSAGE_MAP()

CCategoryDlg::CCategoryDlg(HIMAGELIST icons, int icon, const char* name, int mode, CWnd* parent)
    : CDialog(IDD_CATEGORY, parent), m_icons(icons), m_icon(icon), m_mode(mode) {
    const char* given = name != nullptr && name[0] != '\0' ? name : "Category";
    std::strncpy(m_name, given, kMaxName);
    m_name[kMaxName] = '\0';
}

void CCategoryDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_CATEGORY_ICON, m_combo);
    DDX_Control(dx, IDC_CATEGORY_NAME, m_edit);
}

BOOL CCategoryDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    std::string caption;
    AfxLoadString(m_mode == 1 ? IDS_NEW_CATEGORY_CAPTION : IDS_CATEGORY_PROPERTIES_CAPTION,
                  caption);
    if (caption.size() > 255)
        caption.resize(255);
    SetWindowText(caption.c_str());
    m_edit.SetForbiddenChars(kRefusedNameChars, static_cast<int32_t>(sizeof kRefusedNameChars - 1));
    m_edit.SendMessage(EM_LIMITTEXT, kMaxName);
    m_edit.SetWindowText(m_name);
    int width = 0, height = 0;
    if (m_combo.m_hWnd != nullptr && m_icons != nullptr &&
        ImageListIconSize(m_icons, &width, &height)) {
        const int first = 6;
        int count = ImageListImageCount(m_icons) - first;
        if (count < 0)
            count = 0;
        m_combo.SetIcons(m_icons, first, count, width, height);
        for (int i = 0; i < count; ++i) {
            int entry = m_combo.AddString("");
            m_combo.SetItemData(entry, static_cast<DWORD_PTR>(i));
        }
        m_combo.SetCurSel(m_icon - first);
        MEASUREITEMSTRUCT measure = {};
        m_combo.MeasureItem(&measure);
        RenderComboEntries(
            m_combo.m_hWnd, width + 4, static_cast<int>(measure.itemHeight),
            [](void* combo, DRAWITEMSTRUCT* draw) {
                static_cast<CCategoryIconCombo*>(combo)->DrawItem(draw);
            },
            &m_combo);
    }
    OnNameChange();
    return TRUE;
}

void CCategoryDlg::OnNameChange() {
    CWnd* ok = GetDlgItem(IDOK);
    if (ok != nullptr)
        ok->EnableWindow(m_edit.GetWindowTextLength() > 0);
}

void CCategoryDlg::OnOK() {
    int selected = m_combo.m_hWnd != nullptr ? m_combo.GetCurSel() : -1;
    if (selected >= 0)
        m_icon = selected + 6;
    m_edit.GetWindowText(m_name, kMaxName + 1);
    CDialog::OnOK();
}
