// Row readers that several codecs share: PackBits and plain rows straight from a stream. Both
// have one signature, so a reader can keep either in a function pointer.
#pragma once

#include "formats/StreamBytes.h"

#include <cstdint>

class CByteStream;

// Decodes exactly n bytes of PackBits data at the stream's cursor into row: a header h below
// 128 copies h + 1 bytes, above 128 repeats the next byte 257 - h times, 128 does nothing.
// Copies and runs are cut at the bytes the row still owes; what a cut one had left is not read.
// 0, or the stream's error (ERROR_HANDLE_EOF when the data ends early).
[[nodiscard]] uint32_t UnpackBitsRow(uint8_t* row, int32_t n, CByteStream* stream);
// The fewest bytes a row of n bytes takes in PackBits: a run's two bytes give at most 128 bytes
// of a row and never cross into the next, and a literal costs a byte more than its bytes.
[[nodiscard]] constexpr int64_t LeastPackBitsRowBytes(int64_t n) {
    return LeastRunLengthRowBytes(n, 128, 2, 1);
}
// Reads n bytes into row: 0 when they all arrived, else the stream's error.
[[nodiscard]] uint32_t ReadRawRow(uint8_t* row, int32_t n, CByteStream* stream);
