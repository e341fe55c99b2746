// Small helpers of the readers that parse fixed headers: little-endian values in a byte buffer,
// and reads that must deliver every byte asked for.
#pragma once

#include "core/ByteStream.h"
#include "platform/win32/WinError.h"

#include <cstdint>

inline uint16_t LoadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The stream's error after a short read: 38 when the data simply ended.
inline uint32_t ShortReadError(const CByteStream* stream) {
    return stream->error != 0 ? stream->error : ERROR_HANDLE_EOF;
}

// Reads exactly count bytes: 0, or the stream's error (38 at the end of the data).
inline uint32_t ReadStreamExact(CByteStream* stream, void* buffer, uint32_t count) {
    return stream->Read(buffer, count) == count ? 0 : ShortReadError(stream);
}
