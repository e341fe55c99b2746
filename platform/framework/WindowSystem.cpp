/*
 * Carries the window side of the Win32 API on Qt widgets: a handle is a number that finds a
 * WindowRecord, and the record ties a window procedure, style bits and child list to a QWidget.
 * CreateWindowEx makes record and widget together, SendMessage runs the handler on the
 * user-interface thread, and PostMessage goes through a Qt event to a dispatcher object.
 * DestroyWindow takes the handle out of the table at once but frees the record later. A handler
 * may destroy its own window, so code that goes on after a message looks the record up again by
 * handle. Painting, focus, capture, scroll bars, timers and modal loops keep their state in the
 * records or in the globals below.
 */
#include "platform/framework/WindowSystem.h"

#include "platform/framework/ModalHook.h"
#include "platform/framework/ScrollBarStyle.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinError.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace {

// Handles are numbers that are never reused: a stale handle finds no window.
std::mutex g_tableLock;
// Owns the records through raw pointers, keyed by the number inside the handle. Reads and writes
// take g_tableLock, because PostMessage and SendMessage check handles from other threads too.
std::unordered_map<uintptr_t, WindowRecord*> g_windows;
// Raised by 4 before each use, so the first window gets 0x10004 and the next 0x10008. Null is
// therefore never handed out.
uintptr_t g_nextHandle = 0x10000;
// Records already out of g_windows but not yet deleted, since a message handler further up the
// stack may still use one. ReleaseDestroyedRecords empties the list.
std::vector<WindowRecord*> g_destroyedRecords;

// Keyed by the lower-case name from ClassKey. Records point straight at the entries, which works
// because std::map does not move its elements on insertion, and UnregisterClass refuses to erase a
// class while a window in the table uses it.
std::map<std::string, WindowClass> g_classes;
bool g_builtinClassesRegistered = false;

// The window that last got the focus through SetFocus or NoteQtFocusIn. The handle may have gone
// stale, so GetFocus checks it before giving it out.
HWND g_focus = nullptr;
HWND g_capture = nullptr;
std::atomic<int> g_beepCount{0};
// When set, message boxes and modal dialogs are put to this hook first instead of waiting for a
// user. Null means that Qt shows them and the user answers.
CModalHook* g_modalHook = nullptr;
// Milliseconds a modal loop or message box waits after a hook has left it without an answer.
int g_modalTimeout = 10000;
// The modifiers and buttons last passed to SetKeyboardModifiers on this thread. Another thread has
// its own copy, which starts with nothing pressed.
thread_local Qt::KeyboardModifiers t_modifiers = Qt::NoModifier;
thread_local Qt::MouseButtons t_buttons = Qt::NoButton;

// Folds ASCII letters only, so "SysListView32" becomes "syslistview32" and UTF-8 bytes beyond
// ASCII stay as they are. A null name gives the empty key.
std::string ClassKey(const char* name) {
    std::string key = name != nullptr ? name : "";
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Called at the head of the functions that register, describe or create from a class, so the
// standard classes are in the map before a program's own name is compared with them.
void RegisterBuiltinClasses() {
    if (g_builtinClassesRegistered)
        return;
    g_builtinClassesRegistered = true;
    struct Builtin {
        const char* name;
        WNDPROC proc;
        WidgetKind kind;
        UINT style;
    };
    const Builtin builtins[] = {
        {"Button", ButtonProc, WidgetKind::Button, CS_DBLCLKS},
        {"Edit", EditProc, WidgetKind::Edit, CS_DBLCLKS},
        {"Static", StaticProc, WidgetKind::Static, 0},
        {"ComboBox", ComboBoxProc, WidgetKind::ComboBox, CS_DBLCLKS},
        {"ListBox", ListBoxProc, WidgetKind::ListBox, CS_DBLCLKS},
        {"SysListView32", ListViewProc, WidgetKind::ListView, CS_DBLCLKS},
        {"SysTreeView32", TreeViewProc, WidgetKind::TreeView, CS_DBLCLKS},
        {"msctls_updown32", UpDownProc, WidgetKind::UpDown, 0},
        {"msctls_progress32", ProgressProc, WidgetKind::Progress, 0},
        {"SysDateTimePick32", DateTimePickerProc, WidgetKind::DateTimePicker, 0},
        {"#32770", DefDlgProc, WidgetKind::Generic, CS_DBLCLKS},
    };
    // CS_GLOBALCLASS is added to each style. Only the dialog class gets a background brush; the
    // controls keep null, for which DefWindowProc reports the background as not erased.
    for (const Builtin& b : builtins)
        g_classes[ClassKey(b.name)] =
            WindowClass{b.name,
                        b.proc,
                        b.style | CS_GLOBALCLASS,
                        nullptr,
                        b.kind == WidgetKind::Generic ? GetSysColorBrush(COLOR_BTNFACE) : nullptr,
                        nullptr,
                        b.kind};
}

// False as long as there is no application object, so callers treat that time like a foreign
// thread and do not touch widgets.
bool OnUserInterfaceThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Posted messages travel as Qt events to this object, which lives on the user-interface
// thread; the window is looked up again on delivery, so a window destroyed in between simply
// does not receive it.
class PostedMessageEvent : public QEvent {
public:
    // The function-local static registers the type once, even when several threads post their
    // first message together, and each later event carries the same number.
    static QEvent::Type EventType() {
        static int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    PostedMessageEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(EventType()), window(window), message(message), wParam(wParam), lParam(lParam) {}
    // The handle and not the record, because the record may be deleted before the event is
    // delivered.
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class MessageDispatcher : public QObject {
public:
    // Delivers what PostMessage queued. While AfxInOperation says an operation runs, the message
    // goes to the held queue rather than to the window, and RepostHeldMessages sends it round
    // again later. Other events go to QObject.
    bool event(QEvent* event) override {
        if (event->type() == PostedMessageEvent::EventType()) {
            auto* posted = static_cast<PostedMessageEvent*>(event);
            if (AfxInOperation())
                HoldPostedMessage(posted->window, posted->message, posted->wParam, posted->lParam);
            else if (FindWindowRecord(posted->window) != nullptr)
                SendMessage(posted->window, posted->message, posted->wParam, posted->lParam);
            // The event counts as handled even when its window is gone, so a message to a
            // destroyed window is dropped in silence.
            return true;
        }
        return QObject::event(event);
    }
};

struct HeldMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// First in, first out. No lock guards it: the dispatcher fills it on the user-interface thread,
// and other callers must be on that thread too.
std::deque<HeldMessage> g_heldMessages;

// Atomic because PostMessage and SendMessage read it from other threads, while only the
// user-interface thread stores it.
std::atomic<MessageDispatcher*> g_dispatcher{nullptr};

// Creates the dispatcher on the first call from the user-interface thread, which CreateWindowEx
// makes before it fills its first record. Another thread calling earlier gets null, as a QObject
// created there would have the wrong thread.
MessageDispatcher* Dispatcher() {
    MessageDispatcher* dispatcher = g_dispatcher.load();
    if (dispatcher == nullptr && OnUserInterfaceThread()) {
        dispatcher = new MessageDispatcher;
        dispatcher->moveToThread(QCoreApplication::instance()->thread());
        g_dispatcher.store(dispatcher);
        EnsureOperationGate();
    }
    return dispatcher;
}

// Deletes the records DestroyWindow set aside. The caller must be sure that no message handler on
// the stack still uses one of them.
void ReleaseDestroyedRecords() {
    std::vector<WindowRecord*> records;
    // The swap empties the shared list before a destructor runs. DestroyWindow reads an empty list
    // as the sign that a new release has to be scheduled.
    records.swap(g_destroyedRecords);
    for (WindowRecord* record : records)
        delete record;
}

// The records of windows destroyed last go with the process.
struct DestroyedRecordReaper {
    // g_reaper is defined after g_destroyedRecords, and statics of one source file are destroyed
    // in reverse order, so the list still exists when this runs.
    ~DestroyedRecordReaper() { ReleaseDestroyedRecords(); }
} g_reaper;

// A used bar tells its window with WM_HSCROLL or WM_VSCROLL; the window then decides the position
// with SetScrollInfo, which the bar shows.
void ConnectScrollBar(HWND window, int bar, QScrollBar* scrollBar) {
    UINT message = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    // Captures the handle, not the record, and looks it up before and after the message, since the
    // scroll handler may destroy the window.
    auto send = [window, bar, message, scrollBar](int code) {
        WindowRecord* record = FindWindowRecord(window);
        if (record == nullptr)
            return;
        // Qt has already moved the slider position when it emits actionTriggered but has not yet
        // taken it over as the value, so this is the position the user asks for.
        int position = scrollBar->sliderPosition();
        // The full position is stored here because the message carries only 16 bits of it: 70000
        // arrives in wParam as 4464, while GetScrollInfo with SIF_TRACKPOS still gives 70000.
        record->scroll[bar].nTrackPos = position;
        SendMessage(window, message,
                    MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(position)), 0);
        // The window has now answered through SetScrollInfo or left its position alone, and the
        // slider goes to whatever nPos says. During a drag it stays under the mouse instead.
        record = FindWindowRecord(window);
        if (record != nullptr && !scrollBar->isSliderDown())
            scrollBar->setSliderPosition(record->scroll[bar].nPos);
    };
    // Maps Qt's slider actions to SB_ codes, the same for both bars: SB_LINEUP also stands for a
    // step to the left, as in Win32, where the two codes share a value.
    QObject::connect(scrollBar, &QAbstractSlider::actionTriggered, [send](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            send(SB_LINEDOWN);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            send(SB_LINEUP);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            send(SB_PAGEDOWN);
            break;
        case QAbstractSlider::SliderPageStepSub:
            send(SB_PAGEUP);
            break;
        case QAbstractSlider::SliderToMinimum:
            send(SB_TOP);
            break;
        case QAbstractSlider::SliderToMaximum:
            send(SB_BOTTOM);
            break;
        case QAbstractSlider::SliderMove:
            send(SB_THUMBTRACK);
            break;
        default:
            break;
        }
    });
    // The end of a drag first reports the final position and then SB_ENDSCROLL, so a window that
    // ignores SB_THUMBTRACK still moves when the thumb is let go.
    QObject::connect(scrollBar, &QAbstractSlider::sliderReleased, [send] {
        send(SB_THUMBPOSITION);
        send(SB_ENDSCROLL);
    });
}

// A combo box whose list drops down is one line high, as on Windows: the height its creator
// gives (a template's included) is that of the box with its list dropped.
int ShownHeight(const WindowRecord* record, int height) {
    // The low two style bits hold the combo box type. A CBS_SIMPLE box shows its list permanently
    // and so keeps the full height, as do windows of other classes.
    if (record->windowClass == nullptr || record->windowClass->kind != WidgetKind::ComboBox ||
        (record->style & 3) == CBS_SIMPLE || record->widget == nullptr)
        return height;
    // Qt's own size hint decides, so a template height of, say, 100 for a drop-down box is ignored
    // altogether.
    return record->widget->sizeHint().height();
}

// The lookup for API calls that must report a bad handle: same result as FindWindowRecord, plus
// the last error. Code for which a missing window is normal uses FindWindowRecord, which leaves
// the error alone.
WindowRecord* RequireRecord(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return record;
}

// Climbs Qt's parent chain to the widget that is a window by itself; null once the record's widget
// has been deleted.
QWidget* TopLevelWidget(WindowRecord* record) {
    return record->widget != nullptr ? record->widget->window() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Handle table and text helpers

WindowRecord* FindWindowRecord(HWND window) {
    // The lock covers the lookup, not the later use of the record, which the user-interface thread
    // may delete. The mutex is not recursive, so a caller already holding g_tableLock would block
    // itself here.
    std::lock_guard<std::mutex> lock(g_tableLock);
    auto it = g_windows.find(reinterpret_cast<uintptr_t>(window));
    return it != g_windows.end() ? it->second : nullptr;
}

// Reads the handle that CreateWindowEx stored on the widget as a property. Plain Qt widgets
// without the property give null; parents are not searched.
HWND WindowFromWidget(const QWidget* widget) {
    if (widget == nullptr)
        return nullptr;
    QVariant value = widget->property("orvxWindow");
    if (!value.isValid())
        return nullptr;
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(value.toULongLong()));
    // The number may outlive its window, so it counts only while the table still knows it.
    return FindWindowRecord(window) != nullptr ? window : nullptr;
}

// Null for an unknown handle and also for a record whose widget Qt has already deleted. Callers
// need only the one test.
QWidget* WidgetFromWindow(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    return record != nullptr ? record->widget.data() : nullptr;
}

// With this attribute Qt no longer fills the background before a paint event, which avoids flicker
// but obliges the window to draw each pixel of the area it is asked to paint.
void SetWindowPaintsItsArea(HWND window) {
    if (QWidget* widget = WidgetFromWindow(window))
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
}

// Fills the square where both live bars meet, which neither bar nor client area covers. A 200 by
// 100 widget with bars 16 thick has a client area of 184 by 84, so the rectangle starts at (184,
// 84) and measures 16 by 16.
void PaintScrollBarCorner(const WindowRecord* record, QWidget* widget) {
    if (record == nullptr || !record->liveScrollBars ||
        (record->style & (WS_HSCROLL | WS_VSCROLL)) != (WS_HSCROLL | WS_VSCROLL))
        return;
    const QSize client = ClientAreaSize(record);
    QPainter painter(widget);
    painter.fillRect(QRect(client.width(), client.height(), widget->width() - client.width(),
                           widget->height() - client.height()),
                     widget->palette().window());
}

// The framework's strings are UTF-8, Qt's are UTF-16. Null becomes an empty string.
QString ToQString(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

std::string FromQString(const QString& text) {
    QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Translates a position counted in UTF-16 units into one counted in UTF-8 bytes by encoding the
// text before it. In "é1" index 1 gives 2, because é takes two bytes. An index outside the text is
// clamped to its ends.
int ByteOffsetFromQt(const QString& text, int qtIndex) {
    qtIndex = std::clamp(qtIndex, 0, static_cast<int>(text.size()));
    return static_cast<int>(text.left(qtIndex).toUtf8().size());
}

// The way back from ByteOffsetFromQt. In "aé" byte 1 gives index 1; byte 2, in the middle of é,
// gives index 2, so an offset inside a character moves on to the end of that character. Offsets
// past the text give its length.
int QtIndexFromByteOffset(const QString& text, int byteOffset) {
    if (byteOffset <= 0)
        return 0;
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (bytes >= byteOffset)
            return i;
        char32_t c = text[i].unicode();
        // A surrogate pair is two UTF-16 units but one character of four UTF-8 bytes, so both
        // units are stepped over together and no index between them is returned.
        if (text[i].isHighSurrogate() && i + 1 < text.size()) {
            bytes += 4;
            ++i;
            continue;
        }
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    return static_cast<int>(text.size());
}

// Returns the number of bytes copied, without the terminator. With a null buffer or no room it
// writes nothing and returns 0.
int CopyTextToBuffer(const std::string& text, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    // Backs up while the first byte left out is a UTF-8 continuation byte, so that no character is
    // cut in two. For "aé" (three bytes) and a size of 3, n starts at 2, byte 2 continues é, n
    // falls to 1 and the buffer holds "a".
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// ---------------------------------------------------------------------------------------------
// Window classes and windows

BOOL RegisterClass(const WNDCLASS* windowClass) {
    // The built-in names come first, so a program that tries to register "button" is told that the
    // class exists instead of replacing the control.
    RegisterBuiltinClasses();
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string key = ClassKey(windowClass->lpszClassName);
    if (g_classes.count(key) != 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return FALSE;
    }
    // The name is kept as the program spelt it, for GetClassName; only the key is folded. Program
    // classes are of the Generic kind, whatever their name.
    g_classes[key] =
        WindowClass{windowClass->lpszClassName, windowClass->lpfnWndProc,   windowClass->style,
                    windowClass->hCursor,       windowClass->hbrBackground, windowClass->hInstance,
                    WidgetKind::Generic};
    return TRUE;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
    std::string key = ClassKey(className);
    auto it = g_classes.find(key);
    // Built-in controls are recognised by their kind. The dialog class shares the Generic kind
    // with program classes, so it has to be named here.
    if (it == g_classes.end() || it->second.kind != WidgetKind::Generic || key == "#32770") {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    {
        // Compares addresses, because each record points to its class entry. Erasing an entry
        // still in use would leave those pointers dangling.
        std::lock_guard<std::mutex> lock(g_tableLock);
        for (auto& entry : g_windows)
            if (entry.second->windowClass == &it->second) {
                SetLastError(ERROR_INVALID_PARAMETER); // windows of the class still exist
                return FALSE;
            }
    }
    g_classes.erase(it);
    return TRUE;
}

// Fills a WNDCLASS from the stored class. The name in it points into the class entry, so it is
// good only until the class is unregistered. The module instance passed in is not part of the
// search.
BOOL GetClassInfo(HINSTANCE, LPCSTR className, WNDCLASS* windowClass) {
    RegisterBuiltinClasses();
    auto it = g_classes.find(ClassKey(className));
    if (it == g_classes.end() || windowClass == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    *windowClass = WNDCLASS{it->second.style,
                            it->second.proc,
                            0,
                            0,
                            it->second.instance,
                            nullptr,
                            it->second.cursor,
                            it->second.background,
                            nullptr,
                            it->second.name.c_str()};
    return TRUE;
}

// The order here matters: handle and record first, then the widget, then its place in the parent's
// list, and only then the messages, since a handler may use any of these. The window counts as
// created after WM_CREATE has accepted it, and is shown last. Failure returns null and sets the
// last error, except where a handler destroyed the window itself.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                    LPVOID param) {
    if (QApplication::instance() == nullptr || !OnUserInterfaceThread()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RegisterBuiltinClasses();
    ReleaseDestroyedRecords();
    auto it = g_classes.find(ClassKey(className));
    if (it == g_classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // For a child this is the window it lies in, for others the owner, which may be null. A handle
    // that is given but unknown fails the call in both cases.
    WindowRecord* parentRecord = nullptr;
    if (parent != nullptr) {
        parentRecord = RequireRecord(parent);
        if (parentRecord == nullptr)
            return nullptr;
    }
    if ((style & WS_CHILD) != 0 && parentRecord == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // From here on a dispatcher exists, so messages may be posted to the new window even from its
    // own creation handlers.
    Dispatcher();

    auto* record = new WindowRecord;
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        // Counter and table change under one lock, so another thread never meets a number whose
        // entry is only half made.
        g_nextHandle += 4;
        record->handle = reinterpret_cast<HWND>(g_nextHandle);
        g_windows[g_nextHandle] = record;
    }
    HWND handle = record->handle;
    // A pointer to the map entry, not a copy; the in-use check in UnregisterClass relies on it.
    record->windowClass = &it->second;
    record->proc = it->second.proc;
    // Holds the parent of a child and the owner of any other window. WS_CHILD in the style tells
    // which, so code walking up this field has to test that bit.
    record->parent = parent;
    record->style = style;
    record->exStyle = exStyle;
    // Win32 uses one parameter for two things: a control id for a child, a menu for other windows.
    // Only the id is kept.
    record->id =
        (style & WS_CHILD) != 0 ? static_cast<int>(reinterpret_cast<uintptr_t>(menuOrId)) : 0;
    record->text = windowName != nullptr ? windowName : "";

    QWidget* parentWidget = (style & WS_CHILD) != 0 ? parentRecord->widget.data() : nullptr;
    QWidget* widget = CreateControlWidget(it->second.kind, handle, style, parentWidget);
    // The way back from widget to handle, read by WindowFromWidget and cleared by DestroyWindow.
    widget->setProperty("orvxWindow",
                        QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(handle)));
    record->widget = widget;
    if ((style & WS_CHILD) == 0) {
        // A top-level window stays over its owner and goes away with it, as an owned window does.
        QWidget* owner = parentRecord != nullptr ? TopLevelWidget(parentRecord) : nullptr;
        // A main window with a maximise box is a plain window, not a dialog over its owner; a tool
        // window is a frameless pop-up that never takes the activation.
        constexpr DWORD kMaximizeBox = 0x00010000;
        // Qt::Dialog keeps the window over its owner, while Qt::Window gives it a place of its own
        // with the window manager.
        Qt::WindowFlags flags = (style & kMaximizeBox) != 0 ? Qt::Window : Qt::Dialog;
        if ((exStyle & WS_EX_TOOLWINDOW) != 0) {
            flags = Qt::Tool | Qt::WindowDoesNotAcceptFocus;
            widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        }
        // WS_CAPTION consists of two bits, of which WS_BORDER is one. Comparing with the whole
        // mask keeps a pop-up that has merely a border from being taken for one with a title bar.
        if ((style & WS_POPUP) != 0 && (style & WS_CAPTION) != WS_CAPTION)
            flags |= Qt::FramelessWindowHint;
        if ((exStyle & WS_EX_TOPMOST) != 0)
            flags |= Qt::WindowStaysOnTopHint;
        // setParent replaces the window flags as a whole, so they are gathered completely before
        // this call.
        widget->setParent(owner, flags);
        widget->setWindowTitle(ToQString(windowName));
        widget->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // The system's default place and size (CW_USEDEFAULT) for what the creator left open.
    constexpr int kUseDefault = static_cast<int>(0x80000000);
    // As in Win32, an open x leaves y open as well, whatever y holds.
    if (x == kUseDefault)
        x = y = 0;
    if (width == kUseDefault) {
        width = 640;
        height = 480;
    }
    // Negative sizes become 0, and a drop-down combo box gets its one-line height. Children are
    // placed relative to the parent widget, other windows on the screen.
    widget->setGeometry(x, y, std::max(width, 0), std::max(ShownHeight(record, height), 0));
    if ((style & WS_DISABLED) != 0)
        widget->setEnabled(false);
    if (it->second.kind == WidgetKind::Generic && (style & (WS_HSCROLL | WS_VSCROLL)) != 0) {
        // Live bars stay hidden until a range larger than the page shows them.
        record->liveScrollBars = true;
        // The style bits of a window with live bars mean "this bar is showing now", so they start
        // cleared. SetLiveScrollBar sets them again, and ClientAreaSize subtracts a bar only while
        // its bit is set.
        record->style &= ~(WS_HSCROLL | WS_VSCROLL);
        for (int bar = SB_HORZ; bar <= SB_VERT; ++bar) {
            auto* scrollBar =
                new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, widget);
            scrollBar->hide();
            // A click on a bar must not take the keyboard focus away from the window it scrolls.
            scrollBar->setFocusPolicy(Qt::NoFocus);
            scrollBar->setStyle(ClassicScrollBarStyle());
            record->scrollBars[bar] = scrollBar;
            ConnectScrollBar(handle, bar, scrollBar);
        }
    }
    // Creation order is the order GetDlgItem searches and GetWindow walks. The entry is made
    // before WM_CREATE so that the parent can already find the child by id.
    if (parentRecord != nullptr && (style & WS_CHILD) != 0)
        parentRecord->children.push_back(handle);

    // Comes before the first message, because SendMessage looks at the record's cwnd each time to
    // choose between the framework object and the plain window procedure.
    CWnd::AttachCreatingWindow(handle);

    // The default position and size have already been replaced here, so a handler reads real
    // numbers and not CW_USEDEFAULT. The height is the one asked for, before ShownHeight.
    CREATESTRUCT create = {
        param,      instance,  menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    // Controls take their initial text without notifying anybody, as they do at creation.
    SendMessage(handle, WM_SETFONT, 0, 0);
    if (it->second.kind != WidgetKind::Generic && windowName != nullptr)
        SendMessage(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(windowName));
    // Either handler can refuse the window: WM_NCCREATE by returning 0, WM_CREATE by returning -1.
    // The half-made window then goes through the normal DestroyWindow, which also takes it out of
    // the parent's list.
    if (!SendMessage(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        SendMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A creation handler may have destroyed the window and still returned success; the old pointer
    // says nothing about that, the table does.
    record = FindWindowRecord(handle);
    if (record == nullptr)
        return nullptr;
    // Opens the way for NotifyParent and for the WM_SIZE of a live scroll bar, both held back
    // until now so that a parent hears nothing from a control still being set up.
    record->created = true;
    if ((style & WS_VISIBLE) != 0)
        widget->show();
    else if ((style & WS_CHILD) != 0)
        widget->hide();
    return handle;
}

// Takes the window down in a fixed order: capture and modal loop first, then WM_DESTROY, the
// dependants, the timers, WM_NCDESTROY, and last the table entry. Until that entry goes, messages
// still reach the window, so its handlers can use the handle. The record is only queued for
// deletion.
BOOL DestroyWindow(HWND window) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return FALSE;
    // A handler of WM_DESTROY may call DestroyWindow again. The second call reports success and
    // leaves the work to the first.
    if (record->destroying)
        return TRUE;
    record->destroying = true;
    // Done while the handle is still valid, as ReleaseCapture sends WM_CAPTURECHANGED to the
    // window that loses the mouse.
    if (g_capture == window)
        ReleaseCapture();
    if (record->widget != nullptr)
        record->widget->hide();
    // Passes on the result already stored, so a dialog that set one keeps it, and the loop in
    // RunModalLoop is told to leave.
    if (record->modalLoop != nullptr)
        EndModalLoop(window, static_cast<int>(record->dialogResult));
    SendMessage(window, WM_DESTROY, 0, 0);
    // Children and owned windows go after their parent has heard of it, as on Windows.
    std::vector<HWND> dependants = record->children;
    {
        // Only handles are collected under the lock. Destroying them inside it would deadlock,
        // since each DestroyWindow takes the same lock. Owned windows appear in no child list,
        // hence the search through the table.
        std::lock_guard<std::mutex> lock(g_tableLock);
        for (auto& entry : g_windows)
            if (entry.second->parent == window && (entry.second->style & WS_CHILD) == 0)
                dependants.push_back(entry.second->handle);
    }
    // The list is a copy, and the end of one window may have taken another with it, so each handle
    // is checked again before use.
    for (HWND child : dependants)
        if (FindWindowRecord(child) != nullptr)
            DestroyWindow(child);
    for (auto& timer : record->timers)
        delete timer.second;
    record->timers.clear();
    // The last message the window gets; its children and owned windows are already gone by now.
    SendMessage(window, WM_NCDESTROY, 0, 0);
    AfxWindowDestroyed(window);
    if (g_focus == window)
        g_focus = nullptr;
    // The parent may itself be on its way out, but it is still in the table while it destroys its
    // dependants, so its list is kept correct here too.
    if (WindowRecord* parentRecord = FindWindowRecord(record->parent)) {
        auto& siblings = parentRecord->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    {
        // From here on the handle finds nothing, and posted messages still under way are dropped
        // by the dispatcher.
        std::lock_guard<std::mutex> lock(g_tableLock);
        g_windows.erase(reinterpret_cast<uintptr_t>(window));
    }
    if (record->widget != nullptr) {
        // The widget lives on until the event loop deletes it. Without the property,
        // WindowFromWidget no longer links it to the dead handle.
        record->widget->setProperty("orvxWindow", QVariant());
        record->widget->deleteLater();
    }
    // The record may still be on the stack of a message that destroyed its own window: it goes
    // once the event loop runs again.
    if (g_destroyedRecords.empty())
        QTimer::singleShot(0, [] { ReleaseDestroyedRecords(); });
    // Must come after the test for an empty list above: the first entry schedules the release,
    // later ones join it.
    g_destroyedRecords.push_back(record);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return FindWindowRecord(window) != nullptr;
}

LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

LONG_PTR GetWindowLongPtr(HWND window, int index) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return 0;
    // Answers from the record alone. An unknown index gives 0 with an error set, and since 0 is
    // also a legal value, only the last error tells them apart.
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(record->proc);
    case GWLP_ID:
        return record->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(record->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(record->exStyle);
    case GWLP_USERDATA:
        return record->userData;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return 0;
    // Read before the switch changes the field, so the caller gets the old value back, for
    // instance a procedure to chain to with CallWindowProc.
    LONG_PTR previous = GetWindowLongPtr(window, index);
    switch (index) {
    case GWLP_WNDPROC:
        record->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_ID:
        record->id = static_cast<int>(value);
        break;
    case GWL_STYLE:
        // Changes the record's bits and nothing on the widget; ShowWindow and EnableWindow are the
        // calls that keep both in step.
        record->style = static_cast<DWORD>(value);
        break;
    case GWL_EXSTYLE:
        record->exStyle = static_cast<DWORD>(value);
        break;
    case GWLP_USERDATA:
        record->userData = value;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return previous;
}

// Gives the name as it was registered, cut to the buffer by CopyTextToBuffer, and 0 for an unknown
// window.
int GetClassName(HWND window, LPSTR buffer, int size) {
    WindowRecord* record = RequireRecord(window);
    return record != nullptr ? CopyTextToBuffer(record->windowClass->name, buffer, size) : 0;
}

// ---------------------------------------------------------------------------------------------
// Messages

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Widgets may be touched only on Qt's main thread, so the call is carried over there. The
    // sender blocks meanwhile: if the user-interface thread were waiting for this very thread,
    // neither would go on.
    if (!OnUserInterfaceThread()) {
        // A window belongs to the user-interface thread: the sender waits until it has run.
        MessageDispatcher* dispatcher = g_dispatcher.load();
        if (dispatcher == nullptr || FindWindowRecord(window) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        LRESULT result = 0;
        // The lambda may refer to the caller's locals because the blocking connection does not
        // return before it has run. If the window vanishes in between, the inner call finds no
        // record and the result is 0.
        QMetaObject::invokeMethod(
            dispatcher, [&] { result = SendMessage(window, message, wParam, lParam); },
            Qt::BlockingQueuedConnection);
        return result;
    }
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return 0;
    // A window tied to a framework object goes through that object's message handling when
    // RoutesMessages agrees, others straight to the procedure in the record, which
    // SetWindowLongPtr can exchange.
    if (record->cwnd != nullptr && CWnd::RoutesMessages(record->cwnd, window))
        return AfxCallWndProc(record->cwnd, window, message, wParam, lParam);
    return CallWindowProc(record->proc, window, message, wParam, lParam);
}

// May be called from any thread once the dispatcher exists; before that it fails as for a bad
// handle. Success means queued, not delivered: the window can still be destroyed first.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MessageDispatcher* dispatcher = g_dispatcher.load();
    if (dispatcher == nullptr || FindWindowRecord(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Qt's event queue takes ownership of the event and deletes it after delivery.
    QCoreApplication::postEvent(dispatcher,
                                new PostedMessageEvent(window, message, wParam, lParam));
    return TRUE;
}

void HoldPostedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_heldMessages.push_back(HeldMessage{window, message, wParam, lParam});
}

// Puts the held messages back into Qt's queue in their old order, behind whatever was posted
// since. Those whose window has gone are refused by PostMessage and vanish.
void RepostHeldMessages() {
    std::deque<HeldMessage> held;
    // Taking the whole queue first means that a message held again on delivery starts a new round
    // and does not extend this loop.
    held.swap(g_heldMessages);
    for (const HeldMessage& m : held)
        PostMessage(m.window, m.message, m.wParam, m.lParam);
}

// Lets waiting events run from inside a long piece of code. Handlers of any window may run before
// it returns, so callers should look up again what they knew about windows. Other threads get
// FALSE.
BOOL PumpWaitingMessages() {
    if (!OnUserInterfaceThread())
        return FALSE;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ReleaseDestroyedRecords();
    return TRUE;
}

// Sends a message on behalf of a Qt event and tells whether the window claimed the event. The
// event is parked in the record during the send, and TakeNativeEvent, called from a handler,
// removes it; an empty slot afterwards means it was taken.
bool DispatchNativeEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, QEvent* event) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return false;
    // Saved because a handler can cause another native event for the same window. After the inner
    // dispatch the outer event is back in place.
    QEvent* savedEvent = record->nativeEvent;
    UINT savedMessage = record->nativeMessage;
    record->nativeEvent = event;
    record->nativeMessage = message;
    SendMessage(window, message, wParam, lParam);
    record = FindWindowRecord(window);
    // The window died in its own handler. Reporting the event as taken keeps the caller from going
    // on with a window that is gone.
    if (record == nullptr)
        return true;
    bool taken = record->nativeEvent == nullptr;
    record->nativeEvent = savedEvent;
    record->nativeMessage = savedMessage;
    return taken;
}

// Succeeds only for the message the event came with, so a different message sent from inside the
// handler cannot claim it by mistake. The slot is cleared, so a second call returns null.
QEvent* TakeNativeEvent(HWND window, UINT message) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr || record->nativeEvent == nullptr || record->nativeMessage != message)
        return nullptr;
    QEvent* event = record->nativeEvent;
    record->nativeEvent = nullptr;
    return event;
}

// The WM_COMMAND form: control id in the low word, notification code in the high word. Silent
// while the control is being created, so that its initial text does not look like a change by the
// user.
void NotifyParent(HWND control, UINT code) {
    WindowRecord* record = FindWindowRecord(control);
    if (record == nullptr || record->parent == nullptr || !record->created)
        return;
    SendMessage(record->parent, WM_COMMAND,
                MAKEWPARAM(static_cast<WORD>(record->id), static_cast<WORD>(code)),
                reinterpret_cast<LPARAM>(control));
}

// The WM_NOTIFY form. It fills in the sender fields itself, so callers set only the code and their
// own data, and the parent's answer is handed back.
LRESULT NotifyParent(HWND control, NMHDR* header) {
    WindowRecord* record = FindWindowRecord(control);
    if (record == nullptr || record->parent == nullptr || !record->created)
        return 0;
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(record->id);
    return SendMessage(record->parent, WM_NOTIFY, static_cast<WPARAM>(record->id),
                       reinterpret_cast<LPARAM>(header));
}

// ---------------------------------------------------------------------------------------------
// The default window procedure

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // No last error for a missing window here: a handler that destroyed the window may well pass
    // its message on afterwards.
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return 0;
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT:
        record->text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
        if (record->widget != nullptr) {
            if ((record->style & WS_CHILD) == 0)
                record->widget->setWindowTitle(ToQString(record->text.c_str()));
            // update asks Qt for a later paint, and the region in invalid lets an UpdateWindow
            // before that do it at once.
            record->widget->update();
            record->invalid = record->widget->rect();
        }
        return TRUE;
    case WM_GETTEXT:
        return CopyTextToBuffer(record->text, reinterpret_cast<LPSTR>(lParam),
                                static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(record->text.size());
    case WM_SETFONT:
        record->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(record->font);
    case WM_PAINT: {
        // Begin and end without drawing, which still erases the background if that is due and
        // removes the area from the invalid region.
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        // Returning 0 without a brush tells BeginPaint that nothing was erased, and it passes this
        // on in fErase.
        HBRUSH brush = record->windowClass->background;
        if (brush == nullptr)
            return 0;
        RECT rect;
        GetClientRect(window, &rect);
        FillRect(reinterpret_cast<HDC>(wParam), &rect, brush);
        return 1;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_CONTEXTMENU:
        // A child that has no menu of its own lets its parent offer one.
        if ((record->style & WS_CHILD) != 0 && record->parent != nullptr)
            return SendMessage(record->parent, WM_CONTEXTMENU, wParam, lParam);
        return 0;
    case WM_CANCELMODE:
        if (g_capture == window)
            ReleaseCapture();
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // Here window means "coloured like a window", not the handle: edit fields and lists take
        // the window colours, the other controls the button face.
        bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
        SetTextColor(dc, GetSysColor(window ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
        SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
        // The caller gets a brush of the same colour it will find as text background, so text and
        // the area around it match.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Hierarchy and text

HWND GetParent(HWND window) {
    // For a top-level window this is its owner, because one field of the record serves for both.
    WindowRecord* record = RequireRecord(window);
    return record != nullptr ? record->parent : nullptr;
}

HWND SetParent(HWND window, HWND parent) {
    WindowRecord* record = RequireRecord(window);
    WindowRecord* parentRecord = FindWindowRecord(parent);
    if (record == nullptr || (parent != nullptr && parentRecord == nullptr))
        return nullptr;
    HWND previous = record->parent;
    if (WindowRecord* old = FindWindowRecord(previous)) {
        auto& siblings = old->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    record->parent = parent;
    if (parentRecord != nullptr && (record->style & WS_CHILD) != 0) {
        parentRecord->children.push_back(window);
        // Read before setParent, since Qt hides a widget when its parent changes. isVisibleTo asks
        // whether it would show with its parent, so a child of a hidden parent keeps its own
        // setting.
        bool visible = record->widget->isVisibleTo(record->widget->parentWidget());
        record->widget->setParent(parentRecord->widget);
        record->widget->setVisible(visible);
    }
    return previous;
}

// Searches direct children only, in creation order. If two share an id, the first one wins.
// Callers may pass the null result on: the other functions reject it like any unknown handle.
HWND GetDlgItem(HWND dialog, int id) {
    WindowRecord* record = RequireRecord(dialog);
    if (record == nullptr)
        return nullptr;
    for (HWND child : record->children) {
        WindowRecord* childRecord = FindWindowRecord(child);
        if (childRecord != nullptr && childRecord->id == id)
            return child;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    WindowRecord* record = RequireRecord(window);
    return record != nullptr ? record->id : 0;
}

HWND GetWindow(HWND window, UINT relation) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return nullptr;
    if (relation == GW_CHILD)
        return record->children.empty() ? nullptr : record->children.front();
    WindowRecord* parentRecord = FindWindowRecord(record->parent);
    if (parentRecord == nullptr || (record->style & WS_CHILD) == 0)
        return nullptr;
    // Sibling order is the order in the parent's list, in which a child moved by SetParent stands
    // last. Top-level windows have no siblings here and give null.
    auto& siblings = parentRecord->children;
    auto it = std::find(siblings.begin(), siblings.end(), window);
    if (it == siblings.end())
        return nullptr;
    if (relation == GW_HWNDNEXT)
        return it + 1 != siblings.end() ? *(it + 1) : nullptr;
    if (relation == GW_HWNDPREV)
        return it != siblings.begin() ? *(it - 1) : nullptr;
    return nullptr;
}

// Climbs one step at a time and requires each window on the way to be a child. An owned pop-up
// therefore does not count as inside its owner, and a window is not its own child.
BOOL IsChild(HWND parent, HWND window) {
    for (HWND w = GetParent(window); w != nullptr; w = GetParent(w)) {
        WindowRecord* record = FindWindowRecord(window);
        if (record == nullptr || (record->style & WS_CHILD) == 0)
            return FALSE;
        if (w == parent)
            return TRUE;
        window = w;
    }
    return FALSE;
}

// Goes through WM_SETTEXT, so a control's own procedure decides what its text is. Null text is
// sent as an empty string.
BOOL SetWindowText(HWND window, LPCSTR text) {
    if (FindWindowRecord(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessage(window, WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(text != nullptr ? text : "")) != 0;
}

int GetWindowText(HWND window, LPSTR buffer, int size) {
    // Emptied first, so that a caller who ignores the result of a failed call still reads a valid
    // string.
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    if (FindWindowRecord(window) == nullptr)
        return 0;
    return static_cast<int>(SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                        reinterpret_cast<LPARAM>(buffer)));
}

// The default procedure counts UTF-8 bytes, not characters, without the terminator; a buffer needs
// one more.
int GetWindowTextLength(HWND window) {
    return static_cast<int>(SendMessage(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    return SetWindowText(GetDlgItem(dialog, id), text);
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
    return static_cast<UINT>(GetWindowText(GetDlgItem(dialog, id), buffer, size));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND button = GetDlgItem(dialog, id);
    if (button == nullptr)
        return FALSE;
    SendMessage(button, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

// Both ends of the range are included. A checkId outside it clears the whole group, and ids
// without a button are passed over.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id)
        CheckDlgButton(dialog, id, id == checkId ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? SendMessage(control, message, wParam, lParam) : 0;
}

// ---------------------------------------------------------------------------------------------
// State and geometry

BOOL ShowWindow(HWND window, int command) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    // The answer describes the window's own style bit before the call, not whether its parents let
    // it be seen.
    BOOL wasVisible = (record->style & WS_VISIBLE) != 0;
    bool show = command != SW_HIDE;
    if (show)
        record->style |= WS_VISIBLE;
    else
        record->style &= ~WS_VISIBLE;
    // Only a real change is announced. The style bit is already new at this point, so a handler
    // asking IsWindowVisible gets the coming state.
    if (show != static_cast<bool>(wasVisible))
        SendMessage(window, WM_SHOWWINDOW, show, 0);
    // The WM_SHOWWINDOW handler may have destroyed the window.
    record = FindWindowRecord(window);
    if (record != nullptr && record->widget != nullptr) {
        if (command == SW_SHOWNA || command == SW_SHOWNOACTIVATE)
            record->widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        record->widget->setVisible(show);
        // A window shown again has nothing valid on screen, so the next UpdateWindow has to draw
        // it whole.
        if (show && !wasVisible)
            record->invalid = record->widget->rect();
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
    // Climbs through the child windows: one hidden parent hides all within it. The walk ends at
    // the first window that is no child, so a hidden owner plays no part.
    for (WindowRecord* record = FindWindowRecord(window); record != nullptr;
         record = FindWindowRecord(record->parent)) {
        if ((record->style & WS_VISIBLE) == 0)
            return FALSE;
        if ((record->style & WS_CHILD) == 0)
            return TRUE;
    }
    return FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return FALSE;
    BOOL wasDisabled = (record->style & WS_DISABLED) != 0;
    if (enable)
        record->style &= ~WS_DISABLED;
    else
        record->style |= WS_DISABLED;
    if (record->widget != nullptr)
        record->widget->setEnabled(enable != 0);
    // Reads oddly but means "changed": enabling a window that was disabled (1 and 1) or disabling
    // one that was enabled (0 and 0) sends WM_ENABLE, while the mixed cases change nothing.
    if (static_cast<bool>(wasDisabled) == static_cast<bool>(enable))
        SendMessage(window, WM_ENABLE, enable, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    return record != nullptr && (record->style & WS_DISABLED) == 0;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    const QRect before = record->widget->geometry();
    // Height goes through ShownHeight as at creation, so a later layout cannot stretch a drop-down
    // box to the height of its list.
    record->widget->setGeometry(x, y, std::max(width, 0), std::max(ShownHeight(record, height), 0));
    if (repaint)
        record->widget->update();
    // Compared with what Qt really set, since a widget's size limits may change the request. An
    // unmoved window without a repaint request stays valid and is not drawn again.
    if (repaint || record->widget->geometry() != before)
        record->invalid = record->widget->rect();
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    // Starts from the present geometry so that SWP_NOMOVE and SWP_NOSIZE simply leave their half
    // of it alone.
    QRect geometry = record->widget->geometry();
    if ((flags & SWP_NOMOVE) == 0)
        geometry.moveTo(x, y);
    if ((flags & SWP_NOSIZE) == 0)
        geometry.setSize(QSize(std::max(width, 0), std::max(ShownHeight(record, height), 0)));
    // A call that changes nothing causes no paint, which matters for layouts that place their
    // controls again and again.
    if (geometry != record->widget->geometry()) {
        record->widget->setGeometry(geometry);
        record->invalid = record->widget->rect();
    }
    if ((flags & SWP_SHOWWINDOW) != 0)
        ShowWindow(window, SW_SHOW);
    if ((flags & SWP_HIDEWINDOW) != 0)
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

// The widget's size less the bars now showing: 200 by 100 with a vertical bar 16 wide gives 184 by
// 100. Bars that are hidden take no room, and a tiny window gives 0 rather than a negative size.
QSize ClientAreaSize(const WindowRecord* record) {
    if (record == nullptr || record->widget == nullptr)
        return QSize(0, 0);
    int width = record->widget->width();
    int height = record->widget->height();
    if (record->liveScrollBars) {
        if ((record->style & WS_VSCROLL) != 0)
            width -= GetSystemMetrics(SM_CXVSCROLL);
        if ((record->style & WS_HSCROLL) != 0)
            height -= GetSystemMetrics(SM_CYHSCROLL);
    }
    return QSize(std::max(width, 0), std::max(height, 0));
}

// Puts the bars along the right and lower edges. Each one stops short of the corner when the other
// shows; PaintScrollBarCorner fills that square. It has to run after each change of the style bits
// or the size.
void LayoutScrollBars(WindowRecord* record) {
    if (record == nullptr || !record->liveScrollBars || record->widget == nullptr)
        return;
    const int width = record->widget->width();
    const int height = record->widget->height();
    const int thickness = GetSystemMetrics(SM_CXVSCROLL);
    const bool horizontal = (record->style & WS_HSCROLL) != 0;
    const bool vertical = (record->style & WS_VSCROLL) != 0;
    if (QScrollBar* bar = record->scrollBars[SB_HORZ]) {
        bar->setGeometry(0, height - thickness, width - (vertical ? thickness : 0), thickness);
        bar->setVisible(horizontal);
    }
    if (QScrollBar* bar = record->scrollBars[SB_VERT]) {
        bar->setGeometry(width - thickness, 0, thickness, height - (horizontal ? thickness : 0));
        bar->setVisible(vertical);
    }
}

// Starts at (0, 0) and leaves out the live bars, so drawing code needs no knowledge of them.
BOOL GetClientRect(HWND window, RECT* rect) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr || rect == nullptr)
        return FALSE;
    QSize size = ClientAreaSize(record);
    *rect = RECT{0, 0, size.width(), size.height()};
    return TRUE;
}

// The desktop draws the frames of top-level windows, so a window rectangle here is the client
// area's place on the screen.
BOOL GetWindowRect(HWND window, RECT* rect) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr || rect == nullptr)
        return FALSE;
    QPoint origin = record->widget->mapToGlobal(QPoint(0, 0));
    *rect = RECT{origin.x(), origin.y(), origin.x() + record->widget->width(),
                 origin.y() + record->widget->height()};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr || point == nullptr)
        return FALSE;
    // Counts from the widget's corner, which is the client area's corner too, because live bars
    // lie only at the right and bottom.
    QPoint p = widget->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr || point == nullptr)
        return FALSE;
    QPoint p = widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
    return TRUE;
}

// Null on either side stands for the screen. With from at (100, 50) and to at (30, 20) the shift
// is (70, 30), so the point (5, 5) becomes (75, 35). The shift is returned too, x in the low word
// and y in the high word.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT origin = {0, 0};
    if (from != nullptr)
        ClientToScreen(from, &origin);
    POINT target = {0, 0};
    if (to != nullptr)
        ClientToScreen(to, &target);
    int dx = origin.x - target.x;
    int dy = origin.y - target.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    // Only remembered here; BeginPaint sends the WM_ERASEBKGND. A call without erase does not
    // cancel an earlier one with it.
    if (erase)
        record->eraseNeeded = true;
    const QRect area = rect != nullptr ? QRect(rect->left, rect->top, rect->right - rect->left,
                                               rect->bottom - rect->top) &
                                             record->widget->rect()
                                       : record->widget->rect();
    // Two records of the same area: update makes Qt paint it when events run again, and invalid
    // tells UpdateWindow that there is something to paint sooner.
    record->widget->update(area);
    record->invalid += area;
    return TRUE;
}

// As on Windows, a window with nothing invalid is not painted again: a command that repainted its
// view at once and is then asked to update it draws the picture once, not twice.
BOOL UpdateWindow(HWND window) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    // A size different from the one last painted makes the whole window invalid, even if nobody
    // asked for it.
    if (record->widget->size() != record->paintedSize)
        record->invalid = record->widget->rect();
    if (record->widget->isVisible() && !record->invalid.isEmpty()) {
        // Copied and cleared before the paint, so that what a handler invalidates while drawing is
        // kept for the next time. repaint draws before it returns.
        const QRegion region = record->invalid;
        record->invalid = QRegion();
        record->widget->repaint(region);
    }
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || paint == nullptr)
        return nullptr;
    *paint = PAINTSTRUCT{};
    // The first BeginPaint within a Qt paint event makes the device context, and later ones in
    // that event share it, since Qt allows only one painter on a widget at a time.
    if (record->paintDC == nullptr) {
        if (record->paintEvent != nullptr) {
            // Only what Qt paints now becomes valid. Parts outside the event's region stay due.
            record->invalid -= record->paintEvent->region();
            record->paintedSize = record->widget->size();
            auto* painter = new QPainter(record->widget);
            record->paintDC = CreatePainterDC(painter, record->widget);
            QRect r = record->paintEvent->rect();
            // QRect's right and bottom name the last pixel inside, those of RECT the first one
            // outside. An area 100 wide from 0 has right() 99 and gives 100.
            paint->rcPaint = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        } else {
            // Painting asked for by a message rather than by Qt draws into a scratch surface.
            paint->hdc = GetDC(window);
            GetClientRect(window, &paint->rcPaint);
            return paint->hdc;
        }
    } else if (record->paintEvent != nullptr) {
        QRect r = record->paintEvent->rect();
        paint->rcPaint = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    }
    paint->hdc = record->paintDC;
    if (record->eraseNeeded) {
        // Cleared before the message, so a handler that itself begins to paint does not set off a
        // second erase.
        record->eraseNeeded = false;
        paint->fErase =
            SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
    }
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    WindowRecord* record = FindWindowRecord(window);
    // Frees only the scratch context. The one for a Qt paint event stays in the record, because
    // nested painting may still be using it.
    if (record != nullptr && paint != nullptr && paint->hdc != record->paintDC)
        ReleaseDC(window, paint->hdc);
    return TRUE;
}

// Null asks for a screen context. While the window paints, this is the very context it paints
// with; otherwise it is a bitmap as large as the widget, good for measuring text or preparing
// pictures, whose content does not reach the screen by itself.
HDC GetDC(HWND window) {
    if (window == nullptr)
        return CreateScreenDC();
    WindowRecord* record = FindWindowRecord(window);
    if (record != nullptr && record->paintDC != nullptr)
        return record->paintDC;
    int width = 1;
    int height = 1;
    if (record != nullptr && record->widget != nullptr) {
        // At least one pixel each way, so that an empty window still yields a usable bitmap.
        width = std::max(1, record->widget->width());
        height = std::max(1, record->widget->height());
    }
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    SelectObject(screen, bitmap);
    return screen;
}

int ReleaseDC(HWND window, HDC dc) {
    WindowRecord* record = FindWindowRecord(window);
    if (dc == nullptr || (record != nullptr && dc == record->paintDC))
        return 1;
    // The bitmap GetDC made is taken out before the context is deleted and only then deleted
    // itself, as an object still selected should not be.
    HBITMAP bitmap = SelectObject(dc, nullptr);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Focus, capture, cursor

HWND SetFocus(HWND window) {
    HWND previous = g_focus;
    if (window != nullptr && FindWindowRecord(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (window == previous)
        return previous;
    // Set before any message goes out. Handlers then see the new focus, and the Qt focus event
    // that setFocus causes finds g_focus already equal in NoteQtFocusIn and sends nothing twice.
    g_focus = window;
    if (previous != nullptr && FindWindowRecord(previous) != nullptr)
        SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window != nullptr) {
        if (QWidget* widget = WidgetFromWindow(window))
            widget->setFocus(Qt::OtherFocusReason);
        // A handler of WM_KILLFOCUS may have moved the focus on. The window then never had it and
        // is not told that it does.
        if (g_focus == window)
            SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
}

// Forgets a handle whose window is gone, so callers get either a live window or null.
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
    // Same order as in SetFocus, the new owner before the messages, but without setFocus, since Qt
    // has moved the focus already.
    g_focus = window;
    if (previous != nullptr && FindWindowRecord(previous) != nullptr)
        SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
}

HWND SetCapture(HWND window) {
    HWND previous = g_capture;
    if (FindWindowRecord(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return previous;
    }
    // Changed before the old holder hears of it, so its handler already sees the new one.
    // Capturing again for the same window sends nothing.
    g_capture = window;
    if (previous != nullptr && previous != window && FindWindowRecord(previous) != nullptr)
        SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return previous;
}

BOOL ReleaseCapture() {
    HWND previous = g_capture;
    // Cleared first: a WM_CAPTURECHANGED handler that calls ReleaseCapture again finds no holder
    // and the calls do not go round in circles.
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

// ---------------------------------------------------------------------------------------------
// Timers

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return 0;
    // The reference into the map serves both cases: an unknown id creates an empty slot to fill, a
    // known one finds its timer, which the start below sets going afresh with the new interval.
    QTimer*& timer = record->timers[id];
    if (timer == nullptr) {
        timer = new QTimer;
        // Keeps the handle by value, not the record. DestroyWindow ends the window's timers, so
        // none ticks for a window that is gone.
        QObject::connect(timer, &QTimer::timeout, [window, id, proc] {
            // A tick that comes while an operation runs is dropped, as the pump drops WM_TIMER.
            if (AfxInOperation())
                return;
            if (proc != nullptr)
                proc(window, WM_TIMER, id, static_cast<DWORD>(QDateTime::currentMSecsSinceEpoch()));
            else
                SendMessage(window, WM_TIMER, id, 0);
        });
    }
    // Repeats until KillTimer or DestroyWindow ends it. An interval of 0 becomes 1 ms, because Qt
    // would fire a zero timer on each pass of the event loop.
    timer->start(static_cast<int>(std::max<UINT>(elapse, 1)));
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return FALSE;
    auto it = record->timers.find(id);
    if (it == record->timers.end())
        return FALSE;
    it->second->stop();
    // Deleted later and not at once, as a timer is often killed from its own tick, while Qt is
    // still inside its signal.
    it->second->deleteLater();
    record->timers.erase(it);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Scroll bars and metrics

// Shows or hides a live bar, keeping the style bit in step; the window hears of its new client
// size.
static void SetLiveScrollBar(HWND window, int bar, bool show) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return;
    DWORD styleBit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
    // Ends the circle as well: WM_SIZE often makes a window set its scroll range again, which
    // comes back here with the bar already in the wanted state.
    if (((record->style & styleBit) != 0) == show)
        return;
    QSize before = ClientAreaSize(record);
    if (show)
        record->style |= styleBit;
    else
        record->style &= ~styleBit;
    LayoutScrollBars(record);
    QSize after = ClientAreaSize(record);
    // Only a real change of the client area is announced, and only once the window is created.
    // Width goes in the low word, height in the high word, both without the bars.
    if (after != before && record->created)
        SendMessage(
            window, WM_SIZE, 0,
            MAKELPARAM(static_cast<WORD>(after.width()), static_cast<WORD>(after.height())));
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || info == nullptr || (bar != SB_HORZ && bar != SB_VERT))
        return FALSE;
    const SCROLLINFO& stored = record->scroll[bar];
    DWORD styleBit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
    // cbSize is 0 until the first SetScrollInfo, so it serves as the mark for "no scroll data
    // yet". With neither data nor a visible bar there is nothing to report.
    if (stored.cbSize == 0 && (record->style & styleBit) == 0)
        return FALSE;
    // Only the fields the mask asks for are written; the rest of the caller's structure keeps its
    // content.
    if (info->fMask & SIF_RANGE) {
        info->nMin = stored.nMin;
        info->nMax = stored.nMax;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = stored.nPage;
    if (info->fMask & SIF_POS)
        info->nPos = stored.nPos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = stored.nTrackPos;
    return TRUE;
}

// Redrawing means the bar, whose changes below schedule one paint of it; the client area is the
// window's to invalidate (a scrolled view has moved its pixels already).
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || info == nullptr || (bar != SB_HORZ && bar != SB_VERT))
        return 0;
    SCROLLINFO& stored = record->scroll[bar];
    stored.cbSize = sizeof(SCROLLINFO);
    // The order of range, page, position matters: the page is limited by the new range, and the
    // position by both. Fields not in the mask keep their stored values but are limited again all
    // the same.
    if (info->fMask & SIF_RANGE) {
        stored.nMin = info->nMin;
        stored.nMax = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE)
        stored.nPage =
            std::min<UINT>(info->nPage, static_cast<UINT>(stored.nMax - stored.nMin + 1));
    if (info->fMask & SIF_POS)
        stored.nPos = info->nPos;
    // The position stays within the range less one page, as the scroll bar keeps it.
    int64_t highest = static_cast<int64_t>(stored.nMax) -
                      std::max<int64_t>(static_cast<int64_t>(stored.nPage) - 1, 0);
    // With a range of 0 to 99 and a page of 10 the highest position is 99 - 9 = 90, where the last
    // page ends exactly at 99. A request for 95 is stored as 90. The sums are in 64 bits, as int
    // could overflow.
    stored.nPos = static_cast<int>(
        std::clamp<int64_t>(stored.nPos, stored.nMin, std::max<int64_t>(highest, stored.nMin)));
    stored.nTrackPos = stored.nPos;
    if (record->liveScrollBars) {
        // The bar shows while the range is larger than the page, as a standard bar does.
        bool show =
            stored.nMax > stored.nMin &&
            static_cast<int64_t>(stored.nPage) <= static_cast<int64_t>(stored.nMax) - stored.nMin;
        if (QScrollBar* scrollBar = record->scrollBars[bar]) {
            // Without the blocker, setting range and value would report changes as if the user had
            // moved the bar.
            QSignalBlocker block(scrollBar);
            // Qt's maximum is the highest position itself, not the end of the range: for 0 to 99
            // and a page of 10 that is 99 - 10 + 1 = 90, the same limit as above. Page 0 counts as
            // 1 and leaves 99.
            int64_t highest = static_cast<int64_t>(stored.nMax) -
                              std::max<int64_t>(static_cast<int64_t>(stored.nPage), 1) + 1;
            // Each setter that changes something schedules a paint of the bar; they coalesce.
            scrollBar->setRange(stored.nMin,
                                static_cast<int>(std::max<int64_t>(highest, stored.nMin)));
            const int pageStep = static_cast<int>(std::max<UINT>(stored.nPage, 1));
            if (scrollBar->pageStep() != pageStep)
                scrollBar->setPageStep(pageStep);
            // While the user holds the thumb, it stays with the mouse, and ConnectScrollBar brings
            // it to the stored position after the release.
            if (!scrollBar->isSliderDown())
                scrollBar->setValue(stored.nPos);
        }
        // Last, because it may send WM_SIZE, whose handler can call back into SetScrollInfo or
        // destroy the window. So the record is fetched afresh before the position is returned.
        SetLiveScrollBar(window, bar, show);
        record = FindWindowRecord(window);
        if (record == nullptr)
            return 0;
    }
    return record->scroll[bar].nPos;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || bar < SB_HORZ || bar > SB_VERT + 1)
        return FALSE;
    // SB_BOTH comes right after SB_VERT in value. The two bars are switched one after the other,
    // so the window may get two WM_SIZE messages.
    if (bar == SB_VERT + 1) { // SB_BOTH
        SetLiveScrollBar(window, SB_HORZ, show != FALSE);
        SetLiveScrollBar(window, SB_VERT, show != FALSE);
    } else {
        SetLiveScrollBar(window, bar, show != FALSE);
    }
    return TRUE;
}

BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* rect, const RECT* clip) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    QSize client = ClientAreaSize(record);
    // rect and clip both cut down the part that moves; pixels outside it stay untouched.
    QRect area(0, 0, client.width(), client.height());
    if (rect != nullptr)
        area &= QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    if (clip != nullptr)
        area &= QRect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
    // Only the area moves: the live scroll bars are children and stay where they are. What it
    // uncovers joins the update region.
    if (!area.isEmpty()) {
        record->widget->scroll(dx, dy, area);
        // What was there less what the moved picture covers. For an area of 100 by 100 and dy =
        // -10 the picture covers rows 0 to 89, so rows 90 to 99 become invalid.
        record->invalid += QRegion(area) - QRegion(area.translated(dx, dy));
    }
    return TRUE;
}

BOOL SetForegroundWindow(HWND window) {
    WindowRecord* record = RequireRecord(window);
    QWidget* top = record != nullptr ? TopLevelWidget(record) : nullptr;
    if (top == nullptr)
        return FALSE;
    // A minimised window would take the activation without being seen, so it is restored before it
    // is raised.
    if (top->isMinimized())
        top->showNormal();
    top->raise();
    top->activateWindow();
    return TRUE;
}

// Describes a Qt font the way Win32 does. The height is negative, which in a LOGFONT means the
// height of the characters without the line's internal leading.
LOGFONT LogFontOf(const QFont& font) {
    LOGFONT log = {};
    int pixels = font.pixelSize();
    // Qt gives -1 for a font set in points, so pixels are worked out from the screen: 9 points at
    // 96 dpi are 9 * 96 / 72 = 12, hence lfHeight -12. Without a screen 96 dpi are assumed.
    if (pixels <= 0) {
        QScreen* screen = QGuiApplication::primaryScreen();
        double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
        pixels = static_cast<int>(font.pointSizeF() * dpi / 72.0 + 0.5);
    }
    log.lfHeight = -std::max(pixels, 1);
    log.lfWeight = std::clamp(static_cast<int>(font.weight()), 100, 900);
    log.lfItalic = font.italic() ? 1 : 0;
    log.lfUnderline = font.underline() ? 1 : 0;
    log.lfStrikeOut = font.strikeOut() ? 1 : 0;
    const QByteArray family = font.family().toUtf8();
    // One byte stays free for the terminator, and a longer family name is cut.
    const size_t length = std::min<size_t>(family.size(), sizeof log.lfFaceName - 1);
    std::memcpy(log.lfFaceName, family.constData(), length);
    log.lfFaceName[length] = '\0';
    return log;
}

namespace {

// The metrics from the style and the fonts Qt gives the matching widgets.
BOOL GetNonClientMetrics(UINT size, NONCLIENTMETRICS* metrics) {
    // The structure grew by iPaddedBorderWidth at its end, and callers built for the shorter form
    // pass that size in cbSize. Both sizes are accepted, others refused.
    constexpr UINT kWithoutPadding = offsetof(NONCLIENTMETRICS, iPaddedBorderWidth);
    if (metrics == nullptr || QApplication::instance() == nullptr ||
        (metrics->cbSize != sizeof(NONCLIENTMETRICS) && metrics->cbSize != kWithoutPadding) ||
        (size != 0 && size != metrics->cbSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    NONCLIENTMETRICS answer = {};
    answer.cbSize = metrics->cbSize;
    QStyle* style = QApplication::style();
    const int scroll = style->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int caption = std::max(style->pixelMetric(QStyle::PM_TitleBarHeight), 1);
    const int menu = QFontMetrics(QApplication::font("QMenu")).height() + 4;
    answer.iBorderWidth = 1;
    answer.iScrollWidth = scroll;
    answer.iScrollHeight = scroll;
    answer.iCaptionWidth = caption;
    answer.iCaptionHeight = caption;
    QFont captionFont = QApplication::font("QMdiSubWindowTitleBar");
    captionFont.setBold(true);
    answer.lfCaptionFont = LogFontOf(captionFont);
    answer.iSmCaptionWidth = caption;
    answer.iSmCaptionHeight = caption;
    answer.lfSmCaptionFont = LogFontOf(captionFont);
    answer.iMenuWidth = menu;
    answer.iMenuHeight = menu;
    answer.lfMenuFont = LogFontOf(QApplication::font("QMenu"));
    answer.lfStatusFont = LogFontOf(QApplication::font("QStatusBar"));
    answer.lfMessageFont = LogFontOf(QApplication::font("QMessageBox"));
    // Copies as many bytes as the caller's structure has, so the shorter form is not written past
    // its end.
    std::memcpy(metrics, &answer, answer.cbSize);
    return TRUE;
}

} // namespace

// Answers two questions, the non-client metrics and the work area. Any other action fails with an
// error, as does a missing screen or buffer.
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT) {
    if (action == SPI_GETNONCLIENTMETRICS)
        return GetNonClientMetrics(uiParam, static_cast<NONCLIENTMETRICS*>(pvParam));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (action != SPI_GETWORKAREA || pvParam == nullptr || screen == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The part of the primary screen that panels leave free. Right and bottom are built from width
    // and height, because QRect's own would be one pixel short for a RECT.
    QRect area = screen->availableGeometry();
    *static_cast<RECT*>(pvParam) =
        RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    return TRUE;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return 0;
        return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
    }
    // Both names give the style's one bar thickness, which LayoutScrollBars and ClientAreaSize
    // rely on. Without an application there is no style, and 16 stands in for it.
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return QApplication::instance() != nullptr
                   ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                   : 16;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
        return 75;
    case SM_MOUSEWHEELPRESENT:
        return 1;
    }
    return 0;
}

// Feeds GetKeyState, which cannot ask the keyboard and knows just what was last noted here on the
// same thread.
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
    case 0x01: // VK_LBUTTON
        down = (t_buttons & Qt::LeftButton) != 0;
        break;
    case 0x02: // VK_RBUTTON
        down = (t_buttons & Qt::RightButton) != 0;
        break;
    }
    // The top bit marks a pressed key and makes the SHORT negative, so both usual tests work: less
    // than 0, and masking with 0x8000. The toggle bit is not set, and keys not listed count as up.
    return down ? static_cast<SHORT>(0x8000) : 0;
}

// Letters, digits and function keys are runs in both numberings, so an offset is enough: F3 is
// VK_F1 + 2. Keys without a counterpart give 0.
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
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own. Win32 knows only Tab, with the direction read from
    // the Shift state.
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

// ---------------------------------------------------------------------------------------------
// Sounds, message boxes, the clipboard, dialog units

BOOL MessageBeep(UINT) {
    // Counted even when silent, so GetMessageBeepCount shows that a beep was asked for. With a
    // modal hook set nothing sounds.
    ++g_beepCount;
    if (QApplication::instance() != nullptr && AfxGetModalHook() == nullptr)
        QApplication::beep();
    return TRUE;
}

int GetMessageBeepCount() {
    return g_beepCount.load();
}

void AfxSetModalHook(CModalHook* hook) {
    g_modalHook = hook;
}
CModalHook* AfxGetModalHook() {
    return g_modalHook;
}
void AfxSetModalTimeout(int milliseconds) {
    g_modalTimeout = milliseconds;
}
int AfxGetModalTimeout() {
    return g_modalTimeout;
}

namespace {

// The answer a message box gives when it is dismissed without a choice.
int EscapeAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    }
    return IDCANCEL;
}

} // namespace

// Asks the modal hook first if there is one, and otherwise shows a Qt box. Returns the Win32 id of
// the button, or 0 when there is no application to show anything.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    ModalRun run;
    run.kind = MODAL_MESSAGE_BOX;
    run.text = text != nullptr ? text : "";
    run.caption = caption != nullptr ? caption : "Error";
    run.type = type;
    if (CModalHook* hook = AfxGetModalHook()) {
        if (hook->Answer(run))
            return run.result;
        // Nobody will answer: wait as a person would be waited for, then give up.
        QEventLoop loop;
        // The local event loop keeps timers and paints going during the wait. Afterwards the hook
        // is told, and the caller gets the same answer as for a dismissed box.
        QTimer::singleShot(AfxGetModalTimeout(), &loop, &QEventLoop::quit);
        loop.exec();
        hook->Unanswered(run);
        return EscapeAnswer(type);
    }
    if (QApplication::instance() == nullptr)
        return 0;
    QMessageBox box(WidgetFromWindow(owner));
    box.setWindowTitle(ToQString(run.caption.c_str()));
    box.setText(ToQString(run.text.c_str()));
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    }
    struct ButtonAnswer {
        QMessageBox::StandardButton button;
        int answer;
    };
    // Pairs Qt's buttons with Win32 ids in Win32's order. The order matters for the default
    // button, not for the layout, which Qt chooses for the platform.
    std::vector<ButtonAnswer> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT},
                   {QMessageBox::Retry, IDRETRY},
                   {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (auto& b : buttons)
        set |= b.button;
    box.setStandardButtons(set);
    // MB_YESNO with MB_DEFBUTTON2 gives index 1 and so makes No the default. A box with one button
    // stays at index 0, whatever the flag says.
    size_t defaultIndex = (type & MB_DEFBUTTON2) != 0 && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[defaultIndex].button);
    int chosen = box.exec();
    for (auto& b : buttons)
        if (chosen == b.button)
            return b.answer;
    // Reached when exec returned a value that belongs to none of the buttons.
    return EscapeAnswer(type);
}

BOOL GetClipboardText(std::string* text) {
    if (text == nullptr || QApplication::instance() == nullptr)
        return FALSE;
    // The clipboard keeps ownership of the data. When it holds no text, the caller's string is
    // left as it was.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText())
        return FALSE;
    *text = FromQString(data->text());
    return TRUE;
}

BOOL SetClipboardText(const char* text) {
    if (QApplication::instance() == nullptr)
        return FALSE;
    QGuiApplication::clipboard()->setText(ToQString(text));
    return TRUE;
}

BOOL MapDialogRect(HWND, RECT* rect) {
    if (rect == nullptr)
        return FALSE;
    // Horizontal dialog units are quarters of the base width, vertical ones eighths of the base
    // height. A left of 4 gives exactly DIALOG_BASE_UNIT_X, a top of 8 exactly DIALOG_BASE_UNIT_Y.
    // MulDiv rounds to the nearest pixel, where plain division would cut off.
    rect->left = MulDiv(rect->left, DIALOG_BASE_UNIT_X, 4);
    rect->right = MulDiv(rect->right, DIALOG_BASE_UNIT_X, 4);
    rect->top = MulDiv(rect->top, DIALOG_BASE_UNIT_Y, 8);
    rect->bottom = MulDiv(rect->bottom, DIALOG_BASE_UNIT_Y, 8);
    return TRUE;
}

LONG GetDialogBaseUnits() {
    return static_cast<LONG>(MAKELONG(DIALOG_BASE_UNIT_X, DIALOG_BASE_UNIT_Y));
}

// ---------------------------------------------------------------------------------------------
// Modal loops

int RunModalLoop(HWND window, ModalRun& run) {
    // Runs a nested event loop until EndModalLoop or the end of the window stops it, and returns
    // the dialog's result. Gives -1 for an unknown window and IDABORT if the window is gone
    // afterwards.
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return -1;
    // A dialog may end itself while it is still being set up. There was no loop to stop then, so
    // the result is taken here and no loop starts that nobody would end.
    if (record->modalEnded)
        return static_cast<int>(record->dialogResult);
    QEventLoop loop;
    // Points to a local object, so it has to be cleared before this function returns.
    record->modalLoop = &loop;
    bool running = true;
    CModalHook* hook = AfxGetModalHook();

    // Started only after a hook has had its turn, so hook is not null when this fires. It reports
    // the unanswered dialog and ends the loop with IDABORT.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [&] {
        if (!running)
            return;
        hook->Unanswered(run);
        EndModalLoop(window, IDABORT);
    });
    QTimer answer;
    answer.setSingleShot(true);
    // Calls the hook from inside the running loop, so that it can work the dialog as a user would,
    // with messages and events flowing.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!running || FindWindowRecord(window) == nullptr)
            return;
        hook->Answer(run);
        // running falls only after exec has returned, so this starts the timer even when the
        // answer has just ended the loop. It does no harm, as the timer goes with this function
        // before it can fire.
        if (running)
            timeout.start(AfxGetModalTimeout());
    });
    // The modal loop tells its window when it runs out of work, as the framework's loop does.
    QMetaObject::Connection idle;
    // aboutToBlock comes when the thread has no events left and is about to sleep, which is the
    // moment for WM_KICKIDLE.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
            if (running && FindWindowRecord(window) != nullptr)
                SendMessage(window, WM_KICKIDLE, 0, 0);
        });
    }
    // A zero delay queues the hook's turn, which comes once the loop below is running.
    if (hook != nullptr)
        answer.start(0);
    loop.exec();
    running = false;
    // The lambda refers to locals of this function, and the event dispatcher lives on, so the
    // connection must not survive the return. Without a dispatcher idle is empty and this does
    // nothing.
    QObject::disconnect(idle);
    // The window may have been destroyed in the loop, in which case its record and result are no
    // longer to be had.
    record = FindWindowRecord(window);
    if (record == nullptr)
        return IDABORT;
    record->modalLoop = nullptr;
    return static_cast<int>(record->dialogResult);
}

// Stores the result before it stops the loop. It also works with no loop running: modalEnded then
// makes the next RunModalLoop return at once.
void EndModalLoop(HWND window, int result) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return;
    record->dialogResult = result;
    record->modalEnded = true;
    if (record->modalLoop != nullptr)
        record->modalLoop->exit(0);
}

// The counterpart of RunModalLoop for Qt's own dialogs, which have no WindowRecord: the end comes
// from the finished signal instead of EndModalLoop. The dialog stays the caller's and is only
// hidden here.
int RunQtDialogModal(QDialog* dialog, ModalRun& run) {
    QEventLoop loop;
    bool running = true;
    bool aborted = false;
    int result = QDialog::Rejected;
    CModalHook* hook = AfxGetModalHook();
    QMetaObject::Connection finished = QObject::connect(dialog, &QDialog::finished, [&](int code) {
        result = code;
        running = false;
        loop.exit(0);
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [&] {
        if (!running)
            return;
        hook->Unanswered(run);
        // Noted apart from the result, because reject alone would look like a user's Cancel. The
        // flag turns it into IDABORT.
        aborted = true;
        dialog->reject();
    });
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!running)
            return;
        hook->Answer(run);
        // Here running is already false if the answer closed the dialog, since the finished
        // handler clears it directly, and the waiting time is not started.
        if (running)
            timeout.start(AfxGetModalTimeout());
    });
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    if (hook != nullptr)
        answer.start(0);
    // The dialog may have finished during show. exit has no effect on a loop that has not started,
    // so exec would then wait for a signal that has already come.
    if (running)
        loop.exec();
    // The handler refers to locals, and the dialog outlives this call. Without the disconnect a
    // later close would write to variables that no longer exist.
    QObject::disconnect(finished);
    dialog->hide();
    if (aborted)
        return IDABORT;
    return result == QDialog::Accepted ? IDOK : IDCANCEL;
}
