#include "core/FolderWalk.h"

#include "core/CheckedMath.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinFolder.h"

#include <cstdlib>
#include <cstring>

namespace {

// Room beyond the folder's path for a separator, the longest entry name and the NUL.
constexpr int64_t kSearchRoom = 581;

bool Exists(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES;
}

} // namespace

uint32_t CreateDirectoryTree(const char* path, SECURITY_ATTRIBUTES* securityAttributes) {
    if (path == nullptr || path[0] == '\0')
        return ERROR_BAD_PATHNAME;
    size_t length = std::strlen(path);
    if (length >= static_cast<size_t>(MAX_PATH))
        return ERROR_FILENAME_EXCED_RANGE;
    char folder[MAX_PATH];
    std::memcpy(folder, path, length + 1);
    if (length > 1 && folder[length - 1] == '/')
        folder[--length] = '\0';

    // Find the deepest folder of the path that exists. Names may hold "*" and "?" here, so a
    // plain attribute query stands for a find-file search of the name.
    size_t existing = length;
    for (;;) {
        char saved = folder[existing];
        folder[existing] = '\0';
        DWORD attributes = GetFileAttributes(folder);
        folder[existing] = saved;
        if (Exists(attributes)) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return ERROR_FILE_EXISTS;
            break;
        }
        size_t separator = existing;
        while (separator > 0 && folder[separator - 1] != '/')
            --separator;
        if (separator == 0 || separator == existing)
            return ERROR_BAD_PATHNAME;
        // The separator is at separator - 1; one at the very start leaves the root.
        existing = separator - 1 == 0 ? 1 : separator - 1;
    }
    if (existing == length)
        return 0;

    for (size_t i = existing + 1; i <= length; ++i) {
        if (i < length && folder[i] != '/')
            continue;
        char saved = folder[i];
        folder[i] = '\0';
        BOOL made = CreateDirectory(folder, i == length ? securityAttributes : nullptr);
        folder[i] = saved;
        if (!made)
            return GetLastError();
    }
    return 0;
}

namespace {

// Deletes one entry found inside a folder being emptied.
[[nodiscard]] uint32_t DeleteEntry(const char* entryPath, DWORD attributes, int32_t depth) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A symbolic link goes itself; what it leads to is left alone, attributes included.
        BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectory(entryPath)
                                                               : DeleteFile(entryPath);
        return removed ? 0 : GetLastError();
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return DeleteDirectoryTree(entryPath, 1, depth);
    // Whether the attribute went is answered by the removal that follows.
    (void)SetFileAttributes(entryPath, FILE_ATTRIBUTE_NORMAL);
    return DeleteFile(entryPath) ? 0 : GetLastError();
}

} // namespace

uint32_t DeleteDirectoryTree(const char* path, int removeFolder, int32_t depth) {
    if (depth < 0)
        depth = FOLDER_TREE_DEPTH_LIMIT;
    if (depth == 0)
        return ERROR_INVALID_LEVEL;
    if (path == nullptr || path[0] == '\0')
        return ERROR_BAD_PATHNAME;

    size_t pathLength = std::strlen(path);
    int64_t bytes;
    if (!CheckedAdd(static_cast<int64_t>(pathLength), kSearchRoom, bytes) || !FitsAllocation(bytes))
        return ERROR_NOT_ENOUGH_MEMORY;
    auto* search = static_cast<char*>(std::malloc(static_cast<size_t>(bytes)));
    if (search == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(search, path, pathLength);
    size_t nameAt = pathLength;
    if (search[nameAt - 1] != '/')
        search[nameAt++] = '/';
    std::strcpy(search + nameAt, "*");

    // Removing entries needs write permission on their folder here; a folder that is going
    // anyway loses its read-only attribute first.
    if (removeFolder)
        (void)SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL); // the removal answers for it

    WIN32_FIND_DATA found;
    HANDLE find = FindFirstFile(search, &found);
    if (find == INVALID_HANDLE_VALUE) {
        std::free(search);
        return GetLastError();
    }
    uint32_t result = 0;
    do {
        const char* name = found.cFileName;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        std::strcpy(search + nameAt, name);
        result = DeleteEntry(search, found.dwFileAttributes, depth - 1);
        if (result != 0)
            break;
    } while (FindNextFile(find, &found));
    if (result == 0 && GetLastError() != ERROR_NO_MORE_FILES)
        result = GetLastError();
    FindClose(find);
    std::free(search);

    if (result != 0 || !removeFolder)
        return result;
    (void)SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL); // the removal answers for it
    return RemoveDirectory(path) ? 0 : GetLastError();
}
