// The frame's answers to what other processes, the desktop and the system send it: a later
// start's file, dropped files, closing, the tray icon, display and palette changes and help.
#include "app/ui/MainFrame.h"

#include "app/ui/HelpWnd.h"
#include "app/ui/ImagoroApp.h"
#include "platform/framework/ContextMenuManager.h"
#include "platform/framework/DragFiles.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/framework/WindowPlacement.h"
#include "platform/framework/WindowState.h"
#include "platform/win32/WinAtom.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

// A path that cannot be examined counts as no file. Since stat follows symbolic links, a link to a
// regular file passes.
bool IsRegularFile(const char* path) {
    struct stat status;
    return ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// Builds the one record used both to add and to remove the icon. The shell recognises an icon by
// its window and id together, so OnToTray, OnFromTray and OnClose have to agree on both.
NOTIFYICONDATA CMainFrame::TrayIconData() const {
    // The icon is the program's own for the life of the process.
    static HICON icon = LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    NOTIFYICONDATA data = {};
    // This size announces the oldest layout of the record, so only the fields of that layout may
    // be relied on.
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = m_hWnd;
    data.uID = TRAY_ICON_ID;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = UM_TRAY_NOTIFY;
    data.hIcon = icon;
    std::string tip;
    AfxLoadString(IDS_TRAY_TIP, tip);
    // A tip longer than the field is cut, and the terminator is written in either case.
    std::snprintf(data.szTip, sizeof data.szTip, "%s", tip.c_str());
    return data;
}

// The icon is added before the window hides, so a refused icon leaves the window on screen instead
// of leaving the user with neither.
void CMainFrame::OnToTray() {
    if (m_hWnd == nullptr || m_inTray || !IsWindowVisible())
        return;
    NOTIFYICONDATA data = TrayIconData();
    if (!Shell_NotifyIcon(NIM_ADD, &data))
        return;
    HideMainWindow();
    m_inTray = TRUE;
}

void CMainFrame::OnUpdateToTray(CCmdUI* cmdUI) {
    cmdUI->Enable(!m_inTray && IsNotifyAreaAvailable());
}

// The reverse of OnToTray, again icon first. If the icon cannot be removed, m_inTray stays set and
// the frame stays hidden, so another double-click can try again.
void CMainFrame::OnFromTray() {
    if (!m_inTray)
        return;
    NOTIFYICONDATA data = TrayIconData();
    if (!Shell_NotifyIcon(NIM_DELETE, &data))
        return;
    ShowMainWindow();
    m_inTray = FALSE;
}

// In this callback wParam carries the icon's id and lParam the mouse message. The answer is 0 for
// a foreign icon and 1 for the frame's own, whatever the mouse did.
LRESULT CMainFrame::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    if (wParam != TRAY_ICON_ID)
        return 0;
    if (lParam == WM_LBUTTONDBLCLK) {
        OnFromTray();
    } else if (lParam == WM_RBUTTONUP) {
        // Exit from the menu ends the frame before the menu returns.
        const HWND self = m_hWnd;
        // The window must be in the foreground before the menu opens and get a message after it
        // closes; otherwise a click elsewhere would not dismiss the menu.
        SetForegroundWindow(self);
        POINT at = {0, 0};
        GetCursorPos(&at);
        GetContextMenuManager()->ShowPopupMenu(IDR_TRAY_MENU, at.x, at.y, this);
        ::PostMessage(self, WM_NULL, 0, 0);
    }
    return 1;
}

// The path travels as a global atom in wParam, which is read here but not deleted. The answer is 1
// in viewer mode and after a failed lookup too, so the sender cannot take it as proof that the
// file opened.
LRESULT CMainFrame::OnOpenFileAtom(WPARAM wParam, LPARAM) {
    if ((GetViewMode() & FRAME_MODE_VIEWER) != 0)
        return 1;
    char path[MAX_PATH + 1];
    if (GlobalGetAtomName(static_cast<ATOM>(wParam), path, sizeof path) > 0)
        if (CImagoroApp* app = GetImagoroApp())
            app->OpenDocumentFile(path);
    return 1;
}

// Only the first of several dropped files is opened. The path is filled in before IsRegularFile
// looks at it, so the order of the conditions matters.
LRESULT CMainFrame::OnDropFiles(WPARAM wParam, LPARAM) {
    const auto drop = reinterpret_cast<HDROP>(wParam);
    SetForegroundWindow(m_hWnd);
    char path[MAX_PATH];
    // Only a regular file opens: a folder is no picture, and reading a FIFO or a device would
    // hang the window.
    if ((GetViewMode() & FRAME_MODE_VIEWER) == 0 && DragQueryFile(drop, 0, path, sizeof path) > 0 &&
        IsRegularFile(path))
        if (CImagoroApp* app = GetImagoroApp())
            app->OpenDocumentFile(path);
    // Reached whether or not a file opened, because the drop's memory must be freed in each case.
    DragFinish(drop);
    return 0;
}

// The capture is asked first, because its refusal cancels the close and nothing may have been torn
// down by then.
void CMainFrame::OnClose() {
    if (!m_capture.EndForClose())
        return;
    // Sent, not posted, so that the command has been handled before the steps below run.
    if (m_viewer != nullptr)
        SendMessage(WM_COMMAND, ID_VIEW_CLOSE_VIEWER, 0);
    m_scan.Close();
    CDocument* document = GetActiveDocument();
    if (m_inTray) {
        // The user cannot be asked about a document out of sight: its edits are let go.
        if (document != nullptr && document->IsModified())
            document->SetModifiedFlag(FALSE);
        ShowBarsAndPanes();
        NOTIFYICONDATA data = TrayIconData();
        if (Shell_NotifyIcon(NIM_DELETE, &data))
            m_inTray = FALSE;
    } else {
        SetPanesHidden(FALSE);
        // A document with edits is brought into sight: a hidden frame is shown and restored, an
        // iconic one restored, and browse mode is left.
        if (document != nullptr && document->IsModified()) {
            if (!IsWindowVisible()) {
                ShowWindow(SW_SHOWNA);
                RestoreWindow(m_hWnd);
            } else if (IsIconic(m_hWnd)) {
                RestoreWindow(m_hWnd);
            }
            SetBrowseMode(FALSE);
        }
    }
    CFrameWndEx::OnClose();
}

// For this message wParam is the new depth in bits per pixel. The class is stored before the
// message goes on to the inner windows, so one that asks the application while handling it gets
// the new value.
LRESULT CMainFrame::OnDisplayChange(WPARAM wParam, LPARAM lParam) {
    if (CImagoroApp* app = GetImagoroApp())
        app->m_colorDepthClass = static_cast<uint16_t>(ColorDepthClassOf(static_cast<int>(wParam)));
    const LRESULT result = Default();
    // The windows inside draw for the display too.
    SendMessageToDescendants(WM_DISPLAYCHANGE, wParam, lParam, TRUE);
    return result;
}

// The view's own answer is returned, as it tells the system whether a palette was realised;
// without a view window that is FALSE.
BOOL CMainFrame::OnQueryNewPalette() {
    CView* view = GetActiveView();
    return view != nullptr && view->m_hWnd != nullptr
               ? static_cast<BOOL>(view->SendMessage(WM_QUERYNEWPALETTE, 0, 0))
               : FALSE;
}

// The handle of the window that caused the change is passed along, which lets the view recognise a
// change of its own making.
void CMainFrame::OnPaletteChanged(CWnd* changingWindow) {
    CDocument* document = GetActiveDocument();
    CView* view = document != nullptr ? document->GetFirstView() : nullptr;
    if (view != nullptr && view->m_hWnd != nullptr)
        view->SendMessage(
            WM_PALETTECHANGED,
            reinterpret_cast<WPARAM>(changingWindow != nullptr ? changingWindow->m_hWnd : nullptr),
            0);
}

void CMainFrame::OnHelp() {
    CImagoroApp* app = GetImagoroApp();
    if (app == nullptr || !IsRegularFile(app->HelpFilePath().c_str()))
        return;
    // The object can outlive its window, so both are tested; an open help window is brought
    // forward, not opened twice.
    if (m_help != nullptr && m_help->m_hWnd != nullptr) {
        m_help->ShowWindow(SW_SHOW);
        SetForegroundWindow(m_help->m_hWnd);
        return;
    }
    m_help = std::make_unique<CHelpWnd>();
    // A failed opening drops the object, so GetHelpWindow and the next call see no help window.
    if (!m_help->Open(app->HelpFilePath().c_str(), this))
        m_help.reset();
}

CWnd* CMainFrame::GetHelpWindow() const {
    return m_help != nullptr && m_help->m_hWnd != nullptr ? m_help.get() : nullptr;
}
