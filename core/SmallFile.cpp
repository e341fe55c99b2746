/*
 * Loads a small file whole into a vector, and saves one by way of a temporary file renamed over
 * the target. Both directions give 0 or a Win32 error code, often translated from errno. Reading
 * opens the file first and then checks type and size on the open descriptor, so the checks and the
 * read concern the same file. Saving keeps the order write, fsync, close, rename; a failure in an
 * earlier step skips the rename and deletes the temporary file.
 */
#include "core/SmallFile.h"

#include "platform/win32/FileDescriptor.h"
#include "platform/win32/WinError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// write may take fewer bytes than asked for, so the loop moves on by what was taken and tries
// again after a signal.
uint32_t WriteAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Win32ErrorFromErrno(errno);
        }
        // A count of zero makes no progress and would repeat forever, so it ends the loop as a
        // full disk.
        if (written == 0)
            return ERROR_DISK_FULL;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

} // namespace

uint32_t ReadSmallFile(const char* path, std::vector<uint8_t>* bytes) {
    if (path == nullptr || path[0] == 0 || bytes == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Without waiting: a FIFO in the file's place would otherwise block until a writer came.
    CFileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        return Win32ErrorFromErrno(errno);
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return Win32ErrorFromErrno(errno);
    if (!S_ISREG(status.st_mode))
        return ERROR_ACCESS_DENIED;
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > SMALL_FILE_LIMIT)
        return ERROR_NOT_ENOUGH_MEMORY;
    // The size from fstat is the ceiling: bytes appended later are not read. After a read error
    // the vector does not hold the whole file, so its content counts only when the result is 0.
    bytes->resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t got = ::read(file.get(), bytes->data() + done, bytes->size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ERROR_READ_FAULT;
        if (got == 0)
            break; // shrunk since the fstat: what is there is the file
        done += static_cast<size_t>(got);
    }
    bytes->resize(done);
    return 0;
}

uint32_t WriteSmallFile(const char* path, const uint8_t* bytes, size_t size) {
    if (path == nullptr || path[0] == 0 || (bytes == nullptr && size > 0))
        return ERROR_INVALID_PARAMETER;
    // O_EXCL under a fresh name: the umask gives the new file the modes a user's new file gets.
    std::string temporary;
    int fd = -1;
    // Only a name already taken leads to another try. The suffix, for example .0012ab3f~, is added
    // to the full path, so the file lies in the target's folder and rename need not cross file
    // systems.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[24];
        snprintf(suffix, sizeof suffix, ".%08x~", static_cast<unsigned>(::random()));
        temporary = std::string(path) + suffix;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return Win32ErrorFromErrno(errno);
    }
    if (fd < 0)
        return ERROR_FILE_EXISTS;
    CFileDescriptor file(fd);
    uint32_t result = WriteAll(file.get(), bytes, size);
    if (result == 0 && ::fsync(file.get()) != 0)
        result = Win32ErrorFromErrno(errno);
    // Closed after a failed write too, but its error is reported only when nothing failed before,
    // so the caller gets the first cause.
    const int closed = file.Close();
    if (result == 0 && closed != 0)
        result = Win32ErrorFromErrno(closed);
    if (result == 0 && ::rename(temporary.c_str(), path) != 0)
        result = Win32ErrorFromErrno(errno);
    if (result != 0)
        ::unlink(temporary.c_str());
    return result;
}
