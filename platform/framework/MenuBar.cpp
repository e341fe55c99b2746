// The frame's menu bar, built from the menu resources with the accelerators' keys beside the
// items, and the pop-up menus' focus setting.

#include "platform/framework/FrameWndPrivate.h"

#include "platform/framework/WinApp.h"
#include "platform/win32/WinResource.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

QString MenuText(const char* text) {
    std::string t = text != nullptr ? text : "";
    // Only the part before the tab character is kept, so "&Open\tCtrl+O" gives "&Open". Without a
    // tab character, find returns npos and substr keeps the whole text.
    size_t tab = t.find('\t');
    return ToQString(t.substr(0, tab).c_str());
}

// Builds the items of one menu level: a popup's items follow it, the last item of a level
// carries the end flag.
void BuildMenuLevel(const ResMenu* menu, uint16_t* index, QWidget* target, HWND commandWindow,
                    HACCEL accelerators) {
    // All levels of the recursion advance the same index, so a level resumes after the items its
    // popups have used. For File (popup), Open, Exit (end flag), Help, the inner call reads Open
    // and Exit, and the outer one goes on with Help. The count stops the walk if an end flag is
    // absent.
    while (*index < menu->itemCount) {
        const ResMenuItem& item = menu->items[(*index)++];
        if ((item.flags & RES_MENU_POPUP) != 0) {
            auto* popup = new QMenu(MenuText(item.text), target);
            BuildMenuLevel(menu, index, popup, commandWindow, accelerators);
            // States are refreshed at each opening. The frame is looked up from its handle at that
            // moment instead of being captured, so no pointer to a destroyed frame is kept.
            QObject::connect(popup, &QMenu::aboutToShow, [popup, commandWindow] {
                UpdateActions(popup->actions(),
                              dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(commandWindow)));
            });
            // The item under the pointer has its prompt in the status bar until the menu
            // closes.
            QObject::connect(popup, &QMenu::hovered, [commandWindow](QAction* action) {
                // The menu may signal after the frame's window is gone, hence the check. An action
                // without data sends 0.
                if (IsWindow(commandWindow))
                    SendMessage(commandWindow, WM_SETMESSAGESTRING, action->data().toUInt(), 0);
            });
            QObject::connect(popup, &QMenu::aboutToHide, [commandWindow] {
                if (IsWindow(commandWindow))
                    SendMessage(commandWindow, WM_POPMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
            });
            target->addAction(popup->menuAction());
        } else if ((item.flags & RES_MENU_SEPARATOR) != 0 || item.text == nullptr) {
            auto* separator = new QAction(target);
            separator->setSeparator(true);
            target->addAction(separator);
        } else {
            // The key beside an item is the frame's accelerator for its command (the frame
            // translates the keys; the menu only shows them), unless the item names its own.
            std::string text = item.text;
            // A text "Save" whose command has the key Ctrl+S becomes "Save\tCtrl+S", while
            // "Save\tF12" stays as it is. Qt shows the part after the tab character in the
            // shortcut column without binding the key.
            if (text.find('\t') == std::string::npos) {
                const std::string key = AcceleratorText(accelerators, item.id);
                if (!key.empty())
                    text += "\t" + key;
            }
            QAction* action =
                CommandAction(target, item.id, ToQString(text.c_str()), commandWindow);
            if ((item.flags & RES_MENU_GRAYED) != 0)
                action->setEnabled(false);
            target->addAction(action);
        }
        // This is still the item read at the top of the pass, even after a popup's recursion, so a
        // popup that is last in its level ends that level by its own flag.
        if ((item.flags & RES_MENU_END) != 0)
            return;
    }
}

// The action of a command in a menu tree, with the menu that holds it.
QAction* FindMenuAction(const QList<QAction*>& actions, UINT id, QWidget** holder, QWidget* owner) {
    // Searches depth first. An action that opens a menu is only descended into, never matched by
    // its id, and the holder is written only on a hit.
    for (QAction* action : actions) {
        if (action->menu() != nullptr) {
            if (QAction* found =
                    FindMenuAction(action->menu()->actions(), id, holder, action->menu()))
                return found;
        } else if (ActionCommand(action) == id) {
            *holder = owner;
            return action;
        }
    }
    return nullptr;
}

BOOL g_forceMenuFocus = TRUE;

} // namespace

IMPLEMENT_DYNAMIC(CMFCMenuBar, CBasePane)

BOOL CMFCMenuBar::Create(CWnd* parent, DWORD style, UINT id) {
    if (!CreateBar(parent, style, id, nullptr))
        return FALSE;
    // The surface owns the bar, and the other methods find it there as a child, so no pointer to
    // it is kept.
    auto* bar = new QMenuBar(Surface());
    // On macOS Qt would otherwise move the menus out of the pane into the system's menu bar.
    bar->setNativeMenuBar(false);
    // A frame without a resource id leaves the bar empty, and a failed load does not make the
    // creation fail.
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent); frame != nullptr && frame->GetResourceId())
        LoadMenuResource(frame->GetResourceId());
    return TRUE;
}

BOOL CMFCMenuBar::CreateEx(CWnd* parent, DWORD, DWORD style, RECT, UINT id) {
    return Create(parent, style, id);
}

BOOL CMFCMenuBar::LoadMenuResource(UINT menuId) {
    QWidget* surface = Surface();
    auto* bar = surface != nullptr ? surface->findChild<QMenuBar*>() : nullptr;
    const ResMenu* menu = FindMenuResource(AfxGetResourceHandle(), menuId);
    // Checked before the bar is cleared, so a failed load keeps the menus already there.
    if (bar == nullptr || menu == nullptr)
        return FALSE;
    bar->clear();
    HWND frame = ::GetParent(m_hWnd);
    auto* frameWindow = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(frame));
    // With a parent that is not a CFrameWnd there is no accelerator table to take keys from.
    HACCEL accelerators = frameWindow != nullptr ? frameWindow->m_hAccelTable : nullptr;
    uint16_t index = 0;
    // One call builds items up to an end flag; the loop goes on with whatever follows. Each call
    // reads at least one item, so the loop ends.
    while (index < menu->itemCount)
        BuildMenuLevel(menu, &index, bar, frame, accelerators);
    // The height hint depends on the items, so the bar is sized after they are built.
    bar->resize(surface->width(), bar->sizeHint().height());
    return TRUE;
}

int CMFCMenuBar::GetCount() const {
    QWidget* surface = Surface();
    auto* bar = surface != nullptr ? surface->findChild<QMenuBar*>() : nullptr;
    return bar != nullptr ? static_cast<int>(bar->actions().size()) : 0;
}

std::string CMFCMenuBar::GetMenuTitle(int index) const {
    QWidget* surface = Surface();
    auto* bar = surface != nullptr ? surface->findChild<QMenuBar*>() : nullptr;
    if (bar == nullptr || index < 0 || index >= bar->actions().size())
        return std::string();
    // The ampersands that mark mnemonics are removed: "&File" is returned as "File".
    return FromQString(bar->actions().at(index)->text().remove('&'));
}

BOOL CMFCMenuBar::GetItemState(UINT id, BOOL* enabled, BOOL* checked) const {
    QWidget* surface = Surface();
    auto* bar = surface != nullptr ? surface->findChild<QMenuBar*>() : nullptr;
    QWidget* holder = nullptr;
    QAction* action = bar != nullptr ? FindMenuAction(bar->actions(), id, &holder, bar) : nullptr;
    if (action == nullptr)
        return FALSE;
    // The states are otherwise refreshed when a menu opens, and this one may not have been opened
    // since they changed, so its whole level is updated before the report.
    UpdateActions(holder->actions(), GetDockFrame());
    ReportActionState(action, enabled, checked);
    return TRUE;
}

int CMFCMenuBar::GetBarHeight() const {
    QWidget* surface = Surface();
    auto* bar = surface != nullptr ? surface->findChild<QMenuBar*>() : nullptr;
    return bar != nullptr ? bar->sizeHint().height() : 0;
}

void CMFCPopupMenu::SetForceMenuFocus(BOOL on) {
    g_forceMenuFocus = on;
}

BOOL CMFCPopupMenu::GetForceMenuFocus() {
    return g_forceMenuFocus;
}
