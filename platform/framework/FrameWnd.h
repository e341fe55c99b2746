// Frame windows with their bars and docking panes, documents, views and the document template:
// the menu bar, tool bar and status bar at the frame's edges, dockable panes in columns at its
// sides (stacked, or tabbed in one group), the view in the centre.
#pragma once

#include "platform/framework/Accelerators.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinRegistry.h"

#include <memory>
#include <string>
#include <vector>

class CDocument;
class CView;
class CFrameWnd;
class CDocTemplate;
class QWidget;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Frame styles that put the document's title into the window title.
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
constexpr DWORD FWS_PREFIXTITLE = 0x00040000;

// The framework's bar and pane ids.
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDW_MENUBAR = 0xE806;
constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B;
constexpr UINT AFX_IDW_DOCKBAR_LEFT = 0xE81C;
constexpr UINT AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
constexpr UINT AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;

// Bar styles.
constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
constexpr DWORD CBRS_TOOLTIPS = 0x0010;
constexpr DWORD CBRS_FLYBY = 0x0020;
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0040;
constexpr DWORD CBRS_HIDE_INPLACE = 0x0008;
constexpr DWORD CBRS_GRIPPER = 0x00400000;
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM;
constexpr DWORD CBRS_LEFT = CBRS_ALIGN_LEFT;
constexpr DWORD CBRS_RIGHT = CBRS_ALIGN_RIGHT;
constexpr DWORD TBSTYLE_FLAT = 0x0800;
constexpr DWORD AFX_DEFAULT_TOOLBAR_STYLE = WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER |
                                            CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_HIDE_INPLACE;
// Docking pane abilities and tab styles.
constexpr DWORD AFX_CBRS_FLOAT = 0x1;
constexpr DWORD AFX_CBRS_AUTOHIDE = 0x2;
constexpr DWORD AFX_CBRS_RESIZE = 0x4;
constexpr DWORD AFX_CBRS_CLOSE = 0x8;
constexpr DWORD AFX_DEFAULT_DOCKING_PANE_STYLE =
    AFX_CBRS_FLOAT | AFX_CBRS_CLOSE | AFX_CBRS_RESIZE | AFX_CBRS_AUTOHIDE;
constexpr DWORD AFX_CBRS_REGULAR_TABS = 0x1;
constexpr int DM_SHOW = 1;
enum AFX_DOCK_TYPE { DT_UNDEFINED = 0, DT_IMMEDIATE = 1, DT_STANDARD = 2, DT_SMART = 0x80 };
// Status bar pane styles.
constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_STRETCH = 0x0800;
// Sent to a tool bar's frame once its buttons are loaded (wParam the tool bar's resource id), so
// that the frame can put controls in place of buttons.
constexpr UINT AFX_WM_RESETTOOLBAR = 0xC3B0;

// What a frame is created with: the view class and the document it shows.
struct CCreateContext {
    CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
};

// The framework's commands of the document and the recent-file list.
constexpr UINT AFX_ID_FILE_SAVE = 0xE103;
constexpr UINT AFX_ID_FILE_SAVE_AS = 0xE104;
constexpr UINT AFX_ID_FILE_MRU_FIRST = 0xE110;
constexpr UINT AFX_ID_FILE_MRU_LAST = 0xE11F;
// The framework's strings: the question before a modified document is closed ("%1" stands for
// its name) and the name of a document without one.
constexpr UINT AFX_IDP_ASK_TO_SAVE = 0xF002;
constexpr UINT AFX_IDS_UNTITLED = 0xEF03;
// The status bar's text while no prompt is shown.
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;

// A document: its path, title and modified flag, and the save and open machinery its commands
// share. The template opens files into it and asks it whether it may be emptied.
class CDocument : public CCmdTarget {
    DECLARE_DYNCREATE(CDocument)
    DECLARE_MESSAGE_MAP()
public:
    ~CDocument() override;
    // Empties the document for a new one: DeleteContents, not modified, no path.
    virtual BOOL OnNewDocument();
    // Reads the file into the emptied document; the template sets the path afterwards. The plain
    // document reads nothing and refuses.
    virtual BOOL OnOpenDocument(LPCSTR path);
    // Writes the document to the file; the plain document writes nothing and refuses.
    virtual BOOL OnSaveDocument(LPCSTR path);
    // Frees what the document holds.
    virtual void DeleteContents();
    const std::string& GetPathName() const { return m_strPathName; }
    // Sets the path (and the title from its file name) and, when asked, adds it to the
    // application's recent-file list.
    virtual void SetPathName(LPCSTR path, BOOL addToRecentFiles = TRUE);
    const std::string& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(LPCSTR title);
    virtual BOOL IsModified();
    virtual void SetModifiedFlag(BOOL modified = TRUE);
    // Saves under path, or under a name asked for when path is null or empty; replace makes
    // the name the document's path. TRUE when saved.
    virtual BOOL DoSave(LPCSTR path, BOOL replace = TRUE);
    // Save: under the path when there is one and it may be written, else as Save As.
    BOOL DoFileSave();
    // Asks whether a modified document is to be saved before it is emptied: TRUE to go on (saved
    // or not wanted), FALSE when the user cancelled or the save failed.
    virtual BOOL SaveModified();
    // Tells every view but sender that the document changed.
    void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
    CView* GetFirstView() const { return m_view; }
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    void OnFileSave();
    void OnFileSaveAs();

    CDocTemplate* m_pDocTemplate = nullptr;
    CView* m_view = nullptr;

protected:
    std::string m_strPathName;
    std::string m_strTitle;
    BOOL m_bModified = FALSE;
};

class CView : public CWnd {
    DECLARE_DYNCREATE(CView)
    DECLARE_MESSAGE_MAP()
public:
    ~CView() override;
    CDocument* GetDocument() const { return m_pDocument; }
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    void PostNcDestroy() override;
    void OnPaint();
    // The first update after the document was opened or emptied: OnUpdate with no sender.
    virtual void OnInitialUpdate();
    // The document changed: the plain view repaints.
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
    // Prepares the device context of a paint (the plain view leaves it).
    virtual void OnPrepareDC(CDC* dc);
    // Draws the document; the plain view shows an empty background.
    virtual void OnDraw(CDC* dc);
    CDocument* m_pDocument = nullptr;
};

// A bar or pane that a frame places at one of its edges.
class CBasePane : public CWnd {
    DECLARE_DYNAMIC(CBasePane)
public:
    // The height the bar asks for at the top or bottom of the frame.
    virtual int GetBarHeight() const { return 0; }
    void EnableDocking(DWORD alignment) { m_dockAlignment = alignment; }
    DWORD GetEnabledAlignment() const { return m_dockAlignment; }
    void SetPaneStyle(DWORD style) { m_paneStyle = style; }
    DWORD GetPaneStyle() const { return m_paneStyle; }
    BOOL IsVisible() const { return m_hWnd != nullptr && (GetStyle() & WS_VISIBLE) != 0; }
    CFrameWnd* GetDockFrame() const;
    // A size change fits the bar's contents to it; commands of controls on the bar go to the
    // frame.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL CreateBar(CWnd* parent, DWORD style, UINT id, LPCSTR title);
    QWidget* Surface() const;
    DWORD m_dockAlignment = 0;
    DWORD m_paneStyle = 0;
};

// The menu bar: the popup menus of a menu resource; a chosen item is sent to the frame as a
// command, and every item's state comes from the frame's update handlers before it is shown.
class CMFCMenuBar : public CBasePane {
    DECLARE_DYNAMIC(CMFCMenuBar)
public:
    BOOL Create(CWnd* parent, DWORD style = AFX_DEFAULT_TOOLBAR_STYLE, UINT id = AFX_IDW_MENUBAR);
    BOOL CreateEx(CWnd* parent, DWORD controlStyle = TBSTYLE_FLAT,
                  DWORD style = AFX_DEFAULT_TOOLBAR_STYLE, RECT borders = RECT{1, 1, 1, 1},
                  UINT id = AFX_IDW_MENUBAR);
    // Fills the bar from a menu resource of the resource module.
    BOOL LoadMenuResource(UINT menuId);
    int GetCount() const;
    // The text of top-level menu index, without its '&' marks.
    std::string GetMenuTitle(int index) const;
    // The state of the item of a command as its menu would show it now (the frame's update
    // handlers asked first); FALSE when no item has the command.
    BOOL GetItemState(UINT id, BOOL* enabled, BOOL* checked) const;
    int GetBarHeight() const override;
};

// Whether a popup menu takes the keyboard focus when it opens.
class CMFCPopupMenu {
public:
    static void SetForceMenuFocus(BOOL on);
    static BOOL GetForceMenuFocus();
};

// A combo box that a tool bar shows in place of a button. The tool bar keeps its own copy, made
// through the button's runtime class and CopyFrom, and hands it the box's notifications.
class CMFCToolBarComboBoxButton : public CObject {
    DECLARE_DYNCREATE(CMFCToolBarComboBoxButton)
public:
    CMFCToolBarComboBoxButton() = default;
    CMFCToolBarComboBoxButton(UINT id, int image, DWORD style = 0, int width = 150)
        : m_nID(id), m_image(image), m_style(style), m_width(width) {}
    ~CMFCToolBarComboBoxButton() override = default;
    virtual void CopyFrom(const CMFCToolBarComboBoxButton& source);
    int AddItem(LPCSTR text);
    // The combo box window, or null before the tool bar made it.
    CWnd* GetComboBox() const { return m_hCombo != nullptr ? CWnd::FromHandle(m_hCombo) : nullptr; }
    // The separate edit window of the box; this tool bar's boxes edit in the box itself (null).
    CWnd* GetEditCtrl() const { return nullptr; }
    // TRUE while the box's list is open or the focus is on the box or its edit.
    BOOL HasFocus() const;
    int GetCurSel() const { return m_iSelIndex; }
    // Called with each notification code of the box; TRUE when the button handled it.
    virtual BOOL NotifyCommand(int notifyCode);
    // The tool bar made the box (or moved it to another parent).
    virtual void OnChangeParentWnd(CWnd* parent);
    // Gives the box the width.
    void OnSize(int width);
    UINT m_nID = 0;
    int m_image = -1;
    DWORD m_style = 0;
    int m_width = 150;
    int m_iSelIndex = -1;
    std::vector<std::string> m_items;
    HWND m_hCombo = nullptr;
    CWnd* m_pParentBar = nullptr;
};

class CMFCToolBar : public CBasePane {
    DECLARE_DYNAMIC(CMFCToolBar)
public:
    BOOL CreateEx(CWnd* parent, DWORD controlStyle = TBSTYLE_FLAT,
                  DWORD style = AFX_DEFAULT_TOOLBAR_STYLE, RECT borders = RECT{1, 1, 1, 1},
                  UINT id = AFX_IDW_TOOLBAR);
    // Loads the buttons and their pictures; the frame then hears AFX_WM_RESETTOOLBAR.
    BOOL LoadToolBar(UINT resourceId);
    UINT GetResourceId() const { return m_resourceId; }
    int GetCount() const;
    // The command of button index (0 for a separator).
    UINT GetItemID(int index) const;
    int CommandToIndex(UINT id) const;
    ~CMFCToolBar() override;
    // Puts a copy of the combo box button in place of the buttons of the command; the count
    // replaced.
    int ReplaceButton(UINT id, const CMFCToolBarComboBoxButton& button);
    // The combo box shown for a command, or null.
    HWND GetComboBox(UINT id) const;
    // The button object that shows the box of a command, or null.
    CMFCToolBarComboBoxButton* GetComboButton(UINT id) const;
    int GetBarHeight() const override;
    // Brings the buttons' enabled and checked states up to date from the frame's handlers.
    void UpdateButtons();
    // A button's state as last brought up to date; FALSE when no button has the command.
    BOOL GetButtonState(UINT id, BOOL* enabled, BOOL* checked) const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    UINT m_resourceId = 0;
    std::vector<CMFCToolBarComboBoxButton*> m_comboButtons;
};

class CMFCStatusBar : public CBasePane {
    DECLARE_DYNAMIC(CMFCStatusBar)
public:
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT id = AFX_IDW_STATUS_BAR);
    BOOL SetIndicators(const UINT* ids, int count);
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    void SetPaneInfo(int index, UINT id, UINT style, int width);
    int GetPaneWidth(int index) const;
    UINT GetPaneStyle(int index) const;
    BOOL SetPaneText(int index, LPCSTR text, BOOL update = TRUE);
    std::string GetPaneText(int index) const;
    // Turns pane index into a progress bar of the given range (total -1 turns it off).
    void EnablePaneProgressBar(int index, long total = 100, BOOL displayText = FALSE,
                               COLORREF barColor = static_cast<COLORREF>(-1),
                               COLORREF barDestColor = static_cast<COLORREF>(-1),
                               COLORREF textColor = static_cast<COLORREF>(-1));
    void SetPaneProgress(int index, long current, BOOL update = FALSE);
    // The progress of a pane: FALSE when the pane shows no progress bar.
    BOOL GetPaneProgress(int index, long* current, long* total) const;
    int GetBarHeight() const override;
    // The width of text in the bar's font, with room for the pane's border; 100 when there is
    // no screen to measure on.
    int GetTextWidth(LPCSTR text) const;
    // Places the panes after a size change.
    void LayoutPanes();

private:
    struct Pane;
    std::vector<std::shared_ptr<Pane>> m_panes;
};

class CDockablePane : public CBasePane {
    DECLARE_DYNAMIC(CDockablePane)
public:
    ~CDockablePane() override;
    BOOL Create(LPCSTR caption, CWnd* parent, const RECT& rect, BOOL hasGripper, UINT id,
                DWORD style, DWORD tabbedStyle = AFX_CBRS_REGULAR_TABS,
                DWORD controlBarStyle = AFX_DEFAULT_DOCKING_PANE_STYLE);
    const std::string& GetCaption() const { return m_caption; }
    // The size the pane was created with: its width in a side column, its share of the height.
    SIZE GetRequestedSize() const { return m_requested; }
    DWORD GetControlBarStyle() const { return m_controlBarStyle; }
    // Docks this pane into the column of target, next to it on the given side (top or bottom).
    BOOL DockToWindow(CDockablePane* target, DWORD alignment);
    // Joins the tab group of target; setActive FALSE keeps the group's active tab.
    BOOL AttachToTabWnd(CDockablePane* target, BOOL setActive = TRUE);

private:
    std::string m_caption;
    SIZE m_requested = {};
    DWORD m_controlBarStyle = 0;
};

// The colour styles of the Office 2007 look; the application's colours follow the style set.
class CMFCVisualManagerOffice2007 {
public:
    enum Style {
        Office2007_LunaBlue,
        Office2007_ObsidianBlack,
        Office2007_Aqua,
        Office2007_Silver
    };
    static void SetStyle(Style style);
    static Style GetStyle();
};

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
    DECLARE_MESSAGE_MAP()
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Creates the frame window with the title of resource id's string and the view of context.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW,
                           CWnd* parent = nullptr, CCreateContext* context = nullptr);
    BOOL PreCreateWindow(CREATESTRUCT& create) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    void PostNcDestroy() override;
    // Keys of the frame's accelerator table become its commands before any of its windows sees
    // them; the editing keys of a text field stay the field's.
    BOOL PreTranslateMessage(MSG* message) override;

    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    void OnClose();
    // The frame hands the focus to its active view, so that an activated frame (WM_ACTIVATE gives
    // a window the focus) has its view take the keys.
    void OnSetFocus(CWnd* oldWindow);
    LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    // Shows a prompt in the status bar's first pane: the text at lParam, else the part before
    // the first line break of the string resource wParam (the idle text for
    // AFX_IDS_IDLEMESSAGE). Answers the id shown before.
    LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
    // Puts back the prompt wParam (the idle text, as a rule) that a prompt shown for a while
    // replaced.
    LRESULT OnPopMessageString(WPARAM wParam, LPARAM lParam);
    // The prompt of a command: its string resource up to the first line break; empty when it
    // has none.
    virtual void GetMessageString(UINT id, std::string& message) const;

    // The accelerator table of the frame's resource id, loaded with the frame.
    HACCEL m_hAccelTable = nullptr;

    CView* GetActiveView() const { return m_activeView; }
    void SetActiveView(CView* view) { m_activeView = view; }
    CDocument* GetActiveDocument() const;
    UINT GetResourceId() const { return m_nIDHelp; }

    // Docking: which sides take panes, where a bar or pane goes, showing and hiding.
    BOOL EnableDocking(DWORD alignment);
    BOOL EnableAutoHidePanes(DWORD alignment);
    void DockPane(CBasePane* pane, UINT dockBarId = 0);
    void ShowPane(CBasePane* pane, BOOL show, BOOL delay, BOOL activate);
    // Whether the bar or pane is shown (a docked pane also while another tab of its group is in
    // front).
    BOOL IsPaneShown(const CBasePane* pane) const;
    // The panes of pane's tab group in tab order and the index of the active one; FALSE when the
    // pane is not docked at a side.
    BOOL GetPaneGroup(const CDockablePane* pane, std::vector<CDockablePane*>* group,
                      int* active) const;
    // The column pane's group sits in (AFX_IDW_DOCKBAR_LEFT or _RIGHT) and the group's place in
    // it from the top; FALSE when not docked.
    BOOL GetPaneDockPlace(const CDockablePane* pane, UINT* side, int* groupIndex) const;
    // Places bars, panes and the view in the client area.
    virtual void RecalcLayout(BOOL notify = TRUE);
    void ActivateTab(CDockablePane* pane);

    // The frame's workspace in a registry key: the window's normal place and size and whether it
    // is maximised, the side columns' widths, each docked pane's visibility, tab and height, and
    // each bar's visibility. Loading changes only what the key names and the layout holds.
    BOOL SaveWorkspace(HKEY key);
    BOOL LoadWorkspace(HKEY key);
    // The placement a workspace key holds (the client area's rectangle on the screen); FALSE
    // when it holds none.
    static BOOL ReadWorkspacePlacement(HKEY key, RECT* rect, BOOL* maximized);

    // The frame's parts that the docking code reaches.
    struct DockGroup;
    struct DockLayout;

protected:
    virtual BOOL OnCreateClient(LPCREATESTRUCT create, CCreateContext* context);
    // A border between two groups of a column pressed, and moved by some pixels since.
    void BeginGroupDrag(int column, DockGroup* upper);
    void DragGroupBorder(int moved);
    UINT m_nIDHelp = 0;
    CView* m_activeView = nullptr;
    // The id of the prompt the status bar shows (0: a text or none).
    UINT m_nIDLastMessage = 0;
    std::unique_ptr<DockLayout> m_dock;
    friend class CDockablePane;
};

// The frame with the framework's workspace (CWinAppEx): its window comes back where and as it
// was, with its panes' sizes and visibility, and is saved again before it closes.
class CFrameWndEx : public CFrameWnd {
    DECLARE_DYNAMIC(CFrameWndEx)
    DECLARE_MESSAGE_MAP()
public:
    // A placement the workspace saved, when it still lies on a screen, replaces the place and
    // size the creator left to the system.
    BOOL PreCreateWindow(CREATESTRUCT& create) override;
    // After the window: the workspace's bars and panes, and its maximised state.
    BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                   CCreateContext* context = nullptr) override;
    // The workspace is saved before the frame's own closing runs.
    void OnClose();

private:
    BOOL m_restoreMaximized = FALSE;
};

class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
public:
    CDocTemplate(UINT resourceId, CRuntimeClass* documentClass, CRuntimeClass* frameClass,
                 CRuntimeClass* viewClass);
    ~CDocTemplate() override;
    // Opens path (null: a new, empty document) in the one document and frame, creating them on
    // first use; null when the frame cannot be made or the document refuses the file.
    virtual CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE);
    CDocument* GetDocument() const { return m_document; }
    CFrameWnd* GetFrame() const { return m_frame; }
    // TRUE when the last OpenDocumentFile stopped because the user kept the modified document.
    BOOL LastOpenCancelled() const { return m_lastOpenCancelled; }
    // The frame destroyed itself: the template forgets it and the document goes.
    void FrameDestroyed(CFrameWnd* frame);

private:
    UINT m_resourceId;
    CRuntimeClass* m_documentClass;
    CRuntimeClass* m_frameClass;
    CRuntimeClass* m_viewClass;
    CDocument* m_document = nullptr;
    CFrameWnd* m_frame = nullptr;
    BOOL m_lastOpenCancelled = FALSE;
};

using CSingleDocTemplate = CDocTemplate;

// The command line: a file to open, or nothing.
class CCommandLineInfo {
public:
    enum { FileNew, FileOpen, FileNothing } m_nShellCommand = FileNew;
    std::string m_strFileName;
    // Takes the first argument that is not an option as the file to open.
    void Parse(int argc, const char* const* argv);
};
