/*
 * Keeps the stream work that does not depend on the medium, and leaves Read, Fill and Flush to the
 * derived classes. Codec loops run on their own copy of the cursor; the two functions at the end
 * store it in the stream, let the buffer be refilled or written out, and hand back the new cursor
 * and count. A loop must go on from that cursor, since the buffer may have been re-based. Failures
 * are passed on through error.
 */
#include "core/ByteStream.h"

#include "platform/win32/WinError.h"

#include <cstdlib>

int32_t GetHostByteOrder() {
    static const uint8_t bytes[4] = {0x4D, 0x4D, 0x49, 0x49};
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word == 0x4D4D4949u ? BYTE_ORDER_BIG : BYTE_ORDER_LITTLE;
}

int32_t RoundStreamBufferSize(int64_t bytes) {
    constexpr int64_t largest = INT32_MAX / STREAM_BUFFER_UNIT * STREAM_BUFFER_UNIT;
    if (bytes <= 0)
        return STREAM_BUFFER_UNIT;
    // Tested before rounding up, so the addition below cannot overflow; the cap is 262143 units,
    // 2147475456 bytes.
    if (bytes >= largest)
        return static_cast<int32_t>(largest);
    // 8193 bytes become (8193 + 8191) / 8192 = 2 units, 16384 bytes.
    return static_cast<int32_t>((bytes + STREAM_BUFFER_UNIT - 1) / STREAM_BUFFER_UNIT *
                                STREAM_BUFFER_UNIT);
}

CByteStream::CByteStream()
    : error(0), cursor(nullptr), hostOrder(GetHostByteOrder()), length(0), bufferPos(0), flags(0),
      kind(STREAM_ABSTRACT), access(0), bufferStart(nullptr), bufferEnd(nullptr),
      bufferSize(STREAM_BUFFER_UNIT), name(nullptr) {}

CByteStream::~CByteStream() {
    std::free(bufferStart);
    std::free(name);
}

const char* CByteStream::GetName() {
    return name;
}

bool CByteStream::ReplaceName(const char* newName) {
    if (newName == name)
        return true;
    char* copy = nullptr;
    if (newName != nullptr) {
        copy = strdup(newName);
        if (copy == nullptr)
            return false;
    }
    // Freed only once the copy exists: a failed strdup keeps the old name, and newName may point
    // into it.
    std::free(name);
    name = copy;
    return true;
}

int64_t CByteStream::GetWriteRoom() {
    error = 0;
    if (!(access & GENERIC_WRITE))
        return 0;
    if ((access & GENERIC_READ) && !(flags & STREAM_BUFFER_LOADED) && !Flush())
        return 0;
    int64_t room = bufferEnd - cursor;
    // With read access only a dirty buffer is written back, and a codec writing through the
    // cursor does not mark it; asking for room is what says bytes will be written there.
    if (room > 0 && (access & GENERIC_READ))
        flags |= STREAM_BUFFER_DIRTY;
    return room > 0 ? room : 0;
}

bool CByteStream::ReadShortValue(void* value, uint32_t width) {
    if (Read(value, width) == width)
        return true;
    // Clears a partly read value too, so a short read yields 0 in either byte order.
    std::memset(value, 0, width);
    return false;
}

uint32_t RefillStreamBuffer(int64_t* avail, uint8_t** cursor, CByteStream* stream, uint32_t count) {
    stream->cursor = *cursor;
    int filled = stream->Fill(count);
    *cursor = stream->cursor;
    *avail = stream->GetBufferedBytes();
    return filled ? 0 : stream->error;
}

uint32_t FlushStreamBuffer(int64_t* room, uint8_t** cursor, CByteStream* stream) {
    stream->cursor = *cursor;
    *room = 0;
    if (!stream->Flush()) {
        *cursor = stream->cursor;
        return stream->error;
    }
    // GetWriteRoom resets error, so a zero below means that no flush failed inside it.
    int64_t newRoom = stream->GetWriteRoom();
    *cursor = stream->cursor;
    if (newRoom == 0) {
        // No room after a successful flush means no write access; a loop that kept asking
        // would never end.
        if (stream->error == 0)
            stream->error = ERROR_ACCESS_DENIED;
        return stream->error;
    }
    *room = newRoom;
    return 0;
}
