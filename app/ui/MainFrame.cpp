/*
 * Builds and runs the application's main window: its bars, its docked panes and the one window
 * that fills the centre. The centre is tracked by control ids: the edit view, the preview or the
 * full-screen viewer carries ID_CENTRE_FRONT, and a window that gives way is renumbered and
 * hidden. GetViewMode reads those ids back, and command routing, focus, the Escape and Pause keys
 * and the layout changes all start from its answer. The file list and the viewers call into the
 * frame through function tables installed during creation, while a few file-level flags tell them
 * about its state. Code that moves windows holds playback first, and changes ids before it asks
 * for a new layout.
 */
#include "app/ui/MainFrame.h"

#include "app/ui/HelpWnd.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/PropertiesPane.h"
#include "app/ui/RegionSelectorWnd.h"
#include "app/ui/ZoomComboBoxButton.h"
#include "browser/ui/CatalogCleanupDlg.h"
#include "browser/ui/FileListCtrl.h"
#include "browser/ui/FileListPane.h"
#include "browser/ui/FolderTreeCtrl.h"
#include "browser/ui/OrganizerPane.h"
#include "browser/ui/SearchPane.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/ScopeGuard.h"
#include "inputmon/InputMonitor.h"
#include "platform/framework/DragFiles.h"
#include "platform/framework/HotKeys.h"
#include "platform/framework/WindowPlacement.h"
#include "platform/framework/WindowState.h"
#include "platform/win32/WinInput.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "viewers/ui/ArchiveExtractionUi.h"
#include "viewers/ui/ContentViewer.h"
#include "viewers/ui/PreviewWindow.h"
#include "viewers/ui/ViewWnd.h"
#include "viewers/ui/ViewerHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// What the file list asks of the frame: its mode, its status texts and its preview.
const FileListFrameHooks kFrameHooks = {
    [] {
        // The hooks look the frame up on each call instead of keeping a pointer, so a call made
        // while there is no main window of this class falls through quietly.
        CMainFrame* frame = GetMainFrame();
        return frame != nullptr && frame->PreviewFollowsList() ? TRUE : FALSE;
    },
    [] { return IsFrameViewerOpen(); },
    [](int count) {
        if (CMainFrame* frame = GetMainFrame())
            frame->SetItemCountText(count);
    },
    [](const char* text) {
        if (CMainFrame* frame = GetMainFrame())
            frame->SetImageInfoText(text);
    },
    [](FileListItem* item, BOOL updateProperties, char* infoText, int infoSize) {
        // The buffer is emptied before the early return below, so a caller that gets no preview
        // reads an empty string and not old bytes. A size of 0 or less leaves the buffer
        // untouched.
        if (infoSize > 0)
            infoText[0] = '\0';
        CMainFrame* frame = GetMainFrame();
        CPreviewWnd* preview = frame != nullptr ? frame->GetPreviewWnd() : nullptr;
        if (preview == nullptr)
            return;
        (void)preview->ShowItem(item, updateProperties); // an item no viewer shows leaves it empty
        // A viewer without a text empties the buffer and says so; the row then shows none.
        if (preview->GetViewer() != nullptr && infoSize > 0)
            (void)preview->GetViewer()->GetInfoText(infoText, infoSize);
    },
    [](UINT id) {
        // The high word 1 is the code Windows uses for accelerator commands. With lParam 0 there
        // is no control behind it, so the command runs through the frame's routing like a key
        // press.
        if (CMainFrame* frame = GetMainFrame())
            frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 1), 0);
    },
};

// Bounds of the id range that the message map gives to OnTogglePane and OnUpdateTogglePane. An id
// inside the range that TogglePane does not list gets a disabled item and no action, so a new pane
// command needs a case there too.
constexpr UINT ID_VIEW_FIRST_PANE = ID_VIEW_TOOLBAR;
constexpr UINT ID_VIEW_LAST_PANE = ID_VIEW_PROPERTIES;

// The file list's own commands, routed to it in every mode.
constexpr UINT ID_FILELIST_FIRST = ID_LIST_BACK;
constexpr UINT ID_FILELIST_LAST = ID_LIST_UP;

// The file list's commands on its rows, which the frame's menus and keys also offer: they act on
// the list while the browser is in front, and in edit mode while the list has the focus (its own
// Del key acts there too); otherwise in edit mode the keys are the picture's.
bool IsFileListRowCommand(UINT id) {
    // Both range tests include their end ids. Renumbering the list commands so that a foreign id
    // falls between the ends would send that id to the file list as well.
    return (id >= ID_LIST_CUT && id <= ID_LIST_OPTIONS) ||
           (id >= ID_LIST_RATING_FIRST && id <= ID_LIST_RATING_NONE) ||
           id == ID_PREVIEW_AS_THUMBNAILS || id == ID_PREVIEW_AS_BOOK;
}

// Commands that the frame handles while the preview is in front; OnCmdMsg hands the remaining ones
// to the preview, apart from those it has already given to the file list or the tree. A new entry
// goes where its numeric value belongs, not where its name fits.
constexpr UINT kBrowseCommands[] = {
    ID_FILE_OPEN_AS,
    ID_TOOLS_PREFERENCES,
    ID_VIEW_TOOLBAR,
    ID_VIEW_STATUS_BAR,
    ID_VIEW_FILELIST,
    ID_VIEW_FOLDERTREE,
    ID_VIEW_SEARCH,
    ID_VIEW_ORGANIZER,
    ID_VIEW_PROPERTIES,
    ID_VIEW_FULL_WINDOW,
    ID_TREE_REFRESH,
    ID_VIEW_BROWSE_MODE,
    ID_TREE_WATCH,
    ID_VIEW_TO_TRAY,
    ID_EDIT_EMPTY_CLIPBOARD,
    ID_TRAY_RESTORE,
    ID_CAPTURE_SCREEN,
    ID_CAPTURE_WINDOW,
    ID_CAPTURE_CLIENT,
    ID_CAPTURE_MAIN_WINDOW,
    ID_CAPTURE_PICK_WINDOW,
    ID_CAPTURE_RECTANGLE,
    ID_CAPTURE_ELLIPSE,
    ID_CAPTURE_FREEHAND,
    ID_CAPTURE_COLOR,
    ID_CAPTURE_LAST_AREA,
    ID_CAPTURE_CURSOR,
    ID_CAPTURE_ICON_LIST,
    ID_CAPTURE_HOT_KEYS,
    ID_CAPTURE_OPTIONS,
    ID_VIEW_FULL_SCREEN,
    ID_VIEW_CLOSE_VIEWER,
    ID_TOOLS_ICON_WIZARD,
    ID_TOOLS_BATCH,
    ID_TOOLS_CONTACT_SHEET,
    ID_TOOLS_BATCH_RENAME,
    ID_TOOLS_BATCH_FILE_TIME,
    ID_TOOLS_CHECKSUM,
    ID_TOOLS_CATEGORIES,
    ID_VIEW_LOOK_BLUE,
    ID_VIEW_LOOK_BLACK,
    ID_VIEW_LOOK_AQUA,
    ID_VIEW_LOOK_SILVER,
    ID_FILE_OPEN,
    ID_FILE_MRU_FILE1,
    ID_FILE_MRU_FILE2,
    ID_FILE_MRU_FILE3,
    ID_FILE_MRU_FILE4,
    ID_APP_ABOUT,
    ID_APP_EXIT,
    ID_HELP,
};
// The shorter list for the time the full-screen viewer is open. ID_FILE_OPEN, for example, stands
// in the browse list but not here, so it reaches the frame in browse mode and the viewer window
// while that is open.
constexpr UINT kViewerCommands[] = {ID_VIEW_TOOLBAR,     ID_VIEW_STATUS_BAR,   ID_VIEW_FILELIST,
                                    ID_VIEW_FOLDERTREE,  ID_VIEW_SEARCH,       ID_VIEW_ORGANIZER,
                                    ID_VIEW_PROPERTIES,  ID_VIEW_FULL_WINDOW,  ID_TREE_REFRESH,
                                    ID_VIEW_BROWSE_MODE, ID_TREE_WATCH,        ID_VIEW_TO_TRAY,
                                    ID_TRAY_RESTORE,     ID_VIEW_CLOSE_VIEWER, ID_VIEW_LOOK_BLUE,
                                    ID_VIEW_LOOK_BLACK,  ID_VIEW_LOOK_AQUA,    ID_VIEW_LOOK_SILVER,
                                    ID_APP_ABOUT,        ID_APP_EXIT,          ID_HELP};
// Binary search needs them ascending.
static_assert(std::is_sorted(std::begin(kBrowseCommands), std::end(kBrowseCommands)));
// is_sorted lets equal neighbours pass, so a doubled id would not be caught by these two checks.
static_assert(std::is_sorted(std::begin(kViewerCommands), std::end(kViewerCommands)));
// Pins the lengths, so adding or dropping an entry stops the build until the number here is
// changed along with it.
static_assert(std::size(kBrowseCommands) == 51 && std::size(kViewerCommands) == 21);

// TRUE while SetPanesHidden, HideMainWindow or ShowMainWindow moves windows about. The viewers
// read it through isLayoutChanging, so it must be back to FALSE before the front window is told
// its final size.
BOOL g_layoutChanging = FALSE;
// Goes with m_viewer: set once the viewer's window exists and cleared as soon as it is destroyed.
// The file list asks for it through a plain function, without needing the frame.
BOOL g_viewerOpen = FALSE;
// Copy of m_panesHidden for callers without a frame. It is written at the end of SetPanesHidden,
// so during the change it still gives the old state.
BOOL g_panesHidden = FALSE;
// The full-screen viewer's play state across a trip out of sight; 2 when it was playing.
int g_hiddenViewerPlayState = 0;

// The image viewers reach the frame and the document through these calls.
void InstallViewerHostCalls() {
    GetViewerHostCalls().showPreviewInfo = [](int page) {
        if (CMainFrame* frame = GetMainFrame())
            frame->ShowPreviewInfo(page);
    };
    // Takes ownership of the page at once, so the early returns give it up through ImagePtr. The
    // switch to edit mode is refused while the full-screen viewer is open, and then the document
    // is never touched.
    GetViewerHostCalls().editPage = [](CRasterImage* page, const char* path) {
        ImagePtr owned(page);
        CMainFrame* frame = GetMainFrame();
        if (frame == nullptr || !frame->SetBrowseMode(FALSE))
            return;
        // The copy made for the document is its own; a failure is reported there.
        CImagoroDoc* document = frame->GetActiveImageDocument();
        // A non-zero answer means that the page now belongs to the document, so the local owner
        // must let go of it; otherwise the same image would be deleted twice.
        if (document != nullptr && document->SetImage(page, FALSE, path) != 0)
            (void)owned.release();
    };
    GetViewerHostCalls().showProperties = [](CContentViewer* viewer, FileListItem* item, int page) {
        CMainFrame* frame = GetMainFrame();
        if (frame != nullptr && frame->GetPropertiesPane() != nullptr)
            frame->GetPropertiesPane()->SetSelection(viewer, item, FALSE, page);
    };
    GetViewerHostCalls().isLayoutChanging = IsFrameLayoutChanging;
    GetViewerHostCalls().isPanesHidden = IsFramePanesHidden;
    GetViewerHostCalls().playRealMedia = [] {
        return GetImagoroApp() != nullptr && GetImagoroApp()->m_settings.prefs.playRealMedia != 0;
    };
}

} // namespace

// The cast gives null both when there is no main window and when it is of another class, so
// callers have to test the result.
CMainFrame* GetMainFrame() {
    return dynamic_cast<CMainFrame*>(AfxGetMainWnd());
}

BOOL IsBrowseRoutedCommand(UINT id) {
    return std::binary_search(std::begin(kBrowseCommands), std::end(kBrowseCommands), id);
}

BOOL IsViewerRoutedCommand(UINT id) {
    return std::binary_search(std::begin(kViewerCommands), std::end(kViewerCommands), id);
}

BOOL IsFrameLayoutChanging() {
    return g_layoutChanging;
}

BOOL IsFrameViewerOpen() {
    return g_viewerOpen;
}

BOOL IsFramePanesHidden() {
    return g_panesHidden;
}

// Fills in size and position when the width or the height is still CW_USEDEFAULT; one default
// value is enough to replace both. A size that is given in full stays as it is, and so does
// everything when the work area is empty.
void PlaceFirstWindow(const RECT& work, CREATESTRUCT& create) {
    if (create.cx != CW_USEDEFAULT && create.cy != CW_USEDEFAULT)
        return;
    int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    if (workWidth <= 0 || workHeight <= 0)
        return;
    int width = FRAME_DEFAULT_WIDTH, height = FRAME_DEFAULT_HEIGHT;
    // The smaller of the two ratios is used for both sides, which keeps the proportions and makes
    // both fit. A work area with half the default width and three quarters of the default height
    // gives 0.5, so both sides are halved.
    if (workWidth < width || workHeight < height) {
        double scale = std::min(static_cast<double>(workWidth) / FRAME_DEFAULT_WIDTH,
                                static_cast<double>(workHeight) / FRAME_DEFAULT_HEIGHT);
        width = static_cast<int>(std::lround(FRAME_DEFAULT_WIDTH * scale));
        height = static_cast<int>(std::lround(FRAME_DEFAULT_HEIGHT * scale));
    }
    create.cx = width;
    create.cy = height;
    // Centred across, but only a quarter of the spare height goes above. With 200 pixels to spare
    // each way the window starts 100 from the left and 50 from the top of the work area.
    create.x = work.left + (workWidth - width) / 2;
    create.y = work.top + (workHeight - height) / 4;
}

// The pane width depends on how the frame was created. For a client area of 1200 by 800 a frame of
// the default size gets panes of 220 by 400, and one of another size gets a quarter of the width,
// 300 by 400. A first window that was scaled down for a small screen counts as another size.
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
ON_WM_SETFOCUS()
ON_MESSAGE(WM_ACTIVATE, OnActivate)
ON_MESSAGE(AFX_WM_RESETTOOLBAR, OnResetToolBar)
ON_MESSAGE(UM_ASK_PASSWORD, OnAskPassword)
ON_MESSAGE(UM_OPEN_FILE_ATOM, OnOpenFileAtom)
ON_MESSAGE(UM_TRAY_NOTIFY, OnTrayNotify)
ON_MESSAGE(WM_DROPFILES, OnDropFiles)
ON_MESSAGE(WM_DISPLAYCHANGE, OnDisplayChange)
ON_WM_QUERYNEWPALETTE()
ON_WM_PALETTECHANGED()
ON_COMMAND(ID_VIEW_TO_TRAY, OnToTray)
ON_UPDATE_COMMAND_UI(ID_VIEW_TO_TRAY, OnUpdateToTray)
ON_COMMAND(ID_TRAY_RESTORE, OnFromTray)
ON_COMMAND(ID_HELP, OnHelp)
ON_COMMAND(ID_VIEW_FULL_WINDOW, OnViewFullWindow)
ON_COMMAND(ID_VIEW_FULL_SCREEN, OnViewFullScreen)
ON_UPDATE_COMMAND_UI(ID_VIEW_FULL_SCREEN, OnUpdateViewFullScreen)
ON_COMMAND(ID_VIEW_CLOSE_VIEWER, OnCloseViewer)
ON_UPDATE_COMMAND_UI(ID_VIEW_CLOSE_VIEWER, OnUpdateCloseViewer)
ON_UPDATE_COMMAND_UI(ID_VIEW_FULL_WINDOW, OnUpdateViewFullWindow)
ON_COMMAND_RANGE(ID_VIEW_FIRST_PANE, ID_VIEW_LAST_PANE, OnTogglePane)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_FIRST_PANE, ID_VIEW_LAST_PANE, OnUpdateTogglePane)
ON_COMMAND_RANGE(ID_VIEW_LOOK_BLUE, ID_VIEW_LOOK_SILVER, OnApplicationLook)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_LOOK_BLUE, ID_VIEW_LOOK_SILVER, OnUpdateApplicationLook)
ON_COMMAND(ID_TOOLS_CATEGORIES, OnCatalogCleanup)
ON_COMMAND(ID_VIEW_BROWSE_MODE, OnToggleBrowseMode)
ON_UPDATE_COMMAND_UI(ID_VIEW_BROWSE_MODE, OnUpdateToggleBrowseMode)
ON_COMMAND(ID_FILE_SELECT_SOURCE, OnFileSelectSource)
ON_COMMAND(ID_FILE_ACQUIRE, OnFileAcquire)
ON_MESSAGE(UM_SCAN_FIRST_IMAGE, OnScanFirstImage)
ON_MESSAGE(UM_SCAN_NEXT_IMAGE, OnScanNextImage)
ON_MESSAGE(WM_SCAN_SOURCE_EVENT, OnScanSourceEvent)
ON_COMMAND_RANGE(ID_CAPTURE_SCREEN, ID_CAPTURE_LAST_AREA, OnCaptureCommand)
ON_COMMAND(ID_CAPTURE_CURSOR, OnCaptureCursor)
ON_UPDATE_COMMAND_UI_RANGE(ID_CAPTURE_SCREEN, ID_CAPTURE_CURSOR, OnUpdateCaptureCommand)
ON_MESSAGE(UM_REGION_SELECTED, OnRegionSelected)
ON_MESSAGE(UM_CAPTURE_END, OnCaptureEnd)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONUP()
ON_WM_TIMER()
ON_COMMAND(ID_CAPTURE_HOT_KEYS, OnCaptureHotKeys)
ON_UPDATE_COMMAND_UI(ID_CAPTURE_HOT_KEYS, OnUpdateCaptureHotKeys)
ON_COMMAND(ID_CAPTURE_OPTIONS, OnCaptureOptions)
ON_COMMAND(ID_CAPTURE_ICON_LIST, OnCaptureIconList)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() : CDocumentFrame(this), m_prefs(DefaultFramePreferences()) {
    // Only the object is made here; CreatePanes gives it its window later. Code that finds a pane
    // through GetPropertiesPane can therefore meet one without a window.
    m_propertiesPane = std::make_unique<CPropertiesPane>();
    // Gets the two message numbers that WindowProc compares with incoming messages.
    picGetMsgs(&m_monitorMouseMessage, &m_monitorKeyMessage);
}

CMainFrame::~CMainFrame() {
    // The preview window is a child: the frame's window took its window with it. The panes go
    // in this order, the file list that the others were given last.
    m_preview.reset();
    m_folderTreePane.reset();
    m_searchPane.reset();
    m_organizerPane.reset();
    m_propertiesPane.reset();
    m_fileListPane.reset();
}

// Registers the frame's own window class the first time, loads the settings and settles the first
// size. The settings have to be loaded before the window exists, because OnCreate and CreatePanes
// take the colour style and the file list's block from m_prefs.
BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& create) {
    // A call without a module handle is answered with success and changes nothing: without the
    // handle neither the class lookup nor the registration below could be done.
    if (create.hInstance == nullptr)
        return TRUE;
    if (!CFrameWndEx::PreCreateWindow(create))
        return FALSE;
    WNDCLASS existing;
    // Registered once per module: when the class is already known, a later frame goes straight on.
    // The new class is a copy of the one the framework chose, so it keeps that window procedure
    // and cursor.
    if (!GetClassInfo(create.hInstance, MAIN_WINDOW_CLASS, &existing)) {
        WNDCLASS base;
        if (!GetClassInfo(create.hInstance, create.lpszClass, &base))
            return FALSE;
        // With these two styles Windows would repaint the whole client area at each change of
        // size, and the frame would flicker behind its panes.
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
    // Kept for OnCreate, where DockingPaneSize compares it with the default size. If the work area
    // could not be read, CW_USEDEFAULT stays in it and the panes get the proportional width.
    m_createdSize = SIZE{create.cx, create.cy};
    return TRUE;
}

// Creates the menu bar, the tool bar and the status bar, and stops at the first that fails;
// OnCreate then gives up the window. The status bar has four parts: 0 stretches, 1 holds the
// progress bar, 2 the image text and 3 the item count.
BOOL CMainFrame::CreateBars() {
    std::string title;
    if (!m_wndMenuBar.Create(this))
        return FALSE;
    m_wndMenuBar.SetPaneStyle(m_wndMenuBar.GetPaneStyle() | CBRS_SIZE_DYNAMIC | CBRS_TOOLTIPS |
                              CBRS_FLYBY);
    AfxLoadString(IDS_MENU_BAR_TITLE, title);
    m_wndMenuBar.SetWindowText(title.c_str());
    CMFCPopupMenu::SetForceMenuFocus(FALSE);

    if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT,
                               WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS |
                                   CBRS_FLYBY | CBRS_SIZE_DYNAMIC) ||
        !m_wndToolBar.LoadToolBar(IDR_MAINFRAME))
        return FALSE;
    AfxLoadString(IDS_TOOL_BAR_TITLE, title);
    m_wndToolBar.SetWindowText(title.c_str());

    if (!m_wndStatusBar.Create(this))
        return FALSE;
    // Zero is the separator id, so no indicator string is loaded for a part; the texts come from
    // SetImageInfoText and SetItemCountText.
    const UINT indicators[4] = {0, 0, 0, 0};
    m_wndStatusBar.SetIndicators(indicators, 4);
    // This string is used as a printf format with a single int, here and in SetItemCountText, so
    // each translation has to keep exactly one integer conversion.
    AfxLoadString(IDS_ITEM_COUNT, m_itemCountFormat);
    char sample[128];
    std::snprintf(sample, sizeof sample, "%dx%dxAA - xxxx", 30000, 30000);
    char count[128];
    // 0x7FFFFFFF is 2147483647, the largest count an int can hold. Measuring its ten digits gives
    // a part wide enough for smaller counts too.
    std::snprintf(count, sizeof count, m_itemCountFormat.c_str(), 0x7FFFFFFF);
    m_wndStatusBar.SetPaneInfo(0, 0, SBPS_STRETCH, 0);
    m_wndStatusBar.SetPaneInfo(1, 0, SBPS_NORMAL, 100);
    m_wndStatusBar.SetPaneInfo(2, 0, SBPS_NORMAL, m_wndStatusBar.GetTextWidth(sample));
    m_wndStatusBar.SetPaneInfo(3, 0, SBPS_NORMAL, m_wndStatusBar.GetTextWidth(count));
    return TRUE;
}

// Makes the five panes and links them to the file list. Nothing is docked yet: OnCreate does that
// once docking is enabled. A FALSE leaves the panes already made to the members that own them.
BOOL CMainFrame::CreatePanes() {
    // The file list on the left and the folder tree that fills it. The list reads its part of
    // the settings before its window exists, so the read widths, order and view are used.
    RECT paneRect = {0, 0, m_paneSize.cx, m_paneSize.cy};
    m_fileListPane = std::make_unique<CFileListPane>();
    {
        CMemoryByteStream stream;
        stream.Attach(m_prefs.fileList, FILE_LIST_PREFERENCES_SIZE, GENERIC_READ, 0);
        // Settings that cannot be read leave the list's defaults.
        (void)m_fileListPane->List().SerializeSettings(stream);
    }
    // The list's window has to exist before the panes below are made, since the tree, the search
    // pane and the organizer are handed its window handle, which is null until then.
    if (!m_fileListPane->Create("Files", this, paneRect, TRUE, ID_PANE_FILELIST,
                                WS_CHILD | WS_VISIBLE | CBRS_LEFT))
        return FALSE;
    m_folderTreePane = std::make_unique<CFolderTreePane>(m_fileListPane->List().m_hWnd);
    if (!m_folderTreePane->Create("Folders", this, paneRect, TRUE, ID_PANE_FOLDERTREE,
                                  WS_CHILD | WS_VISIBLE | CBRS_LEFT))
        return FALSE;
    // The search pane, a tab of the tree; its searches go to the file list.
    m_searchPane = std::make_unique<CSearchPane>();
    m_searchPane->SetFileList(m_fileListPane->List().m_hWnd);
    std::string searchCaption;
    AfxLoadString(IDS_SEARCH_PANE_CAPTION, searchCaption);
    if (!m_searchPane->Create(searchCaption.c_str(), this, paneRect, TRUE, ID_PANE_SEARCH,
                              WS_CHILD | WS_VISIBLE | CBRS_LEFT))
        return FALSE;
    // Also passes the list on to the preview, which OnCreate has already made by now.
    SetFileList(m_fileListPane->List().m_hWnd);
    // From here the file list can call into the frame, so the preview and the status bar it
    // reaches must exist. OnDestroy takes the hooks out again.
    SetFileListFrameHooks(&kFrameHooks);
    // The organizer on the right; a context menu of its tree hands its close back through the
    // frame.
    m_organizerPane = std::make_unique<COrganizerPane>(m_fileListPane->List().m_hWnd);
    if (!m_organizerPane->Create("Organizer", this, paneRect, TRUE, ID_PANE_ORGANIZER,
                                 WS_CHILD | WS_VISIBLE | CBRS_RIGHT))
        return FALSE;
    SetOrganizerMenuClosedHandler([](COrganizerTreeCtrl* tree, BOOL closedWithEscape) {
        tree->OnContextMenuClosed(closedWithEscape);
    });
    // The properties pane, a tab of the organizer; its database page applies fields to the
    // file list's selection.
    std::string propertiesCaption;
    AfxLoadString(IDS_PROPERTIES_CAPTION, propertiesCaption);
    if (!m_propertiesPane->Create(propertiesCaption.c_str(), this, paneRect, TRUE,
                                  ID_PANE_PROPERTIES, WS_CHILD | WS_VISIBLE | CBRS_RIGHT))
        return FALSE;
    m_propertiesPane->SetLinkedWnd(&m_fileListPane->List());
    return TRUE;
}

// The order matters: the bars come first, then the preview, then the panes that refer to it
// through the frame, and docking last. Each failure returns -1, which makes Windows abandon the
// window.
int CMainFrame::OnCreate(LPCREATESTRUCT create) {
    if (CFrameWndEx::OnCreate(create) == -1)
        return -1;
    CMFCVisualManagerOffice2007::SetStyle(
        static_cast<CMFCVisualManagerOffice2007::Style>(m_prefs.colorStyle));

    if (!CreateBars())
        return -1;

    RECT client;
    GetClientRect(&client);
    // Measured while nothing is docked, so the client area is still the whole inside of the frame.
    // CreatePanes needs the result for the starting rectangle of its panes.
    m_paneSize = DockingPaneSize(client, m_createdSize.cx, m_createdSize.cy);

    // The view the document template made is the centre window; a frame without one is no
    // frame to work in.
    if (GetDlgItem(ID_CENTRE_FRONT) == nullptr)
        return -1;
    // Browse mode's centre waits hidden behind the view.
    m_preview = std::make_unique<CPreviewWnd>();
    // Created without WS_VISIBLE and under the hidden id, so GetViewMode goes on finding the
    // document's view in front and the frame starts in edit mode.
    if (!m_preview->Create(this, WS_CHILD, ID_CENTRE_HIDDEN)) {
        m_preview.reset();
        return -1;
    }
    InstallViewerHostCalls();

    if (!CreatePanes())
        return -1;

    // The frame must accept docking before a bar or pane is docked to it, and each bar must allow
    // it for itself before DockPane is called.
    EnableDocking(CBRS_ALIGN_ANY);
    EnableAutoHidePanes(CBRS_ALIGN_ANY);
    m_wndMenuBar.EnableDocking(CBRS_ALIGN_ANY);
    m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
    // The menu bar is docked before the tool bar, so it takes the first row.
    DockPane(&m_wndMenuBar);
    DockPane(&m_wndToolBar);
    DockFramePanes();
    DragAcceptFiles(m_hWnd, TRUE);
    return 0;
}

// Finds a pane by control id among the frame's children and not through the members. The answer is
// null when the window does not exist or is no dockable pane, and callers have to allow for that.
CDockablePane* CMainFrame::PaneById(UINT id) const {
    return dynamic_cast<CDockablePane*>(GetDlgItem(static_cast<int>(id)));
}

// Sets up the standard arrangement: the file list on the left with the folder tree below it and
// the search pane as a tab of the tree, the organizer on the right with the properties pane as its
// tab. When a pane's partner is missing, it docks to the next best place, in the end the frame's
// own side.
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

// Saves the state while the panes still exist. The list's settings are copied into m_prefs first
// and SaveSettings comes after, or the saved block would be the one read at the start.
void CMainFrame::OnDestroy() {
    m_hotKeys.UnregisterHotKeys();
    // The help window is the frame's: it goes with it.
    m_help.reset();
    // The normal placement is the one saved.
    SetPanesHidden(FALSE);
    // Taken out before the panes go, so the list and the organizer can no longer call into a frame
    // that is being destroyed.
    SetFileListFrameHooks(nullptr);
    SetOrganizerMenuClosedHandler(nullptr);
    if (m_fileListPane != nullptr) {
        CMemoryByteStream stream;
        // With no name the stream is used as a memory block, and Detach hands that block over to
        // be freed here. It is copied only when its length is exactly FILE_LIST_PREFERENCES_SIZE;
        // after a failure or with another length the settings already in m_prefs stay.
        if (stream.Open(nullptr, GENERIC_WRITE) &&
            m_fileListPane->List().SerializeSettings(stream)) {
            int64_t length = 0;
            const std::unique_ptr<void, FreeDeleter> block(stream.Detach(&length));
            if (block != nullptr && length == FILE_LIST_PREFERENCES_SIZE)
                std::memcpy(m_prefs.fileList, block.get(), FILE_LIST_PREFERENCES_SIZE);
        }
    }
    if (CImagoroApp* app = GetImagoroApp())
        app->SaveSettings(this);
    Default();
}

LRESULT CMainFrame::OnAskPassword(WPARAM, LPARAM lParam) {
    return AnswerAskPassword(m_hWnd, lParam);
}

// A reset brings back the plain buttons of the resource, so the zoom box has to be put in again
// each time this message comes for the main tool bar. Messages for other tool bars are left alone.
LRESULT CMainFrame::OnResetToolBar(WPARAM wParam, LPARAM) {
    if (wParam != IDR_MAINFRAME)
        return 0;
    // The zoom button becomes the zoom box, with the picture of the button it replaces.
    CZoomComboBoxButton zoom(ID_VIEW_ZOOM, m_wndToolBar.CommandToIndex(ID_VIEW_ZOOM), 80);
    zoom.AddZoomItems();
    m_wndToolBar.ReplaceButton(ID_VIEW_ZOOM, zoom);
    return 0;
}

// Translates a View command into the bar or pane it shows and hides, for the command and its
// update handler alike. The two bars are members and cannot be null; the panes are looked up and
// can be.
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
    // Asks for the opposite of what is shown now. The layout is worked out at once, as delay is
    // FALSE, and the pane is not made the active one.
    ShowPane(pane, !IsPaneShown(pane), FALSE, FALSE);
}

void CMainFrame::OnUpdateTogglePane(CCmdUI* cmdUI) {
    CBasePane* pane = TogglePane(cmdUI->m_nID);
    cmdUI->Enable(pane != nullptr);
    cmdUI->SetCheck(pane != nullptr && IsPaneShown(pane) ? 1 : 0);
}

void CMainFrame::OnApplicationLook(UINT id) {
    // The distance from the first id is used directly as the style number: ID_VIEW_LOOK_BLUE gives
    // 0, the id after it 1. The ids must therefore be consecutive and in the order of the visual
    // manager's Style values.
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

// Part 2 of the status bar was sized in CreateBars from a sample text; a null text clears it.
void CMainFrame::SetImageInfoText(LPCSTR text) {
    m_wndStatusBar.SetPaneText(2, text != nullptr ? text : "", TRUE);
}

void CMainFrame::SetItemCountText(int count) {
    char text[128];
    std::snprintf(text, sizeof text, m_itemCountFormat.c_str(), count);
    m_wndStatusBar.SetPaneText(3, text, TRUE);
}

// One number carries the whole protocol: a value above 100 starts a bar that runs to 100, 0 to 100
// moves it, and a negative value removes it. A job could send 101, then 0, 50 and 100, and finally
// -1.
void CMainFrame::SetProgress(int value) {
    if (value < 0)
        m_wndStatusBar.EnablePaneProgressBar(1, -1);
    else if (value > 100)
        m_wndStatusBar.EnablePaneProgressBar(1, 100, TRUE);
    else
        m_wndStatusBar.SetPaneProgress(1, value, TRUE);
}

// Works the mode out afresh from the windows, so there is no stored mode to fall out of step. At
// most one of VIEWER, BROWSE and EDIT is set, and PANES_HIDDEN can be added to it. When one of the
// three is set, the front window is not null; OnCmdMsg relies on that. The argument may be null if
// only the mode is wanted.
int CMainFrame::GetViewMode(CWnd** front) const {
    int mode = m_panesHidden ? FRAME_MODE_PANES_HIDDEN : 0;
    CWnd* window = nullptr;
    // Tested first because the open viewer holds ID_CENTRE_FRONT itself and is neither the preview
    // nor looked for as one below.
    if (m_viewer != nullptr && m_viewer->m_hWnd != nullptr) {
        mode |= FRAME_MODE_VIEWER;
        window = m_viewer;
    } else if (CWnd* centre = GetDlgItem(static_cast<int>(ID_CENTRE_FRONT))) {
        if (centre == m_preview.get()) {
            mode |= FRAME_MODE_BROWSE;
            window = centre;
        } else if (dynamic_cast<CView*>(centre) != nullptr) {
            mode |= FRAME_MODE_EDIT;
            window = centre;
        }
    }
    if (front != nullptr)
        *front = window;
    return mode;
}

// The preview keeps up with the list's selection in browse mode, and also while it waits under the
// full-screen viewer, so that it shows the right item when the viewer closes. In edit mode it does
// not follow.
bool CMainFrame::PreviewFollowsList() const {
    const int mode = GetViewMode();
    if ((mode & FRAME_MODE_BROWSE) != 0)
        return true;
    return (mode & FRAME_MODE_VIEWER) != 0 && m_preview != nullptr &&
           GetDlgItem(static_cast<int>(ID_CENTRE_UNDER_VIEWER)) == m_preview.get();
}

// Swaps the document's view and the preview in the centre. It returns the mode now in force, also
// when that was already the case, and 0 when the switch was refused.
int CMainFrame::SetBrowseMode(BOOL browse) {
    CWnd* front = nullptr;
    const int mode = GetViewMode(&front);
    // The viewer holds the front id while it is open, and another window waits underneath under an
    // id of its own. A swap now would mix up the ids that OnCloseViewer relies on.
    if ((mode & FRAME_MODE_VIEWER) != 0)
        return 0;
    const int wanted = browse ? FRAME_MODE_BROWSE : FRAME_MODE_EDIT;
    if ((mode & wanted) != 0)
        return wanted;
    CWnd* next = browse ? static_cast<CWnd*>(m_preview.get()) : static_cast<CWnd*>(GetActiveView());
    // The new window is checked before the old one is touched, so a refusal leaves the centre as
    // it was.
    if (next == nullptr || next->m_hWnd == nullptr)
        return 0;
    // The old window gives up the front id before the new one receives it; with two children under
    // the same id, GetDlgItem could find the wrong one.
    if (front != nullptr) {
        ::SetWindowLongPtr(front->m_hWnd, GWLP_ID, ID_CENTRE_HIDDEN);
        front->ShowWindow(SW_HIDE);
    }
    ::SetWindowLongPtr(next->m_hWnd, GWLP_ID, ID_CENTRE_FRONT);
    next->ShowWindow(SW_SHOW);
    // The properties pane and the image text follow the window now in front; -1 lets the preview's
    // viewer name its own page.
    if (browse)
        ShowPreviewInfo(-1);
    else
        ShowDocumentProperties();
    RecalcLayout();
    return wanted;
}

// Shows a folder as if the user had picked it in the tree. It returns FALSE without a tree, while
// the full-screen viewer is open, and for a folder that the tree cannot find; in the last case
// browse mode has already been switched on.
BOOL CMainFrame::BrowseFolder(const char* path) {
    if (m_folderTreePane == nullptr || m_folderTreePane->Tree().m_hWnd == nullptr ||
        (SetBrowseMode(TRUE) & FRAME_MODE_BROWSE) == 0)
        return FALSE;
    CFolderTreeCtrl& tree = m_folderTreePane->Tree();
    HTREEITEM item = tree.FindItemByPidl(path, TRUE);
    if (item == nullptr)
        return FALSE;
    // The tree in front of its tabs, so that the user sees where the list comes from.
    ShowPane(m_folderTreePane.get(), TRUE, FALSE, TRUE);
    tree.EnsureVisible(item);
    // Selecting the item lists its folder, as a click on it does.
    tree.SelectItem(item);
    return TRUE;
}

// Fills the properties pane and the image text for edit mode. The document writes the image text
// itself; without an image document the pane gets an empty selection with page -1 and the text is
// cleared here.
void CMainFrame::ShowDocumentProperties() {
    if (CImagoroDoc* document = GetActiveImageDocument()) {
        document->UpdateImageInfoText();
        if (m_propertiesPane != nullptr)
            m_propertiesPane->SetSelection(nullptr, document->NewShownFileItem(), TRUE,
                                           document->GetImagePageIndex(0));
    } else {
        if (m_propertiesPane != nullptr)
            m_propertiesPane->SetSelection(nullptr, nullptr, FALSE, -1);
        SetImageInfoText("");
    }
}

// Does the same for the preview. A page other than -1 is passed on as given. For -1, a viewer that
// answers length 0 and position 3 gives page 3, while a length of 12000 gives page 0; without a
// viewer the -1 goes through to the pane.
void CMainFrame::ShowPreviewInfo(int page) {
    char text[128] = "";
    CContentViewer* viewer = m_preview != nullptr ? m_preview->GetViewer() : nullptr;
    if (viewer != nullptr) {
        (void)viewer->GetInfoText(text, sizeof text); // none leaves the text empty
        if (page == -1) {
            // The viewer's own page: its position when it answers a length of 0 (a picture
            // with pages), else the first.
            page = 0;
            int64_t length = -1;
            BOOL seconds = FALSE;
            int64_t position = 0;
            if (SUCCEEDED(viewer->GetLength(&length, &seconds)) && length == 0 &&
                SUCCEEDED(viewer->GetPosition(&position)))
                page = static_cast<int>(position);
        }
    }
    if (m_propertiesPane != nullptr)
        m_propertiesPane->SetSelection(
            viewer, m_preview != nullptr ? m_preview->GetItem() : nullptr, FALSE, page);
    SetImageInfoText(text);
}

// Kept by the frame as well as the preview, because OnViewFullScreen gives it to each new viewer
// and the menu item checks its row count.
void CMainFrame::SetFileList(HWND list) {
    m_fileList = list;
    if (m_preview != nullptr)
        m_preview->SetFileList(list);
}

// Opens the full-screen viewer over whatever is in the centre. The window below is hidden and
// renumbered, not destroyed, and OnCloseViewer puts it back. A second call while a viewer is open
// does nothing.
void CMainFrame::OnViewFullScreen() {
    if (m_viewer != nullptr)
        return;
    CWnd* front = nullptr;
    const int mode = GetViewMode(&front);
    const bool preview = (mode & FRAME_MODE_BROWSE) != 0 && front == m_preview.get();
    if (preview) {
        // Saved before the pause; the other way round, the state to restore would be the paused
        // one.
        m_preview->SavePlayState();
        (void)m_preview->Pause(); // a pause refused leaves it as it was
    }
    // Held until its window exists, which then deletes it as it goes.
    std::unique_ptr<CViewWnd> made(static_cast<CViewWnd*>(RUNTIME_CLASS(CViewWnd)->CreateObject()));
    if (made == nullptr)
        return;
    CViewWnd* viewer = made.get();
    // Set before the window is created and Play is called, so the show already has its list when
    // it starts.
    viewer->m_slideShow = true;
    viewer->SetItemList(m_fileList);
    // Moving the old window to ID_CENTRE_UNDER_VIEWER frees the front id for the viewer created
    // next, and marks the window to return to.
    if (front != nullptr) {
        front->ShowWindow(SW_HIDE);
        ::SetWindowLongPtr(front->m_hWnd, GWLP_ID, ID_CENTRE_UNDER_VIEWER);
    }
    const RECT empty = {0, 0, 0, 0};
    // If the window cannot be made, the steps above are undone in full: the object is freed, the
    // old window gets its id back and is shown, and the preview plays on if it did before.
    if (!viewer->Create(this, WS_CHILD | WS_VISIBLE, empty, ID_CENTRE_FRONT)) {
        made.reset();
        if (front != nullptr) {
            ::SetWindowLongPtr(front->m_hWnd, GWLP_ID, ID_CENTRE_FRONT);
            front->ShowWindow(SW_SHOW);
        }
        if (preview)
            m_preview->RestorePlayState();
        return;
    }
    // From now on the object belongs to its own window and is deleted with it. m_viewer is a plain
    // pointer that must be cleared when that window is destroyed.
    made.release();
    if (m_propertiesPane != nullptr)
        m_propertiesPane->SetSelection(nullptr, nullptr, FALSE, -1);
    SetImageInfoText("");
    // Pointer and flag are set before the layout and Play, since anything that asks GetViewMode or
    // the file list's hook during those calls should already find the viewer open.
    m_viewer = viewer;
    g_viewerOpen = TRUE;
    RecalcLayout();
    (void)viewer->Play(); // a show that cannot go on stops itself
}

// Offered only when no viewer is open and the list has at least one row, as the show takes its
// pictures from there.
void CMainFrame::OnUpdateViewFullScreen(CCmdUI* cmdUI) {
    cmdUI->Enable(m_viewer == nullptr && m_fileList != nullptr &&
                  ::SendMessage(m_fileList, LVM_GETITEMCOUNT, 0, 0) > 0);
}

// Undoes OnViewFullScreen: the viewer goes, the window underneath gets the front id back, and the
// panes return if they were hidden.
void CMainFrame::OnCloseViewer() {
    CWnd* under = GetDlgItem(static_cast<int>(ID_CENTRE_UNDER_VIEWER));
    if (m_viewer == nullptr || under == nullptr)
        return;
    // The picture window deletes itself with its window.
    m_viewer->DestroyWindow();
    // The object is gone with its window, so the pointer is cleared before the calls below, which
    // look at m_viewer to decide what is in front.
    m_viewer = nullptr;
    g_viewerOpen = FALSE;
    ::SetWindowLongPtr(under->m_hWnd, GWLP_ID, ID_CENTRE_FRONT);
    RecalcLayout();
    under->ShowWindow(SW_SHOW);
    // Comes after the renumbering, because SetPanesHidden looks up the front window and sends it
    // its new size; earlier there would be none to find.
    SetPanesHidden(FALSE);
    if (under == m_preview.get()) {
        m_preview->RestorePlayState();
        ShowPreviewInfo(-1);
    } else {
        ShowDocumentProperties();
    }
}

void CMainFrame::OnUpdateCloseViewer(CCmdUI* cmdUI) {
    cmdUI->Enable(m_viewer != nullptr);
}

// Decides who gets a command or a menu update. The list's navigation commands and the tree's two
// commands go to those controls in each mode, then the row commands to the list where they apply.
// What is left goes to the viewer or the preview unless its table names it for the frame; in edit
// mode the framework's normal route through view and document applies.
BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // During a capture or a running operation nothing is routed, so commands have no effect and
    // their menu items find no handler.
    if (m_capture.IsCaptureRunning() || AfxInOperation())
        return FALSE;
    // The file list's commands are the list's, and the tree's refresh and watch commands the
    // tree's, in every mode.
    if (nID >= ID_FILELIST_FIRST && nID <= ID_FILELIST_LAST)
        return m_fileListPane != nullptr && m_fileListPane->List().m_hWnd != nullptr &&
               m_fileListPane->List().OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    if (nID == ID_TREE_REFRESH || nID == ID_TREE_WATCH)
        return m_folderTreePane != nullptr && m_folderTreePane->Tree().m_hWnd != nullptr &&
               m_folderTreePane->Tree().OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    CWnd* front = nullptr;
    const int mode = GetViewMode(&front);
    // The zoom box shows the view's zoom; with the preview or the viewer in front there is no
    // picture of the view to show, and the box is empty (their handlers grey it).
    if (nID == ID_VIEW_ZOOM && nCode == CN_UPDATE_COMMAND_UI &&
        (mode & (FRAME_MODE_BROWSE | FRAME_MODE_VIEWER)) != 0)
        SetZoomComboText("", ID_VIEW_ZOOM);
    if ((mode & FRAME_MODE_VIEWER) == 0 && IsFileListRowCommand(nID) &&
        ((mode & FRAME_MODE_BROWSE) != 0 || FileListHasFocus()))
        return m_fileListPane != nullptr && m_fileListPane->List().m_hWnd != nullptr &&
               m_fileListPane->List().OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    if ((mode & FRAME_MODE_VIEWER) != 0) {
        if (IsViewerRoutedCommand(nID))
            return CFrameWndEx::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
        // The front window cannot be null here: GetViewMode sets the VIEWER bit only together with
        // the window. The same holds for BROWSE further down.
        return front->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    }
    if ((mode & FRAME_MODE_BROWSE) != 0) {
        if (IsBrowseRoutedCommand(nID))
            return CFrameWndEx::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
        return front->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    }
    return CFrameWndEx::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Walks up from the focused window through its parents. While a name is being edited, the first
// step meets the edit box and the second the list, so the answer is still true.
bool CMainFrame::FileListHasFocus() const {
    if (m_fileListPane == nullptr || m_fileListPane->List().m_hWnd == nullptr)
        return false;
    // The rename edit is the list's own child.
    for (HWND window = ::GetFocus(); window != nullptr; window = ::GetParent(window))
        if (window == m_fileListPane->List().m_hWnd)
            return true;
    return false;
}

// The base class comes before the frame's own keys, so accelerators win over HandleFrameKey. A
// message answered with TRUE is not dispatched any further.
BOOL CMainFrame::PreTranslateMessage(MSG* message) {
    // The scanner's source sees every message first while it is enabled.
    if (m_scan.PreTranslateMessage(message))
        return TRUE;
    if (CFrameWndEx::PreTranslateMessage(message))
        return TRUE;
    switch (message->message) {
    // Sends the wheel to the window under the pointer instead of the one with the focus. When both
    // are the same, or there is none under the pointer, the message takes its normal way.
    case WM_MOUSEWHEEL: {
        // The signed macros matter: on a monitor left of or above the main one the coordinates are
        // negative. For a target whose client area starts at 300, 250, a screen point of 500, 400
        // is sent on as 200, 150.
        POINT point = {GET_X_LPARAM(message->lParam), GET_Y_LPARAM(message->lParam)};
        HWND target = WindowFromPoint(point);
        if (target == nullptr || target == message->hwnd)
            return FALSE;
        // The program's wheel handlers take the point in their own client coordinates.
        ::ScreenToClient(target, &point);
        ::SendMessage(target, WM_MOUSEWHEEL, message->wParam,
                      MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
        return TRUE;
    }
    case WM_KEYDOWN:
        return HandleFrameKey(static_cast<UINT>(message->wParam), message->lParam);
    case WM_HOTKEY:
        return m_hotKeys.OnHotKeyMessage(message);
    default:
        return FALSE;
    }
}

// Called for key messages and also from WindowProc for keys that the input monitor reports. TRUE
// means that the key was used up.
BOOL CMainFrame::HandleFrameKey(UINT key, LPARAM) {
    // Capture comes first, so that a key pressed while picking, Escape included, is not also taken
    // as a request to close the viewer.
    if (m_capture.OnPickingKey(key))
        return TRUE;
    if (key == VK_PAUSE)
        return TogglePlayback();
    if (key != VK_ESCAPE)
        return FALSE;
    // Escape goes back one stage at a time: an open viewer is closed, and only without one are
    // hidden panes brought back. With neither, the key is left to others.
    if ((GetViewMode() & FRAME_MODE_VIEWER) != 0) {
        SendMessage(WM_COMMAND, ID_VIEW_CLOSE_VIEWER, 0);
        return TRUE;
    }
    if (m_panesHidden) {
        SetPanesHidden(FALSE);
        return TRUE;
    }
    return FALSE;
}

// Switches the layout without bars and panes on or off, with the front window covering the
// monitor. The argument is reduced to TRUE or FALSE first, as it is compared with the stored
// state; asking for the state already in force does nothing, so callers use it freely to get back
// to normal.
void CMainFrame::SetPanesHidden(BOOL on) {
    on = on ? TRUE : FALSE;
    if (on == m_panesHidden || m_hWnd == nullptr)
        return;
    m_panesHidden = on;
    g_layoutChanging = TRUE;
    CWnd* front = nullptr;
    GetViewMode(&front);
    // Worked out once here and used again at the end, so that the pause and the matching restore
    // are done for the same window.
    const bool previewInFront = m_viewer == nullptr && front != nullptr && front == m_preview.get();
    if (m_viewer != nullptr) {
        m_viewer->SetBackgroundColor(on ? RGB(0, 0, 0) : GetSysColor(COLOR_WINDOW));
    } else if (previewInFront) {
        m_preview->SavePlayState();
        (void)m_preview->Pause(); // a pause refused leaves it as it was
        m_preview->SetBareLayout(on);
    }
    if (on) {
        // The frame is restored before its rectangle is read, so m_savedRect holds the normal
        // size. Being maximised or minimised is remembered apart and put back on the way out.
        m_savedMaximized = IsZoomed(m_hWnd);
        m_savedMinimized = IsIconic(m_hWnd);
        if (m_savedMaximized || m_savedMinimized)
            RestoreWindow(m_hWnd);
        GetWindowRect(&m_savedRect);
        // The main screen's size is only the fallback for when the monitor nearest to the frame
        // cannot be queried.
        RECT monitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        MONITORINFO info = {sizeof(MONITORINFO), {}, {}, 0};
        if (GetMonitorInfo(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info))
            monitor = info.rcMonitor;
        // Must come before the measuring: with the panes gone, the front window has the borders
        // that it will keep in the enlarged frame.
        HideBarsAndPanes();
        RECT shown;
        // Example for a monitor of 1920 by 1080 at 0, 0, a frame from 100, 100 to 900, 700 and a
        // front window from 108, 150 to 892, 692. The frame becomes -8, -50 to 1928, 1088, so its
        // borders lie off the screen and the front window fills 0, 0 to 1920, 1080.
        if (front != nullptr && front->m_hWnd != nullptr) {
            front->GetWindowRect(&shown);
        } else {
            GetClientRect(&shown);
            ClientToScreen(&shown);
        }
        // The frame grows on each side by what lies between the window in front and the
        // monitor's edge.
        m_enlargedRect = {m_savedRect.left - (shown.left - monitor.left),
                          m_savedRect.top - (shown.top - monitor.top),
                          m_savedRect.right + (monitor.right - shown.right),
                          m_savedRect.bottom + (monitor.bottom - shown.bottom)};
        ShowWindow(SW_HIDE);
        SetWindowPos(nullptr, m_enlargedRect.left, m_enlargedRect.top,
                     m_enlargedRect.right - m_enlargedRect.left,
                     m_enlargedRect.bottom - m_enlargedRect.top, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(SW_SHOW);
        // A window system that places the decorated frame, not the client area, at the point
        // asked for shifts everything by the decoration: the frame moves back by that much.
        if (front != nullptr && front->m_hWnd != nullptr) {
            RECT now;
            front->GetWindowRect(&now);
            // If the front window ended up at 8, 30 instead of 0, 0, all four sides move by -8 and
            // -30: the place is corrected and the size stays the same.
            if (now.left != monitor.left || now.top != monitor.top) {
                m_enlargedRect.left -= now.left - monitor.left;
                m_enlargedRect.top -= now.top - monitor.top;
                m_enlargedRect.right -= now.left - monitor.left;
                m_enlargedRect.bottom -= now.top - monitor.top;
                SetWindowPos(nullptr, m_enlargedRect.left, m_enlargedRect.top,
                             m_enlargedRect.right - m_enlargedRect.left,
                             m_enlargedRect.bottom - m_enlargedRect.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
    } else {
        // Back to the normal rectangle first, then the bars, then the old maximised or minimised
        // state. Maximising earlier would be undone by this call's size.
        SetWindowPos(nullptr, m_savedRect.left, m_savedRect.top,
                     m_savedRect.right - m_savedRect.left, m_savedRect.bottom - m_savedRect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ShowBarsAndPanes();
        // CloseWindow is the Win32 call that minimises a window; it does not destroy it.
        if (m_savedMaximized)
            MaximizeWindow(m_hWnd);
        else if (m_savedMinimized)
            CloseWindow(m_hWnd);
        RecalcLayout();
    }
    g_panesHidden = m_panesHidden;
    g_layoutChanging = FALSE;
    // The size is sent once more by hand now that IsFrameLayoutChanging answers FALSE, so the
    // front window can settle on its final area even if it ignored the sizes in between.
    if (front != nullptr && front->m_hWnd != nullptr) {
        RECT client;
        front->GetClientRect(&client);
        front->SendMessage(
            WM_SIZE, 0,
            MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    }
    if (previewInFront)
        m_preview->RestorePlayState();
}

void CMainFrame::HideBarsAndPanes() {
    // Every shown bar and pane is remembered and hidden; showing brings them back.
    m_hiddenPanes.clear();
    std::vector<CBasePane*> panes = {&m_wndMenuBar, &m_wndToolBar, &m_wndStatusBar};
    for (UINT id : {ID_PANE_FILELIST, ID_PANE_FOLDERTREE, ID_PANE_SEARCH, ID_PANE_ORGANIZER,
                    ID_PANE_PROPERTIES})
        if (CDockablePane* pane = PaneById(id))
            panes.push_back(pane);
    m_hiddenFrontTabs.clear();
    // The front tabs are noted in a pass of their own before anything is hidden, because hiding
    // one pane can bring another of its group to the front.
    for (CBasePane* pane : panes) {
        auto* dockable = dynamic_cast<CDockablePane*>(pane);
        std::vector<CDockablePane*> group;
        int front = -1;
        // Only the pane that is itself in front of its group is kept, so each group is entered
        // once. With the tree at index 0, the search pane at 1 and front equal to 0, only the tree
        // is noted.
        if (dockable != nullptr && IsPaneShown(pane) && GetPaneGroup(dockable, &group, &front) &&
            front >= 0 && static_cast<size_t>(front) < group.size() && group[front] == dockable)
            m_hiddenFrontTabs.push_back(dockable);
    }
    // A pane that the user had closed is not entered and so stays closed later. The layout is
    // delayed for each pane and worked out once after the loop.
    for (CBasePane* pane : panes)
        if (pane->m_hWnd != nullptr && IsPaneShown(pane)) {
            m_hiddenPanes.push_back(pane);
            ShowPane(pane, FALSE, TRUE, FALSE);
        }
    RecalcLayout();
}

// Reverses HideBarsAndPanes. The panes are shown with a delayed layout, so the caller has to call
// RecalcLayout afterwards, as both callers do.
void CMainFrame::ShowBarsAndPanes() {
    for (CBasePane* pane : m_hiddenPanes)
        if (pane->m_hWnd != nullptr)
            ShowPane(pane, TRUE, TRUE, FALSE);
    // A pane shown comes to the front of its tab group, so the last of a group would stay in
    // front (the search pane over the folder tree): the tabs in front before come back there.
    for (CDockablePane* front : m_hiddenFrontTabs)
        if (front->m_hWnd != nullptr)
            ActivateTab(front);
    // Emptied so that another call does not show panes that the user has closed in the meantime.
    m_hiddenPanes.clear();
    m_hiddenFrontTabs.clear();
    // The menu bar always comes back, so that the layout can be left for good.
    if (m_wndMenuBar.m_hWnd != nullptr && !IsPaneShown(&m_wndMenuBar))
        ShowPane(&m_wndMenuBar, TRUE, FALSE, FALSE);
}

// Takes the frame out of sight and stops what is playing; ShowMainWindow is its counterpart. The
// full-window layout is left first, because it uses the same list of hidden panes, which
// HideBarsAndPanes clears at its start.
void CMainFrame::HideMainWindow() {
    SetPanesHidden(FALSE);
    g_layoutChanging = TRUE;
    CWnd* front = nullptr;
    const int mode = GetViewMode(&front);
    if ((mode & FRAME_MODE_VIEWER) != 0) {
        // Kept in a variable of its own, as the preview's SavePlayState does not cover the viewer.
        // Only a show that was playing is paused, and so only that one is resumed.
        g_hiddenViewerPlayState = m_viewer->GetPlayState();
        if (g_hiddenViewerPlayState == 2)
            (void)m_viewer->Pause(); // a pause refused leaves it as it was
    } else if (front != nullptr && front == m_preview.get()) {
        m_preview->SavePlayState();
        (void)m_preview->Pause(); // a pause refused leaves it as it was
    }
    HideBarsAndPanes();
    // Hiding alone takes the frame off the screen and the task bar. An X window manager
    // minimises when it comes to it, so a minimise asked for here could land after the frame is
    // shown again and take it away once more.
    ShowWindow(SW_HIDE);
    g_layoutChanging = FALSE;
}

void CMainFrame::ShowMainWindow() {
    SetPanesHidden(FALSE);
    g_layoutChanging = TRUE;
    // Shows the frame in its current size and state without making it the active window.
    ShowWindow(SW_SHOWNA);
    // Only a frame the user had minimised is restored: a maximised one comes back maximised.
    if (IsIconic(m_hWnd))
        OpenIcon(m_hWnd);
    ShowBarsAndPanes();
    RecalcLayout();
    g_layoutChanging = FALSE;
    CWnd* front = nullptr;
    const int mode = GetViewMode(&front);
    // Sent after g_layoutChanging is cleared, for the same reason as in SetPanesHidden, and before
    // playback goes on.
    if (front != nullptr && front->m_hWnd != nullptr) {
        RECT client;
        front->GetClientRect(&client);
        front->SendMessage(
            WM_SIZE, 0,
            MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    }
    if ((mode & FRAME_MODE_VIEWER) != 0) {
        if (g_hiddenViewerPlayState == 2) {
            (void)m_viewer->Resume(); // a show that cannot go on stops itself
            // Cleared after use, so a later call does not resume a show that the user has paused
            // since.
            g_hiddenViewerPlayState = 0;
        }
    } else if (front != nullptr && front == m_preview.get()) {
        m_preview->RestorePlayState();
    }
}

CImagoroDoc* CMainFrame::GetActiveImageDocument() const {
    return CImagoroDoc::FromDocument(GetActiveDocument());
}

BOOL CMainFrame::IsFullScreenViewerOpen() const {
    return (GetViewMode() & FRAME_MODE_VIEWER) != 0;
}

// Holds the preview for the time of some other work; RestorePreviewPlayback ends it. Both look for
// the preview in front on their own, so the mode should not change between the two calls.
void CMainFrame::HoldPreviewPlayback() {
    CWnd* front = nullptr;
    GetViewMode(&front);
    if (front != nullptr && front == m_preview.get()) {
        m_preview->SavePlayState();
        (void)m_preview->Pause(); // a pause refused leaves it as it was
    }
}

void CMainFrame::RestorePreviewPlayback() {
    CWnd* front = nullptr;
    GetViewMode(&front);
    if (front != nullptr && front == m_preview.get())
        m_preview->RestorePlayState();
}

void CMainFrame::OnMouseMove(UINT flags, CPoint point) {
    // A running capture sees mouse and timer events first in these four handlers; the base class
    // gets only what the capture did not use.
    if (!m_capture.OnMouseMove())
        CFrameWndEx::OnMouseMove(flags, point);
}

void CMainFrame::OnLButtonUp(UINT flags, CPoint point) {
    if (!m_capture.OnButtonUp(TRUE))
        CFrameWndEx::OnLButtonUp(flags, point);
}

void CMainFrame::OnRButtonUp(UINT flags, CPoint point) {
    if (!m_capture.OnButtonUp(FALSE))
        CFrameWndEx::OnRButtonUp(flags, point);
}

void CMainFrame::OnTimer(UINT_PTR id) {
    if (!m_capture.OnTimer(id))
        CFrameWndEx::OnTimer(id);
}

void CMainFrame::OnViewFullWindow() {
    SetPanesHidden(!m_panesHidden);
}

void CMainFrame::OnUpdateViewFullWindow(CCmdUI* cmdUI) {
    cmdUI->Enable(TRUE);
    cmdUI->SetCheck(m_panesHidden ? 1 : 0);
}

// The frame passes the focus on to the window in front. The base class would give it to the active
// view, which is hidden in browse mode and under the viewer.
void CMainFrame::OnSetFocus(CWnd* oldWindow) {
    CWnd* front = nullptr;
    GetViewMode(&front);
    if (front != nullptr && front->m_hWnd != nullptr)
        front->SetFocus();
    else
        CFrameWndEx::OnSetFocus(oldWindow);
}

LRESULT CMainFrame::OnActivate(WPARAM wParam, LPARAM) {
    CWnd* front = nullptr;
    if ((GetViewMode(&front) & FRAME_MODE_EDIT) != 0)
        return Default();
    // The hidden view must not take the focus: the window in front gets it.
    CView* view = m_activeView;
    // Taken away only for the length of the default handling and put back below: GetActiveView
    // must still return the view when SetBrowseMode goes back to edit mode.
    m_activeView = nullptr;
    LRESULT result = Default();
    // The low word is 0 when the frame is being deactivated, and then the focus must not be pulled
    // back.
    if (LOWORD(wParam) != 0 && front != nullptr && front->m_hWnd != nullptr)
        front->SetFocus();
    m_activeView = view;
    return result;
}

// With the viewer or the preview in front the key counts as used even when nothing changes, for
// example over a still picture; in edit mode FALSE leaves it to others. For the viewer, play state
// 2 is paused and 1 resumed, and other states are left alone.
BOOL CMainFrame::TogglePlayback() {
    CWnd* front = nullptr;
    const int mode = GetViewMode(&front);
    if ((mode & FRAME_MODE_VIEWER) != 0) {
        if (m_viewer->GetPlayState() == 2)
            (void)m_viewer->Pause(); // a pause refused leaves it as it was
        else if (m_viewer->GetPlayState() == 1)
            (void)m_viewer->Resume(); // a show that cannot go on stops itself
        return TRUE;
    }
    if ((mode & FRAME_MODE_BROWSE) == 0)
        return FALSE;
    CContentViewer* viewer = m_preview->GetViewer();
    if (viewer != nullptr && viewer->IsMedia()) {
        if ((viewer->GetStateFlags() & VIEWER_PLAYING) != 0)
            (void)m_preview->Pause(); // a pause refused leaves it as it was
        else if ((viewer->GetStateFlags() & VIEWER_PAUSED) != 0)
            (void)m_preview->Play(); // a viewer that cannot play keeps its picture
    }
    return TRUE;
}

void CMainFrame::OnToggleBrowseMode() {
    const int mode = GetViewMode();
    if ((mode & FRAME_MODE_VIEWER) != 0)
        return;
    // The argument is the opposite of the present mode: without the BROWSE bit it is TRUE and the
    // preview comes to the front.
    SetBrowseMode((mode & FRAME_MODE_BROWSE) == 0);
}

void CMainFrame::OnUpdateToggleBrowseMode(CCmdUI* cmdUI) {
    const int mode = GetViewMode();
    cmdUI->Enable((mode & FRAME_MODE_VIEWER) == 0);
    cmdUI->SetCheck((mode & FRAME_MODE_BROWSE) != 0 ? 1 : 0);
}

// For a mouse report wParam holds the real message number, so one carrying WM_LBUTTONUP ends up in
// OnLButtonUp and from there in the capture; the button flags arrive as 0. The test against 0 is
// needed because message 0 is WM_NULL, which would match a monitor number that was not set.
LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The input monitor's messages stand for the mouse and key input they carry.
    if (message == m_monitorMouseMessage && message != 0)
        return CFrameWndEx::WindowProc(static_cast<UINT>(wParam), 0, lParam);
    if (message == m_monitorKeyMessage && message != 0) {
        // The top bit of lParam is set when a key is released, so 0xC0000001 is ignored and
        // 0x00000001 acts. Without the test each key press would be handled twice, and one Escape
        // could close the viewer and then do more.
        if ((static_cast<uint32_t>(lParam) & 0x80000000u) == 0)
            HandleFrameKey(static_cast<UINT>(wParam), lParam);
        return 0;
    }
    return CFrameWndEx::WindowProc(message, wParam, lParam);
}

void CMainFrame::OnCatalogCleanup() {
    CCatalogCleanupDlg dialog;
    dialog.DoModal();
}
