/*
 * Links rows of a property grid to the dialogs that edit them. A click on a row's button reads the
 * row's text, turns it into a start folder or a record, runs the dialog and formats the answer
 * back into text. The text is all that is kept from one click to the next. Each handler ends in
 * ApplyButtonResult, with null when there is no new value, so the focus returns either way.
 */
#include "browser/ui/SearchCriteriaProperties.h"

#include "browser/ui/SearchCriteriaDlgs.h"
#include "core/ui/DialogHelpers.h"
#include "platform/framework/WinApp.h"
#include "search/SearchCriteriaText.h"

#include <vector>

CCriteriaButtonProperty::CCriteriaButtonProperty(LPCSTR name, LPCSTR value)
    : CMFCPropertyGridProperty(name, value) {
    m_flags |= AFX_PROP_HAS_BUTTON;
}

void CCriteriaButtonProperty::ApplyButtonResult(const std::string* newValue) {
    if (newValue != nullptr)
        SetValue(newValue->c_str());
    if (m_pWndInPlace != nullptr && m_pWndInPlace->m_hWnd != nullptr)
        m_pWndInPlace->SetFocus();
    else if (m_pWndList != nullptr && m_pWndList->m_hWnd != nullptr)
        m_pWndList->SetFocus();
}

void CSelectFolderProperty::OnClickButton(CPoint) {
    const std::string& value = GetValue().text;
    // For "a|b" this takes "a"; without a separator find gives npos and substr takes the whole
    // text.
    const std::string first = value.substr(0, value.find('|'));
    // Room for any path the system allows, not only the picker's customary 260 bytes.
    std::vector<char> path(4096, '\0');
    CWnd* main = AfxGetMainWnd();
    const bool chosen = BrowseForFolder(main != nullptr ? main->m_hWnd : nullptr, path.data(),
                                        first.c_str(), TRUE) != 0;
    const std::string folder = path.data();
    ApplyButtonResult(chosen ? &folder : nullptr);
}

void CFileSizeProperty::OnClickButton(CPoint) {
    SizeCriterion criterion = {};
    // The parser's result is not checked: the dialog shows whatever was filled in over the zeroed
    // record.
    ParseCriterionText(GetValue().text.c_str(), ParseSizeTerm, &criterion);
    CFileSizeDlg dialog(&criterion, m_pWndList);
    std::string text;
    const bool accepted = dialog.DoModal() == IDOK;
    if (accepted)
        FormatSizeCriterionText(text, criterion);
    ApplyButtonResult(accepted ? &text : nullptr);
}

CFileDateProperty::CFileDateProperty(LPCSTR name, LPCSTR value, UINT label)
    : CCriteriaButtonProperty(name, value), m_label(label) {}

void CFileDateProperty::OnClickButton(CPoint) {
    DateEntry entry = {};
    ParseCriterionText(GetValue().text.c_str(), ParseDateTerm, &entry);
    // The label only captions the dialog; parsing and formatting are the same for every kind of
    // date.
    CFileDateDlg dialog(&entry, m_label, m_pWndList);
    std::string text;
    const bool accepted = dialog.DoModal() == IDOK;
    if (accepted)
        FormatDateEntryText(text, entry);
    ApplyButtonResult(accepted ? &text : nullptr);
}

void CFileAttributesProperty::OnClickButton(CPoint) {
    uint32_t required = 0;
    uint32_t excluded = 0;
    ParseAttributeText(GetValue().text.c_str(), &required, &excluded);
    CFileAttributesDlg dialog(&required, &excluded, 0, m_pWndList);
    // The masks are formatted only after DoModal returns IDOK, because the dialog writes them
    // through its pointers on OK.
    std::string text;
    // A text that cannot be made leaves the value as it was.
    const bool accepted =
        dialog.DoModal() == IDOK && FormatAttributeText(text, required, excluded) != FALSE;
    ApplyButtonResult(accepted ? &text : nullptr);
}
