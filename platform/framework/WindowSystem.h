// The framework's window system: the handle table, window classes and the bridge between Qt
// widgets and window messages. Only the framework's own files include this header.
#pragma once

#include "platform/framework/WinUser.h"

#include <QEvent>
#include <QIcon>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <map>
#include <string>

class CWnd;
class QEventLoop;
class QFont;
class QCursor;
class QPainter;
class QScrollBar;
class QTimer;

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
    // Radio groups of the dialog manager and auto buddies need the order of creation.
    std::vector<HWND> children;
};

// The record of a live window; null for an unknown or destroyed handle. Only on the
// user-interface thread.
WindowRecord* FindWindowRecord(HWND window);
// The window a widget belongs to; null for widgets the framework did not make.
HWND WindowFromWidget(const QWidget* widget);
QWidget* WidgetFromWindow(HWND window);
// Marks a window whose erase and paint cover its whole client area, so that nothing is painted
// beneath it first; the corner between its two scroll bars, which is not client area, is then
// painted with each paint (PaintScrollBarCorner).
void SetWindowPaintsItsArea(HWND window);
void PaintScrollBarCorner(const WindowRecord* record, QWidget* widget);

// Sends a message that Qt produced for a widget, keeping the Qt event at hand for the
// control's default handling. True when the default handling took the Qt event.
bool DispatchNativeEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, QEvent* event);
// For a control's default procedure: the Qt event behind the message being handled, or null
// for a message that came from the program.
QEvent* TakeNativeEvent(HWND window, UINT message);

// Notifies the parent with WM_COMMAND (control id, code).
void NotifyParent(HWND control, UINT code);
// Sends WM_NOTIFY to the parent; the parent's answer.
LRESULT NotifyParent(HWND control, NMHDR* header);

// The default procedures of the framework's control classes (Controls.cpp).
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
LRESULT DefDlgProc(HWND, UINT, WPARAM, LPARAM);
// The icon at an index of a system image list (ShellFileInfo.cpp); null when there is none.
QIcon ImageListIcon(HIMAGELIST imageList, int index);
// Makes the Qt widget of a control class.
QWidget* CreateControlWidget(WidgetKind kind, HWND window, DWORD style, QWidget* parent);

// Device contexts over painters (Gdi.cpp).
HDC CreatePainterDC(QPainter* painter, QPaintDevice* device);
void DeletePainterDC(HDC dc);
// The screen's DC: a memory DC that reports the primary screen's size.
HDC CreateScreenDC();

// Text conversion between the program's UTF-8 and Qt.
QString ToQString(const char* text);
std::string FromQString(const QString& text);
// Character positions: the program counts bytes of UTF-8, Qt counts UTF-16 units.
int ByteOffsetFromQt(const QString& text, int qtIndex);
int QtIndexFromByteOffset(const QString& text, int byteOffset);

// A Qt font as a logical font: the height negative (the character height in pixels), the
// weight on the same 100-900 scale.
LOGFONT LogFontOf(const QFont& font);

// Copies text into a Win32-style buffer (cut to size - 1 bytes); the count copied.
int CopyTextToBuffer(const std::string& text, LPSTR buffer, int size);

// Runs a nested event loop for a modal window until EndModalLoop; honours the modal hook.
struct ModalRun;
int RunModalLoop(HWND window, ModalRun& run);
void EndModalLoop(HWND window, int result);

// Keyboard state seen by GetKeyState while an input event is dispatched.
void SetKeyboardModifiers(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
UINT VirtualKeyFromQt(int key);

// The client area's size: the widget less the live scroll bars shown.
QSize ClientAreaSize(const WindowRecord* record);
// Places the live scroll bars along the right and bottom edges.
void LayoutScrollBars(WindowRecord* record);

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
// The Qt cursor of a cursor or icon (its picture and hot spot).
QCursor CursorFromIcon(HICON icon);
// Takes back the cursor SetCursor showed over the capture (Resources.cpp).
void ReleaseCaptureCursor();
// Runs a Qt dialog modally with the modal hook and the waiting time of framework dialogs:
// IDOK when it was accepted, IDCANCEL when rejected, IDABORT when the waiting time ran out.
class QDialog;
int RunQtDialogModal(QDialog* dialog, ModalRun& run);
