// The boundary between zlib's results and the program's error codes.
#pragma once

#include <cstdint>

// 0 for Z_OK, ERR_ZLIB_BASE plus the magnitude for zlib's negative results, and a positive
// result (Z_STREAM_END, Z_NEED_DICT) as it is.
[[nodiscard]] uint32_t ZlibResultToError(int result);
