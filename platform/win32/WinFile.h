// Files: create or open, read, write, file pointer, end of file, attributes, temporary names,
// moves and replacement, with the Windows semantics the program relies on.
#pragma once

#include "platform/win32/WinHandle.h"
#include "platform/win32/WinTypes.h"

#include <string>

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
// No Linux file has it: the find data never sets it.
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
// Linux form: a FIFO, socket or device node, which the program never opens.
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Opens or creates a file. Linux forms of the Windows behaviour:
// - a file created with FILE_ATTRIBUTE_TEMPORARY is readable and writable by its owner alone,
//   so that a private file's data never shows to others while it is being written;
// - sharing is kept with advisory locks: a share mode of 0 takes an exclusive lock, any other
//   a shared one, so two openers of the program that cannot share refuse each other with
//   ERROR_SHARING_VIOLATION; a file is truncated only after its lock was granted;
// - a file without write permission for its owner counts as read-only: opening it for writing
//   is refused with ERROR_ACCESS_DENIED, also for root;
// - a directory cannot be opened (5), nor a FIFO, socket or device node (5): such a file is
//   opened without waiting, so a FIFO without a writer cannot block the caller, and refused;
// - FILE_FLAG_DELETE_ON_CLOSE removes the name as soon as the file is open, so that nothing is
//   left behind even when the process dies.
// After success the last error is ERROR_ALREADY_EXISTS (183) when CREATE_ALWAYS or OPEN_ALWAYS
// found the file, else 0.
HANDLE CreateFile(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                  SECURITY_ATTRIBUTES* securityAttributes, DWORD creationDisposition,
                  DWORD flagsAndAttributes, HANDLE templateFile);

// The position of a transfer at an offset. Only Offset and OffsetHigh are read: every handle here
// is synchronous, so the transfer is done when the call returns and hEvent is never signalled.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

// Reads up to bytesToRead bytes; a short count with TRUE means the end of the file. With
// overlapped, the bytes are read at its offset and the file pointer is left where it stands
// (Windows moves it past them): threads that each read and write their own part of one file at
// offsets then need no lock between them, nor take the pointer from one that positions it under
// a lock of its own.
[[nodiscard]] BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                            LPOVERLAPPED overlapped);
// Writes all bytes or fails; *bytesWritten tells how many reached the file. With overlapped, at
// its offset, the file pointer left as ReadFile leaves it.
[[nodiscard]] BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                             LPOVERLAPPED overlapped);
[[nodiscard]] BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                                    DWORD moveMethod);
[[nodiscard]] BOOL SetEndOfFile(HANDLE file);
[[nodiscard]] BOOL FlushFileBuffers(HANDLE file);
[[nodiscard]] BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);

// Deleting a read-only file is refused with ERROR_ACCESS_DENIED, as on Windows.
[[nodiscard]] BOOL DeleteFile(LPCSTR fileName);
[[nodiscard]] DWORD GetFileAttributes(LPCSTR fileName);
// Only FILE_ATTRIBUTE_READONLY has an effect: it removes every write permission bit, and its
// absence gives the owner write permission back.
[[nodiscard]] BOOL SetFileAttributes(LPCSTR fileName, DWORD attributes);

// Sets the last-access and last-write times of a file (null: left as they are) by its path with
// utimensat, which needs no write access, so a read-only file is never opened for writing. A
// creation time cannot be set on this system.
[[nodiscard]] BOOL SetFileTimesOfPath(LPCSTR fileName, const FILETIME* lastAccess,
                                      const FILETIME* lastWrite);

// Creates a new empty file "<folder>/<prefix><hex>.tmp" exclusively (the whole prefix is used)
// and stores its path; returns the number used, 0 on failure. A nonzero unique only forms
// the name, as on Windows.
UINT GetTempFileName(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName);

// Renames a file. Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced
// (renameat2 with RENAME_NOREPLACE), failing with 183. MOVEFILE_WRITE_THROUGH returns once the
// new name is on the disk: the target's folder is synced after the rename (a failed sync fails
// the call, the file then under its new name).
[[nodiscard]] BOOL MoveFileEx(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
[[nodiscard]] inline BOOL MoveFile(LPCSTR existingFileName, LPCSTR newFileName) {
    return MoveFileEx(existingFileName, newFileName, 0);
}

// The path of the entry a path names with every symbolic link, "." and ".." on the way resolved by
// the system (realpath): one text for one entry, whichever spelling reached it. The entry must
// exist.
[[nodiscard]] BOOL GetFinalPathName(LPCSTR path, std::string& finalPath);

// Which file a path names (symbolic links followed): the Linux form of the volume serial number
// and file index, device and inode numbers. Two paths name the same file exactly when both
// numbers agree.
struct FILE_ID_INFO {
    ULONGLONG VolumeSerialNumber;
    ULONGLONG FileId;
};
[[nodiscard]] BOOL GetFileIdInfo(LPCSTR fileName, FILE_ID_INFO* info);

// Puts the replacement file in the place of the replaced one in one atomic step, giving it the
// replaced file's permissions first; the replacement name is gone afterwards. No backup is made.
[[nodiscard]] BOOL ReplaceFile(LPCSTR replacedFileName, LPCSTR replacementFileName,
                               LPCSTR backupFileName, DWORD replaceFlags, LPVOID exclude,
                               LPVOID reserved);

// Makes a byte range of a file read as zeros (the Linux form of setting zero data: a hole is
// punched where the file system can, zeros are written elsewhere). The file size is unchanged.
[[nodiscard]] BOOL ZeroFileRange(HANDLE file, LONGLONG offset, LONGLONG length);

// Follows symbolic links in the last component of a path (up to 40 of them) and stores the
// path of the file they finally name, which need not exist. FALSE with ERROR_CANT_RESOLVE_FILENAME
// for a loop.
[[nodiscard]] BOOL ResolveSymbolicLinks(LPCSTR path, std::string& finalPath);

// Copying files: the pieces the file operations put together. Linux forms: a copy keeps its
// source's permission bits (set-user-id and set-group-id dropped, as the copier owns the copy)
// and its last-access and last-write times; its creation time is its own, as Linux cannot set
// one.

// Moves up to bytesToCopy bytes from the source's file position to the target's inside the
// kernel (copy_file_range), advancing both; fewer only at the source's end. FALSE with
// ERROR_NOT_SUPPORTED when the kernel cannot copy between these two files (the caller then
// reads and writes), else with the failure's code and nothing copied by the failed call.
[[nodiscard]] BOOL CopyFileRange(HANDLE source, HANDLE target, DWORD bytesToCopy,
                                 LPDWORD bytesCopied);

// Gives the target file the source file's permission bits and times; those a source opened by
// OpenFileToCopy had when it was opened, before the copy read it.
[[nodiscard]] BOOL CopyFileMetadata(HANDLE source, HANDLE target);

// The same for two entries named by path, links not followed: a folder takes the source's
// permission bits and times, a symbolic link its times.
[[nodiscard]] BOOL CopyEntryMetadata(LPCSTR source, LPCSTR target);

// Makes a symbolic link holding target's text; fails with ERROR_FILE_EXISTS when the name exists.
[[nodiscard]] BOOL CreateSymbolicLink(LPCSTR symlinkFileName, LPCSTR targetFileName, DWORD flags);
// The text a symbolic link holds.
[[nodiscard]] BOOL GetSymbolicLinkTarget(LPCSTR path, std::string& target);

// What the system tells of one entry: the Linux form of volume and file index, the type and
// permission bits (ENTRY_ masks), the owner's user id and the size.
constexpr DWORD ENTRY_TYPE_MASK = 0170000;
constexpr DWORD ENTRY_TYPE_FOLDER = 0040000;
constexpr DWORD ENTRY_TYPE_FILE = 0100000;
constexpr DWORD ENTRY_TYPE_LINK = 0120000;
constexpr DWORD ENTRY_STICKY = 01000;
struct ENTRY_STATUS {
    ULONGLONG volume;
    ULONGLONG fileId;
    DWORD mode;
    DWORD owner;
    ULONGLONG size;
};
// With followLinks the entry a symbolic link leads to is described, else the link itself.
[[nodiscard]] BOOL GetEntryStatus(LPCSTR path, BOOL followLinks, ENTRY_STATUS* status);

// Copying many files into one folder: entries named relative to an open folder, so that each
// name is not looked up from the root again, and a copy that has no name until it is complete.

// Opens a folder to name entries in (the Linux form of a folder handle opened with
// FILE_FLAG_BACKUP_SEMANTICS); only search permission on the folder is needed.
HANDLE OpenFolder(LPCSTR path);

// GetEntryStatus for the entry of a name in an open folder; a missing entry is 2.
[[nodiscard]] BOOL GetEntryStatusAt(HANDLE folder, LPCSTR name, BOOL followLinks,
                                    ENTRY_STATUS* status);

// Opens a file for reading that the caller has just listed as a regular file, sharing as
// CreateFile (shareMode 0 exclusive, else shared), and stores its size at the time of opening.
// Without a look before the open: a symbolic link, FIFO, socket or device put in its place
// meanwhile is refused (5) without waiting.
HANDLE OpenFileToCopy(LPCSTR path, DWORD shareMode, PLARGE_INTEGER size);
// The same for a name in an open folder, which is not looked up from the root again; a missing
// entry is 2.
HANDLE OpenFileToCopyAt(HANDLE folder, LPCSTR name, DWORD shareMode, PLARGE_INTEGER size);

// Takes over a descriptor of a regular file that the caller opened for reading and hands it
// out as a file handle (closed with it), for code that reads through handles; null when memory
// runs out (the descriptor is closed then).
HANDLE AdoptReadDescriptor(int fd);

// Creates a file without a name in an open folder, open for writing (O_TMPFILE): nobody else can
// open it, and it vanishes when closed unless it was given a name, also when the process dies.
// It is made readable and writable by its owner alone, or, with modeSource (a file opened by
// OpenFileToCopy), with that file's permission bits as far as the folder's rules for new files
// let them through; CopyFileMetadata then sets them only where they did not all come through.
// INVALID_HANDLE_VALUE with ERROR_NOT_SUPPORTED where the file system or the system cannot make
// one (the caller then uses a temporary name).
HANDLE CreateUnnamedFile(HANDLE folder, HANDLE modeSource = nullptr);

// Creates a new file of the name in an open folder, open for writing, never over an existing
// entry (183) and without following a link; its permission bits as CreateUnnamedFile gives them.
HANDLE CreateNewFileAt(HANDLE folder, LPCSTR name, HANDLE modeSource = nullptr);

// Gives a file made by CreateUnnamedFile its name in an open folder; an existing entry of the
// name is never replaced (183).
[[nodiscard]] BOOL LinkUnnamedFile(HANDLE file, HANDLE folder, LPCSTR name);

// The user id the process runs as.
DWORD GetCurrentUserId();

// The process's file creation mask (the permission bits a new file loses where its folder has no
// default ACL); -1 when it cannot be read.
int GetProcessUmask();
