// The boundary between zlib's results and the program's error codes, and how far deflate can
// compress.
#pragma once

#include "formats/StreamBytes.h"

#include <cstdint>

// Deflate makes at most 1032 bytes of one (a 258-byte match in two bits).
constexpr DensestCoding kDeflateDensest{1032, 1};

// 0 for Z_OK, ERR_ZLIB_BASE plus the magnitude for zlib's negative results, and a positive
// result (Z_STREAM_END, Z_NEED_DICT) as it is.
[[nodiscard]] uint32_t ZlibResultToError(int result);
