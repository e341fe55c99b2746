#include "app/OwnFolder.h"

#include "core/FolderWalk.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint32_t Refuse(uint32_t code, const char* why, std::string* reason) {
    if (reason != nullptr)
        *reason = why;
    return code;
}

uint32_t RefuseErrno(int error, std::string* reason) {
    return Refuse(Win32ErrorFromErrno(error), std::strerror(error), reason);
}

} // namespace

bool IsOwnPrivateFolder(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

uint32_t PrepareOwnFolder(const std::string& path, std::string* reason) {
    if (reason != nullptr)
        reason->clear();
    if (path.empty() || path[0] != '/')
        return Refuse(ERROR_BAD_PATHNAME, "it is not an absolute path", reason);
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return RefuseErrno(errno, reason);
        // The parents are ordinary folders; only the last one is kept to this user.
        int made = ::mkdir(folder.c_str(), 0700);
        if (made != 0 && errno == ENOENT) {
            const std::string parent = folder.substr(0, std::max<size_t>(folder.rfind('/'), 1));
            const uint32_t code = CreateDirectoryTree(parent.c_str(), nullptr);
            if (code != 0)
                return Refuse(code, "its parent folder cannot be made", reason);
            made = ::mkdir(folder.c_str(), 0700);
        }
        // Another process of this user may make it at the same moment: that one is checked
        // below like any folder found there.
        if (made != 0 && errno != EEXIST)
            return RefuseErrno(errno, reason);
        if (::lstat(folder.c_str(), &info) != 0)
            return RefuseErrno(errno, reason);
    }
    if (S_ISLNK(info.st_mode))
        return Refuse(ERROR_ACCESS_DENIED, "it is a symbolic link", reason);
    if (!S_ISDIR(info.st_mode))
        return Refuse(ERROR_DIRECTORY, "it is not a folder", reason);
    if (info.st_uid != ::geteuid())
        return Refuse(ERROR_ACCESS_DENIED, "it belongs to another user", reason);
    // The entry was no link a moment ago, and only its owner or the owner of a sticky parent
    // can replace it since.
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return RefuseErrno(errno, reason);
    return 0;
}
