// The folder watcher: a thread that watches a folder and its sub-folders with inotify and, a
// second after an entry's change, asks the folder tree and the file list to refresh.
#pragma once

#include "platform/framework/WinUser.h"
#include "platform/win32/FileDescriptor.h"
#include "platform/win32/TaskThread.h"

#include <memory>
#include <mutex>
#include <string>

// What one watcher thread reads: the windows it tells, its stop eventfd and the folder. The
// thread holds its own reference, since its owner lets go of it without waiting.
struct FolderWatchRecord {
    HWND tree = nullptr;
    HWND list = nullptr;
    std::string path;
    CFileDescriptor stopEvent;
    // Held around each pair of posts and by Stop: once stopped is set, the thread tells the
    // windows nothing more, though it may run on for a while after its owner and its windows
    // have gone.
    std::mutex postLock;
    bool stopped = false;
};

// The watcher thread's body: returns when the stop eventfd is signalled, or at once when
// inotify cannot be had. Sub-folders are walked breadth-first on the folder's own file system,
// following no links, up to the watch budget; folders the system refuses to watch stay
// unwatched. Files created, changed, renamed or deleted count as changes; folder names do not,
// nor does anything while g_watchSuspended is set. A lost event queue counts as a change and
// renews every watch.
DWORD FolderWatchProc(LPVOID record);

// The most folders one watcher watches: a quarter of the user's inotify watches, at most 16,384.
int FolderWatchBudget();
// Lowers the budget for tests; 0 restores the system's.
void SetFolderWatchBudgetForTesting(int budget);
// Sets the pause after a change for tests, shorter or longer, in milliseconds; 0 restores the
// second.
void SetFolderWatchPauseForTesting(int milliseconds);
// How many times a watcher has put its watches in place, for tests that must not change the
// folder before then (the watches are made on the watcher's own thread).
int FolderWatchesOpenedForTesting();

// Owns one watcher thread and its stop eventfd; StartFolderWatch's Linux form.
class CFolderWatch {
public:
    CFolderWatch() = default;
    ~CFolderWatch() { Stop(); }
    CFolderWatch(const CFolderWatch&) = delete;
    CFolderWatch& operator=(const CFolderWatch&) = delete;

    // Stops a running watcher, then watches the path (none or empty: only stops). FALSE when the
    // eventfd or the thread cannot be made.
    [[nodiscard]] BOOL Start(HWND tree, HWND list, const char* path);
    // Signals the stop eventfd and lets the thread go without waiting for it: the thread runs
    // below normal priority, and on a busy machine may wait long for a processor before it
    // sees the signal. It posts nothing after this returns.
    void Stop();
    // Whether a watch was started and not stopped.
    bool IsRunning() const { return m_record != nullptr; }

private:
    std::shared_ptr<FolderWatchRecord> m_record;
};
