#include "app/PrivateTempFolder.h"

#include "app/OwnFolder.h"
#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "core/SaveJournal.h"
#include "core/ScopeGuard.h"
#include "core/TempStorage.h"
#include "core/UniqueFileName.h"
#include "platform/win32/WinError.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int g_removeError = 0;

// The run holds this file's lock for as long as it lives; the system lets go of it however the
// run ends, a kill included, so a free lock is a run that has ended.
constexpr char kRunLockName[] = "run.lock";
// The lock file is made and locked under this name, and takes its own name only once locked: a
// run.lock that another run finds is always one whose run held it.
constexpr char kNewRunLockName[] = "run.lock.new";
constexpr char kPrivatePrefix[] = "orvx-";

// The lock files of the folders this process made, open while the folders live.
std::mutex g_locksLock;
std::map<std::string, int>& HeldLocks() {
    static auto* locks = new std::map<std::string, int>;
    return *locks;
}

// A folder whose lock cannot be had (no descriptor left, no locks on its file system) stays
// without one, and so is never taken for an ended run's.
void HoldRunLock(const std::string& folder) {
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (directory < 0)
        return;
    ScopeGuard closeDirectory([directory] { ::close(directory); });
    const int descriptor = ::openat(directory, kNewRunLockName,
                                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 ||
        ::renameat(directory, kNewRunLockName, directory, kRunLockName) != 0) {
        (void)::unlinkat(directory, kNewRunLockName, 0);
        ::close(descriptor);
        return;
    }
    const std::lock_guard<std::mutex> hold(g_locksLock);
    HeldLocks()[folder] = descriptor;
}

void ReleaseRunLock(const std::string& folder) {
    const std::lock_guard<std::mutex> hold(g_locksLock);
    auto held = HeldLocks().find(folder);
    if (held == HeldLocks().end())
        return;
    ::close(held->second);
    HeldLocks().erase(held);
}

// Whether the run that made the folder has ended: only a lock that its run held and let go of
// says so. A folder without a lock file (its run could not make one, or is making it now) may
// belong to a run that still works in it, however old it is.
bool RunEnded(const std::string& folder) {
    const std::string path = folder + "/" + kRunLockName;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    return free;
}

int RemoveEntry(const char* path, const struct stat* info, int kind, struct FTW*) {
    int result = kind == FTW_DP ? ::rmdir(path) : ::unlink(path);
    (void)info;
    if (result != 0 && g_removeError == 0)
        g_removeError = errno;
    return 0;
}

} // namespace

uint32_t MakePrivateTempFolder(const char* parent, std::string& out, std::string* reason) {
    out.clear();
    if (reason != nullptr)
        reason->clear();
    if (parent == nullptr || parent[0] != '/')
        return ERROR_BAD_PATHNAME;
    uint32_t made = PrepareOwnFolder(parent, reason);
    if (made != 0)
        return made;
    // The name is made whole before the folder is, so that nothing allocated after mkdtemp can
    // fail and leave the folder behind.
    uint32_t named = CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&] {
        out = parent;
        if (out.back() != '/')
            out += '/';
        out += "orvx-XXXXXX";
        return 0;
    });
    if (named != 0)
        return named;
    if (::mkdtemp(out.data()) == nullptr) {
        const int error = errno;
        out.clear();
        if (reason != nullptr)
            *reason = std::strerror(error);
        return Win32ErrorFromErrno(error);
    }
    HoldRunLock(out);
    return 0;
}

void SweepEndedRuns(const char* parent, const std::string& own, bool removeFolders) {
    if (parent == nullptr || parent[0] != '/' || !IsOwnPrivateFolder(parent))
        return;
    std::vector<std::string> ended;
    if (DIR* entries = ::opendir(parent)) {
        while (const dirent* entry = ::readdir(entries)) {
            if (std::strncmp(entry->d_name, kPrivatePrefix, sizeof kPrivatePrefix - 1) != 0)
                continue;
            std::string folder = std::string(parent) + "/" + entry->d_name;
            struct stat info;
            // Folders of this user only, never one reached through a link.
            if (folder == own || ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
                info.st_uid != ::geteuid())
                continue;
            if (RunEnded(folder))
                ended.push_back(std::move(folder));
        }
        ::closedir(entries);
    }
    for (const std::string& folder : ended) {
        SweepSaveJournal(folder.c_str());
        if (removeFolders)
            (void)RemovePrivateTempFolder(folder.c_str());
    }
}

uint32_t RemovePrivateTempFolder(const char* folder) {
    struct stat info;
    if (folder == nullptr || folder[0] != '/' || ::lstat(folder, &info) != 0)
        return ERROR_PATH_NOT_FOUND;
    // Only a real folder of ours: a link put in its place must not lead the walk elsewhere.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return ERROR_ACCESS_DENIED;
    g_removeError = 0;
    // FTW_PHYS: links are entries, not paths; FTW_MOUNT: stay on the folder's file system.
    const int walked = ::nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    const int walkError = errno;
    ReleaseRunLock(folder);
    if (walked != 0)
        return Win32ErrorFromErrno(walkError);
    return g_removeError != 0 ? Win32ErrorFromErrno(g_removeError) : 0;
}

uint32_t CreateSwapFile(CTempStorage* storage, const char* folder) {
    auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
    int32_t counter = static_cast<int32_t>(ticks & 0xFFFF);
    char path[MAX_PATH];
    uint32_t named = MakeUniqueFileName(path, folder, "orvx", &counter, "tmp", 16);
    if (named != 0)
        return named;
    if (!storage->Create(path, 1))
        return storage->lastError != 0 ? storage->lastError : ERR_GENERAL;
    return 0;
}
