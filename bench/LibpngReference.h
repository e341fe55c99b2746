// libpng as the benchmark's reference, kept in a file of its own: png.h defines PNG_FILTER_
// macros that would replace the program's constants of the same names.
#pragma once

#include <cstdint>
#include <vector>

// Which row filters libpng may use.
enum class LibpngFilters { None, Sub, Up, Average, Paeth, All };

// The version of the libpng in use.
const char* LibpngVersion();

// Encodes 8-bit blue, green, red rows as an RGB PNG at zlib level 9 with the given filters and
// deflate strategy. Exits with a message when libpng fails.
std::vector<uint8_t> LibpngEncode(const std::vector<uint8_t>& bgr, int32_t width, int32_t height,
                                  LibpngFilters filters, int strategy);
// Decodes an 8-bit RGB PNG into blue, green, red rows. Exits with a message when libpng fails.
void LibpngDecode(const std::vector<uint8_t>& file, uint8_t* bgr, int32_t width, int32_t height);
