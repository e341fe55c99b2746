/*
 * Answers Windows-style folder calls on Linux: searches by pattern, attribute queries, and making
 * and removing folders. A search splits its path at the last slash; with wildcards in the last
 * part it reads and sorts the matching names whole, then describes an entry only when it is handed
 * out. A plain name is described at once and leaves the search nothing more to give. Searches and
 * attribute queries share one describing function, which reports through errno, and its callers
 * turn that into the last error.
 */
#include "platform/win32/WinFolder.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinPathSupport.h"
#include "platform/win32/WinThread.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool HasWildcards(const char* pattern) {
    return std::strpbrk(pattern, "*?") != nullptr;
}

// "*" any run, "?" one character, everything else exactly.
bool MatchWildcards(const char* pattern, const char* name) {
    // The latest star and the place in the name up to which it has matched. On a mismatch that
    // star takes one more character and matching resumes behind it, without recursion. With
    // "*.txt" and "a.b.txt" the first dot matches, "b" is not "t", and the star grows until it
    // holds "a.b".
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        // Tested before equality, so a star in the pattern stays a wildcard even where the name
        // holds a literal "*".
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over match an empty rest: "abc*" matches "abc".
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool MatchFindPattern(const std::string& pattern, const char* name) {
    if (MatchWildcards(pattern.c_str(), name))
        return true;
    // A pattern ending in ".*" also matches names without a dot, as on Windows: "*.*" is retried
    // as "*" and finds "README", "a.*" as "a".
    size_t n = pattern.size();
    return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 &&
           MatchWildcards(pattern.substr(0, n - 2).c_str(), name);
}

// The constant is the number of seconds from 1601 to 1970, so the Unix time 0 becomes
// 116444736000000000 ticks. Anything finer than 100 ns is dropped.
void ToFileTime(const struct statx_timestamp& time, FILETIME& out) {
    // 100-nanosecond intervals since 1601-01-01.
    uint64_t ticks =
        (static_cast<uint64_t>(time.tv_sec + 11644473600LL)) * 10000000u + time.tv_nsec / 100u;
    out.dwLowDateTime = static_cast<DWORD>(ticks);
    out.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

} // namespace

// Describes one name relative to an open folder, a link as itself and not as its target. On
// failure only errno is set, not the last error, and data is left untouched; callers must read
// errno before another call changes it.
bool DescribeFolderEntry(int dirFd, const char* name, WIN32_FIND_DATA* data) {
    struct statx st;
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return false;
    std::memset(data, 0, sizeof *data);
    DWORD attributes = 0;
    if (S_ISLNK(st.stx_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        // A link to a folder carries both the reparse point and the directory flag. When the
        // target cannot be reached the link is still described, without the directory flag.
        struct stat target;
        if (::fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode))
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        if (S_ISDIR(st.stx_mode))
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
        else if (!S_ISREG(st.stx_mode))
            attributes |= FILE_ATTRIBUTE_DEVICE;
        if ((st.stx_mode & S_IWUSR) == 0)
            attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    // NORMAL stands only where no other attribute applies: a visible writable file gets 0x80, a
    // read-only one just 0x1.
    data->dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    // Folders, links and devices keep the size 0 from the memset. A 5 GiB file is split into high
    // 1 and low 0x40000000.
    if (S_ISREG(st.stx_mode)) {
        data->nFileSizeHigh = static_cast<DWORD>(st.stx_size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(st.stx_size);
    }
    // Not every file system records a birth time; stx_mask tells whether one came back, and the
    // last-write time stands in otherwise.
    ToFileTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime, data->ftCreationTime);
    ToFileTime(st.stx_atime, data->ftLastAccessTime);
    ToFileTime(st.stx_mtime, data->ftLastWriteTime);
    // strncpy writes no terminator after a name that fills the limit; the zeros from the memset
    // end it.
    std::strncpy(data->cFileName, name, MAX_PATH - 1);
    return true;
}

namespace {

// How many names a listing reads between two looks at CancelSynchronousIo's stop.
constexpr size_t kEntriesBetweenCancelChecks = 1024;

// ASCII letters upper-cased, every other byte as it is.
constexpr std::array<uint8_t, 256> kFolded = [] {
    // A fixed table keeps the order independent of the locale. The sort prefixes and
    // CompareFolderEntryNames must both fold with it, or the two would disagree on the order.
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return table;
}();

// One listed name: where it lies in the names' buffer, and what sorts it. Most names differ
// within their first 16 bytes, so most comparisons of a large folder's sort are two integer
// compares, not walks over the names.
struct ListedName {
    uint32_t rank;      // 0 ".", 1 "..", 2 any other name: NTFS lists the two first
    uint64_t prefix[2]; // the first 16 bytes folded, big-endian, zero after the name's end
    // An offset and not a pointer, because the buffer may move while names are still being
    // appended.
    size_t offset;
};

ListedName Listed(const char* name, size_t length, size_t offset) {
    ListedName listed{2, {0, 0}, offset};
    if (std::strcmp(name, ".") == 0)
        listed.rank = 0;
    else if (std::strcmp(name, "..") == 0)
        listed.rank = 1;
    // Shifting the first byte to the top makes integer order equal byte order: "ab" gives
    // 0x4142000000000000 and 0. The zero fill sorts a shorter name before a longer one that begins
    // with it.
    for (size_t i = 0; i < 16; ++i) {
        const uint64_t byte = i < length ? kFolded[static_cast<unsigned char>(name[i])] : 0;
        listed.prefix[i / 8] = listed.prefix[i / 8] << 8 | byte;
    }
    return listed;
}

// The object behind a search handle. dir stays open after the listing because Next describes
// entries through its descriptor; it stays null for a search by plain name.
struct FindObject final : KernelObject {
    DIR* dir = nullptr;
    // The matching names, read whole at the start and put in name order: the file system's
    // own order (a hash, or the order of creation) is no order a user can see. Each name ends
    // with its NUL in one buffer.
    std::string buffer;
    std::vector<ListedName> names;
    size_t next = 0;

    // Clearing dir makes a second call harmless and lets Next end at once. FindFirstFile calls
    // this before deleting a failed search, as FindObject declares no destructor to do it.
    BOOL Close() override {
        if (dir != nullptr)
            ::closedir(dir);
        dir = nullptr;
        return TRUE;
    }

    // Reads the folder's names that match. False with the last error set; ERROR_OPERATION_ABORTED
    // when CancelSynchronousIo stopped it (a folder of a million names takes a while).
    bool List(const std::string& pattern) {
        try {
            // A folder's size on disk is about the bytes of its names (its entries' records):
            // room for that much at once spares a large folder its regrowths.
            struct stat status;
            // A failed fstat costs only the reservation, not the listing.
            if (::fstat(::dirfd(dir), &status) == 0 && status.st_size > 0) {
                // Capped at 64 MiB. One name is assumed per 16 bytes, so a folder of 4096 bytes
                // reserves room for 256 names.
                const auto hint =
                    static_cast<size_t>(std::min<off_t>(status.st_size, off_t{64} << 20));
                buffer.reserve(hint);
                names.reserve(hint / 16);
            }
            for (size_t read = 0;; ++read) {
                // read counts every entry, matching or not, so a stop is noticed even when nothing
                // matches. The first look comes before the first readdir.
                if (read % kEntriesBetweenCancelChecks == 0 && CSynchronousIo::CancelledHere()) {
                    SetLastError(ERROR_OPERATION_ABORTED);
                    return false;
                }
                // readdir returns null both at the end and on failure; only an errno cleared
                // beforehand tells them apart after the loop.
                errno = 0;
                struct dirent* entry = ::readdir(dir);
                if (entry == nullptr)
                    break;
                if (!MatchFindPattern(pattern, entry->d_name))
                    continue;
                const size_t length = std::strlen(entry->d_name);
                // The offset is the buffer's size before the append, so this line must come first.
                // The name is copied because the next readdir may overwrite the entry.
                names.push_back(Listed(entry->d_name, length, buffer.size()));
                buffer.append(entry->d_name, length + 1);
            }
            if (errno != 0) {
                SetLastError(Win32ErrorFromErrno(errno));
                return false;
            }
            // Looks once more, so that a stop arriving since the last check does not wait for the
            // sort.
            if (CSynchronousIo::CancelledHere()) {
                SetLastError(ERROR_OPERATION_ABORTED);
                return false;
            }
            // Taken only after the last append, when the buffer no longer moves.
            const char* text = buffer.data();
            std::sort(names.begin(), names.end(),
                      [text](const ListedName& first, const ListedName& second) {
                          if (first.rank != second.rank)
                              return first.rank < second.rank;
                          if (first.prefix[0] != second.prefix[0])
                              return first.prefix[0] < second.prefix[0];
                          if (first.prefix[1] != second.prefix[1])
                              return first.prefix[1] < second.prefix[1];
                          // Reached only when the rank and the first 16 folded bytes agree, as for
                          // "readme" and "README". The shortcuts above must keep giving the same
                          // order as this function.
                          return CompareFolderEntryNames(text + first.offset,
                                                         text + second.offset) < 0;
                      });
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        return true;
    }

    // The next entry that can be described; false with the last error set.
    bool Next(WIN32_FIND_DATA* data) {
        // An entry that can no longer be described, such as one deleted since the listing, is
        // skipped. next advances first, so it is not tried again.
        while (dir != nullptr && next < names.size()) {
            const char* name = buffer.data() + names[next++].offset;
            if (DescribeFolderEntry(::dirfd(dir), name, data))
                return true;
        }
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
};

FindObject* ToFind(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The run-time type check refuses a handle of another kind, such as a file's. It reads the
    // object, so the handle must still be open.
    auto* find = dynamic_cast<FindObject*>(static_cast<KernelObject*>(handle));
    if (find == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return find;
}

} // namespace

// Orders by folded bytes first and by exact bytes on a tie, so two different names never compare
// equal: "README" comes before "readme". Letters fold to upper case, which puts "_" after them.
int CompareFolderEntryNames(const char* first, const char* second) {
    const auto* p = reinterpret_cast<const unsigned char*>(first);
    const auto* q = reinterpret_cast<const unsigned char*>(second);
    for (;; ++p, ++q) {
        if (kFolded[*p] != kFolded[*q])
            return kFolded[*p] < kFolded[*q] ? -1 : 1;
        if (*p == '\0')
            break;
    }
    return std::strcmp(first, second);
}

BOOL GetFileAttributesEx(LPCSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
    if (!ValidPathArgument(fileName))
        return FALSE;
    if (level != GetFileExInfoStandard || information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = fileName;
    // "a/b" gives the folder "a" and the name "b"; a bare "b" is looked up in "."; "a/" leaves the
    // name empty and so describes "a" itself.
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    const char* name = slash == std::string::npos ? fileName : fileName + slash + 1;
    // The root has no name in a folder: "." inside it describes it.
    if (name[0] == '\0')
        name = ".";
    // O_PATH asks for no read permission on the folder, so an entry can be queried in a folder
    // that cannot be listed.
    int dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        // A missing folder is reported as a path not found, a missing entry further down as a file
        // not found, so the caller can tell them apart.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : Win32ErrorFromErrno(errno));
        return FALSE;
    }
    WIN32_FIND_DATA data;
    bool found = DescribeFolderEntry(dirFd, name, &data);
    // Saved at once, since close may change errno.
    int err = errno;
    ::close(dirFd);
    if (!found) {
        SetLastError(err == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(err));
        return FALSE;
    }
    auto* out = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    out->dwFileAttributes = data.dwFileAttributes;
    out->ftCreationTime = data.ftCreationTime;
    out->ftLastAccessTime = data.ftLastAccessTime;
    out->ftLastWriteTime = data.ftLastWriteTime;
    out->nFileSizeHigh = data.nFileSizeHigh;
    out->nFileSizeLow = data.nFileSizeLow;
    return TRUE;
}

BOOL CreateDirectory(LPCSTR pathName, SECURITY_ATTRIBUTES* /*securityAttributes*/) {
    if (!ValidPathArgument(pathName))
        return FALSE;
    // The process's file creation mask takes its bits away from 0777.
    if (::mkdir(pathName, 0777) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorForPath(errno, pathName));
        return FALSE;
    }
    return TRUE;
}

BOOL CreatePrivateDirectory(LPCSTR pathName) {
    if (!ValidPathArgument(pathName))
        return FALSE;
    // The mode is given at creation, so there is no moment in which the folder is open to others.
    if (::mkdir(pathName, 0700) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorForPath(errno, pathName));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectory(LPCSTR pathName) {
    if (!ValidPathArgument(pathName))
        return FALSE;
    struct stat st;
    // lstat looks at the link itself: a link to a folder is removed with unlink and its target
    // stays, while a dangling link or one to a file is refused.
    if (::lstat(pathName, &st) != 0) {
        SetLastError(ErrorForPath(errno, pathName));
        return FALSE;
    }
    int result;
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (::stat(pathName, &target) != 0 || !S_ISDIR(target.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        result = ::unlink(pathName);
    } else if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    } else if ((st.st_mode & S_IWUSR) == 0) {
        // Needs its own test, because rmdir goes by the parent folder's permissions and not by the
        // write bit of the folder itself.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    } else {
        result = ::rmdir(pathName);
    }
    if (result != 0) {
        // POSIX lets rmdir report a folder that is not empty with either code.
        SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                           : ErrorForPath(errno, pathName));
        return FALSE;
    }
    return TRUE;
}

// On success the caller owns the returned handle and releases it with FindClose. Wildcards count
// only after the last slash; the folder part is opened literally.
HANDLE FindFirstFile(LPCSTR fileName, WIN32_FIND_DATA* findData) {
    if (!ValidPathArgument(fileName))
        return INVALID_HANDLE_VALUE;
    if (findData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = fileName;
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in a slash names no entry to search for.
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    auto* find = new (std::nothrow) FindObject;
    if (find == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    if (!HasWildcards(pattern.c_str())) {
        // A plain name describes that one entry without listing the folder.
        int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) {
            SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                             : Win32ErrorFromErrno(errno));
            delete find;
            return INVALID_HANDLE_VALUE;
        }
        bool found = DescribeFolderEntry(dirFd, pattern.c_str(), findData);
        int err = errno;
        ::close(dirFd);
        if (!found) {
            SetLastError(err == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(err));
            delete find;
            return INVALID_HANDLE_VALUE;
        }
        // dir is null and names is empty here, so the first FindNextFile ends with
        // ERROR_NO_MORE_FILES.
        return find;
    }

    find->dir = ::opendir(folder.c_str());
    if (find->dir == nullptr) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : Win32ErrorFromErrno(errno));
        delete find;
        return INVALID_HANDLE_VALUE;
    }
    if (!find->List(pattern)) {
        // Kept across the cleanup, which could replace the last error.
        DWORD code = GetLastError();
        find->Close();
        delete find;
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    if (!find->Next(findData)) {
        DWORD code = GetLastError();
        find->Close();
        delete find;
        // A search that yields nothing at all is a file not found; running out of files is
        // reported only by FindNextFile.
        SetLastError(code == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : code);
        return INVALID_HANDLE_VALUE;
    }
    return find;
}

BOOL FindNextFile(HANDLE findFile, WIN32_FIND_DATA* findData) {
    FindObject* find = ToFind(findFile);
    if (find == nullptr)
        return FALSE;
    if (findData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return find->Next(findData) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE findFile) {
    // Checked first, so that a handle of another kind is refused and not closed.
    if (ToFind(findFile) == nullptr)
        return FALSE;
    return CloseHandle(findFile);
}
