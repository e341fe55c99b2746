#include "browser/ui/FolderWatcher.h"

#include "browser/ui/FolderController.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr int kMaxBudget = 16384;
constexpr int kPauseMs = 1000;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW |
                                IN_EXCL_UNLINK;

std::atomic<int> g_budgetForTesting{0};
std::atomic<int> g_pauseForTesting{0};
std::atomic<int> g_watchesOpened{0};

class Watches {
public:
    // The walks end early once the stop eventfd is signalled: a tree as large as the budget
    // takes seconds to walk, and a watch let go would otherwise walk on for nothing beside
    // the next folder's.
    Watches(const std::string& root, int stopEvent) : m_root(root), m_stopEvent(stopEvent) {}
    ~Watches() { Close(); }
    Watches(const Watches&) = delete;
    Watches& operator=(const Watches&) = delete;

    // A fresh inotify instance watching the root's tree; false without inotify.
    [[nodiscard]] bool Open() {
        Close();
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return false;
        struct stat st;
        if (lstat(m_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return true; // nothing to watch: the thread waits for its stop only
        m_device = st.st_dev;
        m_budget = FolderWatchBudget();
        AddTree(m_root);
        return true;
    }
    void Close() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        m_paths.clear();
    }
    int fd() const { return m_fd; }

    // Reads the waiting events: whether an entry changed, and whether the queue overflowed.
    // New sub-folders are watched as they appear.
    void Drain(bool* changed, bool* overflow) {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                auto* event = reinterpret_cast<inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    *overflow = true;
                    *changed = true;
                    continue;
                }
                if (event->mask & IN_IGNORED) {
                    m_paths.erase(event->wd);
                    continue;
                }
                if (event->mask & IN_ISDIR) {
                    // Folder names do not count; a folder that arrives is watched from now on.
                    // Files made in a new folder before its watch was in place are a change;
                    // a folder renamed or moved in brings no new file of its own.
                    if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                        auto parent = m_paths.find(event->wd);
                        if (parent != m_paths.end() &&
                            AddTree(parent->second + "/" + event->name) &&
                            (event->mask & IN_CREATE))
                            *changed = true;
                    }
                    continue;
                }
                *changed = true;
            }
        }
    }

private:
    // Whether the stop eventfd is signalled; it is left signalled for the thread's own wait.
    bool StopAsked() const {
        pollfd stop = {m_stopEvent, POLLIN, 0};
        return m_stopEvent >= 0 && poll(&stop, 1, 0) > 0 && (stop.revents & POLLIN) != 0;
    }

    // Breadth-first, on the root's file system, following no links, within the budget;
    // whether a folder watched holds an entry other than a folder. Only folders are looked up:
    // the entry's type from the folder's listing spares a stat for each file.
    bool AddTree(const std::string& top) {
        constexpr int kEntriesBetweenStopChecks = 1024;
        bool files = false;
        std::deque<std::string> folders{top};
        int entries = 0;
        while (!folders.empty() && static_cast<int>(m_paths.size()) < m_budget) {
            if (StopAsked())
                return files;
            std::string folder = std::move(folders.front());
            folders.pop_front();
            int wd = inotify_add_watch(m_fd, folder.c_str(), kWatchMask);
            if (wd < 0) {
                if (errno == ENOSPC)
                    return files; // the system has no more watches: the rest stays unwatched
                continue;
            }
            m_paths[wd] = folder;
            DIR* dir = opendir(folder.c_str());
            if (dir == nullptr)
                continue;
            while (dirent* entry = readdir(dir)) {
                if (++entries % kEntriesBetweenStopChecks == 0 && StopAsked())
                    break;
                if (IsDotEntry(entry->d_name))
                    continue;
                if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
                    files = true;
                    continue;
                }
                std::string child = folder + "/" + entry->d_name;
                struct stat st;
                if (lstat(child.c_str(), &st) != 0)
                    continue;
                if (!S_ISDIR(st.st_mode))
                    files = true;
                else if (st.st_dev == m_device)
                    folders.push_back(std::move(child));
            }
            closedir(dir);
        }
        return files;
    }

    std::string m_root;
    int m_stopEvent = -1;
    int m_fd = -1;
    dev_t m_device = 0;
    int m_budget = 0;
    std::unordered_map<int, std::string> m_paths;
};

// Waits up to the time for the stop eventfd (-1: without limit), or also for the watches'
// descriptor; true when the stop came.
bool WaitForStop(int stopEvent, int watchFd, int milliseconds, bool* watchReady) {
    pollfd fds[2] = {{stopEvent, POLLIN, 0}, {watchFd, POLLIN, 0}};
    int count = watchFd >= 0 ? 2 : 1;
    for (;;) {
        int ready = poll(fds, static_cast<nfds_t>(count), milliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (watchReady != nullptr)
            *watchReady = count == 2 && (fds[1].revents & POLLIN) != 0;
        return ready > 0 && (fds[0].revents & POLLIN) != 0;
    }
}

} // namespace

int FolderWatchBudget() {
    if (int testing = g_budgetForTesting.load(); testing > 0)
        return testing;
    long limit = 8192;
    if (FILE* file = std::fopen("/proc/sys/fs/inotify/max_user_watches", "r")) {
        if (std::fscanf(file, "%ld", &limit) != 1)
            limit = 8192;
        std::fclose(file);
    }
    return static_cast<int>(std::clamp<long>(limit / 4, 1, kMaxBudget));
}

void SetFolderWatchBudgetForTesting(int budget) {
    g_budgetForTesting = std::max(budget, 0);
}

void SetFolderWatchPauseForTesting(int milliseconds) {
    g_pauseForTesting = std::max(milliseconds, 0);
}

int FolderWatchesOpenedForTesting() {
    return g_watchesOpened.load();
}

DWORD FolderWatchProc(LPVOID parameter) {
    auto* record = static_cast<FolderWatchRecord*>(parameter);
    const int stopEvent = record->stopEvent.get();
    Watches watches(record->path, stopEvent);
    if (!watches.Open())
        return 0;
    ++g_watchesOpened;
    for (;;) {
        bool ready = false;
        if (WaitForStop(stopEvent, watches.fd(), -1, &ready))
            return 0;
        if (!ready)
            continue;
        bool changed = false, overflow = false;
        watches.Drain(&changed, &overflow);
        if (!changed || g_watchSuspended.load() != 0)
            continue;
        // The pause waits on the stop eventfd, so that a new selection never waits it out;
        // what happens meanwhile is part of the same reload.
        int pause = g_pauseForTesting.load() > 0 ? g_pauseForTesting.load() : kPauseMs;
        if (WaitForStop(stopEvent, -1, pause, nullptr))
            return 0;
        watches.Drain(&changed, &overflow);
        if (overflow && !watches.Open())
            return 0;
        std::lock_guard<std::mutex> lock(record->postLock);
        if (record->stopped)
            return 0;
        PostMessage(record->tree, UM_REFRESH_TREE, 0, 0);
        PostMessage(record->list, UM_RELOAD_LIST, 0, reinterpret_cast<LPARAM>(record->tree));
    }
}

BOOL CFolderWatch::Start(HWND tree, HWND list, const char* path) {
    Stop();
    if (path == nullptr || path[0] == '\0')
        return TRUE;
    auto record = std::make_shared<FolderWatchRecord>();
    record->tree = tree;
    record->list = list;
    record->path = path;
    record->stopEvent.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (record->stopEvent.get() < 0)
        return FALSE;
    // The thread is let go at once: Stop never waits for it, and its record lives as long as
    // the thread's own reference.
    CTaskThread thread;
    if (!thread.Start("orvx-foldwatch", THREAD_PRIORITY_BELOW_NORMAL,
                      [record] { FolderWatchProc(record.get()); }))
        return FALSE;
    thread.Release();
    m_record = std::move(record);
    return TRUE;
}

void CFolderWatch::Stop() {
    if (m_record == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(m_record->postLock);
        m_record->stopped = true;
    }
    uint64_t one = 1;
    if (write(m_record->stopEvent.get(), &one, sizeof one) < 0) {
        // The counter cannot overflow from one write; the posts are stopped either way.
    }
    m_record.reset();
}
