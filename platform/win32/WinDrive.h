// Drives: which volume holds a path and what kind of volume it is. Linux form: a volume is a
// mount, found in /proc/self/mountinfo, and its kind comes from its file system type and, for a
// block device, from /sys/dev/block.
#pragma once

#include "platform/win32/WinTypes.h"

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// The kind of the mount that holds the path (any absolute path, not only a mount point; a path
// that does not exist is taken at its nearest existing folder). DRIVE_NO_ROOT_DIR for a missing
// or relative path; DRIVE_UNKNOWN for virtual file systems (proc, sysfs...) and unreadable mounts.
UINT GetDriveType(LPCSTR rootPathName);

// Stores the mount point that holds the path, NUL-terminated. FALSE with ERROR_INVALID_PARAMETER
// for a missing or relative path, ERROR_FILENAME_EXCED_RANGE when the buffer is too small,
// ERROR_FILE_NOT_FOUND when no mount holds it.
[[nodiscard]] BOOL GetVolumePathName(LPCSTR fileName, LPSTR volumePathName, DWORD bufferLength);

// The kind of a mount from its file system type and its source (the mount table's fields);
// for a block device the device's sysfs entry decides between fixed, removable, CD-ROM and RAM.
UINT DriveTypeOfMount(LPCSTR fileSystemType, LPCSTR source, UINT deviceMajor, UINT deviceMinor);

// The volumes the program offers as drives, as a list of NUL-terminated mount points followed
// by one more NUL (the root first, then the mount table's order, each point once): fixed,
// removable, CD-ROM and remote mounts of folders outside /proc, /sys, /dev, /boot and /run
// (/run/media, where removable media are mounted, excepted). Returns the bytes written without
// the final NUL, or the size needed when the buffer is too small (then nothing is written);
// 0 with the last error set when the mount table cannot be read.
DWORD GetLogicalDriveStrings(DWORD bufferLength, LPSTR buffer);

// Bytes free to the caller, total and free on the volume that holds the path (statvfs). Any of
// the outputs may be null.
[[nodiscard]] BOOL GetDiskFreeSpaceEx(LPCSTR directoryName, ULONGLONG* freeBytesAvailable,
                                      ULONGLONG* totalNumberOfBytes,
                                      ULONGLONG* totalNumberOfFreeBytes);

// The mount table the drive calls read: null restores /proc/self/mountinfo. Tests point it at
// a fixture of their own.
void SetMountTablePath(LPCSTR path);
