// Messages: sent at once on the user-interface thread (from another thread the sender waits),
// posted through the Qt event queue, held while an operation runs, and the default window
// procedure for what a window leaves unhandled.

#include "platform/framework/SignalConnection.h"
#include "platform/framework/WindowSystemPrivate.h"

#include "platform/framework/ThreadHandOff.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

namespace {

// Posted messages travel as Qt events to this object, which lives on the user-interface
// thread; the window is looked up again on delivery, so a window destroyed in between simply
// does not receive it.
class PostedMessageEvent : public QEvent {
public:
    static QEvent::Type EventType() {
        static int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    PostedMessageEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(EventType()), window(window), message(message), wParam(wParam), lParam(lParam) {}
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A message sent from another thread: the sender waits on a lock and condition of its own for
// the user-interface thread to have run it, not on Qt's blocking call, whose hand-over (its
// queue, its semaphore) the thread sanitizer cannot see. The event tells the answer as it goes:
// one dropped undelivered (its receiver gone) still lets the sender go, with 0.
struct SentReply {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    LRESULT result = 0;
};

class SentMessageEvent : public QEvent {
public:
    static QEvent::Type EventType() {
        static int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    SentMessageEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, SentReply* reply)
        : QEvent(EventType()), window(window), message(message), wParam(wParam), lParam(lParam),
          reply(reply) {}
    // Told under the lock: the sender may end its wait, and its reply, once the lock is left.
    ~SentMessageEvent() override {
        std::lock_guard<std::mutex> lock(reply->mutex);
        reply->result = result;
        reply->done = true;
        reply->answered.notify_one();
    }
    SentMessageEvent(const SentMessageEvent&) = delete;
    SentMessageEvent& operator=(const SentMessageEvent&) = delete;
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;

private:
    SentReply* reply;
};

class MessageDispatcher : public QObject {
public:
    bool event(QEvent* event) override {
        MarkReceived(event);
        if (event->type() == SentMessageEvent::EventType()) {
            auto* sent = static_cast<SentMessageEvent*>(event);
            sent->result = SendMessage(sent->window, sent->message, sent->wParam, sent->lParam);
            return true;
        }
        if (event->type() == PostedMessageEvent::EventType()) {
            auto* posted = static_cast<PostedMessageEvent*>(event);
            if (AfxInOperation())
                HoldPostedMessage(posted->window, posted->message, posted->wParam, posted->lParam);
            else if (FindWindowRecord(posted->window) != nullptr) {
                // A close under a modal run would destroy windows that the code below the run
                // still uses: it waits for the run to end.
                if (posted->message == WM_CLOSE) {
                    if (HoldCloseUnderModalRun(posted->window))
                        return true;
                    NoteCloseDelivered(posted->window);
                }
                SendMessage(posted->window, posted->message, posted->wParam, posted->lParam);
            }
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
std::deque<HeldMessage> g_heldMessages;

std::atomic<MessageDispatcher*> g_dispatcher{nullptr};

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

// What a message whose handler ran out of memory answers, once the user has been told: a
// window being created fails, any other message counts as not handled.
LRESULT HandlerOutOfMemory(UINT message) {
    try {
        if (CWinApp* app = AfxGetApp())
            app->ProcessWndProcException(message);
    } catch (const std::bad_alloc&) {
        // Not even the message could be shown: the program goes on without it.
    }
    return message == WM_CREATE ? -1 : 0;
}

} // namespace

void AfxReportHandlerOutOfMemory() {
    (void)HandlerOutOfMemory(WM_NULL); // no message to answer
}

bool OnUserInterfaceThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void EnsureMessageDispatcher() {
    Dispatcher();
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!OnUserInterfaceThread()) {
        // A window belongs to the user-interface thread: the sender waits until it has run.
        MessageDispatcher* dispatcher = g_dispatcher.load();
        if (dispatcher == nullptr || FindWindowRecord(window) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        SentReply reply;
        auto* event = new SentMessageEvent(window, message, wParam, lParam, &reply);
        MarkHandedOver(event);
        QCoreApplication::postEvent(dispatcher, event);
        std::unique_lock<std::mutex> lock(reply.mutex);
        reply.answered.wait(lock, [&] { return reply.done; });
        return reply.result;
    }
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return 0;
    // The dispatch is the boundary between the handlers and the toolkit's event loop, which an
    // exception must not cross: a handler out of memory ends there, and the program says so.
    try {
        if (record->cwnd != nullptr && CWnd::RoutesMessages(record->cwnd, window))
            return AfxCallWndProc(record->cwnd, window, message, wParam, lParam);
        return CallWindowProc(record->proc, window, message, wParam, lParam);
    } catch (const std::bad_alloc&) {
        return HandlerOutOfMemory(message);
    }
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MessageDispatcher* dispatcher = g_dispatcher.load();
    if (dispatcher == nullptr || FindWindowRecord(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto* event = new PostedMessageEvent(window, message, wParam, lParam);
    MarkHandedOver(event);
    QCoreApplication::postEvent(dispatcher, event);
    return TRUE;
}

void HoldPostedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_heldMessages.push_back(HeldMessage{window, message, wParam, lParam});
}

void RepostHeldMessages() {
    std::deque<HeldMessage> held;
    held.swap(g_heldMessages);
    for (const HeldMessage& m : held)
        PostMessage(m.window, m.message, m.wParam, m.lParam);
}

BOOL PumpWaitingMessages() {
    if (!OnUserInterfaceThread())
        return FALSE;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ReleaseDestroyedRecords();
    return TRUE;
}

bool DispatchNativeEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, QEvent* event) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return false;
    QEvent* savedEvent = record->nativeEvent;
    UINT savedMessage = record->nativeMessage;
    record->nativeEvent = event;
    record->nativeMessage = message;
    SendMessage(window, message, wParam, lParam);
    record = FindWindowRecord(window);
    if (record == nullptr)
        return true;
    bool taken = record->nativeEvent == nullptr;
    record->nativeEvent = savedEvent;
    record->nativeMessage = savedMessage;
    return taken;
}

QEvent* TakeNativeEvent(HWND window, UINT message) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr || record->nativeEvent == nullptr || record->nativeMessage != message)
        return nullptr;
    QEvent* event = record->nativeEvent;
    record->nativeEvent = nullptr;
    return event;
}

void NotifyParent(HWND control, UINT code) {
    WindowRecord* record = FindWindowRecord(control);
    if (record == nullptr || record->parent == nullptr || !record->created)
        return;
    SendMessage(record->parent, WM_COMMAND,
                MAKEWPARAM(static_cast<WORD>(record->id), static_cast<WORD>(code)),
                reinterpret_cast<LPARAM>(control));
}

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
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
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
    case WM_RBUTTONUP: {
        // The right button's release asks the window for its context menu, at the pointer's
        // place on the screen.
        POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(window, &at);
        SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                    MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
        return 0;
    }
    case WM_CONTEXTMENU:
        // A child that has no menu of its own lets its parent offer one.
        if ((record->style & WS_CHILD) != 0 && record->parent != nullptr)
            return SendMessage(record->parent, WM_CONTEXTMENU, wParam, lParam);
        return 0;
    case WM_ACTIVATE:
        // A window that is activated takes the keyboard focus; its own handling hands it on.
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0)
            SetFocus(window);
        return 0;
    case WM_CANCELMODE:
        if (HoldsCapture(window))
            ReleaseCapture();
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
        SetTextColor(dc, GetSysColor(window ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
        SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    }
    return 0;
}
