// The Qt side of the framework's window system: the record behind each handle, the bridge between
// Qt widgets and window messages, and what the window system's own files (WindowCreation,
// WindowMessages, WindowGeometry, WindowPainting, WindowInput, ScrollBars and the others) share.
// Only the framework's own files include this header; the program and its tests see
// WindowSystem.h and WindowWidgets.h, which include no Qt.
#pragma once

#include "platform/framework/WindowSystem.h"
#include "platform/framework/WindowWidgets.h"

#include <QEvent>
#include <QIcon>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CWnd;
class QEventLoop;
class QFont;
class QCursor;
class QPainter;
class QScrollBar;
class QTimer;

struct WindowRecord {
    HWND handle = nullptr;
    QPointer<QWidget> widget;
    const WindowClass* windowClass = nullptr;
    WNDPROC proc = nullptr; // the window procedure (GWLP_WNDPROC)
    CWnd* cwnd = nullptr;   // the framework object that receives the messages, if any
    HWND parent = nullptr;  // parent of a child, owner of a top-level window
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    LONG_PTR userData = 0;
    LONG_PTR dialogResult = 0;
    std::string text; // the text of windows whose widget shows none of its own
    HFONT font = nullptr;
    SCROLLINFO scroll[2] = {};
    // The live bars of a window made with WS_HSCROLL or WS_VSCROLL (horizontal, vertical).
    bool liveScrollBars = false;
    QPointer<QScrollBar> scrollBars[2];
    std::map<UINT_PTR, QTimer*> timers;
    int editLimit = 30000;
    bool destroying = false;
    bool created = false; // WM_CREATE has run: notifications to the parent may go out
    // Up-down controls.
    int upDownLower = 0;
    int upDownUpper = 100;
    int upDownPos = 0;
    HWND buddy = nullptr;
    bool eraseNeeded = true;
    // The update region: what the program invalidated (and showing, moving, sizing and
    // scrolling uncovered) that no paint has drawn yet. UpdateWindow paints it, and only it.
    QRegion invalid;
    // The size of the last paint: a window sized since (by the program or by Qt's layouts) is
    // all invalid.
    QSize paintedSize = QSize(-1, -1);
    // Painting: set while Qt paints the widget, so that BeginPaint draws into it.
    QPaintEvent* paintEvent = nullptr;
    HDC paintDC = nullptr;
    // The Qt event that is being dispatched as a message, so that a control's default
    // handling can hand it to the Qt widget.
    QEvent* nativeEvent = nullptr;
    UINT nativeMessage = 0;
    // Modal runs.
    QEventLoop* modalLoop = nullptr;
    bool modalEnded = false;
    // Top-level windows: the window in it that had the focus when the focus last left it.
    HWND focusLeft = nullptr;
    // Radio groups of the dialog manager and auto buddies need the order of creation.
    std::vector<HWND> children;
};

void PaintScrollBarCorner(const WindowRecord* record, QWidget* widget);

// Sends a message that Qt produced for a widget, keeping the Qt event at hand for the
// control's default handling. True when the default handling took the Qt event.
bool DispatchNativeEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, QEvent* event);
// For a control's default procedure: the Qt event behind the message being handled, or null
// for a message that came from the program.
QEvent* TakeNativeEvent(HWND window, UINT message);

// The icon at an index of a system image list (ShellFileInfo.cpp); null when there is none.
QIcon ImageListIcon(HIMAGELIST imageList, int index);
// Makes the Qt widget of a control class.
QWidget* CreateControlWidget(WidgetKind kind, HWND window, DWORD style, QWidget* parent);

// Device contexts over painters (Gdi.cpp).
HDC CreatePainterDC(QPainter* painter, QPaintDevice* device);
void DeletePainterDC(HDC dc);

// Character positions: the program counts bytes of UTF-8, Qt counts UTF-16 units.
int ByteOffsetFromQt(const QString& text, int qtIndex);
int QtIndexFromByteOffset(const QString& text, int byteOffset);

// A Qt font as a logical font: the height negative (the character height in pixels), the
// weight on the same 100-900 scale.
LOGFONT LogFontOf(const QFont& font);

// Keyboard state seen by GetKeyState while an input event is dispatched.
void SetKeyboardModifiers(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
UINT VirtualKeyFromQt(int key);

// The client area's size: the widget less the live scroll bars shown.
QSize ClientAreaSize(const WindowRecord* record);
// Places the live scroll bars along the right and bottom edges.
void LayoutScrollBars(WindowRecord* record);

// The Qt cursor of a cursor or icon (its picture and hot spot).
QCursor CursorFromIcon(HICON icon);

// What the window system's files share: the checks a call makes of its handle and thread, and the
// hooks by which making and destroying a window reach the message queue, the input state and the
// scroll bars.

// Windows belong to the thread that runs the Qt application (WindowMessages.cpp).
bool OnUserInterfaceThread();
// Makes, on first use and on the user-interface thread, the object that posted messages travel
// to (WindowMessages.cpp).
void EnsureMessageDispatcher();

// The record of a live window; null with ERROR_INVALID_WINDOW_HANDLE for an unknown handle
// (WindowCreation.cpp).
WindowRecord* RequireRecord(HWND window);
// Frees the records of destroyed windows; only where no message of theirs can still be running
// (WindowCreation.cpp).
void ReleaseDestroyedRecords();

inline QWidget* TopLevelWidget(WindowRecord* record) {
    return record->widget != nullptr ? record->widget->window() : nullptr;
}

// The height a window shows for the height its creator gives (WindowGeometry.cpp).
int ShownHeight(const WindowRecord* record, int height);
// Gives the window's widget its place and size; a captioned top-level window without a sizing
// border keeps that size against the user, as its frame has nothing to drag.
void PlaceWindowWidget(WindowRecord* record, const QRect& geometry);

// Makes the use of a live bar WM_HSCROLL or WM_VSCROLL to its window (ScrollBars.cpp).
void ConnectScrollBar(HWND window, int bar, QScrollBar* scrollBar);

// Activation as Windows moves it (WindowState.cpp): the program asked for a top-level window to
// be active (shown, or activated); one that goes while it holds the activation, or while the
// activation asked for it is still on its way, hands it to its owner when the owner is shown
// and enabled.
void NoteActivationRequest(QWidget* top);
// A top-level window gained or lost the activation: WM_ACTIVATE to it, with the other window.
void SendActivationChange(HWND window, bool active);
bool HoldsActivation(HWND window);
void PassActivationToOwner(HWND owner);
// A modal window is about to go: when the program holds the activation, or asked for it for
// that window, the owner takes the keyboard's focus now, before the window unmaps, as the
// owner of a dialog that ends does on Windows; a focus another program took meanwhile stays.
void HandActivationBack(HWND window, HWND owner);

// For a window that goes: whether it holds the capture, and forgetting it as the focus without
// messages (WindowInput.cpp).
bool HoldsCapture(HWND window);
void ForgetFocus(HWND window);

// The nested runs the user meets (modal windows, Qt dialogs, message boxes, pop-up menus, drags)
// for the time they run (ModalLoops.cpp): code below them on the stack still holds the windows
// they were opened over. A close posted to a window under a run waits until the runs above it
// have ended, and the session's end ends the runs, innermost first, with their cancel action.
class ModalRunScope {
public:
    // window: the run's own top-level window (null for a run without one); cancel: what ends it
    // as the user's Esc would, called from the event loop while it runs.
    ModalRunScope(QWidget* window, std::function<void()> cancel);
    ~ModalRunScope();
    ModalRunScope(const ModalRunScope&) = delete;
    ModalRunScope& operator=(const ModalRunScope&) = delete;

private:
    uint64_t m_serial;
};
// For a posted WM_CLOSE: true when it was held, because its window lies under a running modal run;
// it is posted again once that run has ended.
bool HoldCloseUnderModalRun(HWND window);
// For a posted WM_CLOSE that reaches its window.
void NoteCloseDelivered(HWND window);
// A Qt dialog that a modal run shows over the window owner: it is owned by the stack frame that
// runs it, never by the owner's widget, which could be destroyed while it runs; it stays over the
// owner through the window system's transient link instead.
void PlaceOverOwner(QWidget* dialog, QWidget* owner);
