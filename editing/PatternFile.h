// The fill pattern and its file: 32 rows of 32 bits, the top row first, each row a little-endian
// word whose bit x is column x; a set bit is painted by the fill. The file is "TAPG", a version
// word and the 128 pattern bytes.
#pragma once

#include <cstdint>

constexpr int32_t PATTERN_SIDE = 32;
constexpr uint32_t PATTERN_BYTES = 128;
constexpr uint32_t PATTERN_FILE_BYTES = 136;
constexpr uint32_t PATTERN_FILE_VERSION = 1;

// Reads a pattern file into pattern (PATTERN_BYTES). Only a file of exactly PATTERN_FILE_BYTES
// that starts with the magic is taken, whatever its version; otherwise 0 and pattern is
// untouched.
[[nodiscard]] int LoadPatternFile(const char* path, uint8_t* pattern);

// Writes the pattern as a version 1 file, replacing the old one only when complete. 1/0.
[[nodiscard]] int SavePatternFile(const char* path, const uint8_t* pattern);
