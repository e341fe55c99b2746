// What the frame's bars share: the bar window under each, and the commands of menu items and
// tool-bar buttons as Qt actions whose state the frame's update handlers set.

#include "platform/framework/FrameWndPrivate.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace {

// The state of a menu item or tool-bar button, set by the frame's update handlers.
class ActionCmdUI : public CCmdUI {
public:
    ActionCmdUI(QAction* action, bool menu) : m_action(action), m_menu(menu) {}
    void Enable(BOOL on) override {
        m_action->setEnabled(on != FALSE);
        // Records that a handler set the enabled state itself, whichever way it chose.
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int check) override {
        // The action must be checkable to show a check at all. Any nonzero state, 2 included,
        // shows as checked. The change emits toggled, not triggered, so an update never sends the
        // command.
        m_action->setCheckable(true);
        m_action->setChecked(check != 0);
    }
    void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
    // A new text keeps the item's key unless it names one itself.
    void SetText(LPCSTR text) override {
        QString next = ToQString(text);
        const QString now = m_action->text();
        const qsizetype tab = now.indexOf('\t');
        // With "Open\tCtrl+O" shown, tab is 4, so a new text "Close" becomes "Close\tCtrl+O"; the
        // tab itself comes along with the key.
        if (!next.contains('\t') && tab >= 0)
            next += now.mid(tab);
        m_action->setText(next);
    }
    void SetVisible(BOOL on) override { m_action->setVisible(on != FALSE); }
    BOOL GetMenuText(std::string* text) const override {
        // Tool-bar buttons report no menu text, and the caller's string is then left as it was.
        if (text == nullptr || !m_menu)
            return FALSE;
        *text = FromQString(m_action->text());
        return TRUE;
    }

private:
    QAction* m_action;
    bool m_menu;
};

} // namespace

UINT ActionCommand(const QAction* action) {
    // 0 stands for an action that carries no command; UpdateActions passes over it.
    return action->data().isValid() ? action->data().toUInt() : 0;
}

void UpdateActions(const QList<QAction*>& actions, CFrameWnd* frame, bool menu) {
    if (frame == nullptr)
        return;
    for (QAction* action : actions) {
        UINT id = ActionCommand(action);
        if (id == 0 || action->menu() != nullptr)
            continue;
        // A fresh state for each action, so that one item's m_bEnableChanged does not carry over
        // to the next.
        ActionCmdUI state(action, menu);
        state.m_nID = id;
        state.DoUpdate(frame, TRUE);
    }
}

QAction* CommandAction(QWidget* owner, UINT id, const QString& text, HWND commandWindow) {
    auto* action = new QAction(text, owner);
    action->setData(QVariant::fromValue<uint>(id));
    QObject::connect(action, &QAction::triggered, [commandWindow, id] {
        // The action belongs to its owner widget and may outlive the command window, so the handle
        // is checked each time it fires.
        if (IsWindow(commandWindow))
            SendMessage(commandWindow, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    });
    return action;
}

void ReportActionState(const QAction* action, BOOL* enabled, BOOL* checked) {
    if (enabled != nullptr)
        *enabled = action->isEnabled() ? TRUE : FALSE;
    if (checked != nullptr)
        *checked = action->isChecked() ? TRUE : FALSE;
}

namespace {
constexpr char kBarClass[] = "AfxControlBar";
} // namespace

IMPLEMENT_DYNAMIC(CBasePane, CWnd)

CFrameWnd* CBasePane::GetDockFrame() const {
    // Only the immediate parent counts: null when the bar has none or it is not a frame.
    return dynamic_cast<CFrameWnd*>(GetParent());
}

BOOL CBasePane::CreateBar(CWnd* parent, DWORD style, UINT id, LPCSTR title) {
    if (parent == nullptr || parent->m_hWnd == nullptr)
        return FALSE;
    EnsureClass(kBarClass, COLOR_BTNFACE);
    // The whole style is kept here, since only the visible and disabled bits reach the window
    // below. It is set before Create so that messages sent during creation find it.
    m_paneStyle = style;
    RECT rect = {0, 0, 0, 0};
    return Create(kBarClass, title,
                  (style & (WS_VISIBLE | WS_DISABLED)) | WS_CHILD | WS_CLIPSIBLINGS |
                      WS_CLIPCHILDREN,
                  rect, parent, id);
}

LRESULT CBasePane::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        if (QWidget* surface = Surface()) {
            // Only direct children are looked at; each menu bar or tool bar among them is
            // stretched over the whole surface.
            for (QObject* child : surface->children()) {
                if (auto* bar = qobject_cast<QMenuBar*>(child))
                    bar->setGeometry(0, 0, surface->width(), surface->height());
                else if (auto* tools = qobject_cast<QToolBar*>(child))
                    tools->setGeometry(0, 0, surface->width(), surface->height());
            }
        }
        if (auto* status = dynamic_cast<CMFCStatusBar*>(this))
            status->LayoutPanes();
    }
    // A nonzero lParam is the handle of a control inside the bar: its notification goes to the
    // bar's parent, whose answer is returned. Commands from CommandAction carry 0 and take the
    // normal route.
    if (message == WM_COMMAND && lParam != 0 && ::GetParent(m_hWnd) != nullptr)
        return ::SendMessage(::GetParent(m_hWnd), message, wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
}

QWidget* CBasePane::Surface() const {
    return WidgetFromWindow(m_hWnd);
}
