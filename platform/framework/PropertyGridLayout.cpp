// The property grid's rows on the screen: which rows show (groups, hidden rows, alphabetic
// order), where they lie under the header and the scroll position, the scroll bar and the wheel,
// and their painting.
#include "platform/framework/PropertyGrid.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// Pixels between a cell's left edge and its text. AdjustLayout also starts the in-place editor
// this far right of the column line.
constexpr int kTextMargin = 3;
// Rows moved by one notch of the wheel, the system's customary three lines.
constexpr int kWheelRows = 3;
constexpr int kWheelNotch = 120;
// Odd, so that the box has a middle pixel for its minus or plus sign: 9 / 2 = 4 leaves four pixels
// on either side.
constexpr int kExpandBoxSize = 9;

// Counts the parents above the property: 0 for a top-level one, 1 for a sub-item of a top-level
// group. NameIndent and ExpandBoxRect turn the count into pixels.
int Depth(const CMFCPropertyGridProperty* property) {
    int depth = 0;
    for (const CMFCPropertyGridProperty* above = property->GetParent(); above != nullptr;
         above = above->GetParent())
        ++depth;
    return depth;
}

// Compares without regard to case, byte by byte. Names that differ only in case count as equal,
// and the stable sort in CollectRows then leaves them in tree order.
bool LessByName(const CMFCPropertyGridProperty* a, const CMFCPropertyGridProperty* b) {
    const std::string_view left = a->GetName();
    const std::string_view right = b->GetName();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](char x, char y) {
                                            // The cast is needed: tolower is undefined for a
                                            // negative char, which a byte above 0x7F may be.
                                            return std::tolower(static_cast<unsigned char>(x)) <
                                                   std::tolower(static_cast<unsigned char>(y));
                                        });
}

} // namespace

// The rows start below the header, so turning it on or off moves each of them and needs a whole
// layout, not just a repaint. A null caption is kept as an empty one.
void CMFCPropertyGridCtrl::EnableHeaderCtrl(BOOL enable, LPCSTR leftColumn, LPCSTR rightColumn) {
    m_header = enable != FALSE;
    m_headerLeft = leftColumn != nullptr ? leftColumn : "";
    m_headerRight = rightColumn != nullptr ? rightColumn : "";
    AdjustLayout();
}

void CMFCPropertyGridCtrl::SetAlphabeticMode(BOOL alphabetic) {
    if (m_alphabetic == (alphabetic != FALSE))
        return;
    m_alphabetic = alphabetic != FALSE;
    // A selected group has no row in the alphabetic list.
    if (m_alphabetic && m_selected != nullptr && m_selected->m_isGroup)
        SetCurSel(nullptr, FALSE);
    AdjustLayout();
}

// The look decides whether there is a left margin, which CollectRows works out; a repaint alone
// would keep the old indents.
void CMFCPropertyGridCtrl::SetVSDotNetLook(BOOL set) {
    m_vsDotNetLook = set != FALSE;
    AdjustLayout();
}

// The index counts from the first row of the whole list, not from the first one on the screen, so
// it does not change with scrolling.
CMFCPropertyGridProperty* CMFCPropertyGridCtrl::GetVisibleRow(int index) const {
    if (index < 0 || index >= GetVisibleRowCount())
        return nullptr;
    return m_rows[static_cast<size_t>(index)];
}

// Walks the tree with a stack of its own instead of recursion. Items are pushed in reverse so that
// they pop in order: with group A (a1, a2) before B, the stack starts as B, A; popping A pushes
// a2, a1, and the rows come out as A, a1, a2, B.
void CMFCPropertyGridCtrl::CollectRows() {
    m_rows.clear();
    m_hasMargin = m_vsDotNetLook;
    // Rows out of sight keep no rectangle that a hit test or a caller could take for theirs.
    std::vector<CMFCPropertyGridProperty*> pending(m_properties.rbegin(), m_properties.rend());
    while (!pending.empty()) {
        CMFCPropertyGridProperty* property = pending.back();
        pending.pop_back();
        property->m_Rect = CRect();
        property->m_rectButton = CRect();
        pending.insert(pending.end(), property->m_subItems.rbegin(), property->m_subItems.rend());
    }
    // The alphabetic list ignores m_expanded, so the sub-items of a collapsed group are listed
    // too. A hidden property still takes its whole subtree with it, since its sub-items are never
    // pushed.
    if (m_alphabetic) {
        pending.assign(m_properties.rbegin(), m_properties.rend());
        while (!pending.empty()) {
            CMFCPropertyGridProperty* property = pending.back();
            pending.pop_back();
            if (!property->m_visible)
                continue;
            if (!property->m_isGroup)
                m_rows.push_back(property);
            pending.insert(pending.end(), property->m_subItems.rbegin(),
                           property->m_subItems.rend());
        }
        std::stable_sort(m_rows.begin(), m_rows.end(), LessByName);
        // Leaves before the walk that looks for groups, so here the margin depends on the look
        // alone.
        return;
    }
    pending.assign(m_properties.rbegin(), m_properties.rend());
    while (!pending.empty()) {
        CMFCPropertyGridProperty* property = pending.back();
        pending.pop_back();
        if (!property->m_visible)
            continue;
        m_rows.push_back(property);
        if (property->m_isGroup) {
            // One shown group is enough to give the grid a margin; NameIndent then moves top-level
            // plain rows right, in line with the group names.
            m_hasMargin = true;
            if (property->m_expanded)
                pending.insert(pending.end(), property->m_subItems.rbegin(),
                               property->m_subItems.rend());
        }
    }
}

// Counts whole rows only: a client height of 200 with a header of 20 and rows of 17 gives 180 / 17
// = 10. The result may be 0, so callers that step by a page raise it to 1.
int CMFCPropertyGridCtrl::PageRows() const {
    if (m_hWnd == nullptr || m_rowHeight <= 0)
        return 0;
    CRect client;
    GetClientRect(&client);
    return std::max(0, client.Height() - GetHeaderHeight()) / m_rowHeight;
}

// Rebuilds the row list, the scroll bar and the row rectangles, in that order, as each step uses
// the one before. Call it after a change to what is shown or where; without a window it does
// nothing.
void CMFCPropertyGridCtrl::AdjustLayout() {
    if (m_hWnd == nullptr || m_layoutRunning)
        return;
    m_layoutRunning = true;
    CollectRows();
    const int count = GetVisibleRowCount();
    const int page = PageRows();
    // Pulls the list back when rows have gone: with 12 rows left and a page of 10, a top row of 20
    // becomes 2.
    m_topRow = std::clamp(m_topRow, 0, std::max(0, count - page));
    // The bar shows while the rows do not fit; showing it narrows the client area (its WM_SIZE
    // comes while this layout runs and is answered here).
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // Windows lets the thumb go no further than nMax - nPage + 1. For 30 rows and a page of 10
    // that is 29 - 10 + 1 = 20, the same limit that ScrollTo uses.
    info.nMax = std::max(0, count - 1);
    info.nPage = static_cast<UINT>(page);
    info.nPos = m_topRow;
    SetScrollInfo(SB_VERT, &info, TRUE);

    // Read only now, because the scroll bar may just have appeared or gone and changed the width.
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    // Until a column width has been set, the column line stays in the middle of the window.
    if (!m_leftColumnSet)
        m_leftColumnWidth = width / 2;
    const int header = GetHeaderHeight();
    // Rows above m_topRow keep the empty rectangle from CollectRows. With a header of 20, rows of
    // 17 and m_topRow 5, row 7 starts at 20 + 2 * 17 = 54.
    for (int i = m_topRow; i < count; ++i) {
        CMFCPropertyGridProperty* property = m_rows[static_cast<size_t>(i)];
        const int top = header + (i - m_topRow) * m_rowHeight;
        property->m_Rect = CRect(0, top, width, top + m_rowHeight);
        // The button is as wide as a row is high, but in a narrow value column it stops short of
        // the column line. The last pixel row is left to the line under the row.
        if (property->HasButton())
            property->m_rectButton = CRect(std::max(m_leftColumnWidth + 1, width - m_rowHeight),
                                           top, width, top + m_rowHeight - 1);
    }
    // A running edit follows its row.
    if (m_selected != nullptr && m_selected->m_inPlaceEditing) {
        // This must give the same cell as OnEdit works out when it creates the editor, or the
        // editor would jump at the next layout.
        CRect rect = m_selected->m_Rect;
        rect.left = m_leftColumnWidth + kTextMargin;
        rect.bottom -= 1;
        if (m_selected->HasButton())
            rect.right = m_selected->m_rectButton.left;
        for (CWnd* editor :
             {static_cast<CWnd*>(m_selected->m_pWndCombo), m_selected->m_pWndInPlace})
            if (editor != nullptr && editor->m_hWnd != nullptr)
                editor->MoveWindow(&rect);
    }
    // Cleared only after the last rectangle is set, so that a nested call never sees a half-made
    // layout.
    m_layoutRunning = false;
    Invalidate();
}

void CMFCPropertyGridCtrl::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    AdjustLayout();
}

void CMFCPropertyGridCtrl::ScrollTo(int topRow) {
    const int highest = std::max(0, GetVisibleRowCount() - PageRows());
    // Clamped before the comparison: scrolling on at either end of the list then changes nothing
    // and does not end a running edit.
    topRow = std::clamp(topRow, 0, highest);
    if (topRow == m_topRow)
        return;
    // The editor does not travel with the rows; a text it holds is taken first, and a refused
    // one keeps the rows where they are.
    if (!EndEditItem(TRUE))
        return;
    // AdjustLayout collects the rows anew and clamps again, which covers rows that changed while
    // the edit ended.
    m_topRow = topRow;
    AdjustLayout();
}

// Looks in the rows of the last layout, so a hidden property, or one in a collapsed group of the
// grouped list, gives FALSE.
BOOL CMFCPropertyGridCtrl::EnsureVisible(CMFCPropertyGridProperty* property) {
    auto it = std::find(m_rows.begin(), m_rows.end(), property);
    if (it == m_rows.end())
        return FALSE;
    const int index = static_cast<int>(it - m_rows.begin());
    // With page 10 and top row 0, row 12 scrolls to 12 - 10 + 1 = 3 and becomes the last whole
    // row. A page of at least 1 makes the row itself the top one when no whole row fits.
    const int page = std::max(1, PageRows());
    if (index < m_topRow)
        ScrollTo(index);
    else if (index >= m_topRow + page)
        ScrollTo(index - page + 1);
    return TRUE;
}

// The cases may leave top outside the list, as SB_BOTTOM does with the row count; ScrollTo brings
// it into range.
void CMFCPropertyGridCtrl::OnVScroll(UINT code, UINT position, CWnd*) {
    const int page = std::max(1, PageRows());
    int top = m_topRow;
    switch (code) {
    case SB_LINEUP:
        --top;
        break;
    case SB_LINEDOWN:
        ++top;
        break;
    case SB_PAGEUP:
        top -= page;
        break;
    case SB_PAGEDOWN:
        top += page;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The bar's whole track position: the message carries 16 bits of it.
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        top = GetScrollInfo(SB_VERT, &info, SIF_TRACKPOS) ? info.nTrackPos
                                                          : static_cast<int>(position);
        break;
    }
    case SB_TOP:
        top = 0;
        break;
    case SB_BOTTOM:
        top = GetVisibleRowCount();
        break;
    // Other codes, such as the end of a scroll, move nothing.
    default:
        return;
    }
    ScrollTo(top);
}

BOOL CMFCPropertyGridCtrl::OnMouseWheel(UINT flags, short delta, CPoint) {
    // Rows that all fit leave the wheel to the window around the grid, which may scroll it.
    if ((flags & (MK_SHIFT | MK_CONTROL)) != 0 || GetVisibleRowCount() <= PageRows())
        return FALSE;
    // A fine wheel sends small steps: they add up to whole notches.
    if ((m_wheel > 0 && delta < 0) || (m_wheel < 0 && delta > 0))
        m_wheel = 0;
    m_wheel += delta;
    // Division rounds toward zero in both directions and the rest is kept. Three steps of 50 make
    // 150: one notch, with 30 left over. A positive delta turns the wheel away from the user and
    // moves toward the first row, hence the minus below.
    const int notches = m_wheel / kWheelNotch;
    if (notches != 0) {
        m_wheel -= notches * kWheelNotch;
        ScrollTo(m_topRow - notches * kWheelRows);
    }
    // Taken even when no row moved, so that small steps and turns at the end of the list do not
    // scroll the window around the grid.
    return TRUE;
}

// Takes client coordinates. Rows below the window's edge have rectangles too, and a point under
// the last row gives null.
CMFCPropertyGridProperty* CMFCPropertyGridCtrl::HitTest(CPoint point) const {
    if (point.y < GetHeaderHeight())
        return nullptr;
    for (size_t i = static_cast<size_t>(m_topRow); i < m_rows.size(); ++i)
        if (m_rows[i]->m_Rect.PtInRect(point))
            return m_rows[i];
    return nullptr;
}

// In steps of one row height. A group's name leaves a step for its expand box: a top-level group
// gets 1, a group inside it 2. A plain row lines up with the name of its group, so depth 1 also
// gets 1. A top-level plain row gets 1 with a margin and 0 without.
int CMFCPropertyGridCtrl::NameIndent(const CMFCPropertyGridProperty* property) const {
    const int depth = m_alphabetic ? 0 : Depth(property);
    if (property->m_isGroup)
        return (depth + 1) * m_rowHeight;
    return std::max(depth, m_hasMargin ? 1 : 0) * m_rowHeight;
}

// Centres the box in the step left of the group's name. With rows of 17, a group at depth 1 has
// its box from 17 + 4 = 21 to 30. A group without a place on the screen gives an empty rectangle.
CRect CMFCPropertyGridCtrl::ExpandBoxRect(const CMFCPropertyGridProperty* group) const {
    if (!group->m_isGroup || group->m_Rect.IsRectEmpty())
        return CRect();
    const int left = Depth(group) * m_rowHeight + (m_rowHeight - kExpandBoxSize) / 2;
    const int top = group->m_Rect.top + (m_rowHeight - kExpandBoxSize) / 2;
    return CRect(left, top, left + kExpandBoxSize, top + kExpandBoxSize);
}

BOOL CMFCPropertyGridCtrl::OnEraseBkgnd(CDC*) {
    return TRUE; // the paint covers the whole client area
}

void CMFCPropertyGridCtrl::DrawHeader(CDC* dc, const CRect& client) {
    const CRect header(0, 0, client.Width(), m_headerHeight);
    dc->FillSolidRect(&header, GetSysColor(COLOR_BTNFACE));
    dc->Draw3dRect(&header, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
    CRect left(kTextMargin, 0, m_leftColumnWidth, m_headerHeight);
    dc->DrawText(m_headerLeft.c_str(), static_cast<int>(m_headerLeft.size()), &left,
                 DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    CRect right(m_leftColumnWidth + kTextMargin, 0, client.Width(), m_headerHeight);
    dc->DrawText(m_headerRight.c_str(), static_cast<int>(m_headerRight.size()), &right,
                 DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    // Continues the column line of the rows, two pixels short at the top and bottom.
    dc->FillSolidRect(m_leftColumnWidth, 2, 1, m_headerHeight - 4, GetSysColor(COLOR_BTNSHADOW));
}

void CMFCPropertyGridCtrl::DrawGroup(CDC* dc, CMFCPropertyGridProperty* group) {
    const CRect row = group->m_Rect;
    const bool selected = group == m_selected;
    const bool focused = ::GetFocus() == m_hWnd;
    const COLORREF shade = GetSysColor(COLOR_BTNFACE);
    // The look shades the whole group row; the plain look only underlines it.
    if (m_vsDotNetLook)
        dc->FillSolidRect(0, row.top, row.Width(), row.Height(), shade);
    // The highlight leaves out the last pixel row, which belongs to the line under the group.
    CRect name(NameIndent(group), row.top, row.right, row.bottom - 1);
    if (selected)
        dc->FillSolidRect(&name, GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
    dc->SetTextColor(GetSysColor(selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // Without a group font nothing is selected, and the null keeps the restore below from running.
    // The font must go back before the next row, which uses the grid's own.
    HGDIOBJ font = m_groupFont.GetSafeHandle() != nullptr ? dc->SelectObject(m_groupFont) : nullptr;
    group->OnDrawName(dc, name);
    if (font != nullptr)
        dc->SelectObject(font);
    const CRect box = ExpandBoxRect(group);
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    dc->FillSolidRect(&box, GetSysColor(COLOR_WINDOW));
    dc->Draw3dRect(&box, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
    const int cx = box.left + kExpandBoxSize / 2;
    const int cy = box.top + kExpandBoxSize / 2;
    // The stroke covers pixels 2 to 6 of the box's 9, centred on pixel 4. A collapsed group gets
    // the upright one as well, which makes a plus.
    dc->FillSolidRect(box.left + 2, cy, kExpandBoxSize - 4, 1, ink);
    if (!group->m_expanded)
        dc->FillSolidRect(cx, box.top + 2, 1, kExpandBoxSize - 4, ink);
    dc->FillSolidRect(0, row.bottom - 1, row.Width(), 1, shade);
}

void CMFCPropertyGridCtrl::DrawRow(CDC* dc, CMFCPropertyGridProperty* property) {
    const CRect row = property->m_Rect;
    const COLORREF lines = GetSysColor(COLOR_BTNFACE);
    const int indent = NameIndent(property);
    if (m_vsDotNetLook && indent > 0)
        dc->FillSolidRect(0, row.top, indent, row.Height(), lines);
    CRect name(indent, row.top, m_leftColumnWidth, row.bottom - 1);
    const bool selected = property == m_selected;
    // While the in-place editor has the focus the grid does not, so the name of the edited row
    // shows the paler shade.
    const bool focused = ::GetFocus() == m_hWnd;
    if (selected) {
        dc->FillSolidRect(&name, GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        dc->SetTextColor(GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    } else {
        dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    }
    // A deep indent or a narrow left column may leave no room for the name.
    if (name.right > name.left)
        property->OnDrawName(dc, name);
    CRect value(m_leftColumnWidth + 1, row.top, row.right, row.bottom - 1);
    // Each row with a button has a rectangle for it, but only the selected one draws it; the other
    // rows use the full width for their value.
    if (selected && property->HasButton())
        value.right = property->m_rectButton.left;
    // The name may have been drawn in the highlight's text colour, which would be hard to read on
    // the value's plain background.
    dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    // During an edit the editor window shows the value in this place.
    if (!property->m_inPlaceEditing)
        property->OnDrawValue(dc, value);
    if (selected && property->HasButton())
        property->OnDrawButton(dc, property->m_rectButton);
    dc->FillSolidRect(indent, row.bottom - 1, row.Width() - indent, 1, lines);
    dc->FillSolidRect(m_leftColumnWidth, row.top, 1, row.Height(), lines);
}

void CMFCPropertyGridCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    HGDIOBJ previous = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
    dc.SetBkMode(TRANSPARENT);
    // Runs down the whole window, so the margin goes on below the last row.
    if (m_vsDotNetLook && m_hasMargin)
        dc.FillSolidRect(0, 0, m_rowHeight, client.Height(), GetSysColor(COLOR_BTNFACE));
    for (size_t i = static_cast<size_t>(m_topRow); i < m_rows.size(); ++i) {
        CMFCPropertyGridProperty* property = m_rows[i];
        // The rectangles go downward in list order, so the rows after this one are out of sight as
        // well.
        if (property->m_Rect.top >= client.bottom)
            break;
        if (property->m_isGroup)
            DrawGroup(&dc, property);
        else
            DrawRow(&dc, property);
    }
    if (m_header)
        DrawHeader(&dc, client);
    // The device context must get its own font back before CPaintDC ends the paint.
    dc.SelectObject(previous);
}
