#include "app/ui/MainFrame.h"

#include "app/ui/ImagoroApp.h"
#include "app/ui/StartupServices.h"
#include "app/ui/ZoomComboBoxButton.h"
#include "inputmon/InputMonitor.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr UINT ID_VIEW_FIRST_PANE = ID_VIEW_TOOLBAR;
constexpr UINT ID_VIEW_LAST_PANE = ID_VIEW_PROPERTIES;

} // namespace

void PlaceFirstWindow(const RECT& work, CREATESTRUCT& create) {
    if (create.cx != CW_USEDEFAULT && create.cy != CW_USEDEFAULT)
        return;
    int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    if (workWidth <= 0 || workHeight <= 0)
        return;
    int width = FRAME_DEFAULT_WIDTH, height = FRAME_DEFAULT_HEIGHT;
    if (workWidth < width || workHeight < height) {
        double scale = std::min(static_cast<double>(workWidth) / FRAME_DEFAULT_WIDTH,
                                static_cast<double>(workHeight) / FRAME_DEFAULT_HEIGHT);
        width = static_cast<int>(std::lround(FRAME_DEFAULT_WIDTH * scale));
        height = static_cast<int>(std::lround(FRAME_DEFAULT_HEIGHT * scale));
    }
    create.cx = width;
    create.cy = height;
    create.x = work.left + (workWidth - width) / 2;
    create.y = work.top + (workHeight - height) / 4;
}

SIZE DockingPaneSize(const RECT& client, int createdWidth, int createdHeight) {
    int width = client.right - client.left, height = client.bottom - client.top;
    bool firstWindow = createdWidth == FRAME_DEFAULT_WIDTH && createdHeight == FRAME_DEFAULT_HEIGHT;
    return SIZE{firstWindow ? 220 : width / 4, height / 2};
}

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWndEx)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWndEx)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_CLOSE()
ON_MESSAGE(AFX_WM_RESETTOOLBAR, OnResetToolBar)
ON_COMMAND_RANGE(ID_VIEW_FIRST_PANE, ID_VIEW_LAST_PANE, OnTogglePane)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_FIRST_PANE, ID_VIEW_LAST_PANE, OnUpdateTogglePane)
ON_COMMAND_RANGE(ID_VIEW_LOOK_BLUE, ID_VIEW_LOOK_SILVER, OnApplicationLook)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_LOOK_BLUE, ID_VIEW_LOOK_SILVER, OnUpdateApplicationLook)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() : m_prefs(DefaultFramePreferences()) {
    m_pickCursor = LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(IDC_PICK_WINDOW));
    m_scrollCursor = LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(IDC_PICK_SCROLLING));
    picGetMsgs(&m_monitorMouseMessage, &m_monitorKeyMessage);
}

CMainFrame::~CMainFrame() {
    DestroyCursor(m_pickCursor);
    DestroyCursor(m_scrollCursor);
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& create) {
    if (create.hInstance == nullptr)
        return TRUE;
    if (!CFrameWndEx::PreCreateWindow(create))
        return FALSE;
    WNDCLASS existing;
    if (!GetClassInfo(create.hInstance, MAIN_WINDOW_CLASS, &existing)) {
        WNDCLASS base;
        if (!GetClassInfo(create.hInstance, create.lpszClass, &base))
            return FALSE;
        base.style &= ~(CS_HREDRAW | CS_VREDRAW);
        // The class keeps its icon for the life of the process.
        static HICON icon = LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
        base.hIcon = icon;
        base.hInstance = create.hInstance;
        base.lpszClassName = MAIN_WINDOW_CLASS;
        if (!RegisterClass(&base))
            return FALSE;
    }
    if (CImagoroApp* app = GetImagoroApp())
        app->LoadSettings(this);
    // The title is the application's name alone.
    create.style &= ~static_cast<LONG>(FWS_ADDTOTITLE | FWS_PREFIXTITLE);
    create.dwExStyle &= ~WS_EX_CLIENTEDGE;
    create.lpszClass = MAIN_WINDOW_CLASS;
    if (create.cx == CW_USEDEFAULT || create.cy == CW_USEDEFAULT) {
        RECT work = {0, 0, 0, 0};
        if (SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0))
            PlaceFirstWindow(work, create);
    }
    m_createdSize = SIZE{create.cx, create.cy};
    return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT create) {
    if (CFrameWndEx::OnCreate(create) == -1)
        return -1;
    CMFCVisualManagerOffice2007::SetStyle(
        static_cast<CMFCVisualManagerOffice2007::Style>(m_prefs.colorStyle));

    std::string title;
    if (!m_wndMenuBar.Create(this))
        return -1;
    m_wndMenuBar.SetPaneStyle(m_wndMenuBar.GetPaneStyle() | CBRS_SIZE_DYNAMIC | CBRS_TOOLTIPS |
                              CBRS_FLYBY);
    AfxLoadString(IDS_MENU_BAR_TITLE, title);
    m_wndMenuBar.SetWindowText(title.c_str());
    CMFCPopupMenu::SetForceMenuFocus(FALSE);

    if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT,
                               WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS |
                                   CBRS_FLYBY | CBRS_SIZE_DYNAMIC) ||
        !m_wndToolBar.LoadToolBar(IDR_MAINFRAME))
        return -1;
    AfxLoadString(IDS_TOOL_BAR_TITLE, title);
    m_wndToolBar.SetWindowText(title.c_str());

    if (!m_wndStatusBar.Create(this))
        return -1;
    const UINT indicators[4] = {0, 0, 0, 0};
    m_wndStatusBar.SetIndicators(indicators, 4);
    AfxLoadString(IDS_ITEM_COUNT, m_itemCountFormat);
    char sample[128];
    std::snprintf(sample, sizeof sample, "%dx%dxAA - xxxx", 30000, 30000);
    char count[128];
    std::snprintf(count, sizeof count, m_itemCountFormat.c_str(), 0x7FFFFFFF);
    m_wndStatusBar.SetPaneInfo(0, 0, SBPS_STRETCH, 0);
    m_wndStatusBar.SetPaneInfo(1, 0, SBPS_NORMAL, 100);
    m_wndStatusBar.SetPaneInfo(2, 0, SBPS_NORMAL, m_wndStatusBar.GetTextWidth(sample));
    m_wndStatusBar.SetPaneInfo(3, 0, SBPS_NORMAL, m_wndStatusBar.GetTextWidth(count));

    RECT client;
    GetClientRect(&client);
    m_paneSize = DockingPaneSize(client, m_createdSize.cx, m_createdSize.cy);

    // The view the document template made is the centre window; a frame without one is no
    // frame to work in.
    if (GetDlgItem(ID_CENTRE_FRONT) == nullptr)
        return -1;

    EnableDocking(CBRS_ALIGN_ANY);
    EnableAutoHidePanes(CBRS_ALIGN_ANY);
    m_wndMenuBar.EnableDocking(CBRS_ALIGN_ANY);
    m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
    DockPane(&m_wndMenuBar);
    DockPane(&m_wndToolBar);
    DockFramePanes();
    return 0;
}

CDockablePane* CMainFrame::PaneById(UINT id) const {
    return dynamic_cast<CDockablePane*>(GetDlgItem(static_cast<int>(id)));
}

void CMainFrame::DockFramePanes() {
    CDockablePane* fileList = PaneById(ID_PANE_FILELIST);
    CDockablePane* folderTree = PaneById(ID_PANE_FOLDERTREE);
    CDockablePane* search = PaneById(ID_PANE_SEARCH);
    CDockablePane* organizer = PaneById(ID_PANE_ORGANIZER);
    CDockablePane* properties = PaneById(ID_PANE_PROPERTIES);
    for (CDockablePane* pane : {fileList, folderTree, search, organizer, properties})
        if (pane != nullptr)
            pane->EnableDocking(CBRS_ALIGN_ANY);
    if (fileList != nullptr)
        DockPane(fileList, AFX_IDW_DOCKBAR_LEFT);
    if (folderTree != nullptr) {
        if (fileList != nullptr)
            folderTree->DockToWindow(fileList, CBRS_ALIGN_BOTTOM);
        else
            DockPane(folderTree, AFX_IDW_DOCKBAR_LEFT);
    }
    if (search != nullptr) {
        if (folderTree != nullptr)
            search->AttachToTabWnd(folderTree, FALSE);
        else if (fileList != nullptr)
            search->DockToWindow(fileList, CBRS_ALIGN_BOTTOM);
        else
            DockPane(search, AFX_IDW_DOCKBAR_LEFT);
    }
    if (organizer != nullptr)
        DockPane(organizer, AFX_IDW_DOCKBAR_RIGHT);
    if (properties != nullptr) {
        if (organizer != nullptr)
            properties->AttachToTabWnd(organizer, FALSE);
        else
            DockPane(properties, AFX_IDW_DOCKBAR_RIGHT);
    }
    RecalcLayout();
}

void CMainFrame::OnDestroy() {
    SyncHotKeys(FALSE);
    if (CImagoroApp* app = GetImagoroApp())
        app->SaveSettings(this);
    Default();
}

void CMainFrame::OnClose() {
    // Whatever runs inside the frame ends before the window goes.
    EndFrameActivities(this);
    CFrameWndEx::OnClose();
}

LRESULT CMainFrame::OnResetToolBar(WPARAM wParam, LPARAM) {
    if (wParam != IDR_MAINFRAME)
        return 0;
    // The zoom button becomes the zoom box, with the picture of the button it replaces.
    CZoomComboBoxButton zoom(ID_VIEW_ZOOM, m_wndToolBar.CommandToIndex(ID_VIEW_ZOOM), 80);
    zoom.AddZoomItems();
    m_wndToolBar.ReplaceButton(ID_VIEW_ZOOM, zoom);
    return 0;
}

CBasePane* CMainFrame::TogglePane(UINT command) {
    switch (command) {
    case ID_VIEW_TOOLBAR:
        return &m_wndToolBar;
    case ID_VIEW_STATUS_BAR:
        return &m_wndStatusBar;
    case ID_VIEW_FILELIST:
        return PaneById(ID_PANE_FILELIST);
    case ID_VIEW_FOLDERTREE:
        return PaneById(ID_PANE_FOLDERTREE);
    case ID_VIEW_SEARCH:
        return PaneById(ID_PANE_SEARCH);
    case ID_VIEW_ORGANIZER:
        return PaneById(ID_PANE_ORGANIZER);
    case ID_VIEW_PROPERTIES:
        return PaneById(ID_PANE_PROPERTIES);
    }
    return nullptr;
}

void CMainFrame::OnTogglePane(UINT id) {
    CBasePane* pane = TogglePane(id);
    if (pane == nullptr || pane->m_hWnd == nullptr)
        return;
    ShowPane(pane, !IsPaneShown(pane), FALSE, FALSE);
}

void CMainFrame::OnUpdateTogglePane(CCmdUI* cmdUI) {
    CBasePane* pane = TogglePane(cmdUI->m_nID);
    cmdUI->Enable(pane != nullptr);
    cmdUI->SetCheck(pane != nullptr && IsPaneShown(pane) ? 1 : 0);
}

void CMainFrame::OnApplicationLook(UINT id) {
    int style = static_cast<int>(id - ID_VIEW_LOOK_BLUE);
    if (style == static_cast<int>(CMFCVisualManagerOffice2007::GetStyle()))
        return;
    CMFCVisualManagerOffice2007::SetStyle(static_cast<CMFCVisualManagerOffice2007::Style>(style));
    RecalcLayout();
    RedrawWindow();
}

void CMainFrame::OnUpdateApplicationLook(CCmdUI* cmdUI) {
    cmdUI->Enable(TRUE);
    cmdUI->SetRadio(static_cast<int>(CMFCVisualManagerOffice2007::GetStyle()) ==
                    static_cast<int>(cmdUI->m_nID - ID_VIEW_LOOK_BLUE));
}

void CMainFrame::SetImageInfoText(LPCSTR text) {
    m_wndStatusBar.SetPaneText(2, text != nullptr ? text : "", TRUE);
}

void CMainFrame::SetItemCountText(int count) {
    char text[128];
    std::snprintf(text, sizeof text, m_itemCountFormat.c_str(), count);
    m_wndStatusBar.SetPaneText(3, text, TRUE);
}

void CMainFrame::SetProgress(int value) {
    if (value < 0)
        m_wndStatusBar.EnablePaneProgressBar(1, -1);
    else if (value > 100)
        m_wndStatusBar.EnablePaneProgressBar(1, 100, TRUE);
    else
        m_wndStatusBar.SetPaneProgress(1, value, TRUE);
}

void CMainFrame::SetBrowseMode(BOOL on) {
    m_viewMode = on ? FRAME_MODE_BROWSE : FRAME_MODE_EDIT;
}

void CMainFrame::SyncHotKeys(BOOL) {}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The input monitor's messages stand for the mouse and key input they carry.
    if (message == m_monitorMouseMessage && message != 0)
        return CFrameWndEx::WindowProc(static_cast<UINT>(wParam), 0, lParam);
    if (message == m_monitorKeyMessage && message != 0) {
        if ((static_cast<uint32_t>(lParam) & 0x80000000u) != 0)
            return 0;
        return CFrameWndEx::WindowProc(WM_KEYDOWN, wParam, lParam);
    }
    return CFrameWndEx::WindowProc(message, wParam, lParam);
}
