/*
 * Shows a help file in a top-level window of its own. Open creates the window and attaches a
 * viewer that fills it with panes, OnSize keeps them as large as the client area, and OnDestroy
 * gives the viewer up however the window ends.
 */
#include "app/ui/HelpWnd.h"

#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"
#include "viewers/ui/DocumentViewers.h"

#include <string>

namespace {

constexpr char kHelpClass[] = "orvalixHelp";

void RegisterHelpClass() {
    WNDCLASS existing;
    if (GetClassInfo(AfxGetInstanceHandle(), kHelpClass, &existing))
        return;
    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kHelpClass;
    RegisterClass(&wc);
}

} // namespace

BEGIN_MESSAGE_MAP(CHelpWnd, CWnd)
ON_WM_SIZE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CHelpWnd::~CHelpWnd() {
    // Here the object is still a CHelpWnd, so its message map still takes WM_DESTROY to OnDestroy.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CHelpWnd::Open(const char* path, CWnd* owner) {
    RegisterHelpClass();
    std::string caption;
    AfxLoadString(IDS_HELP_CAPTION, caption);
    RECT place = {0, 0, 760, 520};
    if (owner != nullptr && owner->m_hWnd != nullptr) {
        RECT frame;
        owner->GetWindowRect(&frame);
        // Same size as without an owner: a frame at 100,50 puts the window at 140,90, again 760 by
        // 520.
        place = {frame.left + 40, frame.top + 40, frame.left + 800, frame.top + 560};
    }
    if (!CreateEx(0, kHelpClass, caption.c_str(),
                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN,
                  place.left, place.top, place.right - place.left, place.bottom - place.top,
                  nullptr, nullptr))
        return FALSE;
    auto* viewer = new CChmViewer(path);
    // The window's own reference, given back in OnDestroy.
    viewer->AddRef();
    m_viewer = viewer;
    if (FAILED(m_viewer->Attach(this))) {
        // This runs OnDestroy, which releases the viewer, so nothing is released here.
        DestroyWindow();
        return FALSE;
    }
    RECT client;
    GetClientRect(&client);
    (void)m_viewer->SetRect(0, 0, client.right, client.bottom); // sized again by every WM_SIZE
    ShowWindow(SW_SHOW);
    SetForegroundWindow(m_hWnd);
    return TRUE;
}

void CHelpWnd::OnSize(UINT, int cx, int cy) {
    // WM_SIZE can arrive while CreateEx is still running, before Open has set the viewer.
    if (m_viewer != nullptr)
        (void)m_viewer->SetRect(0, 0, cx, cy); // no panes yet: nothing to move
}

void CHelpWnd::OnDestroy() {
    // The panes are children of this window: the viewer lets them go before it goes.
    if (m_viewer != nullptr) {
        m_viewer->Release();
        m_viewer = nullptr;
    }
    Default();
}
