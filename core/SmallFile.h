// Whole small files of the program's own formats (keyword lists, exported catalogue fields):
// read only from regular files and within a size limit, written through a temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest file these readers take; larger ones are refused before anything is allocated.
constexpr size_t SMALL_FILE_LIMIT = 16 * 1024 * 1024;

// Reads the whole file. Only a regular file is read, and it is opened without waiting, so a
// FIFO or device in its place neither blocks nor is read. 0, or a system error code: 2 or
// ERROR_PATH_NOT_FOUND missing, 5 not a regular file or not readable, 8 over SMALL_FILE_LIMIT, 30 a
// read error.
[[nodiscard]] uint32_t ReadSmallFile(const char* path, std::vector<uint8_t>* bytes);

// Writes the bytes to a new temporary file in the target's folder and renames it over the
// target only when every byte is written and flushed; a failure removes the temporary file and
// leaves the target as it was. 0 or a system error code (ERROR_DISK_FULL for a full disk).
[[nodiscard]] uint32_t WriteSmallFile(const char* path, const uint8_t* bytes, size_t size);
