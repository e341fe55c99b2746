// The items of one namespace folder that has no file-system path, as large icons: the preview's
// window for such a folder. It lists through a shell controller of its own, in place, with the
// hidden entries; it has no columns, no history and no commands but opening an item.
#pragma once

#include "browser/ui/FolderController.h"
#include "core/StringList.h"
#include "platform/framework/StdControls.h"

class CFolderItemListCtrl : public CListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    CFolderItemListCtrl() = default;
    // Frees the rows' items and deletes the controller.
    ~CFolderItemListCtrl() override;
    CFolderItemListCtrl(const CFolderItemListCtrl&) = delete;
    CFolderItemListCtrl& operator=(const CFolderItemListCtrl&) = delete;

    // Lists the folder of the id list: the list window is made on the first call (a child of
    // the parent with the id), a later call frees the rows of the previous folder through the
    // previous controller, then deletes it. The rows are there when the call returns. FALSE
    // when the window, the controller or its attachment fails.
    [[nodiscard]] BOOL ShowFolder(CWnd* parent, UINT id, PCIDLIST_ABSOLUTE idList);
    CFolderController* GetController() const { return m_controller.get(); }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    BOOL PreCreateWindow(CREATESTRUCT& create) override;
    LRESULT OnListFilled(WPARAM wParam, LPARAM lParam);
    LRESULT OnShowFolder(WPARAM wParam, LPARAM lParam);
    void OnDestroy();

private:
    // Orders two rows' items by name, folders first; sortParam is the controller.
    static int CompareItemsProc(LPARAM first, LPARAM second, LPARAM sortParam);
    // Takes every row's item off its row and frees it through the item's controller, then
    // deletes the rows: the parent that would hand on the rows' notices may be going itself.
    void FreeRowItems();

    std::unique_ptr<CFolderController> m_controller;
    // Always empty; it outlives every listing of the controller.
    StringList m_filter;
};
