// The error return of the readers and writers that keep their state in a record: the failure
// is kept in the record for the caller, and the code of a stream that came up short is taken
// from the stream.
#pragma once

#include "core/ByteStream.h"
#include "platform/win32/WinError.h"

#include <cstdint>

// Keeps code as the state's error and answers false (0 for the int-returning steps), so that a
// step ends with `return Fail(state, code);`.
template <typename State> bool Fail(State* state, uint32_t code) {
    state->error = static_cast<decltype(state->error)>(code);
    return false;
}

// The code of a stream operation that came up short: the stream's own error, or fallback when
// the stream reported none (a read past the end of the data: 38).
[[nodiscard]] inline uint32_t
StreamError(const CByteStream* stream,
            uint32_t fallback = static_cast<uint32_t>(ERROR_HANDLE_EOF)) {
    return stream->error != 0 ? stream->error : fallback;
}
