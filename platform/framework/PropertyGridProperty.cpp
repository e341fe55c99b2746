// One row of the property grid: its value, its choices, its in-place editors and its drawing.
#include "platform/framework/PropertyGrid.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

IMPLEMENT_DYNAMIC(CMFCPropertyGridProperty, CObject)

namespace {

// Must equal the layout's kTextMargin: OnEdit places the editor with this one, and AdjustLayout
// moves it with the other.
constexpr int kPropertyTextMargin = 3;
// Characters of a cell's text drawn at most: a row shows far fewer, and a 64 KiB value would
// otherwise be measured whole at every paint.
constexpr size_t kMaxCellCharacters = 1024;
// Drawn for a byte that is not valid UTF-8 and for a character that would not show.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Control codes, zero-width characters, line separators and the marks that change the direction of
// text. Drawn as they are, they could make a value look different from what it holds, or reorder
// the text around them.
bool IsHiddenOrControl(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

// The length of the valid UTF-8 sequence at text[i] and its code point; 0 when it is invalid
// (overlong forms, surrogates and values past U+10FFFF included).
size_t DecodeUtf8(const std::string& text, size_t i, uint32_t& c) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    size_t length = 0;
    // The smallest code point that needs this many bytes. A smaller result is an overlong form: C0
    // 80 would decode to 0, which is below 0x80 and so refused.
    uint32_t lowest = 0;
    if (first < 0x80) {
        c = first;
        return 1;
    }
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        c = first & 0x1F;
        lowest = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        c = first & 0x0F;
        lowest = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        c = first & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text; without this check the loop would read past it.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: C3 A9 starts with 3, and (3 << 6) | 0x29 gives 0xE9.
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // On failure c may already hold part of a value, so callers must look at the length first.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// Leaves the caller's pointer null. It takes a CWnd pointer by reference, to which a CComboBox
// pointer cannot bind, so callers copy the combo box to a local and clear the member themselves.
void DestroyOwnedWindow(CWnd*& window) {
    if (window == nullptr)
        return;
    if (window->m_hWnd != nullptr)
        window->DestroyWindow();
    delete window;
    window = nullptr;
}

} // namespace

std::string PropertyCellText(const std::string& text) {
    std::string shown;
    // A code point takes at most four bytes, so the shown text needs no more than this, however
    // long the value is.
    shown.reserve(std::min(text.size(), kMaxCellCharacters * 4));
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++characters) {
        // Tested only while text remains, so a text of exactly 1024 characters gets no ellipsis.
        if (characters == kMaxCellCharacters) {
            shown += "\xE2\x80\xA6"; // an ellipsis
            break;
        }
        uint32_t c = 0;
        const size_t length = DecodeUtf8(text, i, c);
        if (length == 0 || IsHiddenOrControl(c))
            shown += kReplacement;
        else
            shown.append(text, i, length);
        // After an invalid byte only that byte is skipped, so the valid text behind it is still
        // found: A, a lone C3, B shows as A, the replacement, B.
        i += length == 0 ? 1 : length;
    }
    return shown;
}

CMFCPropertyGridProperty::CMFCPropertyGridProperty(LPCSTR groupName, DWORD_PTR data, BOOL)
    : m_name(groupName != nullptr ? groupName : ""), m_data(data), m_isGroup(true) {
    // A group has no value of its own to edit; OnEdit refuses it as well.
    m_allowEdit = false;
}

CMFCPropertyGridProperty::CMFCPropertyGridProperty(LPCSTR name, LPCSTR value, LPCSTR description,
                                                   DWORD_PTR data)
    : m_name(name != nullptr ? name : ""), m_description(description != nullptr ? description : ""),
      m_data(data), m_value(PropertyValue::Text(value)) {}

CMFCPropertyGridProperty::CMFCPropertyGridProperty(LPCSTR name, bool value, LPCSTR description,
                                                   DWORD_PTR data)
    : m_name(name != nullptr ? name : ""), m_description(description != nullptr ? description : ""),
      m_data(data), m_value(PropertyValue::Bool(value ? TRUE : FALSE)) {
    // The list holds the grid's two texts, filled when the list is made.
    m_flags = AFX_PROP_HAS_LIST;
    // The text can only be chosen, not typed: the editor becomes read-only, and PushChar and
    // OnDblClk step through the list instead.
    m_allowEdit = false;
}

// A group owns its sub-items and deletes them with all that lies below, so they must come from
// new. Neither the parent nor the grid is told here: a property that is deleted alone must be
// taken out of both first.
CMFCPropertyGridProperty::~CMFCPropertyGridProperty() {
    CWnd* combo = m_pWndCombo;
    m_pWndCombo = nullptr;
    DestroyOwnedWindow(combo);
    DestroyOwnedWindow(m_pWndInPlace);
    for (CMFCPropertyGridProperty* property : m_subItems)
        delete property;
}

void CMFCPropertyGridProperty::SetName(LPCSTR name, BOOL redraw) {
    m_name = name != nullptr ? name : "";
    if (redraw)
        Redraw();
}

// The kind of value stays as the constructor made it, and the new one is converted: a bool becomes
// "1" or "0" in a text property, and a text becomes TRUE in a BOOL property only if it is the true
// label. The grid's OnPropertyChanged is not called.
void CMFCPropertyGridProperty::SetValue(const PropertyValue& value) {
    if (m_value.isBool)
        m_value.boolValue =
            value.isBool ? value.boolValue : BoolFromText(value.text.c_str()).boolValue;
    else
        m_value = value.isBool ? PropertyValue::Text(value.boolValue ? "1" : "0") : value;
    // A running editor must show the new value. Otherwise OnUpdateValue would take the old text
    // for a change by the user and write it back.
    if (m_inPlaceEditing && m_pWndInPlace != nullptr && m_pWndInPlace->m_hWnd != nullptr)
        m_pWndInPlace->SetWindowText(FormatProperty().c_str());
    Redraw();
}

// The match is exact, case included, and any other text gives FALSE. TextToVar is stricter and
// refuses a text that is neither label.
PropertyValue CMFCPropertyGridProperty::BoolFromText(LPCSTR text) const {
    const std::string trueText = m_pWndList != nullptr ? m_pWndList->GetTrueLabel() : "True";
    return PropertyValue::Bool(text != nullptr && trueText == text);
}

// OnEdit fills the drop-down list from the options, so one added during an edit appears at the
// next. The test for duplicates heeds case.
BOOL CMFCPropertyGridProperty::AddOption(LPCSTR option, BOOL insertUnique) {
    if (option == nullptr)
        return FALSE;
    if (insertUnique && std::find(m_options.begin(), m_options.end(), option) != m_options.end())
        return FALSE;
    m_options.emplace_back(option);
    return TRUE;
}

void CMFCPropertyGridProperty::RemoveAllOptions() {
    m_options.clear();
}

// The pointer belongs to the option list and is good only until the options change.
LPCSTR CMFCPropertyGridProperty::GetOption(int index) const {
    if (index < 0 || index >= GetOptionCount())
        return nullptr;
    return m_options[static_cast<size_t>(index)].c_str();
}

BOOL CMFCPropertyGridProperty::IsSelected() const {
    return m_pWndList != nullptr && m_pWndList->GetCurSel() == this;
}

// On TRUE the group owns the property; on FALSE it stays with the caller. No layout runs here, so
// the new row shows only after the next AdjustLayout.
BOOL CMFCPropertyGridProperty::AddSubItem(CMFCPropertyGridProperty* property) {
    if (!m_isGroup || property == nullptr || property == this || property->m_pParent != nullptr ||
        property->m_pWndList != nullptr)
        return FALSE;
    // A group may not end up inside itself.
    for (const CMFCPropertyGridProperty* above = this; above != nullptr; above = above->m_pParent)
        if (above == property)
            return FALSE;
    m_subItems.push_back(property);
    property->m_pParent = this;
    property->SetOwnerList(m_pWndList);
    return TRUE;
}

// The whole subtree gets the grid, so a branch can be built first and added later. Until then the
// pointer is null, and methods that need the grid do without it or refuse.
void CMFCPropertyGridProperty::SetOwnerList(CMFCPropertyGridCtrl* grid) {
    m_pWndList = grid;
    for (CMFCPropertyGridProperty* property : m_subItems)
        property->SetOwnerList(grid);
}

CMFCPropertyGridProperty* CMFCPropertyGridProperty::GetSubItem(int index) const {
    if (index < 0 || index >= GetSubItemsCount())
        return nullptr;
    return m_subItems[static_cast<size_t>(index)];
}

void CMFCPropertyGridProperty::Expand(BOOL expand) {
    if (!m_isGroup || m_expanded == (expand != FALSE))
        return;
    // Set before the calls below, because CollectRows reads it. The rows are forgotten before the
    // layout, which would otherwise still place the editor of a row that is about to go.
    m_expanded = expand != FALSE;
    if (m_pWndList != nullptr) {
        if (!m_expanded)
            m_pWndList->ForgetRowsOf(this, false, true);
        m_pWndList->AdjustLayout();
    }
}

// Changes only this property's own flag: sub-items keep theirs and come back as they were. Pass
// FALSE for adjustLayout to change several properties and then lay out once; until that layout the
// old row list stays.
void CMFCPropertyGridProperty::Show(BOOL show, BOOL adjustLayout) {
    if (m_visible == (show != FALSE))
        return;
    m_visible = show != FALSE;
    if (m_pWndList == nullptr)
        return;
    if (!m_visible)
        m_pWndList->ForgetRowsOf(this, true, true);
    if (adjustLayout)
        m_pWndList->AdjustLayout();
}

// Searches depth first, each sub-item before those below it, so of several with equal data the
// first in tree order is found. The property itself is not tested.
CMFCPropertyGridProperty* CMFCPropertyGridProperty::FindSubItemByData(DWORD_PTR data) const {
    for (CMFCPropertyGridProperty* property : m_subItems) {
        if (property->m_data == data)
            return property;
        if (CMFCPropertyGridProperty* found = property->FindSubItemByData(data))
            return found;
    }
    return nullptr;
}

// A property counts as containing itself; null gives false.
bool CMFCPropertyGridProperty::Contains(const CMFCPropertyGridProperty* property) const {
    for (const CMFCPropertyGridProperty* above = property; above != nullptr;
         above = above->m_pParent)
        if (above == this)
            return true;
    return false;
}

void CMFCPropertyGridProperty::Redraw() {
    if (m_pWndList != nullptr)
        m_pWndList->RedrawProperty(this);
}

// The one text form of the value: it is drawn in the cell, put in the editor, looked up in the
// list and compared in OnUpdateValue. These uses must agree, or an untouched edit would look like
// a change.
std::string CMFCPropertyGridProperty::FormatProperty() {
    if (!m_value.isBool)
        return m_value.text;
    if (m_pWndList == nullptr)
        return m_value.boolValue ? "True" : "False";
    return m_value.boolValue ? m_pWndList->GetTrueLabel() : m_pWndList->GetFalseLabel();
}

// The way back from FormatProperty. When it returns FALSE the value is unchanged.
BOOL CMFCPropertyGridProperty::TextToVar(const std::string& text) {
    if (!m_value.isBool) {
        m_value.text = text;
        return TRUE;
    }
    // A BOOL takes only one of its two texts.
    if (m_pWndList == nullptr)
        return FALSE;
    if (text == m_pWndList->GetTrueLabel())
        m_value.boolValue = TRUE;
    else if (text == m_pWndList->GetFalseLabel())
        m_value.boolValue = FALSE;
    else
        return FALSE;
    return TRUE;
}

CWnd* CMFCPropertyGridProperty::CreateInPlaceEdit(CRect rect, BOOL& defaultFormat) {
    auto* edit = new CEdit;
    DWORD style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
    // Read-only stops typing, but SetWindowText still works, and that is how OnSelectCombo shows a
    // new choice.
    if (!m_allowEdit)
        style |= ES_READONLY;
    if (!edit->Create("Edit", "", style, rect, m_pWndList, AFX_PROPLIST_ID_INPLACE)) {
        delete edit;
        return nullptr;
    }
    // Asks OnEdit to fill in the formatted value; an editor that leaves this FALSE keeps the text
    // it was created with.
    defaultFormat = TRUE;
    return edit;
}

CComboBox* CMFCPropertyGridProperty::CreateCombo(CWnd* parent, CRect rect) {
    // Never shown itself: the editor shows the value, and only the box's list drops down.
    auto* combo = new CComboBox;
    if (!combo->Create("ComboBox", "", WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST, rect, parent,
                       AFX_PROPLIST_ID_COMBO)) {
        delete combo;
        return nullptr;
    }
    return combo;
}

// Creates the list and the editor and gives the editor the focus. No edit may be running on this
// property, since the window pointers are overwritten; OnEndEdit takes both windows down again.
BOOL CMFCPropertyGridProperty::OnEdit(POINT*) {
    if (m_isGroup || m_pWndList == nullptr || m_pWndList->m_hWnd == nullptr)
        return FALSE;
    CRect rect = m_Rect;
    rect.left = m_pWndList->GetLeftColumnWidth() + kPropertyTextMargin;
    rect.bottom -= 1;
    if (HasButton())
        rect.right = m_rectButton.left;
    // A column line far to the right may leave no room between it and the button.
    if (rect.right <= rect.left)
        return FALSE;
    const bool hasList = m_value.isBool || !m_options.empty();
    // The list lies beneath the editor, which covers it: the button drops it down.
    if (hasList) {
        m_pWndCombo = CreateCombo(m_pWndList, rect);
        if (m_pWndCombo == nullptr)
            return FALSE;
        if (m_value.isBool) {
            m_pWndCombo->AddString(m_pWndList->GetTrueLabel());
            m_pWndCombo->AddString(m_pWndList->GetFalseLabel());
        } else {
            for (const std::string& option : m_options)
                m_pWndCombo->AddString(option.c_str());
        }
        // A value that is not among the choices gives -1, which leaves the list without a
        // selection.
        m_pWndCombo->SetCurSel(m_pWndCombo->FindStringExact(-1, FormatProperty().c_str()));
    }
    BOOL defaultFormat = FALSE;
    m_pWndInPlace = CreateInPlaceEdit(rect, defaultFormat);
    if (m_pWndInPlace == nullptr) {
        // Without an editor there is no edit, so the list made above must go too.
        CWnd* combo = m_pWndCombo;
        m_pWndCombo = nullptr;
        DestroyOwnedWindow(combo);
        return FALSE;
    }
    if (defaultFormat)
        m_pWndInPlace->SetWindowText(FormatProperty().c_str());
    // Set before SetFocus, which sends its messages before it returns: code they reach must
    // already see the edit as running.
    m_inPlaceEditing = true;
    m_pWndInPlace->SetFocus();
    return TRUE;
}

// TRUE means that the text was taken or there was nothing to take; FALSE means that it was
// refused, with the old value and the editor still in place.
BOOL CMFCPropertyGridProperty::OnUpdateValue() {
    if (m_pWndInPlace == nullptr || m_pWndInPlace->m_hWnd == nullptr)
        return TRUE;
    std::string text;
    m_pWndInPlace->GetWindowText(text);
    if (text == FormatProperty())
        return TRUE;
    const PropertyValue before = m_value;
    if (!TextToVar(text))
        return FALSE;
    // Compares the values, not the texts, so the grid hears only of a real change, and only once
    // the new value is stored.
    if (!(before == m_value) && m_pWndList != nullptr)
        m_pWndList->OnPropertyChanged(this);
    return TRUE;
}

// Drops whatever the editor holds; to keep the text, call OnUpdateValue first.
BOOL CMFCPropertyGridProperty::OnEndEdit() {
    // Cleared before the windows go, since destroying them sends messages, and a layout or paint
    // reached that way must not count on the editor.
    m_inPlaceEditing = false;
    CWnd* combo = m_pWndCombo;
    m_pWndCombo = nullptr;
    DestroyOwnedWindow(combo);
    DestroyOwnedWindow(m_pWndInPlace);
    Redraw();
    return TRUE;
}

void CMFCPropertyGridProperty::OnClickButton(CPoint) {
    if (m_pWndCombo == nullptr || m_pWndCombo->m_hWnd == nullptr)
        return;
    // The list opens on the choice the editor shows.
    if (m_pWndInPlace != nullptr && m_pWndInPlace->m_hWnd != nullptr) {
        std::string text;
        m_pWndInPlace->GetWindowText(text);
        // The editor may hold typed text that has not been taken yet; if it matches no choice, the
        // list opens without a selection.
        m_pWndCombo->SetCurSel(m_pWndCombo->FindStringExact(-1, text.c_str()));
    }
    m_pWndCombo->ShowDropDown();
}

BOOL CMFCPropertyGridProperty::PushChar(UINT character) {
    if (!m_inPlaceEditing || m_pWndInPlace == nullptr || m_pWndInPlace->m_hWnd == nullptr)
        return FALSE;
    if (m_allowEdit) {
        // Typing on the row starts its text over.
        m_pWndInPlace->SetWindowText("");
        // Sent on as a keystroke, so the editor applies its own rules and leaves the caret behind
        // the character.
        m_pWndInPlace->SendMessage(WM_CHAR, character);
        return TRUE;
    }
    if (m_pWndCombo == nullptr)
        return FALSE;
    if (character == ' ')
        return OnDblClk(CPoint(-1, -1));
    // The search compares one byte, which cannot match a longer UTF-8 character.
    if (character > 0x7F)
        return FALSE;
    // The next choice after the current one (none: -1) that begins with the character, round
    // the list, whatever its case.
    const int count = m_pWndCombo->GetCount();
    const int current = m_pWndCombo->GetCurSel();
    const int wanted = std::toupper(static_cast<int>(character));
    for (int step = 1; step <= count; ++step) {
        // With five choices and the fourth current (3), step 1 gives 9 % 5 = 4 and step 2 gives 0.
        // With none current, step 1 gives (-1 + 1 + 5) % 5 = 0. The last step comes back to the
        // current choice, which uses up the key but changes nothing.
        const int index = (current + step + count) % count;
        std::string text;
        if (m_pWndCombo->GetLBText(index, text) == CB_ERR || text.empty() ||
            std::toupper(static_cast<unsigned char>(text[0])) != wanted)
            continue;
        if (index != current) {
            m_pWndCombo->SetCurSel(index);
            OnSelectCombo();
        }
        return TRUE;
    }
    return FALSE;
}

void CMFCPropertyGridProperty::OnSelectCombo() {
    if (m_pWndCombo == nullptr || m_pWndInPlace == nullptr)
        return;
    std::string text;
    // Without a selection the index is -1, the call fails and the value stays.
    if (m_pWndCombo->GetLBText(m_pWndCombo->GetCurSel(), text) == CB_ERR)
        return;
    m_pWndInPlace->SetWindowText(text.c_str());
    // The choice goes the same way as typed text, so it is checked and reported alike, and it
    // counts at once.
    OnUpdateValue();
    Redraw();
}

BOOL CMFCPropertyGridProperty::OnDblClk(CPoint) {
    if (m_allowEdit || m_pWndCombo == nullptr)
        return FALSE;
    const int count = m_pWndCombo->GetCount();
    if (count <= 0)
        return FALSE;
    const int current = m_pWndCombo->GetCurSel();
    // Goes round: after the last choice comes the first, which also follows when none is selected.
    // A BOOL simply flips between its two texts.
    m_pWndCombo->SetCurSel(current < 0 ? 0 : (current + 1) % count);
    OnSelectCombo();
    return TRUE;
}

// The grid has already set the font and the text colour. DT_NOPREFIX keeps an ampersand in the
// name from turning into an underline.
void CMFCPropertyGridProperty::OnDrawName(CDC* dc, CRect rect) {
    rect.left += kPropertyTextMargin;
    const std::string name = PropertyCellText(m_name);
    dc->DrawText(name.c_str(), static_cast<int>(name.size()), &rect,
                 DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void CMFCPropertyGridProperty::OnDrawValue(CDC* dc, CRect rect) {
    const std::string text = PropertyCellText(FormatProperty());
    rect.left += kPropertyTextMargin;
    dc->DrawText(text.c_str(), static_cast<int>(text.size()), &rect,
                 DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void CMFCPropertyGridProperty::OnDrawButton(CDC* dc, CRect rect) {
    dc->FillSolidRect(&rect, GetSysColor(COLOR_BTNFACE));
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF dark = GetSysColor(COLOR_BTNSHADOW);
    // Swapping the light and dark edges makes the button look pressed; its sign moves one pixel
    // down and right with it.
    if (m_buttonIsDown)
        dc->Draw3dRect(&rect, dark, light);
    else
        dc->Draw3dRect(&rect, light, dark);
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
    const int shift = m_buttonIsDown ? 1 : 0;
    const int cx = (rect.left + rect.right) / 2 + shift;
    const int cy = (rect.top + rect.bottom) / 2 + shift;
    // The same test as hasList in OnEdit, so the arrow shows just where a list can drop down. Its
    // three lines are 7, 5 and 3 pixels wide, all centred on cx.
    if (m_value.isBool || !m_options.empty()) {
        // A small arrow pointing down: the list.
        for (int row = 0; row < 3; ++row)
            dc->FillSolidRect(cx - 3 + row, cy - 1 + row, 7 - 2 * row, 1, ink);
    } else {
        // Three dots: a dialog.
        for (int dot = -1; dot <= 1; ++dot)
            dc->FillSolidRect(cx + dot * 3 - 1, cy + 1, 2, 2, ink);
    }
}
