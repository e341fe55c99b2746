#include "core/FileByteStream.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinHandle.h"
#include "platform/win32/WinPathSupport.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

// Far beyond any real file, and low enough that a position plus any count or buffer offset
// never wraps.
constexpr int64_t MAX_STREAM_POSITION = int64_t(1) << 62;

// The prefix of the temporary files that stand in for a save's target until it succeeds.
constexpr const char* REPLACEMENT_PREFIX = ".orvx";

// The temporary file may already carry the permissions of a read-only target, which
// DeleteFile would refuse.
// Only ever called once the save has failed: that failure is what the caller reports, and a
// temporary file that cannot be removed changes nothing of it.
void RemoveTemporaryFile(const char* path) {
    (void)SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    (void)DeleteFile(path);
}

SECURITY_ATTRIBUTES NoInheritance() {
    SECURITY_ATTRIBUTES security;
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = FALSE;
    return security;
}

} // namespace

int DeleteFileUnlessReadOnly(const char* path) {
    if (path == nullptr)
        return 1;
    DWORD attributes = GetFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return 1;
    } else if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return DeleteFile(path) ? 1 : 0;
}

CFileByteStream::CFileByteStream() : CFileByteStream(STREAM_BUFFER_UNIT) {}

CFileByteStream::CFileByteStream(int32_t bufferBytes)
    : handle(INVALID_HANDLE_VALUE), createdNew(0), targetExisted(false), mayReplaceTarget(true),
      firstWriteError(0) {
    kind = STREAM_FILE;
    bufferSize = RoundStreamBufferSize(bufferBytes);
}

CFileByteStream::~CFileByteStream() {
    if (!IsOpen())
        return;
    // A save that never reached Close did not succeed: its target stays as it was.
    if (Replacing())
        AbandonReplacement();
    else
        (void)CloseAndKeep(); // a writer that cares closes before; no one is left to tell here
}

CByteStream* CFileByteStream::Clone() {
    return new (std::nothrow) CFileByteStream(bufferSize);
}

int CFileByteStream::Open(const char* path, uint32_t fileAccess) {
    error = 0;
    if (path == nullptr || path[0] == '\0' || !(fileAccess & (GENERIC_READ | GENERIC_WRITE))) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    SECURITY_ATTRIBUTES security = NoInheritance();

    if (fileAccess != GENERIC_WRITE) {
        bool reading = fileAccess == GENERIC_READ;
        HANDLE file = CreateFile(
            path, fileAccess, reading ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ,
            &security, reading ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return 0;
        }
        int created = !reading && GetLastError() != ERROR_ALREADY_EXISTS;
        int attached = AttachHandle(path, file, fileAccess);
        if (!attached)
            CloseHandle(file);
        createdNew = created;
        return attached;
    }

    return OpenForSave(path, true);
}

int CFileByteStream::OpenNew(const char* path) {
    error = 0;
    if (path == nullptr || path[0] == '\0') {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    return OpenForSave(path, false);
}

int CFileByteStream::OpenForSave(const char* path, bool mayReplace) {
    SECURITY_ATTRIBUTES security = NoInheritance();
    // Writing only: a temporary file beside the file the path finally names takes the bytes,
    // so that a symbolic link stays a link to the new file. Every name is held before the
    // temporary file exists, so that running out of memory for one leaves no file behind.
    std::string target, parent, temporaryName;
    try {
        if (!ResolveSymbolicLinks(path, target)) {
            error = GetLastError();
            return 0;
        }
        parent = ParentFolder(target);
        temporaryName.reserve(MAX_PATH);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    DWORD attributes = GetFileAttributes(target.c_str());
    bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (!existed && GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = GetLastError();
        return 0;
    }
    if (existed && !mayReplace) {
        error = ERROR_ALREADY_EXISTS;
        return 0;
    }
    if (existed && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
        error = ERROR_ACCESS_DENIED;
        return 0;
    }
    char temporary[MAX_PATH];
    if (GetTempFileName(parent.c_str(), REPLACEMENT_PREFIX, 0, temporary) == 0) {
        error = GetLastError();
        return 0;
    }
    HANDLE file = CreateFile(temporary, GENERIC_WRITE, 0, &security, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        RemoveTemporaryFile(temporary);
        return 0;
    }
    tempNote.Note(temporary);
    if (!AttachHandle(path, file, GENERIC_WRITE)) {
        CloseHandle(file);
        RemoveTemporaryFile(temporary);
        tempNote.Forget();
        createdNew = !existed;
        return 0;
    }
    temporaryName.assign(temporary); // within the room reserved above
    tempPath = std::move(temporaryName);
    targetPath = std::move(target);
    targetExisted = existed;
    mayReplaceTarget = mayReplace;
    createdNew = !existed;
    return 1;
}

int CFileByteStream::Close() {
    if (!IsOpen()) {
        error = ERROR_NOT_READY;
        return 0;
    }
    return CloseAndKeep();
}

int CFileByteStream::CloseAndKeep() {
    error = 0;
    bool replacing = Replacing();
    uint32_t first = replacing ? firstWriteError : 0;
    if (first == 0 && !WritePendingSpan(nullptr))
        first = error;
    // The new file must be on the disk before it takes the old one's name, or a crash right
    // after the save could leave an empty file in its place.
    if (replacing && first == 0 && !FlushFileBuffers(handle))
        first = GetLastError();
    HANDLE file = handle;
    handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file) && first == 0)
        first = GetLastError();
    if (replacing) {
        if (first == 0 && !CommitReplacement())
            first = GetLastError();
        if (first != 0)
            RemoveTemporaryFile(tempPath.c_str());
    }
    Forget();
    error = first;
    return first == 0 ? 1 : 0;
}

int CFileByteStream::IsOpen() {
    return handle != INVALID_HANDLE_VALUE;
}

uint32_t CFileByteStream::Read(void* buffer, uint32_t count) {
    if (!IsOpen()) {
        error = ERROR_NOT_READY;
        return 0;
    }
    error = 0;
    if (count == 0)
        return 0;
    if (buffer == nullptr) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (!(access & GENERIC_READ)) {
        error = ERROR_ACCESS_DENIED;
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    if (flags & STREAM_BUFFER_LOADED) {
        int64_t n = std::min<int64_t>({count, bufferEnd - cursor, EffectiveLength() - Position()});
        if (n > 0) {
            std::memcpy(out, cursor, static_cast<size_t>(n));
            cursor += n;
            done = n;
        }
        if (done == count)
            return count;
    }

    flags &= ~STREAM_BUFFER_LOADED;
    if (!WritePendingSpan(nullptr))
        return static_cast<uint32_t>(done);
    flags &= ~STREAM_BUFFER_DIRTY;
    bufferPos = Position();
    cursor = bufferStart;
    if (ReadOnly())
        bufferEnd = bufferStart;

    // Whole buffers go straight to the caller; only the remainder passes through the buffer.
    int64_t rest = count - done;
    int64_t direct = rest - rest % bufferSize;
    int64_t got = 0;
    bool ok = PositionFile(bufferPos) && ReadFully(out + done, direct, &got);
    bufferPos += got;
    done += got;
    if (!ok)
        return static_cast<uint32_t>(done);
    if (got == direct && rest % bufferSize != 0) {
        int64_t loaded = 0;
        if (!ReadFully(bufferStart, bufferSize, &loaded))
            return static_cast<uint32_t>(done);
        EndLoad(loaded);
        int64_t take = std::min<int64_t>(rest % bufferSize, loaded);
        std::memcpy(out + done, bufferStart, static_cast<size_t>(take));
        cursor = bufferStart + take;
        done += take;
    }
    if (done != count)
        error = ERROR_HANDLE_EOF;
    return static_cast<uint32_t>(done);
}

int CFileByteStream::Write(const void* buffer, uint32_t count) {
    if (!IsOpen()) {
        error = ERROR_NOT_READY;
        return 0;
    }
    error = 0;
    if (count == 0)
        return 1;
    if (buffer == nullptr) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    // Refused before the bytes reach the buffer: a read-only stream would otherwise deliver
    // them to later reads as if they were the file's.
    if (!(access & GENERIC_WRITE)) {
        error = ERROR_ACCESS_DENIED;
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t rest = count;

    bool inUse = (flags & (STREAM_BUFFER_LOADED | STREAM_BUFFER_DIRTY)) ||
                 (access == GENERIC_WRITE && cursor != bufferStart);
    if (inUse) {
        int64_t n = std::min<int64_t>(rest, bufferEnd - cursor);
        if (n > 0) {
            std::memcpy(cursor, in, static_cast<size_t>(n));
            cursor += n;
            in += n;
            rest -= n;
        }
        flags |= STREAM_BUFFER_DIRTY;
        if (rest == 0)
            return 1;
        if (!WriteAt(bufferPos, bufferStart, bufferSize))
            return 0;
        bufferPos += bufferSize;
        cursor = bufferStart;
        flags = 0;
    }

    int64_t direct = rest - rest % bufferSize;
    if (direct > 0) {
        if (!WriteAt(bufferPos, in, direct))
            return 0;
        bufferPos += direct;
        in += direct;
        rest -= direct;
    }
    if (rest == 0)
        return 1;

    if (access & GENERIC_READ) {
        // The whole span is written back later, so the bytes around the new ones must be the
        // file's.
        int64_t want = std::min<int64_t>(bufferSize, std::max(length, bufferPos) - bufferPos);
        int64_t got = 0;
        if (want > 0 && !LoadBuffer(bufferPos, want, &got))
            return 0;
        EndLoad(got);
    }
    std::memcpy(bufferStart, in, static_cast<size_t>(rest));
    cursor = bufferStart + rest;
    flags |= STREAM_BUFFER_DIRTY;
    return 1;
}

int CFileByteStream::Seek(int64_t offset, int32_t origin) {
    if (!IsOpen()) {
        error = ERROR_NOT_READY;
        return 0;
    }
    int64_t position = Position();
    int64_t end = EffectiveLength();
    length = end;
    int64_t base = origin == 0 ? 0 : origin == 1 ? position : end;
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target))
        target = INT64_MAX; // base is never negative, so only a positive sum overflows
    if (target < 0)
        target = 0;
    if (ReadOnly() && target > end)
        target = end;
    if (target == position)
        return 1;

    error = 0;
    if (target > MAX_STREAM_POSITION) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (access == GENERIC_WRITE) {
        if (!WritePendingSpan(nullptr))
            return 0;
    } else if (flags & (STREAM_BUFFER_LOADED | STREAM_BUFFER_DIRTY)) {
        int64_t span = ReadOnly() ? bufferEnd - bufferStart : bufferSize;
        span = std::min(span, end - bufferPos);
        if (target >= bufferPos && target < bufferPos + span) {
            cursor = bufferStart + (target - bufferPos);
            return 1;
        }
        if (!WritePendingSpan(nullptr))
            return 0;
    }
    flags = 0;
    cursor = bufferStart;
    if (ReadOnly())
        bufferEnd = bufferStart;
    if (!PositionFile(target))
        return 0;
    bufferPos = target;
    return 1;
}

int CFileByteStream::Seek32(int32_t offset, int32_t origin) {
    return Seek(offset, origin);
}

int64_t CFileByteStream::Tell() {
    if (!IsOpen()) {
        error = ERROR_NOT_READY;
        return -1;
    }
    return Position();
}

uint32_t CFileByteStream::GetLength() {
    return static_cast<uint32_t>(GetLength64());
}

int64_t CFileByteStream::GetLength64() {
    if (!IsOpen()) {
        error = ERROR_NOT_READY;
        return 0;
    }
    return EffectiveLength();
}

int CFileByteStream::Fill(uint32_t count) {
    if (!IsOpen()) {
        error = ERROR_NOT_READY;
        return 0;
    }
    error = 0;
    // A stream that cannot read must never hold a loaded buffer: its pending output is
    // everything before the cursor.
    if (!(access & GENERIC_READ)) {
        error = ERROR_ACCESS_DENIED;
        return 0;
    }
    int64_t position = Position();
    int64_t end = EffectiveLength();
    if (!WritePendingSpan(nullptr))
        return 0;
    flags &= ~STREAM_BUFFER_DIRTY;

    int64_t kept = 0;
    if (flags & STREAM_BUFFER_LOADED) {
        kept = std::max<int64_t>(0, std::min<int64_t>(bufferEnd - cursor, end - position));
        std::memmove(bufferStart, cursor, static_cast<size_t>(kept));
    }
    int64_t room = bufferSize - kept;
    int64_t got = 0;
    bool failed = false;
    if (room > 0) {
        if (!PositionFile(position + kept)) {
            failed = true;
        } else {
            do {
                DWORD n = 0;
                if (!ReadFile(handle, bufferStart + kept + got, static_cast<DWORD>(room - got), &n,
                              nullptr)) {
                    got += n;
                    filePosition = -1;
                    error = GetLastError();
                    failed = true;
                    break;
                }
                if (n == 0)
                    break;
                got += n;
                Advanced(n);
            } while (got < room && got < count);
        }
    }
    // Whatever arrived stays readable, so a failed fill loses nothing still to be read.
    bufferPos = position;
    cursor = bufferStart;
    EndLoad(kept + got);
    if (got < count) {
        if (!failed)
            error = ERROR_HANDLE_EOF;
        return 0;
    }
    return 1;
}

int CFileByteStream::Flush() {
    if (!IsOpen()) {
        error = ERROR_NOT_READY;
        return 0;
    }
    error = 0;
    int64_t position = Position();
    int64_t end = EffectiveLength();
    if (!WritePendingSpan(nullptr))
        return 0;
    flags = 0;
    if (!PositionFile(position))
        return 0;
    bufferPos = position;
    cursor = bufferStart;
    if (ReadOnly())
        bufferEnd = bufferStart;
    if (!(access & GENERIC_READ))
        return 1;
    int64_t got = 0;
    if (!ReadFully(bufferStart, std::min<int64_t>(bufferSize, end - position), &got))
        return 0;
    EndLoad(got);
    return 1;
}

int64_t CFileByteStream::GetBufferedBytes() {
    if (!IsOpen() || !(flags & STREAM_BUFFER_LOADED))
        return 0;
    int64_t buffered = std::min<int64_t>(bufferEnd - cursor, EffectiveLength() - Position());
    return buffered > 0 ? buffered : 0;
}

int CFileByteStream::CloseAndDelete() {
    uint32_t code = 0;
    if (IsOpen()) {
        if (Replacing()) {
            AbandonReplacement();
        } else {
            HANDLE file = handle;
            handle = INVALID_HANDLE_VALUE;
            CloseHandle(file);
            // A file that was there before this stream opened it is never this stream's to
            // delete. One that stays behind is a failure the caller must hear of.
            if (createdNew && !DeleteFileUnlessReadOnly(name))
                code = GetLastError();
            Forget();
        }
    }
    error = code;
    return code == 0 ? 1 : 0;
}

int CFileByteStream::Truncate() {
    if (!IsOpen()) {
        error = ERROR_NOT_READY;
        return 0;
    }
    if (!(access & GENERIC_WRITE)) {
        error = ERROR_ACCESS_DENIED;
        return 0;
    }
    error = 0;
    int64_t position = Position();
    if (!WritePendingSpan(nullptr))
        return 0;
    flags = 0;
    if (!PositionFile(position)) {
        if (firstWriteError == 0)
            firstWriteError = error;
        return 0;
    }
    bufferPos = position;
    cursor = bufferStart;
    if (!SetEndOfFile(handle)) {
        error = GetLastError();
        if (firstWriteError == 0)
            firstWriteError = error;
        return 0;
    }
    length = position;
    return 1;
}

int CFileByteStream::AttachHandle(const char* fileName, HANDLE file, uint32_t fileAccess) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr || fileName == nullptr || file == handle) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    // The file held before is closed first: its last bytes must reach it.
    if (IsOpen() && !CloseAndKeep())
        return 0;
    error = 0;
    createdNew = 0;
    if (bufferStart == nullptr) {
        bufferStart = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bufferSize)));
        if (bufferStart == nullptr) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        cursor = bufferEnd = bufferStart;
    }
    LARGE_INTEGER size;
    LARGE_INTEGER current;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!GetFileSizeEx(file, &size) || !SetFilePointerEx(file, zero, &current, FILE_CURRENT)) {
        error = GetLastError();
        return 0;
    }
    if (!ReplaceName(fileName)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    cursor = bufferStart;
    bufferEnd = fileAccess == GENERIC_READ ? bufferStart : bufferStart + bufferSize;
    length = size.QuadPart;
    bufferPos = current.QuadPart;
    filePosition = current.QuadPart;
    flags = 0;
    access = fileAccess;
    handle = file;
    return 1;
}

HANDLE CFileByteStream::DetachHandle() {
    if (!IsOpen()) {
        error = ERROR_NOT_READY;
        return INVALID_HANDLE_VALUE;
    }
    error = 0;
    int64_t position = Position();
    if (Replacing()) {
        uint32_t code = firstWriteError;
        if (code == 0 && !WritePendingSpan(nullptr))
            code = error;
        if (code == 0 && !FlushFileBuffers(handle))
            code = GetLastError();
        if (code == 0 && !CommitReplacement())
            code = GetLastError();
        if (code != 0) {
            AbandonReplacement();
            error = code;
            return INVALID_HANDLE_VALUE;
        }
    } else if (!WritePendingSpan(nullptr)) {
        return INVALID_HANDLE_VALUE; // the stream keeps the file, and error says why
    }
    // The new owner goes on where the stream stood.
    LARGE_INTEGER at;
    at.QuadPart = position;
    if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) {
        error = GetLastError();
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = handle;
    handle = INVALID_HANDLE_VALUE;
    Forget();
    return file;
}

int64_t CFileByteStream::PendingSpan() const {
    if (access == GENERIC_WRITE)
        return cursor - bufferStart;
    if (!(flags & STREAM_BUFFER_DIRTY))
        return 0;
    return std::min<int64_t>(bufferSize, EffectiveLength() - bufferPos);
}

// The span is always written at the buffer's own place, not wherever the last transfer left
// the file pointer, so that a write-out after a failed transfer still lands where it belongs.
bool CFileByteStream::WritePendingSpan(int64_t* written) {
    int64_t span = PendingSpan();
    if (written != nullptr)
        *written = span > 0 ? span : 0;
    if (span <= 0)
        return true;
    return WriteAt(bufferPos, bufferStart, span);
}

bool CFileByteStream::PositionFile(int64_t position) {
    // Sequential reads and writes leave the file pointer where the next one starts.
    if (position == filePosition)
        return true;
    LARGE_INTEGER at;
    at.QuadPart = position;
    if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) {
        filePosition = -1;
        error = GetLastError();
        return false;
    }
    filePosition = position;
    return true;
}

bool CFileByteStream::WriteAt(int64_t position, const uint8_t* data, int64_t count) {
    bool ok = PositionFile(position);
    while (ok && count > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count, 0x40000000));
        DWORD done = 0;
        if (!WriteFile(handle, data, chunk, &done, nullptr)) {
            error = GetLastError();
            ok = false;
            filePosition = -1;
        } else {
            Advanced(done);
        }
        data += done;
        count -= done;
    }
    if (!ok && firstWriteError == 0)
        firstWriteError = error;
    return ok;
}

bool CFileByteStream::ReadFully(uint8_t* data, int64_t count, int64_t* got) {
    *got = 0;
    while (*got < count) {
        DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count - *got, 0x40000000));
        DWORD n = 0;
        if (!ReadFile(handle, data + *got, chunk, &n, nullptr)) {
            *got += n;
            filePosition = -1;
            error = GetLastError();
            return false;
        }
        if (n == 0)
            break;
        *got += n;
        Advanced(n);
    }
    return true;
}

bool CFileByteStream::LoadBuffer(int64_t position, int64_t count, int64_t* got) {
    *got = 0;
    return PositionFile(position) && ReadFully(bufferStart, count, got);
}

// With write access the buffer end is fixed and the effective length may run past the file's
// end (a seek beyond it counts), so the bytes the file did not supply read as the zeros that
// extending the file there gives, never as an earlier span's leftovers.
void CFileByteStream::EndLoad(int64_t got) {
    flags |= STREAM_BUFFER_LOADED;
    if (ReadOnly())
        bufferEnd = bufferStart + got;
    else if (got < bufferSize)
        std::memset(bufferStart + got, 0, static_cast<size_t>(bufferSize - got));
}

void CFileByteStream::Forget() {
    length = 0;
    bufferPos = 0;
    filePosition = -1;
    flags = 0;
    access = 0;
    cursor = bufferEnd = bufferStart;
    tempPath.clear();
    tempNote.Forget();
    targetPath.clear();
    targetExisted = false;
    mayReplaceTarget = true;
    firstWriteError = 0;
}

int CFileByteStream::CommitReplacement() {
    // A name taken since Open belongs to someone else now: the move never replaces it. The new
    // name is on the disk before the save counts as done, so that a file the user was told
    // is saved keeps its name through a crash.
    if (!mayReplaceTarget)
        return MoveFileEx(tempPath.c_str(), targetPath.c_str(), MOVEFILE_WRITE_THROUGH);
    if (targetExisted)
        return ReplaceFile(targetPath.c_str(), tempPath.c_str(), nullptr, 0, nullptr, nullptr);
    return MoveFileEx(tempPath.c_str(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void CFileByteStream::AbandonReplacement() {
    HANDLE file = handle;
    handle = INVALID_HANDLE_VALUE;
    CloseHandle(file);
    RemoveTemporaryFile(tempPath.c_str());
    Forget();
}
