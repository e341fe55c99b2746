// Byte-at-a-time access to a stream's buffer for the run-length codecs (direct-buffer protocol):
// the loop works on its own cursor and hands it back to the stream when it ends.
#pragma once

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "platform/win32/WinError.h"

#include <cstdint>

class BufferedByteReader {
public:
    explicit BufferedByteReader(CByteStream* stream)
        : m_stream(stream), m_cursor(stream->cursor), m_avail(stream->GetBufferedBytes()) {}
    ~BufferedByteReader() { m_stream->cursor = m_cursor; }
    BufferedByteReader(const BufferedByteReader&) = delete;
    BufferedByteReader& operator=(const BufferedByteReader&) = delete;

    // False at the end of the data or on a failure; Error() then says which (38 at the end).
    [[nodiscard]] bool Next(uint8_t& value) {
        if (m_avail <= 0 && !Refill())
            return false;
        value = *m_cursor++;
        m_avail--;
        return true;
    }
    // A 16-bit value stored little- or big-endian, as Next.
    [[nodiscard]] bool NextLe16(uint16_t& value) { return Next16(value, LoadLe16); }
    [[nodiscard]] bool NextBe16(uint16_t& value) { return Next16(value, LoadBe16); }
    uint32_t Error() const { return m_error; }

private:
    [[nodiscard]] bool Next16(uint16_t& value, uint16_t (*load)(const uint8_t*)) {
        uint8_t bytes[2];
        if (!Next(bytes[0]) || !Next(bytes[1]))
            return false;
        value = load(bytes);
        return true;
    }
    [[nodiscard]] bool Refill() {
        if (m_error != 0)
            return false;
        uint32_t code = RefillStreamBuffer(&m_avail, &m_cursor, m_stream, 1);
        if (code == 0 && m_avail > 0)
            return true;
        m_error = code != 0 ? code : ERROR_HANDLE_EOF;
        return false;
    }

    CByteStream* m_stream;
    uint8_t* m_cursor;
    int64_t m_avail;
    uint32_t m_error = 0;
};

class BufferedByteWriter {
public:
    // Asking for room may move a memory stream's block, so the cursor is taken after it.
    explicit BufferedByteWriter(CByteStream* stream)
        : m_stream(stream), m_room(stream->GetWriteRoom()), m_cursor(stream->cursor) {}
    ~BufferedByteWriter() { m_stream->cursor = m_cursor; }
    BufferedByteWriter(const BufferedByteWriter&) = delete;
    BufferedByteWriter& operator=(const BufferedByteWriter&) = delete;

    // Secures room for count bytes (flushing as needed); false with Error() set.
    [[nodiscard]] bool Reserve(int64_t count) {
        while (m_room < count) {
            if (m_error != 0)
                return false;
            uint32_t code = FlushStreamBuffer(&m_room, &m_cursor, m_stream);
            if (code != 0) {
                m_error = code;
                return false;
            }
            if (m_room < count && m_room >= m_stream->bufferSize) {
                m_error = ERROR_NOT_ENOUGH_MEMORY;
                return false;
            }
        }
        return true;
    }
    // Writes one byte after Reserve made room for it.
    void PutReserved(uint8_t value) {
        *m_cursor++ = value;
        m_room--;
    }
    [[nodiscard]] bool Put(uint8_t value) {
        if (!Reserve(1))
            return false;
        PutReserved(value);
        return true;
    }
    uint32_t Error() const { return m_error; }

private:
    CByteStream* m_stream;
    int64_t m_room;
    uint8_t* m_cursor;
    uint32_t m_error = 0;
};
