/*
 * Keeps one last-error code per thread and turns errno values and codes into Win32 codes and
 * English text. A failing call either stores a code with SetLastError, or lets
 * SetLastErrorFromErrno translate errno and store the result in one step. The caller then reads it
 * with GetLastError on the same thread and may hand it to FormatMessage, which looks the text up
 * in a fixed table and reports its own failures through the same per-thread code.
 */
#include "platform/win32/WinError.h"

#include <cerrno>
#include <cstring>

namespace {
// Each thread starts at ERROR_SUCCESS and sees only its own code, so no lock is needed; a code
// meant for another thread must be passed on explicitly.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

// Reading does not clear the code: it stays until the next SetLastError on this thread, so it
// means something only after a call that reported failure.
[[nodiscard]] DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD code) {
    t_lastError = code;
}

// A pure translation that leaves the last error alone, so FindMount can return the code and let
// its caller decide whether to store it. Several errno values share one code, so the way back is
// not unique.
DWORD Win32ErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ESPIPE:
        return ERROR_SEEK;
    // On Linux EAGAIN has the same value as EWOULDBLOCK, so it lands here too; a case of its own
    // would be a duplicate and not compile.
    case EWOULDBLOCK:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EDEADLK:
    case ENOLCK:
        return ERROR_LOCK_VIOLATION;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
        return ERROR_BUSY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case EOVERFLOW:
        return ERROR_ARITHMETIC_OVERFLOW;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EIO:
        return ERROR_IO_DEVICE;
    // Any errno without a case, EINTR for one, still gives a nonzero code, so a failure is not
    // mistaken for success.
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

// Call it straight after the failing system call, since any library call in between may change
// errno.
DWORD SetLastErrorFromErrno() {
    DWORD code = Win32ErrorFromErrno(errno);
    SetLastError(code);
    return code;
}

namespace {

struct ErrorText {
    DWORD code;
    const char* text;
};

// In ascending order of code.
const ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "The operation is not supported by the system."},
    {ERROR_FILE_NOT_FOUND, "The file cannot be found."},
    {ERROR_PATH_NOT_FOUND, "The path cannot be found."},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory to complete the operation."},
    {ERROR_OUTOFMEMORY, "There is not enough memory to complete the operation."},
    {ERROR_NOT_SAME_DEVICE, "The file cannot be moved to another file system."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The file system is read-only."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_SEEK, "The position in the file cannot be reached."},
    {ERROR_WRITE_FAULT, "The device cannot be written to."},
    {ERROR_READ_FAULT, "The device cannot be read from."},
    {ERROR_SHARING_VIOLATION, "The file is in use by another program or part of this one."},
    {ERROR_LOCK_VIOLATION, "A part of the file is locked."},
    {ERROR_HANDLE_EOF, "The end of the file was reached."},
    {ERROR_NOT_SUPPORTED, "The operation is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid."},
    {ERROR_BROKEN_PIPE, "The pipe has been closed."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area is too small."},
    {ERROR_INVALID_NAME, "The name is not valid."},
    {ERROR_INVALID_LEVEL, "The folders are nested too deeply."},
    {126, "The module cannot be found."},
    {127, "The procedure cannot be found."},
    {ERROR_NEGATIVE_SEEK, "The position would lie before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The folder is not empty."},
    {ERROR_NOT_LOCKED, "The region is not locked."},
    {ERROR_BAD_PATHNAME, "The path is not valid."},
    {ERROR_BUSY, "The resource is in use."},
    {ERROR_ALREADY_EXISTS, "A file or folder of that name already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The file name or its path is too long."},
    {ERROR_FILE_TOO_LARGE, "The file is larger than the system allows."},
    {ERROR_DIRECTORY, "The name is not a folder."},
    {ERROR_NOT_OWNER, "The lock is not held by the caller."},
    {ERROR_ARITHMETIC_OVERFLOW, "The value is too large for its field."},
    {ERROR_NO_UNICODE_TRANSLATION, "The text cannot be converted."},
    {ERROR_IO_DEVICE, "An input or output error occurred on the device."},
    {ERROR_OPERATION_ABORTED, "The operation was stopped."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name cannot be resolved: its links lead round in a loop."},
};

} // namespace

// Of the flags only FORMAT_MESSAGE_FROM_SYSTEM is looked at, and the unnamed parameters are
// ignored. Success leaves the last error as it was.
[[nodiscard]] DWORD FormatMessage(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer,
                                  DWORD size, void*) {
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // From here on a failure leaves an empty string, provided there is room for the NUL.
    if (size > 0)
        buffer[0] = '\0';
    const char* text = nullptr;
    if (flags & FORMAT_MESSAGE_FROM_SYSTEM)
        for (const ErrorText& row : kErrorTexts)
            if (row.code == messageId)
                text = row.text;
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    size_t length = std::strlen(text);
    // Equality fails too, as the NUL needs a byte: "The file exists." has 16 characters, so size
    // 16 is refused and 17 is enough. Text is never cut short.
    if (length >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text, length + 1);
    return static_cast<DWORD>(length);
}
