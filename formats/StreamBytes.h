// Small helpers of the readers that parse fixed headers: the byte-order loads and stores, the
// error return, and reads that must deliver every byte asked for.
#pragma once

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/ErrorReturn.h"

#include <cstdint>

// A stream a codec may use: given and open.
[[nodiscard]] inline bool StreamUsable(CByteStream* stream) {
    return stream != nullptr && stream->IsOpen();
}

// Reads exactly count bytes: 0, or the stream's error (38 at the end of the data).
[[nodiscard]] inline uint32_t ReadStreamExact(CByteStream* stream, void* buffer, uint32_t count) {
    return stream->Read(buffer, count) == count ? 0 : StreamError(stream);
}

// Moves count bytes on (none for a count of 0 or less): 0, or the stream's error (ERROR_HANDLE_EOF
// when the data ends first).
[[nodiscard]] inline uint32_t SkipStreamBytes(CByteStream* stream, int64_t count) {
    return count <= 0 || stream->Seek(count, 1) ? 0 : StreamError(stream);
}
