/*
 * Shows one item at a time through a viewer and ties that viewer to the playback strip. ShowItem
 * has a viewer made and ShowViewer attaches, places and starts it; a text test's viewer may later
 * be replaced by the one it chose, which takes the same path. Strip commands go to the viewer, and
 * the strip's state changes only when the viewer has accepted them. Timer and media messages carry
 * the viewer's position back to the strip. The window holds one reference to the viewer in
 * m_viewer and gives it up in ReleaseViewer.
 */
#include "viewers/ui/PreviewWindow.h"

#include "platform/framework/SplitterWnd.h"
#include "platform/framework/WinApp.h"
#include "viewers/ui/ContentViewer.h"
#include "viewers/ui/DirectShowPlayer.h"
#include "viewers/ui/ViewWnd.h"
#include "viewers/ui/ViewerFactory.h"
#include "viewers/ui/ViewerHost.h"

namespace {

constexpr char kPreviewClass[] = "qzPreviewBarClass";
// The viewer's state while the position is dragged; one strip drags at a time.
uint32_t g_dragState = 0;

} // namespace

BEGIN_MESSAGE_MAP(CPreviewWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_TIMER()
ON_MESSAGE(UM_MEDIA_EVENT, OnMediaEvent)
ON_MESSAGE(UM_MEDIA_STATE, OnMediaState)
ON_MESSAGE(UM_PLAYBACK_COMMAND, OnPlaybackCommand)
ON_MESSAGE(UM_VIEWER_CHOSEN, OnViewerChosen)
ON_COMMAND(ID_VIEW_PREVIOUS_ITEM, OnPreviousItem)
ON_COMMAND(ID_VIEW_NEXT_ITEM, OnNextItem)
ON_UPDATE_COMMAND_UI(ID_VIEW_PREVIOUS_ITEM, OnUpdateItemCommand)
ON_UPDATE_COMMAND_UI(ID_VIEW_NEXT_ITEM, OnUpdateItemCommand)
ON_UPDATE_COMMAND_UI(ID_VIEW_ZOOM_BOX, OnUpdateZoomBox)
END_MESSAGE_MAP()

CPreviewWnd::CPreviewWnd() = default;

// The viewer goes while the window it is attached to still exists. OnDestroy releases again, which
// does nothing once m_viewer is null.
CPreviewWnd::~CPreviewWnd() {
    ReleaseViewer();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CPreviewWnd::Create(CWnd* parent, DWORD style, UINT id) {
    WNDCLASS existing;
    if (!GetClassInfo(AfxGetInstanceHandle(), kPreviewClass, &existing)) {
        WNDCLASS wc = {};
        wc.style = CS_VREDRAW | CS_HREDRAW;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kPreviewClass;
        if (!RegisterClass(&wc))
            return FALSE;
    }
    const RECT empty = {0, 0, 0, 0};
    // Clipping the children keeps the background fill off the strip and the viewer's windows.
    return CWnd::Create(kPreviewClass, "", style | WS_CLIPCHILDREN, empty, parent, id);
}

int CPreviewWnd::OnCreate(LPCREATESTRUCT) {
    // The strip is created without WS_VISIBLE and appears only through ShowStrip. If it cannot be
    // made, -1 makes the creation of the preview fail too.
    return m_strip.Create(this, WS_CHILD, ID_PLAYBACK_STRIP) ? 0 : -1;
}

void CPreviewWnd::OnDestroy() {
    ReleaseViewer();
    CWnd::OnDestroy();
}

void CPreviewWnd::ReleaseViewer() {
    CContentViewer* viewer = m_viewer;
    // The member is cleared before the release, so any message handled meanwhile finds no viewer
    // instead of one being destroyed.
    m_viewer = nullptr;
    if (viewer != nullptr)
        viewer->Release();
}

void CPreviewWnd::ShowStrip(bool show) {
    if (m_strip.m_hWnd == nullptr || (m_strip.IsWindowVisible() != FALSE) == show)
        return;
    m_strip.SetWindowPos(nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                             (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

BOOL CPreviewWnd::ShowItem(FileListItem* item, BOOL notifyProperties) {
    if (m_hWnd == nullptr)
        return FALSE;
    // With the flag off, OnEraseBkgnd fills nothing between the old viewer and the new one, which
    // avoids a flash.
    m_paintBackground = false;
    ReleaseViewer();
    // Kept for OnViewerChosen, which may come after this call has returned.
    m_notifyWhenChosen = notifyProperties != FALSE;
    CContentViewer* viewer = nullptr;
    const HRESULT made = CreateViewerForItem(&viewer, item, FALSE);
    return ShowViewer(made, viewer, item, notifyProperties);
}

// Takes over the caller's reference to viewer: on success it stays in m_viewer, on failure it is
// released here. When made is a failure, viewer is not used and may be null.
BOOL CPreviewWnd::ShowViewer(HRESULT made, CContentViewer* viewer, FileListItem* item,
                             BOOL notifyProperties) {
    bool shown = SUCCEEDED(made) && SUCCEEDED(viewer->Attach(this));
    if (shown) {
        RECT rect;
        GetClientRect(&rect);
        const bool media = viewer->IsMedia() != FALSE;
        // The strip must be shown or hidden before Layout, which takes room from rect only for a
        // visible strip; the viewer then gets what is left.
        ShowStrip(media && !m_bare);
        if (media) {
            BOOL repeat = TRUE;
            (void)viewer->ExchangeRepeat(&repeat); // one that cannot repeat plays once
            int64_t length = 0;
            BOOL seconds = FALSE;
            int maximum = -1;
            // A length in seconds is itself the last position, while a count of frames ends one
            // earlier: 10 frames give 0 to 9. A single frame gives 0 to 0 and an unknown length 0
            // to -1, and the strip treats both as an empty range.
            if (SUCCEEDED(viewer->GetLength(&length, &seconds)))
                maximum = static_cast<int>(seconds ? length : length - 1);
            m_strip.SetRange(0, maximum, 0);
            // A viewer without sound has no volume to set.
            (void)viewer->SetVolume(m_strip.IsMuted() ? -10000 : m_strip.GetVolume());
            if (!m_bare)
                m_strip.Layout(&rect, TRUE);
        }
        // Attached, the viewer has the window it moves.
        (void)viewer->SetRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        // Set before Play, so that media messages handled during the start already find the
        // viewer.
        m_viewer = viewer;
        shown = SUCCEEDED(viewer->Play());
        if (shown) {
            if (media)
                m_strip.SetState(2);
            // ShowItem cleared the flag, but media state 5 may have set it while the viewer
            // started.
            if (m_paintBackground)
                Invalidate(TRUE);
            m_item = item;
            if (notifyProperties && GetViewerHostCalls().showProperties != nullptr)
                GetViewerHostCalls().showProperties(viewer, item, 0);
            return TRUE;
        }
        // m_viewer holds the same single reference, so clearing the local pointer prevents a
        // second release.
        viewer = nullptr; // released below with the preview's reference
    }
    ShowStrip(false);
    if (viewer != nullptr)
        viewer->Release();
    ReleaseViewer();
    // With no viewer to cover the pane, the window paints its own background again.
    m_paintBackground = true;
    m_item = nullptr;
    Invalidate(TRUE);
    if (notifyProperties && GetViewerHostCalls().showProperties != nullptr)
        GetViewerHostCalls().showProperties(nullptr, nullptr, -1);
    return FALSE;
}

LRESULT CPreviewWnd::OnViewerChosen(WPARAM, LPARAM test) {
    // The answer of a test whose item is shown no more comes late: its viewer has gone.
    auto* tested = dynamic_cast<CTextTestViewer*>(m_viewer);
    if (tested == nullptr || tested->TestNumber() != test)
        return 0;
    CContentViewer* chosen = nullptr;
    // The chosen viewer has to be taken out before ReleaseViewer lets go of the test that holds
    // it.
    const HRESULT made = tested->TakeChosenViewer(&chosen);
    FileListItem* item = m_item;
    m_paintBackground = false;
    ReleaseViewer();
    (void)ShowViewer(made, chosen, item, FALSE); // one that cannot show leaves the preview empty
    // The frame's status and the properties pane learn the chosen viewer's information.
    if (m_notifyWhenChosen && GetViewerHostCalls().showPreviewInfo != nullptr)
        GetViewerHostCalls().showPreviewInfo(-1);
    return 0;
}

void CPreviewWnd::SetBareLayout(BOOL bare) {
    if ((bare != FALSE) == m_bare)
        return;
    m_bare = bare != FALSE;
    if (m_viewer != nullptr) // one without a background of its own keeps none
        (void)m_viewer->SetBackgroundColor(m_bare ? RGB(0, 0, 0) : GetSysColor(COLOR_WINDOW));
    // Only visibility changes here; strip and viewer get their new rectangles at the next OnSize.
    ShowStrip(m_viewer != nullptr && m_viewer->IsMedia() && !m_bare);
}

BOOL CPreviewWnd::Play() {
    if (m_viewer == nullptr || FAILED(m_viewer->Play()))
        return FALSE;
    if (m_viewer->IsMedia())
        m_strip.SetState(2);
    return TRUE;
}

BOOL CPreviewWnd::Pause() {
    if (m_viewer == nullptr || FAILED(m_viewer->Pause()))
        return FALSE;
    if (m_viewer->IsMedia())
        m_strip.SetState(1);
    return TRUE;
}

// Notes whether the viewer is playing, paused or stopped, for a later RestorePlayState. Without a
// viewer 0 is kept, which restores nothing.
uint32_t CPreviewWnd::SavePlayState() {
    m_savedPlayState = m_viewer != nullptr ? m_viewer->GetStateFlags() : 0;
    return m_savedPlayState;
}

void CPreviewWnd::RestorePlayState() {
    const uint32_t state = m_savedPlayState;
    // The saved state is used once; a second restore without a new save does nothing.
    m_savedPlayState = 0;
    if (m_viewer == nullptr)
        return;
    const bool media = m_viewer->IsMedia() != FALSE;
    if (state & VIEWER_PLAYING) {
        if (SUCCEEDED(m_viewer->Play()) && media)
            m_strip.SetState(2);
    } else if (state & VIEWER_PAUSED) {
        if (SUCCEEDED(m_viewer->Pause()) && media)
            m_strip.SetState(1);
    } else if (state & VIEWER_STOPPED) {
        if (SUCCEEDED(m_viewer->Stop()) && media)
            m_strip.SetState(0);
    }
}

void CPreviewWnd::OnSize(UINT, int cx, int cy) {
    // The frame sends the size it ends with once its layout has settled.
    if (IsHostLayoutChanging())
        return;
    RECT rect = {0, 0, cx, cy};
    // Layout cuts a visible strip's height off rect, so it must run before the viewer is given its
    // size.
    if (m_strip.m_hWnd != nullptr)
        m_strip.Layout(&rect, TRUE);
    if (m_viewer != nullptr) // the viewer held is attached, with the window it moves
        (void)m_viewer->SetRect(rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top);
}

// Fills only when no viewer covers the pane or media state 5 asked for it. Layout is called
// without moving, just to leave the strip's area out. TRUE is returned in either case, so what is
// on the screen stays until it is painted over.
BOOL CPreviewWnd::OnEraseBkgnd(CDC* dc) {
    if (m_paintBackground && dc != nullptr) {
        RECT rect;
        GetClientRect(&rect);
        if (m_strip.m_hWnd != nullptr && m_strip.IsWindowVisible())
            m_strip.Layout(&rect, FALSE);
        dc->FillSolidRect(&rect, m_bare ? RGB(0, 0, 0) : GetSysColor(COLOR_WINDOW));
    }
    return TRUE;
}

void CPreviewWnd::OnPaint() {
    // Constructing the paint DC marks the area as painted; without it Windows would keep sending
    // WM_PAINT.
    CPaintDC dc(this);
}

// Unlike the timer, which leaves the thumb alone when no position can be had, this puts it back to
// 0.
void CPreviewWnd::PositionFollowsViewer() {
    int64_t position = 0;
    if (m_viewer == nullptr || FAILED(m_viewer->GetPosition(&position)))
        position = 0;
    m_strip.SetPosition(static_cast<int>(position));
}

void CPreviewWnd::OnTimer(UINT_PTR id) {
    if (id == TIMER_MEDIA_POSITION) {
        int64_t position = 0;
        if (m_viewer != nullptr && SUCCEEDED(m_viewer->GetPosition(&position)))
            m_strip.SetPosition(static_cast<int>(position));
        return;
    }
    CWnd::OnTimer(id);
}

LRESULT CPreviewWnd::OnMediaEvent(WPARAM, LPARAM lParam) {
    if (auto* player = reinterpret_cast<CDirectShowPlayer*>(lParam))
        player->HandleEvents();
    return 0;
}

// State 2 brings the thumb to the viewer's position, 4 also puts the strip in its stopped state,
// and 5 lets the window paint its background from the next erase on.
LRESULT CPreviewWnd::OnMediaState(WPARAM wParam, LPARAM) {
    switch (wParam) {
    case 2:
        PositionFollowsViewer();
        break;
    case 4:
        m_strip.SetState(0);
        PositionFollowsViewer();
        break;
    case 5:
        m_paintBackground = true;
        break;
    }
    return 0;
}

LRESULT CPreviewWnd::OnPlaybackCommand(WPARAM wParam, LPARAM lParam) {
    if (m_viewer == nullptr)
        return 0;
    switch (wParam) {
    case 0:
        // Positions count only during a drag whose start saved a state; after a failed pause they
        // are dropped.
        if (g_dragState != 0) {
            const int64_t position = lParam;
            (void)m_viewer->Seek(&position); // one it cannot reach leaves it where it was
        }
        return 0;
    case 1:
        // While muted a moved slider changes only the strip's stored volume, which is sent to the
        // viewer when the sound comes back on.
        if (!m_strip.IsMuted())
            (void)m_viewer->SetVolume(static_cast<long>(lParam)); // silent: none to set
        return 0;
    case 4:
    case 5:
    case 6: {
        const HRESULT hr = wParam == 4   ? m_viewer->Play()
                           : wParam == 5 ? m_viewer->Pause()
                                         : m_viewer->Stop();
        // On failure the strip keeps its old buttons, still matching what the viewer does.
        if (FAILED(hr))
            return 0;
        m_strip.SetState(wParam == 4 ? 2 : wParam == 5 ? 1 : 0);
        return 1;
    }
    // The new mute state is taken from lParam, because the strip sets its check mark only after
    // this answers 0.
    case 7:
        (void)m_viewer->SetVolume(lParam ? -10000 : m_strip.GetVolume()); // silent: none to set
        return 0;
    case 8:
        // The viewer is held still while the position is dragged. The media viewer's own
        // player control (which keeps the viewer's state) comes with that viewer; until then
        // a playing viewer is paused.
        g_dragState = m_viewer->GetStateFlags();
        if ((g_dragState & VIEWER_PLAYING) && FAILED(m_viewer->Pause()))
            g_dragState = 0;
        return 0;
    case 9:
        // A viewer that cannot play on stays paused, and the strip says so.
        if ((g_dragState & VIEWER_PLAYING) && FAILED(m_viewer->Play()))
            m_strip.SetState(1);
        g_dragState = 0;
        return 0;
    }
    return 0;
}

// The list moves its selection as if the key had been pressed there; the 1 in lParam is a repeat
// count of one.
void CPreviewWnd::SendKeyToList(UINT key) {
    if (m_list == nullptr)
        return;
    ::SendMessage(m_list, WM_KEYDOWN, key, 1);
}

void CPreviewWnd::OnPreviousItem() {
    SendKeyToList(VK_UP);
}

void CPreviewWnd::OnNextItem() {
    SendKeyToList(VK_DOWN);
}

void CPreviewWnd::OnUpdateItemCommand(CCmdUI* cmdUI) {
    // An empty list has nothing to step to, so both item commands are greyed.
    cmdUI->Enable(m_list != nullptr && ::SendMessage(m_list, LVM_GETITEMCOUNT, 0, 0) > 0);
}

CWnd* CPreviewWnd::GetPictureWindow() const {
    if (m_hWnd == nullptr || m_viewer == nullptr)
        return nullptr;
    // The canvas a viewer made, or the picture pane of a multi-page viewer's splitter.
    if (CWnd* canvas = GetDlgItem(VIEWER_WINDOW_ID))
        if (dynamic_cast<CViewWnd*>(canvas) != nullptr)
            return canvas;
    // The splitter numbers its panes by row and column from AFX_IDW_PANE_FIRST, so one more is the
    // first row's second column. The casts turn away windows of another type under the same ids.
    if (CWnd* splitter = GetDlgItem(static_cast<int>(AFX_IDW_PANE_FIRST)))
        if (CWnd* pane = splitter->GetDlgItem(static_cast<int>(AFX_IDW_PANE_FIRST) + 1))
            if (dynamic_cast<CViewWnd*>(pane) != nullptr)
                return pane;
    return nullptr;
}

BOOL CPreviewWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The preview's own handlers come first, so a command in its message map does not reach the
    // picture window.
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    CWnd* picture = GetPictureWindow();
    return picture != nullptr && picture->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Having this handler keeps the zoom box's update from going on to the picture window, so the box
// stays disabled here.
void CPreviewWnd::OnUpdateZoomBox(CCmdUI* cmdUI) {
    cmdUI->Enable(FALSE);
}
