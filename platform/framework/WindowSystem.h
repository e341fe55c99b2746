// The framework's window system as the program and its tests see it: window classes, the opaque
// record behind a handle and the services the framework's files share, all in Win32 terms. It
// includes no Qt, so that a file using it does not parse the widget headers; the Qt side lives
// in WindowSystemPrivate.h (the framework's own files) and WindowWidgets.h (the widget behind a
// handle).
#pragma once

#include "platform/framework/WinUser.h"

#include <cstddef>
#include <cstdint>
#include <string>

// How a window class is made on the Qt side.
enum class WidgetKind {
    Generic, // a plain widget; everything it shows is painted through WM_PAINT
    Button,  // push, check, radio buttons and group boxes (by style)
    Edit,    // single-line edit
    Static,  // painted by the framework's static procedure
    ComboBox,
    ListBox,
    ListView,
    TreeView,
    UpDown,
    Progress,
    DateTimePicker,
    HotKey,
};

struct WindowClass {
    std::string name;
    WNDPROC proc;
    UINT style;
    HCURSOR cursor;
    HBRUSH background;
    HINSTANCE instance;
    WidgetKind kind;
};

// The framework's record of a window; its fields are the framework's own (WindowSystemPrivate.h).
struct WindowRecord;

// The record of a live window; null for an unknown or destroyed handle. Only on the
// user-interface thread.
WindowRecord* FindWindowRecord(HWND window);
// Marks a window whose erase and paint cover its whole client area, so that nothing is painted
// beneath it first; the corner between its two scroll bars, which is not client area, is then
// painted with each paint (PaintScrollBarCorner).
void SetWindowPaintsItsArea(HWND window);

// Notifies the parent with WM_COMMAND (control id, code).
void NotifyParent(HWND control, UINT code);
// Sends WM_NOTIFY to the parent; the parent's answer.
LRESULT NotifyParent(HWND control, NMHDR* header);

// The default procedures of the framework's control classes (one file each).
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TreeViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT DateTimePickerProc(HWND, UINT, WPARAM, LPARAM);
LRESULT HotKeyProc(HWND, UINT, WPARAM, LPARAM);
LRESULT DefDlgProc(HWND, UINT, WPARAM, LPARAM);

// The screen's DC: reports the primary screen's size, and copies from it read the root window.
HDC CreateScreenDC();

// Copies text into a Win32-style buffer (cut to size - 1 bytes); the count copied.
int CopyTextToBuffer(const std::string& text, LPSTR buffer, int size);

// Runs a nested event loop for a modal window until EndModalLoop; honours the modal hook.
struct ModalRun;
int RunModalLoop(HWND window, ModalRun& run);
void EndModalLoop(HWND window, int result);
// Ends a modal window's run: the owner it disabled (when enableOwner) takes input again and, when
// the modal window was the active one, the activation, before the modal window is hidden and
// destroyed; otherwise the window system would find no window to activate.
void CloseModalWindow(HWND window, HWND owner, bool enableOwner);

// Offers an input message to the PreTranslateMessage chain (Wnd.cpp); TRUE when it was taken.
BOOL AfxPreTranslateInput(MSG* message);

// The operation gate (OperationPump.cpp): installed once on the Qt application, it tracks the
// cancel keys and, while an operation runs, drops the input meant for the program's windows.
void EnsureOperationGate();
// Posted messages that arrived while an operation ran; they go out again after it.
void HoldPostedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void RepostHeldMessages();

// Tells the framework objects that a window is gone (temporary CWnd objects are freed).
void AfxWindowDestroyed(HWND window);
// A focus change made by Qt (a click, the Tab key) becomes WM_KILLFOCUS and WM_SETFOCUS.
void NoteQtFocusIn(HWND window);
// Icons and cursors from .ico and .cur file images (Gdi.cpp).
HICON IconFromResourceBlob(const uint8_t* data, size_t size, bool cursor);
HICON SharedSystemCursor(LPCSTR name);
// Takes back the cursor SetCursor showed over the capture (Resources.cpp).
void ReleaseCaptureCursor();
