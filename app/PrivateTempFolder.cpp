#include "app/PrivateTempFolder.h"

#include "app/OwnFolder.h"
#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "core/TempStorage.h"
#include "core/UniqueFileName.h"
#include "platform/win32/WinError.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_removeError = 0;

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
    return 0;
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
    if (::nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0)
        return Win32ErrorFromErrno(errno);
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
