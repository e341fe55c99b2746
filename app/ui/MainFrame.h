// The main window: menu bar, tool bar with the zoom box, status bar with its progress pane, the
// dockable panes of the browser and metadata parts at its sides and the view in the centre.
#pragma once

#include "app/Preferences.h"
#include "platform/framework/FrameWnd.h"

#include <string>

// The frame's modes.
constexpr int FRAME_MODE_EDIT = 1;
constexpr int FRAME_MODE_BROWSE = 2;
constexpr int FRAME_MODE_VIEWER = 4;
constexpr int FRAME_MODE_PANES_HIDDEN = 128;

// The docking panes, by id.
constexpr UINT ID_PANE_FILELIST = 1002;
constexpr UINT ID_PANE_FOLDERTREE = 1003;
constexpr UINT ID_PANE_SEARCH = 1004;
constexpr UINT ID_PANE_ORGANIZER = 1006;
constexpr UINT ID_PANE_PROPERTIES = 1007;
// The window in front in the centre.
constexpr UINT ID_CENTRE_FRONT = 0xE900;

// The first window's size, and where it goes on the primary monitor's work area.
constexpr int FRAME_DEFAULT_WIDTH = 860;
constexpr int FRAME_DEFAULT_HEIGHT = 540;

// Places a window whose size the creator left to the system: 860 x 540, shrunk by one factor
// to fit a smaller work area, centred across and a quarter of the free height down. A size
// already given, or an empty work area, is left alone.
void PlaceFirstWindow(const RECT& workArea, CREATESTRUCT& create);
// The size of a docking pane: 220 wide when the frame was made at the first window's size,
// otherwise a quarter of the client width; half the client height.
SIZE DockingPaneSize(const RECT& client, int createdWidth, int createdHeight);

class CMainFrame : public CFrameWndEx {
    DECLARE_DYNCREATE(CMainFrame)
    DECLARE_MESSAGE_MAP()
public:
    CMainFrame();
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCT& create) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnClose();
    LRESULT OnResetToolBar(WPARAM wParam, LPARAM lParam);
    void OnTogglePane(UINT id);
    void OnUpdateTogglePane(CCmdUI* cmdUI);
    void OnApplicationLook(UINT id);
    void OnUpdateApplicationLook(CCmdUI* cmdUI);

    void SetImageInfoText(LPCSTR text);
    void SetItemCountText(int count);
    void SetProgress(int value);

    // Places the docking panes that exist, found by their ids: the file list on the left with
    // the folder tree below it and the search pane as a tab of the tree; the organizer on the
    // right with the properties pane as its tab. The first pane of each tab group stays active.
    void DockFramePanes();
    CDockablePane* PaneById(UINT id) const;

    int GetViewMode() const { return m_viewMode; }
    // TRUE while the frame hides, shows or rearranges its panes for a change of mode; views
    // then leave their size changes alone.
    BOOL IsChangingLayout() const { return m_changingLayout; }
    void SetBrowseMode(BOOL on);
    // Registers and removes no keys for now: the program has no capture commands yet for hot
    // keys to start. Start-up calls it with TRUE and the frame's destruction with FALSE.
    void SyncHotKeys(BOOL enable);

    CMFCMenuBar& MenuBar() { return m_wndMenuBar; }
    CMFCToolBar& ToolBar() { return m_wndToolBar; }
    CMFCStatusBar& StatusBar() { return m_wndStatusBar; }
    FramePreferences m_prefs;
    SIZE m_createdSize = {0, 0};
    // The size docking panes are created with.
    SIZE GetPaneSize() const { return m_paneSize; }

private:
    // The bar or pane that a toggle command shows and hides; null when it does not exist.
    CBasePane* TogglePane(UINT command);
    SIZE m_paneSize = {0, 0};
    CMFCMenuBar m_wndMenuBar;
    CMFCToolBar m_wndToolBar;
    CMFCStatusBar m_wndStatusBar;
    std::string m_itemCountFormat;
    int m_viewMode = FRAME_MODE_EDIT;
    BOOL m_changingLayout = FALSE;
    HCURSOR m_pickCursor = nullptr;
    HCURSOR m_scrollCursor = nullptr;
    unsigned int m_monitorMouseMessage = 0;
    unsigned int m_monitorKeyMessage = 0;
};
