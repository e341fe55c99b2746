#include "viewers/ui/MediaBackend.h"

#include "core/CancelToken.h"
#include "metadata/MediaInfo.h"
#include "platform/framework/TaskService.h"
#include "platform/framework/ThreadHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMediaFormat>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <unistd.h>
#include <utility>

namespace {

struct Backend {
    // Taken by the interface thread (the start, the state, the leaving), by the start's thread
    // between its parts and by the tasks that wait for it. Nothing runs under it but the
    // bookkeeping.
    std::mutex lock;
    std::condition_variable changed;
    MediaBackendState state = MEDIA_BACKEND_IDLE;
    // While the start is in the toolkit's part, which the application's end waits for.
    bool inToolkit = false;
    // The media thread and its loop, while it runs.
    QThread* thread = nullptr;
    QEventLoop* loop = nullptr;
    CTask task;
    // The player thread's loop and the receiver of the calls handed to it, while it runs.
    QEventLoop* playerLoop = nullptr;
    QObject* playerContext = nullptr;
    CTask playerTask;
};

// Made once and never destroyed: the start may still be inside GStreamer when the process ends,
// and its task must not be waited for by a destructor then.
Backend& Shared() {
    static Backend* backend = new Backend;
    return *backend;
}

void SetState(Backend& backend, MediaBackendState state) {
    {
        std::lock_guard<std::mutex> hold(backend.lock);
        backend.state = state;
        backend.inToolkit = false;
    }
    backend.changed.notify_all();
}

// A call handed to the player thread. The poster marks it handed over and the player thread
// received: the hand-over happens under a lock inside Qt that the thread sanitizer cannot see.
class PlayerCallEvent : public QEvent {
public:
    static QEvent::Type EventType() {
        static int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    explicit PlayerCallEvent(std::function<void()> call)
        : QEvent(EventType()), call(std::move(call)) {}
    std::function<void()> call;
};

// The player thread's receiver of the calls: each runs in the order it was handed over.
class PlayerContext : public QObject {
public:
    bool event(QEvent* event) override {
        MarkReceived(event);
        if (event->type() != PlayerCallEvent::EventType())
            return QObject::event(event);
        // A call short of memory ends here: the exception must not cross the toolkit's loop.
        try {
            static_cast<PlayerCallEvent*>(event)->call();
        } catch (const std::bad_alloc&) {
        }
        return true;
    }
};

// The player thread: its loop runs until the application's end quits it, or not at all when the
// end came first.
uint32_t RunPlayerLoop(Backend& backend, const CancelToken& cancel) {
    QEventLoop loop;
    PlayerContext context;
    {
        std::lock_guard<std::mutex> hold(backend.lock);
        if (cancel.IsCancelled())
            return 0;
        backend.playerLoop = &loop;
        backend.playerContext = &context;
    }
    backend.changed.notify_all();
    loop.exec();
    {
        std::lock_guard<std::mutex> hold(backend.lock);
        backend.playerLoop = nullptr;
        backend.playerContext = nullptr;
    }
    // The calls handed over before the end (the last players' ends among them) have run;
    // what they left to be deleted goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

uint32_t RunStart(Backend& backend, const CancelToken& cancel) {
    // Cannot be stopped halfway: GStreamer waits for its scanner of plugins.
    if (!StartGStreamer()) {
        SetState(backend, MEDIA_BACKEND_FAILED);
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(backend.lock);
        // The application is ending: the toolkit's media layer is not made under its end.
        if (cancel.IsCancelled()) {
            backend.state = MEDIA_BACKEND_FAILED;
            backend.changed.notify_all();
            return 0;
        }
        backend.inToolkit = true;
    }
    // The toolkit's media layer: it loads its backend's plugin and reads the formats of every
    // element, which the first player would otherwise do on the interface thread.
    (void)QMediaFormat().supportedFileFormats(QMediaFormat::Decode).size();
    // The players' own thread: their calls into the toolkit wait for the pipeline's threads (a
    // pause, a seek, a stop, up to a second each on a busy machine), and neither the interface
    // thread nor the media thread, for whose frames such a call can wait, may be the one held.
    TaskStart start;
    start.name = "orvx-mediaplay";
    start.priority = THREAD_PRIORITY_NORMAL;
    const bool player =
        backend.playerTask.Start(start, [&backend](const CancelToken& cancel, CProgressSink*) {
            return RunPlayerLoop(backend, cancel);
        });
    QEventLoop loop;
    {
        std::unique_lock<std::mutex> hold(backend.lock);
        while (player && backend.playerLoop == nullptr && !cancel.IsCancelled() &&
               !backend.playerTask.IsDone())
            backend.changed.wait_for(hold, std::chrono::milliseconds(20));
        if (cancel.IsCancelled() || backend.playerLoop == nullptr) {
            backend.state = MEDIA_BACKEND_FAILED;
            backend.inToolkit = false;
            backend.changed.notify_all();
            return 0;
        }
        backend.thread = QThread::currentThread();
        backend.loop = &loop;
        backend.state = MEDIA_BACKEND_READY;
        backend.inToolkit = false;
    }
    backend.changed.notify_all();
    // Until the application's end asks the loop to quit; what was moved here and is still to be
    // deleted goes with the thread's end.
    loop.exec();
    {
        std::lock_guard<std::mutex> hold(backend.lock);
        backend.loop = nullptr;
        backend.thread = nullptr;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

void LeaveMediaBackend() {
    Backend& backend = Shared();
    backend.task.Cancel();
    backend.playerTask.Cancel();
    bool running = false;
    {
        std::unique_lock<std::mutex> hold(backend.lock);
        backend.changed.wait(hold, [&] { return !backend.inToolkit; });
        // Queued, behind the calls handed over before: the players' last ends run first.
        if (backend.playerLoop != nullptr)
            QMetaObject::invokeMethod(backend.playerLoop, "quit", Qt::QueuedConnection);
    }
    // The player thread first: a player's end hands its video sink to the media thread.
    backend.playerTask.Wait();
    {
        std::unique_lock<std::mutex> hold(backend.lock);
        if (backend.loop != nullptr) {
            // Queued: the loop is the media thread's, and quits there.
            QMetaObject::invokeMethod(backend.loop, "quit", Qt::QueuedConnection);
            running = true;
        }
    }
    // The media thread's loop ends at once; the toolkit must not go while it runs.
    if (running)
        backend.task.Wait();
}

// The process's end, with its exit status. Its last step runs the shared libraries'
// finalizers, and a library loaded after them runs its constructors a second time: a start still
// inside GStreamer, which loads its plugins as it goes and cannot be stopped halfway, then ended
// the program on GObject's own assertion as it registered its types again. While the start runs,
// the process ends here instead, its output flushed and its status kept: the application has
// already saved what it keeps and taken its temporary files.
void LeaveAtExit(int status, void*) {
    LeaveMediaBackend();
    if (Shared().task.IsRunning()) {
        std::fflush(nullptr);
        ::_exit(status);
    }
}

} // namespace

void StartMediaBackend() {
    Backend& backend = Shared();
    {
        std::lock_guard<std::mutex> hold(backend.lock);
        if (backend.state != MEDIA_BACKEND_IDLE)
            return;
        backend.state = MEDIA_BACKEND_STARTING;
    }
    // The application's end, or the process's in a program without one.
    static bool leaving = false;
    if (!leaving) {
        qAddPostRoutine(LeaveMediaBackend);
        ::on_exit(LeaveAtExit, nullptr);
        leaving = true;
    }
    TaskStart start;
    start.name = "orvx-mediastart";
    // The interface thread's own: the video renderer waits for the media thread as it did for
    // the interface thread, and a lower one starved under load held every seek for its timeout.
    start.priority = THREAD_PRIORITY_NORMAL;
    // No thread, no media for now: run here, the start would hold the window for seconds.
    if (!backend.task.Start(start, [&backend](const CancelToken& cancel, CProgressSink*) {
            return RunStart(backend, cancel);
        }))
        SetState(backend, MEDIA_BACKEND_IDLE);
}

MediaBackendState GetMediaBackendState() {
    Backend& backend = Shared();
    std::lock_guard<std::mutex> hold(backend.lock);
    return backend.state;
}

bool RunOnMediaPlayerThread(std::function<void()> call) {
    Backend& backend = Shared();
    std::lock_guard<std::mutex> hold(backend.lock);
    if (backend.state != MEDIA_BACKEND_READY || backend.playerContext == nullptr)
        return false;
    auto* event = new PlayerCallEvent(std::move(call));
    MarkHandedOver(event);
    QCoreApplication::postEvent(backend.playerContext, event);
    return true;
}

QThread* MediaBackendThread() {
    Backend& backend = Shared();
    std::lock_guard<std::mutex> hold(backend.lock);
    return backend.state == MEDIA_BACKEND_READY ? backend.thread : nullptr;
}

MediaBackendState WaitForMediaBackend(const CancelToken& cancel) {
    Backend& backend = Shared();
    std::unique_lock<std::mutex> hold(backend.lock);
    while (backend.state == MEDIA_BACKEND_STARTING && !cancel.IsCancelled())
        backend.changed.wait_for(hold, std::chrono::milliseconds(20));
    return backend.state;
}
