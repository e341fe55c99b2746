#include "platform/win32/WinFile.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinPathSupport.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace {

struct FileObject final : KernelObject {
    int fd = -1;
    DWORD access = 0;
    // A file opened to be copied: its status when it was opened.
    bool statusKnown = false;
    struct stat status = {};
    // Opened without waiting (O_NONBLOCK kept): a regular file reads as if it were not, but a
    // file system that honoured the flag would say EAGAIN, and the flag is dropped then.
    bool nonblocking = false;
    // The permission bits the file was made with, where they are known exactly; else -1.
    int createdMode = -1;

    BOOL Close() override {
        int result = ::close(fd);
        fd = -1;
        // close() reports a deferred write error (NFS, quota); EINTR still releases the
        // descriptor on Linux, so it is not an error of the close itself.
        if (result != 0 && errno != EINTR) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        return TRUE;
    }
};

FileObject* ToFile(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* file = dynamic_cast<FileObject*>(static_cast<KernelObject*>(handle));
    if (file == nullptr || file->fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return file;
}

bool IsReadOnlyMode(mode_t mode) {
    return (mode & S_IWUSR) == 0;
}

// Sharing kept with advisory locks: a share mode of 0 takes an exclusive lock, any other a
// shared one. 0, or the code of the refusal.
[[nodiscard]] DWORD LockForSharing(int fd, DWORD shareMode) {
    if (::flock(fd, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
        return 0;
    return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno);
}

// An open folder, only ever used to name entries in it.
struct FolderObject final : KernelObject {
    static constexpr int kMaskUnknown = -2;
    int fd = -1;
    // What a file made in it loses of its permission bits (see CreationMask): not yet asked.
    // Threads that make files in the same folder at once may each ask; they find the same.
    std::atomic<int> creationMask{kMaskUnknown};

    BOOL Close() override {
        ::close(fd);
        fd = -1;
        return TRUE;
    }
};

// Wraps an open descriptor; closes it when there is no memory.
template <class Object> Object* NewObject(int fd) {
    auto* object = new (std::nothrow) Object;
    if (object == nullptr) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    object->fd = fd;
    return object;
}

HANDLE NewFileObject(int fd, DWORD access) {
    FileObject* file = NewObject<FileObject>(fd);
    if (file == nullptr)
        return INVALID_HANDLE_VALUE;
    file->access = access;
    return file;
}

int FolderDescriptor(HANDLE handle) {
    auto* folder = handle == nullptr || handle == INVALID_HANDLE_VALUE
                       ? nullptr
                       : dynamic_cast<FolderObject*>(static_cast<KernelObject*>(handle));
    if (folder == nullptr || folder->fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return folder->fd;
}

bool ValidName(LPCSTR name) {
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) {
        SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

void FillEntryStatus(const struct stat& st, ENTRY_STATUS* status) {
    status->volume = static_cast<ULONGLONG>(st.st_dev);
    status->fileId = static_cast<ULONGLONG>(st.st_ino);
    status->mode = static_cast<DWORD>(st.st_mode);
    status->owner = static_cast<DWORD>(st.st_uid);
    status->size = static_cast<ULONGLONG>(st.st_size);
}

} // namespace

HANDLE CreateFile(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                  SECURITY_ATTRIBUTES* /*securityAttributes*/, DWORD creationDisposition,
                  DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
    if (!ValidPathArgument(fileName))
        return INVALID_HANDLE_VALUE;
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
        (creationDisposition == TRUNCATE_EXISTING && !(desiredAccess & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    const bool wantRead = (desiredAccess & GENERIC_READ) != 0;
    const bool wantWrite = (desiredAccess & GENERIC_WRITE) != 0;

    struct stat st;
    bool existed = ::stat(fileName, &st) == 0;
    if (existed) {
        if (!S_ISREG(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (creationDisposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        if (wantWrite && IsReadOnlyMode(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }

    // Opening never waits: a FIFO named as a file would otherwise block until a peer came.
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (wantRead && wantWrite)
        flags |= O_RDWR;
    else if (wantWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (creationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    default:
        break;
    }
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    if (flagsAndAttributes & FILE_ATTRIBUTE_TEMPORARY)
        mode &= 0600;

    // A FIFO put in the file's place after the check above would block a plain open until a
    // writer came; without waiting it opens at once and is refused below.
    int fd = ::open(fileName, flags | O_NONBLOCK, mode);
    if (fd < 0) {
        SetLastError(errno == ENXIO ? ERROR_ACCESS_DENIED : ErrorForPath(errno, fileName));
        return INVALID_HANDLE_VALUE;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    bool createdHere = !existed || (creationDisposition == CREATE_NEW);

    // Sharing: the lock is taken before any truncation, so a file another part of the
    // program holds without sharing is never emptied under it.
    if (DWORD code = LockForSharing(fd, shareMode); code != 0) {
        ::close(fd);
        if (createdHere && !existed)
            ::unlink(fileName);
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    if ((creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) &&
        existed && ::ftruncate(fd, 0) != 0) {
        DWORD code = Win32ErrorFromErrno(errno);
        ::close(fd);
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE)
        ::unlink(fileName);
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    HANDLE file = NewFileObject(fd, desiredAccess);
    if (file == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    bool reportExisting =
        existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return file;
}

namespace {

// After EAGAIN from a file opened without waiting: whether the call may be made again, now
// waiting.
bool StopNonblocking(FileObject* file) {
    if (errno != EAGAIN || !file->nonblocking)
        return false;
    if (::fcntl(file->fd, F_SETFL, 0) != 0) {
        errno = EAGAIN;
        return false;
    }
    file->nonblocking = false;
    return true;
}

// The offset an OVERLAPPED names, or -1 for a transfer at the file pointer.
off_t TransferOffset(const OVERLAPPED* overlapped) {
    if (overlapped == nullptr)
        return -1;
    return static_cast<off_t>((uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset);
}

} // namespace

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    if (bytesRead != nullptr)
        *bytesRead = 0;
    FileObject* file = ToFile(handle);
    if (file == nullptr)
        return FALSE;
    if (!(file->access & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr && bytesToRead > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const off_t at = TransferOffset(overlapped);
    if (overlapped != nullptr && at < 0) {
        SetLastError(ERROR_INVALID_PARAMETER); // beyond the largest offset a file can have
        return FALSE;
    }
    DWORD done = 0;
    while (done < bytesToRead) {
        char* into = static_cast<char*>(buffer) + done;
        ssize_t n = at < 0 ? ::read(file->fd, into, bytesToRead - done)
                           : ::pread(file->fd, into, bytesToRead - done, at + done);
        if (n < 0) {
            if (errno == EINTR || StopNonblocking(file))
                continue;
            SetLastErrorFromErrno();
            if (bytesRead != nullptr)
                *bytesRead = done;
            return FALSE;
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr)
        *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    FileObject* file = ToFile(handle);
    if (file == nullptr)
        return FALSE;
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr && bytesToWrite > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const off_t at = TransferOffset(overlapped);
    if (overlapped != nullptr && at < 0) {
        SetLastError(ERROR_INVALID_PARAMETER); // beyond the largest offset a file can have
        return FALSE;
    }
    DWORD done = 0;
    while (done < bytesToWrite) {
        const char* from = static_cast<const char*>(buffer) + done;
        ssize_t n = at < 0 ? ::write(file->fd, from, bytesToWrite - done)
                           : ::pwrite(file->fd, from, bytesToWrite - done, at + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno();
            if (bytesWritten != nullptr)
                *bytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr)
        *bytesWritten = done;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD moveMethod) {
    FileObject* file = ToFile(handle);
    if (file == nullptr)
        return FALSE;
    int whence;
    switch (moveMethod) {
    case FILE_BEGIN:
        whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        whence = SEEK_CUR;
        break;
    case FILE_END:
        whence = SEEK_END;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    off_t result = ::lseek(file->fd, static_cast<off_t>(distance.QuadPart), whence);
    if (result < 0) {
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : Win32ErrorFromErrno(errno));
        return FALSE;
    }
    if (newPosition != nullptr)
        newPosition->QuadPart = result;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
    FileObject* file = ToFile(handle);
    if (file == nullptr)
        return FALSE;
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t position = ::lseek(file->fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(file->fd, position) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
    FileObject* file = ToFile(handle);
    if (file == nullptr)
        return FALSE;
    if (::fsync(file->fd) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
    FileObject* file = ToFile(handle);
    if (file == nullptr)
        return FALSE;
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (::fstat(file->fd, &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    size->QuadPart = st.st_size;
    return TRUE;
}

BOOL DeleteFile(LPCSTR fileName) {
    if (!ValidPathArgument(fileName))
        return FALSE;
    struct stat st;
    if (::lstat(fileName, &st) != 0) {
        SetLastError(ErrorForPath(errno, fileName));
        return FALSE;
    }
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(fileName) != 0) {
        SetLastError(ErrorForPath(errno, fileName));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributes(LPCSTR fileName) {
    if (!ValidPathArgument(fileName))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::stat(fileName, &st) != 0) {
        SetLastError(ErrorForPath(errno, fileName));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DEVICE;
    if (IsReadOnlyMode(st.st_mode))
        attributes |= FILE_ATTRIBUTE_READONLY;
    const char* slash = std::strrchr(fileName, '/');
    const char* base = slash ? slash + 1 : fileName;
    if (base[0] == '.' && std::strcmp(base, ".") != 0 && std::strcmp(base, "..") != 0)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributes(LPCSTR fileName, DWORD attributes) {
    if (!ValidPathArgument(fileName))
        return FALSE;
    struct stat st;
    if (::stat(fileName, &st) != 0) {
        SetLastError(ErrorForPath(errno, fileName));
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (::chmod(fileName, mode) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL SetFileTimesOfPath(LPCSTR fileName, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    if (!ValidPathArgument(fileName))
        return FALSE;
    auto toTimespec = [](const FILETIME* time) {
        struct timespec value = {0, UTIME_OMIT};
        if (time != nullptr) {
            // FILETIME counts 100-nanosecond steps from 1601; floor division keeps times before
            // 1970 whole.
            const int64_t ticks =
                static_cast<int64_t>((static_cast<uint64_t>(time->dwHighDateTime) << 32) |
                                     time->dwLowDateTime) -
                116444736000000000LL;
            int64_t seconds = ticks / 10000000;
            int64_t rest = ticks % 10000000;
            if (rest < 0) {
                rest += 10000000;
                --seconds;
            }
            value.tv_sec = static_cast<time_t>(seconds);
            value.tv_nsec = static_cast<long>(rest * 100);
        }
        return value;
    };
    const struct timespec times[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
    if (::utimensat(AT_FDCWD, fileName, times, 0) != 0) {
        SetLastError(ErrorForPath(errno, fileName));
        return FALSE;
    }
    return TRUE;
}

UINT GetTempFileName(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (pathName == nullptr || tempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (prefix == nullptr)
        prefix = "";
    auto format = [&](UINT number) {
        int n = std::snprintf(
            tempFileName, MAX_PATH, "%s%s%s%X.tmp", pathName,
            (pathName[0] != '\0' && pathName[std::strlen(pathName) - 1] != '/') ? "/" : "", prefix,
            number);
        if (n < 0 || n >= MAX_PATH) {
            tempFileName[0] = '\0';
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        return true;
    };
    if (unique != 0)
        return format(unique) ? unique : 0;

    // Start from a value that differs between processes and calls, and step through the
    // 16-bit numbers like the Windows function does.
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    UINT start = static_cast<UINT>((now.tv_nsec ^ (::getpid() << 4)) & 0xFFFF);
    for (UINT i = 0; i < 0x10000; ++i) {
        UINT number = ((start + i) & 0xFFFF);
        if (number == 0)
            continue;
        if (!format(number))
            return 0;
        int fd = ::open(tempFileName, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return number;
        }
        if (errno != EEXIST) {
            SetLastError(ErrorForPath(errno, tempFileName));
            tempFileName[0] = '\0';
            return 0;
        }
    }
    tempFileName[0] = '\0';
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

BOOL MoveFileEx(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    if (!ValidPathArgument(existingFileName) || !ValidPathArgument(newFileName))
        return FALSE;
    int result;
    if (flags & MOVEFILE_REPLACE_EXISTING)
        result = ::rename(existingFileName, newFileName);
    else
        result = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, existingFileName, AT_FDCWD,
                                            newFileName, 1u /* RENAME_NOREPLACE */));
    if (result != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS
                                     : ErrorForPath(errno, existingFileName));
        return FALSE;
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // A rename lives in its folder: until the folder reaches the disk, a crash may
        // bring back the old name.
        const int folder =
            ::open(ParentFolder(newFileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = folder >= 0 && ::fsync(folder) == 0;
        if (!synced)
            SetLastErrorFromErrno();
        if (folder >= 0)
            ::close(folder);
        return synced ? TRUE : FALSE;
    }
    return TRUE;
}

BOOL ReplaceFile(LPCSTR replacedFileName, LPCSTR replacementFileName, LPCSTR /*backupFileName*/,
                 DWORD /*replaceFlags*/, LPVOID /*exclude*/, LPVOID /*reserved*/) {
    if (!ValidPathArgument(replacedFileName) || !ValidPathArgument(replacementFileName))
        return FALSE;
    struct stat replaced;
    if (::stat(replacedFileName, &replaced) != 0) {
        SetLastError(ErrorForPath(errno, replacedFileName));
        return FALSE;
    }
    if (::chmod(replacementFileName, replaced.st_mode & 07777) != 0) {
        SetLastError(ErrorForPath(errno, replacementFileName));
        return FALSE;
    }
    // Keeping the owner needs privileges; without them the file keeps ours.
    if (::chown(replacementFileName, replaced.st_uid, replaced.st_gid) != 0) {
    }
    if (::rename(replacementFileName, replacedFileName) != 0) {
        SetLastError(ErrorForPath(errno, replacedFileName));
        return FALSE;
    }
    return TRUE;
}

BOOL ZeroFileRange(HANDLE handle, LONGLONG offset, LONGLONG length) {
    FileObject* file = ToFile(handle);
    if (file == nullptr)
        return FALSE;
    if (offset < 0 || length < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (length == 0)
        return TRUE;
    if (::fallocate(file->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) == 0)
        return TRUE;
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    static const char zeros[65536] = {};
    while (length > 0) {
        size_t chunk = length < static_cast<LONGLONG>(sizeof zeros) ? static_cast<size_t>(length)
                                                                    : sizeof zeros;
        ssize_t n = ::pwrite(file->fd, zeros, chunk, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno();
            return FALSE;
        }
        offset += n;
        length -= n;
    }
    return TRUE;
}

BOOL ResolveSymbolicLinks(LPCSTR path, std::string& finalPath) {
    if (!ValidPathArgument(path))
        return FALSE;
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            finalPath = current;
            return TRUE;
        }
        char target[PATH_MAX];
        ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
        if (n < 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        target[n] = '\0';
        if (target[0] == '/')
            current = target;
        else
            current = ParentFolder(current) + "/" + target;
    }
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return FALSE;
}

BOOL GetFileIdInfo(LPCSTR fileName, FILE_ID_INFO* info) {
    if (!ValidPathArgument(fileName))
        return FALSE;
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (::stat(fileName, &st) != 0) {
        SetLastError(ErrorForPath(errno, fileName));
        return FALSE;
    }
    info->VolumeSerialNumber = static_cast<ULONGLONG>(st.st_dev);
    info->FileId = static_cast<ULONGLONG>(st.st_ino);
    return TRUE;
}

BOOL CopyFileRange(HANDLE source, HANDLE target, DWORD bytesToCopy, LPDWORD bytesCopied) {
    if (bytesCopied != nullptr)
        *bytesCopied = 0;
    FileObject* in = ToFile(source);
    FileObject* out = ToFile(target);
    if (in == nullptr || out == nullptr)
        return FALSE;
    if (!(in->access & GENERIC_READ) || !(out->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD done = 0;
    while (done < bytesToCopy) {
        ssize_t n = ::copy_file_range(in->fd, nullptr, out->fd, nullptr, bytesToCopy - done, 0);
        if (n < 0) {
            if (errno == EINTR || StopNonblocking(in))
                continue;
            // Kernels and file systems that cannot copy between these two files say so in
            // several ways; the caller then moves the bytes itself.
            bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                               errno == EOPNOTSUPP || errno == EBADF;
            if (unsupported && done == 0) {
                SetLastError(ERROR_NOT_SUPPORTED);
                return FALSE;
            }
            if (!unsupported) {
                SetLastErrorFromErrno();
                return FALSE;
            }
            break;
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
        if (bytesCopied != nullptr)
            *bytesCopied = done;
    }
    return TRUE;
}

BOOL CopyFileMetadata(HANDLE source, HANDLE target) {
    FileObject* in = ToFile(source);
    FileObject* out = ToFile(target);
    if (in == nullptr || out == nullptr)
        return FALSE;
    struct stat st = in->status;
    if (!in->statusKnown && ::fstat(in->fd, &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    // A file made with the bits already has them.
    mode_t mode = st.st_mode & 01777;
    if (out->createdMode != static_cast<int>(mode) && ::fchmod(out->fd, mode) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out->fd, times) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL CopyEntryMetadata(LPCSTR source, LPCSTR target) {
    if (!ValidPathArgument(source) || !ValidPathArgument(target))
        return FALSE;
    struct stat st;
    if (::lstat(source, &st) != 0) {
        SetLastError(ErrorForPath(errno, source));
        return FALSE;
    }
    if (!S_ISLNK(st.st_mode) && ::chmod(target, st.st_mode & 01777) != 0) {
        SetLastError(ErrorForPath(errno, target));
        return FALSE;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, target, times, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(ErrorForPath(errno, target));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateSymbolicLink(LPCSTR symlinkFileName, LPCSTR targetFileName, DWORD) {
    if (!ValidPathArgument(symlinkFileName) || targetFileName == nullptr) {
        if (targetFileName == nullptr)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (::symlink(targetFileName, symlinkFileName) != 0) {
        SetLastError(ErrorForPath(errno, symlinkFileName));
        return FALSE;
    }
    return TRUE;
}

BOOL GetSymbolicLinkTarget(LPCSTR path, std::string& target) {
    if (!ValidPathArgument(path))
        return FALSE;
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(path, buffer, sizeof buffer);
    if (n < 0) {
        SetLastError(ErrorForPath(errno, path));
        return FALSE;
    }
    if (static_cast<size_t>(n) >= sizeof buffer) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    target.assign(buffer, static_cast<size_t>(n));
    return TRUE;
}

BOOL GetEntryStatus(LPCSTR path, BOOL followLinks, ENTRY_STATUS* status) {
    if (!ValidPathArgument(path))
        return FALSE;
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if ((followLinks ? ::stat(path, &st) : ::lstat(path, &st)) != 0) {
        SetLastError(ErrorForPath(errno, path));
        return FALSE;
    }
    FillEntryStatus(st, status);
    return TRUE;
}

HANDLE OpenFolder(LPCSTR path) {
    if (!ValidPathArgument(path))
        return INVALID_HANDLE_VALUE;
    int fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(ErrorForPath(errno, path));
        return INVALID_HANDLE_VALUE;
    }
    FolderObject* folder = NewObject<FolderObject>(fd);
    return folder != nullptr ? static_cast<KernelObject*>(folder) : INVALID_HANDLE_VALUE;
}

BOOL GetEntryStatusAt(HANDLE folder, LPCSTR name, BOOL followLinks, ENTRY_STATUS* status) {
    int dir = FolderDescriptor(folder);
    if (dir < 0 || !ValidName(name))
        return FALSE;
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (::fstatat(dir, name, &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        // The folder is open, so a missing entry is the file's absence, not a path's.
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno));
        return FALSE;
    }
    FillEntryStatus(st, status);
    return TRUE;
}

namespace {

// Opens a file to copy, named by path (folder AT_FDCWD) or by name in an open folder.
HANDLE OpenToCopy(int folder, LPCSTR name, DWORD shareMode, PLARGE_INTEGER size) {
    // Without waiting, so that a FIFO put in the file's place cannot block; without following a
    // link put there. The flag stays: reading a regular file does not heed it.
    int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        DWORD code;
        if (errno == ENXIO || errno == ELOOP)
            code = ERROR_ACCESS_DENIED;
        else if (folder != AT_FDCWD)
            // The folder is open, so a missing entry is the file's absence, not a path's.
            code = errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno);
        else
            code = ErrorForPath(errno, name);
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (DWORD code = LockForSharing(fd, shareMode); code != 0) {
        ::close(fd);
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    // Read-ahead advice only pays where the file is longer than the first read-ahead.
    if (st.st_size > (1 << 20))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (size != nullptr)
        size->QuadPart = st.st_size;
    FileObject* file = NewObject<FileObject>(fd);
    if (file == nullptr)
        return INVALID_HANDLE_VALUE;
    file->access = GENERIC_READ;
    file->statusKnown = true;
    file->status = st;
    file->nonblocking = true;
    return file;
}

// The name under which the system links an open file of this process elsewhere.
std::string OpenFilePath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The permission bits a file made in the folder loses: the umask, where the folder has no
// default ACL (which would decide them instead); -1 when that is not known. Asked once per open
// folder (the program does not change its umask while it copies).
int CreationMask(FolderObject* folder) {
    int mask = folder->creationMask.load(std::memory_order_relaxed);
    if (mask == FolderObject::kMaskUnknown) {
        mask = -1;
        errno = 0;
        bool noDefaultAcl = ::getxattr(OpenFilePath(folder->fd).c_str(), "system.posix_acl_default",
                                       nullptr, 0) < 0 &&
                            (errno == ENODATA || errno == EOPNOTSUPP);
        if (noDefaultAcl)
            mask = GetProcessUmask();
        folder->creationMask.store(mask, std::memory_order_relaxed);
    }
    return mask;
}

// A file just made in the folder with the mode, open for writing, knowing which of the mode's
// bits it really got.
HANDLE NewCreatedFile(int fd, HANDLE folder, mode_t mode) {
    HANDLE handle = NewFileObject(fd, GENERIC_WRITE);
    if (handle == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    int mask = CreationMask(static_cast<FolderObject*>(static_cast<KernelObject*>(folder)));
    if (mask >= 0)
        static_cast<FileObject*>(static_cast<KernelObject*>(handle))->createdMode =
            static_cast<int>(mode & ~static_cast<mode_t>(mask));
    return handle;
}

} // namespace

int GetProcessUmask() {
    // Read from /proc: umask() would change the mask for a moment under the other threads.
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[4096];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    if (line == nullptr)
        return -1;
    char* end = nullptr;
    long mask = std::strtol(line + 7, &end, 8);
    return end != line + 7 && mask >= 0 && mask <= 0777 ? static_cast<int>(mask) : -1;
}

HANDLE OpenFileToCopy(LPCSTR path, DWORD shareMode, PLARGE_INTEGER size) {
    if (!ValidPathArgument(path))
        return INVALID_HANDLE_VALUE;
    return OpenToCopy(AT_FDCWD, path, shareMode, size);
}

HANDLE OpenFileToCopyAt(HANDLE folder, LPCSTR name, DWORD shareMode, PLARGE_INTEGER size) {
    int dir = FolderDescriptor(folder);
    if (dir < 0 || !ValidName(name))
        return INVALID_HANDLE_VALUE;
    return OpenToCopy(dir, name, shareMode, size);
}

HANDLE AdoptReadDescriptor(int fd) {
    FileObject* file = NewObject<FileObject>(fd);
    if (file == nullptr)
        return nullptr;
    file->access = GENERIC_READ;
    return file;
}

HANDLE CreateUnnamedFile(HANDLE folder, HANDLE modeSource) {
    int dir = FolderDescriptor(folder);
    if (dir < 0)
        return INVALID_HANDLE_VALUE;
    // Giving the file its name goes through /proc where linking by descriptor is refused;
    // without either the caller uses a temporary name.
    static const bool s_procFiles = ::access("/proc/self/fd", X_OK) == 0;
    if (!s_procFiles) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    FileObject* source = nullptr;
    if (modeSource != nullptr && (source = ToFile(modeSource)) == nullptr)
        return INVALID_HANDLE_VALUE;
    // The plain permission bits of the source where there is one: the file has no name, so
    // nobody else can open it whatever they are. The special bits are left to CopyFileMetadata.
    mode_t mode = source != nullptr && source->statusKnown ? source->status.st_mode & 0777 : 0600;
    int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        // File systems without unnamed files say so in several ways.
        bool unsupported =
            errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS;
        SetLastError(unsupported ? ERROR_NOT_SUPPORTED : Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    return NewCreatedFile(fd, folder, mode);
}

HANDLE CreateNewFileAt(HANDLE folder, LPCSTR name, HANDLE modeSource) {
    int dir = FolderDescriptor(folder);
    if (dir < 0 || !ValidName(name))
        return INVALID_HANDLE_VALUE;
    FileObject* source = nullptr;
    if (modeSource != nullptr && (source = ToFile(modeSource)) == nullptr)
        return INVALID_HANDLE_VALUE;
    mode_t mode = source != nullptr && source->statusKnown ? source->status.st_mode & 0777 : 0600;
    int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = NewCreatedFile(fd, folder, mode);
    if (handle == INVALID_HANDLE_VALUE)
        ::unlinkat(dir, name, 0);
    return handle;
}

BOOL LinkUnnamedFile(HANDLE handle, HANDLE folder, LPCSTR name) {
    FileObject* file = ToFile(handle);
    int dir = FolderDescriptor(folder);
    if (file == nullptr || dir < 0 || !ValidName(name))
        return FALSE;
    // By descriptor where the system allows it (newer kernels for files the caller opened, or
    // with CAP_DAC_READ_SEARCH), which spares the look-up through /proc. Where it does not, it
    // says ENOENT, and once /proc served instead it is used from then on.
    static std::atomic<bool> s_byDescriptor{true};
    bool byDescriptor = s_byDescriptor.load(std::memory_order_relaxed);
    int result = byDescriptor ? ::linkat(file->fd, "", dir, name, AT_EMPTY_PATH) : -1;
    bool refused = byDescriptor && result != 0 && (errno == ENOENT || errno == EPERM);
    if (!byDescriptor || refused) {
        result = ::linkat(AT_FDCWD, OpenFilePath(file->fd).c_str(), dir, name, AT_SYMLINK_FOLLOW);
        if (result == 0 && refused)
            s_byDescriptor.store(false, std::memory_order_relaxed);
    }
    if (result != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

[[nodiscard]] DWORD GetCurrentUserId() {
    return static_cast<DWORD>(::getuid());
}

BOOL GetFinalPathName(LPCSTR path, std::string& finalPath) {
    if (!ValidPathArgument(path))
        return FALSE;
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) {
        SetLastError(ErrorForPath(errno, path));
        return FALSE;
    }
    finalPath = resolved;
    std::free(resolved);
    return TRUE;
}
