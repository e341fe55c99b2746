/*
 * Provides two property rows whose values are chosen and not typed: a date set in a dialog and an
 * option taken from a combo box. Both use a read-only edit control as their in-place editor. The
 * date row keeps the UTC time in m_time beside the local text it shows, with m_valid telling
 * whether that time counts. The option row stores the chosen index as its data beside the text.
 */
#include "metadata/ui/MetadataPropertyItems.h"

#include "metadata/MetaDateTime.h"
#include "metadata/ui/MetaDateTimeDlg.h"
#include "platform/framework/WinGdi.h"
#include "platform/win32/WinTime.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Both rows' editors: the value is only ever chosen, never typed.
CWnd* CreateReadOnlyEditor(CMFCPropertyGridCtrl* grid, const CRect& rect, BOOL& defaultFormat) {
    // The smart pointer deletes the edit object if its window cannot be created; on success
    // release hands it over.
    auto edit = std::make_unique<CReadOnlyInPlaceEdit>();
    if (!edit->Create("Edit", "", WS_CHILD | WS_VISIBLE | ES_READONLY | ES_AUTOHSCROLL, rect, grid,
                      AFX_PROPLIST_ID_INPLACE))
        return nullptr;
    defaultFormat = TRUE;
    return edit.release(); // the grid owns its in-place editor
}

} // namespace

IMPLEMENT_DYNAMIC(CReadOnlyInPlaceEdit, CEdit)

BEGIN_MESSAGE_MAP(CReadOnlyInPlaceEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CReadOnlyInPlaceEdit::~CReadOnlyInPlaceEdit() {
    if (m_hWnd != nullptr)
        DestroyWindow();
}

HBRUSH CReadOnlyInPlaceEdit::CtlColor(CDC*, UINT) {
    // Read-only edits are normally drawn on the grey dialog colour; this gives the editor the
    // window background. The system owns the brush, so it must not be deleted.
    return GetSysColorBrush(COLOR_WINDOW);
}

IMPLEMENT_DYNAMIC(CMetaDateTimeProp, CMFCPropertyGridProperty)

CMetaDateTimeProp::CMetaDateTimeProp(LPCSTR name) : CMFCPropertyGridProperty(name, "") {
    m_flags |= AFX_PROP_HAS_BUTTON;
}

CMetaDateTimeProp::~CMetaDateTimeProp() = default;

CWnd* CMetaDateTimeProp::CreateInPlaceEdit(CRect rect, BOOL& defaultFormat) {
    return CreateReadOnlyEditor(m_pWndList, rect, defaultFormat);
}

void CMetaDateTimeProp::SetValue(const PropertyValue& value) {
    CMFCPropertyGridProperty::SetValue(value);
    // An empty or boolean value ends the stored time's validity. A non-empty text never makes it
    // valid: only setting m_valid itself does, as OnClickButton does before it calls SetValue.
    if (m_valid && (value.isBool || value.text.empty()))
        m_valid = FALSE;
}

void CMetaDateTimeProp::OnClickButton(CPoint) {
    CMetaDateTimeDlg dialog(m_pWndList);
    // A row without a valid time opens the dialog on the current time, in UTC as the dialog
    // expects.
    if (m_valid)
        dialog.m_time = m_time;
    else
        GetSystemTime(&dialog.m_time);
    if (dialog.DoModal() == IDOK) {
        // The old text, validity and time are kept before anything is overwritten, for the
        // comparison after SetValue.
        const PropertyValue before = GetValue();
        const BOOL wasValid = m_valid;
        const SYSTEMTIME previous = m_time;
        SYSTEMTIME local;
        // If the picked time does not convert, the row becomes invalid with an empty text, and
        // m_time keeps its old value.
        m_valid = MetaUtcToLocal(dialog.m_time, local);
        std::string text;
        if (m_valid) {
            m_time = dialog.m_time;
            text = FormatMetaDateTime(local);
        }
        SetValue(PropertyValue::Text(text.c_str()));
        // A date picked is the user's change, which the grid's owner hears of as of a typed one
        // (the editor shows the new text already, so ending the edit finds nothing new).
        const bool timeChanged =
            m_valid != wasValid || (m_valid && std::memcmp(&previous, &m_time, sizeof m_time) != 0);
        // The text alone is not enough: two UTC times can give the same local text, for instance
        // in the hour repeated when summer time ends, so a changed time is reported too.
        if ((!(before == GetValue()) || timeChanged) && m_pWndList != nullptr)
            m_pWndList->OnPropertyChanged(this);
    }
    // The focus comes back from the dialog to the row.
    if (m_pWndInPlace != nullptr && m_pWndInPlace->m_hWnd != nullptr)
        m_pWndInPlace->SetFocus();
    else if (m_pWndList != nullptr && m_pWndList->m_hWnd != nullptr)
        m_pWndList->SetFocus();
}

IMPLEMENT_DYNAMIC(CIptcOptionProperty, CMFCPropertyGridProperty)

CIptcOptionProperty::CIptcOptionProperty(LPCSTR name) : CMFCPropertyGridProperty(name, "") {}

CIptcOptionProperty::~CIptcOptionProperty() = default;

CWnd* CIptcOptionProperty::CreateInPlaceEdit(CRect rect, BOOL& defaultFormat) {
    return CreateReadOnlyEditor(m_pWndList, rect, defaultFormat);
}

void CIptcOptionProperty::OnSelectCombo() {
    if (m_pWndCombo == nullptr)
        return;
    const int selection = m_pWndCombo->GetCurSel();
    if (selection >= 0 && m_pWndInPlace != nullptr) {
        std::string text;
        // The entry at m_noneIndex stands for no value, so its label is not copied and the row's
        // text becomes empty; a label that cannot be read has the same effect.
        if (selection != m_noneIndex && m_pWndCombo->GetLBText(selection, text) == CB_ERR)
            text.clear();
        m_pWndInPlace->SetWindowText(text.c_str());
        OnUpdateValue();
    }
    // Stores the index even when there is no editor to update. Going through INT_PTR widens -1
    // with its sign, so no selection reads back as -1 once cast to a signed type.
    SetData(static_cast<DWORD_PTR>(static_cast<INT_PTR>(selection < 0 ? -1 : selection)));
    Redraw();
}
