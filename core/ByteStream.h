// The buffered byte stream under every reader and writer of the program, with byte-order access
// and the direct-buffer protocol of the codec loops.
#pragma once

#include "platform/win32/WinFile.h"

#include <cstdint>
#include <cstring>

constexpr int32_t BYTE_ORDER_LITTLE = 1;
constexpr int32_t BYTE_ORDER_BIG = 2;

// CByteStream::kind. 2 is never used.
constexpr int32_t STREAM_FILE = 0;
constexpr int32_t STREAM_MEMORY = 1;
constexpr int32_t STREAM_CONTAINER = 3;
constexpr int32_t STREAM_ABSTRACT = 4;

// CByteStream::flags.
constexpr int32_t STREAM_BUFFER_LOADED = 1; // the buffer holds the medium's bytes for its span
constexpr int32_t STREAM_BUFFER_DIRTY = 2;  // the buffer holds bytes not yet on the medium

// Buffers and memory blocks are whole multiples of this.
constexpr int32_t STREAM_BUFFER_UNIT = 8192;

// A requested buffer or block size rounded up to a whole number of units; 0 or less gives one
// unit, and the result stays within int32.
int32_t RoundStreamBufferSize(int64_t bytes);

// The running machine's byte order, found at run time.
int32_t GetHostByteOrder();

class CByteStream {
public:
    CByteStream();
    virtual ~CByteStream();
    CByteStream(const CByteStream&) = delete;
    CByteStream& operator=(const CByteStream&) = delete;

    // A new closed stream of the same class and buffer size; null without memory.
    virtual CByteStream* Clone() = 0;
    [[nodiscard]] virtual int Open(const char* name, uint32_t access) = 0;
    // Writes pending output and closes; 1, or 0 keeping the first failure's code.
    [[nodiscard]] virtual int Close() = 0;
    virtual int IsOpen() = 0;
    // Delivers up to count bytes; fewer only at the end of the data (38) or on a failure.
    [[nodiscard]] virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    [[nodiscard]] virtual int Write(const void* buffer, uint32_t count) = 0;
    // origin 0 = from the start, 1 = from the position, 2 = from the effective end.
    [[nodiscard]] virtual int Seek(int64_t offset, int32_t origin) = 0;
    [[nodiscard]] virtual int Seek32(int32_t offset, int32_t origin) = 0;
    virtual int64_t Tell() = 0;
    [[nodiscard]] virtual uint32_t GetLength() = 0;
    virtual int64_t GetLength64() = 0;
    // Makes at least count more bytes readable at the cursor than were buffered; ERROR_HANDLE_EOF
    // when the data ends first.
    [[nodiscard]] virtual int Fill(uint32_t count) = 0;
    // Writes pending output and re-bases the buffer at the position (reloaded with read access).
    [[nodiscard]] virtual int Flush() = 0;
    // Bytes readable at the cursor without touching the medium; never touches the error.
    virtual int64_t GetBufferedBytes() = 0;
    [[nodiscard]] virtual int CloseAndDelete() = 0;
    [[nodiscard]] virtual int Truncate() = 0;
    virtual const char* GetName();

    // Bytes that may be written at the cursor before a write-out.
    int64_t GetWriteRoom();

    uint8_t ReadByte() {
        uint8_t value;
        ReadValue(value);
        return value;
    }
    CByteStream& ReadNative8(uint8_t& out) {
        ReadValue(out);
        return *this;
    }
    CByteStream& ReadNative16(uint16_t& out) {
        ReadValue(out);
        return *this;
    }
    CByteStream& ReadNative32(uint32_t& out) {
        ReadValue(out);
        return *this;
    }
    uint16_t ReadUInt16(int32_t order) {
        uint16_t value;
        ReadValue(value);
        return order == hostOrder ? value : __builtin_bswap16(value);
    }
    uint32_t ReadUInt32(int32_t order) {
        uint32_t value;
        ReadValue(value);
        return order == hostOrder ? value : __builtin_bswap32(value);
    }
    uint64_t ReadUInt64(int32_t order) {
        uint64_t value;
        ReadValue(value);
        return order == hostOrder ? value : __builtin_bswap64(value);
    }

    uint8_t PeekByte() { return PeekValue<uint8_t>(); }
    uint16_t PeekNative16() { return PeekValue<uint16_t>(); }
    [[nodiscard]] uint32_t PeekNative32() { return PeekValue<uint32_t>(); }

    CByteStream& WriteByte(uint8_t value) {
        WriteValue(value);
        return *this;
    }
    CByteStream& WriteNative16(uint16_t value) {
        WriteValue(value);
        return *this;
    }
    CByteStream& WriteNative32(uint32_t value) {
        WriteValue(value);
        return *this;
    }
    [[nodiscard]] int WriteUInt16(uint16_t value, int32_t order) {
        return WriteValue(order == hostOrder ? value : __builtin_bswap16(value));
    }
    [[nodiscard]] int WriteUInt32(uint32_t value, int32_t order) {
        return WriteValue(order == hostOrder ? value : __builtin_bswap32(value));
    }
    [[nodiscard]] int WriteUInt64(uint64_t value, int32_t order) {
        return WriteValue(order == hostOrder ? value : __builtin_bswap64(value));
    }

    uint32_t error;
    uint8_t* cursor;
    int32_t hostOrder;
    int64_t length;
    int64_t bufferPos;
    int32_t flags;
    int32_t kind;
    uint32_t access;
    uint8_t* bufferStart;
    uint8_t* bufferEnd;
    int32_t bufferSize;
    char* name;

protected:
    // Replaces the name by a copy of newName (null gives none); false without memory.
    [[nodiscard]] bool ReplaceName(const char* newName);

private:
    // What the inline readers may take from the cursor. A memory stream's buffer end is its
    // block's capacity, not its data's end, so even when opened for reading only its count
    // comes from its data length.
    int64_t BufferedForRead() {
        if (kind == STREAM_MEMORY) {
            int64_t position = cursor - bufferStart;
            return (length > position ? length : position) - position;
        }
        if (access == GENERIC_READ)
            return bufferEnd - cursor;
        return GetBufferedBytes();
    }

    template <typename T> bool ReadValue(T& value) {
        error = 0;
        if (BufferedForRead() >= static_cast<int64_t>(sizeof(T))) {
            std::memcpy(&value, cursor, sizeof(T));
            cursor += sizeof(T);
            return true;
        }
        return ReadShortValue(&value, sizeof(T));
    }
    [[nodiscard]] bool ReadShortValue(void* value, uint32_t width);

    template <typename T> T PeekValue() {
        error = 0;
        int64_t buffered = BufferedForRead();
        if (buffered < static_cast<int64_t>(sizeof(T)) &&
            (!Fill(static_cast<uint32_t>(sizeof(T) - buffered)) ||
             BufferedForRead() < static_cast<int64_t>(sizeof(T))))
            return 0;
        T value;
        std::memcpy(&value, cursor, sizeof(T));
        return value;
    }

    template <typename T> int WriteValue(T value) {
        error = 0;
        if (CanWriteBuffer() && bufferEnd - cursor >= static_cast<int64_t>(sizeof(T))) {
            std::memcpy(cursor, &value, sizeof(T));
            cursor += sizeof(T);
            flags |= STREAM_BUFFER_DIRTY;
            return 1;
        }
        return Write(&value, sizeof(T));
    }
    // The buffer takes bytes directly only when writing it back later keeps the bytes around
    // them: without read access there are none, with it the buffer must hold the medium's.
    [[nodiscard]] bool CanWriteBuffer() {
        if (!(access & GENERIC_WRITE))
            return false;
        if (!(access & GENERIC_READ) || (flags & STREAM_BUFFER_LOADED))
            return true;
        return Flush() != 0;
    }
};

// Direct-buffer protocol of the decoding loops: hands the loop's cursor back, asks the stream
// for count more bytes, and returns the stream's cursor and buffered count, also on failure.
// 0, or the stream's error (38 at the end of the data).
[[nodiscard]] uint32_t RefillStreamBuffer(int64_t* avail, uint8_t** cursor, CByteStream* stream,
                                          uint32_t count);

// Direct-buffer protocol of the encoding loops: hands the loop's cursor back, writes the pending
// output out and returns the new cursor and write room. 0, or the stream's error.
[[nodiscard]] uint32_t FlushStreamBuffer(int64_t* room, uint8_t** cursor, CByteStream* stream);
