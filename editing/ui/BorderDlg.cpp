/*
 * Runs the dialog for border widths, border colour and drop shadow, and turns its controls into
 * the two settings records that a caller reads. The values of the last OK sit in one file-wide
 * record: the constructor copies them into the settings, OnInitDialog into the controls, and OnOK
 * writes them back. While the dialog is open each number stands in both an edit field and a spin
 * button, and the change handlers carry it from one to the other. m_updating is set around these
 * copies, because a control set by code can raise the same notifications as one the user changes.
 */
#include "editing/ui/BorderDlg.h"

#include "platform/framework/DataExchange.h"
#include "processing/ColorValue.h"
#include "resources/ResourceIds.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxWidth = 64;
constexpr uint32_t kMaxOffset = 16;
// Left, top, right, bottom: the order of the spin ids, of m_widthFields and m_widthSpins and of
// LastBorder::widths, so that one index serves them all.
constexpr UINT kWidthIds[4] = {IDC_BORDER_LEFT, IDC_BORDER_TOP, IDC_BORDER_RIGHT,
                               IDC_BORDER_BOTTOM};
constexpr UINT kWidthSpinIds[4] = {IDC_BORDER_LEFT_SPIN, IDC_BORDER_TOP_SPIN, IDC_BORDER_RIGHT_SPIN,
                                   IDC_BORDER_BOTTOM_SPIN};

// The choice of the last OK, for the next dialog of this run.
struct LastBorder {
    int32_t widths[4] = {4, 4, 4, 4};
    COLORREF colour = 0xFFFFFF;
    int sameWidth = 1;
    int shadow = 1;
    int32_t offset = 4;
};
LastBorder g_last;

// The message map hands OnWidthChange a whole range of ids; -1 lets it drop one that is no width
// field.
int WidthIndex(UINT id) {
    for (int i = 0; i < 4; ++i)
        if (kWidthIds[i] == id)
            return i;
    return -1;
}

} // namespace

BEGIN_MESSAGE_MAP(CBorderDlg, CDialog)
ON_CONTROL_RANGE(EN_CHANGE, IDC_BORDER_TOP, IDC_BORDER_BOTTOM, OnWidthChange)
ON_EN_CHANGE(IDC_BORDER_SHADOW_OFFSET, OnOffsetChange)
ON_BN_CLICKED(IDC_BORDER_SAME_WIDTH, OnSameWidth)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CBorderDlg::CBorderDlg(CWnd* parent) : CDialog(IDD_BORDER, parent) {
    m_border.left = g_last.widths[0];
    m_border.top = g_last.widths[1];
    m_border.right = g_last.widths[2];
    m_border.bottom = g_last.widths[3];
    m_border.style = 1;
    m_border.colour = OpaqueRgbColor(g_last.colour);
    m_shadow.shadow = OpaqueRgbColor(0x000000);
    m_shadow.background = OpaqueRgbColor(0xFFFFFF);
    // Offset 0 in the settings stands for no shadow, while g_last.offset keeps the number. With
    // the shadow off and a last offset of 4, the caller gets 0 but the field still opens with 4.
    m_shadow.offset = g_last.shadow != 0 ? g_last.offset : 0;
    m_shadow.soft = 1;
    m_shadowOn = g_last.shadow;
}

void CBorderDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_BORDER_COLOR, m_colorSwatch);
    for (int i = 0; i < 4; ++i) {
        DDX_Control(dx, static_cast<int>(kWidthIds[i]), m_widthFields[i]);
        DDX_Control(dx, static_cast<int>(kWidthSpinIds[i]), m_widthSpins[i]);
    }
    DDX_Control(dx, IDC_BORDER_SHADOW_OFFSET, m_offsetField);
    DDX_Control(dx, IDC_BORDER_SHADOW_SPIN, m_offsetSpin);
    DDX_Check(dx, IDC_BORDER_SHADOW, m_shadowOn);
}

BOOL CBorderDlg::OnInitDialog() {
    // The base call has to come first: it runs the data exchange that binds the field and spin
    // members used below.
    CDialog::OnInitDialog();
    m_updating = 1;
    const uint32_t lowest = 0;
    for (int i = 0; i < 4; ++i) {
        m_widthFields[i].SetValueType(NUMERIC_INT8, 0);
        m_widthFields[i].SetRange(&lowest, &kMaxWidth);
        const auto width = static_cast<uint32_t>(g_last.widths[i]);
        m_widthFields[i].SetValue(&width);
        m_widthSpins[i].SetBuddy(&m_widthFields[i]);
        m_widthSpins[i].SetRange32(0, static_cast<int>(kMaxWidth));
        m_widthSpins[i].SetPos32(g_last.widths[i]);
    }
    CheckDlgButton(IDC_BORDER_SAME_WIDTH, g_last.sameWidth != 0 ? BST_CHECKED : BST_UNCHECKED);
    m_offsetField.SetValueType(NUMERIC_INT8, 0);
    m_offsetField.SetRange(&lowest, &kMaxOffset);
    const auto offset = static_cast<uint32_t>(g_last.offset);
    m_offsetField.SetValue(&offset);
    m_offsetSpin.SetBuddy(&m_offsetField);
    m_offsetSpin.SetRange32(0, static_cast<int>(kMaxOffset));
    m_offsetSpin.SetPos32(g_last.offset);
    m_colorSwatch.SetColor(g_last.colour);
    m_updating = 0;
    return TRUE;
}

// Without typedIn its default of -1 matches no index, so all four fields are written.
void CBorderDlg::ShowAllWidths(uint32_t width, int typedIn) {
    m_updating = 1;
    for (int i = 0; i < 4; ++i) {
        // The field being typed in keeps its text and caret.
        if (i != typedIn)
            m_widthFields[i].SetValue(&width);
        m_widthSpins[i].SetPos32(static_cast<int>(width));
    }
    m_updating = 0;
}

void CBorderDlg::OnWidthChange(UINT id) {
    const int index = WidthIndex(id);
    // A change notice can come before the field is bound to its window; there is nothing to read
    // then.
    if (m_updating != 0 || index < 0 || m_widthFields[index].m_hWnd == nullptr)
        return;
    uint32_t width = 0;
    m_widthFields[index].GetValue(&width);
    // With equal widths on, typing 12 in the top field puts 12 in the other three fields and moves
    // all four spins to 12.
    if (IsDlgButtonChecked(IDC_BORDER_SAME_WIDTH) != 0) {
        ShowAllWidths(width, index);
        return;
    }
    m_updating = 1;
    m_widthSpins[index].SetPos32(static_cast<int>(width));
    m_updating = 0;
}

void CBorderDlg::OnOffsetChange() {
    if (m_updating != 0 || m_offsetField.m_hWnd == nullptr)
        return;
    uint32_t offset = 0;
    m_offsetField.GetValue(&offset);
    m_updating = 1;
    m_offsetSpin.SetPos32(static_cast<int>(offset));
    m_updating = 0;
}

void CBorderDlg::OnSameWidth() {
    if (m_updating != 0 || IsDlgButtonChecked(IDC_BORDER_SAME_WIDTH) == 0)
        return;
    uint32_t width = 0;
    // The left width wins: 2, 4, 6, 8 become 2, 2, 2, 2 when the box is ticked. Unticking it
    // changes no width.
    m_widthFields[0].GetValue(&width);
    ShowAllWidths(width);
}

void CBorderDlg::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
    const int id = scrollBar != nullptr ? scrollBar->GetDlgCtrlID() : 0;
    CSpinButtonCtrl* spin = nullptr;
    CNumericEditCtrl* field = nullptr;
    int index = -1;
    for (int i = 0; i < 4; ++i) {
        if (static_cast<UINT>(id) == kWidthSpinIds[i]) {
            index = i;
            spin = &m_widthSpins[i];
            field = &m_widthFields[i];
        }
    }
    // index stays -1 for the shadow offset, which keeps it out of the equal-width rule below.
    if (static_cast<UINT>(id) == IDC_BORDER_SHADOW_SPIN) {
        spin = &m_offsetSpin;
        field = &m_offsetField;
    }
    if (spin == nullptr) {
        CDialog::OnVScroll(code, position, scrollBar);
        return;
    }
    if (m_updating != 0)
        return;
    const auto value = static_cast<uint32_t>(spin->GetPos32());
    if (index >= 0 && IsDlgButtonChecked(IDC_BORDER_SAME_WIDTH) != 0) {
        ShowAllWidths(value);
        return;
    }
    uint32_t shown = 0;
    // The field is written only when it shows no number or another one, so text that already
    // agrees with the spin is left alone.
    if (field->GetRawValue(&shown) == 0 || shown != value) {
        m_updating = 1;
        field->SetValue(&value);
        m_updating = 0;
    }
}

void CBorderDlg::OnOK() {
    // Every field is checked before anything is stored: a refused value leaves the dialog open and
    // g_last as it was.
    for (CNumericEditCtrl& field : m_widthFields)
        if (!field.Validate())
            return;
    if (!m_offsetField.Validate())
        return;
    // Brings m_shadowOn up to date from its check box, for the shadow lines below; the numbers are
    // read from their fields directly.
    UpdateData(TRUE);
    for (int i = 0; i < 4; ++i) {
        uint32_t width = 0;
        m_widthFields[i].GetValue(&width);
        g_last.widths[i] = static_cast<int32_t>(width);
    }
    g_last.sameWidth = IsDlgButtonChecked(IDC_BORDER_SAME_WIDTH) != 0 ? 1 : 0;
    m_border.left = g_last.widths[0];
    m_border.top = g_last.widths[1];
    m_border.right = g_last.widths[2];
    m_border.bottom = g_last.widths[3];
    g_last.colour = m_colorSwatch.GetColor();
    m_border.colour = OpaqueRgbColor(g_last.colour);
    uint32_t offset = 0;
    m_offsetField.GetValue(&offset);
    g_last.offset = static_cast<int32_t>(offset);
    g_last.shadow = m_shadowOn != 0 ? 1 : 0;
    m_shadow.offset = g_last.shadow != 0 ? g_last.offset : 0;
    // White is set again on each OK, because an earlier OK of the same object may have left the
    // transparent background here.
    m_shadow.background = OpaqueRgbColor(0xFFFFFF);
    if (m_image != nullptr && m_image->hasAlpha != 0 && m_shadow.offset > 0) {
        m_shadow.background = ColorValue{};
        m_shadow.background.alpha = 0;
    }
    CDialog::OnOK();
}
