// The file list pane: a small tool bar over the file list. Everything the user does in the pane
// goes to the list: the tool bar's buttons and the menu of its menu button run the list's
// commands and take their states from the list.
#pragma once

#include "browser/ui/FileListCtrl.h"
#include "platform/framework/FrameWnd.h"

class QMenu;
class QToolBar;

// The pane's tool bar: its buttons' states come from its owner window (the list), or from its
// parent when it has none, instead of from the frame.
class CFileListToolBar : public CMFCToolBar {
public:
    void SetOwnerWindow(CWnd* owner) { m_owner = owner; }
    // Brings every button (and the items of a menu button's menu) up to date from the owner.
    void UpdateFromOwner();
    // Puts a drop-down menu button in place of the command's button: the menu's first popup,
    // with the button's picture; with noOwnCommand the button only drops its menu down. The
    // menu's commands go to the target window. FALSE when the menu or the button is missing.
    [[nodiscard]] BOOL AddMenuButton(UINT menuId, UINT command, BOOL noOwnCommand, HWND target);
    // The menu of the menu button, or none.
    QMenu* GetButtonMenu() const { return m_menu; }
    QToolBar* Bar() const;
    // The tool bar's height when laid out across.
    int GetFixedHeight() const;

private:
    CWnd* m_owner = nullptr;
    QMenu* m_menu = nullptr;
};

// Replaces a tool bar's button of a command by a drop-down menu button (see AddMenuButton).
[[nodiscard]] BOOL AddToolBarMenuButton(CFileListToolBar& toolBar, UINT menuId, UINT command,
                                        BOOL noOwnCommand, CWnd* target);

class CFileListPane : public CDockablePane {
    DECLARE_DYNAMIC(CFileListPane)
    DECLARE_MESSAGE_MAP()
public:
    CFileListPane() = default;
    ~CFileListPane() override = default;

    CFileListCtrl& List() { return m_list; }
    CFileListToolBar& ToolBar() { return m_toolBar; }

    // Commands from the tool bar go to the list.
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    void OnSetFocus(CWnd* previous);
    LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);

private:
    CFileListCtrl m_list;
    CFileListToolBar m_toolBar;
};
