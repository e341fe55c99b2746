/*
 * Checks path arguments before a system call and, once a call has failed, turns errno into a Win32
 * code by testing the folder that holds the path.
 */
#include "platform/win32/WinPathSupport.h"

#include "platform/win32/WinError.h"

#include <cerrno>
#include <sys/stat.h>

bool ValidPathArgument(LPCSTR path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (path[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

// Works on the text alone: "/a/b" gives "/a".
std::string ParentFolder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

DWORD ErrorForPath(int err, const char* path) {
    if (err != ENOENT)
        return Win32ErrorFromErrno(err);
    // With "/a/b/c" and no folder "/a/b", the stat fails and the answer is 3; if "/a/b" is a
    // folder, only "c" is missing and the answer is 2.
    struct stat st;
    std::string parent = ParentFolder(path);
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}
