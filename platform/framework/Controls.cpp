// The standard controls on Qt widgets. Each control class has a window
// procedure that gives the Win32 messages their meaning on its widget; Qt's
// input and paint events reach the widget only through that procedure (as the
// "default handling" of the message they became), so a framework object that
// subclasses a control sees them first.
//
// A control family lives in a file named for it (Button, Edit, Static,
// ComboBox, ListBox, ListView, TreeView, ToolTip, UpDown, Progress,
// DateTimePicker, HotKeyCtrl): its procedure, a table of handlers, one to a message, and
// its widget. This file holds what they share and makes their widgets.
#include "platform/framework/ControlsPrivate.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>

// ---------------------------------------------------------------------------------------------
// What the controls share

bool IsDialogChild(HWND window) {
    HWND parent = GetParent(window);
    if (parent == nullptr || (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) == 0)
        return false;
    WindowRecord* record = FindWindowRecord(parent);
    return record != nullptr && record->windowClass->name == "#32770";
}

namespace {

// The dialog manager takes a control's mnemonic only while the focus is in the dialog that holds
// it, a child dialog (a property page, a panel) counting as part of the dialog it sits in. A
// dialog set in a window that is not one (a pane of the main window) is a scope of its own, so
// that its letters leave the menu bar's alone while the focus is elsewhere.
QWidget* MnemonicScope(HWND control) {
    HWND scope = nullptr;
    for (HWND w = GetParent(control); w != nullptr; w = GetParent(w)) {
        const WindowRecord* record = FindWindowRecord(w);
        if (record == nullptr || record->windowClass->name != "#32770")
            break;
        scope = w;
        if ((record->style & WS_CHILD) == 0)
            break;
    }
    return scope != nullptr ? WidgetFromWindow(scope) : nullptr;
}

// The dialog manager looks for a letter only among the controls that show and are enabled: a
// hidden property page's letters must not take the keys of the page shown. The shortcut keeps its
// keys only while its control is such a one; without keys it is out of the toolkit's search.
class MnemonicLiveness : public QObject {
public:
    MnemonicLiveness(QWidget* control, QShortcut* shortcut, QKeySequence keys)
        : QObject(shortcut), m_control(control), m_shortcut(shortcut), m_keys(std::move(keys)) {
        control->installEventFilter(this);
        Update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::EnabledChange:
        case QEvent::ParentChange:
            if (watched == m_control)
                Update();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Update() {
        const bool live = m_control->isVisible() && m_control->isEnabled();
        m_shortcut->setKey(live ? m_keys : QKeySequence());
    }

    QWidget* m_control;
    QShortcut* m_shortcut;
    QKeySequence m_keys;
};

} // namespace

void SetDialogMnemonic(HWND control, const QString& text, std::function<void()> action,
                       std::function<void()> ambiguous) {
    QWidget* widget = WidgetFromWindow(control);
    if (widget == nullptr)
        return;
    const QString name = QStringLiteral("mnemonic of %1").arg(reinterpret_cast<quintptr>(control));
    QWidget* scope = MnemonicScope(control);
    // Outside a dialog the control's window is the scope, as the toolkit makes it.
    QWidget* owner = scope != nullptr ? scope : widget;
    delete owner->findChild<QShortcut*>(name, Qt::FindDirectChildrenOnly);
    const QKeySequence keys = QKeySequence::mnemonic(text);
    if (keys.isEmpty())
        return;
    auto* shortcut = new QShortcut(owner);
    shortcut->setObjectName(name);
    new MnemonicLiveness(widget, shortcut, keys);
    shortcut->setContext(scope != nullptr ? Qt::WidgetWithChildrenShortcut : Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, widget, std::move(action));
    QObject::connect(shortcut, &QShortcut::activatedAmbiguously, widget, std::move(ambiguous));
    if (owner != widget)
        QObject::connect(widget, &QObject::destroyed, shortcut, [shortcut] { delete shortcut; });
}

UINT MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    UINT flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

UINT CharFromKeyEvent(const QKeyEvent* event) {
    int key = event->key();
    if ((event->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<UINT>(key - Qt::Key_A + 1);
    QString text = event->text();
    if (text.isEmpty())
        return 0;
    if (text.size() >= 2 && text[0].isHighSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

// Hands the Qt event behind the message to the widget's own handling.
void RunNative(HWND window, UINT message) {
    QEvent* event = TakeNativeEvent(window, message);
    auto* bridge = dynamic_cast<WidgetBridge*>(WidgetFromWindow(window));
    if (event != nullptr && bridge != nullptr)
        bridge->CallBase(event);
}

// A list or tree view asks for its context menu when the right button comes up over it, at the
// pointer; the point came from its items' area. A request the control does not take goes to
// its parent through the default procedure.
void AskForContextMenu(HWND window, QAbstractScrollArea* view, LPARAM lParam) {
    const QPoint at =
        view->viewport()->mapToGlobal(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                MAKELPARAM(static_cast<WORD>(at.x()), static_cast<WORD>(at.y())));
}

bool IsInputMessage(UINT message) {
    switch (message) {
    case WM_PAINT:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_MOUSEMOVE:
    case WM_KEYDOWN:
    case WM_KEYUP:
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The controls' widgets, made when a window of a control class is created

QWidget* CreateControlWidget(WidgetKind kind, HWND window, DWORD style, QWidget* parent) {
    QWidget* widget = nullptr;
    switch (kind) {
    case WidgetKind::Button:
        widget = CreateButtonWidget(window, style, parent);
        break;
    case WidgetKind::Edit:
        widget = CreateEditWidget(window, style, parent);
        break;
    case WidgetKind::ComboBox:
        widget = CreateComboBoxWidget(window, style, parent);
        break;
    case WidgetKind::ListBox:
        widget = CreateListBoxWidget(window, style, parent);
        break;
    case WidgetKind::ListView:
        widget = CreateListViewWidget(window, style, parent);
        break;
    case WidgetKind::TreeView:
        widget = CreateTreeViewWidget(window, style, parent);
        break;
    case WidgetKind::Progress:
        widget = CreateProgressWidget(window, style, parent);
        break;
    case WidgetKind::DateTimePicker:
        widget = CreateDateTimePickerWidget(window, style, parent);
        break;
    case WidgetKind::HotKey:
        widget = CreateHotKeyWidget(window, style, parent);
        break;
    case WidgetKind::Static:
    case WidgetKind::UpDown:
    case WidgetKind::Generic: {
        auto* plain = new Bridged<QWidget>(window, parent);
        plain->setMouseTracking(true);
        plain->setFocusPolicy(kind != WidgetKind::Generic ? Qt::NoFocus
                              : (style & WS_CHILD) == 0   ? Qt::StrongFocus
                                                          : Qt::ClickFocus);
        widget = plain;
        break;
    }
    }
    if (kind != WidgetKind::Static && kind != WidgetKind::UpDown && kind != WidgetKind::Generic)
        widget->setFocusPolicy((style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
    return widget;
}
