// The page directory at the start of a DCX file: a little-endian magic number, then the offsets
// of the PCX pages from the start of the file, ended by a 0 entry (at most 1024 entries).
#pragma once

#include <cstdint>

class CByteStream;

constexpr uint32_t DCX_MAGIC = 0x3ADE68B1;
constexpr int32_t DCX_MAX_PAGES = 1024;

struct DcxDirectory {
    int64_t fileLength; // ends the last page
    uint32_t* offsets;  // heap table of DCX_MAX_PAGES entries
    int32_t count;      // entries before the terminator
};

// Reads the directory from the stream's position. 0, ERR_PCX_BAD_HEADER for a wrong magic, 8,
// or the stream's code (ERROR_HANDLE_EOF when the file ends before the terminator; no table is kept
// then).
[[nodiscard]] uint32_t ReadDcxDirectory(DcxDirectory* directory, CByteStream* stream);
// Frees the table; a null directory or table is ignored.
void FreeDcxDirectory(DcxDirectory* directory);
