// The per-user data folder: $XDG_DATA_HOME (else ~/.local/share) and a sub-folder of it, such as
// "Tessaro/Orvalix", where the catalogue, the keyword file and the batch error log live.
#pragma once

#include <cstddef>
#include <cstdint>

// Builds "<data folder>/<subFolder>/<fileName>" into path (capacity bytes, NUL included) and
// creates the sub-folder with its parents (mode 0700). subFolder or fileName may be null or
// empty to leave that part out. Returns 0; ERROR_FILENAME_EXCED_RANGE when the path does not fit;
// (uint32_t)-1 when the data folder is unknown or a folder cannot be made.
[[nodiscard]] uint32_t GetUserDataPath(char* path, size_t capacity, const char* subFolder,
                                       const char* fileName);
