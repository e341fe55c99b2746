// The Feature Pack's tab control: pages that are child windows of the control, one shown at a
// time above (or below) a strip of tabs. A tab can be hidden without removing its page, so that a
// holder keeps a fixed set of pages and shows the tabs that apply.
#pragma once

#include "platform/framework/Wnd.h"

#include <string>
#include <vector>

class CMFCTabCtrl : public CWnd {
    DECLARE_DYNAMIC(CMFCTabCtrl)
    DECLARE_MESSAGE_MAP()
public:
    enum Style {
        STYLE_3D = 0,
        STYLE_FLAT = 1,
        STYLE_FLAT_SHARED_HORZ_SCROLL = 2,
        STYLE_3D_SCROLLED = 3,
        STYLE_3D_ONENOTE = 4,
        STYLE_3D_VS2005 = 5,
        STYLE_3D_ROUNDED = 6,
        STYLE_3D_ROUNDED_SCROLL = 7,
    };
    enum Location {
        LOCATION_BOTTOM = 0,
        LOCATION_TOP = 1,
    };

    // A visible child window; the close button is not drawn here (no holder asks for one).
    BOOL Create(Style style, const RECT& rect, CWnd* parent, UINT id,
                Location location = LOCATION_BOTTOM, BOOL closeButton = FALSE);

    // Appends a tab whose page is window (not owned; it becomes a child of the control). The
    // first tab added becomes the active one. The image and the detachable flag are kept for
    // callers' sake and have no effect.
    void AddTab(CWnd* window, LPCSTR label, UINT imageId = static_cast<UINT>(-1),
                BOOL detachable = TRUE);
    // Shows or hides a tab. Hiding the active tab activates the first visible one; showing a tab
    // while none is active, or with activate, activates it. FALSE for a bad index.
    BOOL ShowTab(int tab, BOOL show = TRUE, BOOL recalcLayout = TRUE, BOOL activate = FALSE);
    // FALSE for a bad index or a hidden tab.
    BOOL SetActiveTab(int tab);
    int GetActiveTab() const { return m_active; }
    CWnd* GetActiveWnd() const;
    int GetTabsNum() const { return static_cast<int>(m_tabs.size()); }
    int GetVisibleTabsNum() const;
    BOOL IsTabVisible(int tab) const;
    CWnd* GetTabWnd(int tab) const;
    BOOL GetTabLabel(int tab, std::string& label) const;
    // The tab's rectangle in client coordinates; FALSE for a bad index or a hidden tab.
    BOOL GetTabRect(int tab, RECT& rect) const;
    // The page area in client coordinates.
    void GetWndArea(RECT& rect) const;
    void SetLocation(Location location);
    Location GetLocation() const { return m_location; }
    // Places the tabs and the pages: the active page fills the page area, the others are hidden.
    void RecalcLayout();

    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDown(UINT flags, CPoint point);

private:
    struct Tab {
        CWnd* window;
        std::string label;
        bool visible;
        RECT rect;
    };

    int MeasureStripHeight();
    int TabAt(CPoint point) const;
    void ShowActivePage();

    std::vector<Tab> m_tabs;
    int m_active = -1;
    Style m_style = STYLE_3D;
    Location m_location = LOCATION_BOTTOM;
    int m_stripHeight = 18;
};
