/*
 * Builds context menus from registered resource menus, runs them and routes the choice back to a
 * window. A menu id has to pass through AddMenu first, since GetMenuItems returns an empty list
 * for an unregistered id and ShowPopupMenu then shows nothing and returns 0. GetMenuItems copies
 * the resource into plain items and lets the owner adjust their state; ShowPopupMenu turns those
 * items into a QMenu and sends the chosen id as WM_COMMAND. The registrations live in the one
 * manager that GetContextMenuManager hands out.
 */
#include "platform/framework/ContextMenuManager.h"

#include "platform/framework/WinApp.h"
#include "platform/framework/WindowSystemPrivate.h"
#include "platform/win32/WinResource.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPoint>

namespace {

// Reads the command state the way a menu asks for it: through the owner's update handlers.
class MenuItemState : public CCmdUI {
public:
    // Holds a bare pointer, so the item must outlive this object.
    explicit MenuItemState(ContextMenuItem* item) : m_item(item) {}
    void Enable(BOOL on) override {
        m_item->enabled = on != FALSE;
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int check) override { m_item->checked = check != 0; }
    void SetRadio(BOOL on) override { m_item->checked = on != FALSE; }
    void SetText(LPCSTR text) override { m_item->text = text != nullptr ? text : ""; }

private:
    ContextMenuItem* m_item;
};

// Qt shows '&' before a mnemonic the same way; a tab starts the shortcut text.
QString MenuText(const std::string& text) {
    // The shortcut is cut off, so "Cu&t\tCtrl+X" becomes "Cu&t".
    std::string label = text;
    size_t tab = label.find('\t');
    if (tab != std::string::npos)
        label.resize(tab);
    return QString::fromUtf8(label.c_str());
}

} // namespace

BOOL CContextMenuManager::AddMenu(LPCSTR name, UINT menuId) {
    if (FindMenuResource(AfxGetResourceHandle(), menuId) == nullptr)
        return FALSE;
    // Registering an id again only renames its entry, which keeps one entry per id.
    for (Entry& entry : m_menus)
        if (entry.id == menuId) {
            entry.name = name != nullptr ? name : "";
            return TRUE;
        }
    m_menus.push_back(Entry{name != nullptr ? name : "", menuId});
    return TRUE;
}

BOOL CContextMenuManager::IsMenuRegistered(UINT menuId) const {
    for (const Entry& entry : m_menus)
        if (entry.id == menuId)
            return TRUE;
    return FALSE;
}

std::vector<ContextMenuItem> CContextMenuManager::GetMenuItems(UINT menuId, CWnd* owner) const {
    std::vector<ContextMenuItem> items;
    if (!IsMenuRegistered(menuId))
        return items;
    const ResMenu* menu = FindMenuResource(AfxGetResourceHandle(), menuId);
    if (menu == nullptr || menu->itemCount == 0)
        return items;
    // A context menu is the first popup of its resource; nested popups are not used by one.
    uint16_t first = (menu->items[0].flags & RES_MENU_POPUP) ? 1 : 0;
    for (uint16_t i = first; i < menu->itemCount; ++i) {
        const ResMenuItem& source = menu->items[i];
        ContextMenuItem item;
        // A separator keeps the default id 0, which ShowPopupMenu tests for.
        if (!(source.flags & RES_MENU_SEPARATOR)) {
            item.id = source.id;
            item.text = source.text != nullptr ? source.text : "";
            item.enabled = (source.flags & RES_MENU_GRAYED) == 0;
            item.checked = (source.flags & RES_MENU_CHECKED) != 0;
            if (owner != nullptr) {
                MenuItemState state(&item);
                state.m_nID = item.id;
                // The index counts items produced, not resource positions: after a leading popup
                // header, resource item 3 gets index 2.
                state.m_nIndex = static_cast<UINT>(items.size());
                state.DoUpdate(owner, TRUE);
            }
        }
        items.push_back(item);
        // Tested after the push so that the item carrying the end flag is still included.
        if (source.flags & RES_MENU_END)
            break;
    }
    return items;
}

UINT CContextMenuManager::ShowPopupMenu(UINT menuId, int x, int y, CWnd* owner) {
    std::vector<ContextMenuItem> items = GetMenuItems(menuId, owner);
    if (items.empty())
        return 0;
    QMenu menu;
    for (const ContextMenuItem& item : items) {
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(MenuText(item.text));
        action->setData(item.id);
        action->setEnabled(item.enabled);
        if (item.checked) {
            // Qt ignores setChecked on an action that is not checkable, so this comes first.
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    // (-1, -1) is the keyboard's request: the menu opens at the pointer.
    QPoint at = x == -1 && y == -1 ? QCursor::pos() : QPoint(x, y);
    // An item may be chosen by the mouse, by its key or by its action being triggered.
    QAction* chosen = nullptr;
    QObject::connect(&menu, &QMenu::triggered, [&chosen](QAction* action) { chosen = action; });
    QAction* returned = nullptr;
    {
        ModalRunScope scope(&menu, [&menu] { menu.close(); });
        returned = menu.exec(at);
    }
    // The action reported by the signal wins; exec's return value is used only when no signal
    // arrived.
    if (chosen == nullptr)
        chosen = returned;
    if (chosen == nullptr)
        return 0;
    UINT command = chosen->data().toUInt();
    // Events ran while the menu was open, so the window is checked again. High word 0 and lParam 0
    // mark the command as coming from a menu.
    if (owner != nullptr && ::IsWindow(owner->m_hWnd))
        owner->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
    return command;
}

CContextMenuManager* GetContextMenuManager() {
    static CContextMenuManager manager;
    return &manager;
}
