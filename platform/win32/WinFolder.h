// Folders: creating and removing them, and enumerating their entries with find-file handles.
#pragma once

#include "platform/win32/WinHandle.h"
#include "platform/win32/WinTypes.h"

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};

// What GetFileAttributesEx tells of one entry.
struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

// Describes the entry a path names exactly as FindFirstFile describes a listed entry (links
// described themselves), without reading its folder and without wildcards: a name holding
// "*" or "?" names only itself. 2 or ERROR_PATH_NOT_FOUND when it is not there.
[[nodiscard]] BOOL GetFileAttributesEx(LPCSTR fileName, GET_FILEEX_INFO_LEVELS level,
                                       LPVOID information);

// Describes the entry name of the open folder dirFd as FindFirstFile describes a listed entry
// (a link described itself); false when it cannot be looked at (it may have gone since it was
// listed). For walks that read folders themselves.
[[nodiscard]] bool DescribeFolderEntry(int dirFd, const char* name, WIN32_FIND_DATA* data);

// Creates one folder; the security attributes are not used here (the process umask decides).
// Fails with ERROR_ALREADY_EXISTS when the name exists and with ERROR_PATH_NOT_FOUND when a folder
// above it is missing.
[[nodiscard]] BOOL CreateDirectory(LPCSTR pathName, SECURITY_ATTRIBUTES* securityAttributes);

// Linux form: creates one folder that only its owner may enter (mode 0700), for what must stay
// private (the Trash); fails like CreateDirectory.
[[nodiscard]] BOOL CreatePrivateDirectory(LPCSTR pathName);

// Removes an empty folder. As on Windows, a read-only folder is refused with ERROR_ACCESS_DENIED,
// and a symbolic link to a folder is removed itself (never what it points at); a file is refused
// with 267.
[[nodiscard]] BOOL RemoveDirectory(LPCSTR pathName);

// The order in which find-file gives a folder's entries, as an NTFS folder's index keeps them:
// names compared with their letters upper-cased (ASCII letters; other bytes as they are, which
// for UTF-8 is the order of the code points). Linux form: names that differ only in case, which
// NTFS cannot hold, come in the order of their bytes. Below 0, 0 or above 0, as strcmp.
[[nodiscard]] int CompareFolderEntryNames(const char* first, const char* second);

// Starts an enumeration of the entries that match the last component of fileName ("*" and "?"
// wildcards; a trailing ".*" may also match nothing, so that "*.*" matches every name), "." and
// ".." first, then in name order (CompareFolderEntryNames), whatever order the file system
// keeps them in. Linux forms: names match case-sensitively, as the file system tells them
// apart; "." and ".." are listed as on Windows; the folder is read whole when the enumeration
// starts, and an entry gone by the time its turn comes is passed over; an entry that is a
// symbolic link is described itself, with
// FILE_ATTRIBUTE_REPARSE_POINT, plus FILE_ATTRIBUTE_DIRECTORY when it leads to a folder, as a
// Windows folder link is; the creation time is the birth time where the file system keeps one,
// else the last write time. Fails with ERROR_PATH_NOT_FOUND when the folder is missing and
// ERROR_FILE_NOT_FOUND when nothing matches.
HANDLE FindFirstFile(LPCSTR fileName, WIN32_FIND_DATA* findData);
// The next matching entry; FALSE with ERROR_NO_MORE_FILES (18) after the last one.
[[nodiscard]] BOOL FindNextFile(HANDLE findFile, WIN32_FIND_DATA* findData);
BOOL FindClose(HANDLE findFile);
