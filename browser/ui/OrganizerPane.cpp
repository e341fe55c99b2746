/*
 * Hosts the organizer's tree as the child window of a docking pane. Creation makes the tree and
 * loads it from the application's catalogue, a resize stretches it over the client area, and
 * context menu requests that came from the tree are sent back to it.
 */
#include "browser/ui/OrganizerPane.h"

#include "core/AppServices.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(COrganizerPane, CDockablePane)

BEGIN_MESSAGE_MAP(COrganizerPane, CDockablePane)
ON_WM_CREATE()
ON_WM_SIZE()
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
END_MESSAGE_MAP()

COrganizerPane::COrganizerPane(HWND fileList) : m_tree(fileList) {}

// The tree's icon list goes with the tree.
COrganizerPane::~COrganizerPane() = default;

int COrganizerPane::OnCreate(LPCREATESTRUCT create) {
    if (CDockablePane::OnCreate(create) == -1)
        return -1;
    const DWORD style =
        WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
    // Returning -1 from the creation handler makes the creation of the whole pane fail.
    if (!m_tree.CreateEx(0, "SysTreeView32", "", style, 0, 0, 0, 0, m_hWnd,
                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(kTreeId))))
        return -1;
    // Without a catalogue, or one that cannot be read, the organizer stays empty.
    (void)m_tree.Init(GetAppCatalog());
    return 0;
}

void COrganizerPane::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    // A size message may come before the tree has its window; negative sizes are raised to 0.
    if (m_tree.m_hWnd != nullptr)
        m_tree.SetWindowPos(nullptr, 0, 0, std::max(cx, 0), std::max(cy, 0),
                            SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT COrganizerPane::OnContextMenu(WPARAM wParam, LPARAM lParam) {
    if (m_tree.m_hWnd != nullptr && reinterpret_cast<HWND>(wParam) == m_tree.m_hWnd)
        m_tree.SendMessage(WM_CONTEXTMENU, wParam, lParam);
    return 0;
}
