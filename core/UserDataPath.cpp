/*
 * Works out a path below the user's data folder and makes the folders that lead to it. DataHome
 * looks at XDG_DATA_HOME, then HOME, then the password database, and accepts only absolute paths.
 * GetUserDataPath appends the two optional parts and checks the length before MakeFolders touches
 * the disk; the caller's buffer is written last, so a failure leaves it unchanged.
 */
#include "core/UserDataPath.h"

#include "core/CheckedAlloc.h"
#include "platform/win32/WinError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kFolderFailed = static_cast<uint32_t>(-1);

// The XDG data folder: a relative $XDG_DATA_HOME is to be ignored, as the base-directory rules
// say, so that a stray setting never puts the catalogue below the current folder.
bool DataHome(std::string& folder) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        folder = xdg;
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        struct passwd entry;
        struct passwd* result = nullptr;
        char buffer[4096];
        // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) != 0 ||
            result == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/')
            return false;
        home = entry.pw_dir;
    }
    folder = std::string(home) + "/.local/share";
    return true;
}

// Goes level by level, as mkdir makes no parents: "/a/b" gives "/a", then "/a/b". The search
// starts at 1 to skip the root's slash. Levels made before a failure stay.
bool MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string level = folder.substr(0, slash);
        if (::mkdir(level.c_str(), 0700) != 0) {
            // A level that exists will do if it is a folder, or a link to one, since stat follows
            // links; its mode is not changed.
            struct stat st;
            if (errno != EEXIST || ::stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

} // namespace

uint32_t GetUserDataPath(char* path, size_t capacity, const char* subFolder, const char* fileName) {
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> uint32_t {
        std::string folder;
        if (!DataHome(folder))
            return kFolderFailed;
        if (subFolder != nullptr && subFolder[0] != '\0') {
            folder += '/';
            folder += subFolder;
        }
        std::string full = folder;
        if (fileName != nullptr && fileName[0] != '\0') {
            full += '/';
            full += fileName;
        }
        if (path == nullptr || full.size() >= capacity)
            return ERROR_FILENAME_EXCED_RANGE;
        if (!MakeFolders(folder))
            return kFolderFailed;
        std::memcpy(path, full.c_str(), full.size() + 1);
        return 0;
    });
}
