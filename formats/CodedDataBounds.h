// How far a coding can shrink what it codes: a header whose size the coded data in the file
// cannot give even at the coding's densest is refused before any pixel buffer is made, instead
// of a picture of 30000 x 30000 pixels of nothing read from a few hundred bytes.
#pragma once

#include <cstdint>

// Decoded bytes that one coded byte gives at most.
// Deflate: a 258-byte match in two bits.
constexpr int64_t DEFLATE_MOST_EXPANSION = 1032;
// PackBits: a run of 128 bytes in two.
constexpr int64_t PACKBITS_MOST_EXPANSION = 64;
// LZW of at most 12-bit codes: a code of at least 9 bits gives at most the 4096 bytes of the
// longest string a table of 4096 entries can hold.
constexpr int64_t LZW_MOST_EXPANSION = 4096 * 8 / 9 + 1;
// Baseline JPEG: an 8 x 8 block of 8- or 12-bit samples in no less than two bits (a DC
// difference of 0 and the end of the block, each a code of one bit).
constexpr int64_t JPEG_MOST_EXPANSION = 64 * 2 * 8 / 2;

// Whether codedBytes of data can give decodedBytes at mostExpansion decoded bytes a coded byte.
constexpr bool CodedBytesCanHold(int64_t codedBytes, int64_t decodedBytes, int64_t mostExpansion) {
    return codedBytes >= 0 && decodedBytes >= 0 && mostExpansion >= 1 &&
           codedBytes >= decodedBytes / mostExpansion + (decodedBytes % mostExpansion != 0);
}
