/*
 * Keeps a stream's data in one heap block, or reads and writes a caller's block in place until it
 * must grow. Reads and writes move only the cursor, so the data length is the larger of the stored
 * length and the cursor position, and a step that moves the cursor back must store it first. A
 * block must come from Open, Attach, Grow or Flush before Read and Write work. Grow is where a
 * block is enlarged and a borrowed one replaced by the stream's own, and DropBlock is where an
 * owned one is freed.
 */
#include "core/MemoryByteStream.h"

#include "core/CheckedMath.h"
#include "core/FileByteStream.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Stream names are ANSI text; only ASCII letters have case.
bool SameNameIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        // Comparing before the terminator test ends names of different length here: "abc" against
        // "ab" stops at 'c' against the terminator, so neither pointer runs past its string.
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

} // namespace

CMemoryByteStream::CMemoryByteStream() : CMemoryByteStream(STREAM_BUFFER_UNIT) {}

CMemoryByteStream::CMemoryByteStream(int32_t blockSize) : ownsBlock(1) {
    kind = STREAM_MEMORY;
    bufferSize = RoundStreamBufferSize(blockSize);
}

CMemoryByteStream::~CMemoryByteStream() {
    // The base class frees the buffer; a borrowed block is the caller's.
    if (!ownsBlock)
        bufferStart = nullptr;
}

CByteStream* CMemoryByteStream::Clone() {
    // The clone shares only the block size: it has no block, data or name of its own yet, and is
    // null when memory runs out.
    return new (std::nothrow) CMemoryByteStream(bufferSize);
}

int CMemoryByteStream::Open(const char* newName, uint32_t newAccess) {
    error = 0;
    if (bufferStart != nullptr) {
        (void)Seek(0, 0); // the start of a block held is always reached
        // Length 0 makes the old data unreadable but keeps the block and its capacity for new
        // output. A null name on either side matches nothing, so an unnamed stream starts empty.
        if (newName == nullptr || name == nullptr || !SameNameIgnoringCase(newName, name))
            length = 0;
    } else {
        auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bufferSize)));
        if (block == nullptr) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        bufferStart = cursor = block;
        bufferEnd = block + bufferSize;
        length = 0;
        ownsBlock = 1;
    }
    if (!ReplaceName(newName)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    access = newAccess;
    return 1;
}

int CMemoryByteStream::Close() {
    error = 0;
    DropBlock();
    return 1;
}

int CMemoryByteStream::IsOpen() {
    return bufferStart != nullptr;
}

uint32_t CMemoryByteStream::Read(void* buffer, uint32_t count) {
    if (bufferStart == nullptr) {
        error = ERROR_NOT_READY;
        return 0;
    }
    if (count == 0)
        return 0;
    if (buffer == nullptr) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    // Never negative, since the effective length is at least the position. Right after a write at
    // the end it is 0, and the read returns 0 with ERROR_HANDLE_EOF.
    int64_t available = EffectiveLength() - Position();
    int64_t n = count;
    if (n > available) {
        error = ERROR_HANDLE_EOF;
        n = available;
    }
    std::memcpy(buffer, cursor, static_cast<size_t>(n));
    cursor += n;
    return static_cast<uint32_t>(n);
}

int CMemoryByteStream::Write(const void* buffer, uint32_t count) {
    if (bufferStart == nullptr) {
        error = ERROR_NOT_READY;
        return 0;
    }
    if (count == 0)
        return 1;
    if (buffer == nullptr) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    // Data that fits goes straight into the block, even a borrowed one, so the caller sees its
    // memory change. Only a write past the capacity moves to a new block.
    if (bufferEnd - cursor < static_cast<int64_t>(count)) {
        int64_t needed;
        if (!CheckedAdd(Position(), count, needed)) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        if (!Grow(needed))
            return 0;
    }
    std::memcpy(cursor, buffer, count);
    cursor += count;
    return 1;
}

// The offset is taken whole: cutting a 64-bit offset to 32 bits would turn a seek far beyond
// the end into one near the start.
int CMemoryByteStream::Seek(int64_t offset, int32_t origin) {
    if (bufferStart == nullptr) {
        error = ERROR_NOT_READY;
        return 0;
    }
    error = 0;
    // Stores the length before the cursor moves. After 100 bytes written to an empty stream length
    // is still 0, and a seek to the start would otherwise lose them.
    length = EffectiveLength();
    int64_t base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = Position();
        break;
    case 2:
        base = length;
        break;
    default:
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target))
        target = INT64_MAX; // base is never negative, so only a positive sum overflows
    if (target < 0)
        target = 0;
    // With 100 bytes of data, offset 20 from the end gives 120 and lands on 100, while offset -50
    // from position 30 lands on 0.
    if (target > length)
        target = length;
    cursor = bufferStart + target;
    return 1;
}

int CMemoryByteStream::Seek32(int32_t offset, int32_t origin) {
    return Seek(offset, origin);
}

int64_t CMemoryByteStream::Tell() {
    return Position();
}

uint32_t CMemoryByteStream::GetLength() {
    return static_cast<uint32_t>(GetLength64());
}

int64_t CMemoryByteStream::GetLength64() {
    if (bufferStart == nullptr) {
        error = ERROR_NOT_READY;
        return 0;
    }
    return EffectiveLength();
}

int CMemoryByteStream::Fill(uint32_t /*count*/) {
    // No source stands behind the block to refill it from, so a request for more bytes is the end
    // of the data.
    error = ERROR_HANDLE_EOF;
    return 0;
}

int CMemoryByteStream::Flush() {
    error = 0;
    int64_t needed;
    // Nothing is written out: flushing makes room for at least one more block size after the
    // cursor, and allocates the first block if there is none.
    if (!CheckedAdd(Position(), bufferSize, needed)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    return Grow(needed);
}

int64_t CMemoryByteStream::GetBufferedBytes() {
    if (bufferStart == nullptr)
        return 0;
    return EffectiveLength() - Position();
}

int CMemoryByteStream::CloseAndDelete() {
    return 1;
}

int CMemoryByteStream::Truncate() {
    if (bufferStart == nullptr) {
        error = ERROR_NOT_READY;
        return 0;
    }
    error = 0;
    // Lowering the length to the position is enough, as the effective length is then the position
    // too. The capacity stays for later writes.
    length = Position();
    return 1;
}

void CMemoryByteStream::Attach(void* block, int64_t blockLength, uint32_t blockAccess,
                               int32_t owned) {
    // Frees the previous block if owned, so the block passed in must not be one this stream
    // already owns.
    DropBlock();
    if (block == nullptr || blockLength < 0)
        blockLength = 0;
    bufferStart = cursor = static_cast<uint8_t*>(block);
    // Capacity and data length are the same here, so the first write that runs past the data calls
    // Grow.
    bufferEnd = bufferStart + blockLength;
    length = blockLength;
    access = blockAccess;
    ownsBlock = owned ? 1 : 0;
}

void* CMemoryByteStream::Detach(int64_t* dataLength) {
    // Must be taken before the pointers are cleared, as it depends on the cursor. It counts bytes
    // written since the last seek.
    if (dataLength != nullptr)
        *dataLength = bufferStart != nullptr ? EffectiveLength() : 0;
    void* block = bufferStart;
    bufferStart = cursor = bufferEnd = nullptr;
    length = 0;
    ownsBlock = 1;
    return block;
}

int CMemoryByteStream::SaveToFile(const char* path) {
    error = 0;
    if (bufferStart == nullptr) {
        error = ERROR_NOT_READY;
        return 0;
    }
    CFileByteStream file;
    if (!file.Open(path, GENERIC_WRITE)) {
        error = file.error;
        return 0;
    }
    // Reads through its own pointer, so the stream's position is unchanged by a save.
    const uint8_t* data = bufferStart;
    int64_t rest = EffectiveLength();
    while (rest > 0) {
        // Whole buffers pass straight to the file, so only the last part is copied.
        uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(rest, 0x40000000));
        if (!file.Write(data, chunk)) {
            error = file.error;
            (void)file.CloseAndDelete(); // the write's failure is the one to report
            return 0;
        }
        data += chunk;
        rest -= chunk;
    }
    // A failing close fails the save even when every write succeeded.
    if (!file.Close()) {
        error = file.error;
        return 0;
    }
    return 1;
}

int CMemoryByteStream::Grow(int64_t bytesNeeded) {
    if (bytesNeeded < 0) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    int64_t capacity = bufferEnd - bufferStart;
    if (bufferStart != nullptr && bytesNeeded <= capacity)
        return 1;
    int64_t rounded;
    // Rounds up to whole block sizes: with a block size of 4096, 5000 bytes become 9095 / 4096 = 2
    // blocks, 8192 bytes.
    if (!CheckedAdd(bytesNeeded, bufferSize - 1, rounded) || !FitsAllocation(rounded)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    int64_t newCapacity = std::max(rounded / bufferSize * bufferSize, capacity);
    // A request for 0 bytes without a block still gets one unit, so success always leaves a block
    // behind.
    if (bufferStart == nullptr && newCapacity < bufferSize)
        newCapacity = bufferSize;
    // Kept as an offset, because the cursor points into a block that realloc may move.
    int64_t position = Position();
    uint8_t* block;
    // On an owned block realloc keeps the data, and with no block it acts as malloc. A borrowed
    // block may not come from malloc, so it is copied and left to its owner.
    if (ownsBlock) {
        block = static_cast<uint8_t*>(std::realloc(bufferStart, static_cast<size_t>(newCapacity)));
    } else {
        block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(newCapacity)));
        if (block != nullptr && capacity > 0)
            std::memcpy(block, bufferStart, static_cast<size_t>(capacity));
    }
    // The members still describe the old block, which a failed realloc leaves valid, so the data
    // survives the failure.
    if (block == nullptr) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    bufferStart = block;
    cursor = block + position;
    bufferEnd = block + newCapacity;
    ownsBlock = 1;
    return 1;
}

void CMemoryByteStream::DropBlock() {
    if (ownsBlock)
        std::free(bufferStart);
    bufferStart = cursor = bufferEnd = nullptr;
    length = 0;
    // Without a block the stream counts as owner, so that the next Grow takes the realloc path.
    ownsBlock = 1;
}
