/*
 * Keeps a list of child windows as pages and shows the active one beside a strip of tabs that the
 * control paints itself. RecalcLayout gives each tab its rectangle, and painting and hit testing
 * read those stored rectangles, so a change of tabs, location or size takes effect only through a
 * layout. The active index and the visible flags belong together: the index is -1 when no tab is
 * active and otherwise names a visible tab. Switching the active tab leaves the rectangles alone
 * and only swaps the pages and repaints.
 */
#include "platform/framework/MFCTabCtrl.h"

#include "platform/framework/Dc.h"
#include "platform/framework/WinApp.h"

#include <algorithm>

namespace {

constexpr char kTabClass[] = "orvalixTabCtrl";
constexpr int kTabPadding = 8;

int Height(const RECT& rect) {
    return rect.bottom - rect.top;
}

} // namespace

IMPLEMENT_DYNAMIC(CMFCTabCtrl, CWnd)

BEGIN_MESSAGE_MAP(CMFCTabCtrl, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

BOOL CMFCTabCtrl::Create(Style style, const RECT& rect, CWnd* parent, UINT id, Location location,
                         BOOL) {
    WNDCLASS existing;
    // A class name can be registered only once per module, so every control after the first finds
    // it here and skips the registration.
    if (!GetClassInfo(AfxGetInstanceHandle(), kTabClass, &existing)) {
        WNDCLASS wc = {};
        wc.style = CS_VREDRAW | CS_HREDRAW;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kTabClass;
        if (!RegisterClass(&wc))
            return FALSE;
    }
    // Stored before the window is created, so that a layout run by a message during creation
    // already uses the right location.
    m_style = style;
    m_location = location;
    return CWnd::Create(kTabClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent, id);
}

int CMFCTabCtrl::MeasureStripHeight() {
    CClientDC dc(this);
    HGDIOBJ previous = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
    const int text = dc.GetTextExtent("Ag", 2).cy;
    dc.SelectObject(previous);
    return text + 8;
}

int CMFCTabCtrl::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    m_stripHeight = MeasureStripHeight();
    return 0;
}

void CMFCTabCtrl::AddTab(CWnd* window, LPCSTR label, UINT, BOOL) {
    if (window == nullptr)
        return;
    // The rectangle stays empty until the layout below fills it; a null label is kept as an empty
    // one.
    m_tabs.push_back(Tab{window, label != nullptr ? label : "", true, RECT{}});
    if (window->m_hWnd != nullptr && m_hWnd != nullptr && ::GetParent(window->m_hWnd) != m_hWnd)
        ::SetParent(window->m_hWnd, m_hWnd);
    // The new tab's index is the size less one. This also covers a tab added while all the others
    // are hidden: after three hidden tabs it becomes active with index 3.
    if (m_active < 0)
        m_active = static_cast<int>(m_tabs.size()) - 1;
    RecalcLayout();
}

BOOL CMFCTabCtrl::ShowTab(int tab, BOOL show, BOOL recalcLayout, BOOL activate) {
    if (tab < 0 || tab >= GetTabsNum())
        return FALSE;
    m_tabs[tab].visible = show != FALSE;
    if (!show && m_active == tab) {
        // The index stays -1 if no visible tab is left. The tab's own flag is already cleared, so
        // the search cannot choose it again. With tabs 0 to 2 visible and 2 active, hiding 2
        // activates 0, not its neighbour 1.
        m_active = -1;
        for (int i = 0; i < GetTabsNum(); ++i)
            if (m_tabs[i].visible) {
                m_active = i;
                break;
            }
    } else if (show && (m_active < 0 || activate)) {
        m_active = tab;
    }
    // A caller that changes several tabs can skip this and lay out once at the end; until then the
    // old rectangles and the old page remain.
    if (recalcLayout)
        RecalcLayout();
    return TRUE;
}

BOOL CMFCTabCtrl::SetActiveTab(int tab) {
    if (!IsTabVisible(tab))
        return FALSE;
    if (m_active != tab) {
        m_active = tab;
        ShowActivePage();
        if (m_hWnd != nullptr)
            InvalidateRect(nullptr, TRUE);
    }
    return TRUE;
}

CWnd* CMFCTabCtrl::GetActiveWnd() const {
    return m_active >= 0 ? m_tabs[m_active].window : nullptr;
}

int CMFCTabCtrl::GetVisibleTabsNum() const {
    return static_cast<int>(
        std::count_if(m_tabs.begin(), m_tabs.end(), [](const Tab& tab) { return tab.visible; }));
}

BOOL CMFCTabCtrl::IsTabVisible(int tab) const {
    return tab >= 0 && tab < GetTabsNum() && m_tabs[tab].visible;
}

CWnd* CMFCTabCtrl::GetTabWnd(int tab) const {
    return tab >= 0 && tab < GetTabsNum() ? m_tabs[tab].window : nullptr;
}

// On a bad index the caller's string is left as it was.
BOOL CMFCTabCtrl::GetTabLabel(int tab, std::string& label) const {
    if (tab < 0 || tab >= GetTabsNum())
        return FALSE;
    label = m_tabs[tab].label;
    return TRUE;
}

BOOL CMFCTabCtrl::GetTabRect(int tab, RECT& rect) const {
    if (!IsTabVisible(tab))
        return FALSE;
    rect = m_tabs[tab].rect;
    return TRUE;
}

void CMFCTabCtrl::GetWndArea(RECT& rect) const {
    rect = RECT{};
    if (m_hWnd == nullptr)
        return;
    GetClientRect(&rect);
    // The strip is capped at the client height, so the page area never gets a negative height: a
    // strip of 21 in a client 10 pixels high leaves an area of height 0.
    const int strip = std::min(m_stripHeight, Height(rect));
    if (m_location == LOCATION_BOTTOM)
        rect.bottom -= strip;
    else
        rect.top += strip;
}

void CMFCTabCtrl::SetLocation(Location location) {
    m_location = location;
    RecalcLayout();
}

void CMFCTabCtrl::RecalcLayout() {
    // Tabs and location may be set before the window exists; a later size message then lays them
    // out.
    if (m_hWnd == nullptr)
        return;
    RECT client;
    GetClientRect(&client);
    RECT area;
    GetWndArea(area);
    // The strip is what the page area leaves of the client. With a client 200 pixels high and a
    // strip of 21, bottom tabs run from 179 to 200 and top tabs from 0 to 21.
    const int stripTop = m_location == LOCATION_BOTTOM ? area.bottom : client.top;
    const int stripBottom = m_location == LOCATION_BOTTOM ? client.bottom : area.top;
    {
        CClientDC dc(this);
        HGDIOBJ previous = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
        int x = 2;
        for (Tab& tab : m_tabs) {
            if (!tab.visible) {
                // A hidden tab takes no width, so the next visible one closes the gap.
                tab.rect = RECT{};
                continue;
            }
            // A label 40 pixels wide gives a tab of 56: the first one runs from 2 to 58 and the
            // next starts at 58.
            const int width =
                dc.GetTextExtent(tab.label.c_str(), static_cast<int>(tab.label.size())).cx +
                2 * kTabPadding;
            tab.rect = RECT{x, stripTop, x + width, stripBottom};
            x += width;
        }
        dc.SelectObject(previous);
    }
    ShowActivePage();
    InvalidateRect(nullptr, TRUE);
}

void CMFCTabCtrl::ShowActivePage() {
    RECT area;
    GetWndArea(area);
    for (int i = 0; i < GetTabsNum(); ++i) {
        CWnd* page = m_tabs[i].window;
        if (page->m_hWnd == nullptr)
            continue;
        // With an active index of -1 no page matches, and all of them are hidden.
        if (i == m_active) {
            page->SetWindowPos(nullptr, area.left, area.top, area.right - area.left,
                               std::max(0, Height(area)), SWP_NOZORDER | SWP_NOACTIVATE);
            page->ShowWindow(SW_SHOW);
        } else {
            page->ShowWindow(SW_HIDE);
        }
    }
}

void CMFCTabCtrl::OnSize(UINT, int, int) {
    RecalcLayout();
}

BOOL CMFCTabCtrl::OnEraseBkgnd(CDC*) {
    // Reports the background as erased to avoid flicker; OnPaint fills the strip, and the page
    // area when no page covers it.
    return TRUE;
}

void CMFCTabCtrl::OnPaint() {
    CPaintDC paint(this);
    RECT client;
    GetClientRect(&client);
    RECT area;
    GetWndArea(area);
    RECT strip = client;
    if (m_location == LOCATION_BOTTOM)
        strip.top = area.bottom;
    else
        strip.bottom = area.top;
    paint.FillSolidRect(&strip, GetSysColor(COLOR_BTNFACE));
    // Without an active page the page area would show whatever was there before.
    if (m_active < 0)
        paint.FillSolidRect(&area, GetSysColor(COLOR_BTNFACE));
    paint.SetBkMode(TRANSPARENT);
    HGDIOBJ previousFont = paint.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF dark = GetSysColor(COLOR_3DSHADOW);
    for (int i = 0; i < GetTabsNum(); ++i) {
        const Tab& tab = m_tabs[i];
        if (!tab.visible)
            continue;
        // A copy keeps the drawing calls away from the stored rectangle, which hit testing uses.
        RECT rect = tab.rect;
        // The active tab joins its page: it is drawn in the page's colour without the edge
        // between them.
        if (i == m_active)
            paint.FillSolidRect(&rect, GetSysColor(COLOR_WINDOW));
        if (m_location == LOCATION_BOTTOM)
            paint.Draw3dRect(&rect, i == m_active ? GetSysColor(COLOR_WINDOW) : dark, dark);
        else
            paint.Draw3dRect(&rect, light, dark);
        paint.SetTextColor(GetSysColor(COLOR_BTNTEXT));
        paint.DrawText(tab.label.c_str(), -1, &rect,
                       DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    }
    paint.SelectObject(previousFont);
}

void CMFCTabCtrl::OnLButtonDown(UINT, CPoint point) {
    const int hit = TabAt(point);
    // A click beside the tabs gives -1 and leaves the active page alone.
    if (hit >= 0)
        SetActiveTab(hit);
}

int CMFCTabCtrl::TabAt(CPoint point) const {
    // PtInRect leaves out the right and bottom edges, so neighbours never both match: with tabs
    // from 2 to 58 and 58 to 110, x = 58 hits the second.
    for (int i = 0; i < GetTabsNum(); ++i)
        if (m_tabs[i].visible && PtInRect(&m_tabs[i].rect, POINT{point.x, point.y}))
            return i;
    return -1;
}
