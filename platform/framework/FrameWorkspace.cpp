// The frame's workspace: its place and the layout of its panes and bars saved in the settings
// and read back, and the frame that restores them when it opens.

#include "platform/framework/FrameWndPrivate.h"

#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

// A workspace value: 32-bit integers in a binary value.
void WriteNumbers(HKEY key, const char* name, const std::vector<int32_t>& numbers) {
    // The workspace is a convenience: a value not saved means the default layout next time.
    (void)RegSetValueEx(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(numbers.data()),
                        static_cast<DWORD>(numbers.size() * sizeof(int32_t)));
}

std::vector<int32_t> ReadNumbers(HKEY key, const char* name) {
    DWORD type = REG_NONE, size = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY || size % sizeof(int32_t) != 0 || size > 65536)
        return {};
    std::vector<int32_t> numbers(size / sizeof(int32_t));
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(numbers.data()),
                        &size) != ERROR_SUCCESS)
        return {};
    return numbers;
}

// Records of the docked panes and of the bars, each this many numbers.
constexpr size_t kPaneRecord = 4; // id, shown, active, height
constexpr size_t kBarRecord = 2;  // id, shown

} // namespace

BOOL CFrameWnd::SaveWorkspace(HKEY key) {
    QWidget* window = WidgetFromWindow(m_hWnd);
    if (key == nullptr || window == nullptr)
        return FALSE;
    // A maximised (or minimised) window keeps the place it had before, to come back to it.
    const bool maximized = window->isMaximized();
    QRect normal = window->geometry();
    if ((maximized || window->isMinimized()) && window->normalGeometry().isValid())
        normal = window->normalGeometry();
    WriteNumbers(key, "Placement",
                 {normal.x(), normal.y(), normal.width(), normal.height(), maximized ? 1 : 0});
    std::vector<int32_t> columns;
    for (int c = 0; c < 2; ++c)
        columns.push_back(m_dock->VisibleGroups(c).empty() ? m_dock->columnWidth[c]
                                                           : m_dock->laidWidth[c]);
    WriteNumbers(key, "Columns", columns);
    std::vector<int32_t> panes;
    for (int c = 0; c < 2; ++c) {
        const std::vector<DockGroup*> visible = m_dock->VisibleGroups(c);
        for (const auto& group : m_dock->columns[c]) {
            const bool shown =
                std::find(visible.begin(), visible.end(), group.get()) != visible.end();
            for (size_t p = 0; p < group->panes.size(); ++p)
                panes.insert(panes.end(), {group->panes[p]->GetDlgCtrlID(), group->shown[p] ? 1 : 0,
                                           static_cast<int>(p) == group->active ? 1 : 0,
                                           shown ? group->laidHeight : group->weight});
        }
    }
    WriteNumbers(key, "Panes", panes);
    std::vector<int32_t> bars;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        auto* bar = dynamic_cast<CBasePane*>(FromHandlePermanent(child));
        if (bar != nullptr && dynamic_cast<CDockablePane*>(bar) == nullptr)
            bars.insert(bars.end(), {bar->GetDlgCtrlID(), bar->IsVisible() ? 1 : 0});
    }
    WriteNumbers(key, "Bars", bars);
    return TRUE;
}

BOOL CFrameWnd::LoadWorkspace(HKEY key) {
    if (key == nullptr || m_hWnd == nullptr)
        return FALSE;
    const std::vector<int32_t> columns = ReadNumbers(key, "Columns");
    if (columns.size() == 2)
        for (int c = 0; c < 2; ++c)
            if (columns[static_cast<size_t>(c)] > 0)
                m_dock->columnWidth[c] = columns[static_cast<size_t>(c)];
    const std::vector<int32_t> panes = ReadNumbers(key, "Panes");
    for (size_t r = 0; r + kPaneRecord <= panes.size(); r += kPaneRecord) {
        auto* pane = dynamic_cast<CDockablePane*>(GetDlgItem(panes[r]));
        int c;
        size_t g, slot;
        if (pane == nullptr || !m_dock->Find(pane, &c, &g, &slot))
            continue;
        DockGroup& group = *m_dock->columns[c][g];
        group.shown[slot] = panes[r + 1] != 0;
        if (panes[r + 2] != 0)
            group.active = static_cast<int>(slot);
        if (panes[r + 3] > 0)
            group.weight = panes[r + 3];
    }
    const std::vector<int32_t> bars = ReadNumbers(key, "Bars");
    for (size_t r = 0; r + kBarRecord <= bars.size(); r += kBarRecord) {
        // The menu bar always shows: without it the frame's commands could not be reached.
        if (static_cast<UINT>(bars[r]) == AFX_IDW_MENUBAR)
            continue;
        auto* bar = dynamic_cast<CBasePane*>(GetDlgItem(bars[r]));
        if (bar != nullptr && dynamic_cast<CDockablePane*>(bar) == nullptr)
            bar->ShowWindow(bars[r + 1] != 0 ? SW_SHOW : SW_HIDE);
    }
    RecalcLayout();
    return TRUE;
}

BOOL CFrameWnd::ReadWorkspacePlacement(HKEY key, RECT* rect, BOOL* maximized) {
    const std::vector<int32_t> placement = ReadNumbers(key, "Placement");
    if (placement.size() != 5 || placement[2] <= 0 || placement[3] <= 0)
        return FALSE;
    if (rect != nullptr)
        *rect = RECT{placement[0], placement[1], placement[0] + placement[2],
                     placement[1] + placement[3]};
    if (maximized != nullptr)
        *maximized = placement[4] != 0 ? TRUE : FALSE;
    return TRUE;
}

IMPLEMENT_DYNAMIC(CFrameWndEx, CFrameWnd)

BEGIN_MESSAGE_MAP(CFrameWndEx, CFrameWnd)
ON_WM_CLOSE()
END_MESSAGE_MAP()

namespace {

// The workspace key of the application's frame, opened for reading; null without one.
HKEY OpenFrameWorkspace() {
    auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp());
    const std::string path = app != nullptr ? app->GetWorkspaceKeyPath() : std::string();
    HKEY key = nullptr;
    if (path.empty() || RegOpenKeyEx(HKEY_CURRENT_USER, (path + "\\Frame").c_str(), 0, KEY_READ,
                                     &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

} // namespace

BOOL CFrameWndEx::PreCreateWindow(CREATESTRUCT& create) {
    if (!CFrameWnd::PreCreateWindow(create))
        return FALSE;
    HKEY key = OpenFrameWorkspace();
    if (key == nullptr)
        return TRUE;
    RECT saved;
    BOOL maximized = FALSE;
    const BOOL found = ReadWorkspacePlacement(key, &saved, &maximized);
    RegCloseKey(key);
    if (!found)
        return TRUE;
    // A place on a screen that is gone (or a size no screen shows enough of) is not taken.
    const QRect wanted(saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top);
    bool onScreen = false;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect seen = wanted & screen->availableGeometry();
        if (seen.width() >= 100 && seen.height() >= 60)
            onScreen = true;
    }
    if (!onScreen)
        return TRUE;
    create.x = wanted.x();
    create.y = wanted.y();
    create.cx = wanted.width();
    create.cy = wanted.height();
    m_restoreMaximized = maximized;
    return TRUE;
}

BOOL CFrameWndEx::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    if (!CFrameWnd::LoadFrame(resourceId, style, parent, context))
        return FALSE;
    if (auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp()); app != nullptr && parent == nullptr)
        app->LoadState(this);
    // Shown later, the window opens maximised.
    if (m_restoreMaximized)
        if (QWidget* window = WidgetFromWindow(m_hWnd))
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return TRUE;
}

void CFrameWndEx::OnClose() {
    if (auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp()))
        app->SaveState(this);
    CFrameWnd::OnClose();
}
