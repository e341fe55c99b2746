// The hot-key control on Qt's key sequence edit. The edit records up to four chords and shows
// ", ..." while it waits a second for the next; the system's control holds one chord, which the
// next key pressed replaces, and shows it at once as "Ctrl + Shift + F9".
#include "platform/framework/HotKeyCtrl.h"

#include "platform/framework/ControlsPrivate.h"

#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>

namespace {

// The chord as the system's control names it: Ctrl, Shift and Alt, then the key.
QString ChordText(QKeyCombination chord) {
    QString text;
    const Qt::KeyboardModifiers modifiers = chord.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        text += QStringLiteral("Ctrl + ");
    if (modifiers & Qt::ShiftModifier)
        text += QStringLiteral("Shift + ");
    if (modifiers & Qt::AltModifier)
        text += QStringLiteral("Alt + ");
    return text + QKeySequence(chord.key()).toString(QKeySequence::NativeText);
}

// Holds the one chord and shows it in the system's words.
void ShowChord(QKeySequenceEdit* edit, QKeyCombination chord) {
    const QSignalBlocker quiet(edit);
    edit->clear();
    edit->setKeySequence(QKeySequence(chord));
    if (auto* shown = edit->findChild<QLineEdit*>())
        shown->setText(ChordText(chord));
}

class HotKeyEdit : public QKeySequenceEdit {
public:
    using QKeySequenceEdit::QKeySequenceEdit;

protected:
    // A key with its modifiers completes the chord: nothing further is awaited.
    void keyPressEvent(QKeyEvent* event) override {
        QKeySequenceEdit::keyPressEvent(event);
        switch (event->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_unknown:
            return;
        default:
            break;
        }
        const QKeySequence sequence = keySequence();
        if (!sequence.isEmpty())
            ShowChord(this, sequence[sequence.count() - 1]);
    }
};

struct HotKeyCall : ControlMessage {
    QKeySequenceEdit* edit;
};

// The Qt key of a virtual key: the keys the framework turns into virtual keys, found back.
int QtKeyFromVirtualKey(UINT key) {
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        return static_cast<int>(key); // Qt's keys of letters and digits are their codes
    if (key >= VK_F1 && key < VK_F1 + 24)
        return Qt::Key_F1 + static_cast<int>(key - VK_F1);
    static const int kOthers[] = {
        Qt::Key_Backspace, Qt::Key_Tab,      Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space,
        Qt::Key_PageUp,    Qt::Key_PageDown, Qt::Key_End,    Qt::Key_Home,   Qt::Key_Left,
        Qt::Key_Up,        Qt::Key_Right,    Qt::Key_Down,   Qt::Key_Insert, Qt::Key_Delete,
        Qt::Key_Pause,     Qt::Key_Menu,
    };
    for (int qtKey : kOthers)
        if (VirtualKeyFromQt(qtKey) == key)
            return qtKey;
    return 0;
}

LRESULT OnGetHotKey(const HotKeyCall& c) {
    const QKeySequence sequence = c.edit->keySequence();
    if (sequence.isEmpty())
        return 0;
    const QKeyCombination chord = sequence[0];
    const UINT key = VirtualKeyFromQt(chord.key());
    // A modifier alone is no hot key.
    if (key == 0 || key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU)
        return 0;
    BYTE flags = 0;
    if (chord.keyboardModifiers() & Qt::ShiftModifier)
        flags |= HOTKEYF_SHIFT;
    if (chord.keyboardModifiers() & Qt::ControlModifier)
        flags |= HOTKEYF_CONTROL;
    if (chord.keyboardModifiers() & Qt::AltModifier)
        flags |= HOTKEYF_ALT;
    return static_cast<LRESULT>(key | (static_cast<UINT>(flags) << 8));
}

LRESULT OnSetHotKey(const HotKeyCall& c) {
    const QSignalBlocker quiet(c.edit);
    const int qtKey = QtKeyFromVirtualKey(static_cast<UINT>(c.wParam & 0xFF));
    if (qtKey == 0) {
        c.edit->clear();
        return 0;
    }
    const auto flags = static_cast<BYTE>((c.wParam >> 8) & 0xFF);
    Qt::KeyboardModifiers modifiers;
    if (flags & HOTKEYF_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (flags & HOTKEYF_CONTROL)
        modifiers |= Qt::ControlModifier;
    if (flags & HOTKEYF_ALT)
        modifiers |= Qt::AltModifier;
    ShowChord(c.edit, QKeyCombination(modifiers, static_cast<Qt::Key>(qtKey)));
    return 0;
}

const MessageTable<HotKeyCall>& HotKeyHandlers() {
    static const auto* table = new MessageTable<HotKeyCall>{
        {HKM_GETHOTKEY, OnGetHotKey},
        {HKM_SETHOTKEY, OnSetHotKey},
    };
    return *table;
}

} // namespace

LRESULT HotKeyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* edit = qobject_cast<QKeySequenceEdit*>(WidgetFromWindow(window));
    if (edit == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    const HotKeyCall call{{window, message, wParam, lParam}, edit};
    if (auto handler = HotKeyHandlers().Find(message))
        return handler(call);
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

QWidget* CreateHotKeyWidget(HWND window, DWORD, QWidget* parent) {
    return new Bridged<HotKeyEdit>(window, parent);
}
