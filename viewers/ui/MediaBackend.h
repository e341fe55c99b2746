// The media backend's start, once for the process and off the interface thread: GStreamer's own
// start (on a new profile its plugin registry is built by a child process that it waits for, for
// seconds) and then the toolkit's media layer over it, so that a player made afterwards finds its
// plugins loaded and its tables read. The players then live on a thread of their own, the player
// thread, and the start's thread stays as
// the media thread: the players' video sinks live there, so that the toolkit's video renderer,
// which hands each frame to its sink's thread and waits for it (up to some hundreds of
// milliseconds), never waits for an interface thread that is itself inside a seek, a stop or a
// pause waiting for that frame.
#pragma once

#include <functional>

class CancelToken;
class QThread;

enum MediaBackendState {
    MEDIA_BACKEND_IDLE = 0, // not begun, or no thread could be made for it (begun again later)
    MEDIA_BACKEND_STARTING = 1,
    MEDIA_BACKEND_READY = 2,
    MEDIA_BACKEND_FAILED = 3, // GStreamer would not start: no media plays in this run
};

// Begins the start on a task of its own unless it has begun; returns at once. Interface thread.
// As the application ends, a start still inside GStreamer is left to the process's end (it uses
// nothing but GStreamer's own state, and a registry it writes is renamed into place whole); one
// inside the toolkit's part is waited for, a fraction of a second.
void StartMediaBackend();
// Any thread.
MediaBackendState GetMediaBackendState();
// Waits until the start has ended or the token is set, whichever comes first (heard within a few
// tens of milliseconds); the state then. For a task's thread.
MediaBackendState WaitForMediaBackend(const CancelToken& cancel);
// Hands the call to the player thread, where it runs after every call handed there before it;
// false unless the state is MEDIA_BACKEND_READY. The players' own objects live on that thread
// and are used there alone. Any thread. Calls handed over before the application's end run
// before it.
bool RunOnMediaPlayerThread(std::function<void()> call);
// The media thread, running its message loop from the start's end to the application's; null
// unless the state is MEDIA_BACKEND_READY. An object moved to it is deleted there (deleteLater).
QThread* MediaBackendThread();
