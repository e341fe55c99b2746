/*
 * Builds a pane with a tool bar above a file list and makes the list the source of every button's
 * behaviour. Commands travel from a button or menu item to a window as WM_COMMAND, and the pane's
 * command routing offers them to the list before itself. States travel back through a small
 * adapter that lets the list's update handlers act on Qt actions: at idle turns for the bar, on
 * opening for the menu. Creation order matters, because the menu button needs both the loaded tool
 * bar and the list's window.
 */
#include "browser/ui/FileListPane.h"

#include "platform/framework/SignalConnection.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowWidgets.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr UINT kToolBarId = 1022;
constexpr UINT kListId = 1023;
// The tool bar's borders, which a pane's tool bar does without.
constexpr DWORD kBorderLeft = 0x0100;
constexpr DWORD kBorderTop = 0x0200;
constexpr DWORD kBorderRight = 0x0400;
constexpr DWORD kBorderBottom = 0x0800;
constexpr DWORD kBorderAny = kBorderLeft | kBorderTop | kBorderRight | kBorderBottom;
// The command a menu button without a command of its own carries.
constexpr uint kNoCommand = 0xFFFFFFFFu;

// Lets a command-update handler written for CCmdUI drive a QAction. One is made on the stack for
// each action and update; it does not own the action.
class ActionState : public CCmdUI {
public:
    explicit ActionState(QAction* action) : m_action(action) {}
    void Enable(BOOL on) override {
        m_action->setEnabled(on != FALSE);
        // Records that a handler decided the enabled state, so that DoUpdate does not apply its
        // own default for unhandled commands.
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int check) override {
        // Qt ignores setChecked on an action that is not checkable, so this comes first.
        // setChecked emits toggled, not triggered, so refreshing a state sends no command.
        m_action->setCheckable(true);
        m_action->setChecked(check != 0);
    }
    void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
    void SetText(LPCSTR) override {}

private:
    QAction* m_action;
};

UINT CommandOf(const QAction* action) {
    return action->data().isValid() ? action->data().toUInt() : 0;
}

// Asks the target for the state of each action that carries a real command. Separators, actions
// without data (id 0) and kNoCommand buttons are skipped and keep the state they have.
void UpdateFrom(const QList<QAction*>& actions, CCmdTarget* target) {
    if (target == nullptr)
        return;
    for (QAction* action : actions) {
        UINT id = CommandOf(action);
        if (id == 0 || id == kNoCommand || action->isSeparator())
            continue;
        ActionState state(action);
        state.m_nID = id;
        // TRUE asks for a command without any handler to be disabled, so unsupported buttons turn
        // grey.
        state.DoUpdate(target, TRUE);
    }
}

QAction* NewCommandAction(QObject* owner, UINT id, const QString& text, HWND target) {
    auto* action = new QAction(text, owner);
    action->setData(QVariant::fromValue<uint>(id));
    AfxConnectSignal(action, &QAction::triggered, action, [target, id] {
        // The handle is kept rather than a CWnd pointer and tested at each click, since the action
        // may outlive the window. The id travels in the low word, so it must fit in 16 bits.
        if (::IsWindow(target))
            ::SendMessage(target, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    });
    return action;
}

// The first popup of a menu resource as a Qt menu whose items send their commands to the
// target; null when the resource has no popup.
QMenu* MenuFromResource(const ResMenu* resource, HWND target, QWidget* parent) {
    uint16_t at = 0;
    while (at < resource->itemCount && (resource->items[at].flags & RES_MENU_POPUP) == 0)
        ++at;
    if (at == resource->itemCount)
        return nullptr;
    auto* menu = new QMenu(parent);
    // The resource is a flat array in which a popup's items follow its heading. With the heading
    // at index 0 and the end flag on index 3, entries 1 to 3 are read; the flag is tested after
    // the entry is added, so the last one is not lost.
    for (++at; at < resource->itemCount; ++at) {
        const ResMenuItem& item = resource->items[at];
        if ((item.flags & RES_MENU_SEPARATOR) != 0 || item.text == nullptr)
            menu->addSeparator();
        else if ((item.flags & RES_MENU_POPUP) == 0)
            menu->addAction(NewCommandAction(menu, item.id,
                                             ToQString(item.text).replace('&', QString()), target));
        if ((item.flags & RES_MENU_END) != 0)
            break;
    }
    return menu;
}

} // namespace

QToolBar* CFileListToolBar::Bar() const {
    QWidget* surface = WidgetFromWindow(m_hWnd);
    if (surface == nullptr)
        return nullptr;
    for (QObject* child : surface->children())
        if (auto* bar = qobject_cast<QToolBar*>(child))
            return bar;
    return nullptr;
}

int CFileListToolBar::GetFixedHeight() const {
    QToolBar* bar = Bar();
    return bar != nullptr ? bar->sizeHint().height() : 0;
}

// Walks the bar's own actions only; the items of a drop-down menu are refreshed when it opens.
void CFileListToolBar::UpdateFromOwner() {
    QToolBar* bar = Bar();
    if (bar == nullptr)
        return;
    CWnd* target = m_owner != nullptr ? m_owner : GetParent();
    UpdateFrom(bar->actions(), target);
}

BOOL CFileListToolBar::AddMenuButton(UINT menuId, UINT command, BOOL noOwnCommand, HWND target) {
    const ResMenu* resource = FindMenuResource(AfxGetResourceHandle(), menuId);
    QToolBar* bar = Bar();
    if (resource == nullptr || bar == nullptr)
        return FALSE;
    // The search does not stop at a match, so the last button with the command is the one
    // replaced.
    QAction* old = nullptr;
    for (QAction* action : bar->actions())
        if (CommandOf(action) == command)
            old = action;
    if (old == nullptr)
        return FALSE;
    // Built before the bar is touched, so a failure here leaves the buttons as they were. The bar
    // is its parent and deletes it.
    QMenu* menu = MenuFromResource(resource, target, bar);
    if (menu == nullptr)
        return FALSE;
    QAction* button = noOwnCommand ? new QAction(old->text(), bar)
                                   : NewCommandAction(bar, command, old->text(), target);
    // Marks the button so that state updates pass over it and it stays enabled. The original
    // command id is then gone from the bar, and a second call for it returns FALSE.
    if (noOwnCommand)
        button->setData(QVariant::fromValue<uint>(kNoCommand));
    button->setIcon(old->icon());
    button->setToolTip(old->toolTip());
    button->setMenu(menu);
    // Inserting before the old action and only then removing that one keeps the button's position.
    bar->insertAction(old, button);
    bar->removeAction(old);
    delete old; // the bar would keep the replaced action, hidden, until it goes itself
    // The tool button widget exists only once the action is in the bar. InstantPopup opens the
    // menu on any click; MenuButtonPopup keeps a separate arrow beside the command.
    if (auto* tool = qobject_cast<QToolButton*>(bar->widgetForAction(button)))
        tool->setPopupMode(noOwnCommand ? QToolButton::InstantPopup : QToolButton::MenuButtonPopup);
    // The items' states come from the target as the menu opens.
    AfxConnectSignal(menu, &QMenu::aboutToShow, menu, [menu, target] {
        UpdateFrom(menu->actions(), CWnd::FromHandlePermanent(target));
    });
    // The item under the pointer has its prompt shown: the target hears of it.
    AfxConnectSignal(menu, &QMenu::hovered, menu, [target](QAction* action) {
        UINT id = CommandOf(action);
        if (id != 0 && id != kNoCommand && ::IsWindow(target))
            ::SendMessage(target, WM_SETMESSAGESTRING, id, 0);
    });
    // A closed menu leaves no prompt behind: the status bar goes back to its idle text.
    AfxConnectSignal(menu, &QMenu::aboutToHide, menu, [target] {
        if (::IsWindow(target))
            ::SendMessage(target, WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
    });
    m_menu = menu;
    return TRUE;
}

BOOL AddToolBarMenuButton(CFileListToolBar& toolBar, UINT menuId, UINT command, BOOL noOwnCommand,
                          CWnd* target) {
    // The null test must come first, as the window handle is read from the target.
    return target != nullptr &&
           toolBar.AddMenuButton(menuId, command, noOwnCommand, target->m_hWnd);
}

IMPLEMENT_DYNAMIC(CFileListPane, CDockablePane)

BEGIN_MESSAGE_MAP(CFileListPane, CDockablePane)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
END_MESSAGE_MAP()

int CFileListPane::OnCreate(LPCREATESTRUCT create) {
    // Any failing step returns -1, which makes the creation of the pane fail.
    if (CDockablePane::OnCreate(create) == -1)
        return -1;
    // Column reordering and the header's sort mark are always there.
    g_listHeaderFeatures = TRUE;
    if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT,
                            WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | kBorderBottom | CBRS_TOOLTIPS |
                                CBRS_FLYBY,
                            RECT{1, 1, 1, 1}, kToolBarId) ||
        !m_toolBar.LoadToolBar(IDR_FILELIST_TOOLBAR))
        return -1;
    m_toolBar.SetPaneStyle(m_toolBar.GetPaneStyle() &
                           ~(CBRS_GRIPPER | kBorderAny | CBRS_SIZE_DYNAMIC));
    // InitList needs an existing window, so it runs only after CreateEx has succeeded.
    if (!m_list.CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, m_hWnd,
                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(kListId))) ||
        !m_list.InitList())
        return -1;
    m_toolBar.SetOwnerWindow(&m_list);
    if (!AddToolBarMenuButton(m_toolBar, IDR_FILELIST_MENU, ID_LIST_MENU, TRUE, &m_list))
        return -1;
    return 0;
}

// The buttons follow the list at the loop's idle turns, as the frame's own tool bars do: an idle
// window leaves them, and the processor, alone.
LRESULT CFileListPane::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
    m_toolBar.UpdateFromOwner();
    return 0;
}

void CFileListPane::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    // A size message can arrive while the pane is being created, before both children exist.
    if (m_toolBar.m_hWnd == nullptr || m_list.m_hWnd == nullptr)
        return;
    // The bar takes its preferred height and the list the rest: with a pane 200 high and a bar of
    // 26, the list starts at 26 and is 174 high. In a pane only 20 high, the clamp gives 0 instead
    // of -6.
    int height = m_toolBar.GetFixedHeight();
    m_toolBar.SetWindowPos(nullptr, 0, 0, std::max(cx, 0), height, SWP_NOZORDER | SWP_NOACTIVATE);
    m_list.SetWindowPos(nullptr, 0, height, std::max(cx, 0), std::max(cy - height, 0),
                        SWP_NOZORDER | SWP_NOACTIVATE);
    m_list.Invalidate(FALSE);
    m_list.UpdateWindow();
}

void CFileListPane::OnSetFocus(CWnd* previous) {
    CDockablePane::OnSetFocus(previous);
    if (m_list.m_hWnd != nullptr)
        m_list.SetFocus();
}

LRESULT CFileListPane::OnContextMenu(WPARAM wParam, LPARAM lParam) {
    // The list's own request, passed up unhandled, goes back to the list, which hands it to its
    // controller.
    if (m_list.m_hWnd != nullptr && reinterpret_cast<HWND>(wParam) == m_list.m_hWnd)
        m_list.SendMessage(WM_CONTEXTMENU, wParam, lParam);
    // A request from another window ends here without a menu.
    return 0;
}

// The list comes first, so it wins for a command that both could handle; the base class sees only
// what the list declines.
BOOL CFileListPane::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
    if (m_list.m_hWnd != nullptr && m_list.OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    return CDockablePane::OnCmdMsg(id, code, extra, handlerInfo);
}
