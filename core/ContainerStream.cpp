/*
 * Buffers the reads and writes of one container entry and turns each container error code into the
 * stream's error field plus a false, zero or negative result. Open obtains the entry and a buffer,
 * and Close flushes, closes the entry and frees the buffer. In between, three pointers carry the
 * state: bufferStart, cursor and bufferEnd, where bufferEnd marks the end of loaded data when
 * reading but the end of capacity when writing. The container keeps its own position for the
 * entry, so seeking and telling must correct for the bytes between that position and the cursor.
 */
#include "core/ContainerStream.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <new>

CContainerStream::CContainerStream(CContainerFile* owner) : container(owner), entry(nullptr) {
    kind = STREAM_CONTAINER;
    bufferSize = STREAM_BUFFER_UNIT;
    CContainerFile::AddRef(container);
}

// The entry is closed before the reference is given up, because the last Release closes the
// container itself. Bytes still waiting in the buffer are not flushed here, so a writer must call
// Close first.
CContainerStream::~CContainerStream() {
    // A stream that was written is closed, and its failure seen, by Close; here nothing is left
    // to report to.
    if (entry != nullptr)
        (void)CContainerFile::CloseEntry(entry);
    (void)CContainerFile::Release(&container);
}

// The false result becomes 0 in the methods that return int; those with another failure value use
// the comma form, as in Tell's -1.
bool CContainerStream::Fail(uint32_t code) {
    error = code;
    return false;
}

// A seek of zero bytes from the current position reports the position without moving it. On
// failure the result is 0 and the code is in error.
int64_t CContainerStream::EntryPosition() {
    int64_t position = 0;
    if (uint32_t code = CContainerFile::SeekEntry(entry, 0, &position, FILE_CURRENT)) {
        Fail(code);
        return 0;
    }
    return position;
}

CByteStream* CContainerStream::Clone() {
    return new (std::nothrow) CContainerStream(container);
}

int CContainerStream::Open(const char* newName, uint32_t newAccess) {
    error = 0;
    // The entry held before is closed first: its last bytes must reach the container.
    if (entry != nullptr && !Close())
        return 0;
    // Access is compared for equality, so read and write combined are refused. The check follows
    // the close, so a refused call still leaves the earlier entry closed.
    if (container == nullptr || newName == nullptr ||
        (newAccess != GENERIC_READ && newAccess != GENERIC_WRITE))
        return Fail(ERROR_INVALID_PARAMETER);
    uint32_t code =
        CContainerFile::OpenEntry(&entry, container, newName, newAccess, FILE_ATTRIBUTE_NORMAL,
                                  newAccess == GENERIC_READ ? OPEN_EXISTING : CREATE_ALWAYS);
    if (code != 0)
        return Fail(code);
    bufferStart = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bufferSize)));
    if (bufferStart == nullptr || !ReplaceName(newName)) {
        (void)CContainerFile::CloseEntry(entry); // nothing was written through it
        // A null entry is what marks the stream closed; left set, it would be closed a second time
        // by the destructor or the next Open.
        entry = nullptr;
        std::free(bufferStart);
        bufferStart = nullptr;
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    access = newAccess;
    cursor = bufferStart;
    // A reader starts with no loaded bytes, so its first Read goes to the entry; a writer starts
    // with the whole buffer as room.
    bufferEnd = newAccess == GENERIC_READ ? bufferStart : bufferStart + bufferSize;
    flags = 0;
    return 1;
}

int CContainerStream::Close() {
    if (entry == nullptr) {
        error = ERROR_NOT_READY;
        return 0;
    }
    // A failed flush does not stop the teardown. Its code stays in error, and a later failure of
    // CloseEntry does not replace it.
    bool ok = !Writing() || Flush();
    uint32_t code = CContainerFile::CloseEntry(entry);
    entry = nullptr;
    if (code != 0 && ok) {
        ok = false;
        error = code;
    }
    std::free(bufferStart);
    bufferStart = bufferEnd = cursor = nullptr;
    access = 0;
    return ok ? 1 : 0;
}

int CContainerStream::IsOpen() {
    return entry != nullptr;
}

// Serves buffered bytes first, then whole buffer multiples directly, then the remainder through
// Fill. With 100 bytes buffered and 20000 wanted, 100 are copied, 16384 read directly and 3516
// taken from the refilled buffer. A short result comes with a code in error.
uint32_t CContainerStream::Read(void* buffer, uint32_t count) {
    error = 0;
    if (entry == nullptr)
        return Fail(ERROR_NOT_READY), 0;
    if (Writing())
        return Fail(ERROR_ACCESS_DENIED), 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    uint32_t fromBuffer = static_cast<uint32_t>(std::min<int64_t>(count, bufferEnd - cursor));
    std::memcpy(out, cursor, fromBuffer);
    cursor += fromBuffer;
    done += fromBuffer;
    // Whole multiples of the buffer go straight to the caller.
    uint32_t direct = (count - done) / bufferSize * bufferSize;
    if (direct > 0) {
        uint32_t got = 0;
        uint32_t code = CContainerFile::ReadEntry(entry, out + done, direct, &got);
        done += got;
        if (code != 0)
            return Fail(code), done;
        if (got < direct)
            return Fail(ERROR_HANDLE_EOF), done;
    }
    if (done < count) {
        // What arrived is delivered; a failure stays in error for the caller.
        (void)Fill(count - done);
        uint32_t rest = static_cast<uint32_t>(std::min<int64_t>(count - done, bufferEnd - cursor));
        std::memcpy(out + done, cursor, rest);
        cursor += rest;
        done += rest;
    }
    if (done < count && error == 0)
        error = ERROR_HANDLE_EOF;
    return done;
}

int CContainerStream::Write(const void* buffer, uint32_t count) {
    error = 0;
    if (entry == nullptr)
        return Fail(ERROR_NOT_READY);
    if (!Writing())
        return Fail(ERROR_ACCESS_DENIED);
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    uint32_t room = static_cast<uint32_t>(bufferEnd - cursor);
    // The comparison is strict: a write that exactly fills the buffer takes the path below and is
    // flushed at once.
    if (count < room) {
        std::memcpy(cursor, in, count);
        cursor += count;
        return 1;
    }
    std::memcpy(cursor, in, room);
    cursor += room;
    in += room;
    count -= room;
    if (!Flush())
        return 0;
    // With 5000 bytes pending, a write of 20000 first fills the remaining 3192 and flushes; 16384
    // then go directly and 424 stay in the buffer. The flush must come first to keep the bytes in
    // order.
    uint32_t direct = count / bufferSize * bufferSize;
    if (direct > 0) {
        uint32_t written = 0;
        if (uint32_t code = CContainerFile::WriteEntry(entry, in, direct, &written))
            return Fail(code);
        in += direct;
        count -= direct;
    }
    std::memcpy(cursor, in, count);
    cursor += count;
    return 1;
}

int CContainerStream::Seek(int64_t offset, int32_t origin) {
    error = 0;
    if (entry == nullptr)
        return Fail(ERROR_NOT_READY);
    if (origin < 0 || origin > 2)
        return Fail(ERROR_INVALID_PARAMETER);
    if (Writing()) {
        if (!Flush())
            return 0;
    } else {
        // The entry's position is ahead of the cursor by the unread bytes, so a relative seek that
        // leaves the buffer is reduced by them. With 8192 loaded and the cursor at 3000, offsets
        // from -3000 to 5192 only move the cursor, while 6000 becomes 808.
        const int64_t unread = bufferEnd - cursor;
        if (origin == 1) {
            // A target inside the buffer only moves the cursor.
            if (offset >= bufferStart - cursor && offset <= unread) {
                cursor += offset;
                return 1;
            }
            offset -= unread;
        }
        cursor = bufferEnd = bufferStart;
    }
    if (uint32_t code = CContainerFile::SeekEntry(entry, offset, nullptr, origin))
        return Fail(code);
    return 1;
}

int CContainerStream::Seek32(int32_t offset, int32_t origin) {
    return Seek(offset, origin);
}

int64_t CContainerStream::Tell() {
    if (entry == nullptr)
        return Fail(ERROR_NOT_READY), -1;
    if (Writing())
        return EntryPosition() + (cursor - bufferStart);
    return EntryPosition() - (bufferEnd - cursor);
}

// Keeps the low 32 bits: an entry of 5 GiB is reported as 1 GiB.
uint32_t CContainerStream::GetLength() {
    return static_cast<uint32_t>(GetLength64());
}

int64_t CContainerStream::GetLength64() {
    error = 0;
    if (entry == nullptr)
        return Fail(ERROR_NOT_READY), 0;
    // Pending bytes are written out first so that the length includes them.
    if (Writing() && !Flush())
        return 0;
    int64_t length = 0;
    if (uint32_t code = CContainerFile::GetEntryLength(entry, &length))
        return Fail(code), 0;
    return length;
}

int CContainerStream::Fill(uint32_t count) {
    error = 0;
    if (entry == nullptr)
        return Fail(ERROR_NOT_READY);
    if (Writing())
        return Fail(ERROR_ACCESS_DENIED);
    // The unread bytes move to the buffer's start and new ones are read behind them.
    const int64_t kept = bufferEnd - cursor;
    std::memmove(bufferStart, cursor, static_cast<size_t>(kept));
    cursor = bufferStart;
    bufferEnd = bufferStart + kept;
    int64_t arrived = 0;
    // Each pass asks for all the free room, so more than count may arrive. A full buffer also ends
    // the loop with success: with 1000 bytes kept and 8000 wanted, 7192 arrive.
    while (arrived < count && bufferEnd < bufferStart + bufferSize) {
        uint32_t got = 0;
        uint32_t code = CContainerFile::ReadEntry(
            entry, bufferEnd, static_cast<uint32_t>(bufferStart + bufferSize - bufferEnd), &got);
        // Counted before the code is checked, so bytes delivered along with a failure remain
        // readable.
        bufferEnd += got;
        arrived += got;
        if (code != 0)
            return Fail(code);
        if (got == 0)
            return Fail(ERROR_HANDLE_EOF);
    }
    return 1;
}

int CContainerStream::Flush() {
    error = 0;
    if (entry == nullptr)
        return Fail(ERROR_NOT_READY);
    if (!Writing())
        return 1;
    uint32_t pending = static_cast<uint32_t>(cursor - bufferStart);
    cursor = bufferStart;
    flags &= ~STREAM_BUFFER_DIRTY;
    if (pending == 0)
        return 1;
    uint32_t written = 0;
    if (uint32_t code = CContainerFile::WriteEntry(entry, bufferStart, pending, &written))
        return Fail(code);
    return 1;
}

// For a writer the same difference is the room left in the buffer, not the bytes pending.
int64_t CContainerStream::GetBufferedBytes() {
    return entry != nullptr ? bufferEnd - cursor : 0;
}

int CContainerStream::CloseAndDelete() {
    return Close();
}

int CContainerStream::Truncate() {
    error = 0;
    return 0;
}
