// The property grid's window: the rows, their painting, the selection and the in-place edit of
// the selected row.
#include "platform/framework/PropertyGrid.h"

#include "platform/framework/WindowWidgets.h"
#include "platform/win32/WinInput.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <algorithm>

// Runs the grid window: it owns the top-level properties, lays out the rows to show and turns
// mouse, keyboard and focus messages into selection and in-place editing. At most one row is
// edited at a time, and it is the selected one, so every path that moves or drops the selection
// ends the edit first. Input handlers go through EditItem and EndEditItem, where the property
// opens its editors, checks the typed text and may refuse it; a refusal leaves the selection and
// edit where they were. Handlers can run owner code, which may change the rows.
IMPLEMENT_DYNAMIC(CMFCPropertyGridCtrl, CWnd)

namespace {

// Posted by the in-place editor's focus loss: whether the edit ends is decided once the focus has
// settled, since opening the list takes the focus from the editor for a moment.
constexpr UINT UM_CHECK_INPLACE_FOCUS = WM_USER + 0x1F0;
constexpr UINT kKeyEditItem = 0x71; // F2
constexpr UINT kKeyDropList = 0x73; // F4
constexpr UINT kKeyAdd = 0x6B;      // the keypad's +
constexpr UINT kKeySubtract = 0x6D; // the keypad's -

// IsChild does not count a window as its own child, so equality is tested separately. A null
// window, as when nothing has the focus, gives false.
bool IsOrIsChildOf(HWND window, HWND ancestor) {
    return window != nullptr && ancestor != nullptr &&
           (window == ancestor || ::IsChild(ancestor, window));
}

} // namespace

BEGIN_MESSAGE_MAP(CMFCPropertyGridCtrl, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_CHAR()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_GETDLGCODE()
ON_WM_CTLCOLOR()
ON_MESSAGE(UM_CHECK_INPLACE_FOCUS, OnCheckInPlaceFocus)
END_MESSAGE_MAP()

CMFCPropertyGridCtrl::CMFCPropertyGridCtrl() = default;

// Only the top-level rows are deleted here, since each group deletes the rows it holds.
CMFCPropertyGridCtrl::~CMFCPropertyGridCtrl() {
    for (CMFCPropertyGridProperty* property : m_properties)
        delete property;
}

BOOL CMFCPropertyGridCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The bar comes and goes with the rows' height (AdjustLayout).
    return CWnd::Create(AFX_PROPERTY_GRID_CLASS, "", style | WS_CHILD | WS_VSCROLL, rect, parent,
                        id);
}

// The height of the GUI font plus 4 pixels in all: a text 16 high gives a row of 20. The previous
// font goes back into the DC before the DC is released.
int CMFCPropertyGridCtrl::MeasureRowHeight() {
    CClientDC dc(this);
    HGDIOBJ previous = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
    const int text = dc.GetTextExtent("Ag", 2).cy;
    dc.SelectObject(previous);
    return text + 4;
}

int CMFCPropertyGridCtrl::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    // The row height must be known before AdjustLayout places anything. The header is 4 pixels
    // taller than a row, so a row of 20 gives a header of 24.
    m_rowHeight = MeasureRowHeight();
    m_headerHeight = m_rowHeight + 4;
    LOGFONT font = {};
    // GetObject returns the number of bytes it filled in; unless that is a whole LOGFONT, no bold
    // font is created.
    if (GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font) == sizeof font) {
        font.lfWeight = FW_BOLD;
        m_groupFont.CreateFontIndirect(&font);
    }
    AdjustLayout();
    return 0;
}

void CMFCPropertyGridCtrl::OnDestroy() {
    // The editors are the grid's children and go with it; the properties must not destroy
    // them again. Only the selected row edits.
    if (m_selected != nullptr && m_selected->m_inPlaceEditing)
        m_selected->OnEndEdit();
    CWnd::OnDestroy();
}

int CMFCPropertyGridCtrl::AddProperty(CMFCPropertyGridProperty* property, BOOL redraw,
                                      BOOL adjustLayout) {
    // A property that already has a grid or a parent group is refused, because two holders would
    // both delete it. After -1 the caller still owns it.
    if (property == nullptr || property->m_pWndList != nullptr || property->m_pParent != nullptr)
        return -1;
    m_properties.push_back(property);
    property->SetOwnerList(this);
    if (adjustLayout)
        AdjustLayout();
    if (redraw && m_hWnd != nullptr)
        Invalidate();
    return static_cast<int>(m_properties.size()) - 1;
}

// The order matters: the selection and the shown rows let go of the property while it and its
// sub-rows can still be read, then it leaves its holder, and only then is it deleted. A running
// edit inside it is dropped without reading its text.
BOOL CMFCPropertyGridCtrl::DeleteProperty(CMFCPropertyGridProperty*& property, BOOL redraw,
                                          BOOL adjustLayout) {
    if (property == nullptr || !Owns(property))
        return FALSE;
    // The list that holds the pointer is the parent group's for a nested row, else the grid's own;
    // erasing from it keeps the row from being deleted a second time.
    std::vector<CMFCPropertyGridProperty*>& holder =
        property->m_pParent != nullptr ? property->m_pParent->m_subItems : m_properties;
    auto it = std::find(holder.begin(), holder.end(), property);
    if (it == holder.end())
        return FALSE;
    ForgetRowsOf(property, true, false);
    CMFCPropertyGridProperty* gone = property;
    // Contains walks the property's sub-rows, so this has to come before the delete. For a group
    // it removes the group's own row and every shown row inside it.
    std::erase_if(m_rows,
                  [gone](const CMFCPropertyGridProperty* row) { return gone->Contains(row); });
    holder.erase(it);
    delete property;
    property = nullptr;
    if (adjustLayout)
        AdjustLayout();
    if (redraw && m_hWnd != nullptr)
        Invalidate();
    return TRUE;
}

// The edit ends without taking its text, and the selection and shown rows are emptied before the
// deletes, so neither is left pointing at a deleted row.
void CMFCPropertyGridCtrl::RemoveAll() {
    if (m_selected != nullptr && m_selected->m_inPlaceEditing)
        m_selected->OnEndEdit();
    m_selected = nullptr;
    m_rows.clear();
    for (CMFCPropertyGridProperty* property : m_properties)
        delete property;
    m_properties.clear();
    m_topRow = 0;
    AdjustLayout();
}

CMFCPropertyGridProperty* CMFCPropertyGridCtrl::GetProperty(int index) const {
    if (index < 0 || index >= GetPropertyCount())
        return nullptr;
    return m_properties[static_cast<size_t>(index)];
}

// Searches depth first in the order the rows were added and returns the first match. Rows made
// without data carry 0, so a search for 0 finds the first of those.
CMFCPropertyGridProperty* CMFCPropertyGridCtrl::FindItemByData(DWORD_PTR data,
                                                               BOOL searchSubItems) const {
    for (CMFCPropertyGridProperty* property : m_properties) {
        if (property->GetData() == data)
            return property;
        if (searchSubItems)
            if (CMFCPropertyGridProperty* found = property->FindSubItemByData(data))
                return found;
    }
    return nullptr;
}

// Reads the property, so the pointer must still be valid; HoldsProperty is the test for one that
// may have been deleted. Nested rows pass as well as top-level ones.
bool CMFCPropertyGridCtrl::Owns(const CMFCPropertyGridProperty* property) const {
    return property != nullptr && property->m_pWndList == this;
}

void CMFCPropertyGridCtrl::ForgetRowsOf(CMFCPropertyGridProperty* property, bool self,
                                        bool takeText) {
    // Nothing to do when the selection lies outside the property, or is the property itself and
    // that row stays.
    if (m_selected == nullptr || !property->Contains(m_selected) ||
        (!self && m_selected == property))
        return;
    if (m_selected->m_inPlaceEditing) {
        // A text the property refuses is dropped: its row is going out of sight.
        if (takeText)
            m_selected->OnUpdateValue();
        // The focus moves to the grid before OnEndEdit removes the editors, so it is not lost
        // along with the window that had it. Focus outside the grid is left alone.
        const HWND focus = ::GetFocus();
        if (focus != nullptr && focus != m_hWnd && IsOrIsChildOf(focus, m_hWnd))
            SetFocus();
        m_selected->OnEndEdit();
    }
    // A collapsing group takes the selection of its rows.
    m_selected = self ? nullptr : property;
    Invalidate();
}

void CMFCPropertyGridCtrl::SetBoolLabels(LPCSTR trueText, LPCSTR falseText) {
    m_trueLabel = trueText != nullptr ? trueText : "";
    m_falseLabel = falseText != nullptr ? falseText : "";
    if (m_hWnd != nullptr)
        Invalidate();
}

void CMFCPropertyGridCtrl::SetLeftColumnWidth(int width) {
    m_leftColumnWidth = std::max(0, width);
    m_leftColumnSet = true;
    AdjustLayout();
}

// Ends a running edit without reading its text; a caller that wants the text kept calls
// EndEditItem(TRUE) first, as EditItem and OnLButtonDown do. Null clears the selection, and a
// property of another grid is ignored.
void CMFCPropertyGridCtrl::SetCurSel(CMFCPropertyGridProperty* property, BOOL redraw) {
    if (property != nullptr && !Owns(property))
        return;
    // Done before the test for an unchanged selection, so that selecting the current row again
    // still scrolls it back into view.
    if (property != nullptr)
        EnsureVisible(property);
    if (property == m_selected)
        return;
    if (m_selected != nullptr && m_selected->m_inPlaceEditing)
        m_selected->OnEndEdit();
    CMFCPropertyGridProperty* previous = m_selected;
    m_selected = property;
    if (redraw) {
        RedrawProperty(previous);
        RedrawProperty(property);
    }
}

// Only a row in the last layout can be edited: groups, hidden rows and rows of a collapsed group
// give FALSE. Moving from another row first takes that row's text, and if it is refused the
// selection stays there. A row already being edited gives TRUE without restarting.
BOOL CMFCPropertyGridCtrl::EditItem(CMFCPropertyGridProperty* property, POINT* point) {
    if (property == nullptr || property->m_pWndList != this || property->m_isGroup ||
        std::find(m_rows.begin(), m_rows.end(), property) == m_rows.end())
        return FALSE;
    if (property != m_selected) {
        if (!EndEditItem(TRUE))
            return FALSE;
        SetCurSel(property);
    }
    if (property->m_inPlaceEditing)
        return TRUE;
    return property->OnEdit(point);
}

// TRUE means that no edit stands in the way, which includes the case where none was running.
BOOL CMFCPropertyGridCtrl::EndEditItem(BOOL updateData) {
    if (m_selected == nullptr || !m_selected->m_inPlaceEditing || m_ending)
        return TRUE;
    // Reading the value can send a message to the owner, and moving the focus sends more, so a
    // call may come back here before this one is done. The flag makes such a nested call return at
    // once instead of ending the same edit twice.
    m_ending = true;
    if (updateData && !m_selected->OnUpdateValue()) {
        // The text is no value of the property: the user goes on editing it.
        m_ending = false;
        return FALSE;
    }
    // The focus stays in the grid when it was in the editors.
    const HWND focus = ::GetFocus();
    const bool hadFocus =
        (m_selected->m_pWndInPlace != nullptr && focus == m_selected->m_pWndInPlace->m_hWnd) ||
        (m_selected->m_pWndCombo != nullptr && focus == m_selected->m_pWndCombo->m_hWnd);
    if (hadFocus)
        SetFocus();
    m_selected->OnEndEdit();
    m_ending = false;
    return TRUE;
}

// SendMessage waits for the owner, so its handler has finished, with whatever it did to the grid,
// before this returns.
void CMFCPropertyGridCtrl::OnPropertyChanged(CMFCPropertyGridProperty* property) const {
    CWnd* owner = GetOwner();
    if (owner != nullptr && owner->m_hWnd != nullptr)
        owner->SendMessage(AFX_WM_PROPERTY_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()),
                           reinterpret_cast<LPARAM>(property));
}

// Marks the rectangle from the last layout, so after rows have moved AdjustLayout must run first.
void CMFCPropertyGridCtrl::RedrawProperty(CMFCPropertyGridProperty* property) {
    if (property == nullptr || m_hWnd == nullptr)
        return;
    CRect rect = property->m_Rect;
    InvalidateRect(&rect);
}

// Taking the focus from the editor does not end the edit by itself, as the focus stays within the
// grid. The click ends it only when it lands on another row or on no row, and a refused text then
// keeps the selection where it is.
void CMFCPropertyGridCtrl::OnLButtonDown(UINT, CPoint point) {
    if (::GetFocus() != m_hWnd)
        SetFocus();
    CMFCPropertyGridProperty* property = HitTest(point);
    if (property == nullptr) {
        EndEditItem(TRUE);
        return;
    }
    if (property != m_selected) {
        if (!EndEditItem(TRUE))
            return;
        SetCurSel(property);
    }
    if (property->m_isGroup) {
        if (ExpandBoxRect(property).PtInRect(point))
            property->Expand(!property->IsExpanded());
        return;
    }
    // A click in the name column, its right edge included, selects the row without starting an
    // edit.
    if (point.x <= m_leftColumnWidth)
        return;
    if (!property->m_inPlaceEditing && !EditItem(property, &point))
        return;
    // Tested after EditItem, so a single click on the button of an unselected row selects it,
    // starts its edit and presses the button.
    if (property->HasButton() && property->m_rectButton.PtInRect(point))
        RunButton(property, point);
}

void CMFCPropertyGridCtrl::RunButton(CMFCPropertyGridProperty* property, CPoint point) {
    // The button stays pressed while its work runs (a dialog, the list).
    property->m_buttonIsDown = true;
    RedrawProperty(property);
    // Paints the pressed button now; OnClickButton may not return until a dialog is closed, and
    // the invalidated row could otherwise wait.
    UpdateWindow();
    property->OnClickButton(point);
    // The click may have removed the property.
    if (HoldsProperty(property)) {
        property->m_buttonIsDown = false;
        RedrawProperty(property);
    }
}

bool CMFCPropertyGridCtrl::OpensList(UINT key) const {
    const bool alt = ::GetKeyState(VK_MENU) < 0;
    return key == kKeyDropList || ((key == VK_DOWN || key == VK_UP) && alt);
}

// The keyboard's way to the button. The edit comes first, and the button runs only if the same row
// is still selected and in its edit; the row's button centre stands in for the mouse position.
void CMFCPropertyGridCtrl::ClickSelectedButton() {
    CMFCPropertyGridProperty* property = m_selected;
    if (property == nullptr || property->m_isGroup || !property->HasButton())
        return;
    if (!property->m_inPlaceEditing && !EditItem(property))
        return;
    if (property == m_selected && property->m_inPlaceEditing)
        RunButton(property, property->m_rectButton.CenterPoint());
}

void CMFCPropertyGridCtrl::OnLButtonDblClk(UINT flags, CPoint point) {
    CMFCPropertyGridProperty* property = HitTest(point);
    if (property != nullptr && property->m_isGroup) {
        // The second click of a double click: a group opens or closes.
        if (property != m_selected)
            OnLButtonDown(flags, point);
        if (property == m_selected)
            property->Expand(!property->IsExpanded());
        return;
    }
    // On the name, the button or empty space, the second click counts as another single click, so
    // quick presses on a button are not lost.
    if (property == nullptr || point.x <= m_leftColumnWidth ||
        property->m_rectButton.PtInRect(point)) {
        OnLButtonDown(flags, point);
        return;
    }
    // If the row is not being edited yet, this click is first handled as a single one. That can
    // fail, for instance when another row's text is refused, so the state is tested again before
    // OnDblClk.
    if (property != m_selected || !property->m_inPlaceEditing)
        OnLButtonDown(flags, point);
    if (property == m_selected && property->m_inPlaceEditing)
        property->OnDblClk(point);
}

bool CMFCPropertyGridCtrl::HoldsProperty(const CMFCPropertyGridProperty* property) const {
    // Compares addresses only: the property may have been deleted.
    std::vector<const CMFCPropertyGridProperty*> pending(m_properties.begin(), m_properties.end());
    // Walks the tree with a list of rows still to visit. Only rows reached from the grid are read,
    // never the pointer passed in.
    while (!pending.empty()) {
        const CMFCPropertyGridProperty* next = pending.back();
        pending.pop_back();
        if (next == property)
            return true;
        pending.insert(pending.end(), next->m_subItems.begin(), next->m_subItems.end());
    }
    return false;
}

void CMFCPropertyGridCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (m_rows.empty()) {
        CWnd::OnKeyDown(key, repeat, flags);
        return;
    }
    auto it = std::find(m_rows.begin(), m_rows.end(), m_selected);
    const int last = GetVisibleRowCount() - 1;
    // -1 means no shown row is selected. Up and Down then both go to row 0: max(0, -2) and
    // min(last, 0).
    const int current = it != m_rows.end() ? static_cast<int>(it - m_rows.begin()) : -1;
    // At least one row, so that the page keys still move in a window too low for a whole row.
    const int page = std::max(1, PageRows());
    int next = current;
    if (OpensList(key)) {
        ClickSelectedButton();
        return;
    }
    switch (key) {
    case VK_UP:
        next = std::max(0, current - 1);
        break;
    case VK_DOWN:
        next = std::min(last, current + 1);
        break;
    case VK_PRIOR:
        next = std::max(0, current - page);
        break;
    case VK_NEXT:
        // With 12 rows, row 9 selected and a page of 5, this is min(11, 14) = 11. Without a
        // selection it counts from row 0, not from -1.
        next = std::min(last, std::max(0, current) + page);
        break;
    case VK_HOME:
        next = 0;
        break;
    case VK_END:
        next = last;
        break;
    case VK_LEFT:
    case kKeySubtract:
    case VK_RIGHT:
    case kKeyAdd:
        // Right and + expand, Left and - collapse. On a row that is no group these keys do
        // nothing, and they are not passed on.
        if (m_selected != nullptr && m_selected->m_isGroup && !m_alphabetic)
            m_selected->Expand(key == VK_RIGHT || key == kKeyAdd);
        return;
    case kKeyEditItem:
        if (m_selected != nullptr)
            EditItem(m_selected);
        return;
    default:
        CWnd::OnKeyDown(key, repeat, flags);
        return;
    }
    SetCurSel(GetVisibleRow(next));
}

void CMFCPropertyGridCtrl::OnChar(UINT character, UINT repeat, UINT flags) {
    // A character typed on the selected row starts its edit with it.
    if (m_selected == nullptr || m_selected->m_isGroup || character < ' ' ||
        ::GetKeyState(VK_CONTROL) < 0) {
        CWnd::OnChar(character, repeat, flags);
        return;
    }
    if (!m_selected->m_inPlaceEditing && !EditItem(m_selected))
        return;
    // Starting the edit may have changed the selection, so the pointer is tested again.
    if (m_selected != nullptr)
        m_selected->PushChar(character);
}

// Sees keys meant for the editor or the list before those windows do. Returning TRUE uses the key
// up, so Enter and Escape end the edit here and do not reach a surrounding dialog as OK or Cancel.
// Enter is used up even when the text is refused.
BOOL CMFCPropertyGridCtrl::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && m_selected != nullptr && m_selected->m_inPlaceEditing) {
        const HWND editor =
            m_selected->m_pWndInPlace != nullptr ? m_selected->m_pWndInPlace->m_hWnd : nullptr;
        const HWND list =
            m_selected->m_pWndCombo != nullptr ? m_selected->m_pWndCombo->m_hWnd : nullptr;
        if (IsOrIsChildOf(message->hwnd, editor) || IsOrIsChildOf(message->hwnd, list)) {
            const auto key = static_cast<UINT>(message->wParam);
            if (OpensList(key) && m_selected->HasButton()) {
                ClickSelectedButton();
                return TRUE;
            }
            switch (key) {
            case VK_RETURN:
                EndEditItem(TRUE);
                return TRUE;
            case VK_ESCAPE:
                EndEditItem(FALSE);
                return TRUE;
            default:
                break;
            }
            // The read-only editor of a list takes no text: a letter, a digit or space picks
            // the choice.
            const bool picks =
                (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == VK_SPACE;
            // With Ctrl or Alt held the key is left alone, so shortcuts such as Ctrl+C still reach
            // the editor. For letters, digits and space the virtual key code equals the upper-case
            // character, so it can be passed to PushChar as it is.
            if (!m_selected->m_allowEdit && m_selected->m_pWndCombo != nullptr && picks &&
                ::GetKeyState(VK_CONTROL) >= 0 && ::GetKeyState(VK_MENU) >= 0) {
                m_selected->PushChar(key);
                return TRUE;
            }
        }
    }
    return CWnd::PreTranslateMessage(message);
}

BOOL CMFCPropertyGridCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (m_selected != nullptr && m_selected->m_inPlaceEditing) {
        // Once a choice is taken the focus returns to the editor, provided the edit is still
        // there: OnSelectCombo may have ended it or changed the selection.
        if (id == AFX_PROPLIST_ID_COMBO && code == CBN_SELENDOK) {
            m_selected->OnSelectCombo();
            if (m_selected != nullptr && m_selected->m_pWndInPlace != nullptr)
                m_selected->m_pWndInPlace->SetFocus();
            return TRUE;
        }
        if (id == AFX_PROPLIST_ID_INPLACE && code == EN_KILLFOCUS) {
            PostMessage(UM_CHECK_INPLACE_FOCUS);
            return TRUE;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

void CMFCPropertyGridCtrl::EndEditIfFocusLeft() {
    // A button's dialog has the focus while it runs; the edit takes its answer afterwards.
    if (m_selected == nullptr || !m_selected->m_inPlaceEditing || m_selected->m_buttonIsDown)
        return;
    // Focus on the grid or on any window inside it, the editors included, keeps the edit. If no
    // window has the focus, it counts as having left.
    const HWND focus = ::GetFocus();
    if (IsOrIsChildOf(focus, m_hWnd))
        return;
    if (m_selected->m_pWndCombo != nullptr && m_selected->m_pWndCombo->m_hWnd != nullptr) {
        // Qt shows the open list of a combo box in a popup window of its own, so the test for the
        // grid's children does not cover it. While that view is visible the edit goes on.
        auto* combo = qobject_cast<QComboBox*>(WidgetFromWindow(m_selected->m_pWndCombo->m_hWnd));
        if (combo != nullptr && combo->view() != nullptr && combo->view()->isVisible())
            return;
    }
    // A refused text ends nothing: the user comes back to it.
    EndEditItem(TRUE);
}

LRESULT CMFCPropertyGridCtrl::OnCheckInPlaceFocus(WPARAM, LPARAM) {
    EndEditIfFocusLeft();
    return 0;
}

void CMFCPropertyGridCtrl::OnSetFocus(CWnd* oldWindow) {
    CWnd::OnSetFocus(oldWindow);
    RedrawProperty(m_selected);
}

void CMFCPropertyGridCtrl::OnKillFocus(CWnd* newWindow) {
    CWnd::OnKillFocus(newWindow);
    RedrawProperty(m_selected);
}

// Inside a dialog the arrow keys would otherwise move between controls. Tab and Enter are not
// asked for, so they keep their dialog meaning.
UINT CMFCPropertyGridCtrl::OnGetDlgCode() {
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

// A read-only edit asks for its colours as a static control does and would get the dialog's face
// colour. Comparing window handles picks out the running editor whatever the message type; other
// children get the base class's answer.
HBRUSH CMFCPropertyGridCtrl::OnCtlColor(CDC* dc, CWnd* window, UINT type) {
    const CWnd* editor = m_selected != nullptr ? m_selected->m_pWndInPlace : nullptr;
    if (window != nullptr && editor != nullptr && window->m_hWnd == editor->m_hWnd) {
        dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        dc->SetBkColor(GetSysColor(COLOR_WINDOW));
        return GetSysColorBrush(COLOR_WINDOW);
    }
    return CWnd::OnCtlColor(dc, window, type);
}
