// The dockable pane of the organizer: its tree fills it.
#pragma once

#include "browser/ui/OrganizerTreeCtrl.h"
#include "platform/framework/FrameWnd.h"

class COrganizerPane : public CDockablePane {
    DECLARE_DYNAMIC(COrganizerPane)
    DECLARE_MESSAGE_MAP()
public:
    explicit COrganizerPane(HWND fileList);
    ~COrganizerPane() override;
    COrganizerTreeCtrl& Tree() { return m_tree; }

    // The tree's control id.
    static constexpr UINT kTreeId = 1021;

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);

private:
    COrganizerTreeCtrl m_tree;
};
