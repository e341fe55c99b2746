// The handle table and the window classes, and the making and destroying of windows: the
// record behind a handle, the widget made for its class, and the messages of its first and
// last moments.

#include "platform/framework/WindowSystemPrivate.h"

#include "platform/framework/ScrollBarStyle.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinError.h"

#include <QApplication>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

// Handles are numbers that are never reused: a stale handle finds no window.
std::mutex g_tableLock;
// Holds a record from its making in CreateWindowEx until DestroyWindow erases it. g_tableLock is
// not recursive, and FindWindowRecord takes it, so no code may look up a handle while it holds the
// lock.
std::unordered_map<uintptr_t, WindowRecord*> g_windows;
// Raised by 4 before each use, so the first window gets 0x10004 and the next 0x10008.
uintptr_t g_nextHandle = 0x10000;
// Records already out of g_windows but not yet deleted; DestroyWindow adds to the list and
// ReleaseDestroyedRecords empties it.
std::vector<WindowRecord*> g_destroyedRecords;

// Window records keep pointers to the values in here. A std::map leaves its elements where they
// are when others are added or erased, so those pointers hold until their own class is erased.
std::map<std::string, WindowClass> g_classes;
bool g_builtinClassesRegistered = false;

// Class names compare without regard to case: "SysListView32" becomes "syslistview32". Bytes
// outside A to Z stay as they are, whatever the locale, and a null name gives an empty key.
std::string ClassKey(const char* name) {
    std::string key = name != nullptr ? name : "";
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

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
        // Drawn by its CMFCPropertyGridCtrl through WM_PAINT.
        {"MFCPropertyGrid", DefWindowProc, WidgetKind::Generic, CS_DBLCLKS},
        {"msctls_hotkey32", HotKeyProc, WidgetKind::HotKey, 0},
        {"#32770", DefDlgProc, WidgetKind::Generic, CS_DBLCLKS},
    };
    // The spelling in the table is kept as the class's name, while the folded key serves for
    // lookups. Generic classes get the button face as background, the control kinds get none.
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

// The records of windows destroyed last go with the process.
struct DestroyedRecordReaper {
    // g_reaper is declared after g_destroyedRecords, so it is destroyed first and the list still
    // exists when this runs.
    ~DestroyedRecordReaper() { ReleaseDestroyedRecords(); }
} g_reaper;

} // namespace

void ReleaseDestroyedRecords() {
    // The list is emptied before the first delete, so DestroyWindow finds it empty again and sets
    // a new timer for the next batch.
    std::vector<WindowRecord*> records;
    records.swap(g_destroyedRecords);
    for (WindowRecord* record : records)
        delete record;
}

// For calls that must report a bad handle; FindWindowRecord is the silent form, for callers to
// whom a missing window is an ordinary answer.
WindowRecord* RequireRecord(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return record;
}

WindowRecord* FindWindowRecord(HWND window) {
    // The lock covers the lookup, not the use of the record. A record found here outlives its
    // handle until ReleaseDestroyedRecords next runs.
    std::lock_guard<std::mutex> lock(g_tableLock);
    auto it = g_windows.find(reinterpret_cast<uintptr_t>(window));
    return it != g_windows.end() ? it->second : nullptr;
}

HWND WindowFromWidget(const QWidget* widget) {
    if (widget == nullptr)
        return nullptr;
    // CreateWindowEx stores the handle as a number in this property and DestroyWindow clears it.
    // The number is still checked against the table, so a widget whose window has gone yields
    // null.
    QVariant value = widget->property("orvxWindow");
    if (!value.isValid())
        return nullptr;
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(value.toULongLong()));
    return FindWindowRecord(window) != nullptr ? window : nullptr;
}

QWidget* WidgetFromWindow(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    return record != nullptr ? record->widget.data() : nullptr;
}

BOOL RegisterClass(const WNDCLASS* windowClass) {
    // The built-in classes go in first, so that a caller who registers "button" meets the existing
    // entry and fails, rather than being overwritten by the built-in one later.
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
    g_classes[key] =
        WindowClass{windowClass->lpszClassName, windowClass->lpfnWndProc,   windowClass->style,
                    windowClass->hCursor,       windowClass->hbrBackground, windowClass->hInstance,
                    WidgetKind::Generic};
    return TRUE;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
    std::string key = ClassKey(className);
    auto it = g_classes.find(key);
    // Control classes are recognised by their kind. The dialog class is Generic like those from
    // RegisterClass, so it has to be excluded by its key.
    if (it == g_classes.end() || it->second.kind != WidgetKind::Generic || key == "#32770") {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        // Each record points at its class, and erasing the class would leave that pointer
        // dangling. The addresses are compared, so one living window is enough to refuse.
        for (auto& entry : g_windows)
            if (entry.second->windowClass == &it->second) {
                SetLastError(ERROR_INVALID_PARAMETER); // windows of the class still exist
                return FALSE;
            }
    }
    g_classes.erase(it);
    return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR className, WNDCLASS* windowClass) {
    RegisterBuiltinClasses();
    // The name handed back points into the stored class and is valid until that class is
    // unregistered. The fields for extra bytes, icon and menu are not kept by RegisterClass and
    // come back as zero or null.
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

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                    LPVOID param) {
    // Qt widgets may be made only on the thread of the application object, and only once that
    // object exists.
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
    WindowRecord* parentRecord = nullptr;
    if (parent != nullptr) {
        parentRecord = RequireRecord(parent);
        if (parentRecord == nullptr)
            return nullptr;
    }
    // Without WS_CHILD the parent is merely an owner and may be null; a child needs a real parent,
    // whose widget will contain its own.
    if ((style & WS_CHILD) != 0 && parentRecord == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    EnsureMessageDispatcher();

    auto* record = new WindowRecord;
    {
        // The record enters the table before its widget is made, so the handle can already be
        // looked up while CreateControlWidget runs.
        std::lock_guard<std::mutex> lock(g_tableLock);
        g_nextHandle += 4;
        record->handle = reinterpret_cast<HWND>(g_nextHandle);
        g_windows[g_nextHandle] = record;
    }
    HWND handle = record->handle;
    // Points into g_classes; UnregisterClass compares this address to find out whether the class
    // is in use.
    record->windowClass = &it->second;
    record->proc = it->second.proc;
    record->parent = parent;
    record->style = style;
    record->exStyle = exStyle;
    // The menu argument carries the control's number for a child window. For a top-level window it
    // is not a number, and the id stays 0.
    record->id =
        (style & WS_CHILD) != 0 ? static_cast<int>(reinterpret_cast<uintptr_t>(menuOrId)) : 0;
    record->text = windowName != nullptr ? windowName : "";

    QWidget* parentWidget = (style & WS_CHILD) != 0 ? parentRecord->widget.data() : nullptr;
    QWidget* widget = CreateControlWidget(it->second.kind, handle, style, parentWidget);
    // The way back from widget to handle, read by WindowFromWidget.
    widget->setProperty("orvxWindow",
                        QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(handle)));
    record->widget = widget;
    if ((style & WS_CHILD) == 0) {
        // A top-level window stays over its owner and goes away with it, as an owned window does.
        QWidget* owner = parentRecord != nullptr ? TopLevelWidget(parentRecord) : nullptr;
        // A main window with a maximise box is a plain window, not a dialog over its owner; a tool
        // window is a frameless pop-up that never takes the activation.
        constexpr DWORD kMaximizeBox = 0x00010000;
        Qt::WindowFlags flags = (style & kMaximizeBox) != 0 ? Qt::Window : Qt::Dialog;
        if ((exStyle & WS_EX_TOOLWINDOW) != 0) {
            flags = Qt::Tool | Qt::WindowDoesNotAcceptFocus;
            widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        }
        // WS_CAPTION is made of two bits, one of which is WS_BORDER alone. Comparing with the
        // whole mask keeps a pop-up with a mere border from counting as captioned.
        if ((style & WS_POPUP) != 0 && (style & WS_CAPTION) != WS_CAPTION)
            flags |= Qt::FramelessWindowHint;
        if ((exStyle & WS_EX_TOPMOST) != 0)
            flags |= Qt::WindowStaysOnTopHint;
        widget->setParent(owner, flags);
        widget->setWindowTitle(ToQString(windowName));
        // Closing must not delete the widget behind the record's back: DestroyWindow disposes of
        // it, after the last messages.
        widget->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // The system's default place and size (CW_USEDEFAULT) for what the creator left open.
    constexpr int kUseDefault = static_cast<int>(0x80000000);
    // A default x makes y 0 too, whatever y was given; likewise a default width sets both
    // measures, to 640 by 480.
    if (x == kUseDefault)
        x = y = 0;
    if (width == kUseDefault) {
        width = 640;
        height = 480;
    }
    // Needs the class, style and widget of the record, all set above, because ShownHeight reads
    // them to choose a combo box's height. Negative sizes become 0.
    PlaceWindowWidget(record,
                      QRect(x, y, std::max(width, 0), std::max(ShownHeight(record, height), 0)));
    if ((style & WS_DISABLED) != 0)
        widget->setEnabled(false);
    if (it->second.kind == WidgetKind::Generic && (style & (WS_HSCROLL | WS_VSCROLL)) != 0) {
        // Live bars stay hidden until a range larger than the page shows them.
        record->liveScrollBars = true;
        // The bits now tell which bars are showing, and ClientAreaSize takes room off for each one
        // set. Cleared here, they leave the client area at full size while both bars are hidden.
        record->style &= ~(WS_HSCROLL | WS_VSCROLL);
        for (int bar = SB_HORZ; bar <= SB_VERT; ++bar) {
            auto* scrollBar =
                new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, widget);
            scrollBar->hide();
            scrollBar->setFocusPolicy(Qt::NoFocus);
            scrollBar->setStyle(ClassicScrollBarStyle());
            record->scrollBars[bar] = scrollBar;
            ConnectScrollBar(handle, bar, scrollBar);
        }
    }
    // Owned windows are not listed here; DestroyWindow finds them by searching the table for their
    // parent handle.
    if (parentRecord != nullptr && (style & WS_CHILD) != 0)
        parentRecord->children.push_back(handle);

    // Comes before the first SendMessage, so that the attachment is in place for the creation
    // messages below.
    CWnd::AttachCreatingWindow(handle);

    // Carries the caller's values, with defaults already replaced, not the size the widget got: a
    // drop-down combo box created 120 high reports 120 here though its widget is one line high.
    CREATESTRUCT create = {
        param,      instance,  menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    // Controls take their initial text without notifying anybody, as they do at creation.
    SendMessage(handle, WM_SETFONT, 0, 0);
    // A Generic window gets no such message; its title is already in the record's text.
    if (it->second.kind != WidgetKind::Generic && windowName != nullptr)
        SendMessage(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(windowName));
    // Zero from WM_NCCREATE refuses the window and WM_CREATE is then not sent; -1 from WM_CREATE
    // refuses it as well. The error is set after DestroyWindow, whose messages could otherwise
    // replace it.
    if (!SendMessage(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        SendMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A handler may have destroyed the window during its own creation, so the record is looked up
    // afresh before it is used.
    record = FindWindowRecord(handle);
    if (record == nullptr)
        return nullptr;
    record->created = true;
    // Qt shows a child along with its parent unless the child was hidden explicitly, hence the
    // hide for a child created without WS_VISIBLE.
    if ((style & WS_VISIBLE) != 0)
        widget->show();
    else if ((style & WS_CHILD) != 0)
        widget->hide();
    return handle;
}

BOOL DestroyWindow(HWND window) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return FALSE;
    // A handler of the messages below may call DestroyWindow on the same window; the second call
    // returns here and leaves the work to the first.
    if (record->destroying)
        return TRUE;
    record->destroying = true;
    if (HoldsCapture(window))
        ReleaseCapture();
    // Asked before the widget is hidden, since hiding can itself move the activation elsewhere. It
    // applies to visible top-level windows.
    const bool passActivation = (record->style & (WS_CHILD | WS_VISIBLE)) == WS_VISIBLE &&
                                record->widget != nullptr && HoldsActivation(window);
    if (record->widget != nullptr)
        record->widget->hide();
    if (passActivation)
        PassActivationToOwner(record->parent);
    if (record->modalLoop != nullptr)
        EndModalLoop(window, static_cast<int>(record->dialogResult));
    SendMessage(window, WM_DESTROY, 0, 0);
    // Children and owned windows go after their parent has heard of it, as on Windows.
    std::vector<HWND> dependants = record->children;
    {
        // The handles are collected under the lock and destroyed after it is released, as
        // destroying a window takes the same lock.
        std::lock_guard<std::mutex> lock(g_tableLock);
        for (auto& entry : g_windows)
            if (entry.second->parent == window && (entry.second->style & WS_CHILD) == 0)
                dependants.push_back(entry.second->handle);
    }
    // Destroying one window may have destroyed another in the list, so each handle is checked
    // again.
    for (HWND child : dependants)
        if (FindWindowRecord(child) != nullptr)
            DestroyWindow(child);
    for (auto& timer : record->timers)
        delete timer.second;
    record->timers.clear();
    // Sent while the handle is still in the table, after the children are gone and the timers
    // deleted, so the handler can still reach its own window.
    SendMessage(window, WM_NCDESTROY, 0, 0);
    AfxWindowDestroyed(window);
    ForgetFocus(window);
    if (WindowRecord* parentRecord = FindWindowRecord(record->parent)) {
        auto& siblings = parentRecord->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        g_windows.erase(reinterpret_cast<uintptr_t>(window));
    }
    // The widget lives on until the event loop deletes it; without its property it no longer leads
    // to a handle in the meantime.
    if (record->widget != nullptr) {
        record->widget->setProperty("orvxWindow", QVariant());
        record->widget->deleteLater();
    }
    // The record may still be on the stack of a message that destroyed its own window: it goes
    // once the event loop runs again.
    if (g_destroyedRecords.empty())
        QTimer::singleShot(0, [] { ReleaseDestroyedRecords(); });
    // Added after the test for an empty list, which sets one timer for a whole batch. Were it
    // added first, the list would not be empty and no timer would be set.
    g_destroyedRecords.push_back(record);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return FindWindowRecord(window) != nullptr;
}

LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

// Zero may be a real value, such as an unset user value, or a failure; the last error tells of an
// unknown handle or index.
LONG_PTR GetWindowLongPtr(HWND window, int index) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return 0;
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
    // Read before the change, as it is the result. The new value goes into the record alone:
    // changing WS_VISIBLE or WS_DISABLED this way does not show, hide or enable the widget.
    LONG_PTR previous = GetWindowLongPtr(window, index);
    switch (index) {
    case GWLP_WNDPROC:
        record->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_ID:
        record->id = static_cast<int>(value);
        break;
    case GWL_STYLE:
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

int GetClassName(HWND window, LPSTR buffer, int size) {
    WindowRecord* record = RequireRecord(window);
    // Gives the name as it was registered, not the lower-case key.
    return record != nullptr ? CopyTextToBuffer(record->windowClass->name, buffer, size) : 0;
}
