// The main window: menu bar, tool bar with the zoom box, status bar with its progress pane, the
// dockable panes of the browser and metadata parts at its sides and the view in the centre.
#pragma once

#include "app/Preferences.h"
#include "app/ui/DocumentFrame.h"
#include "app/ui/FrameCapture.h"
#include "app/ui/FrameHotKeys.h"
#include "app/ui/FrameScan.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/ShellNotify.h"

#include <memory>
#include <string>
#include <vector>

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
// The window in front in the centre; the one a full-screen viewer covers.
constexpr UINT ID_CENTRE_FRONT = 0xE900;
// The id of the centre window that is not in front.
constexpr UINT ID_CENTRE_HIDDEN = 0xEA22;
// The id of the window in front while the full-screen viewer covers it.
constexpr UINT ID_CENTRE_UNDER_VIEWER = 0xEA21;
constexpr UINT ID_CENTRE_COVERED = 0xEA21;

// A later start's file, as a global atom in wParam (the sender deletes it).
constexpr UINT UM_OPEN_FILE_ATOM = WM_USER + 3;
// Mouse input on the tray icon: the icon's id in wParam, the mouse message in lParam.
constexpr UINT UM_TRAY_NOTIFY = WM_USER + 13;
// The frame's one tray icon.
constexpr UINT TRAY_ICON_ID = 101;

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

// The commands that the frame's usual routing takes in browse mode and under the full-screen
// viewer; every other command goes to the window in front alone.
BOOL IsBrowseRoutedCommand(UINT id);
BOOL IsViewerRoutedCommand(UINT id);

// Process-wide: set while the frame hides, shows or rearranges its bars and panes for a change
// of layout (other windows then leave their size changes alone); whether the full-screen viewer
// is open; whether the panes-hidden layout is on.
BOOL IsFrameLayoutChanging();
BOOL IsFrameViewerOpen();
BOOL IsFramePanesHidden();

class CMainFrame;
class CImagoroDoc;

// The application's main window as the program's frame, or null: the one place the main window
// becomes this class.
CMainFrame* GetMainFrame();

class CPreviewWnd;
class CViewWnd;
class CFileListPane;
class CFolderTreePane;
class COrganizerPane;
class CSearchPane;
class CPropertiesPane;
class CHelpWnd;

// The frame the document, capture, hot keys and scanning each see only through their own host
// interface.
class CMainFrame : public CFrameWndEx,
                   public CDocumentFrame,
                   private CCaptureHost,
                   private CHotKeyHost,
                   private CScanHost {
    DECLARE_DYNCREATE(CMainFrame)
    DECLARE_MESSAGE_MAP()
public:
    CMainFrame();
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCT& create) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Nothing runs while a capture or an operation runs (an operation's progress pumps the
    // windows, and a command then could free the image it reads); browse mode and the viewer
    // take only their own commands through the frame.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // Whether the keyboard's focus is in the file list (or its rename edit).
    bool FileListHasFocus() const;
    // Wheel turns go to the window under the cursor, keys to the frame's key handler.
    BOOL PreTranslateMessage(MSG* message) override;
    // The frame's keys: Esc closes the full-screen viewer, else leaves the panes-hidden layout;
    // Pause pauses or resumes the show, or the media in the preview. TRUE when the key was taken.
    BOOL HandleFrameKey(UINT key, LPARAM flags);
    // Command 32853: the view in front when the preview is, the preview when the view is.
    void OnToggleBrowseMode();
    void OnUpdateToggleBrowseMode(CCmdUI* cmdUI);

    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    // Leaves the full-screen viewer, the scanner and the tray, and brings a modified document to
    // the front for the framework's save question.
    void OnClose();
    LRESULT OnResetToolBar(WPARAM wParam, LPARAM lParam);
    // An archive's password, asked over the frame: 1 when the dialog ended with OK.
    LRESULT OnAskPassword(WPARAM wParam, LPARAM lParam);
    void OnTogglePane(UINT id);
    void OnUpdateTogglePane(CCmdUI* cmdUI);
    void OnApplicationLook(UINT id);
    void OnUpdateApplicationLook(CCmdUI* cmdUI);

    void SetImageInfoText(LPCSTR text) override;
    void SetItemCountText(int count);
    void SetProgress(int value) override;
    BOOL IsPanesHiddenLayout() const override { return m_panesHidden; }

    // Places the docking panes that exist, found by their ids: the file list on the left with
    // the folder tree below it and the search pane as a tab of the tree; the organizer on the
    // right with the properties pane as its tab. The first pane of each tab group stays active.
    void DockFramePanes();
    CDockablePane* PaneById(UINT id) const;

    // The FRAME_MODE_ flags; front (when given) receives the window in front or null.
    int GetViewMode(CWnd** front = nullptr) const;
    // Whether the file list's choice goes to the preview: in browse mode, and while the slide
    // show covers the preview, so that the preview shows the list's choice when the show ends.
    bool PreviewFollowsList() const;
    BOOL IsChangingLayout() const override { return IsFrameLayoutChanging(); }
    // Brings the preview window (browse) or the view (edit) to the front: the mode now in force,
    // or 0 while the full-screen viewer is open.
    int SetBrowseMode(BOOL browse);
    // Brings the browser and the folder tree in front and lists the folder at path (an absolute
    // path); FALSE when the tree holds no such folder.
    BOOL BrowseFolder(const char* path);
    // The preview's item in the properties pane with the viewer and page (-1: the viewer's own),
    // and its viewer's description in status pane 2 (empty without a viewer).
    void ShowPreviewInfo(int page);
    // The properties pane shows the document's file (edit mode) or nothing.
    void ShowDocumentProperties();
    // Turns the panes-hidden layout on or off: every bar and pane hidden and the window in front
    // covering the monitor, or all as it was.
    void SetPanesHidden(BOOL on);
    CPreviewWnd* GetPreviewWnd() const { return m_preview.get(); }
    CFileListPane* GetFileListPane() const { return m_fileListPane.get(); }
    CFolderTreePane* GetFolderTreePane() const { return m_folderTreePane.get(); }
    COrganizerPane* GetOrganizerPane() const { return m_organizerPane.get(); }
    CSearchPane* GetSearchPane() const { return m_searchPane.get(); }
    CPropertiesPane* GetPropertiesPane() const override { return m_propertiesPane.get(); }
    // The clean-up of the catalogue's vanished files (command 32968).
    void OnCatalogCleanup();
    // The full-screen slide show over the file list's pictures, and its end.
    void OnViewFullScreen();
    void OnUpdateViewFullScreen(CCmdUI* cmdUI);
    void OnCloseViewer();
    void OnUpdateCloseViewer(CCmdUI* cmdUI);
    // The file list control whose items the full-screen viewer shows; the file list pane sets
    // it when the frame has one.
    void SetFileList(HWND list);
    void OnViewFullWindow();
    void OnUpdateViewFullWindow(CCmdUI* cmdUI);
    void OnSetFocus(CWnd* oldWindow);
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
    // The main window out of sight and back, for the tray and for captures: the panes-hidden
    // layout left, playback paused and resumed, bars and panes hidden and shown again.
    void HideMainWindow() override;
    void ShowMainWindow() override;
    BOOL IsInTray() const override { return m_inTray; }
    // To the tray (32855) and back (32879); the icon's mouse messages.
    void OnToTray();
    void OnUpdateToTray(CCmdUI* cmdUI);
    void OnFromTray();
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnOpenFileAtom(WPARAM wParam, LPARAM lParam);
    LRESULT OnDropFiles(WPARAM wParam, LPARAM lParam);
    LRESULT OnDisplayChange(WPARAM wParam, LPARAM lParam);
    BOOL OnQueryNewPalette();
    void OnPaletteChanged(CWnd* changingWindow);
    // The help file beside the executable, in the compiled-help window (command 57670).
    void OnHelp();
    CWnd* GetHelpWindow() const;
    // The active document as the program's image document, or null.
    CImagoroDoc* GetActiveImageDocument() const override;
    // Screen capture, the capture hot keys and scanning, each its own part of the frame.
    CFrameCapture& Capture() { return m_capture; }
    CFrameHotKeys& HotKeys() { return m_hotKeys; }
    CTwainScanner& Scanner() { return m_scan.Scanner(); }

    CMFCMenuBar& MenuBar() { return m_wndMenuBar; }
    CMFCToolBar& ToolBar() { return m_wndToolBar; }
    CMFCStatusBar& StatusBar() { return m_wndStatusBar; }
    FramePreferences m_prefs;
    SIZE m_createdSize = {0, 0};
    // The size docking panes are created with.
    SIZE GetPaneSize() const { return m_paneSize; }

private:
    // The menu bar, the tool bar and the status bar with its four panes; FALSE when one cannot
    // be made.
    [[nodiscard]] BOOL CreateBars();
    // The file list on the left with the folder tree and the search pane, the organizer on the
    // right with the properties pane; FALSE when one cannot be made.
    [[nodiscard]] BOOL CreatePanes();
    // Pauses a playing show or preview media, resumes a paused one. FALSE when the centre is
    // the view.
    BOOL TogglePlayback();
    // Hides every shown bar and pane, remembering them; shows them again with the menu bar.
    void HideBarsAndPanes();
    void ShowBarsAndPanes();
    NOTIFYICONDATA TrayIconData() const;
    // The bar or pane that a toggle command shows and hides; null when it does not exist.
    CBasePane* TogglePane(UINT command);
    SIZE m_paneSize = {0, 0};
    CMFCMenuBar m_wndMenuBar;
    CMFCToolBar m_wndToolBar;
    CMFCStatusBar m_wndStatusBar;
    std::string m_itemCountFormat;
    std::unique_ptr<CPreviewWnd> m_preview;
    // The panes are children: their windows go with the frame's, the objects with the frame.
    std::unique_ptr<CFileListPane> m_fileListPane;
    std::unique_ptr<CFolderTreePane> m_folderTreePane;
    std::unique_ptr<COrganizerPane> m_organizerPane;
    std::unique_ptr<CSearchPane> m_searchPane;
    // Made with the frame, before its window: the document may show its file from the start.
    std::unique_ptr<CPropertiesPane> m_propertiesPane;
    // The full-screen viewer while it is open.
    CViewWnd* m_viewer = nullptr;
    HWND m_fileList = nullptr;
    BOOL m_panesHidden = FALSE;
    // Set while the frame is hidden behind its tray icon.
    BOOL m_inTray = FALSE;
    std::unique_ptr<CHelpWnd> m_help;
    BOOL m_savedMaximized = FALSE;
    BOOL m_savedMinimized = FALSE;
    RECT m_savedRect = {0, 0, 0, 0};
    RECT m_enlargedRect = {0, 0, 0, 0};
    // The bars and panes that were shown when the layout hid them, and the tabs that were in
    // front of their groups then.
    std::vector<CBasePane*> m_hiddenPanes;
    std::vector<CDockablePane*> m_hiddenFrontTabs;
    unsigned int m_monitorMouseMessage = 0;
    unsigned int m_monitorKeyMessage = 0;

    // What the parts ask of the frame.
    CWnd* GetCaptureWindow() override { return this; }
    CaptureSettings& GetCaptureSettings() override { return m_prefs.capture; }
    BOOL IsFullScreenViewerOpen() const override;
    void HoldPreviewPlayback() override;
    void RestorePreviewPlayback() override;
    CWnd* GetHotKeyWindow() override { return this; }
    HACCEL& GetShortcutTable() override { return m_hAccelTable; }
    void RunHotKeyCommand(UINT id) override { m_capture.OnHotKey(id); }
    HWND GetScanWindow() const override { return m_hWnd; }

    // The frame's side of the parts' commands and messages, which its message map names.
    void OnCaptureCommand(UINT id) { m_capture.OnCaptureCommand(id); }
    void OnUpdateCaptureCommand(CCmdUI* cmdUI) { m_capture.OnUpdateCaptureCommand(cmdUI); }
    void OnCaptureCursor() { m_capture.OnCaptureCursor(); }
    void OnCaptureOptions() { m_capture.OnCaptureOptions(); }
    void OnCaptureIconList() { m_capture.OnCaptureIconList(); }
    LRESULT OnRegionSelected(WPARAM wParam, LPARAM lParam) {
        return m_capture.OnRegionSelected(wParam, lParam);
    }
    LRESULT OnCaptureEnd(WPARAM wParam, LPARAM lParam) {
        return m_capture.OnCaptureEnd(wParam, lParam);
    }
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    void OnCaptureHotKeys() { m_hotKeys.OnCaptureHotKeys(); }
    void OnUpdateCaptureHotKeys(CCmdUI* cmdUI) { m_hotKeys.OnUpdateCaptureHotKeys(cmdUI); }
    void OnFileSelectSource() { m_scan.OnFileSelectSource(); }
    void OnFileAcquire() { m_scan.OnFileAcquire(); }
    LRESULT OnScanFirstImage(WPARAM, LPARAM lParam) { return m_scan.OnScanFirstImage(lParam); }
    LRESULT OnScanNextImage(WPARAM, LPARAM lParam) { return m_scan.OnScanNextImage(lParam); }
    LRESULT OnScanSourceEvent(WPARAM wParam, LPARAM lParam) {
        m_scan.OnScanSourceEvent(wParam, lParam);
        return 0;
    }

    CFrameCapture m_capture{*this};
    CFrameHotKeys m_hotKeys{*this};
    CFrameScan m_scan{*this};
};
