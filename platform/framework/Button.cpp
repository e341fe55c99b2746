// Buttons: push buttons, check boxes, radio buttons and group boxes, chosen by the style. The
// click's effect on the check state follows the style, as on Windows, not the toolkit's.
#include "platform/framework/ControlsPrivate.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The type is one number in the style's low bits, not a set of flags, so callers compare it for
// equality.
DWORD ButtonType(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE)) & BS_TYPEMASK;
}

// Windows decides how a click changes a button's state from its style, and auto radio
// buttons clear the others of their group (the buttons up to the next WS_GROUP).
void ApplyClick(HWND window) {
    QAbstractButton* button = qobject_cast<QAbstractButton*>(WidgetFromWindow(window));
    if (button == nullptr)
        return;
    // Types without a case here, such as BS_CHECKBOX and BS_RADIOBUTTON, keep their state on a
    // click; the program sets it when it gets BN_CLICKED.
    switch (ButtonType(window)) {
    case BS_AUTOCHECKBOX:
        // An indeterminate box also becomes checked, since only BST_CHECKED leads to unchecked.
        SendMessage(
            window, BM_SETCHECK,
            SendMessage(window, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
        break;
    case BS_AUTO3STATE:
        // Steps through unchecked 0, checked 1 and indeterminate 2, then back: (2 + 1) % 3 is 0.
        SendMessage(window, BM_SETCHECK, (SendMessage(window, BM_GETCHECK, 0, 0) + 1) % 3, 0);
        break;
    case BS_AUTORADIOBUTTON: {
        HWND first = window;
        // Walks back to the sibling that carries WS_GROUP, or to the first sibling when none
        // before this one does.
        while ((GetWindowLongPtr(first, GWL_STYLE) & WS_GROUP) == 0) {
            HWND previous = GetWindow(first, GW_HWNDPREV);
            if (previous == nullptr)
                break;
            first = previous;
        }
        for (HWND w = first; w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
            // The group's own first window carries WS_GROUP too, so only a later one ends the
            // group. For siblings A (group), B, C (group), a click on B clears A and leaves C
            // alone.
            if (w != first && (GetWindowLongPtr(w, GWL_STYLE) & WS_GROUP) != 0)
                break;
            if (ButtonType(w) == BS_AUTORADIOBUTTON)
                SendMessage(w, BM_SETCHECK, w == window ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        break;
    }
    }
}

template <class Base> class WinButton : public Bridged<Base> {
public:
    using Bridged<Base>::Bridged;

protected:
    // The toolkit calls this on a click before it emits clicked. Left empty, it leaves the change
    // to ApplyClick; otherwise an auto check box would toggle twice and end where it began.
    void nextCheckState() override {}
    // A check box or radio button takes a click anywhere in its rectangle, not only on its
    // square and text as the toolkit's do.
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

// A message to the button with what its handlers share: its widget as a button, a check box or a
// group box (null where it is not one).
struct ButtonCall : ControlMessage {
    QAbstractButton* button;
    QCheckBox* checkBox;
    QGroupBox* group;
};

// A check box or radio button takes the focus and the click; a push button only the click.
void SetButtonMnemonic(HWND window, QAbstractButton* button) {
    // The toolkit's own mnemonic would take the letter in the whole window.
    button->setShortcut(QKeySequence());
    // Worked out now so that the callbacks below hold only the window handle and a flag, not the
    // widget pointer.
    const bool pushButton = qobject_cast<QPushButton*>(button) != nullptr;
    SetDialogMnemonic(
        window, button->text(),
        [window, pushButton] {
            // Asked when the key is pressed, since the window may have been enabled or disabled
            // after the mnemonic was set.
            if (!IsWindowEnabled(window))
                return;
            if (!pushButton)
                SetFocus(window);
            SendMessage(window, BM_CLICK, 0, 0);
        },
        [window] {
            if (IsWindowEnabled(window))
                SetFocus(window);
        });
}

LRESULT OnSetText(const ButtonCall& c) {
    if (c.button != nullptr) {
        // The text goes in first: setText makes a toolkit shortcut from its ampersand, which
        // SetButtonMnemonic then clears before it registers the new letter from the same text.
        c.button->setText(ToQString(reinterpret_cast<const char*>(c.lParam)));
        SetButtonMnemonic(c.window, c.button);
    } else if (c.group != nullptr)
        c.group->setTitle(ToQString(reinterpret_cast<const char*>(c.lParam)));
    return TRUE;
}

LRESULT OnGetText(const ButtonCall& c) {
    // Converted before it is measured, so WM_GETTEXTLENGTH counts the bytes of the converted
    // string, not the toolkit's characters.
    std::string text = FromQString(c.button != nullptr  ? c.button->text()
                                   : c.group != nullptr ? c.group->title()
                                                        : QString());
    if (c.message == WM_GETTEXTLENGTH)
        return static_cast<LRESULT>(text.size());
    return CopyTextToBuffer(text, reinterpret_cast<LPSTR>(c.lParam), static_cast<int>(c.wParam));
}

LRESULT OnGetCheck(const ButtonCall& c) {
    if (c.checkBox != nullptr)
        return c.checkBox->checkState() == Qt::Checked            ? BST_CHECKED
               : c.checkBox->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                                  : BST_UNCHECKED;
    // Radio buttons have two states. A push button that is not checkable, or a group box, answers
    // BST_UNCHECKED.
    return c.button != nullptr && c.button->isCheckable() && c.button->isChecked() ? BST_CHECKED
                                                                                   : BST_UNCHECKED;
}

// Setting the state from here does not emit clicked, so the parent gets no BN_CLICKED and
// ApplyClick can use this message without calling itself again.
LRESULT OnSetCheck(const ButtonCall& c) {
    if (c.checkBox != nullptr)
        c.checkBox->setCheckState(c.wParam == BST_CHECKED         ? Qt::Checked
                                  : c.wParam == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                                  : Qt::Unchecked);
    else if (c.button != nullptr && c.button->isCheckable())
        c.button->setChecked(c.wParam == BST_CHECKED);
    return 0;
}

LRESULT OnGetState(const ButtonCall& c) {
    // The check state fills the low bits and BST_PUSHED is a separate one, so a checked box held
    // down answers 1 | 4 = 5.
    return (c.button != nullptr && c.button->isDown() ? BST_PUSHED : 0) |
           ButtonProc(c.window, BM_GETCHECK, 0, 0);
}

LRESULT OnSetState(const ButtonCall& c) {
    if (c.button != nullptr)
        c.button->setDown(c.wParam != 0);
    return 0;
}

LRESULT OnSetStyle(const ButtonCall& c) {
    DWORD style = static_cast<DWORD>(GetWindowLongPtr(c.window, GWL_STYLE));
    // Only the low 16 bits, which hold the button's own styles, are replaced; WS_CHILD,
    // WS_VISIBLE, WS_GROUP and the rest of the high half stay.
    SetWindowLongPtr(c.window, GWL_STYLE,
                     static_cast<LONG_PTR>((style & ~0xFFFFu) | (c.wParam & 0xFFFF)));
    if (auto* push = qobject_cast<QPushButton*>(c.button))
        push->setDefault((c.wParam & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    return 0;
}

LRESULT OnClick(const ButtonCall& c) {
    // click() emits clicked, so a click by message or mnemonic takes the same path as the mouse:
    // ApplyClick, then BN_CLICKED to the parent.
    if (c.button != nullptr && c.button->isEnabled())
        c.button->click();
    return 0;
}

LRESULT OnGetDlgCode(const ButtonCall& c) {
    // Tells the dialog keyboard code what kind of button this is. Check boxes have no case and
    // answer plain DLGC_BUTTON.
    switch (ButtonType(c.window)) {
    case BS_PUSHBUTTON:
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON:
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX:
        return DLGC_STATIC;
    }
    return DLGC_BUTTON;
}

LRESULT OnNcHitTest(const ButtonCall& c) {
    // The value -1 is HTTRANSPARENT: the mouse passes through a group box to the windows it
    // surrounds.
    return ButtonType(c.window) == BS_GROUPBOX ? -1 : HTCLIENT;
}

const MessageTable<ButtonCall>& ButtonHandlers() {
    // Built on the first call and not deleted, so the table is still there for messages that
    // arrive while static objects are being destroyed at exit.
    static const auto* table = new MessageTable<ButtonCall>{
        {WM_SETTEXT, OnSetText},       {WM_GETTEXT, OnGetText},     {WM_GETTEXTLENGTH, OnGetText},
        {BM_GETCHECK, OnGetCheck},     {BM_SETCHECK, OnSetCheck},   {BM_GETSTATE, OnGetState},
        {BM_SETSTATE, OnSetState},     {BM_SETSTYLE, OnSetStyle},   {BM_CLICK, OnClick},
        {WM_GETDLGCODE, OnGetDlgCode}, {WM_NCHITTEST, OnNcHitTest},
    };
    return *table;
}

} // namespace

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QAbstractButton* button = qobject_cast<QAbstractButton*>(WidgetFromWindow(window));
    // A failed cast gives null, and casting null gives null again. The handlers therefore test the
    // pointers they use, and a window without a widget still gets an answer.
    const ButtonCall call{{window, message, wParam, lParam},
                          button,
                          qobject_cast<QCheckBox*>(button),
                          qobject_cast<QGroupBox*>(WidgetFromWindow(window))};
    // The table comes first, then input goes to the widget's own handling, and whatever is left
    // goes to DefWindowProc.
    if (auto handler = ButtonHandlers().Find(message))
        return handler(call);
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

QWidget* CreateButtonWidget(HWND window, DWORD style, QWidget* parent) {
    DWORD type = style & BS_TYPEMASK;
    QAbstractButton* button = nullptr;
    // Returns before the connect below: a group box is not a QAbstractButton and reports no
    // clicks.
    if (type == BS_GROUPBOX)
        return new Bridged<QGroupBox>(window, parent);
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
        type == BS_AUTO3STATE) {
        auto* check = new WinButton<QCheckBox>(window, parent);
        check->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        button = check;
    } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        button = new WinButton<QRadioButton>(window, parent);
        // Groups follow WS_GROUP, not the shared parent widget. An auto-exclusive button would
        // also refuse to be unchecked while it is the checked one, which ApplyClick needs for the
        // rest of the group.
        button->setAutoExclusive(false);
    } else {
        // Every type not matched above ends up as a push button.
        auto* push = new WinButton<QPushButton>(window, parent);
        // Auto-default would let a button in a QDialog become the default by taking the focus;
        // here only the style decides.
        push->setAutoDefault(false);
        push->setDefault(type == BS_DEFPUSHBUTTON);
        button = push;
    }
    // The state changes before the parent hears of it, so a BN_CLICKED handler that sends
    // BM_GETCHECK reads the new value.
    QObject::connect(button, &QAbstractButton::clicked, [window] {
        ApplyClick(window);
        NotifyParent(window, BN_CLICKED);
    });
    return button;
}
