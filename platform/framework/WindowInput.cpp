// Where input goes: the focus, the capture, the cursor's place, the foreground window, and the
// keyboard state and keys seen while Qt's input events are dispatched as messages.

#include "platform/framework/WindowSystemPrivate.h"

#include "platform/win32/WinError.h"

#include <QCursor>

namespace {

// Either handle can outlive its window for a while; GetFocus and GetCapture drop a stale one when
// asked.
HWND g_focus = nullptr;
HWND g_capture = nullptr;
// Kept per thread: a thread that has not called SetKeyboardModifiers reads every key as up.
thread_local Qt::KeyboardModifiers t_modifiers = Qt::NoModifier;
thread_local Qt::MouseButtons t_buttons = Qt::NoButton;

// Climbs only through WS_CHILD windows, so it stops at a dialog and does not go on to the dialog's
// owner.
WindowRecord* TopLevelRecordOf(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    while (record != nullptr && (record->style & WS_CHILD) != 0)
        record = FindWindowRecord(record->parent);
    return record;
}

// The dialog manager gives a dialog that is active again the control that had the focus when
// it lost the activation. Here a dialog that opens takes the focus before the activation moves
// (and the owner it disabled has already lost its focus in Qt), so the control is kept as the
// focus leaves its window.
void KeepFocusLeaving(HWND previous, HWND next) {
    // A move between two controls of one dialog has the same top level on both sides and records
    // nothing.
    WindowRecord* from = TopLevelRecordOf(previous);
    if (from != nullptr && from != TopLevelRecordOf(next))
        from->focusLeft = previous;
}

void MoveFocus(HWND previous, HWND next) {
    g_focus = next;
    KeepFocusLeaving(previous, next);
}

} // namespace

bool HoldsCapture(HWND window) {
    return g_capture == window;
}

// Clears the focus without sending WM_KILLFOCUS, and leaves it alone when another window holds it.
void ForgetFocus(HWND window) {
    if (g_focus == window)
        g_focus = nullptr;
}

HWND SetFocus(HWND window) {
    HWND previous = g_focus;
    if (window != nullptr && FindWindowRecord(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (window == previous)
        return previous;
    // The new focus is stored before any message goes out or Qt is asked, so a handler that calls
    // GetFocus sees the new window. It also makes NoteQtFocusIn return early when Qt reports this
    // same change, which would otherwise send the messages twice.
    MoveFocus(previous, window);
    if (previous != nullptr && FindWindowRecord(previous) != nullptr)
        SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window != nullptr) {
        if (QWidget* widget = WidgetFromWindow(window))
            widget->setFocus(Qt::OtherFocusReason);
        // The WM_KILLFOCUS handler or Qt may have moved the focus elsewhere by now; this window is
        // then not told that it has it.
        if (g_focus == window)
            SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
}

HWND GetFocus() {
    if (g_focus != nullptr && FindWindowRecord(g_focus) == nullptr)
        g_focus = nullptr;
    return g_focus;
}

// Called by the widget bridge when Qt moves the focus itself (clicks, the Tab key).
void NoteQtFocusIn(HWND window) {
    if (g_focus == window)
        return;
    HWND previous = g_focus;
    MoveFocus(previous, window);
    if (previous != nullptr && FindWindowRecord(previous) != nullptr)
        SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
}

// Returns the earlier holder even when the handle is invalid, so failure shows only in the last
// error. Capturing again for the same window sends no WM_CAPTURECHANGED.
HWND SetCapture(HWND window) {
    HWND previous = g_capture;
    if (FindWindowRecord(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return previous;
    }
    g_capture = window;
    if (previous != nullptr && previous != window && FindWindowRecord(previous) != nullptr)
        SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return previous;
}

BOOL ReleaseCapture() {
    HWND previous = g_capture;
    // Cleared before the message is sent: a handler that calls ReleaseCapture again finds no
    // holder, and the calls do not repeat without end.
    g_capture = nullptr;
    ReleaseCaptureCursor();
    if (previous != nullptr && FindWindowRecord(previous) != nullptr)
        SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    if (g_capture != nullptr && FindWindowRecord(g_capture) == nullptr)
        g_capture = nullptr;
    return g_capture;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr)
        return FALSE;
    QPoint p = QCursor::pos();
    *point = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    QCursor::setPos(x, y);
    return TRUE;
}

BOOL SetForegroundWindow(HWND window) {
    WindowRecord* record = RequireRecord(window);
    QWidget* top = record != nullptr ? TopLevelWidget(record) : nullptr;
    if (top == nullptr)
        return FALSE;
    // Raising a minimized window does not bring it back on screen, so it is restored first.
    if (top->isMinimized())
        top->showNormal();
    top->raise();
    NoteActivationRequest(top);
    top->activateWindow();
    return TRUE;
}

// Replaces the whole state, so GetKeyState answers as of the last call here and not from the live
// keyboard.
void SetKeyboardModifiers(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    t_modifiers = modifiers;
    t_buttons = buttons;
}

SHORT GetKeyState(int virtualKey) {
    bool down = false;
    switch (virtualKey) {
    case VK_SHIFT:
        down = (t_modifiers & Qt::ShiftModifier) != 0;
        break;
    case VK_CONTROL:
        down = (t_modifiers & Qt::ControlModifier) != 0;
        break;
    case VK_MENU:
        down = (t_modifiers & Qt::AltModifier) != 0;
        break;
    case VK_LBUTTON:
        down = (t_buttons & Qt::LeftButton) != 0;
        break;
    case VK_RBUTTON:
        down = (t_buttons & Qt::RightButton) != 0;
        break;
    }
    // The high bit means down and makes the SHORT negative (-32768), so callers may test for a
    // value below zero. The low toggle bit is not set, and keys outside the switch read as up.
    return down ? static_cast<SHORT>(0x8000) : 0;
}

// Letters, digits and function keys run in sequence on both sides, so an offset maps them: Key_C
// gives 'A' + 2, which is 'C', and Key_F5 gives VK_F1 + 4. A key with no match gives 0.
UINT VirtualKeyFromQt(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<UINT>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    // Qt reports Shift+Tab as a key of its own, while Windows has one Tab code and leaves Shift to
    // GetKeyState.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Pause:
        return 0x13; // VK_PAUSE
    case Qt::Key_Menu:
        return 0x5D; // VK_APPS
    }
    return 0;
}
