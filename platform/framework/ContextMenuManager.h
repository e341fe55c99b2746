// The context menus of windows: menus of the resource library registered by name, shown at a
// point with a window as their owner. Each item's state comes from the owner's update handlers
// before the menu opens, and the chosen item goes to the owner as a command.
#pragma once

#include "platform/framework/Wnd.h"

#include <string>
#include <vector>

// One item of a shown menu: command 0 for a separator.
struct ContextMenuItem {
    UINT id = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;
};

class CContextMenuManager {
public:
    // Registers a menu resource under a name; FALSE when the resource library has no such menu.
    BOOL AddMenu(LPCSTR name, UINT menuId);
    BOOL IsMenuRegistered(UINT menuId) const;
    // The items of the registered menu's first popup with their states as the owner's update
    // handlers give them now; empty for a menu that is not registered.
    std::vector<ContextMenuItem> GetMenuItems(UINT menuId, CWnd* owner) const;
    // Shows the menu at the screen point and sends the chosen command to the owner (WM_COMMAND
    // as from a menu). The command, or 0 when none was chosen.
    UINT ShowPopupMenu(UINT menuId, int x, int y, CWnd* owner);

private:
    struct Entry {
        std::string name;
        UINT id;
    };
    std::vector<Entry> m_menus;
};

// The program's one manager (made on first use, on the user-interface thread).
CContextMenuManager* GetContextMenuManager();
