/*
 * Moves a whole buffer to or from a named file in one call, answering 1 or 0 without an error
 * code.
 */
#include "editing/FileBytes.h"

#include "core/FileByteStream.h"
#include "platform/win32/WinFile.h"

int ReadFileBytes(const char* path, void* buffer, uint32_t count, int wholeFile) {
    if (path == nullptr || *path == '\0' || (buffer == nullptr && count > 0))
        return 0;
    CFileByteStream file;
    if (file.Open(path, GENERIC_READ) == 0)
        return 0;
    // A file shorter than count answers 0, though the buffer may then be partly filled.
    const bool complete = file.Read(buffer, count) == count;
    const bool fits = wholeFile == 0 || file.GetLength64() == int64_t{count};
    (void)file.Close(); // read only: its close has nothing to say
    return complete && fits ? 1 : 0;
}

int WriteFileBytes(const char* path, const void* buffer, uint32_t count) {
    if (path == nullptr || *path == '\0' || (buffer == nullptr && count > 0))
        return 0;
    CFileByteStream file;
    if (file.Open(path, GENERIC_WRITE) == 0)
        return 0;
    if (file.Write(buffer, count) == 0) {
        (void)file.CloseAndDelete(); // the write already failed; that is the error
        return 0;
    }
    // A finished write is not yet success: the answer waits for Close.
    return file.Close() != 0 ? 1 : 0;
}
